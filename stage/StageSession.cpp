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

MovePlan planOf(const MoveOrder& order, const AxisProfile& profile, std::int32_t current)
{
    switch (order.kind) {
    case Kind::MoveTo:
        return PlanMoveTo(profile, current, order.units);
    case Kind::MoveBy:
        return PlanMoveBy(profile, current, order.units);
    case Kind::Goto:
        return PlanGoto(profile, current, order.name);
    case Kind::Jog:
        return PlanJog(profile, current, order.direction);
    case Kind::Step:
    case Kind::Origin:
        break;
    }
    const std::int64_t size = order.pulses.toLongLong();
    return PlanStep(profile, current, order.direction == Direction::Minus ? -size : size);
}

// The position is read before a move only when the move cannot be planned without it.
bool needsPlan(const MoveOrder& order, const AxisProfile& profile)
{
    return order.inUnits() ||
           ((order.kind == Kind::Step || order.kind == Kind::Jog) && profile.hasLimits());
}

// A failure of the line itself, after which a moving axis may have been left running.
bool exchangeFailed(FailureKind kind)
{
    switch (kind) {
    case FailureKind::NoStatusReply:
    case FailureKind::NoTextReply:
    case FailureKind::BadStatusReply:
    case FailureKind::BadTextReply:
    case FailureKind::LinkNotReady:
        return true;
    default:
        return false;
    }
}

// The interrupted check of this thread's InterruptibleCalls, if one lives.
thread_local const std::function<bool()>* interruptedCheck = nullptr;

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

StageSession::StageSession(const LineChoice& choice, ProfileFiles files)
    : choice_(choice)
    , files_(std::move(files))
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

bool StageSession::beforeEachCommand()
{
    stops_.WritePending([this] { return sendStop(); });
    return stops_.Written() == workStopBase_;
}

bool StageSession::whileAwaitingReply()
{
    // A Stop asked for goes out at once, also while the controller is silent.
    stops_.WritePending([this] { return sendStop(); });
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

std::optional<StageSession::Clock::time_point> StageSession::DeadlineOf(int axis) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deadlines_.at(axis);
}

void StageSession::noteMoving(int axis, std::optional<Clock::time_point> deadline)
{
    ++movesSent_;
    moving_ |= bitOf(axis);
    std::lock_guard<std::mutex> lock(mutex_);
    deadlines_[axis] = deadline;
}

void StageSession::stopAfterFailure(StageResult& result)
{
    if (!result.failure || !exchangeFailed(result.failure->kind) || moving_ == 0)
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
                }
            }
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
        const AxisOutcome connected = OutcomeOf(ConnectAxis(line_->stage, axis));
        noteReading(axis, connected.reading);
        result = resultOf(connected);
        stopAfterFailure(result);
    });
    return result;
}

StageResult StageSession::Read(int axis)
{
    StageResult result = closedResult();
    onLine([&] {
        workStopBase_ = stops_.Written();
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

std::optional<Failure> StageSession::RefusedAnywhere(int axis, const MoveOrder& order) const
{
    const std::optional<ProfileReading> reading = ProfileOf(axis);
    if (reading && !reading->ok())
        return BadProfile(*reading->error);
    if (!order.inUnits())
        return std::nullopt;
    if (!reading)
        return NoProfileForDevice();
    const MovePlan anywhere = planOf(order, reading->profile, 0);
    using Refusal = MovePlan::Refusal;
    const bool targetFixed = order.kind != Kind::MoveBy;
    if (anywhere.refusal == Refusal::NoProfile || anywhere.refusal == Refusal::UnknownPosition ||
        (anywhere.refusal == Refusal::SoftLimit && targetFixed))
        return PlanRefusal(anywhere);
    return std::nullopt;
}

StageResult StageSession::Start(int axis, const MoveOrder& order,
                                const std::optional<AxisReading>& justRead,
                                std::optional<std::uint64_t> stopBase)
{
    const std::uint64_t base = stopBase.value_or(StopsWritten());
    const std::optional<ProfileReading> reading = ProfileOf(axis);
    if (reading && !reading->ok())
        return failed(BadProfile(*reading->error), justRead);
    const AxisProfile profile = reading ? reading->profile : AxisProfile{};
    if (order.inUnits() && !reading)
        return failed(NoProfileForDevice(), justRead);
    // Any move in a unit on an axis without a scale is refused, naming its group.
    if (order.inUnits() && !profile.hasScale())
        return failed(PlanRefusal(PlanMoveBy(profile, 0, 0)), justRead);
    StageResult result = closedResult();
    onLine([&] {
        workStopBase_ = base;
        result = startAtRest(axis, order, profile, justRead);
        result.lineGone = !line_->link.CanSendStop();
        result.stopped = stops_.Written() != base;
        // A move held back because a Stop went out first.
        if (result.stopped && result.failure && result.failure->kind == FailureKind::LinkNotReady &&
            !result.lineGone)
            result.failure = MakeFailure(FailureKind::Stopped,
                                         QStringLiteral("Stop asked for before the move went out"));
        stopAfterFailure(result);
    });
    return result;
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
    if (needsPlan(order, profile)) {
        if (!before) {
            const AxisOutcome now = ReadAxis(stage, axis);
            noteReading(axis, now.reading);
            if (!now.ok())
                return resultOf(now);
            before = now.reading;
        }
        // A busy axis is refused by the busy check below: its position is no place to plan from.
        if (!AxisBusy(before->statusByte)) {
            const MovePlan plan = planOf(order, profile, before->position);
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
    return result;
}

StageResult StageSession::Preset(int axis, std::int32_t position,
                                 const std::optional<AxisReading>& justRead,
                                 std::optional<std::uint64_t> stopBase)
{
    const std::uint64_t base = stopBase.value_or(StopsWritten());
    StageResult result = closedResult();
    onLine([&] {
        workStopBase_ = base;
        const AxisOutcome preset = PresetPosition(line_->stage, axis, position, justRead);
        if (!preset.ok()) {
            result = resultOf(preset);
        } else {
            const AxisOutcome now = ReadAxis(line_->stage, axis);
            noteReading(axis, now.reading);
            result = resultOf(now);
        }
        result.stopped = stops_.Written() != base;
        if (result.stopped && result.failure && result.failure->kind == FailureKind::LinkNotReady &&
            !result.lineGone)
            result.failure = MakeFailure(FailureKind::Stopped,
                                         QStringLiteral("Stop asked for before the preset"));
        stopAfterFailure(result);
    });
    return result;
}

StageResult StageSession::Wait(int axis, const WaitRequest& request,
                               std::optional<std::uint64_t> stopBase)
{
    const AxesResult waited = WaitAll({axis}, request, stopBase);
    StageResult result;
    result.failure = waited.failure;
    if (const auto reading = waited.readings.find(axis); reading != waited.readings.end())
        result.reading = reading->second;
    result.stopped = waited.stopped;
    result.stopSent = waited.stopSent;
    result.lineGone = waited.lineGone;
    return result;
}

AxesResult StageSession::WaitAll(const std::vector<int>& axes, const WaitRequest& request,
                                 std::optional<std::uint64_t> stopBase)
{
    const std::uint64_t base = stopBase.value_or(StopsWritten());
    std::vector<AxisToWait> waits;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const int axis : axes)
            waits.push_back({axis, deadlines_[axis]});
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
        result.stopped = stops_.Written() != base;
        result.stopSent = ended.stopSent;
        // E carries no axis: every axis has had its Stop.
        if (ended.stopSent)
            moving_ = 0;
        if (ended.ok())
            return;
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
            stops_.WritePending([this] { return sendStop(); });
    });
}

bool StageSession::RequestStop()
{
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
