#pragma once

#include "SerialPort.h"

#include <QByteArray>
#include <chrono>
#include <cstdint>

namespace vantik::bench {

// The receives done by asking for the bytes waiting again and again, without a pause, until the
// reply is there or the deadline has passed: the fastest a reply can be noticed, at the price
// of a whole core for the length of the wait.
bool BusyReceiveStatus(SerialPort& port, std::chrono::steady_clock::time_point deadline,
                       std::uint8_t& status);
bool BusyReceiveText(SerialPort& port, std::chrono::steady_clock::time_point deadline,
                     QByteArray& text);

} // namespace vantik::bench
