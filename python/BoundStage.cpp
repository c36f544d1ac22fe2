#include "BoundStage.h"

#include "Errors.h"
#include "Numbers.h"
#include "ProfileMoves.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace vantik::python {
namespace {

// How often a wait takes the interpreter lock back to run Python's signal handlers: not at
// every poll, which at full speed come some ten thousand a second.
constexpr std::chrono::milliseconds kSignalLook{20};

[[noreturn]] void raiseClosed()
{
    throw py::value_error("the stage is closed");
}

// The fields as the window would hold them: no step size but the step's own is examined.
MoveFields fieldsOf(const SpeedProfile& speed, const QString& stepPulses = QStringLiteral("0"))
{
    return {speed.initialSpeed, speed.rate, speed.drivingSpeed, stepPulses};
}

// Runs call with the interpreter lock released.
template <typename Call> auto released(Call&& call)
{
    py::gil_scoped_release release;
    return call();
}

// As released, and while the call waits on the line Python's signal handlers run every 20 ms:
// one that raises (Ctrl-C) cuts the exchange in flight short, with Stop after it while a move
// may run, and its exception is raised once the call is back, as the only one.
template <typename Call> auto interruptible(Call&& call)
{
    bool raised = false;
    const StageSession::InterruptibleCalls calls([&raised] {
        if (!raised) {
            py::gil_scoped_acquire acquire;
            raised = PyErr_CheckSignals() != 0;
        }
        return raised;
    });
    auto result = released(std::forward<Call>(call));
    if (raised)
        throw py::error_already_set();
    return result;
}

} // namespace

BoundStage::BoundStage(const LineChoice& choice)
    : session_(choice)
{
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

void BoundStage::check(const StageResult& result) const
{
    if (result.failure && !(result.stopped && result.failure->kind == FailureKind::Stopped))
        RaiseFailure(*result.failure, result.lineGone);
    if (result.stopped)
        RaiseStopped(result.reading ? std::optional(result.reading->position) : std::nullopt);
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
    const int axis = axis_;
    const std::optional<Failure> failed = interruptible([&] { return session_.Open(); });
    if (failed)
        RaiseFailure(*failed, false);
    check(interruptible([&] { return session_.Connect(axis); }));
}

void BoundStage::Close()
{
    if (closed_)
        return;
    closed_ = true;
    released([&] {
        session_.Close();
        return 0;
    });
}

void BoundStage::SelectAxis(int axis)
{
    requireOpen();
    axis_ = axis;
    const StageResult connected = interruptible([&] { return session_.Connect(axis); });
    if (connected.failure)
        RaiseFailure(*connected.failure, connected.lineGone);
}

AxisReading BoundStage::Refresh()
{
    requireOpen();
    const int axis = axis_;
    const StageResult now = interruptible([&] { return session_.Read(axis); });
    if (now.failure)
        RaiseFailure(*now.failure, now.lineGone);
    return *now.reading;
}

bool BoundStage::IsMoving()
{
    return AxisBusy(Refresh().statusByte);
}

std::optional<std::int32_t> BoundStage::move(const MoveOrder& order, bool wait,
                                             std::optional<double> timeoutSeconds)
{
    const int axis = axis_;
    const std::uint64_t base = session_.StopsWritten();
    check(interruptible([&] { return session_.Start(axis, order, {}, base); }));
    if (!wait)
        return std::nullopt;
    return waitFrom(base, timeoutSeconds);
}

std::optional<std::int32_t> BoundStage::Step(const QString& pulses, Direction direction, bool wait,
                                             std::optional<double> timeoutSeconds)
{
    requireOpen();
    CheckMoveFields(MovePath::Release, fieldsOf(speed, pulses), "pulses");
    Profile(); // an axis whose profile cannot be trusted is not moved at all
    MoveOrder order;
    order.speed = PlainSpeed(speed);
    order.pulses = PlainDecimal(pulses);
    order.direction = direction;
    return move(order, wait, timeoutSeconds);
}

std::optional<std::int32_t> BoundStage::ReturnToOrigin(int originType, bool wait,
                                                       std::optional<double> timeoutSeconds)
{
    requireOpen();
    CheckMoveFields(MovePath::Release, fieldsOf(speed), "pulses");
    Profile();
    MoveOrder order;
    order.kind = MoveOrder::Kind::Origin;
    order.speed = PlainSpeed(speed);
    order.originType = originType;
    return move(order, wait, timeoutSeconds);
}

void BoundStage::Jog(Direction direction)
{
    requireOpen();
    CheckMoveFields(MovePath::Press, fieldsOf(speed), "pulses");
    Profile();
    MoveOrder order;
    order.kind = MoveOrder::Kind::Jog;
    order.speed = PlainSpeed(speed);
    order.direction = direction;
    const int axis = axis_;
    const std::uint64_t base = session_.StopsWritten();
    check(interruptible([&] {
        StageResult started = session_.Start(axis, order, {}, base);
        // The refresh that shows a plain jog runs; one that fails stops it. Toward a limit it
        // went out as a step, which stops by itself.
        return started.ok() && !started.target ? session_.Read(axis) : started;
    }));
}

std::optional<std::int32_t> BoundStage::MoveInUnits(MoveOrder order, bool wait,
                                                    std::optional<double> timeoutSeconds)
{
    requireOpen();
    ScaledProfile();
    CheckMoveFields(MovePath::Release, fieldsOf(speed), "pulses");
    order.speed = PlainSpeed(speed);
    return move(order, wait, timeoutSeconds);
}

std::optional<AxisProfile> BoundStage::Profile() const
{
    const std::optional<ProfileReading> reading = session_.ProfileOf(axis_);
    if (!reading)
        return std::nullopt;
    if (!reading->ok())
        RaiseFailure(BadProfile(*reading->error), false);
    return reading->profile;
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
    return waitFrom(session_.StopsWritten(), timeoutSeconds);
}

std::int32_t BoundStage::waitFrom(std::uint64_t stopBase, std::optional<double> timeoutSeconds)
{
    using Clock = StageSession::Clock;
    WaitRequest request;
    if (timeoutSeconds)
        request.timeout =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*timeoutSeconds));
    bool interrupted = false;
    Clock::time_point nextLook = Clock::now() + kSignalLook;
    // Between polls, on this thread: Python's signal handlers now and then; one that raises
    // (Ctrl-C) calls the wait off, which sends Stop, and its exception is raised.
    request.cancelled = [&] {
        if (Clock::now() < nextLook)
            return false;
        nextLook = Clock::now() + kSignalLook;
        py::gil_scoped_acquire acquire;
        interrupted = PyErr_CheckSignals() != 0;
        return interrupted;
    };
    const int axis = axis_;
    const StageResult result = interruptible([&] { return session_.Wait(axis, request, stopBase); });
    if (interrupted)
        throw py::error_already_set();
    check(result);
    return result.reading->position;
}

void BoundStage::Stop()
{
    requireOpen();
    if (!released([&] { return session_.RequestStop(); }))
        RaiseFailure(MakeFailure(FailureKind::LinkNotReady,
                                 QStringLiteral("Stop could not be sent: the port is closed or "
                                                "hung up")),
                     true);
}

std::int32_t BoundStage::SetPosition(std::int32_t position)
{
    requireOpen();
    const int axis = axis_;
    const StageResult preset = interruptible([&] { return session_.Preset(axis, position); });
    check(preset);
    return preset.reading->position;
}

} // namespace vantik::python
