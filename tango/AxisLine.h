#pragma once

#include "AxisOutcome.h"
#include "AxisProfile.h"
#include "Failure.h"
#include "ProfileMoves.h"
#include "StageSession.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vantik::tango {

// What the server knows of one axis: its latest reading, or why the latest poll has none.
struct AxisSnapshot {
    enum class Standing {
        Unknown, // no reply, or one that is no answer: polling goes on
        Ready,
        Moving,
        Alarm, // at a limit switch
        Fault, // no stage, an axis that cannot be selected, a port not open or hung up
    };
    Standing standing = Standing::Unknown;
    QString status;                 // the controller's status text, or the failure's
    std::optional<Failure> failure; // why the latest poll has no reading
    // The latest reading of this device: from the latest poll, or, with failure, an older one
    // that is no longer current.
    std::optional<AxisReading> reading;
    std::chrono::system_clock::time_point at{}; // when the latest poll ended
    // Where a move of ours sends the axis, in pulses, while it may run.
    std::optional<std::int64_t> target;
    QString device; // the device the line keeps, links followed; empty before its first open

    bool current() const { return reading && !failure; }
};

// One controller line and the axes served on it, over one StageSession: a poller thread of
// its own reads each attached axis (every kMovingPoll while one may move, every kRestingPoll at
// rest), and the moves callers ask for run on the callers' threads, each its turn on the
// session's thread, so that a Stop cuts in between any two exchanges. Snapshot() never waits
// for the line. Nothing here knows of Tango: the listener gets each new snapshot and must
// return at once.
class AxisLine {
public:
    using Clock = std::chrono::steady_clock;
    using Listener = std::function<void(int axis, const AxisSnapshot&)>;
    // None: done.
    using Result = std::optional<Failure>;

    static constexpr std::chrono::milliseconds kMovingPoll{100};
    static constexpr std::chrono::milliseconds kRestingPoll{1000};
    // A Tango client gives a call 3 s: a move goes out within kSendWithin of the call or not at
    // all, the reading that shows it is made only when it went out within kRefreshWithin, and
    // no reply is awaited past kAnswerWithin, so that the client hears how it went.
    static constexpr std::chrono::milliseconds kSendWithin{1500};
    static constexpr std::chrono::milliseconds kRefreshWithin{500};
    static constexpr std::chrono::milliseconds kAnswerWithin{2500};

    // Opens the line (Stop first while a move of ours may run) and starts polling.
    AxisLine(const LineChoice& choice, Listener listener);
    // Stop when a move started here may still run, then the port is let go.
    ~AxisLine();
    AxisLine(const AxisLine&) = delete;
    AxisLine& operator=(const AxisLine&) = delete;

    // Adds the axis to the poll; returns once it has its first snapshot.
    void Attach(int axis);
    AxisSnapshot Snapshot(int axis) const;
    bool MayMove() const { return session_.AnyMayMove(); }
    // From any thread: E between two exchanges of whatever runs; true when it reached the port.
    bool Stop();
    // The session's move, not waited for, under the profile the device shows its values by
    // (none for a device given by path); on success the axis has been read again, so that its
    // snapshot shows the move. A Stop asked after the call began wins: nothing is sent.
    Result Move(int axis, const MoveOrder& order, const std::optional<ProfileReading>& profile);
    Result Preset(int axis, std::int32_t pulses);
    // Opens the port afresh, wherever it leads now, when it is not open or has hung up, and
    // reads every axis; does nothing while the line works.
    void Reopen();
    // Why the port could not be opened, while it is not open.
    std::optional<Failure> OpenFailure() const;

private:
    // Runs start in the caller's turn once the line is ready; since: when the call began.
    using Start = std::function<StageResult(const StopMark& since)>;
    // turnBy: past it, the call gives up waiting for its turn (too-slow).
    Result startMove(int axis, const Start& start,
                     std::optional<Clock::time_point> turnBy = std::nullopt);
    // The turn of a caller's sequence: it goes before the next poll round.
    // Not had when until passed first.
    std::unique_lock<std::timed_mutex> callerTurn(std::optional<Clock::time_point> until = {});
    void poll();
    // One round, an axis a turn, so that a caller waits for one axis's reading at most.
    void pollRound();
    void pollAll();
    // sameDevice: after a failure, only the device the line had open.
    bool open(bool sameDevice);
    bool ensureReady();
    // Publishes what a read found; false when the line went down with it.
    bool note(int axis, const StageResult& result);
    void noteLineDown(const Failure& failure, bool fault);
    // A failure snapshot that keeps the axis's last reading, as no longer current.
    AxisSnapshot failed(int axis, const Failure& failure, AxisSnapshot::Standing standing) const;
    void publish(int axis, AxisSnapshot snapshot);
    std::vector<int> axes() const;
    // Under mutex_.
    Clock::time_point nextPoll() const;
    bool anyMoving() const;

    Listener listener_;
    StageSession session_;
    // One caller's sequence on the line at a time, so that snapshots come in the line's order.
    std::timed_mutex turn_;
    bool open_ = false; // under turn_: the port is open and has not hung up

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool quitting_ = false;
    // Under mutex_ from here on.
    Clock::time_point lastPoll_{};
    // As the last round began: only the poll's pace (quick until a round has seen where a Stop
    // left the axes); no call's answer depends on it.
    StopMark markAtPoll_;
    int callersWaiting_ = 0;                // for turn_
    std::map<int, AxisSnapshot> snapshots_; // attached axes
    std::map<int, std::int64_t> targets_;   // of the moves of ours that may run
    QString device_;                        // the device the line keeps
    std::optional<Failure> openFailure_;
    std::thread poller_;
};

} // namespace vantik::tango
