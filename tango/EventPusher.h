#pragma once

#include "AxisLine.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace vantik::tango {

class MotorDevice;

// Hands each new snapshot of an axis to its device on a thread of its own, which pushes the
// events under the device's monitor. The line's thread only queues: it never waits for Tango,
// so no client call that waits for the line can wait on it in turn.
class EventPusher {
public:
    EventPusher();
    // Pushes what is queued, then ends.
    ~EventPusher();
    EventPusher(const EventPusher&) = delete;
    EventPusher& operator=(const EventPusher&) = delete;

    void Register(const AxisLine* line, int axis, MotorDevice* device);
    // Returns once no push to device is under way.
    void Unregister(MotorDevice* device);
    // From the line's thread; returns at once.
    void Post(const AxisLine* line, int axis, const AxisSnapshot& snapshot);

private:
    using Key = std::pair<const AxisLine*, int>;
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::pair<Key, AxisSnapshot>> queue_;
    std::map<Key, MotorDevice*> devices_;
    MotorDevice* pushing_ = nullptr;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace vantik::tango
