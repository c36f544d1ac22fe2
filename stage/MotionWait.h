#pragma once

#include "AxisOutcome.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vantik {

struct WaitOptions {
    // When it passes, Stop goes out and the wait ends with Timeout; none: no limit.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    // Asked between polls; true ends the wait with Stop and Cancelled. It must return soon: the
    // axis is moving meanwhile.
    std::function<bool()> cancelled;
    // Asked between polls after cancelled: true ends the wait at once with Abandoned and
    // nothing more on the line, for a caller that has gone away and its stage with it (the
    // window, closed while it served its events here).
    std::function<bool()> abandoned;
    // How often status and position are read while the axis moves; none: never, the caller
    // refreshes on its own (the window's timer, served in its abandoned check).
    std::optional<std::chrono::milliseconds> refreshInterval = Stage::kMoveRefresh;
    // Shown each of those readings, with its axis.
    std::function<void(int axis, const AxisReading&)> onRefresh;
    // For a wait over one axis whose caller may choose another meanwhile (the window reads
    // cmbAxis for every command): asked before each poll for the axis to poll.
    std::function<int()> chosenAxis;
    // Whether an axis found at rest is refreshed for its final reading; the window reads it
    // itself once its controls are back.
    bool readAtRest = true;
    // Whether a poll that found the link failed before (nothing was sent) ends the wait with
    // Stop. The window's handlers send Stop themselves when they fail while the axis moves.
    bool stopWhenFoundFailed = true;
    // Runs each turn on the line (a poll, a refresh, Stop): where the stage lives on a thread
    // of its own, the wait holds it for one turn at a time and other callers get theirs in
    // between. None: runs them here.
    std::function<void(const std::function<void()>&)> onLine;
    // Sends the wait's Stop, in its turn, and says whether it reached the line; none: the
    // stage's Stop. For a caller whose Stop may have gone out already, cutting in on a reply.
    std::function<bool()> stop;
};

// Waits for a movement of axis to end: polls its status until it is no longer busy, with a
// refresh every refreshInterval among the polls, then refreshes once more for the final
// reading. Every other way out but Abandoned sends Stop before it returns, as the axis may
// still move: a poll or a refresh that fails (the outcome gives that failure, without a
// reading), the deadline or a cancel (the reading is the refresh after Stop, when it came).
AxisOutcome WaitUntilStopped(Stage& stage, int axis, const WaitOptions& options = {});

// One axis of a wait over several, with a deadline of its own besides the wait's.
struct AxisToWait {
    int axis = 1;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// How a wait over several axes ended.
struct AxesOutcome {
    // The way out, as for one axis: ok once every axis is at rest.
    AxisOutcome ended;
    int failedAxis = 0; // the axis a failure or a deadline came from; 0 for a cancel
    // Each axis's last reading: where it came to rest, or the refresh after Stop.
    std::map<int, AxisReading> readings;
    // The axes that were still moving when the wait ended otherwise: Stop halted them.
    std::vector<int> halted;
};

// The wait over several axes on one line: each round polls every axis still moving, an axis
// found at rest is refreshed for its final reading and left out of the rounds that follow, and
// every refreshInterval each moving axis is refreshed. Stop carries no axis: any way out but
// every axis at rest sends it, halting them all, and refreshes the axes that were still moving.
AxesOutcome WaitUntilAllStopped(Stage& stage, const std::vector<AxisToWait>& axes,
                                const WaitOptions& options = {});

} // namespace vantik
