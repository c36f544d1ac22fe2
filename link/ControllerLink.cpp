#include "ControllerLink.h"

#include "OpenFailureText.h"

namespace vantik {

using Clock = std::chrono::steady_clock;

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

LinkResult ControllerLink::open()
{
    port_.setSettings(QString::fromLatin1(kLineSettings));
    const PortOpenError error = port_.open();
    devicePath_ = error.devicePath;
    if (error.kind == PortOpenError::Kind::None) {
        port_.discardInput();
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

bool ControllerLink::SendCommand(const QString& text)
{
    if (!ready_ || !port_.isOpen())
        return false;
    // A write that fails means the port has gone; the receive that follows reports it.
    port_.write(text.toLatin1() + '\r');
    return true;
}

bool ControllerLink::awaitMore(Clock::time_point deadline)
{
    if (!port_.isOpen() || port_.hasFailed() || Clock::now() >= deadline)
        return false;
    port_.waitForBytes(deadline);
    return true;
}

LinkResult ControllerLink::fail(LinkError error, const Message& box)
{
    ready_ = false;
    return {error, box, {}};
}

LinkResult ControllerLink::ReceiveStatus(std::int16_t& status)
{
    if (!ready_)
        return {LinkError::NotReady, {}, {}};
    const Clock::time_point deadline = Clock::now() + kReplyLimit;
    do {
        if (port_.bytesWaiting() > 1) {
            status = static_cast<std::uint8_t>(port_.readAll().at(0));
            return {};
        }
    } while (awaitMore(deadline));
    return fail(LinkError::NoStatusReply,
                {QStringLiteral("RS232C communication error: binary data receiving"),
                 MessageIcon::Error, QStringLiteral("Communication error")});
}

LinkResult ControllerLink::ReceiveText(QString& text)
{
    text.clear();
    if (!ready_)
        return {LinkError::NotReady, {}, {}};
    const Clock::time_point deadline = Clock::now() + kReplyLimit;
    do {
        const QByteArray bytes = port_.readAll();
        const qsizetype end = bytes.indexOf('\r');
        text += QString::fromLatin1(bytes.left(end < 0 ? bytes.size() : end));
        if (end >= 0)
            return {};
    } while (awaitMore(deadline));
    text.clear();
    return fail(LinkError::NoTextReply,
                {QStringLiteral("RS232C communication error: message receiving"),
                 MessageIcon::Error, QStringLiteral("RS232C error")});
}

} // namespace vantik
