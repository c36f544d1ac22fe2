#include "SimulatedController.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QLockFile>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace vantik::sim {
namespace {

using Clock = std::chrono::steady_clock;

// 10 bits a byte (start, 8 data, stop) at 9600 baud.
constexpr std::chrono::nanoseconds kByteTime{1041667};
// Longest command line kept; anything longer is line noise and is dropped up to its CR.
constexpr int kMaxLine = 4096;
// How long to wait before looking again when the pseudo-terminal has nobody on the far side.
constexpr std::chrono::milliseconds kDetachedRetry{50};

bool isStatusQuery(const QByteArray& command)
{
    return command.endsWith("?IA") || command.endsWith("?IB");
}

bool isPositionQuery(const QByteArray& command)
{
    return command.endsWith("?S");
}

// Whose stale lock files a clean-up takes away.
enum class StaleLocks {
    OfOtherUsers, // the device is known: its owner's next program clears its own
    All,          // a number just given out: no program can be looking at its lock yet
};

// QSerialPort's lock file for a device, /var/lock/LCK..pts_3 for /dev/pts/3, stays behind when
// its program dies. The next program removes it itself when it may: it is root, or the file is
// its own. Only a file of another user, root's say, keeps the device's owner out, as nobody
// else may remove a file in the sticky lock directory; that one goes here, where allowed.
// Files of the owner are left alone once programs know the device: removing one while the
// owner's next program looks at it would make that program find the device locked.
// QSerialPort's lock file for a device: /var/lock/LCK..pts_3 for /dev/pts/3.
QString lockFileOf(const QString& device)
{
    QString name = device;
    name.remove(0, int(sizeof "/dev/" - 1)).replace(u'/', u'_');
    return QStringLiteral("/var/lock/LCK..") + name;
}

void removeStaleLockFile(const QString& device, StaleLocks which)
{
    const QString path = lockFileOf(device);
    struct stat lockInfo {};
    struct stat deviceInfo {};
    if (::stat(QFile::encodeName(path).constData(), &lockInfo) != 0 ||
        ::stat(QFile::encodeName(device).constData(), &deviceInfo) != 0 ||
        (which == StaleLocks::OfOtherUsers && lockInfo.st_uid == deviceInfo.st_uid))
        return;
    QLockFile lock(path);
    // Stale only when its process has ended, however old it is.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0))
        lock.unlock();
}

void makeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        throw std::system_error(errno, std::generic_category(), "tcgetattr");
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        throw std::system_error(errno, std::generic_category(), "tcsetattr");
}

QString readLink(const QByteArray& path)
{
    char target[4096];
    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, static_cast<int>(n)));
}

bool holds(const QString& pid, const QString& device)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        if (readLink(QFile::encodeName(fds.filePath(fd))) == device)
            return true;
    }
    return false;
}

// The process that the device's lock file names, when it holds the device: a program of ours
// says so at once, before a search through every process could find it.
QString lockHolderOf(const QString& device)
{
    QFile lock(lockFileOf(device));
    const QString pid =
        lock.open(QIODevice::ReadOnly) ? QString::fromLatin1(lock.readLine().trimmed()) : QString();
    return !pid.isEmpty() && pid != QString::number(::getpid()) && holds(pid, device) ? pid
                                                                                     : QString();
}

// The other processes that hold a descriptor of device, first among them the one found first;
// nothing once superseded() says that the answer would be out of date.
std::optional<QByteArray> holdersOf(const QString& device, const QString& first,
                                    const std::function<bool()>& superseded)
{
    QStringList pids;
    if (!first.isEmpty())
        pids << first;
    const QString self = QString::number(::getpid());
    for (const QString& pid :
         QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (superseded())
            return std::nullopt;
        if (pid != self && pid != first && pid.front().isDigit() && holds(pid, device))
            pids << pid;
    }
    return pids.isEmpty() ? QByteArray("-") : pids.join(u',').toLatin1();
}

} // namespace

struct SimulatedController::Impl {
    int master = -1;
    int ownSlave = -1; // keeps the master readable while no program has the device open
    int wake = -1;     // eventfd: wakes the serving thread to stop
    int watch = -1;    // inotify on the device's node: programs opening and closing it
    std::atomic<int> openers{0}; // descriptors of the device that programs hold
    QString device;
    std::thread thread;
    std::atomic<bool> stopping{false};
    bool hangingUp = false;

    mutable std::mutex mutex;
    mutable std::condition_variable commandsArrived;
    ControllerModel model;
    Faults faults;
    bool strayPending = false;
    bool paced = false;
    std::function<void(const QByteArray&, const QByteArray&)> logger;
    Recorder recorder;
    std::vector<ReceivedCommand> received;
    std::uint64_t commandsTaken = 0; // numbers the commands of the record
    // Who holds the device is looked up on a thread of its own: going through every process
    // takes long on a busy machine, and the serving thread would read the next command late.
    std::thread scanner;
    std::condition_variable scanWanted;
    bool scanPending = false;
    Clock::time_point scanAt{};

    void scanHolders()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            scanWanted.wait(lock, [&] { return scanPending || stopping; });
            if (stopping)
                return;
            const Clock::time_point at = scanAt;
            scanPending = false;
            const Recorder record = recorder;
            lock.unlock();
            // The kernel tells of an open before the program has its descriptor or its lock:
            // look again for a moment while someone has the device open.
            QString locker = lockHolderOf(device);
            for (int i = 0; i < 50 && locker.isEmpty() && openers > 0 && !stopping; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                locker = lockHolderOf(device);
            }
            if (record) {
                // A program of ours is named at once: one that runs a single command may be
                // gone before the search through every process ends. What that search finds
                // holds from its end, and a change meanwhile makes it moot: the next look tells.
                if (!locker.isEmpty())
                    record(at, "holders " + locker.toLatin1());
                const std::optional<QByteArray> holders =
                    holdersOf(device, locker, [this] {
                        std::lock_guard<std::mutex> pending(mutex);
                        return scanPending || stopping;
                    });
                if (holders && locker.isEmpty())
                    record(at, "holders " + *holders);
                else if (holders && *holders != locker.toLatin1())
                    record(Clock::now(), "holders " + *holders);
            }
            lock.lock();
        }
    }
    Clock::time_point lastReplyAt{};
    QString publishedLink;

    ~Impl() { closeTerminal(); }

    void closeTerminal()
    {
        for (int* fd : {&master, &ownSlave, &watch}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    // Sleeps until deadline; false when the thread has been told to stop.
    bool sleepUntil(Clock::time_point deadline)
    {
        for (;;) {
            if (stopping)
                return false;
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            pollfd p{wake, POLLIN, 0};
            ::ppoll(&p, 1, &ts, nullptr);
        }
    }

    // Writes everything, waiting for room when the program's side is full; false on stop or
    // when the terminal is gone.
    bool writeAll(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(master, data, size);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                return false;
            pollfd fds[2] = {{master, POLLOUT, 0}, {wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR)
                return false;
            if (stopping)
                return false;
        }
        return true;
    }

    bool writeReply(const QByteArray& bytes, const Faults& f, bool pacedNow)
    {
        const int chunk =
            f.splitChunkBytes > 0 ? f.splitChunkBytes : static_cast<int>(bytes.size());
        Clock::time_point wireFree = Clock::now();
        for (int offset = 0; offset < bytes.size(); offset += chunk) {
            if (offset > 0 && f.splitPauseMs > 0 &&
                !sleepUntil(Clock::now() + std::chrono::milliseconds(f.splitPauseMs)))
                return false;
            const QByteArray piece = bytes.mid(offset, chunk);
            if (!pacedNow) {
                if (!writeAll(piece.constData(), static_cast<std::size_t>(piece.size())))
                    return false;
                continue;
            }
            // Back to back like a UART: a late wake-up must not delay the bytes after it.
            wireFree = std::max(wireFree, Clock::now());
            for (char c : piece) {
                wireFree += kByteTime;
                if (!sleepUntil(wireFree) || !writeAll(&c, 1))
                    return false;
            }
        }
        return true;
    }

    void answer(const QByteArray& command, Clock::time_point at)
    {
        QByteArray reply;
        QByteArray stray;
        Faults f;
        bool pacedNow = false;
        std::function<void(const QByteArray&, const QByteArray&)> log;
        Recorder record;
        QByteArray moving;
        std::uint64_t number = 0;
        {
            std::lock_guard<std::mutex> lock(mutex);
            reply = model.handle(command, at);
            f = faults;
            pacedNow = paced;
            log = logger;
            record = recorder;
            if (record) {
                for (int axis = 1; axis <= ControllerModel::kAxes; ++axis) {
                    if (model.moving(axis, at))
                        moving += char('0' + axis);
                }
            }
            if (f.silent)
                reply.clear();
            if (!reply.isEmpty() && strayPending) {
                stray = f.strayBeforeReply;
                strayPending = false;
            }
            received.push_back({command, at});
            number = ++commandsTaken;
        }
        commandsArrived.notify_all();
        if (record)
            record(at, "in " + QByteArray::number(number) + ' ' + command.toHex() +
                           " moving=" + (moving.isEmpty() ? "-" : moving));

        if (!reply.isEmpty()) {
            if (isStatusQuery(command)) {
                if (f.statusOneByte)
                    reply.truncate(1);
            } else {
                if (isPositionQuery(command) && !f.garbledPosition.isEmpty())
                    reply = f.garbledPosition + '\r';
                if (f.textWithoutCr && reply.endsWith('\r'))
                    reply.chop(1);
            }
        }
        if (!reply.isEmpty())
            reply += f.trailingAfterReply;
        // A late reply waits its turn while the commands behind it are taken as they come, as
        // a Stop is by a controller that is slow to answer.
        Pending pending{at + std::chrono::milliseconds(f.replyDelayMs), number, command,
                        stray + reply, f, pacedNow, std::move(log), std::move(record)};
        if (pending.out.isEmpty() || (f.replyDelayMs <= 0 && delayed.empty()))
            send(pending);
        else
            delayed.push_back(std::move(pending));
    }

    struct Pending {
        Clock::time_point due;
        std::uint64_t number = 0;
        QByteArray command;
        QByteArray out;
        Faults faults;
        bool paced = false;
        std::function<void(const QByteArray&, const QByteArray&)> log;
        Recorder record;
    };
    std::deque<Pending> delayed;

    bool send(const Pending& p)
    {
        if (!p.out.isEmpty()) {
            if (!writeReply(p.out, p.faults, p.paced))
                return false;
            const Clock::time_point written = Clock::now();
            {
                std::lock_guard<std::mutex> lock(mutex);
                lastReplyAt = written;
            }
            if (p.record)
                p.record(written, "out " + QByteArray::number(p.number) + ' ' + p.out.toHex());
        }
        if (p.log)
            p.log(p.command, p.out);
        return true;
    }

    // Sends the late replies that are due, in order.
    void sendDue()
    {
        while (!stopping && !delayed.empty() && delayed.front().due <= Clock::now()) {
            const Pending p = std::move(delayed.front());
            delayed.pop_front();
            send(p);
        }
    }

    // Milliseconds until the next late reply is due, rounded up; -1: none waits.
    int msUntilDue() const
    {
        if (delayed.empty())
            return -1;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(delayed.front().due - Clock::now());
        return static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }

    // Counts opens and closes of the device by others; when the last one closes, clears what
    // that program left behind. An open that slips in between the count and the clearing
    // loses its exclusive mode (our own programs hold an flock besides, which stays).
    void followOpenings()
    {
        alignas(inotify_event) char events[4096];
        bool lastClosed = false;
        bool changed = false;
        for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
            changed = true;
            for (const char* p = events; p < events + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                if (event->mask & IN_OPEN)
                    ++openers;
                if (event->mask & IN_CLOSE) {
                    --openers;
                    lastClosed = openers <= 0;
                }
                if (event->mask & IN_Q_OVERFLOW) {
                    openers = 0;
                    lastClosed = true;
                }
                p += sizeof(inotify_event) + event->len;
            }
        }
        if (changed) {
            std::lock_guard<std::mutex> lock(mutex);
            // A look still pending finds the line as it is after this change too (one that
            // runs one command may be gone by then): it names the holders from now on.
            if (recorder) {
                scanAt = Clock::now();
                if (!scanPending)
                    scanWanted.notify_one();
                scanPending = true;
            }
        }
        if (!lastClosed || openers > 0)
            return;
        openers = 0;
        removeStaleLockFile(device, StaleLocks::OfOtherUsers);
        ::ioctl(ownSlave, TIOCNXCL);
    }

    void serve()
    {
        QByteArray line;
        bool overlong = false;
        Clock::time_point wireFree{};
        char buffer[512];
        while (!stopping) {
            pollfd fds[3] = {{master, POLLIN, 0}, {wake, POLLIN, 0}, {watch, POLLIN, 0}};
            if (::poll(fds, 3, msUntilDue()) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            sendDue();
            if (stopping)
                break;
            if (fds[2].revents & POLLIN)
                followOpenings();
            if (!(fds[0].revents & POLLIN)) {
                if ((fds[0].revents & (POLLHUP | POLLERR)) &&
                    !sleepUntil(Clock::now() + kDetachedRetry))
                    break;
                continue;
            }
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0) { // EIO: no program has the device open
                if (!sleepUntil(Clock::now() + kDetachedRetry))
                    break;
                continue;
            }
            const Clock::time_point readAt = Clock::now();
            bool pacedNow = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                pacedNow = paced;
            }
            for (ssize_t i = 0; i < n && !stopping; ++i) {
                const char c = buffer[i];
                // A byte cannot have arrived before the wire could carry it.
                wireFree = std::max(wireFree, readAt) + kByteTime;
                if (c == '\n')
                    continue;
                if (c != '\r') {
                    if (line.size() < kMaxLine)
                        line += c;
                    else
                        overlong = true;
                    continue;
                }
                Clock::time_point at = readAt;
                if (pacedNow) {
                    if (!sleepUntil(wireFree))
                        break;
                    at = Clock::now();
                }
                if (!overlong)
                    answer(line, at);
                line.clear();
                overlong = false;
            }
        }
        if (hangingUp) {
            // Our own slave stays open: the node is gone, but its number is not handed to the
            // next program that asks for a terminal while this controller lives.
            ::close(master);
            master = -1;
        }
    }
};

SimulatedController::SimulatedController()
    : impl_(std::make_unique<Impl>())
{
    Impl& d = *impl_;
    if (::openpty(&d.master, &d.ownSlave, nullptr, nullptr, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "openpty");
    // Both ends raw before anyone can see a cooked byte: no echo, no CR to LF.
    makeRaw(d.ownSlave);
    makeRaw(d.master);
    ::fcntl(d.master, F_SETFD, FD_CLOEXEC);
    ::fcntl(d.ownSlave, F_SETFD, FD_CLOEXEC);
    ::fcntl(d.master, F_SETFL, ::fcntl(d.master, F_GETFL) | O_NONBLOCK);
    char name[128];
    if (::ptsname_r(d.master, name, sizeof name) != 0)
        throw std::system_error(errno, std::generic_category(), "ptsname_r");
    d.device = QFile::decodeName(name);
    // Before anyone knows the device, so that every open of it is counted; without it the
    // controller serves all the same, only a program that dies can leave the device exclusive.
    d.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (d.watch >= 0 && ::inotify_add_watch(d.watch, name, IN_OPEN | IN_CLOSE) < 0) {
        ::close(d.watch);
        d.watch = -1;
    }
    // One named after a number just given out was left by a program that died, whoever's it
    // is: the device may change hands before a program comes (a test run as root gives it to
    // nobody), and the new owner could not remove root's file.
    removeStaleLockFile(d.device, StaleLocks::All);
    d.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.wake < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    d.thread = std::thread([&d] { d.serve(); });
    d.scanner = std::thread([&d] { d.scanHolders(); });
}

SimulatedController::~SimulatedController()
{
    Impl& d = *impl_;
    d.stopping = true;
    const std::uint64_t one = 1;
    (void)!::write(d.wake, &one, sizeof one);
    if (d.thread.joinable())
        d.thread.join();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.scanWanted.notify_all();
    }
    d.scanner.join();
    unpublish();
    d.closeTerminal();
    ::close(d.wake);
}

QString SimulatedController::devicePath() const
{
    return impl_->device;
}

bool SimulatedController::publish(const QString& linkPath, QString* error)
{
    Impl& d = *impl_;
    const QByteArray link = QFile::encodeName(linkPath);
    const auto fail = [&](const QString& why) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(linkPath, why);
        return false;
    };

    struct stat info {};
    if (::lstat(link.constData(), &info) == 0) {
        if (!S_ISLNK(info.st_mode))
            return fail(QStringLiteral("exists and is not a symbolic link"));
        const QString target = readLink(link);
        struct stat targetInfo {};
        // A link to nothing (a former controller's device, say) is free to take over.
        if (target != d.device && ::stat(link.constData(), &targetInfo) == 0)
            return fail(QStringLiteral("already leads to %1, a device that is not this controller")
                            .arg(target));
    }
    if (struct stat own{}; ::stat(QFile::encodeName(d.device).constData(), &own) != 0)
        return fail(QStringLiteral("the simulated device %1 is gone").arg(d.device));

    // Made aside and renamed over, so the port never lacks its link half-way.
    const QByteArray temporary = link + ".new-" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(d.device).constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), link.constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temporary.constData());
        return fail(why);
    }

    QString previous;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        previous = d.publishedLink;
        d.publishedLink = linkPath;
    }
    if (!previous.isEmpty() && previous != linkPath) {
        const QByteArray old = QFile::encodeName(previous);
        if (readLink(old) == d.device)
            ::unlink(old.constData());
    }
    return true;
}

void SimulatedController::unpublish()
{
    Impl& d = *impl_;
    QString linkPath;
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        linkPath.swap(d.publishedLink);
    }
    if (linkPath.isEmpty())
        return;
    // Someone may have pointed the port elsewhere since: that link is not ours to remove.
    const QByteArray link = QFile::encodeName(linkPath);
    if (readLink(link) == d.device)
        ::unlink(link.constData());
}

void SimulatedController::withModel(const std::function<void(ControllerModel&)>& fn)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    fn(impl_->model);
}

void SimulatedController::setFaults(const Faults& faults)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults = faults;
    impl_->strayPending = !faults.strayBeforeReply.isEmpty();
}

void SimulatedController::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.silent = silent;
}

void SimulatedController::setReplyDelay(int milliseconds)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->faults.replyDelayMs = milliseconds;
}

void SimulatedController::setPacedAt9600(bool paced)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->paced = paced;
}

void SimulatedController::setTrafficLogger(
    std::function<void(const QByteArray& command, const QByteArray& reply)> logger)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->logger = std::move(logger);
}

void SimulatedController::setRecorder(Recorder recorder)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->recorder = std::move(recorder);
}

std::vector<ReceivedCommand> SimulatedController::received() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->received;
}

std::vector<QByteArray> SimulatedController::receivedTexts() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<QByteArray> texts;
    texts.reserve(impl_->received.size());
    for (const ReceivedCommand& c : impl_->received)
        texts.push_back(c.text);
    return texts;
}

void SimulatedController::clearReceived()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->received.clear();
}

bool SimulatedController::waitForCommands(std::size_t count,
                                          std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->commandsArrived.wait_until(lock, Clock::now() + timeout,
                                             [&] { return impl_->received.size() >= count; });
}

std::chrono::steady_clock::time_point SimulatedController::lastReplyWrittenAt() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->lastReplyAt;
}

void SimulatedController::hangUp()
{
    Impl& d = *impl_;
    if (!d.thread.joinable())
        return;
    d.hangingUp = true;
    d.stopping = true;
    const std::uint64_t one = 1;
    (void)!::write(d.wake, &one, sizeof one);
    // From the traffic logger the thread closes the terminal itself on its way out.
    if (d.thread.get_id() == std::this_thread::get_id())
        return;
    d.thread.join();
}

} // namespace vantik::sim
