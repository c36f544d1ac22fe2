/*
 * Tells whether a port number leads to its device through the user's link, by comparing the path
 * found with the link's own; an empty path counts as a serial device.
 */
#include "PortRoute.h"

#include "PortDirectory.h"

namespace vantik::cli {

PortRoute RouteForPort(int portNumber)
{
    const QString path = DevicePathForPort(portNumber);
    const bool viaLink = !path.isEmpty() && path == PortLinkPath(portNumber);
    return {viaLink ? PortRoute::Kind::UserLink : PortRoute::Kind::SerialDevice, path};
}

QString RouteKey(PortRoute::Kind kind)
{
    return kind == PortRoute::Kind::UserLink ? QStringLiteral("user-link")
                                             : QStringLiteral("serial-device");
}

} // namespace vantik::cli
