/*
 * Builds one report in two forms, lines for a person and compact JSON for a script. Both take the
 * numbered ports from portEntries and the devices from SerialDevicesFromSysfs, so each call looks
 * at the system afresh. Details that are unknown are left out instead of being shown empty.
 */
#include "PortsReport.h"

#include "CommandSet.h"
#include "PortDirectory.h"
#include "SerialDevices.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace vantik::cli {
namespace {

struct PortEntry {
    int number;
    PortRoute route;
    QString leadsTo; // the device at the end of the link, empty when there is none
};

QList<PortEntry> portEntries()
{
    QList<PortEntry> entries;
    for (int n = 1; n <= kPortCount; ++n) {
        const PortRoute route = RouteForPort(n);
        const QFileInfo info(route.path);
        // Both calls follow links: a link to /dev/ttyUSB0 gives /dev/ttyUSB0, while a link whose
        // target is gone does not count as existing and leaves leadsTo empty. An empty path ends
        // the same way.
        entries.append({n, route, info.exists() ? info.canonicalFilePath() : QString()});
    }
    return entries;
}

// As a script reads them.
QString routeKey(PortRoute::Via via)
{
    // Scripts compare these words, so changing one breaks them. BuiltIn leaves the switch for the
    // return below, which also serves a value without a case.
    switch (via) {
    case PortRoute::Via::UserLink:
        return QStringLiteral("user-link");
    case PortRoute::Via::SystemLink:
        return QStringLiteral("system-link");
    case PortRoute::Via::Refused:
        return QStringLiteral("refused");
    case PortRoute::Via::BuiltIn:
        break;
    }
    return QStringLiteral("serial-device");
}

QString deviceLine(const SerialDevice& device)
{
    QStringList parts{device.path};
    // The two USB numbers identify a device only as a pair, so one without the other is not shown.
    // Numbers 1a2b and 3c4d would read "USB 1a2b:3c4d".
    if (!device.vendorId.isEmpty() && !device.productId.isEmpty())
        parts << QStringLiteral("USB %1:%2").arg(device.vendorId, device.productId);
    for (const QString& detail : {device.manufacturer, device.product}) {
        if (!detail.isEmpty())
            parts << detail;
    }
    if (!device.serialNumber.isEmpty())
        parts << QStringLiteral("serial %1").arg(device.serialNumber);
    if (!device.driver.isEmpty())
        parts << QStringLiteral("driver %1").arg(device.driver);
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString PortsReportText()
{
    QStringList lines;
    for (const PortEntry& port : portEntries())
        lines << QStringLiteral("port %1: %2").arg(port.number).arg(DescribePortRoute(port.route));
    const QList<SerialDevice> devices = SerialDevicesFromSysfs();
    // Without devices the heading itself becomes the statement, and the loop below adds nothing.
    lines << (devices.isEmpty() ? QStringLiteral("serial devices: none")
                                : QStringLiteral("serial devices:"));
    for (const SerialDevice& device : devices)
        lines << QStringLiteral("  ") + deviceLine(device);
    return lines.join(u'\n');
}

QByteArray PortsReportJson()
{
    QJsonArray ports;
    for (const PortEntry& port : portEntries()) {
        // A port whose device is absent still gets an entry, with present false and no device key;
        // path, when known, tells a script where the port would lead.
        QJsonObject entry{{QStringLiteral("port"), port.number},
                          {QStringLiteral("route"), routeKey(port.route.via)},
                          {QStringLiteral("present"), !port.leadsTo.isEmpty()}};
        if (!port.route.path.isEmpty())
            entry.insert(QStringLiteral("path"), port.route.path);
        if (!port.leadsTo.isEmpty())
            entry.insert(QStringLiteral("device"), port.leadsTo);
        if (!port.route.refusal.isEmpty())
            entry.insert(QStringLiteral("reason"), port.route.refusal);
        ports.append(entry);
    }
    QJsonArray devices;
    for (const SerialDevice& device : SerialDevicesFromSysfs()) {
        QJsonObject entry{{QStringLiteral("path"), device.path}};
        // The keys are the names scripts see and need not match the fields: product is written as
        // description. A missing key means that the value is not known.
        const std::pair<const char*, QString> details[] = {{"vendorId", device.vendorId},
                                                           {"productId", device.productId},
                                                           {"manufacturer", device.manufacturer},
                                                           {"description", device.product},
                                                           {"serialNumber", device.serialNumber},
                                                           {"driver", device.driver}};
        for (const auto& [key, value] : details) {
            if (!value.isEmpty())
                entry.insert(QLatin1String(key), value);
        }
        devices.append(entry);
    }
    // Having no devices is a valid result, so ok is true even when the devices array is empty.
    const QJsonObject report{{QStringLiteral("ok"), true},
                             {QStringLiteral("command"), QStringLiteral("ports")},
                             {QStringLiteral("ports"), ports},
                             {QStringLiteral("devices"), devices}};
    // The compact form has no line breaks, so the whole report is a single line.
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

} // namespace vantik::cli
