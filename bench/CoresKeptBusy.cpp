/*
 * Forks one endlessly looping child per core on construction, and kills and reaps them all on
 * destruction.
 */
#include "CoresKeptBusy.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vantik::bench {

CoresKeptBusy::CoresKeptBusy()
{
    // hardware_concurrency may return 0 when the count is unknown; one child is started even then.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Nothing but the loop: this process has threads, and the child has only this one.
            for (;;)
                asm volatile("" ::: "memory");
        }
        if (pid < 0) {
            // The destructor does not run when the constructor throws, so the children already
            // started are ended here.
            endAll();
            throw std::runtime_error("cannot start the processes that keep the cores busy");
        }
        spinners_.push_back(pid);
    }
}

CoresKeptBusy::~CoresKeptBusy()
{
    endAll();
}

void CoresKeptBusy::endAll()
{
    for (const pid_t pid : spinners_)
        ::kill(pid, SIGKILL);
    for (const pid_t pid : spinners_)
        ::waitpid(pid, nullptr, 0);
    spinners_.clear();
}

} // namespace vantik::bench
