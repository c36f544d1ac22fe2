#include "Stage.h"

#include "NumberReading.h"

#include <thread>

namespace vantik {

using Clock = std::chrono::steady_clock;

QString PortNotOpenedText()
{
    return QStringLiteral("Commport cannot be opened");
}

Stage::Stage(ControllerLink& link)
    : link_(link)
{
}

bool Stage::SelectAxis(int axis)
{
    return link_.SendCommand(command::AxisSelect(axis));
}

StatusReading Stage::failed(StatusReading::Failure failure, const LinkResult& link,
                            const char* reason)
{
    link_.MarkNotReady();
    StatusReading reading;
    reading.failure = failure;
    reading.link = link;
    reading.text = QString::fromLatin1(reason);
    return reading;
}

StatusReading Stage::UpdateStatus(int axis)
{
    using Failure = StatusReading::Failure;
    if (!link_.SendCommand(command::AxisCheck(axis)))
        return failed(Failure::NotSent, {LinkError::NotReady, {}, {}},
                      "Commport transmission error has occured");
    std::int16_t status = 0;
    LinkResult reply = link_.ReceiveStatus(status);
    if (!reply.ok())
        return failed(Failure::NoReply, reply, "RS232C receiving error occurrence");
    if (!AxisSelectable(status))
        return failed(Failure::AxisNotSelectable, {}, "Axis selection is impossible");
    link_.SendCommand(command::AxisStatus(axis));
    reply = link_.ReceiveStatus(status);
    if (!reply.ok())
        return failed(Failure::NoReply, reply, "RS232C receiving error occurrence");
    StatusReading reading;
    reading.status = status;
    reading.text = AxisStatusText(status);
    return reading;
}

PositionReading Stage::ReadPosition(int axis)
{
    link_.SendCommand(command::PositionQuery(axis));
    QString reply;
    PositionReading reading;
    reading.link = link_.ReceiveText(reply);
    // Read as 0 it would be a position that the controller never gave.
    if (reading.link.ok() && !IsNumeric(reply))
        reading.link = link_.RefuseTextReply();
    if (reading.link.ok())
        reading.position = PositionValue(reply);
    return reading;
}

Readout Stage::RefreshStatus(int axis)
{
    Readout readout;
    readout.status = UpdateStatus(axis);
    readout.position = ReadPosition(axis);
    return readout;
}

bool Stage::Jog(int axis, const SpeedProfile& profile, Direction direction)
{
    return link_.SendCommand(command::ContinuousJog(axis, profile, direction));
}

bool Stage::Step(int axis, const SpeedProfile& profile, const QString& pulses, Direction direction)
{
    return link_.SendCommand(command::StepMove(axis, profile, pulses, direction));
}

void Stage::ReturnToOrigin(int axis, const SpeedProfile& profile, int originType)
{
    link_.SendCommand(command::OriginType(axis, originType));
    // Elapsed time, not the time of day; and no event may run meanwhile.
    const Clock::time_point end = Clock::now() + kOriginPause;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now())
        std::this_thread::sleep_for(end - now);
    link_.SendCommand(command::OriginReturn(axis, profile));
}

bool Stage::Stop()
{
    return link_.SendStop();
}

bool Stage::SetPosition(int axis, std::int32_t position)
{
    return link_.SendCommand(command::PositionPreset(axis, position));
}

WaitOutcome Stage::WaitForStop(const std::function<int()>& axis,
                               const std::function<bool()>& betweenPolls)
{
    WaitOutcome outcome;
    for (;;) {
        link_.SendCommand(command::AxisStatus(axis()));
        std::int16_t status = 0;
        outcome.link = link_.ReceiveStatus(status);
        if (!outcome.link.ok() || !AxisBusy(status))
            return outcome;
        if (!betweenPolls()) {
            outcome.abandoned = true;
            return outcome;
        }
    }
}

} // namespace vantik
