/*
 * Ties a path or an open descriptor to a character device, so that two opens can be compared by
 * resolved path and device number. Both ways in end in the same check, which gives no identity for
 * other kinds of file. The refusal text explains a mismatch the caller has already found.
 */
#include "DeviceIdentity.h"

#include <QFile>
#include <cstdlib>
#include <sys/stat.h>

namespace vantik {
namespace {

std::optional<DeviceIdentity> identityOf(const struct stat& info, const QString& path)
{
    if (!S_ISCHR(info.st_mode))
        return std::nullopt;
    return DeviceIdentity{path, info.st_rdev};
}

} // namespace

std::optional<DeviceIdentity> IdentityOf(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return std::nullopt;
    const QString resolvedPath = QFile::decodeName(resolved);
    // realpath allocated this buffer, so it is freed once the path has been copied out.
    std::free(resolved);
    struct stat info {};
    if (::stat(QFile::encodeName(resolvedPath).constData(), &info) != 0)
        return std::nullopt;
    return identityOf(info, resolvedPath);
}

std::optional<DeviceIdentity> IdentityOfOpen(int fd, const QString& resolvedPath)
{
    struct stat info {};
    // Asks the descriptor, not the path, which may lead elsewhere by now.
    if (::fstat(fd, &info) != 0)
        return std::nullopt;
    return identityOf(info, resolvedPath);
}

QString DeviceChangedRefusal(const QString& what, const std::optional<DeviceIdentity>& now,
                             const DeviceIdentity& before)
{
    if (!now)
        return QStringLiteral("%1 now leads to no device, not %2").arg(what, before.path);
    // Assumes the identities differ: with equal paths, only the device number can have changed.
    if (now->path == before.path)
        return QStringLiteral("%1 is now another device of the name %2").arg(what, before.path);
    return QStringLiteral("%1 now leads to %2, not %3").arg(what, now->path, before.path);
}

} // namespace vantik
