#pragma once

#include <QByteArray>
#include <QString>

namespace vantik::cli {

// Where each of ports 1 to 5 leads, and the serial devices the system has, with their driver
// and the USB vendor, product and serial number where known. No device is opened.
QString PortsReportText();
QByteArray PortsReportJson();

} // namespace vantik::cli
