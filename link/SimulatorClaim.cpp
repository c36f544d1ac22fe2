/*
 * Claims a port link by holding a write lock on a record file beside it, and tells from that
 * record and its lock what state a link is in. Take opens or creates the record, locks it, checks
 * that it is still the file at the path, clears a leftover link and only then writes the new
 * device. The descriptor then stays open in the claim, since closing it would give up the lock.
 * SimulatorClaimOn takes no lock: it compares the recorded device with the link's target and then
 * asks whether the record is locked.
 */
#include "SimulatorClaim.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantik {
namespace {

constexpr int kMaxRecord = 4096;

QByteArray recordPathOf(const QString& linkPath)
{
    return QFile::encodeName(linkPath) + ".sim";
}

// Empty when the path is no symbolic link or cannot be read. The target is taken as written, not
// resolved further, so a record matches only if it holds the same text.
QString linkTarget(const QString& linkPath)
{
    char target[4096];
    const ssize_t n =
        ::readlink(QFile::encodeName(linkPath).constData(), target, sizeof target - 1);
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, static_cast<int>(n)));
}

// "<device>\n<process id>\n"
struct Record {
    QString device;
    QString processId;
};

// A failed read gives an empty record. "/dev/pts/4\n812\n" splits into "/dev/pts/4", "812" and an
// empty piece, which is ignored.
Record readRecord(int fd)
{
    QByteArray text(kMaxRecord, '\0');
    const ssize_t n = ::pread(fd, text.data(), kMaxRecord, 0);
    text.truncate(n > 0 ? static_cast<int>(n) : 0);
    const QList<QByteArray> lines = text.split('\n');
    Record record;
    if (!lines.isEmpty())
        record.device = QFile::decodeName(lines[0]);
    if (lines.size() > 1)
        record.processId = QString::fromLatin1(lines[1]);
    return record;
}

// Open file description locks belong to this descriptor alone: no other open or close of the
// record in this process can drop them, as it would drop a classic POSIX lock.
flock wholeFile(short type)
{
    flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

bool isLockedByAnyone(int fd)
{
    // A write lock conflicts with every other lock, so the query finds any holder; the kernel sets
    // l_type to F_UNLCK when nothing stands in the way.
    flock probe = wholeFile(F_WRLCK);
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool isRegularFile(int fd)
{
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// The locked descriptor must still be the file at the path: a record removed in between
// would hide this claim from everyone who looks.
bool isStillAt(int fd, const QByteArray& path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

QString systemText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

SimulatorClaimState SimulatorClaimOn(const QString& linkPath)
{
    // O_NONBLOCK keeps a FIFO at this path from blocking the open until a writer comes.
    const int fd = ::open(recordPathOf(linkPath).constData(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return SimulatorClaimState::None;
    SimulatorClaimState state = SimulatorClaimState::None;
    if (isRegularFile(fd)) {
        const Record record = readRecord(fd);
        // The empty check comes first because linkTarget also returns an empty string on failure,
        // and two empty strings would match.
        if (!record.device.isEmpty() && record.device == linkTarget(linkPath))
            state = isLockedByAnyone(fd) ? SimulatorClaimState::Served
                                         : SimulatorClaimState::Abandoned;
    }
    ::close(fd);
    return state;
}

std::unique_ptr<SimulatorClaim> SimulatorClaim::Take(const QString& linkPath,
                                                     const QString& devicePath, QString* error)
{
    const QByteArray path = recordPathOf(linkPath);
    const auto fail = [&](const QString& why) -> std::unique_ptr<SimulatorClaim> {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QFile::decodeName(path), why);
        return nullptr;
    };
    // Each round opens the path afresh, because a lock on a record that has been unlinked
    // meanwhile claims nothing.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(systemText());
        if (!isRegularFile(fd)) {
            ::close(fd);
            return fail(QStringLiteral("not a regular file"));
        }
        flock lock = wholeFile(F_WRLCK);
        if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            // Kept because readRecord and close may overwrite errno.
            const int lockError = errno;
            const Record holder = readRecord(fd);
            ::close(fd);
            // The holder's record can be empty for a moment, between the truncation and the write
            // in setDevice.
            if ((lockError == EAGAIN || lockError == EACCES) && holder.processId.isEmpty())
                return fail(QStringLiteral("another vantik-sim serves this port"));
            if (lockError == EAGAIN || lockError == EACCES)
                return fail(QStringLiteral("another vantik-sim (process %1) serves %2")
                                .arg(holder.processId, holder.device));
            errno = lockError;
            return fail(systemText());
        }
        if (!isStillAt(fd, path)) {
            ::close(fd);
            continue;
        }
        // Read before setDevice overwrites it. A link that has since been pointed elsewhere does
        // not match and stays.
        const Record previous = readRecord(fd);
        if (!previous.device.isEmpty() && previous.device == linkTarget(linkPath))
            ::unlink(QFile::encodeName(linkPath).constData());
        // From here the claim owns the descriptor: if setDevice fails, its destructor removes the
        // record and closes it.
        std::unique_ptr<SimulatorClaim> claim(new SimulatorClaim(fd, QFile::decodeName(path)));
        if (!claim->setDevice(devicePath))
            return fail(systemText());
        return claim;
    }
    return fail(QStringLiteral("keeps being replaced"));
}

SimulatorClaim::SimulatorClaim(int fd, QString recordPath)
    : fd_(fd)
    , recordPath_(std::move(recordPath))
{
}

SimulatorClaim::~SimulatorClaim()
{
    // Removed while still locked, so that nobody finds it unlocked and takes it as abandoned.
    ::unlink(QFile::encodeName(recordPath_).constData());
    ::close(fd_);
}

bool SimulatorClaim::setDevice(const QString& devicePath)
{
    // Truncated first, so that a shorter text leaves no tail of the old one. A partial write
    // counts as failure.
    const QByteArray text =
        QFile::encodeName(devicePath) + '\n' + QByteArray::number(::getpid()) + '\n';
    return ::ftruncate(fd_, 0) == 0 &&
           ::pwrite(fd_, text.constData(), static_cast<size_t>(text.size()), 0) == text.size();
}

} // namespace vantik
