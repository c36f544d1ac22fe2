#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace vantik {

// Stops asked for from any thread and written in the stage's turn: between two exchanges of
// whatever operation holds it, or at once when it is free. Only the turn's holder writes to the
// port.
class StopRequests {
public:
    // Told once the Stop asked for has been handled: whether it reached the port.
    using OnWritten = std::function<void(bool reachedPort)>;

    // From any thread: a Stop is wanted. The ticket is for AwaitWritten; written, when given, is
    // called in the stage's turn once the Stop has gone out (or could not).
    std::uint64_t Ask(OnWritten written = {});
    // Blocks until the Stop of ticket, or one after it, has been handled; true when it reached
    // the port.
    bool AwaitWritten(std::uint64_t ticket);
    // In the stage's turn: writes one Stop for all the requests not yet handled, through
    // sendStop, which says whether it reached the port.
    void WritePending(const std::function<bool()>& sendStop);
    // How many times WritePending has written: an operation that sees this change was cut in
    // on. It changes before AwaitWritten returns.
    std::uint64_t Written() const { return written_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable handled_;
    std::uint64_t asked_ = 0;
    std::uint64_t handledUpTo_ = 0;
    bool lastReachedPort_ = false;
    std::vector<OnWritten> waiting_;
    std::atomic<std::uint64_t> written_{0};
};

} // namespace vantik
