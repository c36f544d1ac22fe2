#pragma once

#include "AxisOutcome.h"
#include "AxisProfile.h"
#include "Failure.h"
#include "ProfileMoves.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace vantik::tango {

// Which line: a port number as the window numbers them, or a device by its path.
struct LineChoice {
    int port = 1;
    QString device; // empty: the port number's device
};

// What the server knows of one axis: its latest reading, or why there is none.
struct AxisSnapshot {
    enum class Standing {
        Unknown, // no reply, or one that is no answer: polling goes on
        Ready,
        Moving,
        Alarm,   // at a limit switch
        Fault,   // no stage, an axis that cannot be selected, a port not open or hung up
    };
    Standing standing = Standing::Unknown;
    QString status;                     // the controller's status text, or the failure's
    std::optional<Failure> failure;     // why there is no reading
    std::optional<AxisReading> reading; // from the latest poll, when it had one
};

// One controller line and the axes served on it. A thread of its own owns the port, the link
// and the stage and runs every exchange: it polls each attached axis (every kMovingPoll while
// one may move, every kRestingPoll at rest) and runs the moves callers hand it, in turn.
// Snapshot() never waits for the line; Stop() never waits at all, and its E goes out between
// two exchanges of whatever runs. Nothing here knows of Tango: the listener gets each new
// snapshot on the line's thread and must return at once.
class AxisLine {
public:
    using Clock = std::chrono::steady_clock;
    using Listener = std::function<void(int axis, const AxisSnapshot&)>;
    // From an axis profile and the position (pulses) read just now to a move, or a refusal.
    using Planner = std::function<MovePlan(const AxisProfile&, std::int32_t current)>;
    // None: done.
    using Result = std::optional<Failure>;

    static constexpr std::chrono::milliseconds kMovingPoll{100};
    static constexpr std::chrono::milliseconds kRestingPoll{1000};

    // Opens the line, Stop first, on a thread of its own.
    AxisLine(const LineChoice& choice, Listener listener);
    // Stop when a move started here may still run, then the port is let go.
    ~AxisLine();
    AxisLine(const AxisLine&) = delete;
    AxisLine& operator=(const AxisLine&) = delete;

    // Adds the axis to the poll; returns once it has its first snapshot.
    void Attach(int axis);
    AxisSnapshot Snapshot(int axis) const;
    bool MayMove() const { return movingAxes_.load() != 0; }
    // From any thread; returns at once.
    void Stop();
    // As Stop, then waits (up to limit) until the line has handled it; true when E went out.
    bool StopAndWait(std::chrono::milliseconds limit);
    // Each reads the axis first and refuses a busy one; on success it has been read again, so
    // that its snapshot shows the move. A Stop asked after the call began wins: nothing is sent.
    Result Move(int axis, const SpeedProfile& speed, const AxisProfile& profile,
                const Planner& planner);
    Result Home(int axis, const SpeedProfile& speed, int originType);
    Result Preset(int axis, std::int32_t pulses);
    // Opens the port afresh (Stop first) when it is not open or has hung up, and reads every
    // axis; does nothing while the line works.
    void Reopen();
    // How many E the line has written (for tests of the count, and the benchmark).
    std::uint64_t StopsWritten() const { return stopsWritten_.load(); }

private:
    struct Line;
    // Runs work on the line's thread and waits for it.
    Result call(const std::function<Result()>& work);
    void run();
    void runWork(std::unique_lock<std::mutex>& lock);
    // On the line's thread.
    void writePendingStop();
    bool open(bool stopFirst);
    bool ensureReady();
    void pollAll();
    void note(int axis, const AxisOutcome& outcome);
    void noteLineDown(const Failure& failure, bool fault);
    void publish(int axis, const AxisSnapshot& snapshot);
    // Reads the axis and, at rest, hands the reading to start, which refuses (a result) or
    // sends (started) and gives the move's time bound (none for a preset).
    using Start = std::function<Result(const AxisReading& at, std::optional<AxisOutcome>& started,
                                       std::chrono::milliseconds& bound)>;
    Result startMove(int axis, std::uint64_t ticket, const Start& start);
    Clock::time_point nextPoll() const;

    LineChoice choice_;
    Listener listener_;
    std::unique_ptr<QThread> thread_;
    Line* line_ = nullptr; // lives on thread_

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    bool quitting_ = false;
    std::map<int, AxisSnapshot> snapshots_; // attached axes, under mutex_

    std::atomic<std::uint64_t> stopsAsked_{0};
    std::atomic<std::uint64_t> stopsWritten_{0};
    std::atomic<std::uint64_t> stopsHandled_{0}; // the asks the last E answered
    std::condition_variable handled_;
    std::uint64_t workTicket_ = 0;         // line's thread: the stops asked before the work
    std::atomic<unsigned> movingAxes_{0};  // bit n: a move of axis n may still run
    std::map<int, Clock::time_point> deadlines_; // line's thread: each move's time bound
    Clock::time_point lastPoll_{};
    bool hungUp_ = false;
};

} // namespace vantik::tango
