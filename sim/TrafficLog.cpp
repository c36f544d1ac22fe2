/*
 * Turns one command and its reply into a single log line. The command also goes to the reply's
 * helper, because it decides how the reply's first byte is shown.
 */
#include "TrafficLog.h"

#include <QList>

namespace vantik::sim {
namespace {

// Status bytes in hex, text in quotes, CR by name: what went over the line, readably.
QByteArray describeReply(const QByteArray& command, const QByteArray& reply)
{
    if (reply.isEmpty())
        return "(no reply)";
    QList<QByteArray> parts;
    QByteArray text;
    // An empty run adds nothing, so neighbouring control bytes leave no empty quotes between them.
    const auto flushText = [&] {
        if (!text.isEmpty())
            parts << '"' + text + '"';
        text.clear();
    };
    // A status byte is a number even in the printable range: after "A1?IA", 0x41 is logged as
    // 0x41, not as "A".
    const bool status = command.endsWith("?IA") || command.endsWith("?IB");
    for (int i = 0; i < reply.size(); ++i) {
        const auto byte = static_cast<unsigned char>(reply[i]);
        if (byte == '\r') {
            flushText();
            parts << "CR";
        } else if (byte >= 0x20 && byte < 0x7f && !(status && i == 0)) {
            text += reply[i];
        } else {
            flushText();
            parts << "0x" + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
        }
    }
    flushText();
    return parts.join(' ');
}

// A zero byte between A and B comes out as A<0x00>B.
QByteArray describeCommand(const QByteArray& command)
{
    QByteArray out;
    for (char c : command) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f)
            out += c;
        else
            out += "<0x" + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper() + '>';
    }
    return out;
}

} // namespace

QByteArray DescribeExchange(const QByteArray& command, const QByteArray& reply)
{
    return describeCommand(command) + " -> " + describeReply(command, reply);
}

} // namespace vantik::sim
