/*
 * Turns termination signals and Ctrl-Z into flags, and wakes a waiting poll through a pipe. The
 * handlers set file-wide variables and write a byte; wait polls the pipe with up to two other
 * descriptors and then looks at the flags. Ctrl-Z suspends at once unless a SuspendHold exists;
 * then SuspendIfRequested does it later. Handlers, flags and pipe belong to the whole process, so
 * only one SignalWatch may exist at a time.
 */
#include "SignalWatch.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vantik::cli {
namespace {

// The positions match those in previous_, where SIGTSTP and SIGPIPE follow at 4 and 5.
constexpr std::array kWatched{SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t firstSignal = 0;
volatile std::sig_atomic_t suspendWanted = 0;
volatile std::sig_atomic_t suspendHolds = 0;
int wakePipe[2] = {-1, -1};
struct sigaction onSuspend {};

void wake()
{
    const char byte = 1;
    (void)!::write(wakePipe[1], &byte, 1); // full pipe: a wake-up is pending already
}

void note(int signal)
{
    // The write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    // The first signal wins: SIGTERM after SIGINT still reports SIGINT.
    if (firstSignal == 0)
        firstSignal = signal;
    wake();
    errno = saved;
}

// Async-signal-safe: also runs inside the handler, where SIGTSTP is blocked until it returns.
void suspendNow()
{
    // Cleared before suspending, so that a later Ctrl-Z counts as a new one.
    suspendWanted = 0;
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGTSTP, &byDefault, nullptr);
    // Inside the handler the raised signal would otherwise stay pending and not suspend.
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::raise(SIGTSTP); // returns once continued
    ::sigaction(SIGTSTP, &onSuspend, nullptr);
}

void noteSuspend(int)
{
    const int saved = errno;
    if (suspendHolds > 0) {
        suspendWanted = 1;
        wake();
    } else {
        suspendNow();
    }
    errno = saved;
}

} // namespace

SignalWatch::SignalWatch()
{
    // Flags and pipe are set up before the handlers, or an early signal would be wiped out.
    firstSignal = 0;
    suspendWanted = 0;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    // Interrupted reads and writes resume, while poll still returns with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kWatched.size(); ++i)
        ::sigaction(kWatched[i], &action, &previous_[i]);
    onSuspend = action;
    onSuspend.sa_handler = noteSuspend;
    ::sigaction(SIGTSTP, &onSuspend, &previous_[kWatched.size()]);
    struct sigaction ignore {};
    // Writing to a closed pipe then fails with EPIPE instead of ending the program.
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_[kWatched.size() + 1]);
}

SignalWatch::~SignalWatch()
{
    for (std::size_t i = 0; i < kWatched.size(); ++i)
        ::sigaction(kWatched[i], &previous_[i], nullptr);
    ::sigaction(SIGTSTP, &previous_[kWatched.size()], nullptr);
    ::sigaction(SIGPIPE, &previous_[kWatched.size() + 1], nullptr);
    // Closed only after the handlers are restored, since they write to it.
    for (int& fd : wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int SignalWatch::caught() const
{
    return firstSignal;
}

bool SignalWatch::suspendRequested() const
{
    return suspendWanted != 0;
}

int SignalWatch::interruption() const
{
    if (caught())
        return caught();
    return suspendRequested() ? SIGTSTP : 0;
}

void SignalWatch::SuspendIfRequested() const
{
    if (suspendRequested())
        suspendNow();
}

SignalWatch::SuspendHold::SuspendHold()
{
    // A count, because holds overlap: a wait during a background jog makes it 2.
    suspendHolds = suspendHolds + 1;
}

SignalWatch::SuspendHold::~SuspendHold()
{
    suspendHolds = suspendHolds - 1;
}

SignalWatch::Woke SignalWatch::wait(std::chrono::milliseconds timeout, int inputFd,
                                    int stopRequestFd) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Checked before polling, as an earlier wait may have drained the byte of this signal.
        if (interruption())
            return Woke::Signal;
        // A descriptor of -1 is left out by poll itself.
        pollfd fds[3] = {{wakePipe[0], POLLIN, 0}, {inputFd, POLLIN, 0}, {stopRequestFd, POLLIN, 0}};
        // Poll takes -1 as no limit. Time left is rounded up, since 0 would make the loop spin
        // until the deadline.
        int left = -1;
        if (timeout != kForever) // a timeout of 0 still looks once
            left = std::max(
                0, int(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now())
                           .count()));
        const int ready = ::poll(fds, 3, left);
        if (ready < 0 && errno != EINTR)
            return Woke::Timeout;
        char drain[16];
        // A byte left behind would wake the next poll for nothing.
        while (::read(wakePipe[0], drain, sizeof drain) > 0) {
        }
        if (interruption())
            return Woke::Signal;
        if (ready > 0 && (fds[2].revents & POLLIN))
            return Woke::StopRequest;
        // A hang-up counts as input, so that the reader finds the end.
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
            return Woke::Input;
        if (timeout != kForever && Clock::now() >= deadline)
            return Woke::Timeout;
    }
}

const char* SignalWatch::Name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    case SIGTSTP:
        return "SIGTSTP";
    default:
        return "signal";
    }
}

} // namespace vantik::cli
