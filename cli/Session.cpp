#include "Session.h"

#include "AnswerFormat.h"
#include "AxisConnection.h"
#include "FailureAnswers.h"
#include "MotionWait.h"
#include "MoveStart.h"
#include "MoveTimeBound.h"
#include "ProfileMoves.h"

namespace vantik::cli {
namespace {

// A preset counts too: the counter of a moving axis is not to be changed under it.
bool movesTheAxis(Command command)
{
    return command == Command::Step || command == Command::Origin || command == Command::Jog ||
           command == Command::SetPosition || command == Command::MoveTo ||
           command == Command::MoveBy || command == Command::Goto;
}

bool inUnits(Command command)
{
    return command == Command::MoveTo || command == Command::MoveBy || command == Command::Goto;
}

bool hasLimits(const AxisProfile& profile)
{
    return profile.softMin || profile.softMax;
}

// The position is read before a move only when the move cannot be planned without it.
bool needsPlan(Command command, const AxisProfile& profile)
{
    return inUnits(command) || ((command == Command::Step || command == Command::Jog) &&
                                hasLimits(profile));
}

MovePlan planOf(const Request& request, const AxisProfile& profile, std::int32_t current)
{
    switch (request.command) {
    case Command::MoveTo:
        return PlanMoveTo(profile, current, request.units);
    case Command::MoveBy:
        return PlanMoveBy(profile, current, request.units);
    case Command::Goto:
        return PlanGoto(profile, current, request.positionName);
    case Command::Jog:
        return PlanJog(profile, current, request.direction);
    default: {
        const std::int64_t size = request.stepPulses.toLongLong();
        return PlanStep(profile, current, request.direction == Direction::Minus ? -size : size);
    }
    }
}

// What the profile refuses before the port is opened: every move of an axis whose profile
// cannot be trusted, and a move in a unit that has none or whose target lies outside the
// limits wherever the axis is. A preset is no move.
std::optional<Failure> refusedBeforeOpening(const Request& request,
                                           const std::optional<ProfileReading>& reading)
{
    if (!movesTheAxis(request.command) || request.command == Command::SetPosition)
        return std::nullopt;
    if (reading && !reading->ok())
        return BadProfile(*reading->error);
    if (!inUnits(request.command))
        return std::nullopt;
    if (!reading)
        return NoProfileForDevice();
    const MovePlan anywhere = planOf(request, reading->profile, 0);
    using Refusal = MovePlan::Refusal;
    const bool targetFixed = request.command != Command::MoveBy;
    if (anywhere.refusal == Refusal::NoProfile || anywhere.refusal == Refusal::UnknownPosition ||
        (anywhere.refusal == Refusal::SoftLimit && targetFixed))
        return PlanRefusal(anywhere);
    return std::nullopt;
}

Answer withProfile(Answer answer, const std::optional<ProfileReading>& reading)
{
    if (reading && reading->ok() && reading->profile.hasScale())
        answer.profile = reading->profile;
    return answer;
}

Answer about(Answer answer, Command command, int axis)
{
    answer.command = command;
    answer.axis = axis;
    return answer;
}

Answer about(const Failure& failure, Command command, int axis)
{
    return about(FailureAnswer(failure), command, axis);
}

// From now: the --timeout given, else the movement's own bound.
std::optional<std::chrono::steady_clock::time_point> deadlineOf(const Request& request)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (request.timeoutSeconds)
        return now + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(*request.timeoutSeconds));
    if (request.command == Command::Step || inUnits(request.command))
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
    port_.serveStopRequests(holderStops_.handler());
    stage_.SetBeforeEachCommand([this] {
        holderStops_.WritePending(stage_);
        return holderStops_.written() == stopsBeforeRun_;
    });
}

Session::~Session()
{
    holderStops_.WritePending(stage_);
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
        return FailureAnswer(PortFailure(opened));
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
        return FailureAnswer(OutcomeFailure(connected));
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

std::optional<ProfileReading> Session::profileOf(int axis) const
{
    if (!target_.device.isEmpty())
        return std::nullopt;
    return ReadAxisProfile(files_, target_.port, axis);
}

Answer Session::Run(const Request& request)
{
    stopsBeforeRun_ = holderStops_.written();
    Answer answer = run(request);
    const bool cutIn = request.command != Command::Stop && holderStops_.written() != stopsBeforeRun_;
    if (cutIn && !(answer.failure && answer.failure->signal != 0))
        answer.failure = StoppedForAnotherProgram(); // its reading stays
    return answer;
}

Answer Session::run(const Request& request)
{
    const int axis = request.axis;
    if (Jogging() && movesTheAxis(request.command))
        return about(JoggingRefusal(), request.command, axis);
    if (request.command == Command::Stop)
        return withProfile(stop(axis), profileOf(axis)); // Stop before any file is read
    const std::optional<ProfileReading> profile = profileOf(axis);
    if (request.command == Command::Profile) {
        if (profile && !profile->ok())
            return about(BadProfile(*profile->error), request.command, axis);
        Answer shown = about(Answer{}, request.command, axis);
        if (profile) {
            shown.profile = profile->profile;
            shown.profileFiles = files_;
        }
        return shown;
    }
    if (std::optional<Failure> refused = refusedBeforeOpening(request, profile))
        return about(*refused, request.command, axis);
    return withProfile(execute(request, profile ? profile->profile : AxisProfile{}), profile);
}

Answer Session::execute(const Request& request, const AxisProfile& profile)
{
    const int axis = request.axis;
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
        return jog(request, profile);
    case Command::Step:
    case Command::Origin:
    case Command::MoveTo:
    case Command::MoveBy:
    case Command::Goto:
        return move(request, profile);
    case Command::Stop:
    case Command::Profile:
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
    if (std::optional<Answer> failed = open()) {
        const HolderStopAnswer asked = StopThroughHolder(*failed->failure);
        Answer answer = about(asked.failure ? FailureAnswer(*asked.failure) : Answer{},
                              Command::Stop, axis);
        answer.holder = asked.holder;
        return answer;
    }
    if (stage_.Stop())
        setJogging(0);
    if (std::optional<Answer> failed = connect(axis))
        return about(*failed, Command::Stop, axis);
    return justConnected_ ? answer(Command::Stop, axis, *justConnected_)
                          : refreshed(Command::Stop, axis);
}

AxisOutcome Session::readingBeforeMove(int axis)
{
    if (!justConnected_)
        return ReadAxis(stage_, axis);
    AxisOutcome connected;
    connected.reading = justConnected_;
    return connected;
}

Answer Session::move(const Request& request, const AxisProfile& profile)
{
    const int axis = request.axis;
    const SignalWatch::SuspendHold hold;
    Request sent = request;
    std::optional<AxisReading> before = justConnected_;
    std::optional<std::int64_t> target;
    if (needsPlan(request.command, profile)) {
        const AxisOutcome now = readingBeforeMove(axis);
        if (!now.ok())
            return about(OutcomeFailure(now), request.command, axis);
        const AxisReading at = *now.reading;
        before = at;
        // A busy axis is refused by the busy check below: its position is no place to plan from.
        if (!AxisBusy(at.statusByte)) {
            const MovePlan plan = planOf(request, profile, at.position);
            if (!plan.ok()) {
                Answer refused = about(PlanRefusal(plan), request.command, axis);
                refused.reading = before;
                return refused;
            }
            sent.stepPulses = QString::number(*plan.pulses);
            sent.direction = plan.direction;
            target = plan.target;
        }
    }
    const AxisOutcome started =
        request.command == Command::Origin
            ? StartOrigin(stage_, axis, request.profile, request.originType, before)
            : StartStep(stage_, axis, request.profile, sent.stepPulses, sent.direction, before);
    if (!started.ok())
        return about(OutcomeFailure(started), request.command, axis);
    if (!request.noWait)
        return finishMove(request.command, axis, deadlineOf(sent));
    Answer moving = about(Answer{}, request.command, axis);
    moving.moving = true;
    if (request.command != Command::Origin) {
        const std::int64_t size = sent.stepPulses.toLongLong();
        moving.target = target.value_or(started.reading->position +
                                        (sent.direction == Direction::Minus ? -size : size));
    }
    return moving;
}

Answer Session::finishMove(Command command, int axis, std::optional<Clock::time_point> deadline)
{
    WaitOptions options;
    options.deadline = deadline;
    bool stopLine = false;
    options.cancelled = [this, &stopLine] {
        if (watch_.interruption() != 0)
            return true;
        stopLine = stopRequested_ && stopRequested_();
        return stopLine;
    };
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
    Answer stopped =
        about(stopLine ? StoppedByLine() : Interrupted(watch_.interruption(), true), command, axis);
    stopped.reading = outcome.reading;
    return stopped;
}

Answer Session::jog(const Request& request, const AxisProfile& profile)
{
    const int axis = request.axis;
    const SignalWatch::SuspendHold hold;
    AxisOutcome started;
    if (needsPlan(request.command, profile)) {
        const AxisOutcome now = readingBeforeMove(axis);
        if (!now.ok())
            return about(OutcomeFailure(now), request.command, axis);
        MovePlan plan;
        plan.jog = true;
        if (!AxisBusy(now.reading->statusByte)) {
            plan = planOf(request, profile, now.reading->position);
            if (!plan.ok()) {
                Answer refused = about(PlanRefusal(plan), request.command, axis);
                refused.reading = now.reading;
                return refused;
            }
        }
        // Toward a limit: the step to it, so that the controller stops there by itself.
        started = plan.jog ? StartJog(stage_, axis, request.profile, request.direction, now.reading)
                           : StartStep(stage_, axis, request.profile, QString::number(*plan.pulses),
                                       plan.direction, now.reading);
    } else {
        started = StartJog(stage_, axis, request.profile, request.direction, justConnected_);
    }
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
        const SignalWatch::Woke woke = watch_.wait(pause, -1, holderStops_.fd());
        if (woke == SignalWatch::Woke::Signal)
            return stopAfterSignal(request.command, axis);
        if (woke == SignalWatch::Woke::StopRequest) {
            live_.erase();
            holderStops_.WritePending(stage_);
            return refreshed(request.command, axis);
        }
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

void Session::ServeStopRequest()
{
    if (holderStops_.WritePending(stage_))
        setJogging(0);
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
