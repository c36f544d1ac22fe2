#include "PortToolTips.h"

#include "PortDirectory.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>

namespace vantik {

QString PortToolTip(const PortRoute& route)
{
    // Empty when the path leads nowhere.
    const QString device = QFileInfo(route.path).canonicalFilePath();
    switch (route.via) {
    case PortRoute::Via::UserLink:
        return device.isEmpty()
                   ? QStringLiteral("No device: your link %1 leads nowhere").arg(route.path)
                   : QStringLiteral("%1, through your link %2").arg(device, route.path);
    case PortRoute::Via::SystemLink:
        return device.isEmpty()
                   ? QStringLiteral("No device: the system's link %1 leads nowhere").arg(route.path)
                   : QStringLiteral("%1, through the system's link %2").arg(device, route.path);
    case PortRoute::Via::BuiltIn:
        break;
    }
    return device.isEmpty() ? QStringLiteral("No device: there is no %1").arg(route.path)
                            : QStringLiteral("%1, the computer's own serial port").arg(device);
}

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
    if (event->type() == QEvent::Show)
        update();
    return QObject::eventFilter(watched, event);
}

void PortToolTips::update()
{
    for (int i = 0; i < list_->count(); ++i) {
        const int port = list_->itemData(i).toInt();
        list_->setItemData(i, PortToolTip(RouteForPort(port)), Qt::ToolTipRole);
    }
}

} // namespace vantik
