#include "StopService.h"

#include "StopSocket.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace vantik {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kRequestSize = sizeof stop_socket::kRequest - 1;
// A client sends its request as soon as it is connected.
constexpr std::chrono::milliseconds kRequestLimit{250};
// Longer than any client waits: an answer later than this has nobody left to read it.
constexpr std::chrono::milliseconds kOwnerLimit = 2 * stop_socket::kAnswerLimit;

// Same user or root: nobody else may stop what this user's program drives.
bool peerMayStop(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           (peer.uid == ::geteuid() || peer.uid == 0);
}

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

} // namespace

struct StopService::Impl {
    // What a reply reaches: it may outlive the service.
    struct Answer {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t request = 0; // the one being waited for
        std::optional<bool> reachedPort;
        bool ending = false;
    };

    StopWanted stopWanted;
    std::shared_ptr<Answer> answer = std::make_shared<Answer>();
    int listenFd = -1;
    int wakeFd = -1;
    QString path;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    std::thread thread;

    bool listenAt(const QString& candidate);
    void serve();
    void serveOne(int connection);
    bool readRequest(int connection);
};

bool StopService::Impl::listenAt(const QString& candidate)
{
    const QByteArray name = QFile::encodeName(candidate);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const auto bound = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    // The port is ours, so whatever lies there is no live holder's: one that died left it, or
    // it is another user's, which the sticky directory keeps us from removing.
    bool ok = bound() || (errno == EADDRINUSE && ::unlink(name.constData()) == 0 && bound());
    struct stat file {};
    ok = ok && ::chmod(name.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(fd, 8) == 0 &&
         ::lstat(name.constData(), &file) == 0;
    if (!ok) {
        ::close(fd);
        return false;
    }
    listenFd = fd;
    path = candidate;
    fileDevice = file.st_dev;
    fileInode = file.st_ino;
    return true;
}

void StopService::Impl::serve()
{
    for (;;) {
        pollfd watched[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        if (watched[1].revents != 0)
            return;
        if (watched[0].revents == 0)
            continue;
        const int connection = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            // Out of descriptors, say: wait a moment rather than spin.
            pollfd wake{wakeFd, POLLIN, 0};
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED && ::poll(&wake, 1, 50) > 0)
                return;
            continue;
        }
        serveOne(connection);
        ::close(connection);
    }
}

bool StopService::Impl::readRequest(int connection)
{
    char request[kRequestSize + 1];
    std::size_t size = 0;
    const Clock::time_point deadline = Clock::now() + kRequestLimit;
    while (size < kRequestSize) {
        pollfd watched[2] = {{connection, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(watched, 2, msLeft(deadline)) <= 0 || watched[1].revents != 0)
            return false;
        // One byte more than the request: a longer one is refused whole.
        const ssize_t got = ::recv(connection, request + size, sizeof request - size, 0);
        if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR)))
            return false;
        size += std::size_t(std::max<ssize_t>(got, 0));
        if (size > kRequestSize || std::memcmp(request, stop_socket::kRequest, size) != 0)
            return false;
    }
    return true;
}

void StopService::Impl::serveOne(int connection)
{
    if (!peerMayStop(connection) || !readRequest(connection))
        return;
    std::uint64_t request = 0;
    {
        std::lock_guard<std::mutex> lock(answer->mutex);
        request = ++answer->request;
        answer->reachedPort.reset();
    }
    stopWanted([answer = answer, request](bool reachedPort) {
        std::lock_guard<std::mutex> lock(answer->mutex);
        if (answer->request != request || answer->reachedPort)
            return;
        answer->reachedPort = reachedPort;
        answer->changed.notify_all();
    });
    std::optional<bool> reachedPort;
    {
        std::unique_lock<std::mutex> lock(answer->mutex);
        answer->changed.wait_for(lock, kOwnerLimit,
                                 [&] { return answer->reachedPort || answer->ending; });
        reachedPort = answer->reachedPort;
        ++answer->request; // a reply from now on is too late
    }
    if (!reachedPort)
        return;
    const char* text = *reachedPort ? stop_socket::kStopped : stop_socket::kNotDelivered;
    // A client that has given up must not end the holder with SIGPIPE.
    [[maybe_unused]] const ssize_t sent =
        ::send(connection, text, std::strlen(text), MSG_NOSIGNAL | MSG_DONTWAIT);
}

StopService::StopService(const QString& devicePath, StopWanted stopWanted)
    : impl_(std::make_unique<Impl>())
{
    impl_->stopWanted = std::move(stopWanted);
    for (const QString& candidate : StopSocketPaths(devicePath)) {
        const QByteArray directory = QFile::encodeName(QFileInfo(candidate).path());
        if (::access(directory.constData(), W_OK | X_OK) == 0 && impl_->listenAt(candidate))
            break;
    }
    if (impl_->listenFd < 0)
        return;
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wakeFd < 0) {
        ::close(impl_->listenFd);
        ::unlink(QFile::encodeName(impl_->path).constData());
        impl_->listenFd = -1;
        impl_->path.clear();
        return;
    }
    impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

StopService::~StopService()
{
    if (impl_->listenFd < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(impl_->answer->mutex);
        impl_->answer->ending = true;
        impl_->answer->changed.notify_all();
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(impl_->wakeFd, &one, sizeof one);
    impl_->thread.join();
    // Removed only while it is the file this service made: the next holder of a device with
    // this inode may have put its own there.
    const QByteArray name = QFile::encodeName(impl_->path);
    struct stat file {};
    if (::lstat(name.constData(), &file) == 0 && file.st_dev == impl_->fileDevice &&
        file.st_ino == impl_->fileInode)
        ::unlink(name.constData());
    ::close(impl_->listenFd);
    ::close(impl_->wakeFd);
}

} // namespace vantik
