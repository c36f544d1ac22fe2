#include "LineTurns.h"

#include <utility>

namespace vantik {
namespace {

// The interrupted check of this thread's InterruptibleCalls, if one lives.
thread_local const std::function<bool()>* interruptedCheck = nullptr;

} // namespace

InterruptibleCalls::InterruptibleCalls(std::function<bool()> interrupted)
    : interrupted_(std::move(interrupted))
    , previous_(interruptedCheck)
{
    interruptedCheck = &interrupted_;
}

InterruptibleCalls::~InterruptibleCalls()
{
    interruptedCheck = previous_;
}

LineTurns::LineTurns(MoveRecord& record)
    : record_(record)
{
    thread_.Call([this] {
        line_ = std::make_unique<StageLine>();
        line_->stage.SetBeforeEachCommand([this] { return beforeEachCommand(); });
        line_->link.SetWhileAwaitingReply([this] { return whileAwaitingReply(); });
        line_->port.serveStopRequests(
            [this](StopService::Reply reply) { postStop(std::move(reply), nullptr); });
    });
}

bool LineTurns::OnLine(std::uint64_t stopBase, const std::function<void(StageLine&)>& work,
                       Where where)
{
    return run(
        [&](StageLine& line) {
            workStopBase_ = stopBase;
            work(line);
        },
        where);
}

bool LineTurns::OnLine(const std::function<void(StageLine&)>& work)
{
    return run(work, Where::AnyThread);
}

bool LineTurns::run(const std::function<void(StageLine&)>& work, Where where)
{
    const std::function<bool()>* interrupted = interruptedCheck;
    const std::function<bool()>* cutIn = StopCutIn::OfThisThread();
    bool gaveUp = false;
    const auto whileWaiting = [&] {
        if (interrupted && (gaveUp || (*interrupted)()))
            gaveUp = giveUpReply_ = true;
        // Another thread holds the turn, or the line's thread runs this work: it writes the Stop
        // between two of its commands or while it awaits a reply.
        if (cutIn && record_.AnyToHalt() && !cutInPending_ && (*cutIn)()) {
            cutInPending_ = true;
            thread_.Post([this] {
                if (line_)
                    writeCutIn(nullptr);
            });
        }
    };
    const auto turn = [&] {
        if (!line_)
            return;
        work(*line_);
        // What the caller's own check gave up, running on its thread, ends with its work.
        if (turnGaveUp_) {
            turnGaveUp_ = false;
            giveUpReply_ = false;
        }
    };
    const std::function<void()> waiting =
        interrupted || cutIn ? std::function<void()>(whileWaiting) : std::function<void()>();
    const bool ran =
        where == Where::StageThread ? thread_.Call(turn, waiting) : thread_.Run(turn, waiting);
    if (gaveUp)
        giveUpReply_ = false;
    return ran && !closed_;
}

void LineTurns::SendOnlyUntil(std::optional<Clock::time_point> sendBy)
{
    sendBy_ = sendBy;
    sendByPassed_ = false;
}

StopSource LineTurns::SourceSince(const StopMark& mark) const
{
    if (ownStopsWritten_.load() != mark.own || cutInsWritten_.load() != mark.cutIn)
        return StopSource::ThisProgram;
    if (stops_.Written() != mark.written)
        return StopSource::OtherProgram;
    return StopSource::None;
}

bool LineTurns::beforeEachCommand()
{
    writePendingStops();
    writeCutIn(nullptr);
    cutIns_.CommandSent();
    if (sendBy_ && Clock::now() > *sendBy_) {
        sendByPassed_ = true;
        return false;
    }
    return stops_.Written() == workStopBase_;
}

bool LineTurns::whileAwaitingReply()
{
    // A Stop asked for goes out at once, also while the controller is silent.
    writePendingStops();
    writeCutIn(cutIns_.LateCheck());
    // Work that runs on its caller's thread asks the caller's check here (the line's thread
    // has none: its callers ask theirs while they wait).
    if (interruptedCheck && !turnGaveUp_ && (*interruptedCheck)())
        turnGaveUp_ = giveUpReply_ = true;
    return !giveUpReply_;
}

bool LineTurns::SendStop(StageLine& line)
{
    if (!line.link.SendStop())
        return false;
    record_.NoteStopped();
    return true;
}

void LineTurns::writeCutIn(const std::function<bool()>* wanted)
{
    const bool pending = cutInPending_.exchange(false);
    if (!record_.AnyToHalt() || !line_->link.CanSendStop() || !(pending || (wanted && (*wanted)())))
        return;
    if (!SendStop(*line_))
        return;
    cutIns_.Written(record_.MovesSent());
    ++cutInsWritten_;
}

bool LineTurns::SendOwnStop(StageLine& line)
{
    if (cutIns_.TakeCover(record_.MovesSent()))
        return true;
    return SendStop(line);
}

void LineTurns::writePendingStops()
{
    stops_.WritePending([this] {
        const bool own = ownStopPending_.exchange(false);
        if (!line_->link.SendStop())
            return false;
        if (own)
            ++ownStopsWritten_;
        record_.NoteStopped(own ? StopSource::ThisProgram : StopSource::OtherProgram);
        return true;
    });
}

bool LineTurns::postStop(StopRequests::OnWritten written, std::uint64_t* ticket)
{
    const std::uint64_t asked = stops_.Ask(std::move(written));
    if (ticket)
        *ticket = asked;
    // Written at once when the thread is idle, else by whatever runs there between two of its
    // exchanges, else once that has ended.
    return thread_.Post([this] {
        if (line_)
            writePendingStops();
    });
}

bool LineTurns::RequestStop()
{
    ownStopPending_ = true;
    std::uint64_t ticket = 0;
    if (!postStop({}, &ticket))
        return false;
    return stops_.AwaitWritten(ticket);
}

bool LineTurns::Stop()
{
    bool reached = false;
    OnLine([&](StageLine& line) { reached = SendOwnStop(line); });
    return reached;
}

void LineTurns::Finish(const std::function<void(StageLine&)>& last)
{
    thread_.Finish([this, last] {
        last(*line_);
        line_.reset();
    });
}

} // namespace vantik
