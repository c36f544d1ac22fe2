#include "MotionWait.h"

namespace vantik {

AxisOutcome WaitUntilStopped(Stage& stage, int axis, const WaitOptions& options)
{
    using Clock = std::chrono::steady_clock;
    using Failure = AxisOutcome::Failure;
    AxisOutcome calledOff;
    Clock::time_point nextRefresh = Clock::now() + options.refreshInterval;
    const auto betweenPolls = [&] {
        if (options.cancelled && options.cancelled()) {
            calledOff.failure = Failure::Cancelled;
            return false;
        }
        if (options.deadline && Clock::now() >= *options.deadline) {
            calledOff.failure = Failure::Timeout;
            return false;
        }
        if (Clock::now() >= nextRefresh) {
            const AxisOutcome refreshed = ReadAxis(stage, axis);
            if (!refreshed.ok()) {
                calledOff = refreshed;
                return false;
            }
            if (options.onRefresh)
                options.onRefresh(*refreshed.reading);
            nextRefresh = Clock::now() + options.refreshInterval;
        }
        return true;
    };
    const WaitOutcome polled = stage.WaitForStop([axis] { return axis; }, betweenPolls);
    if (!polled.abandoned && polled.link.ok())
        return ReadAxis(stage, axis);

    AxisOutcome ended = calledOff;
    if (!polled.abandoned) {
        ended.failure = Failure::Link;
        ended.link = polled.link;
    }
    ended.stopSent = stage.Stop();
    if (ended.failure == Failure::Timeout || ended.failure == Failure::Cancelled)
        ended.reading = ReadAxis(stage, axis).reading;
    return ended;
}

} // namespace vantik
