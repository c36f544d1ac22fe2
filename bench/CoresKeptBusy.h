#pragma once

#include <sys/types.h>
#include <vector>

namespace vantik::bench {

// One spinning process per core while it lives: a loaded machine, where a caller that hands
// work to another thread or spins waits longest for the scheduler.
class CoresKeptBusy {
public:
    CoresKeptBusy();
    ~CoresKeptBusy();
    CoresKeptBusy(const CoresKeptBusy&) = delete;
    CoresKeptBusy& operator=(const CoresKeptBusy&) = delete;

    int count() const { return static_cast<int>(spinners_.size()); }

private:
    void endAll();

    std::vector<pid_t> spinners_;
};

} // namespace vantik::bench
