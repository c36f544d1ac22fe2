#pragma once

#include <QByteArray>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantik::test {

// A process of its own that opens device and holds an flock on it until released.
class ForkedLock {
public:
    ~ForkedLock() { release(); }

    bool lock(const QByteArray& device)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            return false;
        child_ = ::fork();
        if (child_ == 0) {
            // Its own copy of the write end would keep the read below from ever ending.
            ::close(release_[1]);
            ::close(ready[0]);
            const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char locked = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &locked, 1);
            char any;
            (void)!::read(release_[0], &any, 1); // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char locked = 0;
        pollfd answer{ready[0], POLLIN, 0};
        const bool answered = ::poll(&answer, 1, 5000) == 1 && ::read(ready[0], &locked, 1) == 1;
        ::close(ready[0]);
        return child_ > 0 && answered && locked == 'y';
    }

    pid_t pid() const { return child_; }

    void release()
    {
        if (child_ <= 0)
            return;
        ::close(release_[1]);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

} // namespace vantik::test
