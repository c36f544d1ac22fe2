#include "ChildProgram.h"
#include "ForkedLock.h"
#include "KilledSimulatorClaim.h"
#include "RecordingMessageBox.h"
#include "SimulatedController.h"
#include "TestPorts.h"
#include "VantikControl.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vantik;
using Texts = std::vector<QByteArray>;

namespace {

Texts connectTraffic(int axis)
{
    const QByteArray a = "A" + QByteArray::number(axis);
    return {a, a + "?IB", a + "?IA", a + "?S"};
}

Texts refreshTraffic(int axis)
{
    Texts refresh = connectTraffic(axis);
    refresh.erase(refresh.begin());
    return refresh;
}

Texts operator+(Texts a, const Texts& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A program on the test's ports, as a script starts it.
class Program : public test::ChildProgram {
public:
    explicit Program(const test::TestPorts& ports, const QString& path = VANTIK_PATH)
        : ChildProgram(ports, path)
    {
    }

    bool finish()
    {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(20000))
            return false;
        if (process.exitStatus() != QProcess::NormalExit)
            return false;
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        return true;
    }
    bool run(const QStringList& arguments) { return start(arguments) && finish(); }
    void signal(int number) const { ::kill(pid_t(process.processId()), number); }
    int exitCode() const { return process.exitCode(); }

    // The next line it writes on standard output.
    QByteArray readLine()
    {
        QDeadlineTimer deadline(10s);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(int(deadline.remainingTime()));
        return process.readLine().trimmed();
    }

    QByteArray out;
    QByteArray err;
};

bool waitForCommand(const sim::SimulatedController& controller, const QByteArray& command)
{
    QDeadlineTimer deadline(10s);
    while (!deadline.hasExpired()) {
        const Texts texts = controller.receivedTexts();
        if (std::find(texts.begin(), texts.end(), command) != texts.end())
            return true;
        QTest::qWait(10);
    }
    return false;
}

// What the window sends while it waits for the axis between a movement and its last refresh.
enum class Waiting {
    Nothing,
    Polls,    // axis status polls, with the refresh of the 300 ms tick among them
    Refreshes // the jog's 100 ms refreshes
};

// Empty when traffic is head, then the waiting, then end.
QString trafficMismatch(const Texts& traffic, const Texts& head, Waiting waiting, const Texts& end)
{
    if (traffic.size() < head.size() + end.size() ||
        !std::equal(head.begin(), head.end(), traffic.begin()) ||
        !std::equal(end.rbegin(), end.rend(), traffic.rbegin()))
        return QStringLiteral("head or end differ");
    const Texts refresh = refreshTraffic(1);
    const QByteArray poll = refresh[1];
    int refreshes = 0;
    int polls = 0;
    for (std::size_t i = head.size(); i < traffic.size() - end.size();) {
        if (std::equal(refresh.begin(), refresh.end(), traffic.begin() + qsizetype(i))) {
            ++refreshes;
            i += refresh.size();
        } else if (traffic[i] == poll) {
            ++polls;
            ++i;
        } else {
            return QStringLiteral("unexpected %1").arg(QString::fromLatin1(traffic[i]));
        }
    }
    const bool fits = waiting == Waiting::Nothing ? refreshes + polls == 0
                      : waiting == Waiting::Polls ? polls > 0
                                                  : refreshes > 0 && polls == 0;
    return fits ? QString() : QStringLiteral("%1 polls, %2 refreshes").arg(polls).arg(refreshes);
}

QString joined(const Texts& texts)
{
    QByteArrayList list(texts.begin(), texts.end());
    return QString::fromLatin1(list.join(' '));
}

QJsonObject json(const QByteArray& line)
{
    return QJsonDocument::fromJson(line).object();
}

enum class Setup { None, Silent, TextWithoutCr, Axis2Absent, PortHeldByFlock };
enum class Holder { WindowHere, WindowProgram, SecondCommand };
enum class Disturbance { Interrupt, Terminate, HangUpSignal, LinePulled };

} // namespace

Q_DECLARE_METATYPE(Texts)
Q_DECLARE_METATYPE(Waiting)
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(Disturbance)

class VantikCommandTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QApplication::closeAllWindows(); }
    void eachCommandSendsTheWindowsTraffic_data();
    void eachCommandSendsTheWindowsTraffic();
    void aFailureHasItsExitStatusAndText_data();
    void aFailureHasItsExitStatusAndText();
    void aHeldPortIsRefusedAsInUse_data();
    void aHeldPortIsRefusedAsInUse();
    void aMoveIsStoppedWhenDisturbed_data();
    void aMoveIsStoppedWhenDisturbed();
    void aSignalWhileConnectingMovesNothing();
    void theShellAnswersEachLineOverOneConnection();
    void theShellStopsAJogWhenItsInputEnds();
    void portsTellWhereEachNumberLeads();
    void onATerminalAMoveShowsALiveLine();
};

void VantikCommandTest::eachCommandSendsTheWindowsTraffic_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Texts>("head");
    QTest::addColumn<Waiting>("waiting");
    QTest::addColumn<Texts>("end");
    QTest::addColumn<QByteArray>("answer"); // empty: not compared

    // Connecting selects the axis and refreshes; the last refresh of a status query is that.
    const Texts connect = connectTraffic(1);
    const Texts refresh = refreshTraffic(1);
    QTest::newRow("status") << QStringList{"status"} << Texts{"A1"} << Waiting::Nothing << refresh
                            << QByteArray("axis 1: Stoppage, position 1234");
    QTest::newRow("position") << QStringList{"position", "--axis", "3"} << Texts{"A3"}
                              << Waiting::Nothing << refreshTraffic(3) << QByteArray("0");
    QTest::newRow("step plus with the window's defaults")
        << QStringList{"step", "+100"} << connect + Texts{"A1#L100R200F1000P100UG"}
        << Waiting::Polls << refresh << QByteArray("axis 1: Stoppage, position 1334");
    QTest::newRow("step minus, numbers written plain")
        << QStringList{"step", "-1E2", "--speed", "1E3", "--initial-speed", "2e2"}
        << connect + Texts{"A1#L200R200F1000P100DG"} << Waiting::Polls << refresh
        << QByteArray("axis 1: Stoppage, position 1134");
    QTest::newRow("origin type 3")
        << QStringList{"origin", "3"} << connect + Texts{"A1*M13", "A1#L100R200F1000OG"}
        << Waiting::Polls << refresh << QByteArray();
    QTest::newRow("jog for a while") << QStringList{"jog", "-", "--for", "0.4", "--rate", "9999"}
                                     << connect + Texts{"A1#L100R9999F1000P8000000DG"}
                                     << Waiting::Refreshes << Texts{"E"} + refresh << QByteArray();
    QTest::newRow("stop") << QStringList{"stop"} << connect + Texts{"E"} << Waiting::Nothing
                          << refresh << QByteArray("axis 1: Stoppage, position 1234");
    QTest::newRow("set-position") << QStringList{"set-position", "-250"}
                                  << connect + Texts{"A1#S-250"} << Waiting::Nothing << refresh
                                  << QByteArray("axis 1: Stoppage, position -250");
    QTest::newRow("wait at rest") << QStringList{"wait"} << connect << Waiting::Polls << refresh
                                  << QByteArray("axis 1: Stoppage, position 1234");
}

void VantikCommandTest::eachCommandSendsTheWindowsTraffic()
{
    QFETCH(QStringList, arguments);
    QFETCH(Texts, head);
    QFETCH(Waiting, waiting);
    QFETCH(Texts, end);
    QFETCH(QByteArray, answer);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    controller.withModel([](sim::ControllerModel& m) { m.handle("A1#S1234", {}); });

    Program vantik(ports);
    QVERIFY(vantik.run(arguments));
    QCOMPARE(vantik.exitCode(), 0);
    QCOMPARE(vantik.err, QByteArray()); // no live line when standard error is no terminal
    if (!answer.isEmpty())
        QCOMPARE(vantik.out, answer + '\n');
    const Texts traffic = controller.receivedTexts();
    QVERIFY2(trafficMismatch(traffic, head, waiting, end).isEmpty(), qPrintable(joined(traffic)));

    if (QTest::currentDataTag() == QLatin1String("origin type 3")) {
        // The origin type, then the return after a pause of its own.
        const std::vector<sim::ReceivedCommand> received = controller.received();
        QVERIFY(received[5].at - received[4].at >= 100ms);
    }
}

void VantikCommandTest::aFailureHasItsExitStatusAndText_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<Texts>("traffic");

    const Texts none;
    QTest::newRow("port absent") << Setup::None << QStringList{"--port", "2", "status"} << 3
                                 << "vantik: Commport cannot be opened: <port 2>: no such device"
                                 << none;
    QTest::newRow("silent controller")
        << Setup::Silent << QStringList{"step", "100"} << 1
        << "vantik: RS232C communication error: binary data receiving" << Texts{"A1", "A1?IB"};
    QTest::newRow("no position reply")
        << Setup::TextWithoutCr << QStringList{"position"} << 1
        << "vantik: RS232C communication error: message receiving" << connectTraffic(1);
    QTest::newRow("axis fails its check, nothing moves")
        << Setup::Axis2Absent << QStringList{"--axis", "2", "step", "+100"} << 1
        << "vantik: Axis selection is impossible" << Texts{"A2", "A2?IB"};

    // Refused before the port is opened: it is held, and that would say so.
    QTest::newRow("step with letters")
        << Setup::PortHeldByFlock << QStringList{"step", "12x"} << 2
        << "vantik: The travelling range is erroneous (PULSES)" << none;
    QTest::newRow("carriage return in a number")
        << Setup::PortHeldByFlock << QStringList{"step", "100\rE"} << 2
        << "vantik: The travelling range is erroneous (PULSES)" << none;
    QTest::newRow("two signs") << Setup::PortHeldByFlock << QStringList{"step", "-+5"} << 2
                               << "vantik: The travelling range is erroneous (PULSES)" << none;
    QTest::newRow("step beyond its range")
        << Setup::PortHeldByFlock << QStringList{"step", "-8000001"} << 2
        << "vantik: The travelling range is erroneous (PULSES)" << none;
    QTest::newRow("a fraction of a pulse")
        << Setup::PortHeldByFlock << QStringList{"step", "10.5"} << 2
        << "vantik: The travelling range is erroneous (PULSES)" << none;
    QTest::newRow("initial speed on release")
        << Setup::PortHeldByFlock << QStringList{"origin", "1", "--initial-speed", "9"} << 2
        << "vantik: The initial speed is erroneous (--initial-speed)" << none;
    QTest::newRow("initial speed on press")
        << Setup::PortHeldByFlock << QStringList{"jog", "+", "--initial-speed", "9"} << 2
        << "vantik: The Initial speed is erroneous (--initial-speed)" << none;
    QTest::newRow("rate on release")
        << Setup::PortHeldByFlock << QStringList{"step", "1", "--rate", "0"} << 2
        << "vantik: The acceleration speed is erroneous (--rate)" << none;
    QTest::newRow("driving speed")
        << Setup::PortHeldByFlock << QStringList{"jog", "-", "--speed", "1000000"} << 2
        << "vantik: The driving speed is erroneous (--speed)" << none;
    QTest::newRow("position beyond its range")
        << Setup::PortHeldByFlock << QStringList{"set-position", "8000001"} << 2
        << QStringLiteral("vantik: ポジションの入力が間違っています。 (N)") << none;
    QTest::newRow("origin type 6")
        << Setup::PortHeldByFlock << QStringList{"origin", "6"} << 2
        << "vantik: origin takes an origin type from 1 to 5 (TYPE)" << none;
    QTest::newRow("axis 7") << Setup::PortHeldByFlock << QStringList{"--axis", "7", "status"} << 2
                            << "vantik: --axis takes an axis number from 1 to 6 (--axis)" << none;
    QTest::newRow("unknown command") << Setup::PortHeldByFlock << QStringList{"move"} << 2
                                     << "vantik: unknown command move" << none;
}

void VantikCommandTest::aFailureHasItsExitStatusAndText()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(Texts, traffic);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    error.replace(QStringLiteral("<port 2>"), ports.linkPath(2));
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
    case Setup::PortHeldByFlock:
        QVERIFY(lock.lock(QFile::encodeName(controller.devicePath())));
        break;
    }

    Program vantik(ports);
    QVERIFY(vantik.run(arguments));
    QCOMPARE(vantik.exitCode(), exitCode);
    QCOMPARE(QString::fromUtf8(vantik.err), error + u'\n');
    QCOMPARE(controller.receivedTexts(), traffic);

    // The same failure for a script that reads JSON.
    controller.clearReceived();
    Program script(ports);
    QVERIFY(script.run(QStringList{"--json"} + arguments));
    QCOMPARE(script.exitCode(), exitCode);
    const QJsonObject answer = json(script.out);
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QVERIFY(!answer.value("error").toString().isEmpty());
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

void VantikCommandTest::aHeldPortIsRefusedAsInUse()
{
    QFETCH(Holder, holder);
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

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
        QVERIFY(controller.waitForCommands(4, 10s));
        break;
    case Holder::SecondCommand:
        QVERIFY(shell.start({"shell"}));
        QVERIFY(controller.waitForCommands(4, 10s));
        break;
    }
    QCOMPARE(controller.receivedTexts(), connectTraffic(1));
    controller.clearReceived();

    Program vantik(ports);
    QVERIFY(vantik.run({"step", "+100"}));
    QCOMPARE(vantik.exitCode(), 3);
    QCOMPARE(vantik.err,
             "vantik: Commport cannot be opened: " + QFile::encodeName(controller.devicePath()) +
                 ": " + QByteArray(std::strerror(EBUSY)) + '\n');
    QVERIFY(!controller.waitForCommands(1, 300ms));
}

void VantikCommandTest::aMoveIsStoppedWhenDisturbed_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("moving"); // sent when the axis moves
    QTest::addColumn<Disturbance>("disturbance");
    QTest::addColumn<int>("exitCode");

    const QStringList step{"step", "+8000000"};
    const QByteArray stepCommand = "A1#L100R200F1000P8000000UG";
    QTest::newRow("Ctrl-C during a jog")
        << QStringList{"jog", "+"} << stepCommand << Disturbance::Interrupt << 130;
    QTest::newRow("Ctrl-C during a step") << step << stepCommand << Disturbance::Interrupt << 130;
    QTest::newRow("SIGTERM during a step") << step << stepCommand << Disturbance::Terminate << 143;
    QTest::newRow("hang-up during an origin return")
        << QStringList{"origin", "2"} << QByteArray("A1#L100R200F1000OG")
        << Disturbance::HangUpSignal << 129;
    QTest::newRow("Ctrl-C during a wait")
        << QStringList{"wait"} << QByteArray("A1?S") << Disturbance::Interrupt << 130;
    QTest::newRow("SIGTERM during a jog of the shell")
        << QStringList{"shell"} << stepCommand << Disturbance::Terminate << 143;
    QTest::newRow("line pulled during a step")
        << step << stepCommand << Disturbance::LinePulled << 1;
}

void VantikCommandTest::aMoveIsStoppedWhenDisturbed()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, moving);
    QFETCH(Disturbance, disturbance);
    QFETCH(int, exitCode);

    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    controller.withModel([](sim::ControllerModel& m) { m.axis(1).busyForever = true; });

    Program vantik(ports);
    QVERIFY(vantik.start(arguments));
    if (arguments.first() == QLatin1String("shell"))
        vantik.process.write("jog +\n");
    QVERIFY(waitForCommand(controller, moving));
    QVERIFY(controller.waitForCommands(controller.receivedTexts().size() + 3, 5s)); // moving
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
    case Disturbance::LinePulled:
        controller.hangUp();
        break;
    }
    QVERIFY(vantik.finish());
    QCOMPARE(vantik.exitCode(), exitCode);
    const Texts traffic = controller.receivedTexts();
    if (disturbance == Disturbance::LinePulled) {
        // Whichever exchange finds the line gone says so.
        QVERIFY2(vantik.err.startsWith("vantik: RS232C communication error: "),
                 vantik.err.constData());
        return;
    }
    const Texts end = Texts{"E"} + refreshTraffic(1);
    QVERIFY2(std::equal(end.rbegin(), end.rend(), traffic.rbegin()), qPrintable(joined(traffic)));
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "E"), 1);
    QVERIFY2(vantik.out.contains("axis 1: In operation, position "), vantik.out.constData());
}

// Ctrl-C pressed while the axis is still being checked: the step is never sent.
void VantikCommandTest::aSignalWhileConnectingMovesNothing()
{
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
    QCOMPARE(controller.receivedTexts(), connectTraffic(1));
    QCOMPARE(vantik.err, "vantik: interrupted by SIGINT before the move\n");
}

void VantikCommandTest::theShellAnswersEachLineOverOneConnection()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program shell(ports);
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
    shell.process.closeWriteChannel();
    QVERIFY(shell.finish());
    QCOMPARE(shell.exitCode(), 0);
    const QList<QByteArray> lines = shell.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 8); // the empty line has no answer
    QList<QJsonObject> answers;
    for (const QByteArray& line : lines)
        answers << json(line);
    QCOMPARE(answers[0].value("status").toString(), QStringLiteral("Stoppage"));
    QCOMPARE(answers[1].value("position").toInt(), 100);
    QCOMPARE(answers[2].value("error").toString(), QStringLiteral("invalid-number"));
    QCOMPARE(answers[2].value("message").toString(),
             QStringLiteral("The travelling range is erroneous"));
    QCOMPARE(answers[3].value("axis").toInt(), 2);
    QCOMPARE(answers[3].value("position").toInt(), 40);
    QCOMPARE(answers[5].value("position").toInt(), 40); // axis 2 has stayed chosen
    QCOMPARE(answers[6].value("ok"), QJsonValue(false));
    QCOMPARE(answers[7].value("command").toString(), QStringLiteral("stop"));
    QCOMPARE(answers[7].value("axis").toInt(), 2);

    const Texts traffic = controller.receivedTexts();
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "A1#L100R200F2000P100UG"), 1);
    // One open: axis 1 is selected once at the start, axis 2 once when first named.
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "A1"), 1);
    QCOMPARE(std::count(traffic.begin(), traffic.end(), "A2"), 1);
    const Texts end = Texts{"E"} + refreshTraffic(2);
    QVERIFY(std::equal(end.rbegin(), end.rend(), traffic.rbegin()));
}

void VantikCommandTest::theShellStopsAJogWhenItsInputEnds()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program shell(ports);
    QVERIFY(shell.start({"shell"}));
    shell.process.write("jog -\n");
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

void VantikCommandTest::portsTellWhereEachNumberLeads()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);

    Program vantik(ports);
    QVERIFY(vantik.run({"--json", "ports"}));
    QCOMPARE(vantik.exitCode(), 0);
    const QJsonArray list = json(vantik.out).value("ports").toArray();
    QCOMPARE(list.size(), 5);
    const QJsonObject first = list[0].toObject();
    QCOMPARE(first.value("path").toString(), ports.linkPath(1));
    QCOMPARE(first.value("route").toString(), QStringLiteral("user-link"));
    QCOMPARE(first.value("device").toString(), controller.devicePath());
    QCOMPARE(list[1].toObject().value("present"), QJsonValue(false));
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
    QVERIFY(status.run({"--json", "--port", "3", "status"}));
    QCOMPARE(status.exitCode(), 3);
    const QJsonObject answer = json(status.out);
    QCOMPARE(answer.value("error").toString(), QStringLiteral("port-route-refused"));
    QCOMPARE(answer.value("reason"), third.value("reason"));
    QVERIFY(other.receivedTexts().empty());
}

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
    vantik.process.setChildProcessModifier([errorSide] { ::dup2(errorSide, STDERR_FILENO); });
    QVERIFY(vantik.start({"--device", controller.devicePath(), "step", "+1000"}));
    QByteArray shown;
    char chunk[4096];
    while (vantik.process.state() != QProcess::NotRunning) {
        vantik.process.waitForFinished(50);
        for (ssize_t got; (got = ::read(terminal, chunk, sizeof chunk)) > 0;)
            shown.append(chunk, got);
    }
    ::close(errorSide);
    ::close(terminal);
    QVERIFY(vantik.finish());
    QCOMPARE(vantik.exitCode(), 0);
    QCOMPARE(vantik.out, QByteArray("axis 1: Stoppage, position 1000\n"));
    QVERIFY2(shown.startsWith("\r\033[Kaxis 1: In operation, position "), shown.constData());
    QVERIFY2(shown.endsWith("\r\033[K"), shown.constData()); // erased before the answer
}

QTEST_MAIN(VantikCommandTest)
#include "VantikCommandTest.moc"
