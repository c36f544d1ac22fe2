/*
 * Runs queued work one piece at a time under a single turn, which either this thread or a calling
 * thread may hold. Posted work waits in a deque that the loop in run() drains in order; a caller
 * that finds the turn free and the deque empty skips the hand-over and runs its work itself. One
 * mutex guards the deque and both flags, and is never held while work runs, so work may post more.
 */
#include "StageThread.h"

namespace vantik {
namespace {
// The stage thread whose turn this thread holds while its work runs, if any.
thread_local const StageThread* turnHeld = nullptr;
} // namespace

StageThread::StageThread()
{
    start();
}

StageThread::~StageThread()
{
    Finish({});
}

bool StageThread::holdsTurn() const
{
    return turnHeld == this;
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
        // Set and notified under the lock: the waiter's locals live on its stack, and it cannot
        // return and destroy them before this notify is over.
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
        // Unlocked during the callback, so finished work can set done without waiting for it; the
        // next wait_for tests done before it sleeps.
        lock.unlock();
        whileWaiting();
        lock.lock();
    }
    return true;
}

bool StageThread::takeFreeTurn()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Queued work counts as well as running work, otherwise a direct caller would overtake what
    // was posted earlier.
    if (ending_ || running_ || !work_.empty())
        return false;
    running_ = true;
    return true;
}

void StageThread::releaseTurn()
{
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        waiting = !work_.empty() || ending_;
    }
    // Wakes this thread only when there is something for it.
    if (waiting)
        posted_.notify_one();
}

bool StageThread::Run(const std::function<void()>& work, const std::function<void()>& whileWaiting)
{
    // Nested work must not queue: it would wait for a turn that its own caller gives up only after
    // it returns.
    if (QThread::currentThread() == this || holdsTurn()) {
        work();
        return true;
    }
    if (!takeFreeTurn())
        return Call(work, whileWaiting);
    struct Held {
        StageThread* thread;
        explicit Held(StageThread* t)
            : thread(t)
        {
            turnHeld = t;
        }
        ~Held()
        {
            // Cleared before the release, while the turn is still held. As a destructor this also
            // runs when work throws, so the turn is not left taken.
            turnHeld = nullptr;
            thread->releaseTurn();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
    } held(this);
    work();
    return true;
}

void StageThread::Finish(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After a first Finish the work is dropped, but the call still waits for the thread to
        // end; the destructor relies on this.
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
            posted_.wait(lock, [&] { return !running_ && (ending_ || !work_.empty()); });
            // Empty here means ending_ is set, so the thread leaves only after the queue is
            // drained: with two pieces posted and then Finish(w), it runs both, then w, then
            // returns.
            if (work_.empty())
                return;
            work = std::move(work_.front());
            work_.pop_front();
            running_ = true;
        }
        work();
        // No notify is needed, since only this loop waits on posted_ and it tests the queue again
        // next.
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
    }
}

} // namespace vantik
