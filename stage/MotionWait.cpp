#include "MotionWait.h"

namespace vantik {

AxisOutcome WaitUntilStopped(Stage& stage, int axis, const WaitOptions& options)
{
    using Clock = std::chrono::steady_clock;
    using Failure = AxisOutcome::Failure;
    const auto onLine = [&](const std::function<void()>& turn) {
        if (options.onLine)
            options.onLine(turn);
        else
            turn();
    };
    AxisOutcome ended;
    Clock::time_point nextRefresh = Clock::now() + options.refreshInterval;
    for (;;) {
        LinkResult polled;
        std::int16_t status = 0;
        onLine([&] { polled = stage.PollStatus(axis, status); });
        if (!polled.ok()) {
            ended.failure = Failure::Link;
            ended.link = polled;
            break;
        }
        if (!AxisBusy(status)) {
            AxisOutcome atRest;
            onLine([&] { atRest = ReadAxis(stage, axis); });
            return atRest;
        }
        if (options.cancelled && options.cancelled()) {
            ended.failure = Failure::Cancelled;
            break;
        }
        if (options.deadline && Clock::now() >= *options.deadline) {
            ended.failure = Failure::Timeout;
            break;
        }
        if (Clock::now() >= nextRefresh) {
            AxisOutcome refreshed;
            onLine([&] { refreshed = ReadAxis(stage, axis); });
            if (!refreshed.ok()) {
                ended = refreshed;
                break;
            }
            if (options.onRefresh)
                options.onRefresh(*refreshed.reading);
            nextRefresh = Clock::now() + options.refreshInterval;
        }
    }
    onLine([&] {
        ended.stopSent = stage.Stop();
        if (ended.failure == Failure::Timeout || ended.failure == Failure::Cancelled)
            ended.reading = ReadAxis(stage, axis).reading;
    });
    return ended;
}

} // namespace vantik
