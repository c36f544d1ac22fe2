/*
 * Derives the candidate socket paths from a stat of the device path, naming them by hexadecimal
 * device number and decimal inode; a failed stat gives an empty list.
 */
#include "StopSocket.h"

#include <QFile>
#include <sys/stat.h>

namespace vantik {

QStringList StopSocketPaths(const QString& devicePath)
{
    struct stat device {};
    if (::stat(QFile::encodeName(devicePath).constData(), &device) != 0)
        return {};
    const QString name = QStringLiteral("vantik-stop.%1.%2")
                             .arg(qulonglong(device.st_dev), 0, 16)
                             .arg(qulonglong(device.st_ino));
    // Where QSerialPort puts its lock files: /var/lock, else /tmp.
    return {QStringLiteral("/var/lock/") + name, QStringLiteral("/tmp/") + name};
}

} // namespace vantik
