#pragma once

#include <QString>

namespace vantik::cli {

// What port number N opens and by which way the number leads there.
struct PortRoute {
    enum class Kind { UserLink, SerialDevice };
    Kind kind = Kind::SerialDevice;
    QString path;
};

PortRoute RouteForPort(int portNumber);

// "user-link", "serial-device": as a script reads them.
QString RouteKey(PortRoute::Kind kind);

} // namespace vantik::cli
