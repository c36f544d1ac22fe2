/*
 * Carries snapshots from the lines' threads to the devices through one queue and one thread.
 * Post() queues under mutex_; run() takes the snapshots in order, finds the device by line and
 * axis, and pushes with mutex_ let go. pushing_ marks the device in use meanwhile, and
 * Unregister() waits for it to change.
 */
#include "EventPusher.h"

#include "MotorDevice.h"

namespace vantik::tango {

// thread_ is declared last, so the mutex, queue and map exist before run() starts.
EventPusher::EventPusher() : thread_([this] { run(); }) {}

EventPusher::~EventPusher()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void EventPusher::Register(const AxisLine* line, int axis, MotorDevice* device)
{
    const std::lock_guard lock(mutex_);
    devices_[{line, axis}] = device;
}

void EventPusher::Unregister(MotorDevice* device)
{
    std::unique_lock lock(mutex_);
    // pushing_ changes only under mutex_, so no new push to device can begin between this wait and
    // the erase.
    changed_.wait(lock, [&] { return pushing_ != device; });
    std::erase_if(devices_, [device](const auto& entry) { return entry.second == device; });
}

void EventPusher::Post(const AxisLine* line, int axis, const AxisSnapshot& snapshot)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.emplace_back(Key{line, axis}, snapshot);
    }
    changed_.notify_all();
}

void EventPusher::run()
{
    // Tango's monitors want to know the thread that takes them.
    omni_thread::ensure_self self;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        const auto [key, snapshot] = std::move(queue_.front());
        queue_.pop_front();
        const auto found = devices_.find(key);
        if (found == devices_.end())
            continue;
        pushing_ = found->second;
        lock.unlock();
        try {
            const Tango::AutoTangoMonitor sync(&pushing_->get_dev_monitor());
            pushing_->PushChanges(snapshot);
        } catch (const Tango::DevFailed&) {
            // A monitor not had in time: the next snapshot pushes again.
        }
        lock.lock();
        pushing_ = nullptr;
        changed_.notify_all();
    }
}

} // namespace vantik::tango
