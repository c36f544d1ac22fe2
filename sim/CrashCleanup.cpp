#include "CrashCleanup.h"

#include <QFile>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>
#include <list>
#include <mutex>
#include <unistd.h>

namespace vantik::sim {
namespace {

// Written whole before it is published, never changed, never freed: a handler may read it
// while another thread publishes the next.
struct Published {
    QByteArray link;
    QByteArray device;
};
std::atomic<const Published*> published{nullptr};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT,
                                 SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
                                 SIGPWR,  SIGSTKFLT, SIGIO};
struct sigaction previous[NSIG];

bool isFault(int signal, const siginfo_t* info)
{
    return info && info->si_code > 0 &&
           (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
}

// Only async-signal-safe calls.
void removeLinkThenResume(int signal, siginfo_t* info, void*)
{
    if (const Published* p = published.load()) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(p->link.constData(), target, sizeof target - 1);
        if (n >= 0) {
            target[n] = '\0';
            if (std::strcmp(target, p->device.constData()) == 0)
                ::unlink(p->link.constData());
        }
    }
    ::sigaction(signal, &previous[signal], nullptr);
    // A fault comes again on return, with its own address for whoever handles it next;
    // anything else is raised again.
    if (!isFault(signal, info))
        ::raise(signal);
}

} // namespace

void RemoveLinkOnFatalSignals()
{
    struct sigaction action {};
    action.sa_sigaction = removeLinkThenResume;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals)
        ::sigaction(signal, &action, &previous[signal]);
}

void SetLinkToRemove(const QString& link, const QString& device)
{
    static std::mutex mutex;
    static std::list<Published> kept;
    if (link.isEmpty()) {
        published.store(nullptr);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex);
    kept.push_back({QFile::encodeName(link), QFile::encodeName(device)});
    published.store(&kept.back());
}

} // namespace vantik::sim
