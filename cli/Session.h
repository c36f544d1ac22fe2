#pragma once

#include "Answer.h"
#include "LiveLine.h"
#include "Request.h"
#include "SignalWatch.h"
#include "StageSession.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vantik::cli {

// The commands over one open link, with the window's traffic for each, on the stage's one
// sequence. Before a command it connects as the window does when a port or an axis is chosen:
// opens the port when the link is not ready, selects the axis and checks it; an axis that fails
// the check is not moved, and neither is one that is busy. Every way out of a motion but its
// own end sends Stop: a signal or Ctrl-Z noted while the axis moves, a failed exchange, a
// timeout, and for the shell the end of its input.
class Session {
public:
    // A jog in the background answers as soon as it has started (the shell's); otherwise a jog
    // runs until a signal, its time or a limit ends it, and a move not waited for runs on after
    // the command has ended.
    enum class JogMode { UntilEnded, InBackground };

    // While it holds the port, Stop requests of other programs are served: each goes out
    // between two exchanges, and a movement of the command it cut in on is not sent after it.
    Session(const LineChoice& target, const SignalWatch& watch, LiveLine& live, JogMode jogMode);
    ~Session();

    // One answer for each axis of the request, in its order: for an axis list, status and
    // position read each axis in turn, stop sends Stop once (it carries no axis) and then reads
    // each, and wait waits until all are at rest. After a failure of the line the axes not yet
    // read get no answer: the failure says why.
    std::vector<Answer> Run(const Request& request);

    // Asked between the polls of a waited move: true ends the move with Stop, and its answer
    // says it was stopped. It must return soon: the axis is moving meanwhile.
    void StopWaitsWhen(std::function<bool()> stopRequested)
    {
        stopRequested_ = std::move(stopRequested);
    }

    // A jog started in the background and not known to have ended.
    bool Jogging() const { return joggingAxis_ != 0; }
    // The refresh the window runs while a jog goes on; notes when the axis has stopped.
    void RefreshJog();
    // Stop, and the refresh after it, for a jog in the background.
    Answer StopJog();

private:
    Answer run(const Request& request);
    std::vector<Answer> runOnList(const Request& request);
    // After a failure: whether the next axis of a list may still be read.
    bool linkHeld(const Answer& answer);
    std::optional<Answer> open();
    std::optional<Answer> connect(int axis);
    Answer execute(const Request& request);
    Answer refreshed(Command command, int axis);
    // Stop once, then each axis read.
    std::vector<Answer> stop(const std::vector<int>& axes);
    Answer readAfterStop(int axis, bool sent);
    std::vector<Answer> waitOnList(const Request& request);
    Answer move(const Request& request);
    Answer jog(const Request& request);
    // Waits for the axes to stop, refreshing as the window does meanwhile, then refreshes
    // each: an answer for each axis, in their order.
    std::vector<Answer> finishMoves(Command command, const std::vector<int>& axes,
                                    std::optional<double> timeoutSeconds);
    Answer finishMove(Command command, int axis, std::optional<double> timeoutSeconds)
    {
        return finishMoves(command, {axis}, timeoutSeconds).front();
    }
    // What a wait shows and why it was called off.
    struct WaitShown {
        std::map<int, QString> lines; // the live line: each axis's last refresh
        bool stopLine = false;        // a stop line of the shell called it off
    };
    WaitRequest waitRequest(WaitShown& shown, std::optional<double> timeoutSeconds);
    // A wait called off, in the command's words.
    Failure calledOff(const WaitShown& shown) const;
    Answer answer(Command command, int axis, const AxisReading& reading) const;
    Answer failed(const StageResult& result, Command command, int axis);
    void setJogging(int axis);
    // A Stop since the jog's request (another program's, served while the shell waited for a
    // line) ended the jog in the background.
    void noteJogStopped();

    StageSession session_;
    std::function<bool()> stopRequested_;
    const SignalWatch& watch_;
    // A signal or Ctrl-Z during a move: Stop goes out at once, also in the middle of a wait
    // for a slow reply.
    const StageSession::StopCutIn stopOnSignal_;
    LiveLine& live_;
    JogMode jogMode_;
    std::optional<StopMark> request_; // when the request being run began; none for stop
    int joggingAxis_ = 0;
    StopMark jogSince_;
    std::optional<SignalWatch::SuspendHold> jogHold_; // Ctrl-Z stops the jog first
};

} // namespace vantik::cli
