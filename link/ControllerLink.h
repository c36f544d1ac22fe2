#pragma once

#include "MessageBox.h"
#include "SerialPort.h"
#include "WindowFields.h"

#include <QString>
#include <chrono>
#include <cstdint>

namespace vantik {

// The serial link to the controller: one command line out, one reply back within the limit,
// and the window's two link states. A failure is reported here, then the link is not ready and
// every later exchange fails at once and silently until the port is opened again.
class ControllerLink {
public:
    static constexpr std::chrono::seconds kReplyLimit{2};

    ControllerLink(WindowFields& fields, SerialPort& port, MessageBox& messages);

    // Opens port index + 1 (closing the open one first) and discards what was waiting.
    bool OpenPort(int index);
    // Closes the port on the way out; the link is not ready afterwards.
    void ClosePort();
    // Sends text and a carriage return.
    bool SendCommand(const QString& text);
    // Waits for a status reply (at least two bytes) and gives its first byte.
    bool ReceiveStatus(std::int16_t& status);
    // Waits for a text reply and gives what came before its carriage return.
    bool ReceiveText(QString& text);

    void SetLinkState(bool ready);
    void SetControlsEnabled(bool enabled);

    bool bLinkReady() const { return ready_; }
    bool PortOpen() const { return port_.isOpen(); }

private:
    // Waits for more bytes until deadline; false when the wait has to give up.
    bool awaitMore(std::chrono::steady_clock::time_point deadline);
    void fail(const Message& message);

    WindowFields& fields_;
    SerialPort& port_;
    MessageBox& messages_;
    bool ready_ = false;
};

} // namespace vantik
