/*
 * Carries a checked order through to a started move, within a turn the caller already holds on the
 * line. StartAtRest reads the axis if a plan needs it, plans, starts, and notes the move in the
 * record only once the start has succeeded. RefreshAfterStart may follow to replace the earlier
 * reading with one taken after the start. Both feed their own readings to the record, so an axis
 * found at rest is no longer counted as moving.
 */
#include "MovePlanStart.h"

#include "MoveStart.h"
#include "MoveTimeBound.h"
#include "ProfileMoves.h"

namespace vantik {
namespace {

using Kind = MoveOrder::Kind;

} // namespace

StageResult StartAtRest(StageLine& line, MoveRecord& record, int axis, const MoveOrder& order,
                        const AxisProfile& profile, const std::optional<AxisReading>& justRead)
{
    using Clock = std::chrono::steady_clock;
    Stage& stage = line.stage;
    std::optional<AxisReading> before = justRead;
    QString pulses = order.pulses;
    Direction direction = order.direction;
    bool jog = order.kind == Kind::Jog;
    std::optional<std::int64_t> target;
    if (NeedsPlan(order, profile)) {
        if (!before) {
            const AxisOutcome now = ReadAxis(stage, axis);
            // Noted before the failure check; a missing reading leaves the record as it is.
            record.NoteReading(axis, now.reading);
            if (!now.ok())
                return ResultOf(now, line.link);
            before = now.reading;
        }
        // A busy axis is refused by the busy check below: its position is no place to plan from.
        if (!AxisBusy(before->statusByte)) {
            const MovePlan plan = PlanOf(order, profile, before->position);
            if (!plan.ok())
                return Failed(PlanRefusal(plan), before);
            // A jog that the plan turned into a step takes the step branch below, and so gets a
            // time bound and a target, which a plain jog lacks.
            jog = plan.jog;
            if (!plan.jog) {
                pulses = QString::number(*plan.pulses);
                direction = plan.direction;
                target = plan.target;
            }
        }
    }
    AxisOutcome started;
    std::optional<Clock::time_point> deadline;
    if (order.kind == Kind::Origin) {
        started = StartOrigin(stage, axis, order.speed, order.originType, before);
        deadline = Clock::now() + kOriginTimeBound;
    } else if (jog) {
        started = StartJog(stage, axis, order.speed, direction, before);
    } else {
        started = StartStep(stage, axis, order.speed, pulses, direction, before);
        deadline = Clock::now() + StepTimeBound(order.speed, pulses);
        // An unplanned step has no target yet, so it is counted from the reading that came with
        // the start: 300 toward minus from 1000 gives 700.
        if (!target && started.reading) {
            const std::int64_t size = pulses.toLongLong();
            target = started.reading->position + (direction == Direction::Minus ? -size : size);
        }
    }
    if (!started.ok())
        return ResultOf(started, line.link);
    record.NoteStarted(axis, deadline);
    StageResult result = ResultOf(started, line.link);
    result.target = target;
    result.started = true;
    return result;
}

void RefreshAfterStart(StageLine& line, MoveRecord& record, int axis, StageResult& started,
                       std::optional<std::chrono::steady_clock::time_point> refreshBy)
{
    if (refreshBy && std::chrono::steady_clock::now() > *refreshBy) {
        started.reading.reset();
        return;
    }
    const AxisOutcome now = ReadAxis(line.stage, axis);
    record.NoteReading(axis, now.reading);
    // ResultOf builds a whole new result, so the target is saved across it. started is set again
    // even if this reading failed, because the move went out all the same.
    const std::optional<std::int64_t> target = started.target;
    started = ResultOf(now, line.link);
    started.started = true;
    started.target = target;
}

} // namespace vantik
