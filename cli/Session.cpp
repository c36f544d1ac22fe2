#include "Session.h"

#include "AnswerFormat.h"
#include "AxisConnection.h"
#include "FailureAnswers.h"
#include "MotionWait.h"
#include "MoveStart.h"
#include "MoveTimeBound.h"

namespace vantik::cli {
namespace {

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

// From now: the --timeout given, else the movement's own bound.
std::optional<std::chrono::steady_clock::time_point> deadlineOf(const Request& request)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (request.timeoutSeconds)
        return now + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(*request.timeoutSeconds));
    if (request.command == Command::Step)
        return now + StepTimeBound(request.profile, request.stepPulses);
    if (request.command == Command::Origin)
        return now + kOriginTimeBound;
    return std::nullopt;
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

void Session::setJogging(int axis)
{
    joggingAxis_ = axis;
    if (axis == 0)
        jogHold_.reset();
    else if (!jogHold_)
        jogHold_.emplace();
}

std::optional<Answer> Session::open()
{
    if (link_.bLinkReady())
        return std::nullopt;
    selectedAxis_ = 0;
    const LinkResult opened = target_.device.isEmpty() ? link_.OpenPort(target_.port - 1)
                                                       : link_.OpenDevice(target_.device);
    if (!opened.ok())
        return PortFailure(opened);
    // A jog whose link failed may still run: Stop before anything else.
    if (Jogging() && stage_.Stop())
        setJogging(0);
    return std::nullopt;
}

std::optional<Answer> Session::connect(int axis)
{
    justConnected_.reset();
    if (std::optional<Answer> failed = open())
        return failed;
    if (selectedAxis_ == axis)
        return std::nullopt;
    selectedAxis_ = axis;
    const AxisOutcome connected = OutcomeOf(ConnectAxis(stage_, axis));
    if (!connected.ok())
        return OutcomeFailure(connected);
    justConnected_ = connected.reading;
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
    const AxisOutcome now = ReadAxis(stage_, axis);
    if (!now.ok())
        return about(OutcomeFailure(now), command, axis);
    return answer(command, axis, *now.reading);
}

Answer Session::Run(const Request& request)
{
    const int axis = request.axis;
    if (Jogging() && movesTheAxis(request.command))
        return about(JoggingRefusal(), request.command, axis);
    if (request.command == Command::Stop)
        return stop(axis);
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
    case Command::SetPosition: {
        const AxisOutcome preset = PresetPosition(stage_, axis, request.position, justConnected_);
        if (!preset.ok())
            return about(OutcomeFailure(preset), request.command, axis);
        return refreshed(request.command, axis);
    }
    case Command::Wait: {
        const SignalWatch::SuspendHold hold;
        return finishMove(request.command, axis, deadlineOf(request));
    }
    case Command::Jog:
        return jog(request);
    case Command::Step:
    case Command::Origin:
        return move(request);
    case Command::Stop:
    case Command::Ports:
    case Command::Shell:
        break;
    }
    return about(UsageFailure(QStringLiteral("%1 is no command for the controller")
                                  .arg(CommandWord(request.command))),
                 request.command, 0);
}

Answer Session::stop(int axis)
{
    // Stop before any query: it needs no reply, so a controller that has fallen silent gets it.
    if (std::optional<Answer> failed = open())
        return about(*failed, Command::Stop, axis);
    if (stage_.Stop())
        setJogging(0);
    if (std::optional<Answer> failed = connect(axis))
        return about(*failed, Command::Stop, axis);
    return justConnected_ ? answer(Command::Stop, axis, *justConnected_)
                          : refreshed(Command::Stop, axis);
}

Answer Session::move(const Request& request)
{
    const int axis = request.axis;
    const SignalWatch::SuspendHold hold;
    const AxisOutcome started =
        request.command == Command::Step
            ? StartStep(stage_, axis, request.profile, request.stepPulses, request.direction,
                        justConnected_)
            : StartOrigin(stage_, axis, request.profile, request.originType, justConnected_);
    if (!started.ok())
        return about(OutcomeFailure(started), request.command, axis);
    return finishMove(request.command, axis, deadlineOf(request));
}

Answer Session::finishMove(Command command, int axis, std::optional<Clock::time_point> deadline)
{
    WaitOptions options;
    options.deadline = deadline;
    options.cancelled = [this] { return watch_.interruption() != 0; };
    options.onRefresh = [this, axis](const AxisReading& reading) {
        live_.show(ReadingText(axis, reading));
    };
    const AxisOutcome outcome = WaitUntilStopped(stage_, axis, options);
    live_.erase();
    if (outcome.stopSent)
        setJogging(0); // a wait of the shell during its jog: that jog has had its Stop too
    if (outcome.ok())
        return answer(command, axis, *outcome.reading);
    if (outcome.failure != AxisOutcome::Failure::Cancelled)
        return about(OutcomeFailure(outcome), command, axis);
    Answer stopped = about(Interrupted(watch_.interruption(), true), command, axis);
    stopped.reading = outcome.reading;
    return stopped;
}

Answer Session::jog(const Request& request)
{
    const int axis = request.axis;
    const SignalWatch::SuspendHold hold;
    const AxisOutcome started =
        StartJog(stage_, axis, request.profile, request.direction, justConnected_);
    if (!started.ok())
        return about(OutcomeFailure(started), request.command, axis);
    if (jogMode_ == JogMode::InBackground && !request.jogSeconds) {
        setJogging(axis);
        const AxisOutcome now = ReadAxis(stage_, axis);
        if (!now.ok()) {
            if (stage_.Stop())
                setJogging(0);
            return about(OutcomeFailure(now), request.command, axis);
        }
        if (!AxisBusy(now.reading->statusByte))
            setJogging(0);
        return answer(request.command, axis, *now.reading);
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
        const AxisOutcome now = ReadAxis(stage_, axis);
        if (!now.ok()) {
            live_.erase();
            stage_.Stop();
            return about(OutcomeFailure(now), request.command, axis);
        }
        live_.show(ReadingText(axis, *now.reading));
        if (!AxisBusy(now.reading->statusByte))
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
    Answer stopped = about(Interrupted(watch_.interruption(), true), command, axis);
    stopped.reading = ReadAxis(stage_, axis).reading;
    return stopped;
}

void Session::RefreshJog()
{
    // A refresh that fails leaves the axis running as far as anyone knows: Stop it, and count
    // it as jogging until the port has taken the Stop.
    const AxisOutcome now = ReadAxis(stage_, joggingAxis_);
    if (now.ok() ? !AxisBusy(now.reading->statusByte) : stage_.Stop())
        setJogging(0);
}

Answer Session::StopJog()
{
    const int axis = joggingAxis_;
    if (stage_.Stop())
        setJogging(0);
    return refreshed(Command::Stop, axis);
}

} // namespace vantik::cli
