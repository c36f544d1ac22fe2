#include "PortDirectory.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace vantik {
namespace {

QString candidateDirectory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QFile::decodeName(runtime) + QStringLiteral("/vantik");
    return QStringLiteral("/tmp/vantik-%1").arg(::getuid());
}

// A directory that another user could write to would let them point our ports anywhere.
bool isPrivateDirectory(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString PortLinkDirectory()
{
    const QString dir = candidateDirectory();
    return isPrivateDirectory(dir) ? dir : QString();
}

QString CreatePortLinkDirectory(QString* error)
{
    const QString dir = candidateDirectory();
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("%1: %2").arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return QString();
    }
    if (!isPrivateDirectory(dir)) {
        *error = QStringLiteral("%1 is not a directory owned by this user and closed to others")
                     .arg(dir);
        return QString();
    }
    return dir;
}

QString PortLinkPath(int portNumber)
{
    const QString dir = PortLinkDirectory();
    return dir.isEmpty() ? QString() : QStringLiteral("%1/port%2").arg(dir).arg(portNumber);
}

QString DevicePathForPort(int portNumber)
{
    const QString link = PortLinkPath(portNumber);
    struct stat info {};
    if (!link.isEmpty() && ::lstat(QFile::encodeName(link).constData(), &info) == 0)
        return link;
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

} // namespace vantik
