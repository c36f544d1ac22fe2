#include "StageThread.h"

namespace vantik {

StageThread::StageThread()
{
    start();
}

StageThread::~StageThread()
{
    Finish({});
}

bool StageThread::Post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ending_)
            return false;
        work_.push_back(std::move(work));
    }
    posted_.notify_one();
    return true;
}

bool StageThread::Call(const std::function<void()>& work, const std::function<void()>& whileWaiting)
{
    if (QThread::currentThread() == this) {
        work();
        return true;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    const bool posted = Post([&] {
        work();
        std::lock_guard<std::mutex> lock(doneMutex);
        done = true;
        doneChanged.notify_one();
    });
    if (!posted)
        return false;
    std::unique_lock<std::mutex> lock(doneMutex);
    if (!whileWaiting) {
        doneChanged.wait(lock, [&] { return done; });
        return true;
    }
    while (!doneChanged.wait_for(lock, std::chrono::milliseconds(20), [&] { return done; })) {
        lock.unlock();
        whileWaiting();
        lock.lock();
    }
    return true;
}

void StageThread::Finish(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ending_ && work)
            work_.push_back(std::move(work));
        ending_ = true;
    }
    posted_.notify_one();
    wait();
}

void StageThread::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            posted_.wait(lock, [&] { return ending_ || !work_.empty(); });
            if (work_.empty())
                return;
            work = std::move(work_.front());
            work_.pop_front();
        }
        work();
    }
}

} // namespace vantik
