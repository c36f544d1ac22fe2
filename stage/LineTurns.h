#pragma once

#include "ControllerLink.h"
#include "Failure.h"
#include "MoveRecord.h"
#include "SerialPort.h"
#include "Stage.h"
#include "StageThread.h"
#include "StopCutIn.h"
#include "StopRequests.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vantik {

// The port, link and stage of one line, made, opened and destroyed on its thread.
struct StageLine {
    SerialPort port;
    ControllerLink link{port};
    Stage stage{link};
};

// The moment a caller's request began, for a Stop since to hold its move back.
struct StopMark {
    std::uint64_t written = 0; // every Stop counted
    std::uint64_t own = 0;     // those RequestStop asked for
    std::uint64_t cutIn = 0;   // the caller's own, cut in (see StopCutIn): not in written
};

// While it lives, the calls of the thread that made it ask interrupted every 20 ms while they
// wait on the line (for their turn or a reply). Once it says true, the exchange in flight gives
// its reply up and fails as when none comes; the call then ends at once. For a caller that
// Ctrl-C must reach on a silent controller.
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

// The turns on one line: its thread, the turn each piece of work takes on it, the interrupts of
// a caller waiting on the line, and the Stops asked for from any thread (this program's and
// other programs'), written between two exchanges of whatever holds the turn. A Stop that
// reaches the line is noted in the record of moves.
class LineTurns {
public:
    using Clock = std::chrono::steady_clock;

    explicit LineTurns(MoveRecord& record);
    LineTurns(const LineTurns&) = delete;
    LineTurns& operator=(const LineTurns&) = delete;

    // Where work may run: any thread while it holds the turn, or the line's thread itself (a
    // port opens and closes only there).
    enum class Where { AnyThread, StageThread };
    // Runs work in the line's turn; false once closed. Its commands go out only while no Stop
    // has been written since stopBase (a StopMark's count): one that cuts in holds the rest back.
    bool OnLine(std::uint64_t stopBase, const std::function<void(StageLine&)>& work,
                Where where = Where::AnyThread);
    // For work that sends no command of the stage: a Stop, a look at the link.
    bool OnLine(const std::function<void(StageLine&)>& work);

    // In a turn: the movement goes out only until sendBy (none: no limit), and whether a
    // command was held back by it since.
    void SendOnlyUntil(std::optional<Clock::time_point> sendBy);
    bool SendByPassed() const { return sendByPassed_; }

    // Now, for a request's StopMark; whose Stop was written since one.
    StopMark Mark() const
    {
        return {stops_.Written(), ownStopsWritten_.load(), cutInsWritten_.load()};
    }
    StopSource SourceSince(const StopMark& mark) const;
    // How many Stops RequestStop() and other programs' requests have written.
    std::uint64_t StopsWritten() const { return stops_.Written(); }

    // In a turn: Stop on the line; one that reached the port leaves no move of ours running.
    bool SendStop(StageLine& line);
    // From any thread: puts Stop on the line between two exchanges (at once when idle) and
    // returns whether it reached the port.
    bool RequestStop();
    // The caller's own Stop, at once between two exchanges; not counted by StopsWritten().
    bool Stop();
    // In a turn: the caller's own Stop, unless its StopCutIn wrote one that no move has followed.
    bool SendOwnStop(StageLine& line);

    // From the first, every turn but Finish's fails. False when closing had begun before.
    bool BeginClose() { return !closed_.exchange(true); }
    bool closed() const { return closed_.load(); }
    // Runs last after everything posted before it, then the line is let go and its thread ends.
    void Finish(const std::function<void(StageLine&)>& last);

private:
    // Asks for Stop and has it written in the line's turn; false once the thread has ended.
    bool postStop(StopRequests::OnWritten written, std::uint64_t* ticket);
    // In the line's turn: the Stops asked for, noting whose they were.
    void writePendingStops();
    bool run(const std::function<void(StageLine&)>& work, Where where);
    // In the line's turn, the hooks of the stage and the link.
    bool beforeEachCommand();
    bool whileAwaitingReply();
    // In the line's turn: Stop now when the StopCutIn of the turn's caller wants it, or wanted it
    // while its caller waited for the turn.
    void writeCutIn(const std::function<bool()>* wanted);

    MoveRecord& record_;
    StageThread thread_;
    std::unique_ptr<StageLine> line_; // made, opened and destroyed on thread_, used in turns
    StopRequests stops_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> giveUpReply_{false};
    bool turnGaveUp_ = false;        // the check of the caller holding the turn gave up
    std::uint64_t workStopBase_ = 0; // of the work holding the turn
    std::optional<Clock::time_point> sendBy_;
    bool sendByPassed_ = false;
    std::atomic<bool> ownStopPending_{false};
    std::atomic<std::uint64_t> ownStopsWritten_{0};
    std::atomic<bool> cutInPending_{false};
    std::atomic<std::uint64_t> cutInsWritten_{0};
    CutInRecord cutIns_; // in turns
};

} // namespace vantik
