/*
 * Turns operations on one axis into command strings for the controller link, and the replies into
 * plain values. Queries and the axis select go through send, movements and the position preset
 * through sendMovement. Both run the hook first, but only sendMovement lets its answer hold the
 * command back, and only it counts what went out. Stop passes neither.
 */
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

void Stage::SetBeforeEachCommand(std::function<bool()> beforeEachCommand)
{
    beforeEachCommand_ = std::move(beforeEachCommand);
}

bool Stage::send(const QString& command)
{
    if (beforeEachCommand_)
        beforeEachCommand_();
    return link_.SendCommand(command);
}

bool Stage::sendMovement(const QString& command)
{
    if (beforeEachCommand_ && !beforeEachCommand_())
        return false;
    if (!link_.SendCommand(command))
        return false;
    // Counted only once the link has accepted the command, so one that was held back or failed
    // leaves the number as it was. StageCutIn compares this number to learn whether a movement has
    // followed a Stop.
    ++movementsSent_;
    return true;
}

bool Stage::SelectAxis(int axis)
{
    return send(command::AxisSelect(axis));
}

StatusReading Stage::failed(StatusReading::Failure failure, const LinkResult& link,
                            const char* reason)
{
    // Done for an axis that cannot be selected too, although that exchange itself went through:
    // the caller finds the same broken link after each kind of failure.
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
    if (!send(command::AxisCheck(axis)))
        return failed(Failure::NotSent, {LinkError::NotReady, {}, {}},
                      "Commport transmission error has occured");
    std::int16_t status = 0;
    LinkResult reply = link_.ReceiveStatus(status);
    if (!reply.ok())
        return failed(Failure::NoReply, reply, "RS232C receiving error occurrence");
    if (!AxisSelectable(status))
        return failed(Failure::AxisNotSelectable, {}, "Axis selection is impossible");
    send(command::AxisStatus(axis));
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
    send(command::PositionQuery(axis));
    QString reply;
    PositionReading reading;
    reading.link = link_.ReceiveText(reply);
    // Read as 0 it would be a position that the controller never gave.
    if (reading.link.ok() && !IsNumeric(reply))
        reading.link = link_.RefuseTextReply();
    // Tested a second time because a reply that is not a number has just had its link result
    // replaced. Without a good result the position stays 0, so link must be looked at before
    // position is used.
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
    return sendMovement(command::ContinuousJog(axis, profile, direction));
}

bool Stage::Step(int axis, const SpeedProfile& profile, const QString& pulses, Direction direction)
{
    return sendMovement(command::StepMove(axis, profile, pulses, direction));
}

void Stage::ReturnToOrigin(int axis, const SpeedProfile& profile, int originType)
{
    // Goes out as a movement, so the hook can hold it back and it counts in MovementsSent like the
    // return after the pause.
    sendMovement(command::OriginType(axis, originType));
    // Elapsed time, not the time of day; and no event may run meanwhile.
    const Clock::time_point end = Clock::now() + kOriginPause;
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now())
        std::this_thread::sleep_for(end - now);
    sendMovement(command::OriginReturn(axis, profile));
}

bool Stage::Stop()
{
    // Straight to the link: a hook that itself sends Stop would otherwise be run again from within
    // its own call.
    return link_.SendStop();
}

bool Stage::SetPosition(int axis, std::int32_t position)
{
    return sendMovement(command::PositionPreset(axis, position));
}

LinkResult Stage::PollStatus(int axis, std::int16_t& status)
{
    // The raw exchange, without the axis check of UpdateStatus and without marking the link here;
    // the caller judges the result.
    send(command::AxisStatus(axis));
    return link_.ReceiveStatus(status);
}

} // namespace vantik
