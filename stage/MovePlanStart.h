#pragma once

#include "AxisProfile.h"
#include "LineTurns.h"
#include "MoveOrders.h"
#include "MoveRecord.h"
#include "StageResult.h"

#include <chrono>
#include <optional>

namespace vantik {

// A move's own turn on the line: the plan from a reading at rest, the busy check, the start with
// its time bound noted in the record, and the reading that shows the move once it went out.

// justRead: the reading the axis check just made, if any; without it the axis is read first
// when the order needs a plan (the busy check reads it anyway). Toward a limit a jog becomes the
// step to it, so that the controller stops there.
StageResult StartAtRest(StageLine& line, MoveRecord& record, int axis, const MoveOrder& order,
                        const AxisProfile& profile, const std::optional<AxisReading>& justRead);
// After a start that is not waited for: the axis read once more into started, unless refreshBy
// has passed (then no reading: the one before the start would show the axis at rest).
void RefreshAfterStart(StageLine& line, MoveRecord& record, int axis, StageResult& started,
                       std::optional<std::chrono::steady_clock::time_point> refreshBy);

} // namespace vantik
