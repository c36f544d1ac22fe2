#pragma once

#include <QByteArray>

namespace vantik::sim {

// What went over the line, readably, for vantik-sim's log: "A1?IA -> 0x00 CR".
QByteArray DescribeExchange(const QByteArray& command, const QByteArray& reply);

} // namespace vantik::sim
