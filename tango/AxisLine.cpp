#include "AxisLine.h"

#include "AxisConnection.h"
#include "MoveStart.h"
#include "MoveTimeBound.h"
#include "Stage.h"

#include <QThread>
#include <future>

namespace vantik::tango {
namespace {

unsigned bitOf(int axis)
{
    return 1u << axis;
}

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

// A move that a Stop asked for after it overtook: nothing was sent.
Failure stoppedFirst()
{
    return MakeFailure(FailureKind::Stopped, QStringLiteral("a Stop came first: nothing was sent"));
}

} // namespace

struct AxisLine::Line {
    SerialPort port;
    ControllerLink link{port};
    Stage stage{link};
};

AxisLine::AxisLine(const LineChoice& choice, Listener listener)
    : choice_(choice)
    , listener_(std::move(listener))
{
    std::promise<void> opened;
    thread_.reset(QThread::create([this, &opened] {
        Line line;
        line_ = &line;
        // Between any two exchanges: a Stop asked meanwhile goes out, and a move asked before
        // it does not.
        line.stage.SetBeforeEachCommand([this] {
            writePendingStop();
            return stopsAsked_.load() == workTicket_;
        });
        open(true);
        opened.set_value();
        run();
        if (MayMove() && line.stage.Stop())
            ++stopsWritten_;
        line.link.ClosePort();
        line_ = nullptr;
    }));
    thread_->start();
    opened.get_future().wait();
}

AxisLine::~AxisLine()
{
    {
        const std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
    thread_->wait();
}

void AxisLine::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait_until(lock, nextPoll(), [this] {
            return quitting_ || !work_.empty() || stopsAsked_.load() != stopsHandled_ ||
                   Clock::now() >= nextPoll();
        });
        if (stopsAsked_.load() != stopsHandled_) {
            lock.unlock();
            writePendingStop();
            lock.lock();
        } else if (!work_.empty()) {
            runWork(lock);
        } else if (quitting_) {
            return;
        } else if (Clock::now() >= nextPoll()) {
            lock.unlock();
            pollAll();
            lock.lock();
        }
    }
}

void AxisLine::runWork(std::unique_lock<std::mutex>& lock)
{
    const std::function<void()> work = std::move(work_.front());
    work_.pop_front();
    lock.unlock();
    work();
    lock.lock();
}

AxisLine::Clock::time_point AxisLine::nextPoll() const
{
    return lastPoll_ + (MayMove() ? kMovingPoll : kRestingPoll);
}

AxisLine::Result AxisLine::call(const std::function<Result()>& work)
{
    std::promise<Result> done;
    {
        const std::lock_guard lock(mutex_);
        if (quitting_)
            return MakeFailure(FailureKind::LinkNotReady, QStringLiteral("the server is ending"));
        work_.push_back([&] { done.set_value(work()); });
    }
    wake_.notify_all();
    return done.get_future().get();
}

void AxisLine::Stop()
{
    {
        const std::lock_guard lock(mutex_);
        ++stopsAsked_;
    }
    wake_.notify_all();
}

bool AxisLine::StopAndWait(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    const std::uint64_t written = stopsWritten_.load();
    const std::uint64_t asked = ++stopsAsked_;
    wake_.notify_all();
    return handled_.wait_for(lock, limit, [&] { return stopsHandled_.load() >= asked; }) &&
           stopsWritten_.load() > written;
}

void AxisLine::writePendingStop()
{
    const std::uint64_t asked = stopsAsked_.load();
    if (asked == stopsHandled_.load())
        return;
    if (line_->stage.Stop())
        ++stopsWritten_;
    {
        const std::lock_guard lock(mutex_);
        stopsHandled_ = asked;
    }
    handled_.notify_all();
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

bool AxisLine::open(bool stopFirst)
{
    ControllerLink& link = line_->link;
    const LinkResult opened = choice_.device.isEmpty() ? link.OpenPort(choice_.port - 1)
                                                       : link.OpenDevice(choice_.device);
    if (!opened.ok()) {
        noteLineDown(PortFailure(opened), true);
        return false;
    }
    hungUp_ = false;
    if (stopFirst && line_->stage.Stop())
        ++stopsWritten_;
    return true;
}

bool AxisLine::ensureReady()
{
    ControllerLink& link = line_->link;
    if (hungUp_ || !link.PortOpen())
        return false;
    if (link.bLinkReady())
        return true;
    // Not ready after a failure: the port is opened afresh, quietly, and tried again.
    return open(false);
}

void AxisLine::noteLineDown(const Failure& failure, bool fault)
{
    std::map<int, AxisSnapshot> down;
    {
        const std::lock_guard lock(mutex_);
        for (auto& [axis, snapshot] : snapshots_)
            down[axis] = snapshotOf(failure, fault ? AxisSnapshot::Standing::Fault
                                                   : AxisSnapshot::Standing::Unknown);
    }
    for (const auto& [axis, snapshot] : down)
        publish(axis, snapshot);
}

void AxisLine::note(int axis, const AxisOutcome& outcome)
{
    if (outcome.failure == AxisOutcome::Failure::Link) {
        // A move may be running that no poll can watch any more.
        if (MayMove() && line_->stage.Stop())
            ++stopsWritten_;
        if (!line_->link.CanSendStop()) {
            hungUp_ = true;
            noteLineDown(MakeFailure(OutcomeFailure(outcome).kind,
                                     QStringLiteral("the line hung up: Init opens the port again")),
                         true);
        } else {
            noteLineDown(OutcomeFailure(outcome), false);
        }
        return;
    }
    if (!outcome.ok()) {
        movingAxes_ &= ~bitOf(axis);
        publish(axis, snapshotOf(OutcomeFailure(outcome), AxisSnapshot::Standing::Fault));
        return;
    }
    const AxisReading& reading = *outcome.reading;
    if (!AxisBusy(reading.statusByte)) {
        movingAxes_ &= ~bitOf(axis);
        deadlines_.erase(axis);
    } else if (const auto bound = deadlines_.find(axis);
               bound != deadlines_.end() && Clock::now() > bound->second) {
        // The controller never said the move ended: it is not left to run on.
        deadlines_.erase(bound);
        if (line_->stage.Stop())
            ++stopsWritten_;
    }
    publish(axis, snapshotOf(reading));
}

void AxisLine::pollAll()
{
    lastPoll_ = Clock::now();
    workTicket_ = stopsAsked_.load();
    std::vector<int> axes;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& entry : snapshots_)
            axes.push_back(entry.first);
    }
    for (const int axis : axes) {
        if (!ensureReady())
            return;
        const AxisOutcome outcome = ReadAxis(line_->stage, axis);
        note(axis, outcome);
        if (outcome.failure == AxisOutcome::Failure::Link)
            return;
    }
}

void AxisLine::Attach(int axis)
{
    call([this, axis]() -> Result {
        {
            const std::lock_guard lock(mutex_);
            snapshots_.emplace(axis, AxisSnapshot{});
        }
        if (ensureReady()) {
            note(axis, OutcomeOf(ConnectAxis(line_->stage, axis)));
        } else {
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
        return std::nullopt;
    });
}

void AxisLine::Reopen()
{
    call([this]() -> Result {
        if (hungUp_ || !line_->link.PortOpen()) {
            line_->link.ClosePort();
            if (open(true))
                pollAll();
        }
        return std::nullopt;
    });
}

AxisLine::Result AxisLine::startMove(int axis, std::uint64_t ticket, const Start& start)
{
    workTicket_ = ticket;
    if (stopsAsked_.load() != ticket)
        return stoppedFirst();
    // An axis whose last poll failed is not tried again here: the polls go on, and a client is
    // not kept waiting for a reply that did not come the last time.
    if (const std::optional<Failure> failed = Snapshot(axis).failure)
        return failed;
    if (!ensureReady())
        return Snapshot(axis).failure.value_or(
            MakeFailure(FailureKind::LinkNotReady, QStringLiteral("the port is not open")));
    const AxisOutcome before = ReadAxis(line_->stage, axis);
    note(axis, before);
    if (!before.ok())
        return OutcomeFailure(before);
    if (AxisBusy(before.reading->statusByte)) {
        AxisOutcome busy;
        busy.failure = AxisOutcome::Failure::AxisBusy;
        return OutcomeFailure(busy);
    }
    std::chrono::milliseconds bound{0};
    std::optional<AxisOutcome> started;
    if (Result refused = start(*before.reading, started, bound))
        return refused;
    if (!started->ok()) {
        // The move was held back because a Stop came in first.
        if (started->failure == AxisOutcome::Failure::Link && stopsAsked_.load() != ticket)
            return stoppedFirst();
        return OutcomeFailure(*started);
    }
    if (bound.count() > 0) {
        movingAxes_ |= bitOf(axis);
        deadlines_[axis] = Clock::now() + bound;
    }
    const AxisOutcome after = ReadAxis(line_->stage, axis);
    note(axis, after);
    if (!after.ok())
        return OutcomeFailure(after);
    // A Stop asked while the move started went out before the next command: the move is not
    // to be reported as made (an origin return held back in its pause says nothing of it).
    if (stopsAsked_.load() != ticket)
        return MakeFailure(FailureKind::Stopped,
                           QStringLiteral("a Stop came while the move started: E went out"));
    return std::nullopt;
}

AxisLine::Result AxisLine::Move(int axis, const SpeedProfile& speed, const AxisProfile& profile,
                                const Planner& planner)
{
    const std::uint64_t ticket = stopsAsked_.load();
    return call([&]() -> Result {
        return startMove(axis, ticket,
                         [&](const AxisReading& at, std::optional<AxisOutcome>& started,
                             std::chrono::milliseconds& bound) -> Result {
                             const MovePlan plan = planner(profile, at.position);
                             if (!plan.ok())
                                 return PlanRefusal(plan);
                             const QString pulses = QString::number(*plan.pulses);
                             bound = StepTimeBound(speed, pulses);
                             started =
                                 StartStep(line_->stage, axis, speed, pulses, plan.direction, at);
                             return std::nullopt;
                         });
    });
}

AxisLine::Result AxisLine::Home(int axis, const SpeedProfile& speed, int originType)
{
    const std::uint64_t ticket = stopsAsked_.load();
    return call([&]() -> Result {
        return startMove(axis, ticket,
                         [&](const AxisReading& at, std::optional<AxisOutcome>& started,
                             std::chrono::milliseconds& bound) -> Result {
                             bound = kOriginTimeBound;
                             started = StartOrigin(line_->stage, axis, speed, originType, at);
                             return std::nullopt;
                         });
    });
}

AxisLine::Result AxisLine::Preset(int axis, std::int32_t pulses)
{
    const std::uint64_t ticket = stopsAsked_.load();
    return call([&]() -> Result {
        return startMove(axis, ticket,
                         [&](const AxisReading& at, std::optional<AxisOutcome>& started,
                             std::chrono::milliseconds&) -> Result {
                             started = PresetPosition(line_->stage, axis, pulses, at);
                             return std::nullopt;
                         });
    });
}

} // namespace vantik::tango
