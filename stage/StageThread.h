#pragma once

#include <QThread>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace vantik {

// The one thread that owns a stage's port, link and stage, and the turn that every exchange
// takes. Qt's serial port belongs to the thread that made it and opens and closes there, while
// Python calls come from any thread, with or without Qt in the process. Work runs one piece at
// a time, in the order asked for; the thread has a dispatcher but runs no event loop, so
// nothing else reads the port behind an exchange's back.
class StageThread : public QThread {
public:
    StageThread();
    // Runs what was posted, then ends.
    ~StageThread() override;
    StageThread(const StageThread&) = delete;
    StageThread& operator=(const StageThread&) = delete;

    // Runs work on this thread and returns once it has run; false, and work not run, once
    // finished. whileWaiting, when given, is called on the caller's thread every 20 ms until then.
    bool Call(const std::function<void()>& work, const std::function<void()>& whileWaiting = {});
    // As Call, but when nothing is running or posted, work runs at once on the calling thread,
    // holding the turn: a hand-over to a sleeping thread costs more than an exchange at full
    // speed. For work that needs nothing that belongs to this thread (a port opens and closes
    // only on it).
    bool Run(const std::function<void()>& work, const std::function<void()>& whileWaiting = {});
    // Queues work and returns at once; false once finished.
    bool Post(std::function<void()> work);
    // Runs work after everything posted before it, as the last: the thread then ends. Returns
    // once it has.
    void Finish(std::function<void()> work);

protected:
    void run() override;

private:
    // Whether the calling thread holds the turn already: work inside work runs at once.
    bool holdsTurn() const;
    // Takes the turn for the calling thread when it is free and nothing is posted.
    bool takeFreeTurn();
    void releaseTurn();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> work_;
    bool running_ = false; // some thread holds the turn
    bool ending_ = false;
};

} // namespace vantik
