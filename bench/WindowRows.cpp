// Rows 3 and 4: the real window's status polling against the line's limit and a pyserial peer,
// and the time from a move button's release to the Stop command at the controller.

#include "Bench.h"
#include "Rows.h"
#include "Station.h"
#include "Stats.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <optional>
#include <thread>

namespace vantik::bench {
namespace {

using namespace std::chrono_literals;

// Runs the event loop as the program does, for ms.
void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

VantikControl& showWindow(test::Station& s)
{
    VantikControl& window = s.start();
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        throw std::runtime_error("the window was never exposed");
    return window;
}

// Failures the window reported are collected in s.boxes and would otherwise go unseen, leaving
// figures from a run that went wrong. The first one becomes the exception's text.
void checkNoFailure(test::Station& s)
{
    if (!s.boxes.shown.isEmpty())
        throw std::runtime_error("the window reported a failure: " +
                                 s.boxes.shown.constFirst().text.toStdString());
}

// Bytes on the line for one RefreshStatus: A1?IB, A1?IA and A1?S with their replies.
int refreshBytes()
{
    // Each command and each reply counts its carriage return: 6 and 2 for either input query, 5
    // for A1?S, then the position and 1. That is 22 bytes plus the position's length, so the count
    // holds only while the controller shows kPresetPosition.
    return 6 + 2 + 6 + 2 + 5 + static_cast<int>(std::strlen(kPresetPosition)) + 1;
}

// RefreshStatus completions a second, driven by the window's own Timer1 at 0 ms.
double windowRefreshRate(test::Station& s, int ms)
{
    VantikControl& window = showWindow(s);
    QTimer* timer = window.fields().Timer1;
    std::vector<Clock::time_point> done;
    // The context object of the connection: its destruction ends the connection, and being
    // declared after done, it goes first.
    QObject watch;
    // Connected after the window's handler, so each call sees a RefreshStatus completed.
    QObject::connect(timer, &QTimer::timeout, &watch, [&done] { done.push_back(Clock::now()); });
    // At 0 ms the timer fires again as soon as the event loop has dealt with what is pending, so
    // the exchanges set the pace, not the interval.
    timer->setInterval(0);
    timer->start();
    runEventLoop(ms);
    timer->stop();
    checkNoFailure(s);
    // A fast rate counts for nothing if the replies were not taken in, so the texts shown are
    // compared with the controller's state.
    if (window.fields().txtStatus->text() != QLatin1String("Stoppage") ||
        window.fields().txtPosition->text() != QLatin1String(kPresetPosition))
        throw std::runtime_error("the window did not show the controller's status and position");
    // The window goes before the pyserial peer is started on the same device.
    s.window.reset();
    if (done.size() < 3)
        throw std::runtime_error("Timer1 hardly ran");
    // Counts the intervals between completions, not the completions, so the time before the first
    // one and after the last does not weigh: 61 stamps over 2 s give 30 a second.
    return static_cast<double>(done.size() - 1) /
           std::chrono::duration<double>(done.back() - done.front()).count();
}

// The same three exchanges by a short pyserial script; empty with the reason when it cannot run.
std::optional<double> pyserialRefreshRate(const Helpers& helpers, const QString& device, int ms,
                                          QString* why)
{
    QProcess peer;
    peer.start(helpers.python,
               {helpers.pyserialPeer, device, QString::number(ms / 1000.0, 'f', 3)});
    // The 30 s beyond the measuring time leave room for the interpreter to start and finish.
    if (!peer.waitForFinished(ms + 30000) || peer.exitStatus() != QProcess::NormalExit ||
        peer.exitCode() != 0) {
        // The last line of a Python traceback names the exception, so that line alone goes into
        // the table. With nothing on standard error, Qt's own reason is used.
        const QString error = QString::fromLocal8Bit(peer.readAllStandardError()).trimmed();
        *why = QStringLiteral("pyserial peer failed: ") +
               (error.isEmpty() ? peer.errorString() : error.split(QLatin1Char('\n')).last());
        // After a timeout the peer may still be running with the device open; it is ended and
        // waited for before returning.
        peer.kill();
        peer.waitForFinished();
        return std::nullopt;
    }
    const QList<QByteArray> words = peer.readAllStandardOutput().trimmed().split(' ');
    bool ok = false;
    // ok turns true only for two words, the first being "rate" and the second a number, as in
    // "rate 29.87".
    const double rate = words.size() == 2 && words[0] == "rate" ? words[1].toDouble(&ok) : 0;
    if (!ok) {
        *why = QStringLiteral("pyserial peer printed no rate");
        return std::nullopt;
    }
    return rate;
}

struct Jogs {
    std::vector<double> window; // release → E received, less E's wire time
    std::vector<double> bare;   // write of E → E received, less the same
};

// Searches from index from on, so that the same text logged in an earlier round is not found
// again. It looks at what has been received so far and throws when there is no match; it does not
// wait.
Clock::time_point receivedAt(const test::Station& s, std::size_t from, const QByteArray& text)
{
    const std::vector<sim::ReceivedCommand> received = s.controller.received();
    for (std::size_t i = from; i < received.size(); ++i) {
        if (received[i].text == text)
            return received[i].at;
    }
    throw std::runtime_error("the controller never received " + text.toStdString());
}

// The pause before each E, the same for the window and for the bare write.
constexpr auto kHold = 10ms;

// Adds count release-to-E times to out. The log's length before the press splits each round: the
// jog command must stand at index before, and E is looked for after it.
void jogAndRelease(test::Station& s, int count, double wireMs, std::vector<double>& out)
{
    VantikControl& window = showWindow(s);
    QPushButton* plus = window.fields().btnMove[0];
    for (int i = 0; i < count; ++i) {
        const std::size_t before = s.controller.received().size();
        QTest::mousePress(plus, Qt::LeftButton);
        if (!s.controller.waitForCommands(before + 1, 5s) ||
            !s.controller.received()[before].text.startsWith("A1#L"))
            throw std::runtime_error("the press started no jog");
        // The event loop runs during the hold, so the window's timers and events go on as they
        // would under an operator's hand.
        runEventLoop(static_cast<int>(kHold.count()));
        // Taken before the release is sent, so the window's whole handling of the event is inside
        // the measured time.
        const Clock::time_point released = Clock::now();
        QTest::mouseRelease(plus, Qt::LeftButton);
        out.push_back(Milliseconds(receivedAt(s, before + 1, "E") - released) - wireMs);
    }
    checkNoFailure(s);
    // Lets go of the window before writeStops opens port 1 for itself.
    s.window.reset();
}

// The baseline for jogAndRelease: the same E written straight to the port, with no window or jog.
// No command precedes it in a round, so E is looked for at index before itself.
void writeStops(test::Station& s, int count, double wireMs, std::vector<double>& out)
{
    SerialPort port;
    port.setPortNumber(1);
    if (port.open().kind != PortOpenError::Kind::None)
        throw std::runtime_error("cannot open the simulated controller");
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(kHold);
        const std::size_t before = s.controller.received().size();
        const Clock::time_point written = Clock::now();
        port.write("E\r");
        if (!s.controller.waitForCommands(before + 1, 5s))
            throw std::runtime_error("the controller never received E");
        out.push_back(Milliseconds(receivedAt(s, before, "E") - written) - wireMs);
    }
}

} // namespace

std::vector<Row> MeasureStatusPolling(const Counts& counts, const Helpers& helpers)
{
    test::Station s;
    PresetPosition(s.controller);
    s.controller.setPacedAt9600(true);
    // The most refreshes the line can carry in a second. For a position of ten characters it would
    // be 960 / 32 = 30.
    const double limit = kLineBytesPerSecond / refreshBytes();

    std::vector<double> ours;
    std::vector<double> peer;
    QString why;
    for (int round = 0; round < counts.pollingRounds; ++round) {
        ours.push_back(windowRefreshRate(s, counts.pollingRoundMs));
        const auto rate =
            pyserialRefreshRate(helpers, s.controller.devicePath(), counts.pollingRoundMs, &why);
        // A peer that failed once ends the rounds. ours then holds one value more than peer, which
        // is why the pairs below are counted by peer.
        if (!rate)
            break;
        peer.push_back(*rate);
    }
    const double oursMedian = Median(ours);
    Row row{QStringLiteral("3. Status polling, controller paced at 9600 baud: RefreshStatus "
                           "calls a second by the real window (Timer1 at 0 ms; median of %1 "
                           "rounds of %2 s, and their spread)")
                .arg(counts.pollingRounds)
                .arg(counts.pollingRoundMs / 1000.0),
            QStringLiteral("%1 /s (%2)").arg(oursMedian, 0, 'f', 2).arg(Spread(ours, 2)),
            QStringLiteral("line's limit %1 /s (%2 bytes at 960 B/s); ")
                .arg(limit, 0, 'f', 2)
                .arg(refreshBytes()),
            QStringLiteral("%1 of the limit").arg(oursMedian / limit, 0, 'f', 3),
            QStringLiteral("≥ 0.95 of the limit, and ahead of pyserial"),
            Verdict::NotMeasured};
    // Without a single peer round there is nothing to compare with: the row keeps our figures and
    // the verdict NotMeasured, and the reason stands where the peer's rate would.
    if (peer.empty()) {
        row.baseline += why;
        return {row};
    }
    // Each round of ours against the peer's round right after it: the machine drifts less
    // within a pair than across the run.
    std::vector<double> pairs;
    for (std::size_t i = 0; i < peer.size(); ++i)
        pairs.push_back(ours[i] / peer[i]);
    // The median of the ratios, not the ratio of the medians, so drift between rounds largely
    // cancels out.
    const double versusPeer = Median(pairs);
    row.baseline += QStringLiteral("pyserial peer %1 /s (%2)")
                        .arg(Median(peer), 0, 'f', 2)
                        .arg(Spread(peer, 2));
    row.versus += QStringLiteral("; %1× pyserial (median of paired rounds; %2)")
                      .arg(versusPeer, 0, 'f', 3)
                      .arg(Spread(pairs, 3));
    // Both conditions must hold: at a limit of 30 /s, a median of 28.5 or more, and more than the
    // peer in the paired median.
    row.verdict = oursMedian >= 0.95 * limit && versusPeer > 1 ? Verdict::Met : Verdict::Missed;
    return {row};
}

std::vector<Row> MeasureStopLatency(const Counts& counts)
{
    std::vector<Row> rows;
    // Unpaced first, then at 9600 baud, each with a station of its own, so the two rows share no
    // log or window.
    for (const bool paced : {false, true}) {
        test::Station s;
        s.controller.setPacedAt9600(paced);
        // E and its carriage return.
        const double wireMs = paced ? 2 * 1000 / kLineBytesPerSecond : 0;
        Jogs jogs;
        constexpr int kBlocks = 4;
        // Window and bare stops alternate in four blocks, so a slow spell of the machine is less
        // likely to fall on one side alone. The remainder goes to the first blocks: 10 jogs are
        // split 3, 3, 2, 2.
        for (int block = 0; block < kBlocks; ++block) {
            const int n = counts.jogs / kBlocks + (block < counts.jogs % kBlocks ? 1 : 0);
            jogAndRelease(s, n, wireMs, jogs.window);
            writeStops(s, n, wireMs, jogs.bare);
        }
        const double oursMedian = Median(jogs.window);
        const double bareMedian = Median(jogs.bare);
        const QString beyond =
            paced ? QStringLiteral(" beyond E's %1 on the wire").arg(Ms(wireMs)) : QString();
        // The wire time has already been taken off each value, so the same 1 ms bound serves both
        // rows. It applies to the window's own median, not to its difference from the bare write.
        rows.push_back(
            {QStringLiteral("4. Stop latency, line %1: mouse release on the plus button during "
                            "a jog → whole E received (%2 jogs)")
                 .arg(paced ? QStringLiteral("paced at 9600 baud") : QStringLiteral("unpaced"))
                 .arg(counts.jogs),
             QStringLiteral("median %1, max %2%3")
                 .arg(Ms(oursMedian), Ms(Maximum(jogs.window)), beyond),
             QStringLiteral("bare SerialPort::write of E: median %1, max %2")
                 .arg(Ms(bareMedian), Ms(Maximum(jogs.bare))),
             QStringLiteral("+%1").arg(Ms(oursMedian - bareMedian)),
             QStringLiteral("median < 1 ms%1")
                 .arg(paced ? QStringLiteral(" beyond the wire time") : QString()),
             oursMedian < 1 ? Verdict::Met : Verdict::Missed});
    }
    return rows;
}

} // namespace vantik::bench
