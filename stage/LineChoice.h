#pragma once

#include <QString>

namespace vantik {

// Which controller: a port number as the window numbers them, or a device by its path.
struct LineChoice {
    int port = 1;
    QString device; // empty: the port number's device
};

} // namespace vantik
