// A controller gone wrong: arbitrary bytes in arbitrary pieces on a real pseudo-terminal, read
// through the program's own port layer and link, then decoded as the window would.
//
// Input: byte 0 says what is awaited (bit 0 set: a status reply, else a text reply) and how
// long to pause between pieces (bits 1 to 3); byte 1 is the size of a piece (0: all at once);
// the rest is what the controller sends. A reply that is not complete as a whole (a text without
// a carriage return, a status that is not one byte and its carriage return) is followed by a
// hang-up, so that the wait ends at once instead of after its limit.

#include "CommandSet.h"
#include "ControllerLink.h"
#include "Messages.h"
#include "Reference.h"
#include "SerialPort.h"
#include "TestPorts.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace vantik;

namespace {

constexpr std::size_t kLongestReply = 2048; // well inside a terminal's input buffer
constexpr int kPauseStepUs = 50;
constexpr int kLongestPausesUs = 5000; // in all, per input

struct Program {
    test::TestPorts ports;
    SerialPort port;
    ControllerLink link{port};
};
Program* program = nullptr;

[[noreturn]] void broken(const char* property, const QByteArray& reply, const QString& got)
{
    std::fprintf(stderr, "property broken: %s\nreply: %s\ngot: %s\n", property,
                 reply.toHex(' ').constData(), got.toUtf8().toHex(' ').constData());
    std::abort();
}

// The controller's end: both sides raw, and a slave descriptor of its own so that the master
// stays usable until the program has the device open.
struct Terminal {
    int master = -1;
    int ownSlave = -1;
    QString device;

    Terminal()
    {
        char name[128];
        if (::openpty(&master, &ownSlave, name, nullptr, nullptr) != 0) {
            std::perror("openpty");
            std::abort();
        }
        for (int fd : {master, ownSlave}) {
            termios t{};
            ::tcgetattr(fd, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        device = QString::fromLocal8Bit(name);
    }
    ~Terminal()
    {
        hangUp();
        ::close(ownSlave);
    }
    void hangUp()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // False once told to stop or when the terminal is gone.
    bool write(const char* data, std::size_t size, const std::atomic<bool>& stop)
    {
        while (size > 0) {
            const ssize_t n = ::write(master, data, size);
            if (n > 0) {
                data += n;
                size -= std::size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                if (stop)
                    return false;
                pollfd room{master, POLLOUT, 0};
                ::poll(&room, 1, 10);
            } else if (!(n < 0 && errno == EINTR)) {
                return false;
            }
        }
        return true;
    }
};

QString expectedStatusText(int status)
{
    if (status & 0x80)
        return QStringLiteral("In operation");
    if (status & 0x40)
        return QStringLiteral("Origin detection");
    if ((status & 0x18) == 0x18)
        return QStringLiteral("The stage has not been connected");
    if (status & 0x10)
        return QStringLiteral("CW limit detection");
    if (status & 0x08)
        return QStringLiteral("CCW limit detection");
    return QStringLiteral("Stoppage");
}

// A status reply: the status byte and CR, a line feed after it, and one line feed before it that
// the previous reply's CR LF may have left.
bool IsStatusForm(const QByteArray& r)
{
    const auto endsAt = [&](qsizetype cr) {
        return r.size() > cr && r.at(cr) == '\r' &&
               (r.size() == cr + 1 || (r.size() == cr + 2 && r.at(cr + 1) == '\n'));
    };
    return (r.size() >= 2 && endsAt(1)) || (r.size() >= 3 && r.at(0) == '\n' && endsAt(2));
}

// The bytes that a status taken from the start of r may be: depending on how the reply came in
// pieces, the link may judge a prefix of it.
bool IsStatusCandidate(const QByteArray& r, std::int16_t status)
{
    const auto byte = [&](qsizetype i) { return static_cast<std::int16_t>(std::uint8_t(r.at(i))); };
    return (r.size() >= 2 && r.at(1) == '\r' && status == byte(0)) ||
           (r.size() >= 3 && r.at(0) == '\n' && r.at(2) == '\r' && status == byte(1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    new QCoreApplication(*argc, *argv);
    program = new Program;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    const std::size_t pieceSize = size > 1 && data[1] != 0 ? data[1] : kLongestReply;
    const QByteArray reply(
        reinterpret_cast<const char*>(data) + std::min<std::size_t>(size, 2),
        qsizetype(std::min(size - std::min<std::size_t>(size, 2), kLongestReply)));
    const bool status = flags & 1;
    const std::size_t pieces = std::max<std::size_t>(1, (reply.size() + pieceSize - 1) / pieceSize);
    const int pauseUs =
        std::min<int>(((flags >> 1) & 7) * kPauseStepUs, kLongestPausesUs / int(pieces));
    const bool complete = status ? IsStatusForm(reply) : reply.contains('\r');

    Program& p = *program;
    Terminal terminal;
    p.ports.attachPath(1, terminal.device);
    if (!p.link.OpenPort(0).ok()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(terminal.device));
        std::abort();
    }
    p.link.SendCommand(status ? command::AxisStatus(1) : command::PositionQuery(1));

    std::atomic<bool> stop{false};
    std::thread controller([&] {
        for (qsizetype at = 0; at < reply.size() && !stop; at += qsizetype(pieceSize)) {
            const QByteArray piece = reply.mid(at, qsizetype(pieceSize));
            if (!terminal.write(piece.constData(), std::size_t(piece.size()), stop))
                break;
            if (pauseUs > 0)
                ::usleep(useconds_t(pauseUs));
        }
        if (!complete)
            terminal.hangUp();
    });

    std::int16_t statusByte = -1;
    QString text = QStringLiteral("untouched");
    const LinkResult result = status ? p.link.ReceiveStatus(statusByte) : p.link.ReceiveText(text);
    const bool received = result.ok();
    stop = true;
    controller.join();

    const QString got = status ? QString::number(statusByte) : text;
    if (complete && !received)
        broken("a complete reply is received", reply, got);
    if (!status && received != complete)
        broken("a text reply is received exactly when it has its carriage return", reply, got);
    if (!received) {
        const Message expected =
            status ? Message{QStringLiteral("RS232C communication error: binary data receiving"),
                             MessageIcon::Error, QStringLiteral("Communication error")}
                   : Message{QStringLiteral("RS232C communication error: message receiving"),
                             MessageIcon::Error, QStringLiteral("RS232C error")};
        if (!(result.box == expected) || !result.brokeTheLink() || p.link.bLinkReady())
            broken("a reply that fails reports its box and leaves the link not ready", reply, got);
        if (!status && !text.isEmpty())
            broken("a text reply that fails gives the empty text", reply, got);
        if (status && statusByte != -1)
            broken("a status reply that fails leaves the status as it was", reply, got);
    } else if (!p.link.bLinkReady()) {
        broken("a reply that comes shows nothing and keeps the link ready", reply, got);
    } else if (status) {
        if (!IsStatusCandidate(reply, statusByte))
            broken("the status is the byte before the reply's carriage return", reply, got);
        if (AxisStatusText(statusByte) != expectedStatusText(statusByte) ||
            AxisSelectable(statusByte) != ((statusByte & 0x80) != 0) ||
            AxisBusy(statusByte) != ((statusByte & 0x80) != 0))
            broken("the status byte decodes as its bits say", reply, got);
    } else {
        // Line feeds at its start may be the end of an earlier reply.
        const QString whole = QString::fromLatin1(reply.left(reply.indexOf('\r')));
        const QString dropped = whole.left(whole.size() - text.size());
        if (!whole.endsWith(text) || dropped.count(u'\n') != dropped.size())
            broken("the text is every byte before the first carriage return", reply, got);
        const std::int32_t position = PositionValue(text);
        if (position != fuzz::ReferenceRound(fuzz::ReferenceValue(text)))
            broken("the position is the rounded value of the text", reply, got);
        bool ok = false;
        if (QString::number(position).toInt(&ok) != position || !ok)
            broken("the position shows as a plain decimal", reply, got);
    }

    p.link.ClosePort();
    return 0;
}
