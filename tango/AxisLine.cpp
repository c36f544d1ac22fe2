#include "AxisLine.h"

#include <algorithm>

namespace vantik::tango {
namespace {

AxisSnapshot snapshotOf(const AxisReading& reading)
{
    AxisSnapshot snapshot;
    snapshot.reading = reading;
    snapshot.status = reading.statusText;
    const int status = reading.statusByte;
    using Standing = AxisSnapshot::Standing;
    if (AxisBusy(status))
        snapshot.standing = Standing::Moving;
    else if (NoStageConnected(status))
        snapshot.standing = Standing::Fault;
    else if (AtCwLimit(status) || AtCcwLimit(status))
        snapshot.standing = Standing::Alarm;
    else
        snapshot.standing = Standing::Ready;
    return snapshot;
}

} // namespace

AxisLine::AxisLine(const LineChoice& choice, Listener listener)
    : listener_(std::move(listener))
    , session_(choice)
{
    {
        const std::lock_guard turn(turn_);
        open(false);
    }
    // The first round one interval from now, once the devices have attached.
    lastPoll_ = Clock::now();
    markAtPoll_ = session_.Mark();
    poller_ = std::thread([this] { poll(); });
}

AxisLine::~AxisLine()
{
    {
        const std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
    poller_.join();
    // The session, on its way out, sends Stop while a move started here may still run.
}

std::unique_lock<std::timed_mutex> AxisLine::callerTurn(std::optional<Clock::time_point> until)
{
    {
        const std::lock_guard lock(mutex_);
        ++callersWaiting_;
    }
    std::unique_lock turn(turn_, std::defer_lock);
    if (until)
        (void)turn.try_lock_until(*until);
    else
        turn.lock();
    {
        const std::lock_guard lock(mutex_);
        --callersWaiting_;
    }
    wake_.notify_all();
    return turn;
}

void AxisLine::poll()
{
    std::unique_lock lock(mutex_);
    while (!quitting_) {
        // A round slower than the poll's interval would otherwise keep callers waiting.
        if (callersWaiting_ > 0) {
            wake_.wait(lock);
            continue;
        }
        // Woken early when a move starts, since the poll is quicker then; and never asleep
        // longer than the quick poll, so that another program's Stop is soon seen.
        const Clock::time_point now = Clock::now();
        if (now < nextPoll()) {
            wake_.wait_until(lock, std::min(nextPoll(), now + kMovingPoll));
            continue;
        }
        lastPoll_ = now;
        markAtPoll_ = session_.Mark();
        lock.unlock();
        pollRound();
        lock.lock();
    }
}

AxisLine::Clock::time_point AxisLine::nextPoll() const
{
    // Quick also for an axis found moving that no move of ours started, and after any Stop,
    // until a poll has seen where it ended.
    const bool quick = MayMove() || anyMoving() || session_.StopSince(markAtPoll_) != StopSource::None;
    return lastPoll_ + (quick ? kMovingPoll : kRestingPoll);
}

bool AxisLine::anyMoving() const
{
    return std::any_of(snapshots_.begin(), snapshots_.end(), [](const auto& entry) {
        return entry.second.standing == AxisSnapshot::Standing::Moving;
    });
}

void AxisLine::pollRound()
{
    for (const int axis : axes()) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quitting_ || callersWaiting_ == 0; });
            if (quitting_)
                return;
        }
        const std::lock_guard turn(turn_);
        if (!ensureReady() || !note(axis, session_.Read(axis)))
            return;
    }
}

bool AxisLine::Stop()
{
    const bool reached = session_.RequestStop();
    {
        // The poll after it is a quick one.
        const std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
    return reached;
}

std::optional<Failure> AxisLine::OpenFailure() const
{
    const std::lock_guard lock(mutex_);
    return openFailure_;
}

std::vector<int> AxisLine::axes() const
{
    const std::lock_guard lock(mutex_);
    std::vector<int> served;
    for (const auto& entry : snapshots_)
        served.push_back(entry.first);
    return served;
}

AxisSnapshot AxisLine::Snapshot(int axis) const
{
    const std::lock_guard lock(mutex_);
    const auto found = snapshots_.find(axis);
    if (found == snapshots_.end()) {
        AxisSnapshot unserved;
        unserved.standing = AxisSnapshot::Standing::Fault;
        unserved.failure =
            MakeFailure(FailureKind::AxisNotSelectable,
                        QStringLiteral("axis %1 is not served on this line").arg(axis));
        unserved.status = FailureText(*unserved.failure);
        return unserved;
    }
    return found->second;
}

AxisSnapshot AxisLine::failed(int axis, const Failure& failure,
                              AxisSnapshot::Standing standing) const
{
    AxisSnapshot snapshot;
    snapshot.standing = standing;
    snapshot.failure = failure;
    snapshot.status = FailureText(failure);
    snapshot.at = std::chrono::system_clock::now();
    const std::lock_guard lock(mutex_);
    if (const auto found = snapshots_.find(axis); found != snapshots_.end())
        snapshot.reading = found->second.reading;
    return snapshot;
}

void AxisLine::publish(int axis, AxisSnapshot snapshot)
{
    {
        const std::lock_guard lock(mutex_);
        snapshot.device = device_;
        if (snapshot.current() && !AxisBusy(snapshot.reading->statusByte))
            targets_.erase(axis);
        if (const auto target = targets_.find(axis); target != targets_.end())
            snapshot.target = target->second;
        snapshots_[axis] = snapshot;
    }
    listener_(axis, snapshot);
}

bool AxisLine::open(bool sameDevice)
{
    std::optional<Failure> failure = sameDevice ? session_.Reopen() : session_.Open();
    if (failure) {
        open_ = false;
        // The port leads elsewhere or nowhere now: what it leads to is for Init to open.
        if (sameDevice && failure->kind == FailureKind::PortRouteRefused)
            failure =
                MakeFailure(failure->kind, failure->reason + QStringLiteral(": Init opens it"));
        {
            const std::lock_guard lock(mutex_);
            openFailure_ = failure;
        }
        noteLineDown(*failure, true);
        return false;
    }
    open_ = true;
    const std::lock_guard lock(mutex_);
    openFailure_.reset();
    // Another device: nothing read from the last one carries over.
    if (session_.device() != device_) {
        device_ = session_.device();
        targets_.clear();
        for (auto& [axis, snapshot] : snapshots_)
            snapshot = AxisSnapshot{};
    }
    return true;
}

bool AxisLine::ensureReady()
{
    if (!open_)
        return false;
    if (session_.LinkReady())
        return true;
    // Not ready after a failure: the very device is opened again, quietly, and tried again.
    return open(true);
}

void AxisLine::noteLineDown(const Failure& failure, bool fault)
{
    for (const int axis : axes())
        publish(axis,
                failed(axis, failure,
                       fault ? AxisSnapshot::Standing::Fault : AxisSnapshot::Standing::Unknown));
}

bool AxisLine::note(int axis, const StageResult& result)
{
    if (result.failure && LeavesLineDown(result.failure->kind)) {
        // The session has sent Stop after it while a move of ours may run.
        if (result.lineGone) {
            open_ = false;
            noteLineDown(MakeFailure(result.failure->kind,
                                     QStringLiteral("the line hung up: Init opens the port again")),
                         true);
        } else {
            noteLineDown(*result.failure, false);
        }
        return false;
    }
    if (result.failure) {
        publish(axis, failed(axis, *result.failure, AxisSnapshot::Standing::Fault));
        return true;
    }
    const AxisReading& reading = *result.reading;
    session_.StopIfOverdue(axis, reading);
    AxisSnapshot now = snapshotOf(reading);
    now.at = std::chrono::system_clock::now();
    publish(axis, now);
    return true;
}

void AxisLine::pollAll()
{
    for (const int axis : axes())
        if (!ensureReady() || !note(axis, session_.Read(axis)))
            return;
}

void AxisLine::Attach(int axis)
{
    const std::unique_lock turn = callerTurn();
    {
        const std::lock_guard lock(mutex_);
        snapshots_.emplace(axis, AxisSnapshot{});
    }
    if (ensureReady()) {
        note(axis, session_.Connect(axis));
        return;
    }
    // The line is down already: the axis says why, as the others do.
    std::optional<AxisSnapshot> other;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [served, snapshot] : snapshots_)
            if (served != axis && snapshot.failure)
                other = snapshot;
    }
    publish(axis,
            other ? failed(axis, *other->failure, other->standing)
                  : failed(axis,
                           OpenFailure().value_or(MakeFailure(
                               FailureKind::LinkNotReady, QStringLiteral("the port is not open"))),
                           AxisSnapshot::Standing::Fault));
}

void AxisLine::Reopen()
{
    const std::unique_lock turn = callerTurn();
    if (!open_ && open(false))
        pollAll();
}

AxisLine::Result AxisLine::startMove(int axis, const Start& start,
                                     std::optional<Clock::time_point> turnBy)
{
    const StopMark since = session_.Mark();
    // An axis whose last poll failed is not tried again here: the polls go on, and a client is
    // not kept waiting for a reply that did not come the last time.
    if (const std::optional<Failure> failure = Snapshot(axis).failure)
        return failure;
    const std::unique_lock turn = callerTurn(turnBy);
    if (const std::optional<Failure> failure = Snapshot(axis).failure)
        return failure;
    if (!turn.owns_lock())
        return TooSlow();
    if (!ensureReady())
        return Snapshot(axis).failure.value_or(
            MakeFailure(FailureKind::LinkNotReady, QStringLiteral("the port is not open")));
    const StageResult started = start(since);
    {
        // Before the reading that shows the move: its set-point is where the move goes.
        const std::lock_guard lock(mutex_);
        if (started.target)
            targets_[axis] = *started.target;
        else
            targets_.erase(axis);
    }
    if (started.failure && LeavesLineDown(started.failure->kind))
        note(axis, started);
    else if (started.reading) {
        StageResult read;
        read.reading = started.reading;
        note(axis, read);
    }
    {
        // The poll is quicker now; the poller may be about to wait on the slower one.
        const std::lock_guard lock(mutex_);
    }
    wake_.notify_all();
    return started.failure;
}

AxisLine::Result AxisLine::Move(int axis, const MoveOrder& order,
                                const std::optional<ProfileReading>& profile)
{
    const Clock::time_point began = Clock::now();
    const StageSession::InterruptibleCalls bounded(
        [began] { return Clock::now() > began + kAnswerWithin; });
    bool sent = false;
    const Result result = startMove(
        axis,
        [&](const StopMark& since) {
            MoveOptions options;
            options.wait = false;
            options.refreshAfterStart = true;
            options.sendBy = began + kSendWithin;
            options.refreshBy = began + kRefreshWithin;
            options.profile = profile;
            options.since = since;
            const StageResult moved = session_.Move(axis, order, options);
            sent = moved.started;
            return moved;
        },
        began + kSendWithin);
    // A reply given up before the move went out: the controller was too slow for the client. A
    // Stop that could not go out after it says more.
    if (result && !sent && result->kind != FailureKind::StopNotDelivered &&
        LeavesLineDown(result->kind) && Clock::now() > began + kSendWithin)
        return TooSlow();
    return result;
}

AxisLine::Result AxisLine::Preset(int axis, std::int32_t pulses)
{
    return startMove(axis, [&](const StopMark& since) { return session_.Preset(axis, pulses, since); });
}

} // namespace vantik::tango
