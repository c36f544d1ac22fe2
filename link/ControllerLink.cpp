#include "ControllerLink.h"

#include "OpenFailureText.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace vantik {

using Clock = std::chrono::steady_clock;

ControllerLink::ControllerLink(WindowFields& fields, SerialPort& port, MessageBox& messages)
    : fields_(fields)
    , port_(port)
    , messages_(messages)
{
}

bool ControllerLink::OpenPort(int index)
{
    if (port_.isOpen())
        port_.close();
    port_.setPortNumber(index + 1);
    port_.setSettings(QStringLiteral("9600,N,8,1"));
    const PortOpenError error = port_.open();
    if (error.kind == PortOpenError::Kind::None) {
        port_.discardInput();
        SetLinkState(true);
        return true;
    }
    if (error.kind != PortOpenError::Kind::NotFound)
        messages_.show({OpenFailureText(error), MessageIcon::None, QString()});
    SetLinkState(false);
    return false;
}

void ControllerLink::ClosePort()
{
    // Not ready first, so that nothing still running (a wait for a move) polls a closed port.
    if (ready_)
        SetLinkState(false);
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

void ControllerLink::fail(const Message& message)
{
    // Not ready before the box: a timer tick served while it is open must find nothing to do.
    SetLinkState(false);
    messages_.show(message);
}

bool ControllerLink::ReceiveStatus(std::int16_t& status)
{
    if (!ready_)
        return false;
    const Clock::time_point deadline = Clock::now() + kReplyLimit;
    do {
        if (port_.bytesWaiting() > 1) {
            status = static_cast<std::uint8_t>(port_.readAll().at(0));
            return true;
        }
    } while (awaitMore(deadline));
    fail({QStringLiteral("RS232C communication error: binary data receiving"), MessageIcon::Error,
          QStringLiteral("Communication error")});
    return false;
}

bool ControllerLink::ReceiveText(QString& text)
{
    text.clear();
    if (!ready_)
        return false;
    const Clock::time_point deadline = Clock::now() + kReplyLimit;
    do {
        const QByteArray bytes = port_.readAll();
        const qsizetype end = bytes.indexOf('\r');
        text += QString::fromLatin1(bytes.left(end < 0 ? bytes.size() : end));
        if (end >= 0)
            return true;
    } while (awaitMore(deadline));
    text.clear();
    fail({QStringLiteral("RS232C communication error: message receiving"), MessageIcon::Error,
          QStringLiteral("RS232C error")});
    return false;
}

void ControllerLink::SetLinkState(bool ready)
{
    SetControlsEnabled(ready);
    fields_.cmbAxis->setEnabled(true);
    fields_.cmbCommport->setEnabled(true);
    fields_.btnStop->setEnabled(ready);
    ready_ = ready;
    if (!ready)
        ShowText(fields_.txtStatus, QStringLiteral("Movementis impossible"));
}

void ControllerLink::SetControlsEnabled(bool enabled)
{
    QWidget* const controls[] = {fields_.cmbCommport,     fields_.cmbAxis,
                                 fields_.optMoveStyle[0], fields_.optMoveStyle[1],
                                 fields_.optMoveStyle[2], fields_.txtStep,
                                 fields_.cmbOrg,          fields_.btnMove[0],
                                 fields_.btnMove[1],      fields_.btnSetPosition};
    for (QWidget* control : controls)
        control->setEnabled(enabled);
}

} // namespace vantik
