#pragma once

#include <QString>

namespace vantik {

// Port numbers 1 to 5 name devices through links <directory>/port1 .. port5, so that a user can
// give a USB adapter, or the simulated controller, a port number without root.
//
// The directory is $XDG_RUNTIME_DIR/vantik, or /tmp/vantik-<uid> when XDG_RUNTIME_DIR is unset.
// It counts only while it is owned by the user and writable by nobody else; otherwise the
// result is empty and the user has no links.
QString PortLinkDirectory();

// As PortLinkDirectory, creating the directory with mode 0700 when it is missing.
// On failure returns an empty string and puts the reason in *error.
QString CreatePortLinkDirectory(QString* error);

// <directory>/portN, or empty when there is no usable directory.
QString PortLinkPath(int portNumber);

// /dev/vantik, where a udev rule (SYMLINK+="vantik/portN") names an adapter for every user and
// every login; empty unless it is a directory owned by root that nobody else can write.
QString SystemPortLinkDirectory();

// How a port number reaches its device.
struct PortRoute {
    enum class Via {
        UserLink,   // the user's own link in PortLinkDirectory()
        SystemLink, // the system's link in SystemPortLinkDirectory()
        BuiltIn,    // /dev/ttyS<N-1>, the PC's own serial port
    };
    Via via = Via::BuiltIn;
    QString path; // what is opened: the link itself for a link, which may lead nowhere
};

// Port N's link in userDirectory when it exists (even if it points to nothing), else its link
// in systemDirectory, else the built-in device. An empty directory is passed over.
PortRoute RouteForPort(int portNumber, const QString& userDirectory,
                       const QString& systemDirectory);
// The same with PortLinkDirectory() and SystemPortLinkDirectory().
PortRoute RouteForPort(int portNumber);

// What a port opens, for a person: the device, and the link that leads to it.
QString DescribePortRoute(const PortRoute& route);

// The path that port number N opens: RouteForPort(N).path.
QString DevicePathForPort(int portNumber);

} // namespace vantik
