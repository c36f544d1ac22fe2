#pragma once

#include <QString>
#include <QStringList>
#include <variant>

namespace vantik::tango {

// Where clients reach the server: one address of this machine, or all of them.
struct ListenAddress {
    QString address; // numeric: 127.0.0.1, ::1, 0.0.0.0, ::
    QString name;    // as the clients write it: the host name given, else the address
    int port = 0;

    bool isIPv6() const;
    // 0.0.0.0 (every IPv4 address) or :: (every address of both families).
    bool everyAddress() const;
    bool loopback() const;
    // tango://NAME:PORT, with an IPv6 address in brackets; for every address, the loopback one.
    QString url() const;
    // What omniORB is given, first the one whose address Tango's events take. Tango 9.3 reads
    // no IPv6 address there, and its clients take events over IPv4 only, so an IPv6 address is
    // served with 127.0.0.1 first: events then reach clients on this machine alone.
    QStringList orbEndpoints() const;
    // What omniORB names in the references it hands out (a database keeps them for its clients),
    // when not every endpoint: not 127.0.0.1 beside an IPv6 address, which a client elsewhere
    // would take for its own. Empty for omniORB's own choice.
    QString orbPublished() const;
};

// PORT (on 127.0.0.1), IPV4:PORT, [IPV6]:PORT or NAME:PORT; a name is resolved now. The address,
// or why the text is refused.
std::variant<ListenAddress, QString> ReadListenAddress(const QString& text);

// Every address of this machine that the server is reached on, as tango://ADDRESS:PORT; for a
// single address, that one (with 127.0.0.1 for an IPv6 one).
QStringList ServedUrls(const ListenAddress& listen);

// Whether a numeric address (an IPv6 one perhaps with its %interface) is one of this machine's:
// a client that comes from it runs here.
bool IsAddressOfThisMachine(const QString& address);

// The TCP ports on which this process listens, of either family.
QList<int> ListeningTcpPorts();

// This machine's IPv4 addresses other than the loopback ones (127.0.0.1 when it has none):
// what a client elsewhere can connect to when the server listens on 0.0.0.0.
QStringList ReachableIPv4Addresses();

} // namespace vantik::tango
