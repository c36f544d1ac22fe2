#include "StopRequests.h"

#include "ControllerLink.h"

namespace vantik {

std::uint64_t StopRequests::Ask()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ++asked_;
}

bool StopRequests::AwaitWritten(std::uint64_t ticket)
{
    std::unique_lock<std::mutex> lock(mutex_);
    handled_.wait(lock, [&] { return handledUpTo_ >= ticket; });
    return lastReachedPort_;
}

void StopRequests::WritePending(ControllerLink& link)
{
    std::uint64_t asked = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handledUpTo_ == asked_)
            return;
        asked = asked_;
    }
    // Outside the lock: asking must never wait for the port.
    const bool reached = link.SendStop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        handledUpTo_ = asked;
        lastReachedPort_ = reached;
        ++written_;
    }
    handled_.notify_all();
}

} // namespace vantik
