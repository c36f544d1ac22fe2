/*
 * Rewrites the tool tip of each entry from the current route of its port, at construction and
 * again whenever the list's frame is shown.
 */
#include "PortToolTips.h"

#include "PortDirectory.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>

namespace vantik {

PortToolTips::PortToolTips(QComboBox* list)
    : QObject(list)
    , list_(list)
{
    // The frame around the view is what opens and closes.
    list->view()->parentWidget()->installEventFilter(this);
    update();
}

bool PortToolTips::eventFilter(QObject* watched, QEvent* event)
{
    // The filter runs before the frame handles its own show event, so the tips are renewed first.
    if (event->type() == QEvent::Show)
        update();
    return QObject::eventFilter(watched, event);
}

void PortToolTips::update()
{
    for (int i = 0; i < list_->count(); ++i) {
        const int port = list_->itemData(i).toInt();
        list_->setItemData(i, DescribePortRoute(RouteForPort(port)), Qt::ToolTipRole);
    }
}

} // namespace vantik
