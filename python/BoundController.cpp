/*
 * Holds one line session for several axes and turns its results into return values or Python
 * exceptions. Opening the port clears the record of connected axes, so CheckOnFirstUse() connects
 * each again when it is next used, while the record of moved axes is kept. Session calls that may
 * block run with the interpreter lock released; the bit masks and the registry of controllers are
 * changed with it held. After Close(), RequireOpen() raises.
 */
#include "BoundController.h"

#include "Errors.h"

#include <set>

namespace py = pybind11;

namespace vantik::python {
namespace {

// How often a wait takes the interpreter lock back to run Python's signal handlers: not at
// every poll, which at full speed come some ten thousand a second.
constexpr std::chrono::milliseconds kSignalLook{20};

// Controllers not yet closed, so that the end of the interpreter closes them, with Stop for
// what may still move. Touched with the interpreter lock held only.
std::set<BoundController*>& openControllers()
{
    static std::set<BoundController*> controllers;
    return controllers;
}

unsigned bitOf(int axis)
{
    // Axes count from 1, so axis 1 is the value 2 and axis 3 the value 8; bit 0 stays clear.
    return 1u << axis;
}

std::map<int, std::int32_t> positionsOf(const std::map<int, AxisReading>& readings)
{
    std::map<int, std::int32_t> positions;
    for (const auto& [axis, reading] : readings)
        positions[axis] = reading.position;
    return positions;
}

} // namespace

BoundController::BoundController(const LineChoice& choice)
    : session_(choice)
{
    // Fills the entry at index 0 too, as the array is indexed by the axis number directly.
    speeds_.fill(DefaultSpeedProfile());
    openControllers().insert(this);
}

BoundController::~BoundController()
{
    Close();
}

void BoundController::CloseAll()
{
    // A copy, because each Close() erases its controller from the registry, which would invalidate
    // the iterator of a loop over the registry itself.
    const std::set<BoundController*> controllers = openControllers();
    for (BoundController* controller : controllers)
        controller->Close();
}

void BoundController::RequireOpen() const
{
    if (closed_)
        throw py::value_error("the controller is closed");
}

void BoundController::Open()
{
    open();
}

void BoundController::Reconnect()
{
    RequireOpen();
    open();
}

void BoundController::open()
{
    // Cleared before the attempt, so that a failed open also leaves each axis to be connected
    // anew.
    checked_ = 0;
    const std::optional<Failure> failed = Interruptible([&] { return session_.Open(); });
    if (failed)
        RaiseFailure(*failed, false);
}

void BoundController::Close()
{
    if (closed_)
        return;
    // Set before the lock is released below: a second Close() from another thread then returns at
    // once, and RequireOpen() already refuses new requests.
    closed_ = true;
    openControllers().erase(this);
    Released([&] {
        session_.Close();
        return 0;
    });
}

void BoundController::Check(const StageResult& result, int axis) const
{
    // A failure of kind Stopped that comes with the stopped flag is left to the branch below,
    // which adds the positions; any other failure takes precedence over the stop.
    if (result.failure && !(result.stopped && result.failure->kind == FailureKind::Stopped))
        RaiseFailure(*result.failure, result.lineGone);
    if (result.stopped) {
        std::map<int, std::int32_t> positions;
        if (result.reading)
            positions[axis] = result.reading->position;
        RaiseStopped(positions, axis);
    }
}

AxisReading BoundController::Connect(int axis)
{
    RequireOpen();
    const StageResult connected = Interruptible([&] { return session_.Connect(axis); });
    if (connected.failure)
        RaiseFailure(*connected.failure, connected.lineGone);
    // Set only after success, so an axis that failed to connect is tried again on its next use.
    checked_ |= bitOf(axis);
    return *connected.reading;
}

std::optional<AxisReading> BoundController::CheckOnFirstUse(int axis)
{
    RequireOpen();
    if (checked_ & bitOf(axis))
        return std::nullopt;
    return Connect(axis);
}

void BoundController::NoteMoved(int axis)
{
    moved_ |= bitOf(axis);
}

std::vector<int> BoundController::MovedAxes() const
{
    std::vector<int> axes;
    for (int axis = 1; axis <= kAxisCount; ++axis)
        if (moved_ & bitOf(axis))
            axes.push_back(axis);
    return axes;
}

std::map<int, std::int32_t> BoundController::Wait(const std::vector<int>& axes,
                                                  std::uint64_t stopBase,
                                                  std::optional<double> timeoutSeconds)
{
    using Clock = StageSession::Clock;
    RequireOpen();
    WaitRequest request;
    // Without a timeout the request keeps its own default. The cast truncates to whole clock
    // ticks: 1.5 becomes 1500 ms.
    if (timeoutSeconds)
        request.timeout = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(*timeoutSeconds));
    bool interrupted = false;
    Clock::time_point nextLook = Clock::now() + kSignalLook;
    // Between polls, on this thread: Python's signal handlers now and then; one that raises
    // (Ctrl-C) calls the wait off, which sends Stop, and its exception is raised.
    request.cancelled = [&] {
        if (Clock::now() < nextLook)
            return false;
        nextLook = Clock::now() + kSignalLook;
        // The polling runs without the interpreter lock, which PyErr_CheckSignals() needs, so it
        // is held just for this look.
        py::gil_scoped_acquire acquire;
        interrupted = PyErr_CheckSignals() != 0;
        return interrupted;
    };
    const AxesResult result =
        Interruptible([&] { return session_.WaitAll(axes, request, stopBase); });
    // Comes before the result is examined, so that Ctrl-C is raised as itself and not as the
    // Stopped that its Stop may cause.
    if (interrupted)
        throw py::error_already_set();
    const std::map<int, std::int32_t> positions = positionsOf(result.readings);
    if (result.failure && !(result.stopped && result.failure->kind == FailureKind::Stopped))
        RaiseFailure(*result.failure, result.lineGone, positions);
    // One axis gives the exception a .position; for several, 0 matches no axis and only .positions
    // tells where they are.
    if (result.stopped)
        RaiseStopped(positions, axes.size() == 1 ? axes.front() : 0);
    return positions;
}

void BoundController::Stop()
{
    RequireOpen();
    // Released() and not Interruptible(), so that a pending Ctrl-C cannot cut this Stop short.
    if (!Released([&] { return session_.RequestStop(); }))
        RaiseFailure(MakeFailure(FailureKind::LinkNotReady,
                                 QStringLiteral("Stop could not be sent: the port is closed or "
                                                "hung up")),
                     true);
}

} // namespace vantik::python
