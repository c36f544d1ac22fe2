/*
 * Turns the text of --listen into a numeric address, a name and a port, and derives from them the
 * URLs clients use and the endpoints the ORB is given. ReadListenAddress brings an IPv6 address to
 * its normal spelling, which the other methods count on, since they compare addresses as text. The
 * remaining functions ask the system instead: which addresses its interfaces have, and on which
 * TCP ports this process listens.
 */
#include "ListenAddress.h"

#include <QDir>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <optional>

namespace vantik::tango {
namespace {

bool isNumeric(int family, const QString& text)
{
    // Sized for IPv6, the larger of the two binary forms, so one buffer does for either family.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(family, text.toLatin1().constData(), buffer) == 1;
}

QString bracketed(const QString& address)
{
    return address.contains(u':') ? u'[' + address + u']' : address;
}

// The first IPv4 address of a name, else its first IPv6 one.
std::optional<QString> resolved(const QString& name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One socket type, or the resolver would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &found) != 0)
        return std::nullopt;
    std::optional<QString> chosen;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address =
            entry->ai_family == AF_INET
                ? static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr);
        if (!inet_ntop(entry->ai_family, address, text, sizeof text))
            continue;
        if (entry->ai_family == AF_INET) {
            chosen = QString::fromLatin1(text);
            break;
        }
        if (!chosen)
            chosen = QString::fromLatin1(text);
    }
    freeaddrinfo(found);
    return chosen;
}

// The addresses of this machine's interfaces that are up, of one family or both, with an
// IPv6 link-local one's interface (fe80::1%eth0).
QStringList interfaceAddresses(bool ipv6Too, bool loopbackToo)
{
    QStringList addresses;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return addresses;
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address is listed with a null ifa_addr, so this test must come
        // before the family is read.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP))
            continue;
        if (!loopbackToo && (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const int family = entry->ifa_addr->sa_family;
        char text[INET6_ADDRSTRLEN] = {};
        if (family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr,
                      text, sizeof text);
            addresses << QString::fromLatin1(text);
        } else if (family == AF_INET6 && ipv6Too) {
            const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text);
            QString shown = QString::fromLatin1(text);
            // A link-local address means nothing without its interface; the suffix also keeps the
            // same address on two interfaces apart when duplicates are removed below.
            if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr))
                shown += u'%' + QString::fromLocal8Bit(entry->ifa_name);
            addresses << shown;
        }
    }
    freeifaddrs(interfaces);
    addresses.removeDuplicates();
    return addresses;
}

} // namespace

bool ListenAddress::isIPv6() const
{
    return address.contains(u':');
}

bool ListenAddress::everyAddress() const
{
    return address == QLatin1String("0.0.0.0") || address == QLatin1String("::");
}

bool ListenAddress::loopback() const
{
    return address == QLatin1String("::1") || address.startsWith(QLatin1String("127."));
}

QString ListenAddress::url() const
{
    // An every-address form is something to listen on, not to connect to, so the loopback address
    // stands in for it. Otherwise the name is used, which needs brackets when it is itself an IPv6
    // address.
    const QString host = everyAddress() ? QStringLiteral("127.0.0.1") : bracketed(name);
    return QStringLiteral("tango://%1:%2").arg(host).arg(port);
}

QStringList ListenAddress::orbEndpoints() const
{
    const auto endpoint = [this](const QString& host) {
        return QStringLiteral("giop:tcp:%1:%2").arg(host).arg(port);
    };
    if (address == QLatin1String("::"))
        return {endpoint(QString())}; // omniORB's every address, of both families
    if (isIPv6())
        return {endpoint(QStringLiteral("127.0.0.1")), endpoint(bracketed(address))};
    return {endpoint(address)};
}

QString ListenAddress::orbPublished() const
{
    // For :: the test on everyAddress() matters, as it is an IPv6 address too. With ::1 and port
    // 10000 the result is giop:tcp:[::1]:10000.
    if (!isIPv6() || everyAddress())
        return {};
    return QStringLiteral("giop:tcp:%1:%2").arg(bracketed(address)).arg(port);
}

std::variant<ListenAddress, QString> ReadListenAddress(const QString& text)
{
    // Group 1 is a bracketed IPv6 address, group 2 an IPv4 address or a name, group 3 the port. A
    // bare 10000 leaves the first two empty, and ::1:10000 does not match, since a colon is
    // allowed in a host only within brackets.
    static const QRegularExpression form(
        QStringLiteral("^(?:(?:\\[([0-9A-Fa-f:.]+)\\]|([A-Za-z0-9.-]+)):)?([0-9]{1,5})$"));
    const QString usage = QStringLiteral(
        "--listen takes PORT, IPV4:PORT, [IPV6]:PORT or NAME:PORT, with a port from 1 to 65535");
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return usage;
    ListenAddress listen;
    // Five digits at most, so toInt() cannot overflow; 0 and 99999 get past the pattern and are
    // refused by the range check.
    listen.port = match.captured(3).toInt();
    if (listen.port < 1 || listen.port > 65535)
        return usage;
    const QString ipv6 = match.captured(1);
    const QString other = match.captured(2);
    if (!ipv6.isEmpty()) {
        if (!isNumeric(AF_INET6, ipv6))
            return QStringLiteral("--listen: %1 is not an IPv6 address").arg(ipv6);
        listen.address = ipv6;
    } else if (other.isEmpty()) {
        listen.address = QStringLiteral("127.0.0.1");
    } else if (isNumeric(AF_INET, other)) {
        listen.address = other;
    } else if (other.contains(QRegularExpression(QStringLiteral("^[0-9.]+$")))) {
        // Not left to the resolver, which reads 1.2.3 as 1.2.0.3.
        return QStringLiteral("--listen: %1 is not an IPv4 address").arg(other);
    } else {
        const std::optional<QString> address = resolved(other);
        if (!address)
            return QStringLiteral("--listen: the host name %1 does not resolve").arg(other);
        // Both are kept: the number is what the server listens on, the name is what url() shows.
        listen.address = *address;
        listen.name = other;
    }
    // Normalise, so that [0:0::1] is ::1 and its checks below hold.
    if (listen.isIPv6()) {
        in6_addr binary{};
        char normal[INET6_ADDRSTRLEN] = {};
        inet_pton(AF_INET6, listen.address.toLatin1().constData(), &binary);
        inet_ntop(AF_INET6, &binary, normal, sizeof normal);
        listen.address = QString::fromLatin1(normal);
    }
    // Done after the normalising, so that a name taken from the address has its normal spelling
    // too.
    if (listen.name.isEmpty())
        listen.name = listen.address;
    return listen;
}

QStringList ServedUrls(const ListenAddress& listen)
{
    QStringList addresses;
    if (listen.address == QLatin1String("0.0.0.0"))
        addresses = interfaceAddresses(false, true);
    else if (listen.address == QLatin1String("::"))
        addresses = interfaceAddresses(true, true);
    else if (listen.isIPv6())
        addresses = {listen.address, QStringLiteral("127.0.0.1")};
    else
        addresses = {listen.address};
    QStringList urls;
    for (const QString& address : addresses)
        urls << QStringLiteral("tango://%1:%2").arg(bracketed(address)).arg(listen.port);
    return urls;
}

bool IsAddressOfThisMachine(const QString& address)
{
    // inet_pton takes no %interface, so it is cut off here and from the machine's own addresses
    // below; the interface plays no part in the comparison.
    const QString bare = address.section(u'%', 0, 0);
    const int family = bare.contains(u':') ? AF_INET6 : AF_INET;
    unsigned char wanted[sizeof(in6_addr)] = {};
    if (inet_pton(family, bare.toLatin1().constData(), wanted) != 1)
        return false;
    for (const QString& own : interfaceAddresses(true, true)) {
        const QString ownBare = own.section(u'%', 0, 0);
        unsigned char binary[sizeof(in6_addr)] = {};
        // Compared in binary, so that 0:0::1 equals ::1. The family is checked first because the
        // lengths differ: 16 bytes for IPv6, 4 for IPv4.
        if ((ownBare.contains(u':') ? AF_INET6 : AF_INET) == family &&
            inet_pton(family, ownBare.toLatin1().constData(), binary) == 1 &&
            std::memcmp(binary, wanted, family == AF_INET6 ? sizeof(in6_addr) : sizeof(in_addr)) == 0)
            return true;
    }
    return false;
}

QList<int> ListeningTcpPorts()
{
    QList<int> ports;
    // Linux lists a process's open descriptors here, each entry named by its number. A socket's
    // entry is a link to no real path, which QDir lists only with the System filter.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : descriptors.entryList(QDir::Files | QDir::System)) {
        bool number = false;
        const int descriptor = entry.toInt(&number);
        int listening = 0;
        int protocol = 0;
        socklen_t size = sizeof listening;
        // On a file or a pipe getsockopt fails, as it does on a descriptor closed since the
        // listing was made, so such entries drop out here along with sockets that do not listen.
        if (!number || getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 ||
            !listening)
            continue;
        // getsockopt and getsockname write the length they used back into size, so it is set anew
        // before each call.
        size = sizeof protocol;
        // A listening Unix socket passes the test above too; its protocol is not TCP.
        if (getsockopt(descriptor, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 ||
            protocol != IPPROTO_TCP)
            continue;
        sockaddr_storage bound{};
        size = sizeof bound;
        if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
            continue;
        const int port = bound.ss_family == AF_INET6
                             ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                             : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
        // One port may be listened on by several sockets, such as one for each family, and is
        // reported once.
        if (!ports.contains(port))
            ports << port;
    }
    return ports;
}

QStringList ReachableIPv4Addresses()
{
    QStringList addresses = interfaceAddresses(false, false);
    if (addresses.isEmpty())
        addresses << QStringLiteral("127.0.0.1");
    return addresses;
}

} // namespace vantik::tango
