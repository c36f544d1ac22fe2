/*
 * Decides which path a port number opens. Two candidate directories, the user's and the system's,
 * are examined first, and their standing decides whether links in them are looked up at all.
 * RouteForPort then tries the user's link, the system's link and the built-in device in that
 * order, and refuses when a link could exist unseen. The same examination guards the creation of
 * the user's directory, so links are made where the lookup will later accept them. Nothing is
 * cached here: a route without given directories examines the file system afresh.
 */
#include "PortDirectory.h"

#include "SimulatorClaim.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantik {
namespace {

const QString kSystemDirectory = QStringLiteral("/dev/vantik");

QString systemText(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

QString userName(uid_t uid)
{
    // The entry belongs to the C library and a later lookup may overwrite it, so the name is
    // copied out at once. A uid without an entry is shown as its number.
    if (const passwd* entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

// $XDG_RUNTIME_DIR/vantik; a relative value would make the ports depend on the working
// directory, so it counts as none.
QString sessionDirectory()
{
    const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    return QDir::isAbsolutePath(runtime) ? runtime + QStringLiteral("/vantik") : QString();
}

QString standInDirectory()
{
    return QStringLiteral("/tmp/vantik-%1").arg(::getuid());
}

QString candidateDirectory()
{
    const QString session = sessionDirectory();
    return session.isEmpty() ? standInDirectory() : session;
}

QString linkIn(const QString& directory, int portNumber)
{
    return QStringLiteral("%1/port%2").arg(directory).arg(portNumber);
}

// A link counts as soon as it is there, even when it leads nowhere: the port then does not
// exist, rather than quietly being some other device.
QString existingLink(const LinkDirectory& directory, int portNumber)
{
    // An untrusted directory yields no link here; builtInRefusal later reports it if no other link
    // is found.
    if (directory.standing != LinkDirectory::Standing::Counts)
        return QString();
    const QString link = linkIn(directory.path, portNumber);
    struct stat info {};
    // lstat looks at the entry itself. stat would fail on a dangling link and let the search fall
    // through to another device.
    return ::lstat(QFile::encodeName(link).constData(), &info) == 0 ? link : QString();
}

QString builtInDevice(int portNumber)
{
    // Ports count from 1 and these devices from 0: port 1 is /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

QString distrustClause(const LinkDirectory& directory, const QString& whose)
{
    return QStringLiteral("%1 does not count as %2 port directory, since %3")
        .arg(directory.path, whose, directory.distrust);
}

// Why the built-in device may not stand in for port N; empty when it may.
QString builtInRefusal(int portNumber, const PortLinkDirectories& directories)
{
    // Several reasons can hold at once, and they are joined into one sentence. RouteForPort calls
    // this after both link lookups have come back empty, so a directory that counts is known to
    // hold no link for the port.
    QStringList why;
    if (!directories.userFromSession) {
        why << QStringLiteral("XDG_RUNTIME_DIR is not set (as under sudo or cron), so the port "
                              "links of your session cannot be seen");
        if (directories.user.standing != LinkDirectory::Standing::Untrusted)
            why << QStringLiteral("%1 does not exist").arg(linkIn(directories.user.path, portNumber));
    }
    if (directories.user.standing == LinkDirectory::Standing::Untrusted)
        why << distrustClause(directories.user, QStringLiteral("your"));
    if (directories.system.standing == LinkDirectory::Standing::Untrusted)
        why << distrustClause(directories.system, QStringLiteral("the system's"));
    if (why.isEmpty())
        return QString();
    return QStringLiteral("%1. %2 is not opened in its place.")
        .arg(why.join(QStringLiteral("; ")), builtInDevice(portNumber));
}

} // namespace

LinkDirectory ExamineLinkDirectory(const QString& path, uid_t owner)
{
    LinkDirectory directory;
    directory.path = path;
    struct stat info {};
    // lstat keeps a symbolic link from passing as the directory it leads to. The checks run in
    // order and the first that fails gives the reason reported.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // Only these two errors prove that nothing is there, and the standing stays Missing. Any
        // other, such as a denied search, may hide links, so it makes the directory untrusted.
        if (errno == ENOENT || errno == ENOTDIR)
            return directory;
        directory.distrust = QStringLiteral("it cannot be examined (%1)").arg(systemText(errno));
    } else if (S_ISLNK(info.st_mode)) {
        directory.distrust = QStringLiteral("it is a symbolic link");
    } else if (!S_ISDIR(info.st_mode)) {
        directory.distrust = QStringLiteral("it is not a directory");
    } else if (info.st_uid != owner) {
        directory.distrust = QStringLiteral("it belongs to %1").arg(userName(info.st_uid));
    } else if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        // The mask keeps the permission bits and drops the file type; four octal digits give 0775,
        // for example.
        directory.distrust = QStringLiteral("others can write to it (mode %1)")
                                 .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
    }
    directory.standing = directory.distrust.isEmpty() ? LinkDirectory::Standing::Counts
                                                      : LinkDirectory::Standing::Untrusted;
    return directory;
}

PortLinkDirectories FindPortLinkDirectories()
{
    PortLinkDirectories directories;
    directories.userFromSession = !sessionDirectory().isEmpty();
    directories.user = ExamineLinkDirectory(candidateDirectory(), ::getuid());
    directories.system = ExamineLinkDirectory(kSystemDirectory, 0);
    return directories;
}

QString PortLinkDirectory()
{
    const LinkDirectory user = ExamineLinkDirectory(candidateDirectory(), ::getuid());
    return user.standing == LinkDirectory::Standing::Counts ? user.path : QString();
}

QString CreatePortLinkDirectory(QString* error)
{
    const QString dir = candidateDirectory();
    // An existing entry is no failure yet: the examination below decides whether it can be used.
    // It is left as found, with neither its mode nor its owner changed. Parent directories are not
    // created.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("%1: %2").arg(dir, systemText(errno));
        return QString();
    }
    const LinkDirectory user = ExamineLinkDirectory(dir, ::getuid());
    if (user.standing != LinkDirectory::Standing::Counts) {
        *error = distrustClause(user, QStringLiteral("your"));
        return QString();
    }
    return dir;
}

QString PortLinkPath(int portNumber)
{
    const QString dir = PortLinkDirectory();
    return dir.isEmpty() ? QString() : linkIn(dir, portNumber);
}

PortRoute RouteForPort(int portNumber, const PortLinkDirectories& directories)
{
    if (QString link = existingLink(directories.user, portNumber); !link.isEmpty()) {
        // While it leads nowhere it is a port that does not exist, like any link to nothing.
        const QFileInfo target(link);
        // exists() follows the link, so a dangling one skips the claim check and is returned as an
        // ordinary user link; DescribePortRoute then says that it leads nowhere.
        if (target.exists() && SimulatorClaimOn(link) == SimulatorClaimState::Abandoned)
            return {PortRoute::Via::Refused, QString(),
                    AbandonedLinkRefusal(link, target.canonicalFilePath())};
        return {PortRoute::Via::UserLink, link, QString()};
    }
    if (QString link = existingLink(directories.system, portNumber); !link.isEmpty())
        return {PortRoute::Via::SystemLink, link, QString()};
    // This must come after both lookups: a system link still serves the port when the user's
    // directory is untrusted or the session is unknown.
    if (QString refusal = builtInRefusal(portNumber, directories); !refusal.isEmpty())
        return {PortRoute::Via::Refused, QString(), refusal};
    return {PortRoute::Via::BuiltIn, builtInDevice(portNumber), QString()};
}

PortRoute RouteForPort(int portNumber)
{
    return RouteForPort(portNumber, FindPortLinkDirectories());
}

QString AbandonedLinkRefusal(const QString& linkPath, const QString& devicePath)
{
    return QStringLiteral("%1 was left behind by a simulated controller that has ended; %2, "
                          "where it leads now, is not that controller.")
        .arg(linkPath, devicePath);
}

QString DevicePathForPort(int portNumber)
{
    return RouteForPort(portNumber).path;
}

QString DescribePortRoute(const PortRoute& route)
{
    // A refused route has an empty path, so it is answered before the path is resolved.
    if (route.via == PortRoute::Via::Refused)
        return QStringLiteral("No device: ") + route.refusal;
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
    case PortRoute::Via::Refused:
        break;
    }
    // Only BuiltIn gets here, as Refused has already returned; its case above keeps the switch
    // complete.
    return device.isEmpty() ? QStringLiteral("No device: there is no %1").arg(route.path)
                            : QStringLiteral("%1, the computer's own serial port").arg(device);
}

} // namespace vantik
