/*
 * Runs a simulated controller against the program's side of its pseudo-terminal and checks the
 * bytes, their timing and the device links. Each test builds its own controller, opens its device
 * path or a published link, sends commands ended by a carriage return, and compares the reply with
 * what the controller recorded. The controller answers on a thread of its own, so a test waits for
 * a command count, a reply or a logged entry before it looks at shared records or changes faults.
 * One test starts the real program as child processes instead, to see what a killed one leaves
 * behind.
 */
#include "SimulatedController.h"

#include "ChildProgram.h"
#include "ProgramSide.h"
#include "TestPorts.h"

#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <grp.h>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using vantik::sim::Faults;
using vantik::sim::SimulatedController;
using vantik::test::ProgramSide;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Lets Faults travel in a QVariant, which the test table's columns and QFETCH need. It must stand
// outside any namespace and before the first addColumn<Faults>.
Q_DECLARE_METATYPE(vantik::sim::Faults)

namespace {

// An upper limit, not a pause: the waits return as soon as their condition holds, so a generous
// value costs time only when a test fails.
constexpr auto kWait = 5s;

// Follows one step only, so the result can be compared with a device path as written. Gives a null
// string when the path is missing or is not a link.
QString readLink(const QString& path)
{
    char target[4096];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    // readlink writes no terminating zero, so the length has to come from its return value.
    return n < 0 ? QString() : QFile::decodeName(QByteArray(target, static_cast<int>(n)));
}

// lstat looks at the link itself: a link that leads nowhere still counts as existing. A check that
// followed links would call it gone.
bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// symlink refuses a name that is taken, so whatever is there goes first; having nothing to remove
// is fine. A failing QVERIFY marks the test as failed but returns from this helper only.
void makeLink(const QString& target, const QString& link)
{
    ::unlink(QFile::encodeName(link).constData());
    QVERIFY(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
            0);
}

// Counts the processor time of all threads in the process, so work done by the controller's
// serving thread shows up here while the test thread sleeps.
std::chrono::nanoseconds processorTime()
{
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for its namesake, which then runs once for each row.
class SimulatedControllerTest : public QObject {
    Q_OBJECT
private slots:
    void answersOverThePseudoTerminal_data();
    void answersOverThePseudoTerminal();
    void waitForCommandsGivesUpAtItsDeadline();
    void faultsShapeTheReply_data();
    void faultsShapeTheReply();
    void splitReplyArrivesInPieces();
    void strayBytesGoOutOnceBeforeTheNextReply();
    void delayedReplyComesLate();
    void pacingTakesTheWireTimeBothWays();
    void trafficLoggerSeesEachCommandAndItsAnswer();
    void programMayCloseAndReopenTheDevice();
    void idleControllerDoesNotSpin();
    void hangUpReachesTheProgram();
    void aKilledProgramLeavesThePortFree_data();
    void aKilledProgramLeavesThePortFree();
    void destructionDoesNotWaitForADelayedReply();
    void publishedLinkLeadsToTheController();
    void publishTakesOverOnlyFreeLinks_data();
    void publishTakesOverOnlyFreeLinks();
    void unpublishLeavesALinkRepointedByOthers();
};

void SimulatedControllerTest::answersOverThePseudoTerminal_data()
{
    // Each entry of writes goes out in a write call of its own; received lists the commands as the
    // controller should record them, without their carriage returns.
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<QByteArray>>("received");

    QTest::newRow("position query")
        << QList<QByteArray>{"A1?S\r"} << QByteArray("0\r") << QList<QByteArray>{"A1?S"};
    QTest::newRow("axis check") << QList<QByteArray>{"A1?IB\r"} << QByteArray("\x80\r")
                                << QList<QByteArray>{"A1?IB"};
    // The length is given because the status byte is zero: without it the QByteArray would end
    // before its first byte.
    QTest::newRow("axis status") << QList<QByteArray>{"A1?IA\r"} << QByteArray("\x00\r", 2)
                                 << QList<QByteArray>{"A1?IA"};
    // Were the line feed kept, the second command would be recorded as "\nA1?S" rather than
    // "A1?S".
    QTest::newRow("line feeds ignored") << QList<QByteArray>{"A1#S5\r\nA1?S\r\n"}
                                        << QByteArray("5\r") << QList<QByteArray>{"A1#S5", "A1?S"};
    QTest::newRow("command in two writes")
        << QList<QByteArray>{"A1?", "S\r"} << QByteArray("0\r") << QList<QByteArray>{"A1?S"};
    // Five commands in one write, of which only the last is answered; its -250 also shows that the
    // second one took effect.
    QTest::newRow("silent commands, then a query")
        << QList<QByteArray>{"A1\rA1#S-250\rA1*M13\rE\rA1?S\r"} << QByteArray("-250\r")
        << QList<QByteArray>{"A1", "A1#S-250", "A1*M13", "E", "A1?S"};
    // A carriage return with nothing before it is recorded as an empty command, so two commands
    // are awaited here, not one.
    QTest::newRow("bare carriage return counts")
        << QList<QByteArray>{"\rA1?S\r"} << QByteArray("0\r") << QList<QByteArray>{"", "A1?S"};
}

void SimulatedControllerTest::answersOverThePseudoTerminal()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, reply);
    QFETCH(QList<QByteArray>, received);

    SimulatedController controller;
    ProgramSide program(controller.devicePath());
    QVERIFY(program.isOpen());
    const auto before = Clock::now();
    // Separate writes need not reach the controller as separate reads; the expected result is the
    // same either way.
    for (const QByteArray& bytes : writes)
        QVERIFY(program.send(bytes));
    QCOMPARE(program.read(static_cast<int>(reply.size())), reply);
    QVERIFY(controller.waitForCommands(static_cast<std::size_t>(received.size()), kWait));

    const auto texts = controller.receivedTexts();
    QCOMPARE(QList<QByteArray>(texts.begin(), texts.end()), received);
    const auto commands = controller.received();
    // The comparison above has shown that the list is not empty, so front and back are valid. Both
    // times come from the steady clock.
    QVERIFY(commands.front().at >= before);
    QVERIFY(commands.back().at <= Clock::now());
    // Nothing was sent for the silent commands: the reply above was the first byte to come.
    QVERIFY(!program.readable(50ms));
}

void SimulatedControllerTest::waitForCommandsGivesUpAtItsDeadline()
{
    SimulatedController controller;
    ProgramSide program(controller.devicePath());
    // Nothing has been sent yet, so the only way out is the deadline, and the result must be
    // false.
    QVERIFY(!controller.waitForCommands(1, 50ms));
    program.send("A1\r");
    QVERIFY(controller.waitForCommands(1, kWait));
    controller.clearReceived();
    QVERIFY(controller.received().empty());
    // The count is of the commands now on record: the one cleared above no longer satisfies a wait
    // for one.
    QVERIFY(!controller.waitForCommands(1, 50ms));
}

void SimulatedControllerTest::faultsShapeTheReply_data()
{
    // The command is given without its carriage return. The reply is only what the faulty answer
    // should be; the test adds the healthy one that follows it.
    QTest::addColumn<Faults>("faults");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    Faults silent;
    silent.silent = true;
    Faults oneByte;
    oneByte.statusOneByte = true;
    Faults noCr;
    noCr.textWithoutCr = true;
    Faults split;
    split.splitChunkBytes = 1;
    split.splitPauseMs = 5;
    Faults trailing;
    trailing.trailingAfterReply = "99\r";
    Faults garbled;
    // The middle character is the letter O, not a zero, so the text is no number. The row below
    // expects it with the usual carriage return added.
    garbled.garbledPosition = "1O5";

    QTest::newRow("silent status") << silent << QByteArray("A1?IA") << QByteArray();
    QTest::newRow("silent text") << silent << QByteArray("A1?S") << QByteArray();
    QTest::newRow("status of one byte") << oneByte << QByteArray("A1?IB") << QByteArray("\x80");
    QTest::newRow("one-byte fault leaves text whole")
        << oneByte << QByteArray("A1?S") << QByteArray("-7\r");
    QTest::newRow("text without CR") << noCr << QByteArray("A1?S") << QByteArray("-7");
    QTest::newRow("no-CR fault leaves status whole")
        << noCr << QByteArray("A1?IA") << QByteArray("\x00\r", 2);
    // Five bytes: the zero status byte and its carriage return, then "99" and another carriage
    // return.
    QTest::newRow("trailing bytes after the reply")
        << trailing << QByteArray("A1?IA") << QByteArray("\x00\r99\r", 5);
    QTest::newRow("split keeps every byte") << split << QByteArray("A1?S") << QByteArray("-7\r");
    QTest::newRow("garbled position") << garbled << QByteArray("A1?S") << QByteArray("1O5\r");
    QTest::newRow("garbled position leaves status whole")
        << garbled << QByteArray("A1?IA") << QByteArray("\x00\r", 2);
}

void SimulatedControllerTest::faultsShapeTheReply()
{
    QFETCH(Faults, faults);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);

    SimulatedController controller;
    ProgramSide program(controller.devicePath());
    program.send("A1#S-7\r");
    // The position must be set before the faults come into force, so that every row starts from
    // -7.
    QVERIFY(controller.waitForCommands(1, kWait));
    controller.setFaults(faults);
    program.send(command + '\r');
    // The faults are lifted right after this wait, so the test relies on the controller answering
    // a recorded command with the faults that were set when it came.
    QVERIFY(controller.waitForCommands(2, kWait));
    // A healthy query after it shows exactly where the faulty reply ended.
    controller.setFaults({});
    program.send("A1?S\r");
    // With the no-CR fault, for example, this is "-7-7\r". A missing or surplus byte in the faulty
    // reply would shift everything after it, and a silent one leaves just "-7\r".
    const QByteArray expected = reply + "-7\r";
    QCOMPARE(program.read(static_cast<int>(expected.size())), expected);
}

void SimulatedControllerTest::splitReplyArrivesInPieces()
{
    SimulatedController controller;
    ProgramSide program(controller.devicePath());
    Faults faults;
    // Long pauses: a reader that wakes later than one reads two pieces as one.
    faults.splitChunkBytes = 3;
    faults.splitPauseMs = 600;
    controller.setFaults(faults);
    program.send("A1#S-8000000\rA1?S\r");

    QList<QByteArray> pieces;
    QByteArray whole;
    const auto deadline = Clock::now() + kWait;
    // Ends at the carriage return. If that never comes, readSome returns empty at the deadline and
    // the check fails, showing what had arrived so far.
    while (!whole.endsWith('\r')) {
        const QByteArray piece = program.readSome(64, deadline);
        QVERIFY2(!piece.isEmpty(), whole.constData());
        pieces << piece;
        whole += piece;
    }
    QCOMPARE(whole, QByteArray("-8000000\r"));
    // The nine bytes go out as "-80", "000" and "00\r". Two pieces are enough here, because a late
    // reader may get two of the three in one read.
    QVERIFY2(pieces.size() >= 2, qPrintable(QString::number(pieces.size())));
    QVERIFY(pieces.front().size() <= 3);
}

// The fault stays set for both status queries, yet the stray byte is expected only before the
// first answer: one byte, then two answers of two bytes each, five in all.
void SimulatedControllerTest::strayBytesGoOutOnceBeforeTheNextReply()
{
    SimulatedController controller;
    ProgramSide program(controller.devicePath());
    Faults faults;
    faults.strayBeforeReply = "\x55";
    controller.setFaults(faults);
    // The stray byte waits for a reply: the silent select does not carry it.
    program.send("A1\rA1?IA\rA1?IA\r");
    QCOMPARE(program.read(5), QByteArray("\x55\x00\r\x00\r", 5));
}

void SimulatedControllerTest::delayedReplyComesLate()
{
    SimulatedController controller;
    ProgramSide program(controller.devicePath());
    Faults faults;
    faults.replyDelayMs = 400;
    controller.setFaults(faults);
    program.send("A1?S\r");
    // Makes sure there is a recorded command, whose arrival time the checks below measure from.
    QVERIFY(controller.waitForCommands(1, kWait));
    // Seen no sooner than the delay after the command came; a busy machine may see it later.
    QVERIFY(program.readable(kWait));
    QVERIFY(Clock::now() - controller.received().front().at >= 400ms);
    QCOMPARE(program.read(2), QByteArray("0\r"));
    // The reply can reach us before the serving thread notes when it wrote it.
    QTRY_VERIFY(controller.lastReplyWrittenAt() != Clock::time_point{});
    // The controller's own note of the write must keep the delay as well, not just the moment this
    // side saw the bytes.
    QVERIFY(controller.lastReplyWrittenAt() - controller.received().front().at >= 400ms);
}

void SimulatedControllerTest::pacingTakesTheWireTimeBothWays()
{
    SimulatedController controller;
    controller.setPacedAt9600(true);
    ProgramSide program(controller.devicePath());
    const auto sent = Clock::now();
    program.send("A1#S-8000000\rA1?S\r"); // 18 bytes in, 9 bytes out
    QCOMPARE(program.read(9), QByteArray("-8000000\r"));

    // The last byte can reach us before the serving thread notes when it wrote it.
    QTRY_VERIFY(controller.lastReplyWrittenAt() != Clock::time_point{});
    // Entry 0 is the command that sets the position, entry 1 the query.
    const auto query = controller.received().at(1);
    // A byte takes ten bits on the wire with its start and stop bits, and 10 / 9600 s is
    // 1041666.67 ns. Rounding down keeps the limits below true minimums: about 18.75 ms for the 18
    // bytes in and 9.37 ms for the 9 out.
    const auto byteTime = std::chrono::nanoseconds(1041666);
    QVERIFY(query.at - sent >= 18 * byteTime);
    QVERIFY(controller.lastReplyWrittenAt() - query.at >= 9 * byteTime);
}

void SimulatedControllerTest::trafficLoggerSeesEachCommandAndItsAnswer()
{
    SimulatedController controller;
    std::mutex mutex;
    QList<QPair<QByteArray, QByteArray>> log;
    // The logger is called from the serving thread while the test reads the list, hence the mutex
    // here and in the reader below.
    controller.setTrafficLogger([&](const QByteArray& command, const QByteArray& reply) {
        std::lock_guard<std::mutex> lock(mutex);
        log.append({command, reply});
    });
    ProgramSide program(controller.devicePath());
    program.send("A1\rA1?S\r");
    // Returns a copy made under the lock, so the checks never look at a list that is being
    // appended to.
    const auto logged = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    };
    QTRY_COMPARE_WITH_TIMEOUT(logged().size(), 2, 5000);
    // A command without an answer is logged too, with an empty reply.
    QCOMPARE(logged().at(0), qMakePair(QByteArray("A1"), QByteArray()));
    QCOMPARE(logged().at(1), qMakePair(QByteArray("A1?S"), QByteArray("0\r")));
    // The list and the mutex are declared after the controller and so are destroyed before it.
    // Taking the logger out first keeps the controller from calling into variables that are gone.
    controller.setTrafficLogger({});
}

void SimulatedControllerTest::programMayCloseAndReopenTheDevice()
{
    SimulatedController controller;
    // Each pass closes the device at its end, so the controller sees its last reader leave and
    // must still answer the next one.
    for (int opening = 0; opening < 3; ++opening) {
        ProgramSide program(controller.devicePath());
        QVERIFY(program.isOpen());
        program.send("A1?S\r");
        QCOMPARE(program.read(2), QByteArray("0\r"));
    }
}

void SimulatedControllerTest::idleControllerDoesNotSpin()
{
    SimulatedController controller;
    {
        // The inner block closes the device before the measurement starts. On Linux the
        // controller's end then reports a hang-up at once to every poll, which is what could set a
        // waiting loop spinning.
        ProgramSide program(controller.devicePath());
        program.send("A1?S\r");
        QCOMPARE(program.read(2), QByteArray("0\r"));
    }
    // The program has come and gone; a thread that spins now would burn the whole interval.
    const auto before = processorTime();
    ::usleep(400000);
    // A spinning thread would use close to the full 400 ms on a free processor; a quarter of that
    // leaves room for ordinary wake-ups.
    QVERIFY2(processorTime() - before < 100ms,
             qPrintable(QString::number((processorTime() - before).count())));
}

void SimulatedControllerTest::hangUpReachesTheProgram()
{
    SimulatedController controller;
    ProgramSide program(controller.devicePath());
    program.send("A1?S\r");
    QCOMPARE(program.read(2), QByteArray("0\r"));

    controller.hangUp();
    pollfd p{program.descriptor(), POLLIN, 0};
    QCOMPARE(::poll(&p, 1, 5000), 1);
    // poll reports POLLHUP without being asked for it, so requesting POLLIN alone is enough.
    QVERIFY(p.revents & POLLHUP);
    char byte = 0;
    // Either end of file or an error will do; what must not come is another byte.
    QVERIFY(::read(program.descriptor(), &byte, 1) <= 0);
    // The controller still tells its old path after the hang-up, but there is no device under that
    // name any more.
    QVERIFY(!exists(controller.devicePath()));
    QCOMPARE(controller.receivedTexts().size(), std::size_t(1));

    // Nor does the next terminal opened take its place while the controller lives: a link to
    // it must keep leading nowhere.
    program.close();
    SimulatedController next;
    QVERIFY(next.devicePath() != controller.devicePath());
    QVERIFY(!exists(controller.devicePath()));
}

void SimulatedControllerTest::aKilledProgramLeavesThePortFree_data()
{
    QTest::addColumn<bool>("killedAsRoot");
    QTest::newRow("a program of the same user") << false;
    // Its lock file is root's, which the next program may not remove.
    QTest::newRow("a program of root") << true;
}

// A program killed with the port open leaves it exclusive and its lock file behind; the next
// program of a user must get in all the same. Root is not held back by an exclusive open, so
// as root the programs run as nobody.
void SimulatedControllerTest::aKilledProgramLeavesThePortFree()
{
    QFETCH(bool, killedAsRoot);
    const bool root = ::geteuid() == 0;
    if (killedAsRoot && !root)
        QSKIP("starting a program as root needs root");
    // Without root, the programs run under the test's own ids and nothing needs switching.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (root) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            QSKIP("no user nobody: as root, an exclusive open would hold nobody back");
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }

    vantik::test::TestPorts ports;
    SimulatedController controller;
    const QString device = controller.devicePath();
    // The device was made by root, so the other user could not open it until it is handed over.
    if (root)
        QCOMPARE(::chown(QFile::encodeName(device).constData(), uid, gid), 0);
    // The build tree may lie in a directory that only its owner can enter (a fresh clone in a
    // private temporary directory, say): the other user runs a copy from a directory it can.
    QTemporaryDir reachable;
    QString program = QStringLiteral(VANTIK_PATH);
    if (root) {
        QVERIFY(reachable.isValid());
        // A QTemporaryDir lets in only its owner; others need read and execute permission to reach
        // the copy inside.
        QVERIFY(QFile::setPermissions(reachable.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                            QFile::ExeOwner | QFile::ReadOther |
                                                            QFile::ExeOther));
        program = reachable.filePath(QStringLiteral("vantik"));
        QVERIFY(QFile::copy(QStringLiteral(VANTIK_PATH), program));
    }
    // Arranges for a child to run as the chosen user; does nothing when the test is not root. It
    // must be called before the child is started.
    const auto asUser = [root, uid, gid](vantik::test::ChildProgram& program) {
        if (root)
            program.process.setChildProcessModifier([uid, gid] {
                // The order matters: once setuid has given up root, the groups can no longer be
                // changed. A failure leaves through _exit, since a forked child must not run the
                // parent's exit handlers, and its non-zero code counts as a failed start.
                if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                    ::_exit(125);
            });
    };

    vantik::test::ChildProgram killed(ports, program);
    if (!killedAsRoot)
        asUser(killed);
    QVERIFY(killed.start({QStringLiteral("--device"), device, QStringLiteral("jog"),
                          QStringLiteral("+")}));
    // The jog goes out with the port open, exclusive and locked.
    QTRY_VERIFY2_WITH_TIMEOUT(!controller.receivedTexts().empty() &&
                                  controller.receivedTexts().back().endsWith("UG"),
                              killed.process.readAllStandardError().constData(), 10000);
    killed.kill();
    // Proves that the program died from the signal. One that ended by itself could have closed the
    // port and removed its lock file, and the test would show nothing.
    QCOMPARE(killed.process.exitStatus(), QProcess::CrashExit);

    // The controller frees the port once it sees the close: the next program may have to
    // come a moment later, as a person's always does.
    QByteArray why;
    const auto deadline = Clock::now() + 10s;
    bool opened = false;
    // Each pass starts a fresh program, always as the ordinary user, even after a killed one of
    // root's. The deadline is checked only between attempts, so the last one may run past it.
    while (!opened && Clock::now() < deadline) {
        vantik::test::ChildProgram next(ports, program);
        asUser(next);
        QVERIFY(next.start({QStringLiteral("--device"), device, QStringLiteral("status")}));
        QVERIFY(next.process.waitForFinished(10000));
        // Both conditions are needed: the exit code means something only if the program was not
        // ended by a signal.
        opened = next.process.exitStatus() == QProcess::NormalExit && next.process.exitCode() == 0;
        // Keeps the error output of the latest attempt, to be shown if none succeeds.
        why = next.process.readAllStandardError();
    }
    QVERIFY2(opened, why.constData());
}

void SimulatedControllerTest::destructionDoesNotWaitForADelayedReply()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("port1"));
    auto controller = std::make_unique<SimulatedController>();
    QVERIFY(controller->publish(link, nullptr));
    Faults faults;
    faults.replyDelayMs = 600000;
    controller->setFaults(faults);
    ProgramSide program(link);
    program.send("A1?S\r");
    // The reply must already be pending when the controller is destroyed, or the delay would not
    // be put to the test.
    QVERIFY(controller->waitForCommands(1, kWait));
    controller.reset(); // would hang for ten minutes if the serving thread slept through it
    // The destructor also takes the published link away, though the program still has the device
    // open.
    QVERIFY(!exists(link));
}

void SimulatedControllerTest::publishedLinkLeadsToTheController()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("port1"));
    SimulatedController controller;
    QString error;
    QVERIFY2(controller.publish(link, &error), qPrintable(error));
    QCOMPARE(readLink(link), controller.devicePath());
    {
        ProgramSide program(link);
        program.send("A1?S\r");
        QCOMPARE(program.read(2), QByteArray("0\r"));
    }
    controller.unpublish();
    QVERIFY(!exists(link));
}

void SimulatedControllerTest::publishTakesOverOnlyFreeLinks_data()
{
    // The occupant is either a keyword the test acts on or, failing that, a path to point the link
    // at, such as /dev/null. The second column says whether publish should succeed.
    QTest::addColumn<QString>("occupant");
    QTest::addColumn<bool>("published");

    QTest::newRow("link to nothing") << "dangling" << true;
    QTest::newRow("link to a hung-up controller's device") << "hung-up" << true;
    QTest::newRow("its own link") << "own" << true;
    QTest::newRow("link to another live controller") << "live" << false;
    QTest::newRow("link to another device") << "/dev/null" << false;
    QTest::newRow("a plain file") << "file" << false;
}

void SimulatedControllerTest::publishTakesOverOnlyFreeLinks()
{
    QFETCH(QString, occupant);
    QFETCH(bool, published);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("port1"));
    SimulatedController controller;
    // Lives until the end of the test, so in the "live" row the link still leads to a working
    // controller when publish is tried.
    SimulatedController other;
    if (occupant == QLatin1String("dangling")) {
        makeLink(dir.filePath(QStringLiteral("nothing")), link);
    } else if (occupant == QLatin1String("hung-up")) {
        QVERIFY(other.publish(link, nullptr));
        other.hangUp();
    } else if (occupant == QLatin1String("own")) {
        QVERIFY(controller.publish(link, nullptr));
    } else if (occupant == QLatin1String("live")) {
        QVERIFY(other.publish(link, nullptr));
    } else if (occupant == QLatin1String("file")) {
        QFile file(link);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        makeLink(occupant, link);
    }
    // Null for the plain file, which is not a link. The comparison after a refusal then shows that
    // it has not become one, and the check for existence that it was not removed.
    const QString before = readLink(link);

    QString error;
    QCOMPARE(controller.publish(link, &error), published);
    if (published) {
        QCOMPARE(readLink(link), controller.devicePath());
    } else {
        // A refusal must give its reason and leave the occupant as it was.
        QVERIFY(!error.isEmpty());
        QVERIFY(exists(link));
        QCOMPARE(readLink(link), before);
    }
}

void SimulatedControllerTest::unpublishLeavesALinkRepointedByOthers()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("port1"));
    {
        SimulatedController controller;
        QVERIFY(controller.publish(link, nullptr));
        // Someone else points the link elsewhere while the controller still counts it as
        // published.
        makeLink(QStringLiteral("/dev/null"), link);
        controller.unpublish();
        QCOMPARE(readLink(link), QStringLiteral("/dev/null"));
        // The same controller can publish again after unpublish. This second link is repointed as
        // well but left published, so that the destructor has to deal with it.
        QVERIFY(controller.publish(dir.filePath(QStringLiteral("port2")), nullptr));
        makeLink(QStringLiteral("/dev/null"), dir.filePath(QStringLiteral("port2")));
    } // nor does the destructor remove it
    QCOMPARE(readLink(dir.filePath(QStringLiteral("port2"))), QStringLiteral("/dev/null"));
}

// Sets up a QCoreApplication, so the tests need no display. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SimulatedControllerTest)
#include "SimulatedControllerTest.moc"
