#pragma once

#include <array>
#include <chrono>
#include <csignal>

namespace vantik::cli {

// Notes SIGINT, SIGTERM and SIGHUP instead of dying of them, so that a moving axis can be
// stopped between two exchanges: the handler only records the signal and writes a byte to a
// pipe that the waits below watch. Ignores SIGPIPE, so that a reader going away cannot end the
// program before it has stopped the axis. One at a time; the previous handling comes back when
// it is destroyed.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // The first signal noted, 0 while there has been none.
    int caught() const;

    enum class Woke { Signal, Input, Timeout };
    static constexpr std::chrono::milliseconds kForever{-1};
    // Waits up to timeout (kForever: without limit) for a signal, or for inputFd (when not -1)
    // to become readable or to end.
    Woke wait(std::chrono::milliseconds timeout, int inputFd = -1) const;

    static const char* Name(int signal); // "SIGINT"

private:
    std::array<struct sigaction, 4> previous_{}; // SIGINT, SIGTERM, SIGHUP, SIGPIPE
};

} // namespace vantik::cli
