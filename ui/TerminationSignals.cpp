/*
 * Carries a signal out of its handler through a pipe: the handler writes one byte, the notifier
 * wakes the event loop, and drain empties the pipe and makes the call.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vantik {
namespace {

constexpr std::array kSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// At file scope because a signal handler is given no object; -1 means that no instance holds the
// handlers.
int writeEnd = -1;
std::array<struct sigaction, kSignals.size()> previous{};

extern "C" void noteSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // A full pipe already holds a note; nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent)
    , onSignal_(std::move(onSignal))
{
    // A second instance, or a failed pipe, leaves notifier_ null, by which the destructor and
    // pending know there is nothing to undo or poll.
    if (writeEnd >= 0 || ::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    writeEnd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::drain);
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler != SIG_IGN)
            sigaction(kSignals[i], &action, nullptr);
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!notifier_)
        return;
    delete notifier_;
    // The handlers go back before the pipe closes, so that a late signal cannot write to a closed
    // or reused descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        sigaction(kSignals[i], &previous[i], nullptr);
    writeEnd = -1;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
}

bool TerminationSignals::pending() const
{
    // The note stays in the pipe until the event loop drains it.
    if (!notifier_)
        return false;
    pollfd note{pipe_[0], POLLIN, 0};
    return ::poll(&note, 1, 0) > 0 && (note.revents & POLLIN) != 0;
}

void TerminationSignals::drain()
{
    char bytes[16];
    while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
    }
    // Signals that came close together, say SIGTERM then SIGINT, share this one call; one that
    // arrives during it leaves a new byte and so gets another.
    onSignal_();
}

} // namespace vantik
