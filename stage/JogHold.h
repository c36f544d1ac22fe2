#pragma once

#include "AxisOutcome.h"
#include "LineTurns.h"
#include "StageResult.h"

#include <chrono>
#include <functional>
#include <optional>

namespace vantik {

class StageSession;

// A jog that the call holds until it ends, as a command in the foreground runs one: the axis
// read every Stage::kJogRefresh until its time is up or a limit ends it (then Stop), until the
// caller's pause wakes (Stop, Interrupted), or until a Stop since the request cuts in (Stopped);
// a failed read has stopped it already.
struct JogHold {
    // None: until a limit, the caller or a Stop ends it.
    std::optional<std::chrono::steady_clock::duration> lasting;
    // Waits up to the given time between two reads; true when the caller's own wake (a signal)
    // ended the wait. None: the time passes here.
    std::function<bool(std::chrono::milliseconds)> pause;
};

// After the jog of axis went out: holds it as above, each read shown to onRefresh. The result
// is the read after Stop, or the failure that ended the jog.
StageResult HoldJog(StageSession& session, int axis, const JogHold& hold,
                    const std::function<void(int axis, const AxisReading&)>& onRefresh,
                    const StopMark& since);

} // namespace vantik
