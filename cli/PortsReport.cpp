#include "PortsReport.h"

#include "CommandSet.h"
#include "PortDirectory.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSerialPortInfo>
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
        entries.append({n, route, info.exists() ? info.canonicalFilePath() : QString()});
    }
    return entries;
}

// As a script reads them.
QString routeKey(PortRoute::Via via)
{
    switch (via) {
    case PortRoute::Via::UserLink:
        return QStringLiteral("user-link");
    case PortRoute::Via::SystemLink:
        return QStringLiteral("system-link");
    case PortRoute::Via::BuiltIn:
        break;
    }
    return QStringLiteral("serial-device");
}

QString hex4(quint16 value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString deviceLine(const QSerialPortInfo& info)
{
    QStringList parts{info.systemLocation()};
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
        parts << QStringLiteral("USB %1:%2")
                     .arg(hex4(info.vendorIdentifier()), hex4(info.productIdentifier()));
    for (const QString& detail : {info.manufacturer(), info.description()}) {
        if (!detail.isEmpty())
            parts << detail;
    }
    if (!info.serialNumber().isEmpty())
        parts << QStringLiteral("serial %1").arg(info.serialNumber());
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString PortsReportText()
{
    QStringList lines;
    for (const PortEntry& port : portEntries())
        lines << QStringLiteral("port %1: %2").arg(port.number).arg(DescribePortRoute(port.route));
    const QList<QSerialPortInfo> devices = QSerialPortInfo::availablePorts();
    lines << (devices.isEmpty() ? QStringLiteral("serial devices: none")
                                : QStringLiteral("serial devices:"));
    for (const QSerialPortInfo& info : devices)
        lines << QStringLiteral("  ") + deviceLine(info);
    return lines.join(u'\n');
}

QByteArray PortsReportJson()
{
    QJsonArray ports;
    for (const PortEntry& port : portEntries()) {
        QJsonObject entry{{QStringLiteral("port"), port.number},
                          {QStringLiteral("route"), routeKey(port.route.via)},
                          {QStringLiteral("path"), port.route.path},
                          {QStringLiteral("present"), !port.leadsTo.isEmpty()}};
        if (!port.leadsTo.isEmpty())
            entry.insert(QStringLiteral("device"), port.leadsTo);
        ports.append(entry);
    }
    QJsonArray devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QJsonObject entry{{QStringLiteral("path"), info.systemLocation()}};
        if (info.hasVendorIdentifier())
            entry.insert(QStringLiteral("vendorId"), hex4(info.vendorIdentifier()));
        if (info.hasProductIdentifier())
            entry.insert(QStringLiteral("productId"), hex4(info.productIdentifier()));
        const std::pair<const char*, QString> details[] = {{"manufacturer", info.manufacturer()},
                                                           {"description", info.description()},
                                                           {"serialNumber", info.serialNumber()}};
        for (const auto& [key, value] : details) {
            if (!value.isEmpty())
                entry.insert(QLatin1String(key), value);
        }
        devices.append(entry);
    }
    const QJsonObject report{{QStringLiteral("ok"), true},
                             {QStringLiteral("command"), QStringLiteral("ports")},
                             {QStringLiteral("ports"), ports},
                             {QStringLiteral("devices"), devices}};
    return QJsonDocument(report).toJson(QJsonDocument::Compact);
}

} // namespace vantik::cli
