/*
 * Both receives spin on the calling thread until a whole reply is there, hand it over without its
 * CR, and return false if the deadline passes first.
 */
#include "BusyLoop.h"

namespace vantik::bench {

using Clock = std::chrono::steady_clock;

bool BusyReceiveStatus(SerialPort& port, Clock::time_point deadline, std::uint8_t& status)
{
    // One waiting byte is not enough: the CR behind the status must have arrived too.
    while (port.bytesWaiting() <= 1) {
        if (Clock::now() >= deadline)
            return false;
    }
    status = static_cast<std::uint8_t>(port.readAll().at(0));
    return true;
}

bool BusyReceiveText(SerialPort& port, Clock::time_point deadline, QByteArray& text)
{
    text.clear();
    for (;;) {
        if (port.bytesWaiting() > 0) {
            const QByteArray bytes = port.readAll();
            const qsizetype end = bytes.indexOf('\r');
            // A text may come in pieces: "-12" and then "3456\r" give "-123456".
            text += bytes.left(end < 0 ? bytes.size() : end);
            if (end >= 0)
                return true;
        }
        if (Clock::now() >= deadline) {
            text.clear();
            return false;
        }
    }
}

} // namespace vantik::bench
