/*
 * Runs the command-line program as a child process against a simulated controller and compares its
 * exit status, its output and the commands the controller received. The test bodies share one
 * shape: attach a controller to a test port, set its model or faults, start a Program, perhaps
 * disturb it, call finish(), and then read out, err and the recorded traffic. Expected traffic is
 * put together from connectTraffic() and refreshTraffic(); where the number of polls depends on
 * timing, trafficMismatch() and afterStopMismatch() check its shape instead of its exact text.
 * Before they disturb a program, the tests wait for commands to reach the controller rather than
 * for a fixed time, so each disturbance meets a known state. Program::finish() has to come before
 * out, err and exitCode() are read, because it fills or settles them.
 */
#include "ChildProgram.h"
#include "ForkedLock.h"
#include "InputLines.h"
#include "KilledSimulatorClaim.h"
#include "RecordingMessageBox.h"
#include "SimulatedController.h"
#include "TestPorts.h"
#include "VantikControl.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <pty.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vantik;
using Texts = std::vector<QByteArray>;

namespace {

// Axis 2 gives A2, A2?IB, A2?IA, A2?S. The order matters to callers: an exact comparison of the
// traffic depends on it, and refreshTraffic() drops the first entry by its place.
Texts connectTraffic(int axis)
{
    const QByteArray a = "A" + QByteArray::number(axis);
    return {a, a + "?IB", a + "?IA", a + "?S"};
}

// Callers pick entry 1 of the result, the ?IA query, as the lone status poll, so the order of
// connectTraffic() must hold here as well.
Texts refreshTraffic(int axis)
{
    Texts refresh = connectTraffic(axis);
    // Without the selection, what is left is the three queries that are repeated while an axis
    // stays selected.
    refresh.erase(refresh.begin());
    return refresh;
}

// The left side is a copy, so a shared sequence such as connect can begin many expectations
// without being changed itself.
Texts operator+(Texts a, const Texts& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A program on the test's ports, as a script starts it.
class Program : public test::ChildProgram {
public:
    // The path defaults to the command-line program; the test of the held port passes that of the
    // window program instead.
    explicit Program(const test::TestPorts& ports, const QString& path = VANTIK_PATH)
        : ChildProgram(ports, path)
    {
    }

    // False when the program outlasts 20 s or is ended by a signal. A test that sends SIGINT and
    // then passes here has therefore also shown that the program caught the signal and exited by
    // itself, with 130 as its own exit status.
    bool finish()
    {
        // waitForFinished() returns false for a process that has already ended, so the state is
        // asked first; otherwise a quick program would count as a failure.
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(20000))
            return false;
        if (process.exitStatus() != QProcess::NormalExit)
            return false;
        // Only what readLine() has not taken is still there, so a shell test can compare the rest
        // with nothing.
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        return true;
    }
    bool run(const QStringList& arguments) { return start(arguments) && finish(); }
    // Needs the program to be running: processId() is 0 after its end, and kill() with 0 addresses
    // the caller's own process group.
    void signal(int number) const { ::kill(pid_t(process.processId()), number); }
    int exitCode() const { return process.exitCode(); }

    // The next line it writes on standard output.
    QByteArray readLine()
    {
        // After 10 s without a whole line it returns what there is, often nothing. json() makes an
        // empty object of that, so the caller's comparison fails instead of the test hanging.
        QDeadlineTimer deadline(10s);
        // One read may bring only part of a line, so the wait is repeated with the time that
        // remains.
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(int(deadline.remainingTime()));
        return process.readLine().trimmed();
    }

    // Set by finish(), and replaced when the same Program is run again. Lines taken with
    // readLine() are missing from it.
    QByteArray out;
    QByteArray err;
};

// Looks through everything recorded since the last clearReceived(), so a command that came earlier
// satisfies it at once. Only the whole text matches: A1 is not found in A1?IB.
bool waitForCommand(const sim::SimulatedController& controller, const QByteArray& command)
{
    QDeadlineTimer deadline(10s);
    while (!deadline.hasExpired()) {
        const Texts texts = controller.receivedTexts();
        if (std::find(texts.begin(), texts.end(), command) != texts.end())
            return true;
        // Keeps the test's own event loop going between two looks at the record.
        QTest::qWait(10);
    }
    return false;
}

// What the window sends while it waits for the axis between a movement and its last refresh.
enum class Waiting {
    // The end has to follow the head directly.
    Nothing,
    Polls,    // axis status polls, with the refresh of the 300 ms tick among them
    Refreshes // the jog's 100 ms refreshes
};

// Empty when traffic is head, then the waiting, then end.
QString trafficMismatch(const Texts& traffic, const Texts& head, Waiting waiting, const Texts& end)
{
    // The size is checked first, so that neither comparison runs outside the traffic and head and
    // end cannot share an entry. For a status query the head is A1 and the end three queries, so
    // fewer than four commands fail here.
    if (traffic.size() < head.size() + end.size() ||
        !std::equal(head.begin(), head.end(), traffic.begin()) ||
        !std::equal(end.rbegin(), end.rend(), traffic.rbegin()))
        return QStringLiteral("head or end differ");
    // Axis 1 is enough: the rows that expect a waiting part all work on it, and the row for axis 3
    // expects none.
    const Texts refresh = refreshTraffic(1);
    const QByteArray poll = refresh[1];
    int refreshes = 0;
    int polls = 0;
    // Steps over three entries for a refresh and one for a lone poll. The traffic A1?IA, A1?IB,
    // A1?IA, A1?S, A1?IA counts as two polls and one refresh, because the ?IA inside the refresh
    // is used up with it.
    for (std::size_t i = head.size(); i < traffic.size() - end.size();) {
        if (std::equal(refresh.begin(), refresh.end(), traffic.begin() + qsizetype(i))) {
            ++refreshes;
            i += refresh.size();
        } else if (traffic[i] == poll) {
            ++polls;
            ++i;
        } else {
            // Whatever is neither a poll nor a whole refresh ends the check, so a second movement
            // or an early Stop in the waiting part is reported by its text.
            return QStringLiteral("unexpected %1").arg(QString::fromLatin1(traffic[i]));
        }
    }
    // Polls asks for at least one lone poll and lets any number of refreshes pass, since a short
    // move may end before the first tick. Refreshes asks for at least one and allows no lone poll.
    const bool fits = waiting == Waiting::Nothing ? refreshes + polls == 0
                      : waiting == Waiting::Polls ? polls > 0
                                                  : refreshes > 0 && polls == 0;
    return fits ? QString() : QStringLiteral("%1 polls, %2 refreshes").arg(polls).arg(refreshes);
}

// Puts the commands on one line, for the text of a failed check.
QString joined(const Texts& texts)
{
    QByteArrayList list(texts.begin(), texts.end());
    return QString::fromLatin1(list.join(' '));
}

// Empty when traffic has one Stop, only reads after it and ends with end. A signal's Stop cuts
// in on a late reply: the rest of the refresh it came in follows it.
QString afterStopMismatch(const Texts& traffic, const Texts& end)
{
    // Reads of both axes are allowed after Stop, but no selection: an A1 or a movement after E
    // makes the check fail.
    const Texts reads = refreshTraffic(1) + refreshTraffic(2);
    const auto stop = std::find(traffic.begin(), traffic.end(), "E");
    // The bool adds 1 to step over the Stop itself, and 0 when there is none, so that the iterator
    // does not pass the end.
    const bool onlyReads = std::all_of(stop + (stop != traffic.end()), traffic.end(),
                                       [&](const QByteArray& text) {
                                           return std::find(reads.begin(), reads.end(), text) !=
                                                  reads.end();
                                       });
    // Exactly one Stop is wanted: a second one would mean that two ways out had both sent theirs.
    // The end is compared from the back, as the number of commands before it varies.
    if (std::count(traffic.begin(), traffic.end(), "E") != 1 || !onlyReads ||
        traffic.size() < end.size() || !std::equal(end.rbegin(), end.rend(), traffic.rbegin()))
        return joined(traffic);
    return QString();
}

// Text that is no JSON object gives an empty object, and a missing key then reads as an empty
// string. The tables rely on this: an empty error key stands for success.
QJsonObject json(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object();
}

// Lies outside the test's own directories, so a test cannot replace it. The tests whose results
// depend on a written profile are skipped on a machine that has it.
const char kSiteProfiles[] = "/etc/xdg/vantik/axes.conf";

// The axis profiles that the test's programs read as the user's.
bool writeProfiles(const test::TestPorts& ports, const QByteArray& text)
{
    // The file is closed when the function returns, so a program started afterwards reads all of
    // the text. An empty text gives an empty file and counts as success.
    const QString dir = ports.runtimeDirectory() + QStringLiteral("/config/vantik");
    QFile file(dir + QStringLiteral("/axes.conf"));
    return QDir().mkpath(dir) && file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// 1000 pulses a millimetre, 0 to 50 mm.
const QByteArray kMillimetres = "[port1.axis1]\nunit = mm\npulses_per_unit = 1000\n"
                                "soft_min = 0\nsoft_max = 50\nposition/load = 12.5\n";

// A JSON shell on port 1 of the simulated controller, in millimetres.
struct MillimetreShell {
    // The order of the members matters: the shell is built from the ports, and since destruction
    // runs backwards, it goes before the controller and the ports that it uses.
    test::TestPorts ports;
    sim::SimulatedController controller;
    Program shell{ports};

    // The profile is written before the shell starts, so it is in place whenever the shell reads
    // it. If it cannot be written, no shell is started.
    bool start()
    {
        ports.attach(1, controller);
        return writeProfiles(ports, kMillimetres) && shell.start({"--json", "shell"});
    }
};

// Steps, jogs and origin returns end in G, as in A1#L100R200F1000P100UG and A1#L100R200F1000OG.
// Stop and a preset such as A1#S-250 do not count as movements here.
bool anyMovementSent(const Texts& traffic)
{
    return std::any_of(traffic.begin(), traffic.end(),
                       [](const QByteArray& text) { return text.endsWith('G'); });
}

// The state of the controller or the port before the program starts. The table of failures and the
// one of axis lists share it; the latter uses only None, Silent and Axis2Absent.
enum class Setup {
    None,
    Silent,
    TextWithoutCr,
    PositionNoNumber,
    StatusStray,
    Axis2Absent,
    AxisBusy,
    // A program that opened the port first would fail on the lock with exit status 3. An argument
    // error with status 2 therefore shows that the arguments were checked before that.
    PortHeldByFlock
};
// Which of the program's standard streams cannot be used, and how.
enum class Stream { FullOutput, ClosedOutput, ClosedInput };
// Who has port 1 open when another program asks for it.
enum class Holder { WindowHere, WindowProgram, SecondCommand };
// The first four are signals to the program, the next two act on the controller. The last two do
// nothing in disturb(): with None a time limit or the end of the input ends the move, and
// StaysBusy is prepared by the test before the program starts.
enum class Disturbance {
    Interrupt,
    Terminate,
    HangUpSignal,
    Quit,
    LinePulled,
    FallsSilent,
    None,     // the move ends by its own time limit
    StaysBusy // the controller never clears the busy bit
};

// Has no default case, so a compiler that warns about missing enumerators points here when one is
// added.
void disturb(const Program& vantik, sim::SimulatedController& controller, Disturbance disturbance)
{
    switch (disturbance) {
    case Disturbance::Interrupt:
        vantik.signal(SIGINT);
        break;
    case Disturbance::Terminate:
        vantik.signal(SIGTERM);
        break;
    case Disturbance::HangUpSignal:
        vantik.signal(SIGHUP);
        break;
    case Disturbance::Quit:
        vantik.signal(SIGQUIT);
        break;
    case Disturbance::LinePulled:
        controller.hangUp();
        break;
    case Disturbance::FallsSilent:
        // Replaces all faults set before, so a test that needs another one as well cannot combine
        // it with this call.
        controller.setFaults({.silent = true});
        break;
    case Disturbance::None:
    case Disturbance::StaysBusy:
        break;
    }
}

} // namespace

// QTest::addColumn() and QFETCH pass these types through Qt's meta-type system, which needs the
// declarations. The macro has to stand outside every namespace, hence its place after the unnamed
// one.
Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(vantik::sim::Faults)
Q_DECLARE_METATYPE(Waiting)
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(Stream)
Q_DECLARE_METATYPE(Disturbance)

class VantikCommandTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and each row of a table, after a failed one too, so that
    // no window stays open for the next.
    void cleanup() { QApplication::closeAllWindows(); }
    // Qt Test finds a table by its name: the slot with _data runs first, then the slot without it
    // once for each row. Renaming one without the other leaves the test without its columns.
    void eachCommandSendsTheWindowsTraffic_data();
    void eachCommandSendsTheWindowsTraffic();
    void aFailureHasItsExitStatusAndText_data();
    void aFailureHasItsExitStatusAndText();
    void aHeldPortIsRefusedAsInUse_data();
    void aHeldPortIsRefusedAsInUse();
    void aMoveIsStoppedWhenDisturbed_data();
    void aMoveIsStoppedWhenDisturbed();
    void aSignalsStopReachesASlowControllerAtOnce_data();
    void aSignalsStopReachesASlowControllerAtOnce();
    void aSignalWhileConnectingMovesNothing();
    void theShellAnswersEachLineOverOneConnection();
    void theShellStopsAJogWhenItsInputEnds();
    void theShellStopsAMoveNotWaitedFor_data();
    void theShellStopsAMoveNotWaitedFor();
    void theShellReopensOnlyTheDeviceItHadOpen();
    void theShellRefusesALineWhole_data();
    void theShellRefusesALineWhole();
    void ctrlZStopsTheAxisBeforeSuspending_data();
    void ctrlZStopsTheAxisBeforeSuspending();
    void closedOrFullStreamsEndTheCommand_data();
    void closedOrFullStreamsEndTheCommand();
    void portsTellWhereEachNumberLeads();
    void theProfileShapesEachMove_data();
    void theProfileShapesEachMove();
    void aProfileLineThatDoesNotCountStopsEveryMove_data();
    void aProfileLineThatDoesNotCountStopsEveryMove();
    void theProfileShowsEachValueWithoutAController();
    void theShellStopsAWaitedMoveOnAStopLine();
    void theShellAnswersAMoveNotWaitedForAtOnce();
    void onATerminalAMoveShowsALiveLine();
    void anAxisListAnswersEachAxisInItsOrder_data();
    void anAxisListAnswersEachAxisInItsOrder();
    void aWaitOnSeveralAxesIsStoppedWhenDisturbed_data();
    void aWaitOnSeveralAxesIsStoppedWhenDisturbed();
    void theShellWaitsForTwoAxesMovingAtOnce();
};

// Each row splits the traffic into head, waiting and end. In the movement commands --initial-speed
// is the number after L, --rate the one after R, --speed the one after F, and the pulses follow P;
// U stands for plus and D for minus.
void VantikCommandTest::eachCommandSendsTheWindowsTraffic_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Texts>("head");
    QTest::addColumn<Waiting>("waiting");
    QTest::addColumn<Texts>("end");
    QTest::addColumn<QByteArray>("answer"); // empty: not compared
    QTest::addColumn<sim::Faults>("faults");

    // Connecting selects the axis and refreshes; the last refresh of a status query is that.
    const Texts connect = connectTraffic(1);
    const Texts refresh = refreshTraffic(1);
    const sim::Faults plain;
    // The refresh of connecting is itself the answer to a status query, so the whole traffic is
    // four commands and no second refresh follows.
    QTest::newRow("status") << QStringList{"status"} << Texts{"A1"} << Waiting::Nothing << refresh
                            << QByteArray("axis 1: Stoppage, position 1234") << plain;
    // Only axis 1 is set to 1234 by the test, so axis 3 answers 0. The position command prints the
    // bare number, without the axis or its status.
    QTest::newRow("position") << QStringList{"position", "--axis", "3"} << Texts{"A3"}
                              << Waiting::Nothing << refreshTraffic(3) << QByteArray("0") << plain;
    // The axis starts at 1234, so 100 pulses up end at 1334.
    QTest::newRow("step plus with the window's defaults")
        << QStringList{"step", "+100"} << connect + Texts{"A1#L100R200F1000P100UG"}
        << Waiting::Polls << refresh << QByteArray("axis 1: Stoppage, position 1334") << plain;
    // Exponents are understood on input and gone on the line: -1E2 becomes P100 with D, 1E3
    // becomes F1000 and 2e2 becomes L200. The axis ends at 1234 - 100 = 1134.
    QTest::newRow("step minus, numbers written plain")
        << QStringList{"step", "-1E2", "--speed", "1E3", "--initial-speed", "2e2"}
        << connect + Texts{"A1#L200R200F1000P100DG"} << Waiting::Polls << refresh
        << QByteArray("axis 1: Stoppage, position 1134") << plain;
    // The type goes out as a command of its own before the return, so the head has six entries;
    // the test body counts on that for its check of the pause.
    QTest::newRow("origin type 3")
        << QStringList{"origin", "3"} << connect + Texts{"A1*M13", "A1#L100R200F1000OG"}
        << Waiting::Polls << refresh << QByteArray() << plain;
    // A jog is sent as the longest step, 8000000 pulses, and ended by Stop after 0.4 s. That
    // leaves time for some of the 100 ms refreshes, of which the check needs at least one.
    QTest::newRow("jog for a while")
        << QStringList{"jog", "-", "--for", "0.4", "--rate", "9999"}
        << connect + Texts{"A1#L100R9999F1000P8000000DG"} << Waiting::Refreshes
        << Texts{"E"} + refresh << QByteArray() << plain;
    // Stop before any query, so that a controller that has fallen silent gets it too.
    QTest::newRow("stop") << QStringList{"stop"} << Texts{"E"} + connect << Waiting::Nothing
                          << Texts{} << QByteArray("axis 1: Stoppage, position 1234") << plain;
    // A preset moves nothing: the refresh follows at once, and the axis reports -250 as its
    // position.
    QTest::newRow("set-position") << QStringList{"set-position", "-250"}
                                  << connect + Texts{"A1#S-250"} << Waiting::Nothing << refresh
                                  << QByteArray("axis 1: Stoppage, position -250") << plain;
    // Even an axis that is at rest is polled at least once after connecting, before the last
    // refresh.
    QTest::newRow("wait at rest") << QStringList{"wait"} << connect << Waiting::Polls << refresh
                                  << QByteArray("axis 1: Stoppage, position 1234") << plain;

    // A controller that ends its lines with CR LF gives the same answers.
    const sim::Faults crLf{.trailingAfterReply = "\n"};
    QTest::newRow("status, CR LF")
        << QStringList{"status"} << Texts{"A1"} << Waiting::Nothing << refresh
        << QByteArray("axis 1: Stoppage, position 1234") << crLf;
    // The polls of a whole move run with a line feed left over after each reply. The distance of
    // 5000 pulses from 1234 ends at 6234, at a speed that keeps the move at a quarter of a second.
    QTest::newRow("step, CR LF") << QStringList{"step", "+5000", "--speed", "20000"}
                                 << connect + Texts{"A1#L100R200F20000P5000UG"} << Waiting::Polls
                                 << refresh << QByteArray("axis 1: Stoppage, position 6234")
                                 << crLf;
}

void VantikCommandTest::eachCommandSendsTheWindowsTraffic()
{
    QFETCH(QStringList, arguments);
    QFETCH(Texts, head);
    QFETCH(Waiting, waiting);
    QFETCH(Texts, end);
    QFETCH(QByteArray, answer);
    QFETCH(sim::Faults, faults);

    // Declared before the controller and the program, so it is destroyed after both.
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    // Sets the position directly in the model, not over the line, so the preset is missing from
    // the recorded traffic that is compared below.
    controller.withModel([](sim::ControllerModel& m) { m.handle("A1#S1234", {}); });
    controller.setFaults(faults);

    Program vantik(ports);
    QVERIFY(vantik.run(arguments));
    QCOMPARE(vantik.exitCode(), 0);
    QCOMPARE(vantik.err, QByteArray()); // no live line when standard error is no terminal
    // A row without an answer leaves the output unchecked: where a jog or an origin return ends is
    // not fixed in the table.
    if (!answer.isEmpty())
        QCOMPARE(vantik.out, answer + '\n');
    const Texts traffic = controller.receivedTexts();
    QVERIFY2(trafficMismatch(traffic, head, waiting, end).isEmpty(), qPrintable(joined(traffic)));

    // currentDataTag() is a plain char pointer; the wrapper makes this a comparison of text and
    // not of addresses.
    if (QTest::currentDataTag() == QLatin1String("origin type 3")) {
        // The origin type, then the return after a pause of its own. Measured from the position
        // query, which the controller had read before it answered: it may read the origin type
        // late under load, never the return before it was written.
        const std::vector<sim::ReceivedCommand> received = controller.received();
        // Entry 3 is the position query that ends connecting, 4 the origin type and 5 the return.
        // The entries exist, because the check of the traffic above has already found a head of
        // six.
        QVERIFY(received[5].at - received[3].at >= 100ms);
    }
}

// The exit status groups the failures: 1 when the controller or the axis is at fault, 2 when the
// arguments are refused, 3 when the port cannot be opened. The traffic column is complete, so a
// command too many fails as well.
void VantikCommandTest::aFailureHasItsExitStatusAndText_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Texts>("traffic");
    QTest::addColumn<QString>("key"); // for a script that reads JSON

    const Texts none;
    // The path of the port is known only when the test runs; the body puts it in place of the mark
    // in the text.
    QTest::newRow("port absent") << Setup::None << QStringList{"--port", "2", "status"} << 3
                                 << "vantik: Commport cannot be opened: <port 2>: no such device"
                                 << none << QString("port-absent");
    // The program gives up at the first query without a reply, so the step itself is not sent.
    QTest::newRow("silent controller")
        << Setup::Silent << QStringList{"step", "100"} << 1
        << "vantik: RS232C communication error: binary data receiving" << Texts{"A1", "A1?IB"}
        << QString("no-status-reply");
    // The two status queries are answered as usual and only the text reply lacks its end, so all
    // four commands go out before the failure.
    QTest::newRow("no position reply") << Setup::TextWithoutCr << QStringList{"position"} << 1
                                       << "vantik: RS232C communication error: message receiving"
                                       << connectTraffic(1) << QString("no-text-reply");
    // The text has to say that Stop went out although the query after it failed, so it has a key
    // of its own and not no-status-reply.
    QTest::newRow("stop to a silent controller goes out first")
        << Setup::Silent << QStringList{"stop"} << 1
        << "vantik: Stop sent; the controller did not answer the query after it (RS232C "
           "communication error: binary data receiving)"
        << Texts{"E", "A1", "A1?IB"} << QString("stop-unconfirmed");
    // A reply arrives here, but it is no number. The text is the same as for a missing reply; only
    // the JSON key tells the two apart.
    QTest::newRow("position that is no number")
        << Setup::PositionNoNumber << QStringList{"position"} << 1
        << "vantik: RS232C communication error: message receiving" << connectTraffic(1)
        << QString("bad-text-reply");
    // The byte after the first status reply is enough to refuse it: nothing is sent after A1?IB.
    QTest::newRow("status reply with a stray byte")
        << Setup::StatusStray << QStringList{"status"} << 1
        << "vantik: RS232C communication error: binary data receiving" << Texts{"A1", "A1?IB"}
        << QString("bad-status-reply");
    // Movements the controller would ignore are not sent, and not reported as made.
    QTest::newRow("busy axis: no step") << Setup::AxisBusy << QStringList{"step", "+100"} << 1
                                        << "vantik: the axis is busy: nothing was sent"
                                        << connectTraffic(1) << QString("axis-busy");
    // The refresh of connecting shows that the axis is busy, so the traffic ends there, and not
    // even the origin type has been sent.
    QTest::newRow("busy axis: no origin return")
        << Setup::AxisBusy << QStringList{"origin", "1"} << 1
        << "vantik: the axis is busy: nothing was sent" << connectTraffic(1)
        << QString("axis-busy");
    QTest::newRow("busy axis: no jog") << Setup::AxisBusy << QStringList{"jog", "-"} << 1
                                       << "vantik: the axis is busy: nothing was sent"
                                       << connectTraffic(1) << QString("axis-busy");
    // A preset is no movement, but it is refused on a busy axis in the same way.
    QTest::newRow("busy axis: no preset") << Setup::AxisBusy << QStringList{"set-position", "0"}
                                          << 1 << "vantik: the axis is busy: nothing was sent"
                                          << connectTraffic(1) << QString("axis-busy");
    // Selecting an axis gets no reply of its own in this traffic; the query after it shows that
    // the axis is missing.
    QTest::newRow("axis fails its check, nothing moves")
        << Setup::Axis2Absent << QStringList{"--axis", "2", "step", "+100"} << 1
        << "vantik: Axis selection is impossible" << Texts{"A2", "A2?IB"}
        << QString("axis-not-selectable");

    // Refused before the port is opened: it is held, and that would say so.
    QTest::newRow("step with letters") << Setup::PortHeldByFlock << QStringList{"step", "12x"} << 2
                                       << "vantik: step 12x: steps are 0 to 8000000 pulses (PULSES)"
                                       << none << QString("invalid-number");
    // The carriage return must not reach the controller as part of a command. In the message a
    // space stands in its place.
    QTest::newRow("carriage return in a number")
        << Setup::PortHeldByFlock << QStringList{"step", "100\rE"} << 2
        << "vantik: step 100 E: steps are 0 to 8000000 pulses (PULSES)" << none
        << QString("invalid-number");
    QTest::newRow("two signs") << Setup::PortHeldByFlock << QStringList{"step", "-+5"} << 2
                               << "vantik: step -+5: steps are 0 to 8000000 pulses (PULSES)" << none
                               << QString("invalid-number");
    // One pulse more than a step may have; the sign gives the direction and is not part of the
    // range.
    QTest::newRow("step beyond its range")
        << Setup::PortHeldByFlock << QStringList{"step", "-8000001"} << 2
        << "vantik: step -8000001: steps are 0 to 8000000 pulses (PULSES)" << none
        << QString("invalid-number");
    QTest::newRow("a fraction of a pulse")
        << Setup::PortHeldByFlock << QStringList{"step", "10.5"} << 2
        << "vantik: step 10.5: steps are 0 to 8000000 pulses (PULSES)" << none
        << QString("invalid-number");
    // 49e-1 is 4.9: the value decides and not the way it is written, and it is refused rather than
    // rounded to 5.
    QTest::newRow("a fraction of a pulse with an exponent")
        << Setup::PortHeldByFlock << QStringList{"step", "49e-1"} << 2
        << "vantik: step 49e-1: steps are 0 to 8000000 pulses (PULSES)" << none
        << QString("invalid-number");
    // 25e-1 is 2.5, so the position falls between two pulses and is refused.
    QTest::newRow("a fractional position")
        << Setup::PortHeldByFlock << QStringList{"set-position", "25e-1"} << 2
        << QStringLiteral("vantik: position 25e-1: positions are -8000000 to 8000000 pulses (N)") << none
        << QString("invalid-number");
    // 9 lies one below the lowest initial speed. The option is checked for an origin return just
    // as for a jog in the next row.
    QTest::newRow("initial speed on release")
        << Setup::PortHeldByFlock << QStringList{"origin", "1", "--initial-speed", "9"} << 2
        << "vantik: initial speed 9: initial speeds are 10 to 9999 (--initial-speed)" << none
        << QString("invalid-number");
    QTest::newRow("initial speed on press")
        << Setup::PortHeldByFlock << QStringList{"jog", "+", "--initial-speed", "9"} << 2
        << "vantik: initial speed 9: initial speeds are 10 to 9999 (--initial-speed)" << none
        << QString("invalid-number");
    QTest::newRow("rate on release")
        << Setup::PortHeldByFlock << QStringList{"step", "1", "--rate", "0"} << 2
        << "vantik: acceleration rate 0: acceleration rates are 1 to 9999 (--rate)" << none
        << QString("invalid-number");
    // One above the highest driving speed, 999999.
    QTest::newRow("driving speed")
        << Setup::PortHeldByFlock << QStringList{"jog", "-", "--speed", "1000000"} << 2
        << "vantik: driving speed 1000000: driving speeds are 1 to 999999 (--speed)" << none << QString("invalid-number");
    QTest::newRow("position beyond its range")
        << Setup::PortHeldByFlock << QStringList{"set-position", "8000001"} << 2
        << QStringLiteral("vantik: position 8000001: positions are -8000000 to 8000000 pulses (N)") << none
        << QString("invalid-number");
    QTest::newRow("origin type 6") << Setup::PortHeldByFlock << QStringList{"origin", "6"} << 2
                                   << "vantik: origin type 6: origin types are 1 to 5 (TYPE)"
                                   << none << QString("invalid-number");
    QTest::newRow("axis 7") << Setup::PortHeldByFlock << QStringList{"--axis", "7", "status"} << 2
                            << "vantik: axis 7: axes are 1 to 6 (--axis)" << none
                            << QString("invalid-number");
    // No number is wrong here, so the key is usage, while the exit status stays 2.
    QTest::newRow("unknown command") << Setup::PortHeldByFlock << QStringList{"move"} << 2
                                     << "vantik: unknown command move" << none << QString("usage");
}

// Each row runs the program twice under the same setup, first for its text on standard error and
// then with --json for the object on standard output. Both must have the same exit status.
void VantikCommandTest::aFailureHasItsExitStatusAndText()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(Texts, traffic);
    QFETCH(QString, key);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    // Does nothing in the rows without the mark.
    error.replace(QStringLiteral("<port 2>"), ports.linkPath(2));
    // Declared outside the switch, so that the lock lives through both runs of the program.
    test::ForkedLock lock;
    switch (setup) {
    case Setup::None:
        break;
    case Setup::Silent:
        controller.setFaults({.silent = true});
        break;
    case Setup::TextWithoutCr:
        controller.setFaults({.textWithoutCr = true});
        break;
    case Setup::Axis2Absent:
        controller.withModel([](sim::ControllerModel& m) { m.axis(2).present = false; });
        break;
    case Setup::AxisBusy:
        controller.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });
        break;
    case Setup::PositionNoNumber:
        // A letter just before each position reply.
        controller.setTrafficLogger([&controller](const QByteArray& command, const QByteArray&) {
            // A1?IA comes just before A1?S in a refresh, so a fault set as it passes puts the
            // letter ahead of the position reply.
            if (command == "A1?IA")
                controller.setFaults({.strayBeforeReply = "x"});
        });
        break;
    case Setup::StatusStray:
        controller.setFaults({.trailingAfterReply = "x"});
        break;
    case Setup::PortHeldByFlock:
        // The lock is on the device itself and not on the link that leads to it.
        QVERIFY(lock.lock(QFile::encodeName(controller.devicePath())));
        break;
    }

    Program vantik(ports);
    QVERIFY(vantik.run(arguments));
    QCOMPARE(vantik.exitCode(), exitCode);
    // The whole of standard error is compared, so a second line or a warning fails the test.
    QCOMPARE(QString::fromUtf8(vantik.err), error + u'\n');
    QCOMPARE(controller.receivedTexts(), traffic);

    // The same failure for a script that reads JSON.
    controller.clearReceived();
    Program script(ports);
    // Put in front of the arguments, so the same list serves for both runs whatever command it
    // holds.
    QVERIFY(script.run(QStringList{"--json"} + arguments));
    QCOMPARE(script.exitCode(), exitCode);
    const QJsonObject answer = json(script.out);
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QCOMPARE(answer.value("error").toString(), key);
    // The line for people has more around the same message, at least the program's name in front,
    // so the JSON text has to be contained in it and not equal to it.
    QVERIFY(error.contains(answer.value("message").toString()));
    QCOMPARE(answer.value("exitStatus").toInt(), exitCode);
}

void VantikCommandTest::aHeldPortIsRefusedAsInUse_data()
{
    QTest::addColumn<Holder>("holder");
    QTest::newRow("the window in this process") << Holder::WindowHere;
    QTest::newRow("vantik-control") << Holder::WindowProgram;
    QTest::newRow("another vantik") << Holder::SecondCommand;
}

// The holder connects first and is then left alone. The second program must be refused with exit
// status 3, name the holder and put nothing on the line.
void VantikCommandTest::aHeldPortIsRefusedAsInUse()
{
    QFETCH(Holder, holder);
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    // The window is given a pointer to this, so it is declared first and outlives the window.
    test::RecordingMessageBox boxes;
    std::unique_ptr<VantikControl> window;
    Program windowProgram(ports, QStringLiteral(VANTIK_CONTROL_PATH));
    windowProgram.process.setProcessChannelMode(QProcess::MergedChannels);
    Program shell(ports);
    switch (holder) {
    case Holder::WindowHere:
        window = std::make_unique<VantikControl>(&boxes);
        QVERIFY(window->link().bLinkReady());
        break;
    case Holder::WindowProgram:
        QVERIFY(windowProgram.start({}));
        // Connecting takes four commands; once they have arrived, the holder surely has the port
        // open.
        QVERIFY(controller.waitForCommands(4, 10s));
        break;
    case Holder::SecondCommand:
        QVERIFY(shell.start({"shell"}));
        QVERIFY(controller.waitForCommands(4, 10s));
        break;
    }
    // The holder sends these four and then rests. Clearing the record lets the last check count
    // only what comes after the refusal.
    QCOMPARE(controller.receivedTexts(), connectTraffic(1));
    controller.clearReceived();
    // The system's name of the holding process, cut to 15 bytes as it keeps it.
    const QByteArray holderName =
        holder == Holder::WindowHere
            ? QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15).toLocal8Bit()
            : QByteArray(holder == Holder::WindowProgram ? "vantik-control" : "vantik");
    // The message names the process that holds the port, which is this test itself when the window
    // is in it.
    const qint64 holderPid = holder == Holder::WindowHere      ? QCoreApplication::applicationPid()
                             : holder == Holder::WindowProgram ? windowProgram.process.processId()
                                                               : shell.process.processId();

    Program vantik(ports);
    // A movement is tried, so a refusal that came too late would show on the line.
    QVERIFY(vantik.run({"step", "+100"}));
    QCOMPARE(vantik.exitCode(), 3);
    QCOMPARE(vantik.err,
             "vantik: Commport cannot be opened: " + QFile::encodeName(controller.devicePath()) +
                 ": " + QByteArray(std::strerror(EBUSY)) + "; held by " + holderName +
                 " (process " + QByteArray::number(holderPid) + ")\n");
    // Within 300 ms not one command arrives, neither from the refused program nor from the holder.
    QVERIFY(!controller.waitForCommands(1, 300ms));
}

// A signal gives 128 plus its number as exit status: SIGHUP 129, SIGINT 130, SIGQUIT 131 and
// SIGTERM 143. Failures of the controller and time limits give 1.
void VantikCommandTest::aMoveIsStoppedWhenDisturbed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("busyBefore");   // the axis is busy before the command
    QTest::addColumn<QByteArray>("moving"); // sent when the axis moves
    QTest::addColumn<Disturbance>("disturbance");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("told"); // part of what it writes

    // At 1000 pulses a second this step takes more than two hours, so it cannot end before it is
    // disturbed.
    const QStringList step{"step", "+8000000"};
    const QByteArray stepCommand = "A1#L100R200F1000P8000000UG";
    // A jog upwards sends the same text as the longest step, so the record alone does not tell one
    // from the other.
    const QByteArray jogCommand = "A1#L100R200F1000P8000000UG";
    const QByteArray noStatus = "RS232C communication error: binary data receiving";
    QTest::newRow("Ctrl-C during a jog")
        << QStringList{"jog", "+"} << false << jogCommand << Disturbance::Interrupt << 130
        << QByteArray("Stop sent on SIGINT");
    QTest::newRow("Ctrl-C during a step")
        << step << false << stepCommand << Disturbance::Interrupt << 130 << QByteArray();
    QTest::newRow("SIGTERM during a step")
        << step << false << stepCommand << Disturbance::Terminate << 143 << QByteArray();
    QTest::newRow("SIGQUIT during a jog")
        << QStringList{"jog", "-"} << false << QByteArray("A1#L100R200F1000P8000000DG")
        << Disturbance::Quit << 131 << QByteArray("Stop sent on SIGQUIT");
    QTest::newRow("hang-up during an origin return")
        << QStringList{"origin", "2"} << false << QByteArray("A1#L100R200F1000OG")
        << Disturbance::HangUpSignal << 129 << QByteArray();
    // A wait sends no movement; the position query that ends its connecting marks the moment
    // instead.
    QTest::newRow("Ctrl-C during a wait") << QStringList{"wait"} << true << QByteArray("A1?S")
                                          << Disturbance::Interrupt << 130 << QByteArray();
    QTest::newRow("SIGTERM during a jog of the shell")
        << QStringList{"shell"} << false << jogCommand << Disturbance::Terminate << 143
        << QByteArray("error: Stop sent on SIGTERM");
    // Which exchange meets the pulled line depends on timing, so only the start of the message is
    // fixed.
    QTest::newRow("line pulled during a step")
        << step << false << stepCommand << Disturbance::LinePulled << 1
        << QByteArray("vantik: RS232C communication error: ");
    QTest::newRow("controller falls silent during a jog")
        << QStringList{"jog", "+"} << false << jogCommand << Disturbance::FallsSilent << 1
        << noStatus;
    QTest::newRow("controller falls silent during a step")
        << step << false << stepCommand << Disturbance::FallsSilent << 1 << noStatus;
    // A failed controller does not end the shell. It goes on to the end of its input and exits
    // with 0.
    QTest::newRow("controller falls silent during a jog of the shell")
        << QStringList{"shell"} << false << jogCommand << Disturbance::FallsSilent << 0
        << QByteArray();
    QTest::newRow("a step outlasts its --timeout")
        << QStringList{"step", "+8000000", "--timeout", "0.5"} << false << stepCommand
        << Disturbance::None << 1 << QByteArray("the axis did not stop in time: Stop sent");
    // The axis was busy before the command, so the wait ends by its limit of 0.3 s and still sends
    // Stop for a move it did not start.
    QTest::newRow("a wait outlasts its --timeout")
        << QStringList{"--json", "wait", "--timeout", "0.3"} << true << QByteArray("A1?S")
        << Disturbance::None << 1 << QByteArray("\"error\":\"timeout\"");
    // 100 pulses take 0.25 s: twice that and 5 s pass before the step is given up.
    QTest::newRow("a step that never ends outlasts its own bound")
        << QStringList{"step", "+100"} << false << QByteArray("A1#L100R200F1000P100UG")
        << Disturbance::StaysBusy << 1 << QByteArray("the axis did not stop in time");
}

// Starts the program, waits until the movement and the polls after it are on the line, disturbs it
// and then checks three things: the exit status, what it tells and that Stop went out once, with
// only reads after it.
void VantikCommandTest::aMoveIsStoppedWhenDisturbed()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, busyBefore);
    QFETCH(QByteArray, moving);
    QFETCH(Disturbance, disturbance);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, told);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    // The model is set before the program starts, so that its first status query already finds the
    // axis busy where the row asks for it.
    controller.withModel([busyBefore](sim::ControllerModel& m) {
        m.handle("A1#S5000000", {}); // an origin return has a long way to go
        m.axis(1).busyForever = busyBefore;
    });
    if (disturbance == Disturbance::StaysBusy) {
        // Set by the serving thread as it takes the move, so that the move cannot end first.
        controller.setTrafficLogger([&controller, moving](const QByteArray& command,
                                                          const QByteArray&) {
            if (command == moving)
                controller.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });
        });
    }

    // The shell takes its jog as a line of input; the other commands have all they need in their
    // arguments.
    const bool shell = arguments.first() == QLatin1String("shell");
    Program vantik(ports);
    QVERIFY(vantik.start(arguments));
    if (shell)
        vantik.process.write("jog +\n");
    // The movement must have arrived before the count in the next line is taken, or that wait
    // could end while the program is still connecting.
    QVERIFY(waitForCommand(controller, moving));
    QVERIFY(controller.waitForCommands(controller.receivedTexts().size() + 3, 5s)); // moving
    disturb(vantik, controller, disturbance);
    if (shell && disturbance == Disturbance::FallsSilent) {
        // The shell's own refresh finds the silence; its input ends only afterwards.
        QVERIFY(waitForCommand(controller, "E"));
        // Closing the input earlier would make its end the reason for the Stop, and the row would
        // no longer test the shell's own refresh.
        vantik.process.closeWriteChannel();
    }
    QVERIFY(vantik.finish());
    QCOMPARE(vantik.exitCode(), exitCode);
    // Failures of a plain command are on standard error, answers of the shell and of --json on
    // standard output, so both are searched. A row with nothing in told passes here.
    QVERIFY2((vantik.out + vantik.err).contains(told), (vantik.out + vantik.err).constData());
    if (disturbance == Disturbance::LinePulled)
        return;                               // whichever exchange finds the line gone says so
    QVERIFY(waitForCommand(controller, "E")); // the last thing written may still be under way
    // Taken only once Stop has arrived, as the program may end a moment before the controller has
    // read the last command.
    const Texts traffic = controller.receivedTexts();
    // Stop, then the refresh that reports where it left the axis, unless the link is down.
    const QString mismatch = afterStopMismatch(
        traffic, disturbance == Disturbance::FallsSilent ? Texts{"E"} : refreshTraffic(1));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    if (disturbance != Disturbance::FallsSilent) // where Stop left it
        QVERIFY2(vantik.out.contains("position"), vantik.out.constData());
    if (disturbance == Disturbance::StaysBusy) {
        const std::vector<sim::ReceivedCommand> received = controller.received();
        // Gives the time of the first command with this text. It must be in the record: the checks
        // above have already found both Stop and the movement.
        const auto at = [&](const QByteArray& text) {
            return std::find_if(received.begin(), received.end(),
                                [&](const sim::ReceivedCommand& c) { return c.text == text; })
                ->at;
        };
        // Well past the move's own 0.25 s, with room for a controller thread slowed by load.
        QVERIFY(at("E") - at(moving) >= 4s);
    }
}

// The exit status depends on what happens to the query in flight: a late reply leaves that of the
// signal, a missing one turns it into the failure of the query, 1.
void VantikCommandTest::aSignalsStopReachesASlowControllerAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Disturbance>("disturbance"); // None: the shell's input ends
    QTest::addColumn<bool>("silent");             // the controller falls silent, else is late
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("told");

    const QStringList step{"step", "+8000000"};
    const QStringList wait{"wait"}; // on a step that another program started
    const QByteArray noReply("RS232C communication error: binary data receiving");
    QTest::newRow("Ctrl-C during a step")
        << step << Disturbance::Interrupt << false << 130 << QByteArray("Stop sent on SIGINT");
    QTest::newRow("SIGTERM during a step")
        << step << Disturbance::Terminate << false << 143 << QByteArray("Stop sent on SIGTERM");
    QTest::newRow("Ctrl-C during a jog")
        << QStringList{"jog", "+"} << Disturbance::Interrupt << false << 130
        << QByteArray("Stop sent on SIGINT");
    QTest::newRow("SIGTERM during a jog of the shell")
        << QStringList{"shell"} << Disturbance::Terminate << false << 143
        << QByteArray("error: Stop sent on SIGTERM");
    // No signal here: the shell's input is closed while a reply is late, and that is an ordinary
    // end with exit status 0.
    QTest::newRow("end of input during a jog of the shell")
        << QStringList{"shell"} << Disturbance::None << false << 0 << QByteArray("jogging");
    // The wait did not start the move, yet Ctrl-C has to stop the axis all the same.
    QTest::newRow("Ctrl-C during a wait for another program's step")
        << wait << Disturbance::Interrupt << false << 130 << QByteArray("Stop sent on SIGINT");
    QTest::newRow("SIGTERM during that wait")
        << wait << Disturbance::Terminate << false << 143 << QByteArray("Stop sent on SIGTERM");
    // The query in flight then fails: its failure is the answer.
    QTest::newRow("Ctrl-C during that wait, the controller silent")
        << wait << Disturbance::Interrupt << true << 1 << noReply;
    QTest::newRow("SIGTERM during that wait, the controller silent")
        << wait << Disturbance::Terminate << true << 1 << noReply;
}

// Pins: the Stop of a signal or of the end of input waited for the exchange in flight, up to
// the 2 s reply limit, where 0.3 s is the promise; a wait's still did so on a move that another
// program started. The reply that comes after it is still its query's, and the Stop of the way
// out is the one that cut in.
void VantikCommandTest::aSignalsStopReachesASlowControllerAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(Disturbance, disturbance);
    QFETCH(bool, silent);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, told);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    const bool shell = arguments.first() == QLatin1String("shell");
    const bool waits = arguments.first() == QLatin1String("wait");
    // The first program sends the step and ends, which frees the port for the wait. At 1000 pulses
    // a second the axis moves on for more than two hours.
    if (waits) {
        Program starter(ports);
        QVERIFY(starter.run({"step", "+8000000", "--no-wait"}));
        QCOMPARE(starter.exitCode(), 0);
    }
    // 0 unless a first program has been at work; its commands must not be taken for those of the
    // wait.
    const std::size_t started = controller.receivedTexts().size();
    Program vantik(ports);
    QVERIFY(vantik.start(arguments));
    if (shell)
        vantik.process.write("jog +\n");
    // For a wait this is already in the record from the first program and returns at once.
    QVERIFY(waitForCommand(controller, "A1#L100R200F1000P8000000UG"));
    // Moving; a wait polls once it has connected.
    const std::size_t moving =
        waits ? started + connectTraffic(1).size() : controller.receivedTexts().size();
    // Three commands more show that the program is past its start and asks for the status again
    // and again.
    QVERIFY(controller.waitForCommands(moving + 3, 5s));
    // 1.5 s is late but below the reply limit of 2 s, so a delayed query still succeeds; a silent
    // one runs into the limit.
    if (silent)
        controller.setSilent(true);
    else
        controller.setReplyDelay(1500);
    // Every query from now has its reply late, or none; the second is sent after a reply.
    const std::size_t inFlight = controller.receivedTexts().size() + (silent ? 0 : 1);
    // With 20 commands in the record, the late case waits for the 22nd. The 21st may have been on
    // its way when the delay was set, but the 22nd follows a reply and its own reply is surely
    // late. The silent case waits for the 21st, as no further query would come.
    QVERIFY(controller.waitForCommands(inFlight + 1, 10s));
    const auto disturbedAt = std::chrono::steady_clock::now();
    if (disturbance == Disturbance::None)
        vantik.process.closeWriteChannel();
    else
        disturb(vantik, controller, disturbance);
    QVERIFY(waitForCommand(controller, "E"));
    const std::vector<sim::ReceivedCommand> received = controller.received();
    // The search begins after the commands known to have arrived, so the Stop found belongs to
    // this disturbance and has a command before it for std::prev().
    const auto stop = std::find_if(received.begin() + qsizetype(inFlight), received.end(),
                                   [](const sim::ReceivedCommand& c) { return c.text == "E"; });
    QVERIFY(stop != received.end());
    // Before the reply to the query before it was due, whichever late query the signal found:
    // Stop did not wait for the reply in flight.
    QVERIFY2(stop->at - std::prev(stop)->at < 1500ms,
             qPrintable(joined(controller.receivedTexts())));
    // Well before the reply limit (2 s) that a silent controller makes it wait for.
    QVERIFY(stop->at - disturbedAt < 1s);
    // Takes the delay away, so that the refresh after Stop does not cost 1.5 s for each query. A
    // silent controller stays silent.
    controller.setReplyDelay(0);
    QVERIFY(vantik.finish());
    QCOMPARE(vantik.exitCode(), exitCode);
    QVERIFY2((vantik.out + vantik.err).contains(told), (vantik.out + vantik.err).constData());
    const Texts traffic = controller.receivedTexts();
    // Where Stop left the axis: its position read last (the rest of the refresh it cut in on,
    // when that found the axis at rest, else the refresh after it). Nothing after it on a
    // silent line.
    const QString mismatch = afterStopMismatch(traffic, {silent ? "E" : "A1?S"});
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    if (!silent)
        QVERIFY2(vantik.out.contains("position"), vantik.out.constData());
}

// Ctrl-C pressed while the axis is still being checked: the step is never sent.
void VantikCommandTest::aSignalWhileConnectingMovesNothing()
{
    // Each reply takes 300 ms, so a signal sent once A1?IB has arrived finds the program still
    // checking the axis.
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    controller.setFaults({.replyDelayMs = 300});

    Program vantik(ports);
    QVERIFY(vantik.start({"step", "+100"}));
    QVERIFY(waitForCommand(controller, "A1?IB"));
    vantik.signal(SIGINT);
    QVERIFY(vantik.finish());
    QCOMPARE(vantik.exitCode(), 130);
    // The queries of connecting are finished, but neither the step nor a Stop follows: nothing had
    // been set in motion.
    QCOMPARE(controller.receivedTexts(), connectTraffic(1));
    QCOMPARE(vantik.err, "vantik: interrupted by SIGINT before the move\n");
}

// Sends nine lines at once and compares the answers by their place, so an answer missing, doubled
// or out of order shows.
void VantikCommandTest::theShellAnswersEachLineOverOneConnection()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program shell(ports);
    // An option given to the shell holds for its lines: the step below goes out with F2000.
    QVERIFY(shell.start({"--json", "shell", "--speed", "2000"}));
    shell.process.write("status\n"
                        "step +100\n"
                        "\n"
                        "step 1.5\n"
                        "set-position 40 --axis 2\n"
                        "axis 2\n"
                        "position\n"
                        "origin 9\n"
                        "stop\n");
    // All lines are already written. The shell has to answer each of them before it takes the end
    // of its input.
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
    QCOMPARE(shell.exitCode(), 0);
    const QList<QByteArray> lines = shell.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 8); // the empty line has no answer
    QList<QJsonObject> answers;
    for (const QByteArray& line : lines)
        answers << json(line);
    QCOMPARE(answers[0].value("status").toString(), QStringLiteral("Stoppage"));
    // The step is waited for, so its answer already has the position at rest.
    QCOMPARE(answers[1].value("position").toInt(), 100);
    // A refused line is answered with its error, and the shell goes on to the next.
    QCOMPARE(answers[2].value("error").toString(), QStringLiteral("invalid-number"));
    QCOMPARE(answers[2].value("message").toString(),
             QStringLiteral("step 1.5: steps are 0 to 8000000 pulses"));
    // An axis named on a line holds for that line's command, here a preset of 40 on axis 2.
    QCOMPARE(answers[3].value("axis").toInt(), 2);
    QCOMPARE(answers[3].value("position").toInt(), 40);
    QCOMPARE(answers[5].value("position").toInt(), 40); // axis 2 has stayed chosen
    // Origin types end at 5, so type 9 is refused without a movement.
    QCOMPARE(answers[6].value("ok"), QJsonValue(false));
    QCOMPARE(answers[7].value("command").toString(), QStringLiteral("stop"));
    QCOMPARE(answers[7].value("axis").toInt(), 2);

    const Texts traffic = controller.receivedTexts();
    // Exactly one movement went out; the refused step and origin left nothing on the line.
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "A1#L100R200F2000P100UG"), 1);
    // One open: axis 1 is selected once at the start, axis 2 once when first named.
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "A1"), 1);
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "A2"), 1);
    // The last line is stop: E goes first and the refresh of the axis now chosen comes after it.
    const Texts end = Texts{"E"} + refreshTraffic(2);
    QVERIFY(std::equal(end.rbegin(), end.rend(), traffic.rbegin()));
}

// A jog of the shell is answered as soon as it runs, and goes on while the shell waits for its
// next line. The end of the input must stop it.
void VantikCommandTest::theShellStopsAJogWhenItsInputEnds()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program shell(ports);
    QVERIFY(shell.start({"shell"}));
    shell.process.write("jog -\n");
    // Reading the answer first makes sure that the jog has begun before the input is closed.
    const QByteArray started = shell.readLine();
    QVERIFY2(started.startsWith("axis 1: In operation, position ") && started.endsWith(", jogging"),
             started.constData());
    // The window's 100 ms refreshes go on while the shell waits for its next line.
    QVERIFY(controller.waitForCommands(controller.receivedTexts().size() + 6, 5s));
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
    QCOMPARE(shell.exitCode(), 0);
    const Texts traffic = controller.receivedTexts();
    const Texts end = Texts{"E"} + refreshTraffic(1);
    QVERIFY2(std::equal(end.rbegin(), end.rend(), traffic.rbegin()), qPrintable(joined(traffic)));
    QCOMPARE(shell.out, QByteArray()); // nothing more than the answer to its one line
}

// A shell whose controller fell silent opens only that device again by itself: once port 1
// leads to another controller, the next line is refused and the other hears nothing.
void VantikCommandTest::theShellReopensOnlyTheDeviceItHadOpen()
{
    // Only the first controller is attached. The second is there to take over the link of port 1
    // later, and its record has to stay empty.
    test::TestPorts ports;
    sim::SimulatedController first;
    sim::SimulatedController second;
    ports.attach(1, first);

    Program shell(ports);
    QVERIFY(shell.start({"--json", "shell"}));
    shell.process.write("status\n");
    // Each answer is read before the controller or the link is changed, so every line meets the
    // state meant for it.
    QCOMPARE(json(shell.readLine()).value("ok"), QJsonValue(true));
    first.setFaults({.silent = true});
    shell.process.write("status\n");
    QCOMPARE(json(shell.readLine()).value("error").toString(), QString("no-status-reply"));
    // Points port 1 at the other device while the shell is still running.
    ports.attachPath(1, second.devicePath());
    shell.process.write("status\n");
    const QJsonObject refused = json(shell.readLine());
    QCOMPARE(refused.value("error").toString(), QString("port-route-refused"));
    QCOMPARE(refused.value("reason").toString(),
             QString("port 1 now leads to %1, not %2").arg(second.devicePath(), first.devicePath()));
    QCOMPARE(second.receivedTexts(), Texts{});
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
}

void VantikCommandTest::theShellStopsAMoveNotWaitedFor_data()
{
    QTest::addColumn<Disturbance>("disturbance");
    // With a key, a status line after the disturbance has to fail with it; without one, only the
    // end of the input is tested.
    QTest::addColumn<QString>("key"); // of the status line's answer; none: no status line
    QTest::newRow("controller falls silent, then a status line")
        << Disturbance::FallsSilent << QString("no-status-reply");
    // On a pulled line Stop cannot be written either, and that matters more than the failed query,
    // so it gives the key.
    QTest::newRow("line pulled, then a status line")
        << Disturbance::LinePulled << QString("stop-not-delivered");
    QTest::newRow("input ends") << Disturbance::None << QString();
}

// A step sent with --no-wait runs on until a reading shows it at rest: a failed exchange and the
// end of the shell's input stop it, and Stop that cannot be written says the axis may move.
void VantikCommandTest::theShellStopsAMoveNotWaitedFor()
{
    QFETCH(Disturbance, disturbance);
    QFETCH(QString, key);
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program shell(ports);
    QVERIFY(shell.start({"--json", "shell"}));
    shell.process.write("step +100000 --no-wait\n"); // 100 s at 1000 pulses a second
    // Waiting for this answer makes sure that the step is on the line before anything is
    // disturbed.
    QCOMPARE(json(shell.readLine()).value("moving"), QJsonValue(true));
    // The commands up to here belong to connecting and the step; a Stop has to come after them.
    const qsizetype sent = controller.receivedTexts().size();
    if (disturbance == Disturbance::FallsSilent)
        controller.setFaults({.silent = true});
    if (disturbance == Disturbance::LinePulled)
        controller.hangUp();
    if (!key.isEmpty()) {
        shell.process.write("status\n");
        const QJsonObject failed = json(shell.readLine());
        // The failed status line ends the exchange and not the shell, which still exits with 0
        // below.
        QCOMPARE(failed.value("error").toString(), key);
    }
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
    QCOMPARE(shell.exitCode(), 0);
    if (disturbance == Disturbance::LinePulled) {
        QCOMPARE(controller.receivedTexts().size(), sent); // nothing reached it after the step
        return;
    }
    QVERIFY(waitForCommand(controller, "E"));
    const Texts traffic = controller.receivedTexts();
    QVERIFY2(std::find(traffic.begin() + sent, traffic.end(), "E") != traffic.end(),
             qPrintable(joined(traffic)));
    // When the failed status line has already sent Stop, the end of the input must not send
    // another.
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "E"), 1);
}

// In the keys an empty string is an answer without an error. The number of keys is also the number
// of answers expected, and a comment gets none.
void VantikCommandTest::theShellRefusesALineWhole_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("keys"); // of the answers in order; empty: success

    // Just as long as a line may be, so one character in front of it makes the line too long.
    const QByteArray longest(cli::InputLines::kLongestLine, 'x');
    // The line after the refused one is answered as usual, so a refusal does not end the shell.
    QTest::newRow("step to a busy axis")
        << true << QByteArray("step +500\nstatus\n") << QStringList{"axis-busy", ""};
    QTest::newRow("jog to a busy axis")
        << true << QByteArray("jog +\nstatus\n") << QStringList{"axis-busy", ""};
    QTest::newRow("preset of a busy axis")
        << true << QByteArray("set-position 0\nstatus\n") << QStringList{"axis-busy", ""};
    // The # and one x fewer give exactly the longest line. The CR LF after it must not count
    // towards the length.
    QTest::newRow("comment as long as a line may be")
        << false << "#" + longest.left(longest.size() - 1) + "\r\nstatus\n"
        << QStringList{""};
    // One character over the limit before the step begins. The rest of the line must be dropped
    // with it: run as a line of its own, it would move the axis.
    QTest::newRow("comment too long, ending in a step")
        << false << "#" + longest + " step +500\nstatus\n"
        << QStringList{"line-too-long", ""};
    // Here the input ends before the line does; the piece must be refused and not run.
    QTest::newRow("last line too long, without its line end")
        << false << "status\n" + longest + " step +500" << QStringList{"", "line-too-long"};
}

// Writes the whole input at once, then compares the list of errors and makes sure that no movement
// and no preset went out.
void VantikCommandTest::theShellRefusesALineWhole()
{
    QFETCH(bool, busy);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, keys);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    controller.withModel([busy](sim::ControllerModel& m) { m.axis(1).busyForever = busy; });

    Program shell(ports);
    QVERIFY(shell.start({"--json", "shell"}));
    shell.process.write(input);
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
    QCOMPARE(shell.exitCode(), 0);
    QStringList answered;
    // A successful answer has no error key and adds an empty string, as the table expects.
    for (const QByteArray& line : shell.out.trimmed().split('\n'))
        answered << json(line).value("error").toString();
    QCOMPARE(answered, keys);
    for (const QByteArray& command : controller.receivedTexts())
        QVERIFY2(!command.contains('#'), command.constData()); // no movement, no preset
}

void VantikCommandTest::ctrlZStopsTheAxisBeforeSuspending_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("moving");
    QTest::newRow("jog") << QStringList{"jog", "+"} << QByteArray("A1#L100R200F1000P8000000UG");
    QTest::newRow("step") << QStringList{"step", "-8000000"}
                          << QByteArray("A1#L100R200F1000P8000000DG");
    QTest::newRow("jog of the shell")
        << QStringList{"shell"} << QByteArray("A1#L100R200F1000P8000000UG");
}

// The program must send Stop and read the axis before it suspends, stay quiet while suspended, and
// after SIGCONT end without a second Stop.
void VantikCommandTest::ctrlZStopsTheAxisBeforeSuspending()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, moving);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program vantik(ports);
    // A process group of its own under this process, as a shell's job has: the kernel does not
    // suspend a process of an orphaned group on Ctrl-Z.
    vantik.process.setChildProcessModifier([] { ::setpgid(0, 0); });
    const bool shell = arguments.first() == QLatin1String("shell");
    QVERIFY(vantik.start(arguments));
    if (shell) {
        vantik.process.write("jog +\n");
        // The shell answers a jog at once, so this line shows that it has taken the command.
        QVERIFY(vantik.readLine().endsWith(", jogging"));
    }
    QVERIFY(waitForCommand(controller, moving));
    QVERIFY(controller.waitForCommands(controller.receivedTexts().size() + 3, 5s)); // moving
    // Sends the signal that a terminal sends on Ctrl-Z, to this process alone.
    vantik.signal(SIGTSTP);
    // The state is the letter after the name in parentheses, as the T in "123 (vantik) T 1". The
    // last parenthesis is looked for, since the name may hold one itself. If the file cannot be
    // read, the result is empty and the check below tries again.
    const auto state = [&vantik] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(vantik.process.processId()));
        const QByteArray line = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        return line.mid(line.lastIndexOf(')') + 2, 1);
    };
    // T is the state of a process stopped by a signal; the check repeats until it shows, for at
    // most 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(state(), QByteArray("T"), 10000);

    // Stopped, and its refresh read, before it suspended; nothing more while it is.
    const Texts traffic = controller.receivedTexts();
    const QString mismatch = afterStopMismatch(traffic, refreshTraffic(1));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // Asks for one command more than are recorded, and expects the wait of 300 ms to fail.
    QVERIFY(!controller.waitForCommands(traffic.size() + 1, 300ms));

    // A suspended program cannot end, so it has to be continued before finish() waits for it.
    vantik.signal(SIGCONT);
    if (shell) {
        vantik.process.write("status\n");
        const QByteArray status = vantik.readLine();
        // The jog was ended by the Stop before suspending and is not taken up again.
        QVERIFY2(status.startsWith("axis 1: ") && !status.endsWith("jogging"), status.constData());
        vantik.process.closeWriteChannel();
    }
    QVERIFY(vantik.finish());
    // The shell lives on after it is continued and ends with its input; a single command ends with
    // 128 plus the number of the signal.
    QCOMPARE(vantik.exitCode(), shell ? 0 : 128 + SIGTSTP);
    if (!shell) {
        QCOMPARE(vantik.err, QByteArray("vantik: Stop sent on SIGTSTP\n"));
        QVERIFY2(vantik.out.startsWith("axis 1: "), vantik.out.constData());
    }
    const Texts all = controller.receivedTexts();
    // Counted over the whole run: neither being continued nor the end of the input adds another
    // Stop.
    QCOMPARE(std::count(all.begin(), all.end(), "E"), 1);
}

// A program that cannot deliver its answer has failed, even when the controller did all that was
// asked, so the status is 1. Closed input is only an end of input and gives 0.
void VantikCommandTest::closedOrFullStreamsEndTheCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Stream>("stream");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<Texts>("end"); // of the traffic

    const Texts refresh = refreshTraffic(1);
    QTest::newRow("status to a full disk")
        << QStringList{"status"} << Stream::FullOutput << 1 << refresh;
    QTest::newRow("JSON to a full disk")
        << QStringList{"--json", "status"} << Stream::FullOutput << 1 << refresh;
    // The help needs no controller, so the failure has to be reported without any traffic.
    QTest::newRow("help to a full disk")
        << QStringList{"--help"} << Stream::FullOutput << 1 << Texts{};
    QTest::newRow("status with its output closed")
        << QStringList{"status"} << Stream::ClosedOutput << 1 << refresh;
    // Nobody takes its answers: it ends as at the end of its input, jog stopped.
    QTest::newRow("shell whose answers cannot be written")
        << QStringList{"shell"} << Stream::FullOutput << 1 << Texts{"E"} + refresh;
    // A shell that has no input still connects; it then ends at once, with nothing to stop.
    QTest::newRow("shell with its input closed")
        << QStringList{"shell"} << Stream::ClosedInput << 0 << refresh;
}

void VantikCommandTest::closedOrFullStreamsEndTheCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(Stream, stream);
    QFETCH(int, exitCode);
    QFETCH(Texts, end);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program vantik(ports);
    switch (stream) {
    case Stream::FullOutput:
        // Each write to this device fails as on a full disk, while opening it succeeds.
        vantik.process.setStandardOutputFile(QStringLiteral("/dev/full"));
        break;
    case Stream::ClosedOutput:
        // Runs in the child before the program does. A file opened later may then be given the
        // number of standard output; the check of the traffic below shows that the answer did not
        // end up on the controller's line.
        vantik.process.setChildProcessModifier([] { ::close(STDOUT_FILENO); });
        break;
    case Stream::ClosedInput:
        vantik.process.setChildProcessModifier([] { ::close(STDIN_FILENO); });
        break;
    }
    QVERIFY(vantik.start(arguments));
    if (arguments == QStringList{"shell"} && stream == Stream::FullOutput)
        vantik.process.write("jog +\n"); // and the input stays open
    // With the input still open, the shell can only get here if the failed write of its answer
    // ends it.
    QVERIFY(vantik.finish());
    QCOMPARE(vantik.exitCode(), exitCode);
    if (exitCode != 0)
        QVERIFY2(vantik.err.startsWith("vantik: the answer could not be written: "),
                 vantik.err.constData());
    // The help row has an empty end, on which back() must not be called.
    if (!end.empty())
        QVERIFY(waitForCommand(controller, end.back()));
    const Texts traffic = controller.receivedTexts();
    QVERIFY2(traffic.size() >= end.size() && std::equal(end.rbegin(), end.rend(), traffic.rbegin()),
             qPrintable(joined(traffic)));
}

// Lists the ports as JSON, first with one ordinary link and then with one whose claim was left
// behind, and compares the second with what a status query on that port says.
void VantikCommandTest::portsTellWhereEachNumberLeads()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program vantik(ports);
    QVERIFY(vantik.run({"--json", "ports"}));
    QCOMPARE(vantik.exitCode(), 0);
    const QJsonArray list = json(vantik.out).value("ports").toArray();
    // All five numbers are listed, also those without a device; port N is at index N - 1.
    QCOMPARE(list.size(), 5);
    const QJsonObject first = list[0].toObject();
    QCOMPARE(first.value("path").toString(), ports.linkPath(1));
    QCOMPARE(first.value("route").toString(), QStringLiteral("user-link"));
    QCOMPARE(first.value("device").toString(), controller.devicePath());
    QCOMPARE(list[1].toObject().value("present"), QJsonValue(false));
    // Listing the ports sends nothing, so it is no disturbance to a controller at work.
    QVERIFY(controller.receivedTexts().empty());

    // A link that a killed simulator left, leading to a device again: refused, with the reason.
    sim::SimulatedController other;
    ports.attach(3, other);
    QVERIFY(test::LeaveClaimOfAKilledSimulator(ports.linkPath(3), other.devicePath()));
    Program again(ports);
    QVERIFY(again.run({"--json", "ports"}));
    const QJsonObject third = json(again.out).value("ports").toArray()[2].toObject();
    QCOMPARE(third.value("route").toString(), QStringLiteral("refused"));
    QVERIFY(third.value("reason").toString().contains(ports.linkPath(3)));
    Program status(ports);
    // The port that the list calls refused must also be refused when it is used, with exit status
    // 3 and the same reason.
    QVERIFY(status.run({"--json", "--port", "3", "status"}));
    QCOMPARE(status.exitCode(), 3);
    const QJsonObject answer = json(status.out);
    QCOMPARE(answer.value("error").toString(), QStringLiteral("port-route-refused"));
    QCOMPARE(answer.value("reason"), third.value("reason"));
    QVERIFY(other.receivedTexts().empty());
}

// Standard error is a terminal here and standard output stays a pipe, so the live line and the
// answer can be checked apart from each other.
void VantikCommandTest::onATerminalAMoveShowsALiveLine()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    int terminal = -1;
    int errorSide = -1;
    QVERIFY(::openpty(&terminal, &errorSide, nullptr, nullptr, nullptr) == 0);
    ::fcntl(terminal, F_SETFL, O_NONBLOCK);

    Program vantik(ports);
    // Replaces standard error in the child only, before the program starts; the test keeps reading
    // the other side.
    vantik.process.setChildProcessModifier([errorSide] { ::dup2(errorSide, STDERR_FILENO); });
    // Names the device itself in place of a port number.
    QVERIFY(vantik.start({"--device", controller.devicePath(), "step", "+1000"}));
    QByteArray shown;
    char chunk[4096];
    // The terminal is emptied while the program runs, because a full buffer would block its
    // writes. After the program has ended, the body still runs to its end, so the last output is
    // read as well.
    while (vantik.process.state() != QProcess::NotRunning) {
        vantik.process.waitForFinished(50);
        // The descriptor does not block, so the loop ends as soon as nothing is left to read.
        for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;)
            shown.append(chunk, got);
    }
    ::close(errorSide);
    ::close(terminal);
    // The program has already ended here; finish() allows for that and collects its output.
    QVERIFY(vantik.finish());
    QCOMPARE(vantik.exitCode(), 0);
    QCOMPARE(vantik.out, QByteArray("axis 1: Stoppage, position 1000\n"));
    // The carriage return goes to the start of the line and the sequence after it erases the line,
    // so each new state overwrites the one before.
    QVERIFY2(shown.startsWith("\r\033[Kaxis 1: In operation, position "), shown.constData());
    QVERIFY2(shown.endsWith("\r\033[K"), shown.constData()); // erased before the answer
}

// With 1000 pulses a millimetre, starts and positions in pulses are the units times 1000. The last
// column tells whether a refusal could be decided from the profile alone or needed the position of
// the axis.
void VantikCommandTest::theProfileShapesEachMove_data()
{
    QTest::addColumn<QByteArray>("profiles");
    QTest::addColumn<int>("start");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // empty: done, at position
    QTest::addColumn<int>("position");
    QTest::addColumn<QByteArray>("movement"); // what went out; empty: nothing moved the axis
    QTest::addColumn<bool>("opened");         // false: not even the port was opened

    const QByteArray mm = kMillimetres;
    // 12.5004 mm are 12500.4 pulses, which go to 12500.
    QTest::newRow("move-to rounds to the nearest pulse")
        << mm << 0 << QStringList{"move-to", "12.5004"} << QString() << 12500
        << QByteArray("A1#L100R200F200000P12500UG") << true;
    // The target is absolute, 60 mm against a limit of 50, so it is refused without asking the
    // controller.
    QTest::newRow("move-to beyond soft_max") << mm << 0 << QStringList{"move-to", "60"}
                                             << "soft-limit" << 0 << QByteArray() << false;
    // Half a millimetre back is 500 pulses down, from 1000 to 500.
    QTest::newRow("move-by back") << mm << 1000 << QStringList{"move-by", "-0.5"} << QString()
                                  << 500 << QByteArray("A1#L100R200F200000P500DG") << true;
    // 49 mm and 2 more are 51, past the limit of 50. That needs the present position, so the port
    // is opened, but no movement goes out.
    QTest::newRow("move-by past soft_max") << mm << 49000 << QStringList{"move-by", "2"}
                                           << "soft-limit" << 49000 << QByteArray() << true;
    // The profile puts load at 12.5 mm, so this is the same step as in the first row.
    QTest::newRow("goto a named position") << mm << 0 << QStringList{"goto", "load"} << QString()
                                           << 12500 << QByteArray("A1#L100R200F200000P12500UG")
                                           << true;
    QTest::newRow("goto an unknown name") << mm << 0 << QStringList{"goto", "park"}
                                          << "unknown-position" << 0 << QByteArray() << false;
    // The controller ends the step at the limit by itself: vantik only waits for it.
    QTest::newRow("jog toward soft_max") << mm << 49000 << QStringList{"jog", "+"} << QString()
                                         << 50000 << QByteArray("A1#L100R200F200000P1000UG")
                                         << true;
    // From 60 mm the way back is open, and the jog is sent as one step of 60000 pulses to the far
    // limit at 0.
    QTest::newRow("jog from outside, back") << mm << 60000 << QStringList{"jog", "-"} << QString()
                                            << 0 << QByteArray("A1#L100R200F200000P60000DG")
                                            << true;
    // Away from the allowed range there is no step to send, so the jog is refused.
    QTest::newRow("jog from outside, further") << mm << 60000 << QStringList{"jog", "+"}
                                               << "soft-limit" << 60000 << QByteArray() << true;
    // The limits hold for steps in pulses too: 49000 + 1001 is one pulse past 50000.
    QTest::newRow("step in pulses past soft_max") << mm << 49000 << QStringList{"step", "+1001"}
                                                  << "soft-limit" << 49000 << QByteArray() << true;
    // The limit itself may still be reached: 49000 + 1000 is exactly 50000.
    QTest::newRow("step in pulses up to soft_max")
        << mm << 49000 << QStringList{"step", "+1000"} << QString() << 50000
        << QByteArray("A1#L100R200F200000P1000UG") << true;
    // Halves go to the even pulse.
    QTest::newRow("move-to half a pulse")
        << mm << 0 << QStringList{"move-to", "0.0025"} << QString() << 2
        << QByteArray("A1#L100R200F200000P2UG") << true;
    // A limit half a pulse out is obeyed, and named, at the pulse inside.
    QTest::newRow("move-to a pulse beyond a limit rounded inwards")
        << QByteArray(mm).replace("soft_max = 50", "soft_max = 50.0005") << 0
        << QStringList{"move-to", "50.0006"} << "soft-limit" << 0 << QByteArray() << false;
    // Once a step of 0 pulses, answered as done, for every distance from about 9.3e15 mm up.
    const QByteArray scaleOnly = "[port1.axis1]\nunit = mm\npulses_per_unit = 1000\n";
    // The last value is 8000001 pulses, one more than a step may have. The profile has no limits,
    // so the refusal must come from the distance and not from a soft limit.
    for (const char* units : {"1e16", "-9.3e15", "1e308", "8000.001"})
        QTest::newRow(qPrintable(QStringLiteral("move-by %1").arg(QLatin1String(units))))
            << scaleOnly << 0 << QStringList{"move-by", units} << "too-far" << 0 << QByteArray()
            << true;
    QTest::newRow("move-to 1e308") << scaleOnly << 0 << QStringList{"move-to", "1e308"} << "too-far"
                                   << 0 << QByteArray() << true;
    // A limit in pulses alone does not say how long a unit is, so a target in units cannot be
    // converted.
    QTest::newRow("a unit without a scale")
        << QByteArray("[port1.axis1]\nsoft_max = 50000\n") << 0 << QStringList{"move-to", "1"}
        << "no-profile" << 0 << QByteArray() << false;
    QTest::newRow("no profile at all") << QByteArray() << 0 << QStringList{"move-by", "1"}
                                       << "no-profile" << 0 << QByteArray() << false;
    // The step is given in pulses and would not need the scale, yet the bad value refuses it as
    // well.
    QTest::newRow("a profile that cannot be trusted")
        << QByteArray("[port1.axis1]\npulses_per_unit = -3\n") << 0 << QStringList{"step", "+1"}
        << "bad-profile" << 0 << QByteArray() << false;
}

// Runs one command on a fresh axis and compares the answer, the movement on the line and whether
// the port was opened at all.
void VantikCommandTest::theProfileShapesEachMove()
{
    QFETCH(QByteArray, profiles);
    QFETCH(int, start);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    QFETCH(int, position);
    QFETCH(QByteArray, movement);
    QFETCH(bool, opened);
    if (QFile::exists(QLatin1String(kSiteProfiles)))
        QSKIP("this machine has site profiles in /etc/xdg/vantik/axes.conf");

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    // Puts the axis at its start before the program connects, without adding to the recorded
    // traffic.
    controller.withModel([start](sim::ControllerModel& m) {
        m.handle("A1#S" + QByteArray::number(start), {});
    });
    // An empty text means that no file is written at all, not an empty one.
    QVERIFY(profiles.isEmpty() || writeProfiles(ports, profiles));

    Program vantik(ports);
    // The high speed keeps the rows short: the longest way, 60000 pulses, takes 0.3 s at 200000
    // pulses a second.
    QVERIFY(vantik.run(QStringList{"--json", "--speed", "200000"} + arguments));
    const QJsonObject answer = json(vantik.out.trimmed());
    const Texts traffic = controller.receivedTexts();
    QCOMPARE(answer.value("error").toString(), error);
    // All refusals of this table count as wrong arguments, also those found only after the port
    // was opened.
    QCOMPARE(vantik.exitCode(), error.isEmpty() ? 0 : 2);
    if (error.isEmpty()) {
        QCOMPARE(answer.value("position").toInt(), position);
        QCOMPARE(answer.value("unit").toString(), QStringLiteral("mm"));
        // The answer gives the position twice: 12500 pulses are also 12.5 in the unit of the
        // profile.
        QCOMPARE(answer.value("positionUnits").toDouble(), position / 1000.0);
    } else {
        QVERIFY2(!anyMovementSent(traffic), qPrintable(joined(traffic)));
    }
    if (!movement.isEmpty()) {
        QVERIFY2(std::count(traffic.begin(), traffic.end(), movement) == 1,
                 qPrintable(joined(traffic)));
        // A jog with limits must go out as a step up to the limit. Sent as the longest step, it
        // would rely on a Stop that arrives in time.
        QVERIFY2(std::none_of(traffic.begin(), traffic.end(),
                              [](const QByteArray& t) { return t.contains("P8000000"); }),
                 qPrintable(joined(traffic)));
    }
    // Connecting sends at least the selection of the axis, so no traffic at all shows that nothing
    // was opened.
    QCOMPARE(!traffic.empty(), opened);
    if (error == QLatin1String("bad-profile"))
        QVERIFY2(answer.value("message").toString().contains("[port1.axis1] pulses_per_unit"),
                 qPrintable(answer.value("message").toString()));
    // The row with a limit of 50.0005 mm expects 50 as well: the message names the limit that is
    // obeyed.
    if (error == QLatin1String("soft-limit"))
        QVERIFY2(answer.value("message").toString().contains(" soft_max 50 mm"),
                 qPrintable(answer.value("message").toString()));
}

void VantikCommandTest::aProfileLineThatDoesNotCountStopsEveryMove_data()
{
    QTest::addColumn<QByteArray>("profiles"); // empty: a link to nothing
    QTest::addColumn<QString>("message");     // after the file's name

    // Keeps the text after the file's name only, since the directory differs from run to run.
    const auto row = [](const char* name, const QByteArray& profiles, const char* message) {
        QTest::newRow(name) << profiles << QString::fromUtf8(message);
    };
    const QByteArray mm = kMillimetres;
    const char* notALine = "is not a group header, key = value, a comment or a blank line";
    row("no equals sign", mm + "soft_max 5\n",
        qPrintable(QStringLiteral(":7: [port1.axis1] \"soft_max 5\" %1").arg(notALine)));
    row("a colon", mm + "soft_max: 5\n",
        qPrintable(QStringLiteral(":7: [port1.axis1] \"soft_max: 5\" %1").arg(notALine)));
    row("a bare key", mm + "soft_min\n",
        qPrintable(QStringLiteral(":7: [port1.axis1] \"soft_min\" %1").arg(notALine)));
    // Neither the first nor the last of the two values is taken: a repeated key makes the whole
    // profile unusable, so a limit cannot be widened unnoticed.
    row("a repeated key that widens a limit", mm + "soft_max = 500\n",
        ":7: [port1.axis1] soft_max is set again (first on line 5)");
    row("a repeated group", mm + "[port1.axis1]\n",
        ":7: [port1.axis1] the group appears again (first on line 1)");
    const QString utf16 = QString::fromLatin1(kMillimetres);
    // Each UTF-16 unit has two bytes, hence twice the size. The two bytes in front are the mark of
    // little-endian UTF-16.
    row("UTF-16",
        "\xFF\xFE" + QByteArray(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2),
        ":1: is UTF-16 text: a profile is UTF-8");
    // The message names the key and not the value; the body checks that the output stays below
    // 1000 bytes.
    row("a value of 10 MB", mm + "position/far = " + QByteArray(10'000'000, '1') + "\n",
        ":7: [port1.axis1] position/far is longer than 256 characters");
    // The empty text tells the body to make a link whose target does not exist.
    row("a link to nothing", QByteArray(), " is a link to ");
}

// Before anything opens: the profile cannot be trusted, so the axis is not moved at all.
void VantikCommandTest::aProfileLineThatDoesNotCountStopsEveryMove()
{
    QFETCH(QByteArray, profiles);
    QFETCH(QString, message);
    if (QFile::exists(QLatin1String(kSiteProfiles)))
        QSKIP("this machine has site profiles in /etc/xdg/vantik/axes.conf");
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    const QString file = ports.runtimeDirectory() + QStringLiteral("/config/vantik/axes.conf");
    // Writing an empty file first creates the directory; the file then gives way to a link to a
    // name that is not there.
    if (profiles.isEmpty())
        QVERIFY(writeProfiles(ports, "") && QFile::remove(file) &&
                QFile::link(file + QStringLiteral(".gone"), file));
    else
        QVERIFY(writeProfiles(ports, profiles));

    // One command that only shows the profile, one move in pulses and one in units: all three have
    // to refuse it in the same way.
    for (const QStringList& arguments :
         {QStringList{"profile"}, QStringList{"step", "+100"}, QStringList{"move-by", "1"}}) {
        Program vantik(ports);
        QVERIFY(vantik.run(QStringList{"--json"} + arguments));
        const QJsonObject answer = json(vantik.out.trimmed());
        QCOMPARE(answer.value("error").toString(), QStringLiteral("bad-profile"));
        QCOMPARE(vantik.exitCode(), 2);
        QVERIFY2(answer.value("message").toString().startsWith(file + message),
                 qPrintable(answer.value("message").toString()));
        QVERIFY2(vantik.out.size() + vantik.err.size() < 1000, "the file's text is not echoed");
    }
    // Holds for all three runs together, as the record is not cleared between them.
    QVERIFY(controller.receivedTexts().empty());
}

// Reads the profile back as JSON, where each value comes with the file it was found in.
void VantikCommandTest::theProfileShowsEachValueWithoutAController()
{
    if (QFile::exists(QLatin1String(kSiteProfiles)))
        QSKIP("this machine has site profiles in /etc/xdg/vantik/axes.conf");
    test::TestPorts ports; // port 1 leads nowhere: opening it would fail
    QVERIFY(writeProfiles(ports, kMillimetres));
    const QString file = ports.runtimeDirectory() + QStringLiteral("/config/vantik/axes.conf");

    Program vantik(ports);
    QVERIFY(vantik.run({"--json", "profile"}));
    QCOMPARE(vantik.exitCode(), 0);
    const QJsonObject profile = json(vantik.out.trimmed()).value("profile").toObject();
    QCOMPARE(profile.value("group").toString(), QStringLiteral("port1.axis1"));
    QCOMPARE(profile.value("unit").toObject().value("value").toString(), QStringLiteral("mm"));
    QCOMPARE(profile.value("unit").toObject().value("file").toString(), file);
    // 50 mm at 1000 pulses a millimetre; the limit is also given in the pulses that are compared
    // with the position.
    QCOMPARE(profile.value("softMax").toObject().value("pulses").toInt(), 50000);
    QCOMPARE(profile.value("positions").toObject().value("load").toObject().value("value"),
             QJsonValue(12.5));

    // The same Program is run again, and finish() replaces the output of the first run.
    QVERIFY(vantik.run({"profile", "--axis", "2"}));
    QCOMPARE(vantik.exitCode(), 0);
    // An axis without a profile is no error: the program says so and exits with 0.
    QVERIFY2(vantik.out.startsWith("[port1.axis2]: no profile in "), vantik.out.constData());
}

// While the shell waits for a move it still reads its lines: it refuses a preset at once and obeys
// a stop, which ends the move early.
void VantikCommandTest::theShellStopsAWaitedMoveOnAStopLine()
{
    if (QFile::exists(QLatin1String(kSiteProfiles)))
        QSKIP("this machine has site profiles in /etc/xdg/vantik/axes.conf");
    MillimetreShell fixture;
    QVERIFY(fixture.start());
    Program& shell = fixture.shell;
    const sim::SimulatedController& controller = fixture.controller;
    shell.process.write("move-to 40\n"); // 40000 pulses at 1000 a second
    // The next line is written only when the movement is on the controller's line, so it surely
    // meets a moving axis. The move takes 40 s, far longer than the test.
    QVERIFY(waitForCommand(controller, "A1#L100R200F1000P40000UG"));
    shell.process.write("set-position 0\n");
    // This answer comes before that of the move, although the move was asked for first.
    const QJsonObject busy = json(shell.readLine());
    QCOMPARE(busy.value("error").toString(), QStringLiteral("axis-busy"));
    QCOMPARE(busy.value("command").toString(), QStringLiteral("set-position"));
    // One line gives two answers: first the move, ended as stopped, and then the stop itself.
    shell.process.write("stop\n");
    const QJsonObject moved = json(shell.readLine());
    QCOMPARE(moved.value("command").toString(), QStringLiteral("move-to"));
    QCOMPARE(moved.value("error").toString(), QStringLiteral("stopped"));
    QVERIFY(moved.value("position").toInt() < 40000);
    const QJsonObject stopped = json(shell.readLine());
    QCOMPARE(stopped.value("command").toString(), QStringLiteral("stop"));
    // Both answers report the same place, where the axis came to rest.
    QCOMPARE(stopped.value("position"), moved.value("position"));
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
    QCOMPARE(shell.exitCode(), 0);

    const Texts traffic = controller.receivedTexts();
    const auto step = std::find(traffic.begin(), traffic.end(), "A1#L100R200F1000P40000UG");
    QVERIFY(std::find(step, traffic.end(), "E") != traffic.end());
    // The refused preset must not go out later either, after the axis has stopped.
    QVERIFY2(std::none_of(traffic.begin(), traffic.end(),
                          [](const QByteArray& t) { return t.startsWith("A1#S"); }),
             qPrintable(joined(traffic)));
}

// The answer to a move with --no-wait comes at once and gives the target in place of a final
// position.
void VantikCommandTest::theShellAnswersAMoveNotWaitedForAtOnce()
{
    if (QFile::exists(QLatin1String(kSiteProfiles)))
        QSKIP("this machine has site profiles in /etc/xdg/vantik/axes.conf");
    MillimetreShell fixture;
    QVERIFY(fixture.start());
    Program& shell = fixture.shell;
    shell.process.write("move-by 20 --no-wait\nstatus\n"); // 20 s at 1000 pulses a second
    const QJsonObject sent = json(shell.readLine());
    QCOMPARE(sent.value("moving"), QJsonValue(true));
    // The axis starts at 0, so 20 mm on is 20000 pulses.
    QCOMPARE(sent.value("target").toInt(), 20000);
    QCOMPARE(sent.value("targetUnits").toDouble(), 20.0);
    const QJsonObject now = json(shell.readLine());
    QCOMPARE(now.value("status").toString(), QStringLiteral("In operation"));
    // A second move is refused while the first one runs; the stop after it is still obeyed.
    shell.process.write("move-by 1\nstop\n");
    QCOMPARE(json(shell.readLine()).value("error").toString(), QStringLiteral("axis-busy"));
    QCOMPARE(json(shell.readLine()).value("command").toString(), QStringLiteral("stop"));
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
    QCOMPARE(shell.exitCode(), 0);
}

// All axes are at rest or absent here, so the number of polls is fixed and the traffic can be
// compared whole.
void VantikCommandTest::anAxisListAnswersEachAxisInItsOrder_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Texts>("traffic");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("out");
    QTest::addColumn<QByteArray>("err");

    // An axis at rest takes one poll and then its last refresh: for axis 1 that is A1?IA, A1?IB,
    // A1?IA, A1?S.
    const auto polled = [](int axis) { return Texts{refreshTraffic(axis)[1]} + refreshTraffic(axis); };
    QTest::newRow("status on 1,2,3")
        << Setup::None << QStringList{"status", "--axis", "1,2,3"}
        << connectTraffic(1) + connectTraffic(2) + connectTraffic(3) << 0
        << QByteArray("axis 1: Stoppage, position 1234\naxis 2: Stoppage, position 0\n"
                      "axis 3: Stoppage, position 0\n")
        << QByteArray();
    // The answers follow the order of the list and not that of the numbers.
    QTest::newRow("position on 3,1") << Setup::None << QStringList{"position", "--axis", "3,1"}
                                     << connectTraffic(3) + connectTraffic(1) << 0
                                     << QByteArray("0\n1234\n") << QByteArray();
    // The output is compared byte for byte, so the order of the keys counts too; QJsonObject keeps
    // them sorted.
    QTest::newRow("JSON status on 2,1")
        << Setup::None << QStringList{"--json", "status", "--axis", "2,1"}
        << connectTraffic(2) + connectTraffic(1) << 0
        << QByteArray("{\"axis\":2,\"command\":\"status\",\"ok\":true,\"position\":0,"
                      "\"status\":\"Stoppage\",\"statusByte\":0}\n"
                      "{\"axis\":1,\"command\":\"status\",\"ok\":true,\"position\":1234,"
                      "\"status\":\"Stoppage\",\"statusByte\":0}\n")
        << QByteArray();
    // Stop carries no axis: once, before any query.
    QTest::newRow("stop on 2,1") << Setup::None << QStringList{"stop", "--axis", "2,1"}
                                 << Texts{"E"} + connectTraffic(2) + connectTraffic(1) << 0
                                 << QByteArray("axis 2: Stoppage, position 0\n"
                                               "axis 1: Stoppage, position 1234\n")
                                 << QByteArray();
    // Both axes are connected first and polled afterwards, so the traffic is not simply two single
    // waits in a row.
    QTest::newRow("wait on 1,2 at rest")
        << Setup::None << QStringList{"wait", "--axis", "1,2"}
        << connectTraffic(1) + connectTraffic(2) + polled(1) + polled(2) << 0
        << QByteArray("axis 1: Stoppage, position 1234\naxis 2: Stoppage, position 0\n")
        << QByteArray();
    // The other axes are read all the same; the exit status is the failure's.
    QTest::newRow("status with an absent axis in the list")
        << Setup::Axis2Absent << QStringList{"status", "--axis", "1,2,3"}
        << connectTraffic(1) + Texts{"A2", "A2?IB"} + connectTraffic(3) << 1
        << QByteArray("axis 1: Stoppage, position 1234\naxis 3: Stoppage, position 0\n")
        << QByteArray("vantik: Axis selection is impossible\n");
    // The absent axis drops out of the wait, and only axis 1 is polled.
    QTest::newRow("wait with an absent axis in the list")
        << Setup::Axis2Absent << QStringList{"wait", "--axis", "2,1"}
        << Texts{"A2", "A2?IB"} + connectTraffic(1) + polled(1) << 1
        << QByteArray("axis 1: Stoppage, position 1234\n")
        << QByteArray("vantik: Axis selection is impossible\n");
    // A link that broke is not opened again for the axes that follow.
    QTest::newRow("stop on a list to a silent controller")
        << Setup::Silent << QStringList{"stop", "--axis", "1,2"} << Texts{"E", "A1", "A1?IB"} << 1
        << QByteArray()
        << QByteArray("vantik: Stop sent; the controller did not answer the query after it "
                      "(RS232C communication error: binary data receiving)\n");
    // Refused by its arguments, with exit status 2, so that a step meant for one axis cannot move
    // several.
    QTest::newRow("a list for a step opens nothing")
        << Setup::None << QStringList{"step", "+5", "--axis", "1,2"} << Texts{} << 2 << QByteArray()
        << QByteArray("vantik: an axis list goes with status, position, wait and stop only\n");
    // The list is checked whole before anything opens, so axis 1 is not read either.
    QTest::newRow("an axis twice opens nothing")
        << Setup::None << QStringList{"status", "--axis", "2,1,2"} << Texts{} << 2 << QByteArray()
        << QByteArray("vantik: --axis names axis 2 twice\n");
}

// Sets axis 1 to 1234 and leaves the others at 0, so that the answers of the axes can be told
// apart.
void VantikCommandTest::anAxisListAnswersEachAxisInItsOrder()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, arguments);
    QFETCH(Texts, traffic);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, out);
    QFETCH(QByteArray, err);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    controller.withModel([setup](sim::ControllerModel& m) {
        m.handle("A1#S1234", {});
        m.axis(2).present = setup != Setup::Axis2Absent;
    });
    if (setup == Setup::Silent)
        controller.setFaults({.silent = true});

    Program vantik(ports);
    QVERIFY(vantik.run(arguments));
    QCOMPARE(vantik.exitCode(), exitCode);
    QCOMPARE(vantik.out, out);
    QCOMPARE(vantik.err, err);
    QCOMPARE(controller.receivedTexts(), traffic);
}

// The keys show that an axis already at rest keeps its success while the other one reports why the
// wait ended.
void VantikCommandTest::aWaitOnSeveralAxesIsStoppedWhenDisturbed_data()
{
    QTest::addColumn<bool>("firstAtRest"); // axis 1 at rest, axis 2 moving; else both move
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<Disturbance>("disturbance");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("keys"); // of the answers, axis 1 then 2; empty: success

    QTest::newRow("Ctrl-C, both moving") << false << QStringList{} << Disturbance::Interrupt << 130
                                         << QStringList{"interrupted", "interrupted"};
    // Axis 1 has its answer before the signal, yet the exit status is that of the signal.
    QTest::newRow("SIGTERM, the first at rest")
        << true << QStringList{} << Disturbance::Terminate << 143
        << QStringList{"", "interrupted"};
    // The silence strikes both axes: neither could be seen at rest, so both answers carry the
    // failure.
    QTest::newRow("controller falls silent, both moving")
        << false << QStringList{} << Disturbance::FallsSilent << 1
        << QStringList{"no-status-reply", "no-status-reply"};
    QTest::newRow("--timeout, the first at rest")
        << true << QStringList{"--timeout", "0.5"} << Disturbance::None << 1
        << QStringList{"", "timeout"};
}

// The axes of the wait move at once; every way out but all at rest sends Stop once, halting
// both, and an axis that had come to rest keeps its answer.
void VantikCommandTest::aWaitOnSeveralAxesIsStoppedWhenDisturbed()
{
    QFETCH(bool, firstAtRest);
    QFETCH(QStringList, options);
    QFETCH(Disturbance, disturbance);
    QFETCH(int, exitCode);
    QFETCH(QStringList, keys);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    // A busy axis never comes to rest by itself here, so only the disturbance or the time limit
    // can end the wait.
    controller.withModel([firstAtRest](sim::ControllerModel& m) {
        m.axis(1).busyForever = !firstAtRest;
        m.axis(2).busyForever = true;
    });

    Program vantik(ports);
    QVERIFY(vantik.start(QStringList{"--json", "wait", "--axis", "1,2"} + options));
    // Polled in turn: both are waited for.
    QVERIFY(waitForCommand(controller, "A2?IA"));
    // Four commands more let the wait go round both axes before it is disturbed.
    QVERIFY(controller.waitForCommands(controller.receivedTexts().size() + 4, 5s));
    disturb(vantik, controller, disturbance);
    QVERIFY(vantik.finish());
    QCOMPARE(vantik.exitCode(), exitCode);
    const QList<QByteArray> lines = vantik.out.trimmed().split('\n');
    // One answer for each axis, also for the one whose wait was cut short.
    QCOMPARE(lines.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject answer = json(lines[i]);
        QCOMPARE(answer.value("axis").toInt(), i + 1);
        QCOMPARE(answer.value("error").toString(), keys[i]);
        if (disturbance != Disturbance::FallsSilent) // where it came to rest, or where Stop left it
            QVERIFY2(answer.contains("position"), lines[i].constData());
    }
    QVERIFY(waitForCommand(controller, "E"));
    const Texts traffic = controller.receivedTexts();
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "E"), 1);
    // The refresh after Stop of each axis still moving, unless the controller is silent.
    const Texts end = disturbance == Disturbance::FallsSilent ? Texts{"E"}
                      : firstAtRest ? Texts{"E"} + refreshTraffic(2)
                                    : Texts{"E"} + refreshTraffic(1) + refreshTraffic(2);
    QVERIFY2(std::equal(end.rbegin(), end.rend(), traffic.rbegin()), qPrintable(joined(traffic)));
}

// Moves sent without waiting on two axes, then one wait for both, in one shell session.
void VantikCommandTest::theShellWaitsForTwoAxesMovingAtOnce()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    // The logger runs on the thread that serves the controller, so the list it fills needs a lock.
    std::mutex mutex;
    std::vector<std::pair<QByteArray, QByteArray>> exchanges;
    controller.setTrafficLogger([&](const QByteArray& command, const QByteArray& reply) {
        const std::lock_guard<std::mutex> lock(mutex);
        exchanges.emplace_back(command, reply);
    });

    Program shell(ports);
    QVERIFY(shell.start({"--json", "shell", "--speed", "4000"}));
    // At 4000 pulses a second the first move takes 0.75 s and the second 0.5 s, so they overlap
    // when the second is sent soon after the first.
    shell.process.write("step +3000 --no-wait\n"
                        "step -2000 --no-wait --axis 2\n"
                        "wait --axis 1,2\n"
                        "status --axis 2,1\n"
                        "stop --axis 1,2\n");
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
    QCOMPARE(shell.exitCode(), 0);
    const QList<QByteArray> lines = shell.out.trimmed().split('\n');
    // Two moves give one answer each, and wait, status and stop two each: 2 + 6 = 8.
    QCOMPARE(lines.size(), 8); // one for each axis of a list
    // Compares command, axis and position together, so that an answer in the wrong place cannot
    // pass for the right one.
    const auto answerOf = [&](int i, const char* command, int axis, int position) {
        const QJsonObject answer = json(lines[i]);
        return answer.value("ok").toBool() && answer.value("command").toString() == command &&
               answer.value("axis").toInt() == axis &&
               answer.value("position").toInt() == position;
    };
    QCOMPARE(json(lines[0]).value("moving"), QJsonValue(true));
    QCOMPARE(json(lines[1]).value("moving"), QJsonValue(true));
    QVERIFY2(answerOf(2, "wait", 1, 3000), lines[2].constData());
    QVERIFY2(answerOf(3, "wait", 2, -2000), lines[3].constData());
    // The list of this line is 2,1, so axis 2 answers first.
    QVERIFY2(answerOf(4, "status", 2, -2000), lines[4].constData());
    QVERIFY2(answerOf(5, "status", 1, 3000), lines[5].constData());
    QVERIFY2(answerOf(6, "stop", 1, 3000), lines[6].constData());
    QVERIFY2(answerOf(7, "stop", 2, -2000), lines[7].constData());

    const Texts traffic = controller.receivedTexts();
    // The stop line names two axes but sends a single E, and the wait that ended at rest sent
    // none.
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "E"), 1);
    // Axis 1 still moved once axis 2 had started, and the wait polled both.
    const std::lock_guard<std::mutex> lock(mutex);
    // The start of axis 2: the checks below look only at what comes from here on.
    const auto second = std::find_if(exchanges.begin(), exchanges.end(), [](const auto& e) {
        return e.first == "A2#L100R200F4000P2000DG";
    });
    QVERIFY(second != exchanges.end());
    // A status reply is a single byte, from which AxisBusy() tells whether the axis moves. An
    // exchange with an empty reply is passed over before its first byte is read.
    const auto busyPoll = [](const char* poll) {
        return [poll](const auto& e) {
            return e.first == poll && !e.second.isEmpty() && AxisBusy(std::uint8_t(e.second[0]));
        };
    };
    // Axis 1 still busy after axis 2 has started shows that both moved at once and not one after
    // the other.
    QVERIFY(std::any_of(second, exchanges.end(), busyPoll("A1?IA")));
    QVERIFY(std::any_of(second, exchanges.end(), busyPoll("A2?IA")));
}

// Makes the QApplication that the window in this process needs, and runs the slots. The moc file
// comes after it because the class is defined in this source file and not in a header.
QTEST_MAIN(VantikCommandTest)
#include "VantikCommandTest.moc"
