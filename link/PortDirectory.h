#pragma once

#include <QString>
#include <sys/types.h>

namespace vantik {

// Port numbers 1 to 5 name devices through links <directory>/port1 .. port5, so that a user can
// give a USB adapter, or the simulated controller, a port number without root.

// A directory of port links as it was found. Links count only from a directory that belongs to
// its owner and that nobody else can write: anyone else who could write it could point our
// ports at any device.
struct LinkDirectory {
    enum class Standing {
        Missing,   // not there: nobody made links in it
        Counts,    // its links are used
        Untrusted, // there, but its links are ignored (see distrust)
    };
    QString path;
    Standing standing = Standing::Missing;
    QString distrust; // for Untrusted, for a person: "others can write to it (mode 0777)"
};

// How path stands as a directory of links belonging to owner.
LinkDirectory ExamineLinkDirectory(const QString& path, uid_t owner);

// Where the port links are looked for.
struct PortLinkDirectories {
    // $XDG_RUNTIME_DIR/vantik, or /tmp/vantik-<uid> when XDG_RUNTIME_DIR is unset or not an
    // absolute path (as under sudo or cron).
    LinkDirectory user;
    // False when user is the /tmp stand-in: the links of the user's session cannot be seen.
    bool userFromSession = true;
    // /dev/vantik, where a udev rule (SYMLINK+="vantik/portN") names an adapter for every user
    // and every login; it must belong to root.
    LinkDirectory system;
};

PortLinkDirectories FindPortLinkDirectories();

// The user's link directory when it counts, else empty.
QString PortLinkDirectory();

// As PortLinkDirectory, creating the directory with mode 0700 when it is missing.
// On failure returns an empty string and puts the reason in *error.
QString CreatePortLinkDirectory(QString* error);

// <directory>/portN, or empty when there is no usable directory.
QString PortLinkPath(int portNumber);

// How a port number reaches its device.
struct PortRoute {
    enum class Via {
        UserLink,   // the user's own link
        SystemLink, // the system's link in /dev/vantik
        BuiltIn,    // /dev/ttyS<N-1>, the PC's own serial port
        Refused,    // nothing: no device can be named for it with confidence (see refusal)
    };
    Via via = Via::BuiltIn;
    QString path;    // what is opened: the link itself for a link, which may lead nowhere
    QString refusal; // for Refused, for a person
};

// Port N's link in the user's directory when it exists (even if it points to nothing), else
// its link in the system's directory, else the built-in device. The built-in device stands in
// only when every place where a link for the port could be is known to hold none: without the
// session's directory, or with a directory that does not count, the port is refused instead.
// A user link that a simulated controller published and left behind when it was killed is
// refused once it leads to a device again, which can only be some other terminal.
PortRoute RouteForPort(int portNumber, const PortLinkDirectories& directories);
// The same with FindPortLinkDirectories().
PortRoute RouteForPort(int portNumber);

// Why linkPath, left by a simulated controller that has ended, is not opened.
QString AbandonedLinkRefusal(const QString& linkPath, const QString& devicePath);

// What a port opens, for a person: the device, and the link that leads to it.
QString DescribePortRoute(const PortRoute& route);

// The path that port number N opens: RouteForPort(N).path, empty when it is refused.
QString DevicePathForPort(int portNumber);

} // namespace vantik
