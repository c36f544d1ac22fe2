#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

namespace vantik {

// Which device a path leads to: the file its links resolve to, and that file's device number.
// A port number names a link that may come to lead to another controller, and once no link does
// it falls through to the machine's own /dev/ttyS<N-1>: an open made by itself after a failure
// must reach the same identity as the one it replaces, or nothing.
struct DeviceIdentity {
    QString path;     // links followed
    dev_t number = 0; // st_rdev

    bool operator==(const DeviceIdentity&) const = default;
};

// The identity path leads to now; none when it leads to nothing, or to no device.
std::optional<DeviceIdentity> IdentityOf(const QString& path);
// The identity of an open descriptor that was opened by its resolved path.
std::optional<DeviceIdentity> IdentityOfOpen(int fd, const QString& resolvedPath);

// Why an open that must reach before is refused: "port 1 now leads to /dev/ttyS0, not
// /dev/pts/3". what names the port ("port 1") or the path it was given by.
QString DeviceChangedRefusal(const QString& what, const std::optional<DeviceIdentity>& now,
                             const DeviceIdentity& before);

} // namespace vantik
