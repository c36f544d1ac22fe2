#pragma once

#include "AxisOutcome.h"
#include "AxisProfile.h"
#include "Failure.h"
#include "LineChoice.h"
#include "MoveOrders.h"
#include "StageThread.h"
#include "StopRequests.h"

#include <QString>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vantik {

// How one call on the stage ended.
struct StageResult {
    std::optional<Failure> failure;
    std::optional<AxisReading> reading; // the last reading the call made or was given
    std::optional<std::int64_t> target; // a step started: where it goes, in pulses
    bool started = false;               // the move went out
    // Whose Stop went out during the call (RequestStop or another program's), or ended the
    // move a wait waited for: the failure is then Stopped.
    StopSource stopSource = StopSource::None;
    bool stopSent = false; // the call sent Stop itself: after a failure, a timeout or a cancel
    bool lineGone = false; // the port has hung up or closed

    bool ok() const { return !failure; }
};

// A wait for axes to come to rest.
struct WaitRequest {
    // None: the bound of the move that started it (none for a jog).
    std::optional<std::chrono::steady_clock::duration> timeout;
    // Asked between polls, on the caller's thread; true ends the wait with Stop.
    std::function<bool()> cancelled;
    std::chrono::milliseconds refreshInterval{300};
    std::function<void(int axis, const AxisReading&)> onRefresh;
};

// The moment a caller's request began, for a Stop since to hold its move back.
struct StopMark {
    std::uint64_t written = 0; // every Stop counted
    std::uint64_t own = 0;     // those RequestStop asked for
};

// How the one call for a whole move runs.
struct MoveOptions {
    bool wait = true; // a jog is never waited for
    WaitRequest waiting;
    // Asked on the caller's thread once the axis is checked, before the move goes out: true
    // sends nothing, and the call fails Interrupted.
    std::function<bool()> calledOff;
    // Not waited for: the axis read once more after the start, to show the move.
    bool refreshAfterStart = false;
    // For a caller whose own client gives up at a known time: past sendBy the move is not sent
    // (the call fails too-slow), and past refreshBy the refresh after the start is left out.
    std::optional<std::chrono::steady_clock::time_point> sendBy;
    std::optional<std::chrono::steady_clock::time_point> refreshBy;
    // The profile the caller shows its values by; none: the axis's files as they are now.
    std::optional<ProfileReading> profile;
    // When the caller's request began, when that was before the call (a queue in between).
    std::optional<StopMark> since;
};

// When the session selects and checks an axis itself, as the window does when one is chosen.
enum class AxisCheck {
    ByCaller,   // only Connect() does
    OnFirstUse, // before the first call on each axis since the port opened
    OnChange,   // before a call on another axis than the one checked last
};

// How a wait over several axes ended.
struct AxesResult {
    std::optional<Failure> failure;      // with the reading of failedAxis, when there is one
    int failedAxis = 0;                  // the axis a failure or a deadline came from
    std::map<int, AxisReading> readings; // each axis's last reading: at rest, or after Stop
    std::vector<int> halted; // still moving when the wait ended otherwise: Stop halted them
    StopSource stopSource = StopSource::None; // as StageResult's
    bool stopSent = false;   // the wait sent Stop itself: after a failure, a timeout or a cancel
    bool lineGone = false;   // the port has hung up or closed

    bool ok() const { return !failure; }
};

// The one sequence every caller that scripts the stage runs, over one line that it holds for
// several axes: the port chosen by number or by path, opened with Stop first while a move of
// ours may run; per axis the connect, the profile (none for a device path) and the refusal of
// every move under a profile that cannot be trusted, the plan against the soft limits, the busy
// check, the start with its default deadline, the wait.
//
// Port, link and stage live on a thread of their own, where the port opens and closes; each call
// takes its turn, on the caller's own thread when nothing else holds the stage, a wait one poll
// at a time, so that calls from several threads interleave between exchanges. From the
// start of a move until a status read shows its axis at rest, any failed exchange and Close()
// send Stop before the call returns; so does RequestStop(), from any thread, between exchanges.
// While the port is open, other programs' Stop requests (see StopService) are served as
// RequestStop() is: the caller holds the port without code of its own for it.
class StageSession {
public:
    using Clock = std::chrono::steady_clock;

    explicit StageSession(const LineChoice& choice, ProfileFiles files = ProfileFiles::Standard(),
                          AxisCheck check = AxisCheck::ByCaller);
    // As Close().
    ~StageSession();
    StageSession(const StageSession&) = delete;
    StageSession& operator=(const StageSession&) = delete;

    const LineChoice& choice() const { return choice_; }
    // The device the last open tried, links followed.
    QString device() const;
    bool LinkReady();

    // Opens the port afresh, wherever it leads now; Stop goes out first while a move of ours may
    // run there. On another device than before nothing carries over: no move of ours runs there.
    std::optional<Failure> Open();
    // Opens again, after a failure, the very device the session had open (as Open() when it had
    // none); when the port now leads elsewhere or nowhere it is refused (port-route-refused,
    // naming both) and nothing is opened.
    std::optional<Failure> Reopen();
    // The axis select, the axis check, its status and position.
    StageResult Connect(int axis);
    // Connect() when the session's AxisCheck asks for it now; else nothing, and ok.
    StageResult CheckAxis(int axis);
    // The axis check, status and position (after CheckAxis, whose reading it then is).
    StageResult Read(int axis);

    // The axis's profile as its files say now; none for a device given by path.
    std::optional<ProfileReading> ProfileOf(int axis) const;

    // The whole of a move, in this order: the refusals that need no line (nothing goes out for
    // them), CheckAxis, the reading the plan or the busy check needs (the check's own, else a
    // refresh), the plan, the busy check, the start with its time bound, and unless told not to
    // the wait. A Stop since the request began, of this program (RequestStop) or another,
    // holds the move back or ends it: the failure is Stopped, naming whose Stop it was.
    StageResult Move(int axis, const MoveOrder& order, const MoveOptions& options = {});
    // The counter preset of an axis at rest, then its refresh; as Move() for CheckAxis and a
    // Stop since the request began.
    StageResult Preset(int axis, std::int32_t position, std::optional<StopMark> since = {});
    // Waits until axis is at rest, then refreshes it. The timeout, a cancel or a failed
    // exchange end it with Stop; a Stop that ended the axis's move since it started, waited
    // for or not, ends it as Stopped.
    StageResult Wait(int axis, const WaitRequest& request = {});
    // Waits until every one of axes is at rest, each round polling every axis still moving,
    // then refreshes each. Without a timeout each axis has the bound of its own move. The
    // timeout, a cancel or a failed exchange on any axis end it with Stop, which halts them all.
    AxesResult WaitAll(const std::vector<int>& axes, const WaitRequest& request = {});

    // Now, for MoveOptions::since.
    StopMark Mark() const { return {stops_.Written(), ownStopsWritten_.load()}; }

    // From any thread: puts Stop on the line between two exchanges (at once when idle) and
    // returns whether it reached the port. Ends any wait with the axis at rest.
    bool RequestStop();
    // The caller's own Stop, at once between two exchanges; not counted by StopsWritten().
    // Whether it reached the port.
    bool Stop();
    // How many Stops RequestStop() and other programs' requests have written: a call that sees
    // it change was cut in on.
    std::uint64_t StopsWritten() const { return stops_.Written(); }
    // Whether a move of ours may still run on axis, on any axis.
    bool MayMove(int axis) const { return (moving_.load() & bitOf(axis)) != 0; }
    bool AnyMayMove() const { return moving_.load() != 0; }
    // For a caller that watches moves by polling rather than by Wait(): Stop, as a wait would
    // send it, when reading shows a move of ours on axis still running past its time bound.
    // Whether Stop went out.
    bool StopIfOverdue(int axis, const AxisReading& reading);

    // Leave: for a caller that started a move for nobody here to wait for (a command run once
    // with its move not waited for), which runs on after the port is let go.
    enum class MovesAtClose { Stop, Leave };
    // While it lives, the calls of the thread that made it ask interrupted every 20 ms while
    // they wait on the line (for their turn or a reply). Once it says true, the exchange in
    // flight gives its reply up and fails as when none comes, with Stop after it while a move
    // may run; the call then ends at once. For a caller that Ctrl-C must reach on a silent
    // controller.
    class InterruptibleCalls {
    public:
        explicit InterruptibleCalls(std::function<bool()> interrupted);
        ~InterruptibleCalls();
        InterruptibleCalls(const InterruptibleCalls&) = delete;
        InterruptibleCalls& operator=(const InterruptibleCalls&) = delete;

    private:
        std::function<bool()> interrupted_;
        const std::function<bool()>* previous_;
    };

    // Stop when a move of ours may still run (unless left), then the port is let go. Calls
    // after it fail with link-not-ready.
    void Close(MovesAtClose moves = MovesAtClose::Stop);
    bool closed() const { return closed_.load(); }

private:
    struct Line;
    static unsigned bitOf(int axis) { return 1u << axis; }

    std::optional<Failure> open(bool sameDevice);
    // Asks for Stop and has it written in the stage's turn; false once the thread has ended.
    bool postStop(StopRequests::OnWritten written, std::uint64_t* ticket);
    // In the stage's turn: the Stops asked for, noting whose they were and what they halted.
    void writePendingStops();
    StopSource sourceSince(const StopMark& mark) const;
    bool needsCheck(int axis) const;
    void noteChecked(int axis);
    // In a turn: the axis checked when the policy asks; the reading it made, if any.
    StageResult checkInTurn(int axis);
    StageResult connectInTurn(int axis);
    AxesResult waitAll(const std::vector<int>& axes, const WaitRequest& request,
                       const StopMark& since);
    // Where work may run: any thread while it holds the turn, or the stage's thread itself.
    enum class Where { AnyThread, StageThread };
    // Runs work in the stage's turn; false once closed.
    bool onLine(const std::function<void()>& work, Where where = Where::AnyThread);
    // What a call that found the session closed returns.
    static StageResult closedResult();
    // In the stage's turn.
    bool beforeEachCommand();
    bool whileAwaitingReply();
    void noteReading(int axis, const std::optional<AxisReading>& reading);
    // Stop on the line; one that reached the port leaves no move of ours running.
    bool sendStop();
    void noteMoving(int axis, std::optional<Clock::time_point> deadline);
    // After a failed exchange: Stop while a move may run; a Stop that cannot reach the line
    // turns the failure into StopNotDelivered.
    void stopAfterFailure(StageResult& result);
    StageResult resultOf(const AxisOutcome& outcome);
    StageResult startAtRest(int axis, const MoveOrder& order, const AxisProfile& profile,
                            const std::optional<AxisReading>& justRead);
    // A Stop since: a failure held back by it or the call's success becomes Stopped.
    void noteCutIn(StageResult& result, int axis, const StopMark& since);

    LineChoice choice_;
    ProfileFiles files_;
    StageThread thread_;
    std::unique_ptr<Line> line_; // made, opened and destroyed on thread_, used in turns
    StopRequests stops_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> giveUpReply_{false};
    bool turnGaveUp_ = false; // the check of the caller holding the turn gave up; in turns only
    std::uint64_t workStopBase_ = 0;  // of the work holding the turn
    // Of the move holding the turn: the movement goes out only until then (see MoveOptions).
    std::optional<Clock::time_point> sendBy_;
    bool sendByPassed_ = false;
    std::atomic<unsigned> moving_{0}; // bit n: a move of axis n may still run
    std::atomic<std::uint64_t> movesSent_{0};
    mutable std::mutex mutex_; // guards device_ and deadlines_
    QString device_;
    std::array<std::optional<Clock::time_point>, kAxisCount + 1> deadlines_;
    // Whose Stop halted each axis's last move, until a wait on it reports it.
    std::array<StopSource, kAxisCount + 1> haltedBy_{};
    AxisCheck check_;
    unsigned checked_ = 0; // bit n: axis n checked since the port opened; in turns only
    std::atomic<bool> ownStopPending_{false};
    std::atomic<std::uint64_t> ownStopsWritten_{0};
};

} // namespace vantik
