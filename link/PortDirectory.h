#pragma once

#include <QString>

namespace vantik {

// Port numbers 1 to 5 name devices through links <directory>/port1 .. port5, so that a user can
// give a USB adapter, or the simulated controller, a port number without root.
//
// The directory is $XDG_RUNTIME_DIR/vantik, or /tmp/vantik-<uid> when XDG_RUNTIME_DIR is unset.
// It counts only while it is owned by the user and writable by nobody else; otherwise the
// result is empty and every port falls back to its serial device.
QString PortLinkDirectory();

// As PortLinkDirectory, creating the directory with mode 0700 when it is missing.
// On failure returns an empty string and puts the reason in *error.
QString CreatePortLinkDirectory(QString* error);

// <directory>/portN, or empty when there is no usable directory.
QString PortLinkPath(int portNumber);

// The path that port number N opens: its link when the link exists (even if it points to
// nothing), else the platform's own device for that number (/dev/ttyS<N-1>).
QString DevicePathForPort(int portNumber);

} // namespace vantik
