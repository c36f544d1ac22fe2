#include "SignalWatch.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vantik::cli {
namespace {

constexpr std::array kWatched{SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t firstSignal = 0;
int wakePipe[2] = {-1, -1};

void note(int signal)
{
    const int saved = errno;
    if (firstSignal == 0)
        firstSignal = signal;
    const char byte = 1;
    (void)!::write(wakePipe[1], &byte, 1); // full pipe: a wake-up is pending already
    errno = saved;
}

} // namespace

SignalWatch::SignalWatch()
{
    firstSignal = 0;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wakePipe[0] = wakePipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kWatched.size(); ++i)
        ::sigaction(kWatched[i], &action, &previous_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_[kWatched.size()]);
}

SignalWatch::~SignalWatch()
{
    for (std::size_t i = 0; i < kWatched.size(); ++i)
        ::sigaction(kWatched[i], &previous_[i], nullptr);
    ::sigaction(SIGPIPE, &previous_[kWatched.size()], nullptr);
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

SignalWatch::Woke SignalWatch::wait(std::chrono::milliseconds timeout, int inputFd) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        if (caught())
            return Woke::Signal;
        pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {inputFd, POLLIN, 0}};
        int left = -1;
        if (timeout != kForever) {
            left =
                int(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (left <= 0)
                return Woke::Timeout;
        }
        const int ready = ::poll(fds, inputFd >= 0 ? 2 : 1, left);
        if (ready < 0 && errno != EINTR)
            return Woke::Timeout;
        char drain[16];
        while (::read(wakePipe[0], drain, sizeof drain) > 0) {
        }
        if (caught())
            return Woke::Signal;
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
            return Woke::Input;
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
    default:
        return "signal";
    }
}

} // namespace vantik::cli
