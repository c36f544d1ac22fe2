#include "ChildProgram.h"
#include "ForkedLock.h"
#include "OperatorActions.h"
#include "RecordingMessageBox.h"
#include "SimulatedController.h"
#include "TestPorts.h"
#include "VantikControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace vantik;
using test::choose;
using Texts = std::vector<QByteArray>;

namespace {

enum class Holder {
    WindowOfThisProgram,     // a second main window in this process
    ProgramInAnotherProcess, // vantik-control itself
    FlockHere,               // a descriptor of this process with an flock on it
    FlockInAnotherProcess,
};

const Texts kRefresh{"A1", "A1?IB", "A1?IA", "A1?S"};

Message inUse()
{
    return {QString::fromLocal8Bit(std::strerror(EBUSY)), MessageIcon::None, QString()};
}

// The program itself, started in a process of its own on the test's ports.
class OtherProgram {
public:
    explicit OtherProgram(const test::TestPorts& ports)
        : child_(ports, QStringLiteral(VANTIK_CONTROL_PATH))
    {
        QProcessEnvironment env = process_.processEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
    }

    bool start() { return child_.start(); }
    void stop() { child_.kill(); }
    bool running() const { return process_.state() == QProcess::Running; }

    // Whether any descriptor of the process leads to device.
    bool holds(const QString& device) const
    {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(process_.processId());
        const QStringList entries = QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : entries) {
            if (QFile::symLinkTarget(fds + u'/' + fd) == device)
                return true;
        }
        return false;
    }

    // Its main thread sleeps in an event loop: its own, or a modal box's.
    bool idle() const
    {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(process_.processId()));
        return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
    }

private:
    test::ChildProgram child_;
    QProcess& process_ = child_.process;
};

} // namespace

Q_DECLARE_METATYPE(Holder)

class ContentionTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void aHeldPortShowsTheInUseBox_data();
    void aHeldPortShowsTheInUseBox();
    void aSecondProgramLeavesTheFirstWorking();
};

void ContentionTest::cleanup()
{
    QApplication::closeAllWindows();
}

void ContentionTest::aHeldPortShowsTheInUseBox_data()
{
    QTest::addColumn<Holder>("holder");
    QTest::newRow("another window of this program") << Holder::WindowOfThisProgram;
    QTest::newRow("the program in another process") << Holder::ProgramInAnotherProcess;
    QTest::newRow("an flock of this program") << Holder::FlockHere;
    QTest::newRow("an flock of another process") << Holder::FlockInAnotherProcess;
}

// Root is not stopped by the exclusive open of a terminal; these hold for root all the same.
void ContentionTest::aHeldPortShowsTheInUseBox()
{
    QFETCH(Holder, holder);
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    QVERIFY(ports.allPortsPrivate()); // a child must never reach a real device
    controller.withModel([](sim::ControllerModel& m) { m.handle("A1#S1234", {}); });
    const QString device = controller.devicePath();

    test::RecordingMessageBox firstBoxes;
    std::unique_ptr<VantikControl> first;
    OtherProgram other(ports);
    int lockedFd = -1;
    test::ForkedLock forked;
    switch (holder) {
    case Holder::WindowOfThisProgram:
        first = std::make_unique<VantikControl>(&firstBoxes);
        QVERIFY(first->link().bLinkReady());
        break;
    case Holder::ProgramInAnotherProcess:
        QVERIFY(other.start());
        QVERIFY(controller.waitForCommands(kRefresh.size(), 10s)); // its start-up refresh
        QCOMPARE(controller.receivedTexts(), kRefresh);
        break;
    case Holder::FlockHere:
        lockedFd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(lockedFd >= 0);
        QCOMPARE(::flock(lockedFd, LOCK_EX | LOCK_NB), 0);
        break;
    case Holder::FlockInAnotherProcess:
        QVERIFY(forked.lock(QFile::encodeName(device)));
        break;
    }
    controller.clearReceived();

    test::RecordingMessageBox boxes;
    VantikControl second(&boxes);
    const WindowFields& f = second.fields();
    QCOMPARE(boxes.shown, QList<Message>{inUse()});
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Commport cannot be opened"));
    QCOMPARE(f.txtPosition->text(), QString());
    QVERIFY(!second.link().PortOpen());
    QVERIFY(!f.btnMove[0]->isEnabled() && !f.btnStop->isEnabled());
    QVERIFY(f.cmbCommport->isEnabled() && f.cmbAxis->isEnabled());
    QVERIFY(!controller.waitForCommands(1, 300ms)); // nothing reached the line from it

    // The holder still has the port.
    if (first) {
        choose(first->fields().cmbAxis, 0);
        QCOMPARE(controller.receivedTexts(), kRefresh);
        QCOMPARE(first->fields().txtStatus->text(), QStringLiteral("Stoppage"));
        QCOMPARE(first->fields().txtPosition->text(), QStringLiteral("1234"));
        QVERIFY(firstBoxes.shown.isEmpty());
    }
    if (holder == Holder::ProgramInAnotherProcess) {
        QVERIFY(other.running());
        QVERIFY(other.holds(device));
    }

    // Once it lets go, choosing the port again connects.
    first.reset();
    other.stop();
    if (lockedFd >= 0)
        ::close(lockedFd);
    forked.release();
    controller.clearReceived();
    choose(f.cmbCommport, 0);
    QVERIFY(second.link().bLinkReady());
    QCOMPARE(controller.receivedTexts(), kRefresh);
    QCOMPARE(f.txtStatus->text(), QStringLiteral("Stoppage"));
    QCOMPARE(f.txtPosition->text(), QStringLiteral("1234"));
    QCOMPARE(boxes.shown.size(), 1);
}

// The other program's box cannot be seen from here; what can: it gives up the port without a
// word on the line and waits in an event loop, while the first goes on working.
void ContentionTest::aSecondProgramLeavesTheFirstWorking()
{
    test::TestPorts ports;
    sim::SimulatedController controller;
    ports.attach(1, controller);
    QVERIFY(ports.allPortsPrivate()); // a child must never reach a real device
    controller.withModel([](sim::ControllerModel& m) { m.handle("A1#S1234", {}); });
    test::RecordingMessageBox boxes;
    VantikControl first(&boxes);
    const WindowFields& f = first.fields();
    QVERIFY(first.link().bLinkReady());
    controller.clearReceived();

    OtherProgram other(ports);
    QVERIFY(other.start());
    QTRY_VERIFY_WITH_TIMEOUT(other.idle(), 10000);
    QVERIFY(other.running());
    QVERIFY(!other.holds(controller.devicePath()));
    QVERIFY(!controller.waitForCommands(1, 300ms));

    for (int round = 0; round < 2; ++round) { // while the other runs, and after it has gone
        controller.clearReceived();
        choose(f.cmbAxis, 0);
        QCOMPARE(controller.receivedTexts(), kRefresh);
        QCOMPARE(f.txtStatus->text(), QStringLiteral("Stoppage"));
        QCOMPARE(f.txtPosition->text(), QStringLiteral("1234"));
        QVERIFY(first.link().bLinkReady());
        other.stop();
    }
    QVERIFY(boxes.shown.isEmpty());
}

QTEST_MAIN(ContentionTest)
#include "ContentionTest.moc"
