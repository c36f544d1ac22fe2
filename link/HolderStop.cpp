#include "HolderStop.h"

#include "DeviceHolders.h"
#include "StopSocket.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vantik {
namespace {

using Clock = std::chrono::steady_clock;

// A descriptor closed on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// What the socket at path says; NoHolder when nobody there may answer for the device.
HolderStop ask(const QString& path, const std::optional<std::set<qint64>>& holders,
               Clock::time_point deadline)
{
    HolderStop outcome;
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(name.size()) >= sizeof address.sun_path)
        return outcome;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const Descriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // A file that nobody listens on is refused at once: a holder that died left it.
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return outcome;

    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return outcome;
    const bool ourUser = peer.uid == ::geteuid() || peer.uid == 0;
    // Whoever listens there must be the process that holds the device: a socket that another
    // user put in the holder's place could otherwise answer Stopped for a Stop never sent.
    const bool trusted = holders ? holders->count(peer.pid) != 0 && (ourUser || ::geteuid() == 0)
                                 : ourUser;
    if (!trusted)
        return outcome;
    outcome.pid = peer.pid;
    outcome.program = ProgramOf(peer.pid);
    outcome.result = HolderStop::Result::NoAnswer;

    const std::size_t requestSize = sizeof stop_socket::kRequest - 1;
    if (::send(socket.get(), stop_socket::kRequest, requestSize, MSG_NOSIGNAL) !=
        ssize_t(requestSize))
        return outcome;
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() < 64) {
        pollfd readable{socket.get(), POLLIN, 0};
        if (::poll(&readable, 1, msLeft(deadline)) <= 0)
            return outcome;
        char bytes[64];
        const ssize_t got = ::recv(socket.get(), bytes, sizeof bytes, 0);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return outcome;
        reply.append(bytes, qsizetype(std::max<ssize_t>(got, 0)));
    }
    if (reply == stop_socket::kStopped)
        outcome.result = HolderStop::Result::Stopped;
    else if (reply == stop_socket::kNotDelivered)
        outcome.result = HolderStop::Result::NotDelivered;
    return outcome;
}

} // namespace

HolderStop AskHolderToStop(const QString& devicePath, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    const std::optional<std::set<qint64>> holders = FlockHolders(devicePath);
    for (const QString& path : StopSocketPaths(devicePath)) {
        const HolderStop outcome = ask(path, holders, deadline);
        if (outcome.result != HolderStop::Result::NoHolder)
            return outcome;
    }
    return {};
}

} // namespace vantik
