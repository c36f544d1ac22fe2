#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vantik {

class ControllerLink;

// Stops asked for from any thread and written by the stage's thread: between two exchanges of
// whatever operation it runs, or at once when it is idle. Only one thread writes to the port.
class StopRequests {
public:
    // From any thread: a Stop is wanted. The ticket is for AwaitWritten.
    std::uint64_t Ask();
    // Blocks until the Stop of ticket, or one after it, has been handled; true when it reached
    // the port.
    bool AwaitWritten(std::uint64_t ticket);
    // On the stage's thread: writes one Stop for all the requests not yet handled.
    void WritePending(ControllerLink& link);
    // How many times WritePending has written: an operation that sees this change was cut in
    // on. It changes before AwaitWritten returns.
    std::uint64_t Written() const { return written_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable handled_;
    std::uint64_t asked_ = 0;
    std::uint64_t handledUpTo_ = 0;
    bool lastReachedPort_ = false;
    std::atomic<std::uint64_t> written_{0};
};

} // namespace vantik
