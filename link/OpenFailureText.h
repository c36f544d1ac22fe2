#pragma once

#include "SerialPort.h"

#include <QString>

namespace vantik {

// What the box says when a port exists but cannot be opened: the system's own text, and for a
// denied open how to get access; for a refused port number, why it names no device.
QString OpenFailureText(const PortOpenError& error);

} // namespace vantik
