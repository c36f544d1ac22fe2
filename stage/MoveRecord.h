#pragma once

#include "AxisOutcome.h"
#include "Failure.h"
#include "MotionWait.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vantik {

// The record of the moves of ours that may still run on one line: which axes, each move's time
// bound, and whose Stop halted it until a wait reports that; and the axes a wait of ours
// watches, whatever program moved them. Stop and the calls that use the record are in the
// session; the record only keeps it, readable from any thread.
class MoveRecord {
public:
    using Clock = std::chrono::steady_clock;

    bool MayMove(int axis) const { return (moving_.load() & bitOf(axis)) != 0; }
    bool AnyMayMove() const { return moving_.load() != 0; }
    // Whether a Stop now may halt what a caller of ours waits for: a move of ours, or one that
    // a wait of ours watches (another program's, which that wait stops on its way out).
    bool AnyToHalt() const { return (moving_.load() | watched_.load()) != 0; }

    // While it lives, a wait of ours watches axes until a Stop reaches the line.
    class Watch {
    public:
        Watch(MoveRecord& record, const std::vector<int>& axes);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        MoveRecord& record_;
        unsigned axes_ = 0;
    };
    // Counts every move that went out: Close() sees one that started behind its Stop.
    std::uint64_t MovesSent() const { return movesSent_.load(); }

    // A move went out on axis, to end by deadline (none: a jog, which only a Stop ends).
    void NoteStarted(int axis, std::optional<Clock::time_point> deadline);
    // A reading at rest ends what may move there.
    void NoteReading(int axis, const std::optional<AxisReading>& reading);
    // Stop reached the line: every axis is coming to rest, watched or not. A move with a bound
    // of its own was cut short by source's Stop (None: the caller's own, which it reports itself).
    void NoteStopped(StopSource source = StopSource::None);
    // Another controller: what ours was doing does not run there.
    void Forget();

    // Whether reading shows a move of ours on axis still running past its time bound.
    bool Overdue(int axis, const AxisReading& reading) const;
    // The axes of a wait with the bounds of their moves, and whose Stop halted one of them
    // before it (reported by the wait, so no longer kept).
    std::vector<AxisToWait> TakeWaits(const std::vector<int>& axes, StopSource* haltedBefore);
    // What a call has reported is not reported again by a wait.
    void Reported(const std::vector<int>& axes);

private:
    static unsigned bitOf(int axis) { return 1u << axis; }

    std::atomic<unsigned> moving_{0};  // bit n: a move of axis n may still run
    std::atomic<unsigned> watched_{0}; // bit n: a wait of ours watches axis n
    std::atomic<std::uint64_t> movesSent_{0};
    mutable std::mutex mutex_; // guards deadlines_ and haltedBy_
    std::array<std::optional<Clock::time_point>, kAxisCount + 1> deadlines_;
    // Whose Stop halted each axis's last move, until a wait on it reports it.
    std::array<StopSource, kAxisCount + 1> haltedBy_{};
};

} // namespace vantik
