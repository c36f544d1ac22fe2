#pragma once

#include "LinkResult.h"
#include "OwedReply.h"
#include "SerialPort.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vantik {

// The serial link to the controller: one command line out, one reply back within the limit.
// A failure comes back as a value and leaves the link not ready: every later exchange then
// fails at once and silently until the port is opened again. Stop is the exception: it needs no
// reply, so it goes out whenever the line is there.
//
// A reply given up may still come, and nothing in it tells which query it answers: until it has
// come, or kLateReplyBound has passed since its query, no command goes out on that device (see
// OwedReply). Stop still does.
class ControllerLink {
public:
    static constexpr std::chrono::seconds kReplyLimit{2};
    // A reply later than this after its query may be taken for the reply to a later one.
    static constexpr std::chrono::seconds kLateReplyBound{2 * kReplyLimit};
    static constexpr const char* kLineSettings = "9600,N,8,1";

    explicit ControllerLink(SerialPort& port);

    // Opens port index + 1, or a device by its path (closing the open one first), and discards
    // what was waiting.
    LinkResult OpenPort(int index);
    LinkResult OpenDevice(const QString& devicePath);
    // Opens again the very device the last open reached, or refuses (see SerialPort::reopen).
    LinkResult Reopen();
    // Closes the port on the way out; the link is not ready afterwards.
    void ClosePort();
    // Sends text and a carriage return; false, and nothing sent, while the link is not ready.
    // A reply owed on the device is waited for first, as a reply is (Stop may cut in, the
    // caller's check may give the wait up): given up, the link is not ready. Whatever was
    // waiting then is discarded: it cannot belong to the reply to this command.
    bool SendCommand(const QString& text);
    // Sends Stop whenever the port is open and has not hung up, ready or not.
    bool SendStop();
    // Waits for a status reply and gives its status byte. The reply is the byte and a carriage
    // return, and a line feed when the controller ends its lines so; anything else is refused.
    LinkResult ReceiveStatus(std::int16_t& status);
    // Waits for a text reply and gives what came before its carriage return; empty on failure.
    LinkResult ReceiveText(QString& text);
    // A text reply that came but does not answer the query: the link is not to be trusted.
    LinkResult RefuseTextReply();
    // The controller answered something that rules the link out (an axis it cannot select).
    void MarkNotReady() { ready_ = false; }

    // Asked every few milliseconds while a reply is awaited, on the link's thread: it may send
    // Stop (the query is written whole, Stop needs no reply, and what came of the reply is
    // kept); false gives the reply up, as if none had come.
    void SetWhileAwaitingReply(std::function<bool()> whileAwaiting)
    {
        whileAwaiting_ = std::move(whileAwaiting);
    }

    bool bLinkReady() const { return ready_; }
    // Whether a Stop written now would reach the line.
    bool CanSendStop() const { return port_.isOpen() && !port_.hasFailed(); }
    bool PortOpen() const { return port_.isOpen(); }
    // The device the last open tried, links followed.
    QString devicePath() const { return devicePath_; }
    // The device the last successful open reached.
    std::optional<DeviceIdentity> identity() const { return port_.identity(); }

private:
    LinkResult open(bool sameDevice = false);
    // Waits for more bytes until deadline; false when the wait has to give up.
    bool awaitMore(std::chrono::steady_clock::time_point deadline);
    LinkResult fail(LinkError error, const Message& box);
    // A reply given up: owed, unless what came of it had ended it already.
    void giveUp(OwedReply owed, const QByteArray& came);
    // Waits out the reply owed, if any; false when the wait was given up.
    bool settleOwedReply();
    // Writes text and its carriage return; false when the write failed.
    bool write(const QString& text);

    SerialPort& port_;
    bool ready_ = false;
    QString devicePath_;
    std::function<bool()> whileAwaiting_;
    std::chrono::steady_clock::time_point sentAt_{}; // the last command but Stop
    std::optional<OwedReply> owed_;                  // on the device open now
    bool awaiting_ = false; // within whileAwaiting_
};

} // namespace vantik
