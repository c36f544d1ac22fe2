/*
 * Merges Stop requests from many threads into single writes, using a rising count as ticket and a
 * second count for how far requests have been handled.
 */
#include "StopRequests.h"

namespace vantik {

std::uint64_t StopRequests::Ask(OnWritten written)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (written)
        waiting_.push_back(std::move(written));
    return ++asked_;
}

bool StopRequests::AwaitWritten(std::uint64_t ticket)
{
    std::unique_lock<std::mutex> lock(mutex_);
    handled_.wait(lock, [&] { return handledUpTo_ >= ticket; });
    return lastReachedPort_;
}

void StopRequests::WritePending(const std::function<bool()>& sendStop)
{
    std::uint64_t asked = 0;
    std::vector<OnWritten> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handledUpTo_ == asked_)
            return;
        asked = asked_;
        waiting.swap(waiting_);
    }
    // Outside the lock: asking must never wait for the port.
    const bool reached = sendStop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The count taken before the write, not the present one: if tickets 5 and 6 were pending
        // and 7 came during sendStop, 5 and 6 are released and 7 waits for the next write.
        handledUpTo_ = asked;
        lastReachedPort_ = reached;
        ++written_;
    }
    handled_.notify_all();
    for (const OnWritten& written : waiting)
        written(reached);
}

} // namespace vantik
