/*
 * Runs one session for Python: exchanges go out with the interpreter lock released, and failed
 * results become Python exceptions once it is held again. An open controller is listed in two
 * places, the set that CloseAll goes through and the sessions that an ending signal stops; Close
 * takes it off both before it closes the session, and a closed controller stays closed. Move and
 * Wait hand the session a callback that looks for Python signals, then raise an interruption ahead
 * of any failure in the result.
 */
#include "BoundController.h"

#include "ArgumentRules.h"
#include "EndingSignals.h"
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

// Axes count from 1, so bit 0 stays unused: axis 3 gives 1u << 3 = 8.
unsigned bitOf(int axis)
{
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
    : session_(choice, ProfileFiles::Standard(), AxisCheck::OnFirstUse)
{
    speeds_.fill(DefaultSpeedProfile());
    openControllers().insert(this);
    WatchSession(&session_);
}

BoundController::~BoundController()
{
    Close();
}

void BoundController::CloseAll()
{
    // A copy, because Close() erases each controller from the set itself, which would invalidate
    // the iterator of a loop over it.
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
    const std::optional<Failure> failed = Interruptible([&] { return session_.Open(); });
    // No result tells here whether the line is gone. The flag matters just for missing replies,
    // which false turns into NoReply rather than LinkBroken.
    if (failed)
        RaiseFailure(*failed, false);
}

void BoundController::Close()
{
    if (closed_)
        return;
    // Set before the interpreter lock is released below: a second Close() from another Python
    // thread then returns at once, and RequireOpen() already raises.
    closed_ = true;
    openControllers().erase(this);
    // Takes the mutex that the signal thread holds while it goes through the sessions, so once
    // this returns that thread no longer touches this one.
    UnwatchSession(&session_);
    // Released, not Interruptible: no Python signal handler runs during the close, so none can
    // raise out of it or cut it short.
    Released([&] {
        session_.Close();
        return 0;
    });
}

void BoundController::Check(const StageResult& result, int axis) const
{
    if (!result.failure)
        return;
    // A stopped move has an exception of its own, with the place of rest filed under the axis.
    // Without a reading the map stays empty and the position becomes None.
    if (result.failure->kind == FailureKind::Stopped) {
        std::map<int, std::int32_t> positions;
        if (result.reading)
            positions[axis] = result.reading->position;
        RaiseStopped(*result.failure, positions, axis);
    }
    RaiseFailure(*result.failure, result.lineGone);
}

void BoundController::RaiseRefusal(const std::optional<Failure>& refusal) const
{
    if (!refusal)
        return;
    QStringList moving;
    for (int axis = 1; axis <= kAxisCount; ++axis)
        if (session_.MayMove(axis))
            moving << QString::number(axis);
    // Only the message of the copy grows, so kind and field still choose the exception. With axes
    // 1 and 3 under way it ends in "; axes 1,3 may still move".
    Failure refused = *refusal;
    if (!moving.empty())
        refused.message += moving.size() == 1
                               ? QStringLiteral("; axis %1 may still move").arg(moving.front())
                               : QStringLiteral("; axes %1 may still move").arg(moving.join(u','));
    RaiseFailure(refused);
}

AxisReading BoundController::Connect(int axis)
{
    RequireOpen();
    const StageResult connected = Interruptible([&] { return session_.Connect(axis); });
    if (connected.failure)
        RaiseFailure(*connected.failure, connected.lineGone);
    return *connected.reading;
}

void BoundController::CheckOnFirstUse(int axis)
{
    RequireOpen();
    Check(Interruptible([&] { return session_.CheckAxis(axis); }), axis);
}

// The callback keeps a reference to interrupted, which must outlive the wait. It runs without the
// interpreter lock and takes it for a look only: at ten thousand polls a second, about one poll in
// 200. A handler that raises leaves its exception pending in this thread, for the caller to throw.
std::function<bool()> BoundController::signalLook(bool& interrupted)
{
    using Clock = StageSession::Clock;
    return [&interrupted, nextLook = Clock::now() + kSignalLook]() mutable {
        if (Clock::now() < nextLook)
            return false;
        nextLook = Clock::now() + kSignalLook;
        py::gil_scoped_acquire acquire;
        interrupted = PyErr_CheckSignals() != 0;
        return interrupted;
    };
}

std::optional<AxisReading> BoundController::Move(int axis, const MoveOrder& order, bool wait,
                                                 std::optional<double> timeoutSeconds)
{
    RequireOpen();
    MoveOptions options;
    options.wait = wait;
    options.waiting.timeout = DurationOf(timeoutSeconds);
    bool interrupted = false;
    options.waiting.cancelled = signalLook(interrupted);
    const StageResult moved = Interruptible([&] { return session_.Move(axis, order, options); });
    // Noted before the raises below, since the axis may be moving even when its wait was
    // interrupted or failed.
    if (moved.started)
        NoteMoved(axis);
    // Comes before Check(), which would set another exception over the one the signal handler left
    // pending.
    if (interrupted)
        throw py::error_already_set();
    Check(moved, axis);
    return moved.reading;
}

void BoundController::NoteMoved(int axis)
{
    // Bits are only ever added, so an axis stays among the moved ones after it has come to rest.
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
                                                  std::optional<double> timeoutSeconds)
{
    RequireOpen();
    // Every axis is checked before the wait starts, so one that cannot be used raises here.
    for (const int axis : axes)
        CheckOnFirstUse(axis);
    WaitRequest request;
    request.timeout = DurationOf(timeoutSeconds);
    bool interrupted = false;
    request.cancelled = signalLook(interrupted);
    const AxesResult result = Interruptible([&] { return session_.WaitAll(axes, request); });
    if (interrupted)
        throw py::error_already_set();
    const std::map<int, std::int32_t> positions = positionsOf(result.readings);
    // Axis 0 is in no map, so a stopped wait for axes 1 and 2 has None as its position and both
    // places in positions; a wait for axis 2 alone has that axis's position.
    if (result.failure && result.failure->kind == FailureKind::Stopped)
        RaiseStopped(*result.failure, positions, axes.size() == 1 ? axes.front() : 0);
    if (result.failure)
        RaiseFailure(*result.failure, result.lineGone, positions);
    return positions;
}

void BoundController::Stop()
{
    RequireOpen();
    // Released, not Interruptible, so that a Python signal handler that raises cannot cut the
    // sending of Stop short.
    if (!Released([&] { return session_.RequestStop(); }))
        RaiseFailure(MakeFailure(FailureKind::LinkNotReady,
                                 QStringLiteral("Stop could not be sent: the port is closed or "
                                                "hung up")),
                     true);
}

} // namespace vantik::python
