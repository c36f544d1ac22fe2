#include "OperatorActions.h"
#include "PortDirectory.h"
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
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ports.runtimeDirectory());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("QT_QPA_PLATFORMTHEME"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
    }
    ~OtherProgram() { stop(); }

    bool start()
    {
        process_.start(QStringLiteral(VANTIK_CONTROL_PATH), {});
        return process_.waitForStarted();
    }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished();
    }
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
    QProcess process_;
};

// A process of its own that opens device and holds an flock on it until released.
class ForkedLock {
public:
    ~ForkedLock() { release(); }

    bool lock(const QByteArray& device)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0)
            return false;
        child_ = ::fork();
        if (child_ == 0) {
            // Its own copy of the write end would keep the read below from ever ending.
            ::close(release_[1]);
            ::close(ready[0]);
            const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char locked = (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &locked, 1);
            char any;
            (void)!::read(release_[0], &any, 1); // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char locked = 0;
        pollfd answer{ready[0], POLLIN, 0};
        const bool answered = ::poll(&answer, 1, 5000) == 1 && ::read(ready[0], &locked, 1) == 1;
        ::close(ready[0]);
        return child_ > 0 && answered && locked == 'y';
    }

    void release()
    {
        if (child_ <= 0)
            return;
        ::close(release_[1]);
        ::waitpid(child_, nullptr, 0);
        child_ = -1;
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

// A child must never reach a real serial device: every port number has to lead into the test's
// own directory.
bool portsArePrivate(const test::TestPorts& ports)
{
    for (int n = 1; n <= 5; ++n) {
        if (!DevicePathForPort(n).startsWith(ports.runtimeDirectory() + u'/'))
            return false;
    }
    return true;
}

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
    for (QWidget* w : QApplication::topLevelWidgets())
        w->close();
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
    QVERIFY(portsArePrivate(ports));
    controller.withModel([](sim::ControllerModel& m) { m.handle("A1#S1234", {}); });
    const QString device = controller.devicePath();

    test::RecordingMessageBox firstBoxes;
    std::unique_ptr<VantikControl> first;
    OtherProgram other(ports);
    int lockedFd = -1;
    ForkedLock forked;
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
    QVERIFY(portsArePrivate(ports));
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
