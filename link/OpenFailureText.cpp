/*
 * Turns a failed port open into the text of a box: a refusal is passed through, and a denied open
 * gains advice naming the device's group.
 */
#include "OpenFailureText.h"

#include <QFile>
#include <grp.h>
#include <sys/stat.h>

namespace vantik {
namespace {

QString owningGroup(const QString& devicePath)
{
    struct stat info {};
    // stat follows links, so for a port link this is the device's own group. If the lookup fails,
    // the usual group for serial ports is named.
    if (::stat(QFile::encodeName(devicePath).constData(), &info) == 0) {
        if (const group* g = ::getgrgid(info.st_gid))
            return QString::fromLocal8Bit(g->gr_name);
    }
    return QStringLiteral("dialout");
}

} // namespace

QString OpenFailureText(const PortOpenError& error)
{
    if (error.kind == PortOpenError::Kind::RouteRefused)
        return error.refusal;
    if (error.kind != PortOpenError::Kind::PermissionDenied)
        return error.systemText;
    return error.systemText + u'\n' +
           QStringLiteral("To use %1, ask for membership of the group \"%2\", which owns it, "
                          "then log in again.")
               .arg(error.devicePath, owningGroup(error.devicePath));
}

} // namespace vantik
