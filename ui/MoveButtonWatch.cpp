#include "MoveButtonWatch.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace vantik {

MoveButtonWatch::MoveButtonWatch(QWidget* window, std::array<QPushButton*, 2> buttons,
                                 std::function<bool(int)> press, std::function<void(int)> release)
    : QObject(window)
    , window_(window)
    , buttons_(buttons)
    , press_(std::move(press))
    , release_(std::move(release))
{
    window->installEventFilter(this);
    for (QPushButton* button : buttons)
        button->installEventFilter(this);
}

int MoveButtonWatch::indexOf(QObject* object) const
{
    for (int i = 0; i < 2; ++i) {
        if (buttons_[i] == object)
            return i;
    }
    return -1;
}

void MoveButtonWatch::releaseHeldButton()
{
    const int held = held_;
    const bool owed = releaseOwed_;
    held_ = -1;
    releaseOwed_ = false;
    if (held >= 0 && owed)
        release_(held);
}

void MoveButtonWatch::releaseLater()
{
    // These events arrive inside other handlers (a failing refresh disables the buttons, its
    // box blocks the window): let those finish their exchanges first.
    if (held_ >= 0 && releaseOwed_)
        QMetaObject::invokeMethod(this, &MoveButtonWatch::releaseHeldButton, Qt::QueuedConnection);
}

bool MoveButtonWatch::eventFilter(QObject* watched, QEvent* event)
{
    int i = indexOf(watched);
    // Qt shows a disabled widget's mouse events to its filters; an operator's click there
    // must do nothing.
    const bool mouse = event->type() == QEvent::MouseButtonPress ||
                       event->type() == QEvent::MouseButtonDblClick ||
                       event->type() == QEvent::MouseButtonRelease;
    if (mouse && i >= 0 && !buttons_[i]->isEnabled())
        i = -1;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: // a quick second press arrives as a double click
        if (i >= 0) {
            held_ = i;
            releaseOwed_ = press_(i) || releaseOwed_;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (i >= 0) {
            if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
                held_ = -1;
                releaseOwed_ = false;
            }
            release_(i);
        }
        break;
    case QEvent::EnabledChange:
        if (i >= 0 && i == held_ && !buttons_[i]->isEnabled())
            releaseLater();
        break;
    case QEvent::Hide:
        if (watched == window_ || (i >= 0 && i == held_))
            releaseLater();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
        if (watched == window_)
            releaseLater();
        break;
    default:
        break;
    }
    return false;
}

} // namespace vantik
