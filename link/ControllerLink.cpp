#include "ControllerLink.h"

#include "CommandSet.h"
#include "OpenFailureText.h"

#include <optional>

namespace vantik {
namespace {

using Clock = std::chrono::steady_clock;

const Message kStatusReplyBox{QStringLiteral("RS232C communication error: binary data receiving"),
                              MessageIcon::Error, QStringLiteral("Communication error")};
const Message kTextReplyBox{QStringLiteral("RS232C communication error: message receiving"),
                            MessageIcon::Error, QStringLiteral("RS232C error")};

// A status reply is the status byte and a carriage return. A controller that ends its lines with
// CR LF adds a line feed, which may also come too late for its own reply and lead the next one.
std::optional<std::uint8_t> StatusOf(const QByteArray& bytes)
{
    const auto endsAt = [&](qsizetype cr) {
        return bytes.size() > cr && bytes.at(cr) == '\r' &&
               (bytes.size() == cr + 1 || (bytes.size() == cr + 2 && bytes.at(cr + 1) == '\n'));
    };
    if (bytes.size() >= 2 && endsAt(1))
        return static_cast<std::uint8_t>(bytes.at(0));
    if (bytes.size() >= 3 && bytes.at(0) == '\n' && endsAt(2))
        return static_cast<std::uint8_t>(bytes.at(1));
    return std::nullopt;
}

// Whether bytes that are no status reply yet may still become one.
bool MayBecomeStatusReply(const QByteArray& bytes)
{
    return bytes.size() < 2 || (bytes.size() == 2 && bytes.at(0) == '\n');
}

} // namespace

ControllerLink::ControllerLink(SerialPort& port)
    : port_(port)
{
}

LinkResult ControllerLink::OpenPort(int index)
{
    if (port_.isOpen())
        port_.close();
    port_.setPortNumber(index + 1);
    return open();
}

LinkResult ControllerLink::OpenDevice(const QString& devicePath)
{
    if (port_.isOpen())
        port_.close();
    port_.setDevicePath(devicePath);
    return open();
}

LinkResult ControllerLink::Reopen()
{
    if (port_.isOpen())
        port_.close();
    return open(true);
}

LinkResult ControllerLink::open(bool sameDevice)
{
    port_.setSettings(QString::fromLatin1(kLineSettings));
    const PortOpenError error = sameDevice ? port_.reopen() : port_.open();
    devicePath_ = error.devicePath;
    if (error.kind == PortOpenError::Kind::None) {
        port_.discardInput();
        const std::optional<DeviceIdentity> device = port_.identity();
        owed_ = device ? OwedReplyOn(*device) : std::nullopt;
        ready_ = true;
        return {};
    }
    ready_ = false;
    LinkResult result{LinkError::PortNotOpened, {}, error};
    if (error.kind != PortOpenError::Kind::NotFound)
        result.box = {OpenFailureText(error), MessageIcon::None, QString()};
    return result;
}

void ControllerLink::ClosePort()
{
    // Not ready first, so that nothing still running (a wait for a move) polls a closed port.
    ready_ = false;
    port_.close();
}

bool ControllerLink::write(const QString& text)
{
    // A stray byte, or the line feed after a reply's carriage return, would be read as part of
    // the next reply. Stop cutting in while a reply is awaited keeps what came of that reply.
    if (!awaiting_)
        port_.discardInput();
    return port_.write(text.toLatin1() + '\r');
}

bool ControllerLink::SendCommand(const QString& text)
{
    if (!ready_ || !port_.isOpen())
        return false;
    if (!settleOwedReply()) {
        ready_ = false;
        return false;
    }
    sentAt_ = Clock::now();
    // A write that fails means the port has gone; the receive that follows reports it.
    write(text);
    return true;
}

bool ControllerLink::SendStop()
{
    // Nothing answers a Stop: a write that fails is the only word that it did not go out.
    return CanSendStop() && write(command::Stop());
}

namespace {
// How often whileAwaiting_ is asked while no byte comes.
constexpr std::chrono::milliseconds kAwaitSlice{10};
} // namespace

bool ControllerLink::awaitMore(Clock::time_point deadline)
{
    if (!port_.isOpen() || port_.hasFailed() || Clock::now() >= deadline)
        return false;
    if (!whileAwaiting_) {
        port_.waitForBytes(deadline);
        return true;
    }
    if (port_.waitForBytes(std::min(deadline, Clock::now() + kAwaitSlice)))
        return true;
    awaiting_ = true;
    const bool keepWaiting = whileAwaiting_();
    awaiting_ = false;
    return keepWaiting;
}

LinkResult ControllerLink::fail(LinkError error, const Message& box)
{
    ready_ = false;
    return {error, box, {}};
}

void ControllerLink::giveUp(OwedReply owed, const QByteArray& came)
{
    const std::optional<DeviceIdentity> device = port_.identity();
    // A line that hung up carries no reply any more.
    if (!device || port_.hasFailed() || owed.EndedBy(came))
        return;
    owed_ = owed;
    NoteOwedReply(*device, owed);
}

bool ControllerLink::settleOwedReply()
{
    if (!owed_)
        return true;
    bool ended = false;
    do
        ended = port_.bytesWaiting() > 0 && owed_->EndedBy(port_.readAll());
    while (!ended && awaitMore(owed_->quietBy));
    // Given up by the caller's check, the reply still to come.
    if (!ended && Clock::now() < owed_->quietBy && !port_.hasFailed())
        return false;
    owed_.reset();
    if (const std::optional<DeviceIdentity> device = port_.identity())
        ForgetOwedReply(*device);
    return true;
}

LinkResult ControllerLink::ReceiveStatus(std::int16_t& status)
{
    if (!ready_)
        return {LinkError::NotReady, {}, {}};
    const Clock::time_point deadline = Clock::now() + kReplyLimit;
    QByteArray reply;
    do {
        if (port_.bytesWaiting() > 0) {
            reply += port_.readAll();
            if (const std::optional<std::uint8_t> byte = StatusOf(reply)) {
                status = *byte;
                return {};
            }
            if (!MayBecomeStatusReply(reply)) {
                giveUp({sentAt_ + kLateReplyBound, true}, reply);
                return fail(LinkError::BadStatusReply, kStatusReplyBox);
            }
        }
    } while (awaitMore(deadline));
    giveUp({sentAt_ + kLateReplyBound, true}, reply);
    return fail(LinkError::NoStatusReply, kStatusReplyBox);
}

LinkResult ControllerLink::ReceiveText(QString& text)
{
    text.clear();
    if (!ready_)
        return {LinkError::NotReady, {}, {}};
    const Clock::time_point deadline = Clock::now() + kReplyLimit;
    do {
        QByteArray bytes = port_.readAll();
        // The line feed of the previous reply's CR LF, come after that reply was taken.
        if (text.isEmpty() && bytes.startsWith('\n'))
            bytes.remove(0, 1);
        const qsizetype end = bytes.indexOf('\r');
        text += QString::fromLatin1(bytes.left(end < 0 ? bytes.size() : end));
        if (end >= 0)
            return {};
    } while (awaitMore(deadline));
    text.clear();
    giveUp({sentAt_ + kLateReplyBound, false}, {});
    return fail(LinkError::NoTextReply, kTextReplyBox);
}

LinkResult ControllerLink::RefuseTextReply()
{
    return fail(LinkError::BadTextReply, kTextReplyBox);
}

} // namespace vantik
