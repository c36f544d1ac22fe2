#pragma once

#include "Answer.h"
#include "AxisProfile.h"
#include "HolderStops.h"
#include "LiveLine.h"
#include "Request.h"
#include "SignalWatch.h"
#include "Stage.h"

#include <chrono>
#include <functional>
#include <optional>

namespace vantik::cli {

// The commands over one open link, with the window's traffic for each. Before a command it
// connects as the window does when a port or an axis is chosen: opens the port when the link
// is not ready, selects the axis and checks it; an axis that fails the check is not moved, and
// neither is one that is busy. Every way out of a motion but its own end sends Stop: a signal
// or Ctrl-Z noted while the axis moves, a failed exchange, a timeout.
class Session {
public:
    // A jog in the background answers as soon as it has started; otherwise a jog runs until a
    // signal, its time or a limit ends it.
    enum class JogMode { UntilEnded, InBackground };

    // While it holds the port, Stop requests of other programs are served: each goes out
    // between two exchanges, and a movement of the command it cut in on is not sent after it.
    Session(const Target& target, const SignalWatch& watch, LiveLine& live, JogMode jogMode);
    ~Session();

    Answer Run(const Request& request);

    // Asked between the polls of a waited move: true ends the move with Stop, and its answer
    // says it was stopped. It must return soon: the axis is moving meanwhile.
    void StopWaitsWhen(std::function<bool()> stopRequested)
    {
        stopRequested_ = std::move(stopRequested);
    }

    // Readable while another program's Stop request waits; ServeStopRequest writes it.
    int StopRequestFd() const { return holderStops_.fd(); }
    void ServeStopRequest();

    // A jog started in the background and not known to have ended.
    bool Jogging() const { return joggingAxis_ != 0; }
    // The refresh the window runs while a jog goes on; notes when the axis has stopped.
    void RefreshJog();
    // Stop, and the refresh after it, for a jog in the background.
    Answer StopJog();

private:
    using Clock = std::chrono::steady_clock;

    Answer run(const Request& request);
    std::optional<Answer> open();
    std::optional<Answer> connect(int axis);
    // None for a device given by path.
    std::optional<ProfileReading> profileOf(int axis) const;
    Answer execute(const Request& request, const AxisProfile& profile);
    Answer refreshed(Command command, int axis);
    Answer stop(int axis);
    // The reading a move is checked by: connecting's, else a refresh now.
    AxisOutcome readingBeforeMove(int axis);
    Answer move(const Request& request, const AxisProfile& profile);
    Answer jog(const Request& request, const AxisProfile& profile);
    // Waits for the axis to stop, refreshing as the window does meanwhile, then refreshes.
    Answer finishMove(Command command, int axis, std::optional<Clock::time_point> deadline);
    Answer stopAfterSignal(Command command, int axis);
    Answer answer(Command command, int axis, const AxisReading& reading) const;
    void setJogging(int axis);

    Target target_;
    ProfileFiles files_ = ProfileFiles::Standard();
    std::function<bool()> stopRequested_;
    const SignalWatch& watch_;
    LiveLine& live_;
    JogMode jogMode_;
    HolderStops holderStops_; // outlives the port that serves them
    std::uint64_t stopsBeforeRun_ = 0;
    SerialPort port_;
    ControllerLink link_;
    Stage stage_;
    int selectedAxis_ = 0; // on the open link; 0 when none is
    std::optional<AxisReading> justConnected_;
    int joggingAxis_ = 0;
    std::optional<SignalWatch::SuspendHold> jogHold_; // Ctrl-Z stops the jog first
};

} // namespace vantik::cli
