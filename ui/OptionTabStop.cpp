/*
 * Recomputes the focus policy of the three options after each toggle and whenever one of them
 * loses the focus.
 */
#include "OptionTabStop.h"

#include <QEvent>
#include <QRadioButton>

namespace vantik {

OptionTabStop::OptionTabStop(std::array<QRadioButton*, 3> options, QObject* parent)
    : QObject(parent)
    , options_(options)
{
    for (QRadioButton* option : options_) {
        connect(option, &QRadioButton::toggled, this, &OptionTabStop::apply);
        option->installEventFilter(this);
    }
    apply();
}

bool OptionTabStop::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut)
        apply();
    return QObject::eventFilter(watched, event);
}

void OptionTabStop::apply()
{
    // An unchecked option still takes focus from a click, but Tab skips it.
    for (QRadioButton* option : options_)
        option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
}

} // namespace vantik
