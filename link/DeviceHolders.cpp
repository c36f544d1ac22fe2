/*
 * Finds which processes hold an flock on a device file by matching its inode against the kernel's
 * lock table, then puts their names into words. DescribeHolders runs the whole chain, from path to
 * process ids to names. Each call reads the system afresh, so an answer may be outdated once it is
 * returned.
 */
#include "DeviceHolders.h"

#include <QFile>
#include <QStringList>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vantik {

std::optional<std::set<qint64>> FlockHolders(const QString& devicePath)
{
    struct stat device {};
    QFile locks(QStringLiteral("/proc/locks"));
    // No value means the lookup failed, an empty set that no holder was listed; AskHolderToStop
    // treats the two differently.
    if (::stat(QFile::encodeName(devicePath).constData(), &device) != 0 ||
        !locks.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 3432 fe:00:10953424 0 EOF"; "->" marks a waiter.
    const QString inode = QStringLiteral("%1:%2:%3")
                              .arg(major(device.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(minor(device.st_dev), 2, 16, QLatin1Char('0'))
                              .arg(qulonglong(device.st_ino));
    std::set<qint64> holders;
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A waiter's "->" shifts its fields by one, so fields[1] is not FLOCK and the line is
        // skipped.
        if (fields.size() >= 6 && fields[1] == "FLOCK" && QString::fromLatin1(fields[5]) == inode)
            holders.insert(fields[4].toLongLong());
    }
    return holders;
}

QString ProgramOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                          : QString();
}

QString DescribeProcess(qint64 pid, const QString& program)
{
    return program.isEmpty() ? QStringLiteral("process %1").arg(pid)
                             : QStringLiteral("%1 (process %2)").arg(program).arg(pid);
}

QString DescribeHolders(const QString& devicePath)
{
    QStringList named;
    // A failed lookup counts as no holders here, so both give an empty text.
    for (const qint64 pid : FlockHolders(devicePath).value_or(std::set<qint64>{}))
        named << DescribeProcess(pid, ProgramOf(pid));
    return named.join(QStringLiteral(", "));
}

} // namespace vantik
