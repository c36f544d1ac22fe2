#include "ControllerLink.h"

#include "Messages.h"
#include "SimulatedController.h"
#include "TestPorts.h"

#include <QTest>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vantik;
using Clock = std::chrono::steady_clock;

namespace {

// A link on port 1 to a simulated controller; last holds how the latest operation ended.
struct Link {
    // Members are built in this order and destroyed in reverse: port has to stand before link,
    // which is constructed from it, and so outlives it.
    test::TestPorts ports;
    sim::SimulatedController controller;
    SerialPort port;
    ControllerLink link{port};
    LinkResult last;

    Link() { ports.attach(1, controller); }

    bool open()
    {
        // Ports are counted from 0 here: OpenPort(0) opens port 1, the one the constructor
        // attached.
        last = link.OpenPort(0);
        return last.ok();
    }
    void faults(const sim::Faults& f) { controller.setFaults(f); }
    int status(const QString& query)
    {
        // The result of the send is not looked at. When the link is not ready nothing goes out,
        // and the receive that follows reports NotReady through last.
        link.SendCommand(query);
        std::int16_t value = -1;
        last = link.ReceiveStatus(value);
        // A status byte such as 0x80 comes back as 128, so -1 stays free to mean that no status
        // was taken.
        return last.ok() ? value : -1;
    }
    QString text(const QString& query, bool* ok = nullptr)
    {
        link.SendCommand(query);
        // A start value that no reply here holds: a test that expects an empty string after a
        // failure thereby checks that ReceiveText cleared it.
        QString value = QStringLiteral("untouched");
        last = link.ReceiveText(value);
        if (ok)
            *ok = last.ok();
        return value;
    }
};

} // namespace

// Needed to carry these types in a QVariant, which is how addColumn and QFETCH hand over a row.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(vantik::sim::Faults)
Q_DECLARE_METATYPE(vantik::LinkError)

class ControllerLinkTest : public QObject {
    Q_OBJECT
private slots:
    void openingSetsTheLinkReady();
    void statusReplyNeedsTwoBytes();
    void statusReplyForms_data();
    void statusReplyForms();
    void bytesWaitingBeforeAQueryAreDiscarded();
    void replyLimitEdge_data();
    void replyLimitEdge();
    void stopGoesOutWhateverTheLinkState();
    void textReplies_data();
    void textReplies();
    void timeoutsReportAndBreakTheLink_data();
    void timeoutsReportAndBreakTheLink();
    void reopeningDiscardsUnreadBytes();
    void notReadyIsSilent();
    void missingPortIsSilent();
    void heldPortShowsTheSystemText();
    void hangUpDuringAWaitIsATimeout();
    void aReplyGivenUpIsNeverTakenForALaterQuery_data();
    void aReplyGivenUpIsNeverTakenForALaterQuery();
    void aWaitForAReplyGivenUpCanBeGivenUpToo();
};

void ControllerLinkTest::openingSetsTheLinkReady()
{
    Link l;
    QVERIFY(l.open());
    QVERIFY(l.link.bLinkReady());
    QVERIFY(l.link.PortOpen());
    QCOMPARE(l.status(QStringLiteral("A1?IB")), 0x80);
    // The whole list is compared, so opening the port must send nothing of its own.
    QCOMPARE(l.controller.receivedTexts(), std::vector<QByteArray>{"A1?IB"});
}

void ControllerLinkTest::statusReplyNeedsTwoBytes()
{
    // The status byte alone is not a reply; its carriage return, coming later, completes it.
    Link l;
    QVERIFY(l.open());
    // One byte per chunk puts 300 ms between the status byte and its carriage return, well inside
    // the reply limit.
    l.faults({.splitChunkBytes = 1, .splitPauseMs = 300});
    l.controller.withModel([](sim::ControllerModel& m) { m.axis(1).statusOverride = 0x10; });
    QCOMPARE(l.status(QStringLiteral("A1?IA")), 0x10);
}

void ControllerLinkTest::statusReplyForms_data()
{
    QTest::addColumn<sim::Faults>("faults");
    QTest::addColumn<int>("status"); // -1: refused

    QTest::newRow("byte and CR") << sim::Faults{} << 0x10;
    QTest::newRow("CR LF line ending") << sim::Faults{.trailingAfterReply = "\n"} << 0x10;
    QTest::newRow("CR LF, the LF late")
        << sim::Faults{.splitChunkBytes = 2, .splitPauseMs = 100, .trailingAfterReply = "\n"}
        << 0x10;
    // Taken as the status byte, a stray byte would read as a status the axis does not have.
    QTest::newRow("stray byte before the reply") << sim::Faults{.strayBeforeReply = "\x85"} << -1;
    // Three bytes then arrive: CR, 0x10 and CR. The leading one must be neither skipped nor read
    // as a status of 13.
    QTest::newRow("stray CR before the reply") << sim::Faults{.strayBeforeReply = "\r"} << -1;
    QTest::newRow("more after the line ending")
        << sim::Faults{.trailingAfterReply = "\n\x80"} << -1;
}

void ControllerLinkTest::statusReplyForms()
{
    QFETCH(sim::Faults, faults);
    QFETCH(int, status);
    Link l;
    QVERIFY(l.open());
    l.controller.withModel([](sim::ControllerModel& m) { m.axis(1).statusOverride = 0x10; });
    l.faults(faults);
    QCOMPARE(l.status(QStringLiteral("A1?IA")), status);
    if (status >= 0) {
        // The line feed, however late, is not taken for the next reply.
        l.faults({});
        // The override of 0x10 affects A1?IA and not the axis check, so 0x80 here is a new answer
        // and not the first one read again.
        QCOMPARE(l.status(QStringLiteral("A1?IB")), 0x80);
        return;
    }
    QCOMPARE(l.last.error, LinkError::BadStatusReply);
    QCOMPARE(l.last.box, test::kStatusTimeoutBox);
    QVERIFY(l.last.brokeTheLink());
    QVERIFY(!l.link.bLinkReady());
}

void ControllerLinkTest::bytesWaitingBeforeAQueryAreDiscarded()
{
    // A reply that came after its exchange had ended must not answer the next query.
    Link l;
    QVERIFY(l.open());
    l.controller.withModel([](sim::ControllerModel& m) { m.axis(1).statusOverride = 0x08; });
    l.link.SendCommand(QStringLiteral("A1?IA"));
    QVERIFY(l.controller.waitForCommands(1, 2s));
    QTRY_VERIFY(l.port.bytesWaiting() == 2);
    // This command gets no reply; it sets the position that the next query must bring back. Had
    // the two old bytes stayed, the text would begin with 0x08 instead of being 1234.
    l.link.SendCommand(QStringLiteral("A1#S1234"));
    QCOMPARE(l.text(QStringLiteral("A1?S")), QStringLiteral("1234"));
}

void ControllerLinkTest::replyLimitEdge_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("taken");

    QTest::newRow("1.8 s: taken") << 1800 << true;
    QTest::newRow("2.3 s: too late") << 2300 << false;
}

void ControllerLinkTest::replyLimitEdge()
{
    QFETCH(int, delayMs);
    QFETCH(bool, taken);
    for (const bool statusQuery : {true, false}) {
        // Each kind of query gets a link of its own, since a reply that comes too late leaves the
        // link broken.
        Link l;
        QVERIFY(l.open());
        l.faults({.replyDelayMs = delayMs});
        // Taken before the query goes out, so the time measured is at least as long as the wait
        // inside the link.
        const Clock::time_point start = Clock::now();
        if (statusQuery)
            QCOMPARE(l.status(QStringLiteral("A1?IB")) == 0x80, taken);
        else
            QCOMPARE(l.text(QStringLiteral("A1?S")) == QStringLiteral("0"), taken);
        QCOMPARE(l.last.ok(), taken);
        if (!taken) // never given up before the limit, however busy the machine
            QVERIFY(Clock::now() - start >= ControllerLink::kReplyLimit);
    }
}

void ControllerLinkTest::stopGoesOutWhateverTheLinkState()
{
    Link l;
    QVERIFY(!l.link.SendStop()); // no port open
    QVERIFY(l.open());
    l.faults({.silent = true});
    QCOMPARE(l.status(QStringLiteral("A1?IA")), -1);
    QVERIFY(!l.link.bLinkReady());
    l.controller.clearReceived();
    QVERIFY(l.link.SendStop());
    QVERIFY(l.controller.waitForCommands(1, 2s));
    QCOMPARE(l.controller.receivedTexts(), std::vector<QByteArray>{"E"});
    // A line that has hung up takes nothing. Before anything has looked at the line, the
    // failed write is the only word of it: a Stop on a line pulled a moment before once
    // answered that it had gone out, and a script was told its axis had stopped.
    l.controller.hangUp();
    QVERIFY(!l.link.SendStop());
    QVERIFY(!l.link.CanSendStop());
}

void ControllerLinkTest::textReplies_data()
{
    QTest::addColumn<sim::Faults>("faults");
    QTest::addColumn<QString>("reply");

    QTest::newRow("whole") << sim::Faults{} << "123";
    QTest::newRow("split over reads")
        << sim::Faults{.splitChunkBytes = 2, .splitPauseMs = 200} << "123";
    // An empty text is a valid reply and differs from a timeout by ok being true. The 123 that
    // follows the carriage return is dropped.
    QTest::newRow("carriage return first") << sim::Faults{.strayBeforeReply = "\r"} << "";
    QTest::newRow("bytes after the carriage return are dropped")
        << sim::Faults{.trailingAfterReply = "99\r"} << "123";
}

void ControllerLinkTest::textReplies()
{
    QFETCH(sim::Faults, faults);
    QFETCH(QString, reply);
    Link l;
    QVERIFY(l.open());
    l.link.SendCommand(QStringLiteral("A1#S123"));
    l.faults(faults);
    bool ok = false;
    QCOMPARE(l.text(QStringLiteral("A1?S"), &ok), reply);
    QVERIFY(ok);
    // A second query without faults shows that nothing was left over: an undropped 99 would be
    // read here in place of 123.
    l.faults({});
    QCOMPARE(l.text(QStringLiteral("A1?S")), QStringLiteral("123"));
}

void ControllerLinkTest::timeoutsReportAndBreakTheLink_data()
{
    QTest::addColumn<sim::Faults>("faults");
    QTest::addColumn<bool>("statusQuery");
    QTest::addColumn<LinkError>("error");
    QTest::addColumn<Message>("box");

    QTest::newRow("no status reply") << sim::Faults{.silent = true} << true
                                     << LinkError::NoStatusReply << test::kStatusTimeoutBox;
    QTest::newRow("status byte alone") << sim::Faults{.statusOneByte = true} << true
                                       << LinkError::NoStatusReply << test::kStatusTimeoutBox;
    QTest::newRow("no text reply")
        << sim::Faults{.silent = true} << false << LinkError::NoTextReply << test::kTextTimeoutBox;
    QTest::newRow("text without carriage return")
        << sim::Faults{.textWithoutCr = true} << false << LinkError::NoTextReply
        << test::kTextTimeoutBox;
}

void ControllerLinkTest::timeoutsReportAndBreakTheLink()
{
    QFETCH(sim::Faults, faults);
    QFETCH(bool, statusQuery);
    QFETCH(LinkError, error);
    QFETCH(Message, box);
    Link l;
    QVERIFY(l.open());
    l.faults(faults);
    if (statusQuery) {
        QCOMPARE(l.status(QStringLiteral("A1?IA")), -1);
    } else {
        // Starts as true, so that the check below proves it was written.
        bool ok = true;
        QCOMPARE(l.text(QStringLiteral("A1?S"), &ok), QString()); // partial text discarded
        QVERIFY(!ok);
    }
    QCOMPARE(l.last.error, error);
    QCOMPARE(l.last.box, box);
    QVERIFY(l.last.brokeTheLink());
    QVERIFY(!l.link.bLinkReady());
    // Later exchanges find the link broken and say nothing more.
    QCOMPARE(l.status(QStringLiteral("A1?IB")), -1);
    // The timeout is reported once, by the exchange that broke the link. The next one fails with
    // NotReady, for which brokeTheLink() is false.
    QCOMPARE(l.last.error, LinkError::NotReady);
    QVERIFY(!l.last.brokeTheLink());
}

void ControllerLinkTest::reopeningDiscardsUnreadBytes()
{
    Link l;
    QVERIFY(l.open());
    l.controller.withModel([](sim::ControllerModel& m) { m.axis(1).statusOverride = 0x40; });
    l.link.SendCommand(QStringLiteral("A1?IA"));
    QVERIFY(l.controller.waitForCommands(1, 2s));
    QTRY_VERIFY(l.port.bytesWaiting() == 2);
    // Opened again without a close in between. A surviving 0x40 would otherwise answer the axis
    // check below, which expects 0x80.
    QVERIFY(l.open());
    QCOMPARE(l.port.bytesWaiting(), 0);
    QCOMPARE(l.status(QStringLiteral("A1?IB")), 0x80);
}

void ControllerLinkTest::notReadyIsSilent()
{
    Link l;
    QVERIFY(!l.link.bLinkReady()); // as created
    QVERIFY(!l.link.SendCommand(QStringLiteral("A1?S")));
    // The two receives differ when the link is not ready: ReceiveText empties its argument, while
    // ReceiveStatus leaves the 7 as it was.
    QString text = QStringLiteral("old");
    QCOMPARE(l.link.ReceiveText(text).error, LinkError::NotReady);
    QCOMPARE(text, QString());
    std::int16_t status = 7;
    const LinkResult result = l.link.ReceiveStatus(status);
    QCOMPARE(result.error, LinkError::NotReady);
    QCOMPARE(result.box.text, QString());
    QCOMPARE(status, std::int16_t(7));

    QVERIFY(l.open());
    l.link.MarkNotReady();
    QVERIFY(!l.link.SendCommand(QStringLiteral("A1?S")));
    QCOMPARE(l.link.ReceiveStatus(status).error, LinkError::NotReady);
    QVERIFY(!l.controller.waitForCommands(1, 200ms));
}

void ControllerLinkTest::missingPortIsSilent()
{
    Link l;
    const LinkResult result = l.link.OpenPort(1); // port 2: a link to nothing
    QCOMPARE(result.error, LinkError::PortNotOpened);
    QCOMPARE(result.openError.kind, PortOpenError::Kind::NotFound);
    QCOMPARE(result.box.text, QString());
    QVERIFY(!l.link.bLinkReady());
    QVERIFY(!l.link.PortOpen());
}

void ControllerLinkTest::heldPortShowsTheSystemText()
{
    Link l;
    // O_NOCTTY keeps the device from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int holder =
        ::open(l.controller.devicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(holder >= 0);
    QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    QVERIFY(!l.open());
    ::close(holder);
    // last still holds the refused open here; closing the holder has ended its lock but changed
    // nothing in the result.
    QCOMPARE(l.last.openError.kind, PortOpenError::Kind::InUse);
    QCOMPARE(l.last.box.text, QString::fromLocal8Bit(std::strerror(EBUSY)));
    QCOMPARE(l.last.box.icon, MessageIcon::None);
    QCOMPARE(l.last.box.title, QString());
    QVERIFY(!l.link.bLinkReady());
    QVERIFY(l.open()); // free again
}

void ControllerLinkTest::hangUpDuringAWaitIsATimeout()
{
    Link l;
    QVERIFY(l.open());
    l.faults({.silent = true});
    // Hangs up 100 ms after the query has arrived, which gives the link time to start waiting for
    // the reply.
    std::thread unplug([&] {
        l.controller.waitForCommands(1, 2s);
        std::this_thread::sleep_for(100ms);
        l.controller.hangUp();
    });
    const Clock::time_point start = Clock::now();
    QCOMPARE(l.status(QStringLiteral("A1?IA")), -1);
    const auto waited = Clock::now() - start;
    unplug.join();
    QCOMPARE(l.last.box, test::kStatusTimeoutBox);
    QVERIFY(!l.link.bLinkReady());
    // Seen when it happened, not after the limit ran out; the limit is the only bound, so that
    // a busy machine's late thread does not count.
    QVERIFY2(waited < ControllerLink::kReplyLimit, "the hang-up was not noticed");
}

// Replies name no axis: axis 1's position, come after its query was given up, answered axis 2's
// next query once, and the Tango server served it as axis 2's from then on.
void ControllerLinkTest::aReplyGivenUpIsNeverTakenForALaterQuery_data()
{
    QTest::addColumn<sim::Faults>("faults");
    QTest::addColumn<bool>("statusQuery");
    QTest::addColumn<bool>("anotherLink");

    QTest::newRow("status reply 2.3 s late, the link opened again")
        << sim::Faults{.replyDelayMs = 2300} << true << false;
    QTest::newRow("position 3 s late, the link opened again")
        << sim::Faults{.replyDelayMs = 3000} << false << false;
    QTest::newRow("position 2.3 s late, another link of the process opens the device")
        << sim::Faults{.replyDelayMs = 2300} << false << true;
    // Nothing to tell when the reply will not come: the line is waited out to the bound.
    QTest::newRow("no reply at all") << sim::Faults{.silent = true} << false << false;
}

void ControllerLinkTest::aReplyGivenUpIsNeverTakenForALaterQuery()
{
    QFETCH(sim::Faults, faults);
    QFETCH(bool, statusQuery);
    QFETCH(bool, anotherLink);
    Link l;
    QVERIFY(l.open());
    l.controller.withModel([](sim::ControllerModel& m) {
        m.handle("A1#S1111", {});
        m.handle("A2#S-2222", {});
        m.axis(1).statusOverride = 0x08;
        m.axis(2).statusOverride = 0x00;
    });
    l.faults(faults);
    if (statusQuery)
        QCOMPARE(l.status(QStringLiteral("A1?IA")), -1);
    else
        QCOMPARE(l.text(QStringLiteral("A1?S")), QString());
    QVERIFY(l.last.brokeTheLink());
    // The next reply late too, but within the limit: alone on the line, the one given up is
    // taken for it.
    l.faults({.replyDelayMs = 1000});

    SerialPort otherPort;
    ControllerLink other{otherPort};
    ControllerLink& next = anotherLink ? other : l.link;
    if (anotherLink) {
        l.link.ClosePort();
        QVERIFY(other.OpenPort(0).ok());
    } else {
        QVERIFY(l.link.Reopen().ok());
    }
    QVERIFY(next.SendCommand(statusQuery ? QStringLiteral("A2?IA") : QStringLiteral("A2?S")));
    if (statusQuery) {
        std::int16_t status = -1;
        QVERIFY(next.ReceiveStatus(status).ok());
        QCOMPARE(status, std::int16_t(0x00));
    } else {
        QString text;
        QVERIFY(next.ReceiveText(text).ok());
        QCOMPARE(text, QStringLiteral("-2222"));
    }
}

void ControllerLinkTest::aWaitForAReplyGivenUpCanBeGivenUpToo()
{
    // As a Ctrl-C does on a slow controller: nothing goes out, and the reply is still owed.
    Link l;
    QVERIFY(l.open());
    l.link.SendCommand(QStringLiteral("A1#S1111"));
    l.faults({.replyDelayMs = 2500});
    QCOMPARE(l.text(QStringLiteral("A1?S")), QString());
    l.faults({});
    l.controller.clearReceived();
    QVERIFY(l.link.Reopen().ok());
    l.link.SetWhileAwaitingReply([] { return false; });
    QVERIFY(!l.link.SendCommand(QStringLiteral("A1?IA")));
    QVERIFY(!l.link.bLinkReady());
    l.link.SetWhileAwaitingReply({});
    QVERIFY(l.link.Reopen().ok());
    l.link.SendCommand(QStringLiteral("A1#S7"));
    QCOMPARE(l.text(QStringLiteral("A1?S")), QStringLiteral("7"));
    QCOMPARE(l.controller.receivedTexts(), (std::vector<QByteArray>{"A1#S7", "A1?S"}));
}

QTEST_MAIN(ControllerLinkTest)
#include "ControllerLinkTest.moc"
