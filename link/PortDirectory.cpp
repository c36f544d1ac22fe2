#include "PortDirectory.h"

#include <QFile>
#include <QFileInfo>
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
bool isClosedDirectoryOf(const QString& path, uid_t owner)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == owner &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isPrivateDirectory(const QString& path)
{
    return isClosedDirectoryOf(path, ::getuid());
}

QString linkIn(const QString& directory, int portNumber)
{
    return directory.isEmpty() ? QString()
                               : QStringLiteral("%1/port%2").arg(directory).arg(portNumber);
}

// A link counts as soon as it is there, even when it leads nowhere: the port then does not
// exist, rather than quietly being some other device.
QString existingLink(const QString& directory, int portNumber)
{
    const QString link = linkIn(directory, portNumber);
    if (link.isEmpty())
        return QString();
    struct stat info {};
    return ::lstat(QFile::encodeName(link).constData(), &info) == 0 ? link : QString();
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
    return linkIn(PortLinkDirectory(), portNumber);
}

QString SystemPortLinkDirectory()
{
    const QString dir = QStringLiteral("/dev/vantik");
    return isClosedDirectoryOf(dir, 0) ? dir : QString();
}

PortRoute RouteForPort(int portNumber, const QString& userDirectory, const QString& systemDirectory)
{
    if (QString link = existingLink(userDirectory, portNumber); !link.isEmpty())
        return {PortRoute::Via::UserLink, link};
    if (QString link = existingLink(systemDirectory, portNumber); !link.isEmpty())
        return {PortRoute::Via::SystemLink, link};
    return {PortRoute::Via::BuiltIn, QStringLiteral("/dev/ttyS%1").arg(portNumber - 1)};
}

PortRoute RouteForPort(int portNumber)
{
    return RouteForPort(portNumber, PortLinkDirectory(), SystemPortLinkDirectory());
}

QString DevicePathForPort(int portNumber)
{
    return RouteForPort(portNumber).path;
}

QString DescribePortRoute(const PortRoute& route)
{
    // Empty when the path leads nowhere.
    const QString device = QFileInfo(route.path).canonicalFilePath();
    switch (route.via) {
    case PortRoute::Via::UserLink:
        return device.isEmpty()
                   ? QStringLiteral("No device: your link %1 leads nowhere").arg(route.path)
                   : QStringLiteral("%1, through your link %2").arg(device, route.path);
    case PortRoute::Via::SystemLink:
        return device.isEmpty()
                   ? QStringLiteral("No device: the system's link %1 leads nowhere").arg(route.path)
                   : QStringLiteral("%1, through the system's link %2").arg(device, route.path);
    case PortRoute::Via::BuiltIn:
        break;
    }
    return device.isEmpty() ? QStringLiteral("No device: there is no %1").arg(route.path)
                            : QStringLiteral("%1, the computer's own serial port").arg(device);
}

} // namespace vantik
