#include "SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace vantik::cli {
namespace {

QString attribute(const QString& directory, const QString& name)
{
    QFile file(directory + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(4096)).trimmed();
}

QString linkedName(const QString& directory, const QString& link)
{
    const QString target = QFileInfo(directory + u'/' + link).canonicalFilePath();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}

QString parentOf(const QString& directory)
{
    return QFileInfo(directory).path();
}

// Since Linux 6.5 a serial port's device is serial core's own port, under its own controller:
// the driver that knows the hardware is the one above them.
QString driverOf(QString device)
{
    while (linkedName(device, QStringLiteral("subsystem")) == QLatin1String("serial-base"))
        device = parentOf(device);
    return linkedName(device, QStringLiteral("driver"));
}

// The USB device above an adapter's port or interface, the one with the vendor and product.
QString usbDeviceAbove(QString device, const QString& devicesRoot)
{
    for (; device.startsWith(devicesRoot) && device.size() > devicesRoot.size();
         device = parentOf(device)) {
        if (QFileInfo::exists(device + QStringLiteral("/idVendor")) &&
            QFileInfo::exists(device + QStringLiteral("/idProduct")))
            return device;
    }
    return QString();
}

// ttyS2 before ttyS10.
bool inNameOrder(const SerialDevice& a, const SerialDevice& b)
{
    const auto split = [](const QString& path) {
        qsizetype digits = path.size();
        while (digits > 0 && path[digits - 1].isDigit())
            --digits;
        return std::pair{path.left(digits), path.mid(digits).toULongLong()};
    };
    return split(a.path) < split(b.path);
}

} // namespace

QList<SerialDevice> SerialDevicesFromSysfs(const QString& sysfsRoot)
{
    const QString devicesRoot = QFileInfo(sysfsRoot + QStringLiteral("/devices")).canonicalFilePath();
    const QDir ttys(sysfsRoot + QStringLiteral("/class/tty"));
    QList<SerialDevice> devices;
    for (const QString& name : ttys.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        const QString tty = ttys.filePath(name);
        // Virtual terminals and pseudo-terminals have no device behind them.
        const QString device = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
        if (device.isEmpty())
            continue;
        if (attribute(tty, QStringLiteral("type")) == QLatin1String("0"))
            continue;
        SerialDevice entry;
        // sysfs writes a slash of the device's name under /dev as '!'.
        entry.path = QStringLiteral("/dev/") + QString(name).replace(u'!', u'/');
        entry.driver = driverOf(device);
        if (const QString usb = usbDeviceAbove(device, devicesRoot); !usb.isEmpty()) {
            entry.vendorId = attribute(usb, QStringLiteral("idVendor"));
            entry.productId = attribute(usb, QStringLiteral("idProduct"));
            entry.manufacturer = attribute(usb, QStringLiteral("manufacturer"));
            entry.product = attribute(usb, QStringLiteral("product"));
            entry.serialNumber = attribute(usb, QStringLiteral("serial"));
        }
        devices.append(entry);
    }
    std::sort(devices.begin(), devices.end(), inNameOrder);
    return devices;
}

} // namespace vantik::cli
