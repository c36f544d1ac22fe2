/*
 * Keeps a jog that is already under way in a loop of pause, check for Stop, check of the time and
 * read, until one of them ends it. Every result is marked as started, since the jog went out
 * before the call.
 */
#include "JogHold.h"

#include "StageSession.h"

#include <algorithm>
#include <thread>

namespace vantik {

StageResult HoldJog(StageSession& session, int axis, const JogHold& hold,
                    const std::function<void(int axis, const AxisReading&)>& onRefresh,
                    const StopMark& since)
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> end;
    if (hold.lasting)
        end = Clock::now() + *hold.lasting;
    for (;;) {
        std::chrono::milliseconds pause = Stage::kJogRefresh;
        if (end) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of spinning on pauses of zero;
            // the max keeps a deadline already passed from giving a negative pause.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*end - Clock::now());
            pause = std::min(pause, std::max(left, std::chrono::milliseconds(0)));
        }
        bool woken = false;
        if (hold.pause)
            woken = hold.pause(pause);
        else
            std::this_thread::sleep_for(pause);
        if (woken) {
            StageResult called = Failed(
                MakeFailure(FailureKind::Interrupted, QStringLiteral("the jog was called off: Stop sent")));
            // Stop goes first, so the reading shows the axis after it.
            called.stopSent = session.Stop();
            called.reading = session.Read(axis).reading;
            called.started = true;
            return called;
        }
        // Read as it is now, and answered as stopped.
        if (session.StopSince(since) != StopSource::None)
            break;
        if (end && Clock::now() >= *end) {
            session.Stop();
            break;
        }
        StageResult now = session.Read(axis);
        if (!now.ok()) {
            now.started = true;
            return now; // its failure has stopped the jog
        }
        if (onRefresh)
            onRefresh(axis, *now.reading);
        if (!AxisBusy(now.reading->statusByte)) {
            session.Stop(); // a limit ended it
            break;
        }
    }
    StageResult ended = session.Read(axis, since);
    ended.started = true;
    return ended;
}

} // namespace vantik
