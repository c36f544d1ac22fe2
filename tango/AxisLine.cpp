#include "AxisLine.h"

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
    else if (AtCwLimit(status) && AtCcwLimit(status))
        snapshot.standing = Standing::Fault; // no stage on the axis
    else if (AtCwLimit(status) || AtCcwLimit(status))
        snapshot.standing = Standing::Alarm;
    else
        snapshot.standing = Standing::Ready;
    return snapshot;
}

AxisSnapshot snapshotOf(const Failure& failure, AxisSnapshot::Standing standing)
{
    AxisSnapshot snapshot;
    snapshot.standing = standing;
    snapshot.failure = failure;
    snapshot.status = FailureText(failure);
    return snapshot;
}

} // namespace

AxisLine::AxisLine(const LineChoice& choice, Listener listener)
    : listener_(std::move(listener))
    , session_(choice)
{
    {
        const std::lock_guard turn(turn_);
        open();
    }
    // The first round one interval from now, once the devices have attached.
    lastPoll_ = Clock::now();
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

std::unique_lock<std::mutex> AxisLine::callerTurn()
{
    {
        const std::lock_guard lock(mutex_);
        ++callersWaiting_;
    }
    std::unique_lock turn(turn_);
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
        // Woken early when a move starts, since the poll is quicker then.
        if (Clock::now() < nextPoll()) {
            wake_.wait_until(lock, nextPoll());
            continue;
        }
        lastPoll_ = Clock::now();
        lock.unlock();
        {
            const std::lock_guard turn(turn_);
            pollAll();
        }
        lock.lock();
    }
}

AxisLine::Clock::time_point AxisLine::nextPoll() const
{
    return lastPoll_ + (MayMove() ? kMovingPoll : kRestingPoll);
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
    if (found == snapshots_.end())
        return snapshotOf(
            MakeFailure(FailureKind::AxisNotSelectable,
                        QStringLiteral("axis %1 is not served on this line").arg(axis)),
            AxisSnapshot::Standing::Fault);
    return found->second;
}

void AxisLine::publish(int axis, const AxisSnapshot& snapshot)
{
    {
        const std::lock_guard lock(mutex_);
        snapshots_[axis] = snapshot;
    }
    listener_(axis, snapshot);
}

bool AxisLine::open()
{
    if (const std::optional<Failure> failed = session_.Open()) {
        open_ = false;
        noteLineDown(*failed, true);
        return false;
    }
    open_ = true;
    return true;
}

bool AxisLine::ensureReady()
{
    if (!open_)
        return false;
    if (session_.LinkReady())
        return true;
    // Not ready after a failure: the port is opened afresh, quietly, and tried again.
    return open();
}

void AxisLine::noteLineDown(const Failure& failure, bool fault)
{
    const AxisSnapshot down = snapshotOf(failure, fault ? AxisSnapshot::Standing::Fault
                                                        : AxisSnapshot::Standing::Unknown);
    for (const int axis : axes())
        publish(axis, down);
}

bool AxisLine::note(int axis, const StageResult& result)
{
    if (result.failure && result.failure->kind != FailureKind::AxisNotSelectable) {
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
        publish(axis, snapshotOf(*result.failure, AxisSnapshot::Standing::Fault));
        return true;
    }
    const AxisReading& reading = *result.reading;
    if (AxisBusy(reading.statusByte) && session_.MayMove(axis)) {
        // The controller never said the move ended: it is not left to run on.
        const std::optional<Clock::time_point> bound = session_.DeadlineOf(axis);
        if (bound && Clock::now() > *bound)
            session_.Stop();
    }
    publish(axis, snapshotOf(reading));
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
    if (!other)
        other = snapshotOf(
            MakeFailure(FailureKind::LinkNotReady, QStringLiteral("the port is not open")),
            AxisSnapshot::Standing::Fault);
    publish(axis, *other);
}

void AxisLine::Reopen()
{
    const std::unique_lock turn = callerTurn();
    if (!open_ && open())
        pollAll();
}

AxisLine::Result AxisLine::startMove(int axis, const Start& start)
{
    const StopMark since = session_.Mark();
    const std::unique_lock turn = callerTurn();
    // An axis whose last poll failed is not tried again here: the polls go on, and a client is
    // not kept waiting for a reply that did not come the last time.
    if (const std::optional<Failure> failed = Snapshot(axis).failure)
        return failed;
    if (!ensureReady())
        return Snapshot(axis).failure.value_or(
            MakeFailure(FailureKind::LinkNotReady, QStringLiteral("the port is not open")));
    const StageResult started = start(since);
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
    return startMove(axis, [&](const StopMark& since) {
        MoveOptions options;
        options.wait = false;
        options.refreshAfterStart = true;
        options.profile = profile;
        options.since = since;
        return session_.Move(axis, order, options);
    });
}

AxisLine::Result AxisLine::Preset(int axis, std::int32_t pulses)
{
    return startMove(axis, [&](const StopMark& since) { return session_.Preset(axis, pulses, since); });
}

} // namespace vantik::tango
