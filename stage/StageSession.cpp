#include "StageSession.h"

#include "AxisConnection.h"
#include "DeviceHolders.h"
#include "MotionWait.h"
#include "MoveStart.h"
#include "MoveTimeBound.h"
#include "ProfileMoves.h"

namespace vantik {
namespace {

using Kind = MoveOrder::Kind;

// The interrupted check of this thread's InterruptibleCalls, if one lives.
thread_local const std::function<bool()>* interruptedCheck = nullptr;

// A wait over one axis as a call's result.
StageResult oneOf(const AxesResult& waited, int axis)
{
    StageResult result;
    result.failure = waited.failure;
    if (const auto reading = waited.readings.find(axis); reading != waited.readings.end())
        result.reading = reading->second;
    result.stopSource = waited.stopSource;
    result.stopSent = waited.stopSent;
    result.lineGone = waited.lineGone;
    return result;
}

StageResult failed(const Failure& failure, const std::optional<AxisReading>& reading = {})
{
    StageResult result;
    result.failure = failure;
    result.reading = reading;
    return result;
}

} // namespace

struct StageSession::Line {
    SerialPort port;
    ControllerLink link{port};
    Stage stage{link};
};

StageSession::StageSession(const LineChoice& choice, ProfileFiles files, AxisCheck check)
    : choice_(choice)
    , files_(std::move(files))
    , check_(check)
{
    thread_.Call([this] {
        line_ = std::make_unique<Line>();
        line_->stage.SetBeforeEachCommand([this] { return beforeEachCommand(); });
        line_->link.SetWhileAwaitingReply([this] { return whileAwaitingReply(); });
        line_->port.serveStopRequests(
            [this](StopService::Reply reply) { postStop(std::move(reply), nullptr); });
    });
}

StageSession::~StageSession()
{
    Close();
}

QString StageSession::device() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return device_;
}

StageSession::InterruptibleCalls::InterruptibleCalls(std::function<bool()> interrupted)
    : interrupted_(std::move(interrupted))
    , previous_(interruptedCheck)
{
    interruptedCheck = &interrupted_;
}

StageSession::InterruptibleCalls::~InterruptibleCalls()
{
    interruptedCheck = previous_;
}

bool StageSession::onLine(const std::function<void()>& work, Where where)
{
    const std::function<bool()>* interrupted = interruptedCheck;
    bool gaveUp = false;
    const auto whileWaiting = [&] {
        if (gaveUp || (*interrupted)())
            gaveUp = giveUpReply_ = true;
    };
    const auto turn = [&] {
        if (!line_)
            return;
        work();
        // What the caller's own check gave up, running on its thread, ends with its work.
        if (turnGaveUp_) {
            turnGaveUp_ = false;
            giveUpReply_ = false;
        }
    };
    const std::function<void()> waiting =
        interrupted ? std::function<void()>(whileWaiting) : std::function<void()>();
    const bool ran =
        where == Where::StageThread ? thread_.Call(turn, waiting) : thread_.Run(turn, waiting);
    if (gaveUp)
        giveUpReply_ = false;
    return ran && !closed_;
}

StageResult StageSession::closedResult()
{
    StageResult result =
        failed(MakeFailure(FailureKind::LinkNotReady, QStringLiteral("the stage is closed")));
    result.lineGone = true;
    return result;
}

bool StageSession::LinkReady()
{
    bool ready = false;
    onLine([&] { ready = line_->link.bLinkReady(); });
    return ready;
}

void StageSession::writePendingStops()
{
    stops_.WritePending([this] {
        const bool own = ownStopPending_.exchange(false);
        const unsigned mayMove = moving_.load();
        if (!sendStop())
            return false;
        if (own)
            ++ownStopsWritten_;
        // A plain jog has no end but a Stop: only a move with a bound of its own was cut short.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int axis = 1; axis <= kAxisCount; ++axis)
            if ((mayMove & bitOf(axis)) && deadlines_[axis])
                haltedBy_[axis] = own ? StopSource::ThisProgram : StopSource::OtherProgram;
        return true;
    });
}

StopSource StageSession::sourceSince(const StopMark& mark) const
{
    if (ownStopsWritten_.load() != mark.own)
        return StopSource::ThisProgram;
    if (stops_.Written() != mark.written)
        return StopSource::OtherProgram;
    return StopSource::None;
}

bool StageSession::needsCheck(int axis) const
{
    switch (check_) {
    case AxisCheck::ByCaller:
        return false;
    case AxisCheck::OnFirstUse:
        return (checked_ & bitOf(axis)) == 0;
    case AxisCheck::OnChange:
        return checked_ != bitOf(axis);
    }
    return false;
}

void StageSession::noteChecked(int axis)
{
    checked_ = check_ == AxisCheck::OnChange ? bitOf(axis) : checked_ | bitOf(axis);
}

bool StageSession::beforeEachCommand()
{
    writePendingStops();
    if (sendBy_ && Clock::now() > *sendBy_) {
        sendByPassed_ = true;
        return false;
    }
    return stops_.Written() == workStopBase_;
}

bool StageSession::whileAwaitingReply()
{
    // A Stop asked for goes out at once, also while the controller is silent.
    writePendingStops();
    // Work that runs on its caller's thread asks the caller's check here (the stage's thread
    // has none: its callers ask theirs while they wait).
    if (interruptedCheck && !turnGaveUp_ && (*interruptedCheck)())
        turnGaveUp_ = giveUpReply_ = true;
    return !giveUpReply_;
}

void StageSession::noteReading(int axis, const std::optional<AxisReading>& reading)
{
    if (reading && !AxisBusy(reading->statusByte))
        moving_ &= ~bitOf(axis);
}

bool StageSession::sendStop()
{
    if (!line_->link.SendStop())
        return false;
    // Every axis is coming to rest: what may move now is only what starts after it.
    moving_ = 0;
    return true;
}

bool StageSession::StopIfOverdue(int axis, const AxisReading& reading)
{
    if (!AxisBusy(reading.statusByte) || !MayMove(axis))
        return false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::optional<Clock::time_point> bound = deadlines_.at(axis);
        if (!bound || Clock::now() <= *bound)
            return false;
    }
    return Stop();
}

void StageSession::noteMoving(int axis, std::optional<Clock::time_point> deadline)
{
    ++movesSent_;
    moving_ |= bitOf(axis);
    std::lock_guard<std::mutex> lock(mutex_);
    deadlines_[axis] = deadline;
    haltedBy_[axis] = StopSource::None;
}

void StageSession::stopAfterFailure(StageResult& result)
{
    if (!result.failure || !LeavesLineDown(result.failure->kind) || moving_ == 0)
        return;
    result.stopSent = sendStop();
    if (result.stopSent)
        return;
    result.failure->kind = FailureKind::StopNotDelivered;
    result.failure->message += QStringLiteral("; Stop could not be sent: the axis may still move");
}

StageResult StageSession::resultOf(const AxisOutcome& outcome)
{
    StageResult result;
    if (!outcome.ok())
        result.failure = OutcomeFailure(outcome);
    result.reading = outcome.reading;
    result.lineGone = !line_->link.CanSendStop();
    return result;
}

std::optional<Failure> StageSession::Open()
{
    return open(false);
}

std::optional<Failure> StageSession::Reopen()
{
    return open(true);
}

std::optional<Failure> StageSession::open(bool sameDevice)
{
    LinkResult opened{LinkError::NotReady, {}, {}};
    // The port's notifiers are made where it opens: on the thread that owns it.
    const bool ran = onLine(
        [&] {
            workStopBase_ = stops_.Written();
            ControllerLink& link = line_->link;
            const std::optional<DeviceIdentity> before = link.identity();
            if (sameDevice && before)
                opened = link.Reopen();
            else
                opened = choice_.device.isEmpty() ? link.OpenPort(choice_.port - 1)
                                                  : link.OpenDevice(choice_.device);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                device_ = link.devicePath();
                // Another controller: what ours was doing does not run there.
                if (opened.ok() && link.identity() != before) {
                    moving_ = 0;
                    deadlines_ = {};
                    haltedBy_ = {};
                }
            }
            checked_ = 0;
            // A move whose link failed may still run: Stop before anything else.
            if (opened.ok() && moving_ != 0)
                sendStop();
        },
        Where::StageThread);
    if (!ran)
        return closedResult().failure;
    if (!opened.ok()) {
        Failure failure = PortFailure(opened);
        // Which program, so that the operator knows what to end.
        if (failure.kind == FailureKind::PortInUse)
            failure.holder = DescribeHolders(failure.device);
        return failure;
    }
    return std::nullopt;
}

StageResult StageSession::Connect(int axis)
{
    StageResult result = closedResult();
    onLine([&] {
        workStopBase_ = stops_.Written();
        result = connectInTurn(axis);
    });
    return result;
}

StageResult StageSession::connectInTurn(int axis)
{
    const AxisOutcome connected = OutcomeOf(ConnectAxis(line_->stage, axis));
    noteReading(axis, connected.reading);
    StageResult result = resultOf(connected);
    if (result.ok())
        noteChecked(axis);
    stopAfterFailure(result);
    return result;
}

StageResult StageSession::checkInTurn(int axis)
{
    if (!needsCheck(axis))
        return {};
    return connectInTurn(axis);
}

StageResult StageSession::CheckAxis(int axis)
{
    StageResult result = closedResult();
    onLine([&] {
        workStopBase_ = stops_.Written();
        result = checkInTurn(axis);
    });
    return result;
}

StageResult StageSession::Read(int axis)
{
    StageResult result = closedResult();
    onLine([&] {
        workStopBase_ = stops_.Written();
        result = checkInTurn(axis);
        if (!result.ok() || result.reading)
            return;
        const AxisOutcome now = ReadAxis(line_->stage, axis);
        noteReading(axis, now.reading);
        result = resultOf(now);
        stopAfterFailure(result);
    });
    return result;
}

std::optional<ProfileReading> StageSession::ProfileOf(int axis) const
{
    if (!choice_.device.isEmpty())
        return std::nullopt;
    return ReadAxisProfile(files_, choice_.port, axis);
}

StageResult StageSession::Move(int axis, const MoveOrder& order, const MoveOptions& options)
{
    const StopMark since = options.since.value_or(Mark());
    const std::optional<ProfileReading> reading = options.profile ? options.profile : ProfileOf(axis);
    if (const std::optional<Failure> refused = RefusedAnywhere(order, reading))
        return failed(*refused);
    const AxisProfile profile = reading ? reading->profile : AxisProfile{};
    StageResult checked = closedResult();
    onLine([&] {
        workStopBase_ = since.written;
        checked = checkInTurn(axis);
        noteCutIn(checked, axis, since);
    });
    if (!checked.ok())
        return checked;
    if (options.calledOff && options.calledOff()) {
        StageResult calledOff = failed(
            MakeFailure(FailureKind::Interrupted, QStringLiteral("called off before the move went out")),
            checked.reading);
        return calledOff;
    }
    if (options.sendBy && Clock::now() > *options.sendBy)
        return failed(TooSlow(), checked.reading);
    StageResult result = closedResult();
    onLine([&] {
        workStopBase_ = since.written;
        sendBy_ = options.sendBy;
        sendByPassed_ = false;
        result = startAtRest(axis, order, profile, checked.reading);
        sendBy_.reset();
        if (sendByPassed_) {
            result = failed(TooSlow(), result.reading);
            return;
        }
        if (result.ok() && options.refreshAfterStart &&
            (!options.refreshBy || Clock::now() <= *options.refreshBy)) {
            const AxisOutcome now = ReadAxis(line_->stage, axis);
            noteReading(axis, now.reading);
            StageResult after = resultOf(now);
            after.started = true;
            after.target = result.target;
            result = after;
        } else if (result.ok() && options.refreshAfterStart) {
            // The reading before the start would show the axis at rest: none is better.
            result.reading.reset();
        }
        result.lineGone = !line_->link.CanSendStop();
        noteCutIn(result, axis, since);
        stopAfterFailure(result);
    });
    if (!result.ok() || !options.wait || order.kind == Kind::Jog)
        return result;
    StageResult ended = oneOf(waitAll({axis}, options.waiting, since), axis);
    ended.started = true;
    ended.target = result.target;
    return ended;
}

void StageSession::noteCutIn(StageResult& result, int axis, const StopMark& since)
{
    result.stopSource = sourceSince(since);
    if (result.stopSource == StopSource::None)
        return;
    // A command held back because a Stop went out first fails as a link that is not ready.
    const bool heldBack = result.failure && result.failure->kind == FailureKind::LinkNotReady &&
                          !result.lineGone;
    if (!result.failure || heldBack) {
        Failure stopped = StoppedBy(result.stopSource);
        stopped.reading = result.reading;
        result.failure = stopped;
    }
    // Reported here: not again by a wait.
    std::lock_guard<std::mutex> lock(mutex_);
    haltedBy_[axis] = StopSource::None;
}

StageResult StageSession::startAtRest(int axis, const MoveOrder& order, const AxisProfile& profile,
                                      const std::optional<AxisReading>& justRead)
{
    Stage& stage = line_->stage;
    std::optional<AxisReading> before = justRead;
    QString pulses = order.pulses;
    Direction direction = order.direction;
    bool jog = order.kind == Kind::Jog;
    std::optional<std::int64_t> target;
    if (NeedsPlan(order, profile)) {
        if (!before) {
            const AxisOutcome now = ReadAxis(stage, axis);
            noteReading(axis, now.reading);
            if (!now.ok())
                return resultOf(now);
            before = now.reading;
        }
        // A busy axis is refused by the busy check below: its position is no place to plan from.
        if (!AxisBusy(before->statusByte)) {
            const MovePlan plan = PlanOf(order, profile, before->position);
            if (!plan.ok())
                return failed(PlanRefusal(plan), before);
            jog = plan.jog;
            if (!plan.jog) {
                // Toward a limit a jog is the step to it, so that the controller stops there.
                pulses = QString::number(*plan.pulses);
                direction = plan.direction;
                target = plan.target;
            }
        }
    }
    AxisOutcome started;
    std::optional<Clock::time_point> deadline;
    if (order.kind == Kind::Origin) {
        started = StartOrigin(stage, axis, order.speed, order.originType, before);
        deadline = Clock::now() + kOriginTimeBound;
    } else if (jog) {
        started = StartJog(stage, axis, order.speed, direction, before);
    } else {
        started = StartStep(stage, axis, order.speed, pulses, direction, before);
        deadline = Clock::now() + StepTimeBound(order.speed, pulses);
        if (!target && started.reading) {
            const std::int64_t size = pulses.toLongLong();
            target = started.reading->position + (direction == Direction::Minus ? -size : size);
        }
    }
    if (!started.ok())
        return resultOf(started);
    noteMoving(axis, deadline);
    StageResult result = resultOf(started);
    result.target = target;
    result.started = true;
    return result;
}

StageResult StageSession::Preset(int axis, std::int32_t position, std::optional<StopMark> since)
{
    const StopMark base = since.value_or(Mark());
    StageResult result = closedResult();
    onLine([&] {
        workStopBase_ = base.written;
        result = checkInTurn(axis);
        if (result.ok()) {
            const AxisOutcome preset =
                PresetPosition(line_->stage, axis, position, result.reading);
            if (!preset.ok()) {
                result = resultOf(preset);
            } else {
                const AxisOutcome now = ReadAxis(line_->stage, axis);
                noteReading(axis, now.reading);
                result = resultOf(now);
            }
        }
        noteCutIn(result, axis, base);
        stopAfterFailure(result);
    });
    return result;
}

StageResult StageSession::Wait(int axis, const WaitRequest& request)
{
    return oneOf(WaitAll({axis}, request), axis);
}

AxesResult StageSession::WaitAll(const std::vector<int>& axes, const WaitRequest& request)
{
    return waitAll(axes, request, Mark());
}

AxesResult StageSession::waitAll(const std::vector<int>& axes, const WaitRequest& request,
                                 const StopMark& since)
{
    const std::uint64_t base = since.written;
    std::vector<AxisToWait> waits;
    // A Stop that halted a move of one of them before this wait: it ends as that Stop did.
    StopSource earlier = StopSource::None;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const int axis : axes) {
            waits.push_back({axis, deadlines_[axis]});
            if (earlier == StopSource::None)
                earlier = haltedBy_[axis];
            haltedBy_[axis] = StopSource::None;
        }
    }
    WaitOptions options;
    if (request.timeout)
        options.deadline = Clock::now() + *request.timeout;
    options.cancelled = request.cancelled;
    options.refreshInterval = request.refreshInterval;
    options.onRefresh = request.onRefresh;
    bool lost = false;
    options.onLine = [&](const std::function<void()>& turn) {
        if (lost || !onLine([&] {
                workStopBase_ = base;
                turn();
            }))
            lost = true;
    };
    AxesResult result;
    result.lineGone = true;
    result.failure = closedResult().failure;
    // Only touched within the stage's turns.
    Stage* stage = nullptr;
    onLine([&] { stage = &line_->stage; });
    if (!stage)
        return result;
    const AxesOutcome outcome = WaitUntilAllStopped(*stage, waits, options);
    if (lost)
        return result;
    onLine([&] {
        for (const auto& [axis, reading] : outcome.readings)
            noteReading(axis, reading);
        const AxisOutcome& ended = outcome.ended;
        result.failure.reset();
        result.readings = outcome.readings;
        result.halted = outcome.halted;
        result.failedAxis = outcome.failedAxis;
        result.lineGone = !line_->link.CanSendStop();
        result.stopSource = sourceSince(since);
        if (result.stopSource == StopSource::None)
            result.stopSource = earlier;
        result.stopSent = ended.stopSent;
        // E carries no axis: every axis has had its Stop.
        if (ended.stopSent)
            moving_ = 0;
        {
            // What this wait has reported is not reported again.
            std::lock_guard<std::mutex> lock(mutex_);
            for (const int axis : axes)
                haltedBy_[axis] = StopSource::None;
        }
        if (ended.ok()) {
            if (result.stopSource != StopSource::None) {
                result.failure = StoppedBy(result.stopSource);
                if (axes.size() == 1 && !outcome.readings.empty())
                    result.failure->reading = outcome.readings.begin()->second;
            }
            return;
        }
        if (ended.failure == AxisOutcome::Failure::Cancelled) {
            result.failure = MakeFailure(FailureKind::Interrupted,
                                         QStringLiteral("the wait was called off: Stop sent"));
        } else {
            AxisOutcome failed = ended;
            if (const auto reading = outcome.readings.find(outcome.failedAxis);
                reading != outcome.readings.end())
                failed.reading = reading->second;
            result.failure = OutcomeFailure(failed);
            if (waits.size() > 1)
                result.failure->message = QStringLiteral("axis %1: %2")
                                              .arg(outcome.failedAxis)
                                              .arg(result.failure->message);
        }
        if (!ended.stopSent) {
            result.failure->kind = FailureKind::StopNotDelivered;
            result.failure->message +=
                QStringLiteral("; Stop could not be sent: the axis may still move");
        }
    });
    return result;
}

bool StageSession::postStop(StopRequests::OnWritten written, std::uint64_t* ticket)
{
    const std::uint64_t asked = stops_.Ask(std::move(written));
    if (ticket)
        *ticket = asked;
    // Written at once when the thread is idle, else by whatever runs there between two of its
    // exchanges, else once that has ended.
    return thread_.Post([this] {
        if (line_)
            writePendingStops();
    });
}

bool StageSession::RequestStop()
{
    ownStopPending_ = true;
    std::uint64_t ticket = 0;
    if (!postStop({}, &ticket))
        return false;
    return stops_.AwaitWritten(ticket);
}

bool StageSession::Stop()
{
    bool reached = false;
    onLine([&] { reached = sendStop(); });
    return reached;
}

void StageSession::Close(MovesAtClose moves)
{
    if (closed_.exchange(true))
        return;
    const std::uint64_t movesBefore = movesSent_.load();
    if (moving_ != 0 && moves == MovesAtClose::Stop)
        RequestStop();
    thread_.Finish([this, moves, movesBefore] {
        // A move that went out meanwhile.
        if (moves == MovesAtClose::Stop && movesSent_ != movesBefore)
            line_->link.SendStop();
        line_.reset();
    });
}

} // namespace vantik
