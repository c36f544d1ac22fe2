// Stop from another terminal: the program holding a port takes a Stop request through its stop
// socket and writes E; a request that is not its own user's or root's, a holder that hangs, and
// sockets left behind or put in its place never make a Stop look sent.

#include "ChildProgram.h"
#include "ForkedLock.h"
#include "HolderStop.h"
#include "RecordingMessageBox.h"
#include "SimulatedController.h"
#include "StopSocket.h"
#include "TestPorts.h"
#include "VantikControl.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <future>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vantik;
using Clock = std::chrono::steady_clock;

namespace {

enum class Holder { WindowHere, WindowProgram, Jog, WaitedStep, ShellJog, PythonStage };
enum class Client { InProcess, Command, CommandJson, Python };

// A Python that finds the module of this build; under the sanitizers their runtime goes first,
// as Python has none for the module to join.
void importsTheModule(QProcess& python)
{
    QProcessEnvironment env = python.processEnvironment();
    env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(VANTIK_PYTHONPATH));
    const QString runtime = QStringLiteral(VANTIK_SANITIZER_RUNTIME);
    if (!runtime.isEmpty()) {
        env.insert(QStringLiteral("LD_PRELOAD"), runtime);
        // What Python itself keeps until it exits is no leak.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    }
    python.setProcessEnvironment(env);
}

struct Program : test::ChildProgram {
    using ChildProgram::ChildProgram;
    // Waits with the event loop running: a window of this process may be the one to answer.
    bool finish()
    {
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 20000))
            return false;
        out = process.readAllStandardOutput().trimmed();
        err = process.readAllStandardError().trimmed();
        return process.exitStatus() == QProcess::NormalExit;
    }
    bool run(const QStringList& arguments) { return start(arguments) && finish(); }
    qint64 pid() const { return process.processId(); }
    QByteArray out;
    QByteArray err;
};

QString ownProgramName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    return comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                          : QString();
}

std::optional<Clock::time_point> stopReceivedAt(const sim::SimulatedController& controller)
{
    for (const sim::ReceivedCommand& command : controller.received()) {
        if (command.text == "E")
            return command.at;
    }
    return std::nullopt;
}

bool jogSent(const sim::SimulatedController& controller)
{
    for (const QByteArray& text : controller.receivedTexts()) {
        if (text.endsWith("UG"))
            return true;
    }
    return false;
}

// The user nobody, and a copy of the command it may run: the build tree may lie in a
// directory that only its owner can enter.
struct Nobody {
    uid_t uid = 0;
    gid_t gid = 0;
    QTemporaryDir reachable;
    QString vantik;

    bool prepare()
    {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody || !reachable.isValid())
            return false;
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
        vantik = reachable.filePath(QStringLiteral("vantik"));
        return QFile::setPermissions(reachable.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadOther |
                                                           QFile::ExeOther) &&
               QFile::copy(QStringLiteral(VANTIK_PATH), vantik);
    }
    void runs(test::ChildProgram& program) const
    {
        program.process.setChildProcessModifier([uid = uid, gid = gid] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(125);
        });
    }
};

} // namespace

Q_DECLARE_METATYPE(Holder)
Q_DECLARE_METATYPE(Client)

class HolderStopTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QApplication::closeAllWindows(); }
    void theHolderSendsStopAndIsNamed_data();
    void theHolderSendsStopAndIsNamed();
    void anotherUserIsRefused();
    void aSocketInTheHoldersPlaceIsNotBelieved();
    void aHolderThatHangsIsNamedAndNothingIsClaimed();
    void aSocketLeftByAKilledHolderMisleadsNobody();
};

void HolderStopTest::theHolderSendsStopAndIsNamed_data()
{
    QTest::addColumn<Holder>("holder");
    QTest::addColumn<Client>("client");
    const std::pair<const char*, Holder> holders[] = {{"window here", Holder::WindowHere},
                                                      {"vantik-control", Holder::WindowProgram},
                                                      {"vantik jog", Holder::Jog},
                                                      {"vantik step", Holder::WaitedStep},
                                                      {"jog of vantik shell", Holder::ShellJog},
                                                      {"Python stage", Holder::PythonStage}};
    const std::pair<const char*, Client> clients[] = {{"asked here", Client::InProcess},
                                                      {"vantik stop", Client::Command},
                                                      {"vantik --json stop", Client::CommandJson},
                                                      {"vantik.stop", Client::Python}};
    for (const auto& [holderName, holder] : holders) {
        for (const auto& [clientName, client] : clients)
            QTest::addRow("%s, %s", holderName, clientName) << holder << client;
    }
}

// E reaches the line within 50 ms of the request, between two of the holder's exchanges, and
// the answer names the holder; nothing else the holder sends changes.
void HolderStopTest::theHolderSendsStopAndIsNamed()
{
    QFETCH(Holder, holder);
    QFETCH(Client, client);
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    const QString device = controller.devicePath();

    test::RecordingMessageBox boxes;
    std::unique_ptr<VantikControl> window;
    Program holding(ports, QStringLiteral(VANTIK_PATH));
    qint64 pid = 0;
    QString program = QStringLiteral("vantik");
    switch (holder) {
    case Holder::WindowHere:
        window = std::make_unique<VantikControl>(&boxes);
        QVERIFY(window->link().bLinkReady());
        pid = ::getpid();
        program = ownProgramName();
        break;
    case Holder::WindowProgram:
        holding.process.setProgram(QStringLiteral(VANTIK_CONTROL_PATH));
        QVERIFY(holding.start());
        program = QStringLiteral("vantik-control");
        break;
    case Holder::Jog:
        QVERIFY(holding.start({"jog", "+"}));
        break;
    case Holder::WaitedStep:
        QVERIFY(holding.start({"step", "+8000000"}));
        break;
    case Holder::ShellJog:
        QVERIFY(holding.start({"shell"}));
        holding.process.write("jog +\n");
        break;
    case Holder::PythonStage: {
        holding.process.setProgram(QStringLiteral("/usr/bin/python3"));
        importsTheModule(holding.process);
        QVERIFY(holding.start({"-c", "import vantik; stage = vantik.open(); stage.jog(+1); "
                                     "stage.wait()"}));
        program = QStringLiteral("python3");
        break;
    }
    }
    if (pid == 0)
        pid = holding.pid();
    QVERIFY(controller.waitForCommands(4, 10s));
    if (holder != Holder::WindowHere && holder != Holder::WindowProgram)
        QTRY_VERIFY_WITH_TIMEOUT(jogSent(controller), 10000);
    QTRY_VERIFY(!stopReceivedAt(controller));

    const Clock::time_point asked = Clock::now();
    const QString expected = QStringLiteral("Stop sent by %1 (process %2), which holds %3")
                                 .arg(program)
                                 .arg(pid)
                                 .arg(device);
    switch (client) {
    case Client::InProcess: {
        // On a thread of its own, so that a window of this process can answer meanwhile.
        std::future<HolderStop> answer =
            std::async(std::launch::async, [&] { return AskHolderToStop(device); });
        QTRY_VERIFY(answer.wait_for(0s) == std::future_status::ready);
        const HolderStop stopped = answer.get();
        QCOMPARE(stopped.result, HolderStop::Result::Stopped);
        QCOMPARE(stopped.pid, pid);
        QCOMPARE(stopped.program, program);
        break;
    }
    case Client::Command: {
        Program vantik(ports, QStringLiteral(VANTIK_PATH));
        QVERIFY(vantik.run({"stop"}));
        QCOMPARE(vantik.process.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(vantik.out), expected);
        break;
    }
    case Client::CommandJson: {
        Program vantik(ports, QStringLiteral(VANTIK_PATH));
        QVERIFY(vantik.run({"--json", "stop"}));
        QCOMPARE(vantik.process.exitCode(), 0);
        const QJsonObject json = QJsonDocument::fromJson(vantik.out).object();
        QCOMPARE(json.value("ok").toBool(), true);
        QCOMPARE(json.value("command").toString(), "stop");
        QCOMPARE(json.value("holder").toString(), program);
        QCOMPARE(json.value("holderPid").toInteger(), pid);
        QCOMPARE(json.value("device").toString(), device);
        QCOMPARE(json.value("message").toString(), expected);
        break;
    }
    case Client::Python: {
        Program python(ports, QStringLiteral("/usr/bin/python3"));
        importsTheModule(python.process);
        QVERIFY(python.run({"-c", "import vantik; h = vantik.stop(port=1); "
                                  "print(h['program'], h['pid'])"}));
        QVERIFY2(python.process.exitCode() == 0, python.err.constData());
        QCOMPARE(QString::fromLocal8Bit(python.out), QStringLiteral("%1 %2").arg(program).arg(pid));
        break;
    }
    }
    // Written before the answer; the simulated controller reads it a moment later.
    QTRY_VERIFY(stopReceivedAt(controller));
    const std::optional<Clock::time_point> stopAt = stopReceivedAt(controller);
    if (client == Client::InProcess) {
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(*stopAt - asked);
        qInfo("E on the line %.1f ms after the request", double(took.count()) / 1000);
        // 50 ms is the promise, measured here from before the client even connects; checked
        // with room for a machine whose every core is busy.
        QVERIFY(took < 100ms);
    }
    // Between two exchanges: every command the holder sent came whole.
    for (const QByteArray& text : controller.receivedTexts())
        QVERIFY2(text == "E" || !text.contains('E'), text.constData());
    if (window)
        QVERIFY(boxes.shown.empty());
    if (holder == Holder::Jog || holder == Holder::WaitedStep) {
        // The command cut in on ends at once, saying why.
        QVERIFY(holding.finish());
        QCOMPARE(holding.process.exitCode(), 1);
        QCOMPARE(holding.err, "vantik: Stop sent at another program's request");
    }
}

// A Stop asked for by another user reaches nobody: the holder's socket lets only its own user
// and root in.
void HolderStopTest::anotherUserIsRefused()
{
    if (::geteuid() != 0)
        QSKIP("running a program as another user needs root");
    Nobody nobody;
    if (!nobody.prepare())
        QSKIP("no user nobody, or no directory it may enter");
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    // Nobody may open the device, so that only the holder keeps it out.
    QCOMPARE(::chown(QFile::encodeName(controller.devicePath()).constData(), nobody.uid,
                     nobody.gid),
             0);
    Program holding(ports, QStringLiteral(VANTIK_PATH));
    QVERIFY(holding.start({"jog", "+"}));
    QTRY_VERIFY_WITH_TIMEOUT(jogSent(controller), 10000);

    Program vantik(ports, nobody.vantik);
    nobody.runs(vantik);
    // By the device's path: the port numbers lead through root's own runtime directory.
    QVERIFY(vantik.run({"--json", "--device", controller.devicePath(), "stop"}));
    QCOMPARE(vantik.process.exitCode(), 3);
    const QJsonObject json = QJsonDocument::fromJson(vantik.out).object();
    QCOMPARE(json.value("error").toString(), "port-in-use");
    QVERIFY(!json.contains("holderPid"));
    QVERIFY(!stopReceivedAt(controller));
    QCOMPARE(holding.process.state(), QProcess::Running); // still jogging
}

// Another user's socket where the holder's would be, for a port held by a program that serves
// none: whatever it answers, Stop is not reported as sent.
void HolderStopTest::aSocketInTheHoldersPlaceIsNotBelieved()
{
    if (::geteuid() != 0)
        QSKIP("a socket of another user needs root");
    Nobody nobody;
    if (!nobody.prepare())
        QSKIP("no user nobody");
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    const QString device = controller.devicePath();
    test::ForkedLock lock;
    QVERIFY(lock.lock(QFile::encodeName(device)));

    const QByteArray path = QFile::encodeName(StopSocketPaths(device).first());
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t squatter = ::fork();
    if (squatter == 0) {
        ::close(ready[0]);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::unlink(path.constData()); // one that an earlier holder of this device left
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody.gid) != 0 ||
            ::setuid(nobody.uid) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(path.constData(), 0666) != 0 || ::listen(fd, 4) != 0)
            ::_exit(1);
        (void)!::write(ready[1], "y", 1);
        for (;;) {
            const int connection = ::accept(fd, nullptr, nullptr);
            (void)!::write(connection, stop_socket::kStopped, sizeof stop_socket::kStopped - 1);
            ::close(connection);
        }
    }
    ::close(ready[1]);
    char listening = 0;
    QCOMPARE(::read(ready[0], &listening, 1), 1);
    ::close(ready[0]);

    Program vantik(ports, QStringLiteral(VANTIK_PATH));
    QVERIFY(vantik.run({"stop"}));
    ::kill(squatter, SIGKILL);
    ::waitpid(squatter, nullptr, 0);
    ::unlink(path.constData());
    QCOMPARE(vantik.process.exitCode(), 3);
    // The lock's holder is named; the socket's squatter is not believed.
    QCOMPARE(vantik.err, "vantik: Commport cannot be opened: " + QFile::encodeName(device) + ": " +
                             QByteArray(std::strerror(EBUSY)) + "; held by " +
                             QFileInfo(QCoreApplication::applicationFilePath())
                                 .fileName()
                                 .left(15)
                                 .toLocal8Bit() +
                             " (process " + QByteArray::number(lock.pid()) + ")");
}

// A holder that takes the request and does not answer: exit 3 within the wait, naming it, and
// no word of Stop sent.
void HolderStopTest::aHolderThatHangsIsNamedAndNothingIsClaimed()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    Program holding(ports, QStringLiteral(VANTIK_PATH));
    QVERIFY(holding.start({"jog", "+"}));
    QTRY_VERIFY_WITH_TIMEOUT(jogSent(controller), 10000);
    ::kill(pid_t(holding.pid()), SIGSTOP);

    Program vantik(ports, QStringLiteral(VANTIK_PATH));
    QVERIFY(vantik.run({"stop"}));
    ::kill(pid_t(holding.pid()), SIGCONT);
    QCOMPARE(vantik.process.exitCode(), 3);
    QCOMPARE(QString::fromLocal8Bit(vantik.err),
             QStringLiteral("vantik: Commport cannot be opened: %1: %2; held by vantik (process "
                            "%3), which did not answer a Stop request within 0.5 s")
                 .arg(controller.devicePath(), QString::fromLocal8Bit(std::strerror(EBUSY)))
                 .arg(holding.pid()));
    // Once it runs again, the request it took still stops its jog.
    QVERIFY(holding.finish());
    QCOMPARE(holding.err, "vantik: Stop sent at another program's request");
    QVERIFY(stopReceivedAt(controller));
}

// A holder killed outright leaves its socket file: it neither keeps the next holder from
// serving nor answers for a program that serves none.
void HolderStopTest::aSocketLeftByAKilledHolderMisleadsNobody()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    const QString device = controller.devicePath();
    {
        Program killed(ports, QStringLiteral(VANTIK_PATH));
        QVERIFY(killed.start({"jog", "+"}));
        QTRY_VERIFY_WITH_TIMEOUT(jogSent(controller), 10000);
        killed.kill();
    }
    const auto left = [&] {
        const QStringList paths = StopSocketPaths(device);
        return std::any_of(paths.begin(), paths.end(),
                           [](const QString& path) { return QFile::exists(path); });
    };
    QVERIFY(left());

    {
        test::ForkedLock lock;
        QVERIFY(lock.lock(QFile::encodeName(device)));
        Program vantik(ports, QStringLiteral(VANTIK_PATH));
        QVERIFY(vantik.run({"--json", "stop"}));
        QCOMPARE(vantik.process.exitCode(), 3);
        QVERIFY(!QJsonDocument::fromJson(vantik.out).object().contains("holderPid"));
    }
    // A free port: stop opens it itself. The simulated controller frees the exclusive mode
    // that the killed one left once it sees the close, which may take a moment.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            Program vantik(ports, QStringLiteral(VANTIK_PATH));
            return vantik.run({"stop"}) && vantik.process.exitCode() == 0 &&
                   vantik.out.startsWith("axis 1: ");
        }(),
        10000);

    Program holding(ports, QStringLiteral(VANTIK_CONTROL_PATH));
    QVERIFY(holding.start());
    controller.clearReceived();
    QVERIFY(controller.waitForCommands(4, 10s));
    Program vantik(ports, QStringLiteral(VANTIK_PATH));
    QVERIFY(vantik.run({"stop"}));
    QCOMPARE(vantik.process.exitCode(), 0);
    QVERIFY(vantik.out.contains(QByteArray("(process ") + QByteArray::number(holding.pid())));
    holding.process.terminate();
    QVERIFY(holding.finish());
    QVERIFY(!left()); // a holder that ends removes its socket
}

QTEST_MAIN(HolderStopTest)
#include "HolderStopTest.moc"
