/*
 * Polls axes in rounds until none is busy, and sends Stop on most other ways out. A round polls
 * the axes still in the list, then asks the caller about a cancel or abandonment, then checks the
 * deadlines, then refreshes if that is due. The wait over one axis is the same loop with a list of
 * one. Each group of stage calls goes through onLine as one turn, so the loop keeps no hold on the
 * line between them.
 */
#include "MotionWait.h"

#include <algorithm>

namespace vantik {

AxisOutcome WaitUntilStopped(Stage& stage, int axis, const WaitOptions& options)
{
    // The list entry has no deadline of its own, so only options.deadline can time this wait out.
    // The axis number is not used to look up the reading, since chosenAxis may have changed it.
    AxesOutcome waited = WaitUntilAllStopped(stage, {{axis, std::nullopt}}, options);
    // Of the one axis, whichever it was chosen to be.
    if (!waited.readings.empty())
        waited.ended.reading = waited.readings.begin()->second;
    return waited.ended;
}

AxesOutcome WaitUntilAllStopped(Stage& stage, const std::vector<AxisToWait>& axes,
                                const WaitOptions& options)
{
    using Clock = std::chrono::steady_clock;
    using Failure = AxisOutcome::Failure;
    const auto onLine = [&](const std::function<void()>& turn) {
        if (options.onLine)
            options.onLine(turn);
        else
            turn();
    };
    AxesOutcome waited;
    std::vector<AxisToWait> moving;
    for (const AxisToWait& each : axes) {
        // An axis listed twice is polled once and keeps the deadline of its first entry.
        const bool seen = std::any_of(moving.begin(), moving.end(),
                                      [&](const AxisToWait& m) { return m.axis == each.axis; });
        if (!seen)
            moving.push_back(each);
    }
    // Ends the wait with failure, from axis.
    const auto fail = [&](const AxisOutcome& failure, int axis) {
        waited.ended = failure;
        waited.ended.reading.reset();
        waited.failedAxis = axis;
    };
    const auto refreshAfter = [&] {
        // Without an interval the next refresh lies at the end of time, so the comparison with now
        // skips it.
        return options.refreshInterval ? Clock::now() + *options.refreshInterval
                                       : Clock::time_point::max();
    };
    Clock::time_point nextRefresh = refreshAfter();
    while (!moving.empty() && waited.ended.ok()) {
        for (auto each = moving.begin(); each != moving.end() && waited.ended.ok();) {
            // The new number is written into the entry, so the deadline, refresh and halted list
            // that follow speak of the axis polled last.
            if (options.chosenAxis)
                each->axis = options.chosenAxis();
            LinkResult polled;
            std::int16_t status = 0;
            onLine([&] { polled = stage.PollStatus(each->axis, status); });
            if (!polled.ok()) {
                AxisOutcome failed;
                failed.failure = Failure::Link;
                failed.link = polled;
                fail(failed, each->axis);
            } else if (AxisBusy(status)) {
                ++each;
                continue;
            } else if (!options.readAtRest) {
                each = moving.erase(each);
            } else {
                AxisOutcome atRest;
                onLine([&] { atRest = ReadAxis(stage, each->axis); });
                if (!atRest.ok()) {
                    fail(atRest, each->axis);
                } else {
                    waited.readings[each->axis] = *atRest.reading;
                    each = moving.erase(each);
                }
            }
        }
        // Rest is tested before cancel and deadline: a move that ended in this round counts as
        // done even if its deadline has just passed.
        if (moving.empty() || !waited.ended.ok())
            break;
        if (options.cancelled && options.cancelled()) {
            waited.ended.failure = Failure::Cancelled;
            break;
        }
        if (options.abandoned && options.abandoned()) {
            waited.ended.failure = Failure::Abandoned;
            return waited;
        }
        const Clock::time_point now = Clock::now();
        for (const AxisToWait& each : moving) {
            // A deadline for the whole wait replaces the axis's own, even where the axis's own is
            // earlier.
            const auto deadline = options.deadline ? options.deadline : each.deadline;
            if (deadline && now >= *deadline) {
                waited.ended.failure = Failure::Timeout;
                waited.failedAxis = each.axis;
                break;
            }
        }
        if (!waited.ended.ok() || now < nextRefresh)
            continue;
        for (const AxisToWait& each : moving) {
            AxisOutcome refreshed;
            onLine([&] { refreshed = ReadAxis(stage, each.axis); });
            if (!refreshed.ok()) {
                fail(refreshed, each.axis);
                break;
            }
            if (options.onRefresh)
                options.onRefresh(each.axis, *refreshed.reading);
        }
        // Counted from the end of the refresh, so slow readings do not make the next one due at
        // once.
        nextRefresh = refreshAfter();
    }
    const bool foundFailed = waited.ended.failure == Failure::Link &&
                             waited.ended.link.error == LinkError::NotReady;
    if (waited.ended.ok() || (foundFailed && !options.stopWhenFoundFailed))
        return waited;
    // The axis that failed is still in moving and is listed as halted too, while those found at
    // rest are not.
    for (const AxisToWait& each : moving)
        waited.halted.push_back(each.axis);
    onLine([&] {
        waited.ended.stopSent = options.stop ? options.stop() : stage.Stop();
        // After a failed poll or refresh nothing more is read. After a timeout or cancel the axes
        // are read in the same turn as Stop, and one that cannot be read simply gets no entry.
        if (waited.ended.failure != Failure::Timeout && waited.ended.failure != Failure::Cancelled)
            return;
        for (const AxisToWait& each : moving)
            if (const AxisOutcome after = ReadAxis(stage, each.axis); after.reading)
                waited.readings[each.axis] = *after.reading;
    });
    return waited;
}

} // namespace vantik
