#pragma once

#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vantik {

// The one thread on which a stage's port, link and stage live and every exchange runs. Qt's
// serial port belongs to the thread that made it and needs that thread's event dispatcher,
// while Python calls come from any thread, with or without Qt in the process. Work posted
// runs in order; the thread has a dispatcher but runs no event loop, so nothing else reads
// the port behind an exchange's back.
class StageThread : public QThread {
public:
    StageThread();
    // Runs what was posted, then ends.
    ~StageThread() override;
    StageThread(const StageThread&) = delete;
    StageThread& operator=(const StageThread&) = delete;

    // Runs work here and returns once it has run; false, and work not run, once finished.
    // whileWaiting, when given, is called on the caller's thread every 20 ms until then.
    bool Call(const std::function<void()>& work, const std::function<void()>& whileWaiting = {});
    // Queues work and returns at once; false once finished.
    bool Post(std::function<void()> work);
    // Runs work after everything posted before it, as the last: the thread then ends. Returns
    // once it has.
    void Finish(std::function<void()> work);

protected:
    void run() override;

private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
    bool ending_ = false;
};

} // namespace vantik
