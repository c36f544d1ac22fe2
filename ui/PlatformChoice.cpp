#include "PlatformChoice.h"

#include <QtGlobal>

namespace vantik {

DisplayEnvironment CurrentDisplayEnvironment()
{
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY")};
}

QByteArray ChosenPlatform(const DisplayEnvironment& environment)
{
    if (!environment.qtPlatform.isEmpty())
        return {};
    // Also without WAYLAND_DISPLAY, as on X11: Qt's Wayland plugin would try the default socket.
    if (!environment.x11Display.isEmpty())
        return QByteArrayLiteral("xcb");
    return {};
}

void ChoosePlatform()
{
    const QByteArray platform = ChosenPlatform(CurrentDisplayEnvironment());
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    qputenv("QT_WAYLAND_DISABLE_WINDOWDECORATION", "1");
}

} // namespace vantik
