#include "Session.h"

#include "AnswerFormat.h"
#include "FailureAnswers.h"

namespace vantik::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A preset counts too: the counter of a moving axis is not to be changed under it.
bool movesTheAxis(Command command)
{
    return command == Command::Step || command == Command::Origin || command == Command::Jog ||
           command == Command::SetPosition;
}

Answer about(Answer answer, Command command, int axis)
{
    answer.command = command;
    answer.axis = axis;
    return answer;
}

} // namespace

Session::Session(const Target& target, const SignalWatch& watch, LiveLine& live, JogMode jogMode)
    : target_(target)
    , watch_(watch)
    , live_(live)
    , jogMode_(jogMode)
    , link_(port_)
    , stage_(link_)
{
}

std::optional<Answer> Session::connect(int axis)
{
    justConnected_.reset();
    if (!link_.bLinkReady()) {
        joggingAxis_ = 0;
        selectedAxis_ = 0;
        const LinkResult opened = target_.device.isEmpty() ? link_.OpenPort(target_.port - 1)
                                                           : link_.OpenDevice(target_.device);
        if (!opened.ok())
            return PortFailure(opened);
    }
    if (selectedAxis_ == axis)
        return std::nullopt;
    stage_.SelectAxis(axis);
    selectedAxis_ = axis;
    AxisReading reading;
    if (std::optional<Answer> failed = refresh(axis, reading))
        return failed;
    justConnected_ = reading;
    return std::nullopt;
}

std::optional<Answer> Session::refresh(int axis, AxisReading& reading)
{
    const Readout readout = stage_.RefreshStatus(axis);
    if (!readout.status.ok())
        return StatusFailure(readout.status);
    if (!readout.position.link.ok())
        return LinkFailure(readout.position.link);
    reading = {readout.status.text, readout.status.status, readout.position.position};
    return std::nullopt;
}

Answer Session::answer(Command command, int axis, const AxisReading& reading) const
{
    Answer a;
    a.command = command;
    a.axis = axis;
    a.reading = reading;
    a.jogging = joggingAxis_ == axis && axis != 0;
    return a;
}

Answer Session::refreshed(Command command, int axis)
{
    AxisReading reading;
    if (std::optional<Answer> failed = refresh(axis, reading))
        return about(*failed, command, axis);
    return answer(command, axis, reading);
}

Answer Session::Run(const Request& request)
{
    const int axis = request.axis;
    if (Jogging() && movesTheAxis(request.command))
        return about(JoggingRefusal(), request.command, axis);
    if (std::optional<Answer> failed = connect(axis))
        return about(*failed, request.command, axis);
    if (watch_.caught() && movesTheAxis(request.command)) {
        // Asked to end before the axis moved: it stays where it is.
        Answer interrupted = about(Interrupted(watch_.caught(), false), request.command, axis);
        interrupted.reading = justConnected_;
        return interrupted;
    }
    switch (request.command) {
    case Command::Status:
    case Command::Position:
    case Command::Axis:
        // Connecting has just read both; a later command of the shell reads them again.
        return justConnected_ ? answer(request.command, axis, *justConnected_)
                              : refreshed(request.command, axis);
    case Command::Stop:
        stage_.Stop();
        joggingAxis_ = 0;
        return refreshed(request.command, axis);
    case Command::SetPosition:
        stage_.SetPosition(axis, request.position);
        return refreshed(request.command, axis);
    case Command::Wait:
        return finishMove(request.command, axis);
    case Command::Jog:
        return jog(request);
    case Command::Step:
    case Command::Origin:
        return move(request);
    case Command::Ports:
    case Command::Shell:
        break;
    }
    return about(UsageFailure(QStringLiteral("%1 is no command for the controller")
                                  .arg(CommandWord(request.command))),
                 request.command, 0);
}

Answer Session::move(const Request& request)
{
    const int axis = request.axis;
    if (request.command == Command::Step)
        stage_.Step(axis, request.profile, request.stepPulses, request.direction);
    else
        stage_.ReturnToOrigin(axis, request.profile, request.originType);
    return finishMove(request.command, axis);
}

Answer Session::finishMove(Command command, int axis)
{
    std::optional<Answer> failed;
    Clock::time_point nextRefresh = Clock::now() + Stage::kMoveRefresh;
    const WaitOutcome outcome =
        stage_.WaitForStop([axis] { return axis; },
                           [&] {
                               if (watch_.caught())
                                   return false;
                               if (Clock::now() >= nextRefresh && !failed) {
                                   AxisReading reading;
                                   failed = refresh(axis, reading);
                                   if (!failed)
                                       live_.show(ReadingText(axis, reading));
                                   nextRefresh = Clock::now() + Stage::kMoveRefresh;
                               }
                               return true;
                           });
    if (outcome.abandoned)
        return stopAfterSignal(command, axis);
    live_.erase();
    if (failed)
        return about(*failed, command, axis);
    if (!outcome.link.ok())
        return about(LinkFailure(outcome.link), command, axis);
    return refreshed(command, axis);
}

Answer Session::jog(const Request& request)
{
    const int axis = request.axis;
    stage_.Jog(axis, request.profile, request.direction);
    if (jogMode_ == JogMode::InBackground && !request.jogSeconds) {
        joggingAxis_ = axis;
        Answer started = refreshed(request.command, axis);
        if (!started.ok() || !started.reading || !AxisBusy(started.reading->statusByte))
            joggingAxis_ = 0;
        started.jogging = Jogging();
        return started;
    }
    std::optional<Clock::time_point> end;
    if (request.jogSeconds)
        end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(*request.jogSeconds));
    for (;;) {
        std::chrono::milliseconds pause = Stage::kJogRefresh;
        if (end) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now());
            pause = std::min(pause, std::max(left, std::chrono::milliseconds(0)));
        }
        if (watch_.wait(pause) == SignalWatch::Woke::Signal)
            return stopAfterSignal(request.command, axis);
        if (end && Clock::now() >= *end)
            break;
        AxisReading reading;
        if (std::optional<Answer> failed = refresh(axis, reading)) {
            live_.erase();
            return about(*failed, request.command, axis);
        }
        live_.show(ReadingText(axis, reading));
        if (!AxisBusy(reading.statusByte))
            break; // a limit ended it
    }
    live_.erase();
    stage_.Stop();
    return refreshed(request.command, axis);
}

Answer Session::stopAfterSignal(Command command, int axis)
{
    live_.erase();
    stage_.Stop();
    joggingAxis_ = 0;
    Answer stopped = about(Interrupted(watch_.caught(), true), command, axis);
    AxisReading reading;
    if (!refresh(axis, reading))
        stopped.reading = reading;
    return stopped;
}

void Session::RefreshJog()
{
    AxisReading reading;
    if (refresh(joggingAxis_, reading) || !AxisBusy(reading.statusByte))
        joggingAxis_ = 0;
}

Answer Session::StopJog()
{
    const int axis = joggingAxis_;
    stage_.Stop();
    joggingAxis_ = 0;
    return refreshed(Command::Stop, axis);
}

} // namespace vantik::cli
