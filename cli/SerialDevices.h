#pragma once

#include <QList>
#include <QString>

namespace vantik::cli {

struct SerialDevice {
    QString path;   // /dev/ttyUSB0
    QString driver; // ftdi_sio; empty when sysfs names none
    // From the USB device the port belongs to; empty for other devices.
    QString vendorId;  // four hex digits
    QString productId; // four hex digits
    QString manufacturer;
    QString product;
    QString serialNumber;

    bool operator==(const SerialDevice&) const = default;
};

// The serial devices that sysfsRoot (/sys) describes, in name order, read from sysfs alone:
// opening a device node could drop DTR and RTS on a line that another program uses. Every tty
// with a device behind it counts, except a serial port whose UART type is unknown, which is a
// node with no port behind it (most PCs have /dev/ttyS1 to /dev/ttyS3 of those).
QList<SerialDevice> SerialDevicesFromSysfs(const QString& sysfsRoot = QStringLiteral("/sys"));

} // namespace vantik::cli
