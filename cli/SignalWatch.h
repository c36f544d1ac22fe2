#pragma once

#include <array>
#include <chrono>
#include <csignal>

namespace vantik::cli {

// Notes SIGINT, SIGTERM, SIGHUP and SIGQUIT instead of dying of them, so that a moving axis
// can be stopped between two exchanges: the handler only records the signal and writes a byte
// to a pipe that the waits below watch. Ignores SIGPIPE, so that a reader going away cannot
// end the program before it has stopped the axis.
//
// Ctrl-Z (SIGTSTP) suspends the program at once, unless a SuspendHold is alive (an axis may be
// moving): then it is only noted, and the holder stops the axis before it calls
// SuspendIfRequested. One watch at a time; the previous handling comes back when it is
// destroyed.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The first signal noted that ends the program, 0 while there has been none.
    int caught() const;
    // Ctrl-Z came while suspending was held off, and the program has not suspended since.
    bool suspendRequested() const;
    // What interrupts a motion now: the signal caught, else SIGTSTP when requested, else 0.
    int interruption() const;
    // Suspends the program now when Ctrl-Z was noted; returns once it is continued.
    void SuspendIfRequested() const;

    class SuspendHold {
    public:
        SuspendHold();
        ~SuspendHold();
        SuspendHold(const SuspendHold&) = delete;
        SuspendHold& operator=(const SuspendHold&) = delete;
    };

    // Signal: interruption() says which. StopRequest: another program asked for Stop.
    enum class Woke { Signal, Input, StopRequest, Timeout };
    static constexpr std::chrono::milliseconds kForever{-1};
    // Waits up to timeout (kForever: without limit) for a signal or Ctrl-Z, for inputFd (when
    // not -1) to become readable or to end, or for stopRequestFd (when not -1) to be readable.
    Woke wait(std::chrono::milliseconds timeout, int inputFd = -1, int stopRequestFd = -1) const;

    static const char* Name(int signal); // "SIGINT"

private:
    // SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE
    std::array<struct sigaction, 6> previous_{};
};

} // namespace vantik::cli
