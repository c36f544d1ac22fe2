#include "SerialDevices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <unistd.h>

using vantik::cli::SerialDevice;

namespace {

// A sysfs of the test's own, with relative links as the kernel makes them.
class FakeSysfs {
public:
    QString root() const { return dir_.path(); }

    void file(const QString& path, const QByteArray& text)
    {
        QDir().mkpath(QFileInfo(dir_.filePath(path)).path());
        QFile f(dir_.filePath(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text + '\n');
    }

    void link(const QString& path, const QString& target)
    {
        const QString at = dir_.filePath(path);
        QDir().mkpath(QFileInfo(at).path());
        QDir().mkpath(dir_.filePath(target));
        const QString relative = QDir(QFileInfo(at).path()).relativeFilePath(dir_.filePath(target));
        QCOMPARE(::symlink(QFile::encodeName(relative).constData(),
                           QFile::encodeName(at).constData()),
                 0);
    }

    // /sys/class/tty/<name>, the tty's own directory under device, and its driver.
    void tty(const QString& name, const QString& device, const QString& driver)
    {
        const QString own = device + QStringLiteral("/tty/") + name;
        QDir().mkpath(dir_.filePath(own));
        link(QStringLiteral("class/tty/") + name, own);
        link(own + QStringLiteral("/device"), device);
        if (!driver.isEmpty())
            link(device + QStringLiteral("/driver"), QStringLiteral("bus/x/drivers/") + driver);
    }

private:
    QTemporaryDir dir_;
};

} // namespace

class SerialDevicesTest : public QObject {
    Q_OBJECT
private slots:
    void listsWhatSysfsDescribes();
};

void SerialDevicesTest::listsWhatSysfsDescribes()
{
    FakeSysfs sys;
    // A built-in port since Linux 6.5: the tty's device is serial core's port, under its
    // controller, under the hardware's device.
    const QString uart = QStringLiteral("devices/pnp0/00:01");
    sys.link(uart + QStringLiteral("/driver"), QStringLiteral("bus/pnp/drivers/serial"));
    for (const QString& level : {uart + QStringLiteral("/00:01:0"),
                                 uart + QStringLiteral("/00:01:0/00:01:0.0")})
        sys.link(level + QStringLiteral("/subsystem"), QStringLiteral("bus/serial-base"));
    sys.tty(QStringLiteral("ttyS0"), uart + QStringLiteral("/00:01:0/00:01:0.0"), QString());
    sys.file(uart + QStringLiteral("/00:01:0/00:01:0.0/tty/ttyS0/type"), "4");
    // A node with no UART behind it, and a UART listed after it by number.
    sys.tty(QStringLiteral("ttyS1"), QStringLiteral("devices/platform/serial8250"),
            QStringLiteral("serial8250"));
    sys.file(QStringLiteral("devices/platform/serial8250/tty/ttyS1/type"), "0");
    sys.tty(QStringLiteral("ttyS10"), QStringLiteral("devices/platform/serial8250"),
            QString());
    sys.file(QStringLiteral("devices/platform/serial8250/tty/ttyS10/type"), "4");
    // A USB adapter: the port's device, its interface, then the USB device with the details.
    const QString usb = QStringLiteral("devices/pci0000:00/usb1/1-2");
    sys.file(usb + QStringLiteral("/idVendor"), "0403");
    sys.file(usb + QStringLiteral("/idProduct"), "6001");
    sys.file(usb + QStringLiteral("/manufacturer"), "FTDI");
    sys.file(usb + QStringLiteral("/product"), "FT232R USB UART");
    sys.file(usb + QStringLiteral("/serial"), "A10K3QZ7");
    sys.tty(QStringLiteral("ttyUSB0"), usb + QStringLiteral("/1-2:1.0/ttyUSB0"),
            QStringLiteral("ftdi_sio"));
    // A modem-class adapter without a serial number; its device is the interface itself.
    const QString acm = QStringLiteral("devices/pci0000:00/usb1/1-3");
    sys.file(acm + QStringLiteral("/idVendor"), "2341");
    sys.file(acm + QStringLiteral("/idProduct"), "0043");
    sys.tty(QStringLiteral("ttyACM0"), acm + QStringLiteral("/1-3:1.0"), QStringLiteral("cdc_acm"));
    // Virtual terminals have no device.
    QDir().mkpath(sys.root() + QStringLiteral("/devices/virtual/tty/tty0"));
    sys.link(QStringLiteral("class/tty/tty0"), QStringLiteral("devices/virtual/tty/tty0"));

    const QList<SerialDevice> expected{
        {"/dev/ttyACM0", "cdc_acm", "2341", "0043", "", "", ""},
        {"/dev/ttyS0", "serial", "", "", "", "", ""},
        {"/dev/ttyS10", "serial8250", "", "", "", "", ""},
        {"/dev/ttyUSB0", "ftdi_sio", "0403", "6001", "FTDI", "FT232R USB UART", "A10K3QZ7"},
    };
    const QList<SerialDevice> found = vantik::cli::SerialDevicesFromSysfs(sys.root());
    QCOMPARE(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        QCOMPARE(found[i].path, expected[i].path);
        QVERIFY2(found[i] == expected[i], qPrintable(found[i].path));
    }
}

QTEST_GUILESS_MAIN(SerialDevicesTest)
#include "SerialDevicesTest.moc"
