#include "EndingSignals.h"

#include "StageSession.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vantik::python {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

int noted[2] = {-1, -1}; // the self-pipe: the handler writes the signal's number
std::vector<int> ours;   // the signals whose handler is ours

std::mutex& sessionsMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<StageSession*>& sessions()
{
    static std::set<StageSession*> watched;
    return watched;
}

void onEndingSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = write(noted[1], &byte, 1);
    errno = saved;
}

void endAs(int number)
{
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    kill(getpid(), number);
    // A core dump (SIGQUIT) ends the process a moment after kill() returns.
    struct timespec moment {1, 0};
    while (nanosleep(&moment, &moment) != 0 && errno == EINTR) {
    }
    // Every thread blocks it: end with the status a shell gives that signal.
    _exit(128 + number);
}

void watch()
{
    for (;;) {
        unsigned char number = 0;
        const ssize_t got = read(noted[0], &number, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1)
            return;
        {
            const std::lock_guard<std::mutex> lock(sessionsMutex());
            for (StageSession* session : sessions())
                if (session->AnyMayMove())
                    session->RequestStop();
        }
        endAs(number);
    }
}

// A child of fork() has no thread of ours to send Stop: the default comes back.
void inChild()
{
    for (const int number : ours)
        signal(number, SIG_DFL);
}

} // namespace

void StopOnEndingSignals()
{
    if (noted[0] >= 0 || pipe2(noted, O_CLOEXEC) != 0)
        return;
    for (const int number : kEndingSignals) {
        struct sigaction now {};
        if (sigaction(number, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) ||
            now.sa_handler != SIG_DFL)
            continue;
        struct sigaction handler {};
        handler.sa_handler = &onEndingSignal;
        sigemptyset(&handler.sa_mask);
        handler.sa_flags = SA_RESTART;
        if (sigaction(number, &handler, nullptr) == 0)
            ours.push_back(number);
    }
    if (ours.empty())
        return;
    std::thread(&watch).detach();
    pthread_atfork(nullptr, nullptr, &inChild);
}

void WatchSession(StageSession* session)
{
    const std::lock_guard<std::mutex> lock(sessionsMutex());
    sessions().insert(session);
}

void UnwatchSession(StageSession* session)
{
    const std::lock_guard<std::mutex> lock(sessionsMutex());
    sessions().erase(session);
}

} // namespace vantik::python
