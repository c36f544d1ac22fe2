#pragma once

#include "StageSession.h"

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <pybind11/pybind11.h>
#include <vector>

namespace vantik::python {

// Runs call with the interpreter lock released.
template <typename Call> auto Released(Call&& call)
{
    pybind11::gil_scoped_release release;
    return call();
}

// As Released, and while the call waits on the line Python's signal handlers run every 20 ms:
// one that raises (Ctrl-C) cuts the exchange in flight short, with Stop after it while a move
// may run, and its exception is raised once the call is back, as the only one.
template <typename Call> auto Interruptible(Call&& call)
{
    bool raised = false;
    const StageSession::InterruptibleCalls calls([&raised] {
        if (!raised) {
            pybind11::gil_scoped_acquire acquire;
            raised = PyErr_CheckSignals() != 0;
        }
        return raised;
    });
    auto result = Released(std::forward<Call>(call));
    if (raised)
        throw pybind11::error_already_set();
    return result;
}

// The controller behind a Python vantik.Controller, and under every vantik.Stage: one
// StageSession holding the line for its axes, each axis checked on its first use and moved with
// a speed profile of its own. Methods are called with the interpreter lock held.
class BoundController {
public:
    explicit BoundController(const LineChoice& choice);
    // As Close().
    ~BoundController();
    BoundController(const BoundController&) = delete;
    BoundController& operator=(const BoundController&) = delete;

    // Opens the port; raises on failure. Sends nothing unless a move of ours may still run.
    void Open();
    // Opens the port afresh, after a failure broke the link: each axis is checked again on its
    // next use.
    void Reconnect();
    // Stop when a movement started here may still run, then the port is let go. Never raises.
    void Close();
    bool closed() const { return closed_; }
    // Closes every controller not yet closed: at the end of the interpreter.
    static void CloseAll();

    QString device() const { return session_.device(); }
    const LineChoice& choice() const { return session_.choice(); }
    StageSession& session() { return session_; }
    // Raises ValueError once closed.
    void RequireOpen() const;

    // The axis select and refresh of an axis, raising on failure; the reading it made.
    AxisReading Connect(int axis);
    // Connect() on the axis's first use since the port opened.
    void CheckOnFirstUse(int axis);
    SpeedProfile& SpeedOf(int axis) { return speeds_[axis]; }

    // The session's move, its wait as Wait()'s; raises for a failure. The last reading.
    std::optional<AxisReading> Move(int axis, const MoveOrder& order, bool wait,
                                    std::optional<double> timeoutSeconds);
    // A move went out on axis: a wait without axes waits for it.
    void NoteMoved(int axis);
    // The axes moves went out on, lowest first.
    std::vector<int> MovedAxes() const;

    // Waits until every one of axes is at rest and returns where each came to rest. Ctrl-C
    // sends Stop, then raises KeyboardInterrupt.
    std::map<int, std::int32_t> Wait(const std::vector<int>& axes,
                                     std::optional<double> timeoutSeconds);
    // Stop, which halts every axis; raises LinkBroken when it cannot reach the line.
    void Stop();
    // Raises for a failed result.
    void Check(const StageResult& result, int axis) const;
    // Raises a refused argument, if any, saying which axes a move of ours may still run on.
    void RaiseRefusal(const std::optional<Failure>& refusal) const;
    // For timeoutOf(), which asks a Stage or an Axis the same.
    BoundController& controller() { return *this; }

private:
    void open();
    // Between a wait's polls, on the caller's thread: Python's signal handlers now and then;
    // one that raises (Ctrl-C) calls the wait off, and interrupted says so.
    static std::function<bool()> signalLook(bool& interrupted);

    StageSession session_;
    bool closed_ = false;
    unsigned moved_ = 0; // bit n: a move went out on axis n
    std::array<SpeedProfile, kAxisCount + 1> speeds_;
};

} // namespace vantik::python
