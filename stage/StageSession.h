#pragma once

#include "AxisProfile.h"
#include "Failure.h"
#include "JogHold.h"
#include "LineChoice.h"
#include "LineTurns.h"
#include "MoveOrders.h"
#include "MoveRecord.h"
#include "StageResult.h"

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vantik {

// A wait for axes to come to rest.
struct WaitRequest {
    // None: the bound of the move that started it (none for a jog).
    std::optional<std::chrono::steady_clock::duration> timeout;
    // Asked between polls, on the caller's thread; true ends the wait with Stop.
    std::function<bool()> cancelled;
    std::chrono::milliseconds refreshInterval{300};
    std::function<void(int axis, const AxisReading&)> onRefresh;
};

// How the one call for a whole move runs.
struct MoveOptions {
    bool wait = true; // a jog is never waited for: held, or left to run (see hold)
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
    // When the caller's request began, when that was before the call (a queue in between, or
    // calls on other axes of the same request).
    std::optional<StopMark> since;
    // A jog held by the call until it ends, each read shown by waiting.onRefresh; without it a
    // jog runs on after the call.
    std::optional<JogHold> hold;
};

// When the session selects and checks an axis itself, as the window does when one is chosen.
enum class AxisCheck {
    ByCaller,   // only Connect() does
    OnFirstUse, // before the first call on each axis since the port opened
    OnChange,   // before a call on another axis than the one checked last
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
//
// The session sequences; the turns (LineTurns), the record of moves (MoveRecord), a move's plan
// and start (MovePlanStart) and the results (StageResult) are each kept in their own file.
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
    // The axis check, status and position (after CheckAxis, whose reading it then is). With
    // since, a Stop since then (the caller's request began) makes it Stopped, its reading kept.
    StageResult Read(int axis, std::optional<StopMark> since = {});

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
    // A Stop since the request began (the call, unless since says when) ends it as Stopped.
    AxesResult WaitAll(const std::vector<int>& axes, const WaitRequest& request = {},
                       std::optional<StopMark> since = {});

    // Now, for MoveOptions::since.
    StopMark Mark() const { return turns_.Mark(); }
    // Whose Stop has gone out since mark: RequestStop()'s, another program's, or none.
    StopSource StopSince(const StopMark& mark) const { return turns_.SourceSince(mark); }

    // From any thread: puts Stop on the line between two exchanges (at once when idle) and
    // returns whether it reached the port. Ends any wait with the axis at rest.
    bool RequestStop() { return turns_.RequestStop(); }
    // The caller's own Stop, at once between two exchanges; not seen by StopSince().
    // Whether it reached the port.
    bool Stop() { return turns_.Stop(); }
    // Whether a move of ours may still run on axis, on any axis.
    bool MayMove(int axis) const { return record_.MayMove(axis); }
    bool AnyMayMove() const { return record_.AnyMayMove(); }
    // For a caller that watches moves by polling rather than by Wait(): Stop, as a wait would
    // send it, when reading shows a move of ours on axis still running past its time bound.
    // Whether Stop went out.
    bool StopIfOverdue(int axis, const AxisReading& reading);

    // Leave: for a caller that started a move for nobody here to wait for (a command run once
    // with its move not waited for), which runs on after the port is let go.
    enum class MovesAtClose { Stop, Leave };
    // See LineTurns: with Stop after the exchange given up while a move may run.
    using InterruptibleCalls = vantik::InterruptibleCalls;
    // See LineTurns: Stop at once, the exchange in flight going on.
    using StopCutIn = vantik::StopCutIn;

    // Stop when a move of ours may still run (unless left), then the port is let go. Calls
    // after it fail with link-not-ready.
    void Close(MovesAtClose moves = MovesAtClose::Stop);
    bool closed() const { return turns_.closed(); }

private:
    std::optional<Failure> open(bool sameDevice);
    bool needsCheck(int axis) const;
    void noteChecked(int axis);
    // In a turn: the axis checked when the policy asks; the reading it made, if any.
    StageResult checkInTurn(StageLine& line, int axis);
    StageResult connectInTurn(StageLine& line, int axis);
    AxesResult waitAll(const std::vector<int>& axes, const WaitRequest& request,
                       const StopMark& since);
    // In a turn: the axis read, noted in the record; Stop after a failure while a move may run.
    StageResult readInTurn(StageLine& line, int axis);
    void stopAfterFailure(StageLine& line, StageResult& result);
    void noteCutIn(StageResult& result, int axis, const StopMark& since);

    LineChoice choice_;
    ProfileFiles files_;
    MoveRecord record_; // before turns_, which notes each Stop in it
    LineTurns turns_{record_};
    mutable std::mutex deviceMutex_;
    QString device_;
    AxisCheck check_;
    unsigned checked_ = 0; // bit n: axis n checked since the port opened; in turns only
};

} // namespace vantik
