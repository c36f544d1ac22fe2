#pragma once

#include "LinkResult.h"
#include "SerialPort.h"

#include <QString>
#include <chrono>
#include <cstdint>

namespace vantik {

// The serial link to the controller: one command line out, one reply back within the limit.
// A failure comes back as a value and leaves the link not ready: every later exchange then
// fails at once and silently until the port is opened again.
class ControllerLink {
public:
    static constexpr std::chrono::seconds kReplyLimit{2};
    static constexpr const char* kLineSettings = "9600,N,8,1";

    explicit ControllerLink(SerialPort& port);

    // Opens port index + 1, or a device by its path (closing the open one first), and discards
    // what was waiting.
    LinkResult OpenPort(int index);
    LinkResult OpenDevice(const QString& devicePath);
    // Closes the port on the way out; the link is not ready afterwards.
    void ClosePort();
    // Sends text and a carriage return; false, and nothing sent, while the link is not ready.
    bool SendCommand(const QString& text);
    // Waits for a status reply (at least two bytes) and gives its first byte.
    LinkResult ReceiveStatus(std::int16_t& status);
    // Waits for a text reply and gives what came before its carriage return; empty on failure.
    LinkResult ReceiveText(QString& text);
    // The controller answered something that rules the link out (an axis it cannot select).
    void MarkNotReady() { ready_ = false; }

    bool bLinkReady() const { return ready_; }
    bool PortOpen() const { return port_.isOpen(); }
    // The device the last open tried, links followed.
    QString devicePath() const { return devicePath_; }

private:
    LinkResult open();
    // Waits for more bytes until deadline; false when the wait has to give up.
    bool awaitMore(std::chrono::steady_clock::time_point deadline);
    LinkResult fail(LinkError error, const Message& box);

    SerialPort& port_;
    bool ready_ = false;
    QString devicePath_;
};

} // namespace vantik
