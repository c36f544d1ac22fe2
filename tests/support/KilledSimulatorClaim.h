#pragma once

#include "SimulatorClaim.h"

#include <QString>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vantik::test {

// What a vantik-sim killed by SIGKILL leaves beside link: its claim naming device, which nobody
// holds any more. Taken in a process of its own that SIGKILL then ends.
inline bool LeaveClaimOfAKilledSimulator(const QString& link, const QString& device)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const auto claim = SimulatorClaim::Take(link, device, nullptr);
        ::raise(claim ? SIGKILL : SIGTERM);
        ::_exit(1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == SIGKILL;
}

} // namespace vantik::test
