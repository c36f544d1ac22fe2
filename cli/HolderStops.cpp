/*
 * Passes Stop requests from the service's thread to the command's thread. The handler queues each
 * reply and raises an eventfd; WritePending takes the whole queue, stops the stage once and gives
 * that one result to every reply.
 */
#include "HolderStops.h"

#include "Stage.h"

#include <sys/eventfd.h>
#include <unistd.h>

namespace vantik::cli {

HolderStops::HolderStops()
    : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

HolderStops::~HolderStops()
{
    if (fd_ >= 0)
        ::close(fd_);
}

StopService::StopWanted HolderStops::handler()
{
    // The handler captures this, so the object must outlive whatever may still call it.
    return [this](StopService::Reply reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(std::move(reply));
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t woken = ::write(fd_, &one, sizeof one);
    };
}

bool HolderStops::WritePending(Stage& stage)
{
    std::vector<StopService::Reply> replies;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.empty())
            return false;
        // Queue and eventfd are emptied under one lock, so a later request raises the descriptor
        // again.
        replies.swap(waiting_);
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(fd_, &count, sizeof count);
    }
    const bool reachedPort = stage.Stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++written_;
    }
    for (const StopService::Reply& reply : replies)
        reply(reachedPort);
    return reachedPort;
}

std::uint64_t HolderStops::written() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return written_;
}

} // namespace vantik::cli
