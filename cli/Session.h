#pragma once

#include "Answer.h"
#include "LiveLine.h"
#include "Request.h"
#include "SignalWatch.h"
#include "Stage.h"

#include <chrono>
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

    Session(const Target& target, const SignalWatch& watch, LiveLine& live, JogMode jogMode);

    Answer Run(const Request& request);

    // A jog started in the background and not known to have ended.
    bool Jogging() const { return joggingAxis_ != 0; }
    // The refresh the window runs while a jog goes on; notes when the axis has stopped.
    void RefreshJog();
    // Stop, and the refresh after it, for a jog in the background.
    Answer StopJog();

private:
    using Clock = std::chrono::steady_clock;

    std::optional<Answer> open();
    std::optional<Answer> connect(int axis);
    Answer refreshed(Command command, int axis);
    Answer stop(int axis);
    Answer move(const Request& request);
    Answer jog(const Request& request);
    // Waits for the axis to stop, refreshing as the window does meanwhile, then refreshes.
    Answer finishMove(Command command, int axis, std::optional<Clock::time_point> deadline);
    Answer stopAfterSignal(Command command, int axis);
    Answer answer(Command command, int axis, const AxisReading& reading) const;
    void setJogging(int axis);

    Target target_;
    const SignalWatch& watch_;
    LiveLine& live_;
    JogMode jogMode_;
    SerialPort port_;
    ControllerLink link_;
    Stage stage_;
    int selectedAxis_ = 0; // on the open link; 0 when none is
    std::optional<AxisReading> justConnected_;
    int joggingAxis_ = 0;
    std::optional<SignalWatch::SuspendHold> jogHold_; // Ctrl-Z stops the jog first
};

} // namespace vantik::cli
