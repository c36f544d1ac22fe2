#pragma once

#include "AxisOutcome.h"
#include "Failure.h"
#include "MotionWait.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vantik {

// How one call on the stage ended.
struct StageResult {
    std::optional<Failure> failure;
    std::optional<AxisReading> reading; // the last reading the call made or was given
    std::optional<std::int64_t> target; // a step started: where it goes, in pulses
    bool started = false;               // the move went out
    // Whose Stop went out during the call (RequestStop or a StopCutIn's: this program's; or
    // another program's), or ended the move a wait waited for: the failure is then Stopped.
    StopSource stopSource = StopSource::None;
    bool stopSent = false; // the call sent Stop itself: after a failure, a timeout or a cancel
    bool lineGone = false; // the port has hung up or closed

    bool ok() const { return !failure; }
};

// How a wait over several axes ended.
struct AxesResult {
    std::optional<Failure> failure;      // with the reading of failedAxis, when there is one
    int failedAxis = 0;                  // the axis a failure or a deadline came from
    std::map<int, AxisReading> readings; // each axis's last reading: at rest, or after Stop
    std::vector<int> halted; // still moving when the wait ended otherwise: Stop halted them
    StopSource stopSource = StopSource::None; // as StageResult's
    bool stopSent = false;   // the wait sent Stop itself: after a failure, a timeout or a cancel
    bool lineGone = false;   // the port has hung up or closed

    bool ok() const { return !failure; }
};

// The session's results as the failures its callers word: outcomes of the stage, a Stop that
// cut in, a Stop that could not follow a failure.

StageResult Failed(const Failure& failure, const std::optional<AxisReading>& reading = {});
// What a call that found the session closed returns.
StageResult ClosedResult();
// On link, which says whether the line is gone.
StageResult ResultOf(const AxisOutcome& outcome, const ControllerLink& link);
// A wait over one axis as a call's result.
StageResult OneOf(const AxesResult& waited, int axis);
// How a wait over axisCount axes ended, a Stop of source having cut in on it.
AxesResult WaitResultOf(const AxesOutcome& outcome, std::size_t axisCount, StopSource source,
                        const ControllerLink& link);

// After a failed exchange: Stop (through sendStop) while a move of ours may run; a Stop that
// cannot reach the line turns the failure into StopNotDelivered.
void StopAfterFailure(StageResult& result, bool anyMayMove, const std::function<bool()>& sendStop);
// A Stop of source since the call began: a failure held back by it, or the call's success,
// becomes Stopped. Whether one cut in.
bool CutIn(StageResult& result, StopSource source);

} // namespace vantik
