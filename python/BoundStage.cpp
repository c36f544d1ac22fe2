#include "BoundStage.h"

#include "AxisConnection.h"
#include "Errors.h"
#include "Failure.h"
#include "FieldRules.h"
#include "MotionWait.h"
#include "MoveStart.h"
#include "MoveTimeBound.h"
#include "Numbers.h"
#include "ProfileMoves.h"

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <mutex>

namespace py = pybind11;

namespace vantik::python {
namespace {

// How often a wait takes the interpreter lock back to run Python's signal handlers: not at
// every poll, which at full speed come some ten thousand a second.
constexpr std::chrono::milliseconds kSignalLook{20};

unsigned bitOf(int axis)
{
    return 1u << axis;
}

[[noreturn]] void raiseClosed()
{
    throw py::value_error("the stage is closed");
}


// The fields as the window would hold them: no step size but the step's own is examined.
MoveFields fieldsOf(const SpeedProfile& speed, const QString& stepPulses = QStringLiteral("0"))
{
    return {speed.initialSpeed, speed.rate, speed.drivingSpeed, stepPulses};
}

// Without limits a step or a jog goes out as it always has, with no reading to plan from.
bool hasLimits(const std::optional<AxisProfile>& profile)
{
    return profile && (profile->softMin || profile->softMax);
}

} // namespace

struct BoundStage::Line {
    SerialPort port;
    ControllerLink link{port};
    Stage stage{link};
};

BoundStage::BoundStage(const PortChoice& choice)
    : choice_(choice)
{
    thread_.Call([this] {
        line_ = std::make_unique<Line>();
        line_->stage.SetBeforeEachCommand([this] { return beforeEachCommand(); });
    });
}

BoundStage::~BoundStage()
{
    Close();
}

void BoundStage::requireOpen() const
{
    if (closed_)
        raiseClosed();
}

BoundStage::Done BoundStage::run(std::uint64_t stopBase, const std::function<AxisOutcome()>& work)
{
    Done done;
    bool ran = false;
    {
        py::gil_scoped_release release;
        ran = thread_.Call([&] {
            workStopBase_ = stopBase;
            done.outcome = work();
            done.lineGone = !line_->link.CanSendStop();
        });
    }
    if (!ran)
        raiseClosed();
    return done;
}

BoundStage::Done
BoundStage::runWait(std::uint64_t stopBase,
                    const std::function<AxisOutcome(const std::function<bool()>&)>& work)
{
    struct Progress {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
    } progress;
    std::atomic<bool> callOff{false};
    const std::function<bool()> cancelled = [&] { return callOff.load(); };
    Done done;
    bool posted = false;
    {
        py::gil_scoped_release release;
        posted = thread_.Post([&] {
            workStopBase_ = stopBase;
            done.outcome = work(cancelled);
            done.lineGone = !line_->link.CanSendStop();
            std::lock_guard<std::mutex> lock(progress.mutex);
            progress.finished = true;
            progress.changed.notify_one();
        });
    }
    if (!posted)
        raiseClosed();
    // The work refers to this frame: it is left only once the work has finished.
    bool interrupted = false;
    for (;;) {
        {
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> lock(progress.mutex);
            if (progress.changed.wait_for(lock, kSignalLook, [&] { return progress.finished; }))
                break;
        }
        if (!interrupted && PyErr_CheckSignals() != 0) {
            interrupted = true;
            callOff = true;
        }
    }
    if (interrupted)
        throw py::error_already_set();
    return done;
}

void BoundStage::check(const Done& done, std::uint64_t stopBase) const
{
    const bool stopped = stopsWritten() != stopBase;
    const AxisOutcome& outcome = done.outcome;
    // A movement held back because a stop() went out first.
    const bool heldBack = outcome.failure == AxisOutcome::Failure::Link &&
                          outcome.link.error == LinkError::NotReady && !done.lineGone;
    if (!outcome.ok() && !(stopped && heldBack))
        RaiseFailure(OutcomeFailure(outcome), done.lineGone);
    if (stopped)
        RaiseStopped(outcome.reading ? std::optional(outcome.reading->position) : std::nullopt);
}

bool BoundStage::beforeEachCommand()
{
    stops_.WritePending(line_->link);
    return stopsWritten() == workStopBase_;
}

void BoundStage::noteReading(int axis, const std::optional<AxisReading>& reading)
{
    if (reading && !AxisBusy(reading->statusByte))
        movingAxes_ &= ~bitOf(axis);
}

void BoundStage::noteMoving(int axis, std::optional<Clock::time_point> deadline)
{
    ++movesSent_;
    movingAxes_ |= bitOf(axis);
    moveDeadlines_[axis] = deadline;
}

AxisOutcome BoundStage::connect(int axis)
{
    const AxisOutcome connected = OutcomeOf(ConnectAxis(line_->stage, axis));
    noteReading(axis, connected.reading);
    return connected;
}

std::optional<BoundStage::Clock::time_point>
BoundStage::deadlineFor(int axis, std::optional<double> timeoutSeconds) const
{
    if (timeoutSeconds)
        return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                  std::chrono::duration<double>(*timeoutSeconds));
    return moveDeadlines_[axis];
}

AxisOutcome BoundStage::waitForRest(int axis, std::optional<Clock::time_point> deadline,
                                    const std::function<bool()>& cancelled)
{
    WaitOptions options;
    options.deadline = deadline;
    options.cancelled = cancelled;
    const AxisOutcome outcome = WaitUntilStopped(line_->stage, axis, options);
    noteReading(axis, outcome.reading);
    return outcome;
}

void BoundStage::Open(int axis)
{
    axis_ = axis;
    connectAfresh();
}

void BoundStage::Reconnect()
{
    requireOpen();
    connectAfresh();
}

void BoundStage::connectAfresh()
{
    LinkResult opened;
    QString device;
    const std::uint64_t base = stopsWritten();
    const int axis = axis_;
    const Done done = run(base, [&] {
        ControllerLink& link = line_->link;
        opened = choice_.device.isEmpty() ? link.OpenPort(choice_.port - 1)
                                          : link.OpenDevice(choice_.device);
        device = link.devicePath();
        if (!opened.ok())
            return AxisOutcome{};
        // A movement whose link failed may still run: Stop before anything else.
        if (movingAxes_ != 0)
            link.SendStop();
        return connect(axis);
    });
    device_ = device; // with the interpreter lock held, as other threads read it
    if (!opened.ok())
        RaiseFailure(PortFailure(opened), false);
    check(done, base);
}

void BoundStage::Close()
{
    if (closed_)
        return;
    closed_ = true;
    py::gil_scoped_release release;
    const std::uint64_t movesBefore = movesSent_.load();
    if (movingAxes_ != 0) {
        // Through the stop requests, so that a wait of another thread ends first.
        const std::uint64_t ticket = stops_.Ask();
        if (thread_.Post([this] { stops_.WritePending(line_->link); }))
            stops_.AwaitWritten(ticket);
    }
    thread_.Finish([this, movesBefore] {
        // A movement that went out meanwhile.
        if (movesSent_ != movesBefore)
            line_->link.SendStop();
        line_.reset();
    });
}

void BoundStage::SelectAxis(int axis)
{
    requireOpen();
    axis_ = axis;
    const std::uint64_t base = stopsWritten();
    const Done done = run(base, [&] { return connect(axis); });
    if (!done.outcome.ok())
        RaiseFailure(OutcomeFailure(done.outcome), done.lineGone);
}

AxisReading BoundStage::Refresh()
{
    requireOpen();
    const int axis = axis_;
    const Done done = run(stopsWritten(), [&] {
        const AxisOutcome now = ReadAxis(line_->stage, axis);
        noteReading(axis, now.reading);
        return now;
    });
    if (!done.outcome.ok())
        RaiseFailure(OutcomeFailure(done.outcome), done.lineGone);
    return *done.outcome.reading;
}

bool BoundStage::IsMoving()
{
    return AxisBusy(Refresh().statusByte);
}

std::optional<std::int32_t> BoundStage::Step(const QString& pulses, Direction direction, bool wait,
                                             std::optional<double> timeoutSeconds)
{
    requireOpen();
    CheckMoveFields(MovePath::Release, fieldsOf(speed, pulses), "pulses");
    const SpeedProfile profile = PlainSpeed(speed);
    const QString size = PlainDecimal(pulses);
    const std::optional<AxisProfile> axisProfile = Profile();
    const int axis = axis_;
    const std::uint64_t base = stopsWritten();
    if (hasLimits(axisProfile)) {
        const std::int64_t signedSize =
            direction == Direction::Minus ? -size.toLongLong() : size.toLongLong();
        startPlanned(base, *axisProfile,
                     [signedSize](const AxisProfile& p, std::int32_t current) {
                         return PlanStep(p, current, signedSize);
                     },
                     std::nullopt);
    } else {
        const Done started = run(base, [&] {
            const AxisOutcome outcome = StartStep(line_->stage, axis, profile, size, direction);
            if (outcome.ok())
                noteMoving(axis, Clock::now() + StepTimeBound(profile, size));
            return outcome;
        });
        check(started, base);
    }
    if (!wait)
        return std::nullopt;
    return waitFrom(base, timeoutSeconds);
}

std::optional<std::int32_t> BoundStage::ReturnToOrigin(int originType, bool wait,
                                                       std::optional<double> timeoutSeconds)
{
    requireOpen();
    CheckMoveFields(MovePath::Release, fieldsOf(speed), "pulses");
    Profile(); // an axis whose profile cannot be trusted is not moved at all
    const SpeedProfile profile = PlainSpeed(speed);
    const int axis = axis_;
    const std::uint64_t base = stopsWritten();
    const Done started = run(base, [&] {
        const AxisOutcome outcome = StartOrigin(line_->stage, axis, profile, originType);
        if (outcome.ok())
            noteMoving(axis, Clock::now() + kOriginTimeBound);
        return outcome;
    });
    check(started, base);
    if (!wait)
        return std::nullopt;
    return waitFrom(base, timeoutSeconds);
}

void BoundStage::Jog(Direction direction)
{
    requireOpen();
    CheckMoveFields(MovePath::Press, fieldsOf(speed), "pulses");
    const SpeedProfile profile = PlainSpeed(speed);
    const std::optional<AxisProfile> axisProfile = Profile();
    const int axis = axis_;
    const std::uint64_t base = stopsWritten();
    if (hasLimits(axisProfile)) {
        startPlanned(base, *axisProfile,
                     [direction](const AxisProfile& p, std::int32_t current) {
                         return PlanJog(p, current, direction);
                     },
                     direction);
        return;
    }
    const Done done =
        run(base, [&] { return startJog(axis, profile, direction, std::nullopt); });
    check(done, base);
}

AxisOutcome BoundStage::startJog(int axis, const SpeedProfile& profile, Direction direction,
                                 const std::optional<AxisReading>& justRead)
{
    const AxisOutcome started = StartJog(line_->stage, axis, profile, direction, justRead);
    if (!started.ok())
        return started;
    noteMoving(axis, std::nullopt);
    const AxisOutcome now = ReadAxis(line_->stage, axis);
    if (!now.ok())
        line_->stage.Stop();
    noteReading(axis, now.reading);
    return now;
}

std::optional<std::int32_t> BoundStage::MoveInUnits(const Planner& planner, bool wait,
                                                    std::optional<double> timeoutSeconds)
{
    requireOpen();
    const AxisProfile profile = ScaledProfile();
    const std::uint64_t base = stopsWritten();
    startPlanned(base, profile, planner, std::nullopt);
    if (!wait)
        return std::nullopt;
    return waitFrom(base, timeoutSeconds);
}

void BoundStage::startPlanned(std::uint64_t stopBase, const AxisProfile& profile,
                              const Planner& planner, std::optional<Direction> jog)
{
    CheckMoveFields(jog ? MovePath::Press : MovePath::Release, fieldsOf(speed), "pulses");
    const SpeedProfile speedNow = PlainSpeed(speed);
    const int axis = axis_;
    MovePlan plan;
    const Done started = run(stopBase, [&] {
        const AxisOutcome now = ReadAxis(line_->stage, axis);
        noteReading(axis, now.reading);
        if (!now.ok())
            return now;
        // A busy axis is refused by the start's busy check: its position is no place to plan from.
        if (AxisBusy(now.reading->statusByte))
            return StartStep(line_->stage, axis, speedNow, QStringLiteral("0"), Direction::Plus,
                             now.reading);
        plan = planner(profile, now.reading->position);
        if (!plan.ok())
            return now;
        if (plan.jog)
            return startJog(axis, speedNow, *jog, now.reading);
        const QString size = QString::number(*plan.pulses);
        const AxisOutcome outcome =
            StartStep(line_->stage, axis, speedNow, size, plan.direction, now.reading);
        if (outcome.ok())
            noteMoving(axis, Clock::now() + StepTimeBound(speedNow, size));
        return outcome;
    });
    check(started, stopBase);
    if (!plan.ok())
        RaiseFailure(PlanRefusal(plan), false);
}

std::optional<AxisProfile> BoundStage::Profile() const
{
    if (!choice_.device.isEmpty())
        return std::nullopt;
    const ProfileReading reading = ReadAxisProfile(ProfileFiles::Standard(), choice_.port, axis_);
    if (!reading.ok())
        RaiseFailure(BadProfile(*reading.error), false);
    return reading.profile;
}

AxisProfile BoundStage::ScaledProfile() const
{
    const std::optional<AxisProfile> profile = Profile();
    if (!profile)
        RaiseFailure(NoProfileForDevice(), false);
    // Any move of an axis without a scale is refused, naming its group.
    if (!profile->hasScale())
        RaiseFailure(PlanRefusal(PlanMoveBy(*profile, 0, 0)), false);
    return *profile;
}

std::int32_t BoundStage::Wait(std::optional<double> timeoutSeconds)
{
    requireOpen();
    return waitFrom(stopsWritten(), timeoutSeconds);
}

std::int32_t BoundStage::waitFrom(std::uint64_t stopBase, std::optional<double> timeoutSeconds)
{
    const int axis = axis_;
    const Done done = runWait(stopBase, [&](const std::function<bool()>& cancelled) {
        return waitForRest(axis, deadlineFor(axis, timeoutSeconds), cancelled);
    });
    check(done, stopBase);
    return done.outcome.reading->position;
}

void BoundStage::Stop()
{
    requireOpen();
    bool reached = false;
    {
        py::gil_scoped_release release;
        const std::uint64_t ticket = stops_.Ask();
        if (thread_.Post([this] { stops_.WritePending(line_->link); }))
            reached = stops_.AwaitWritten(ticket);
    }
    if (!reached) {
        RaiseFailure(MakeFailure(FailureKind::LinkNotReady,
                                 QStringLiteral("Stop could not be sent: the port is closed or "
                                                "hung up")),
                     true);
    }
}

std::int32_t BoundStage::SetPosition(std::int32_t position)
{
    requireOpen();
    const int axis = axis_;
    const std::uint64_t base = stopsWritten();
    const Done done = run(base, [&] {
        const AxisOutcome preset = PresetPosition(line_->stage, axis, position);
        if (!preset.ok())
            return preset;
        const AxisOutcome now = ReadAxis(line_->stage, axis);
        noteReading(axis, now.reading);
        return now;
    });
    check(done, base);
    return done.outcome.reading->position;
}

} // namespace vantik::python
