/*
 * Runs the vantik-sim executable as a child process and checks it from outside: through the
 * pseudo-terminal behind its port link, the lines it prints, its exit status and the files it
 * leaves. SimProcess starts the child on a runtime directory and gathers its output, while
 * ProgramSide plays the program that opens the port. A started process does not serve its port
 * yet, so a test that talks to it first waits for the link line or for the link itself. Two
 * simulators can share one runtime directory, which is how the tests let them compete for the same
 * port.
 */
#include "ProgramSide.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using vantik::test::ProgramSide;

namespace {

// Looks at the link itself and does not follow it, so a link whose terminal is gone still counts
// as there. That is what tells a link left behind from one that was removed.
bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// vantik-sim with its own runtime directory, so that its port links are the test's alone.
class SimProcess {
public:
    // In a runtime directory of its own, or in that of another.
    explicit SimProcess(const SimProcess* sharing = nullptr)
        : runtime(sharing ? sharing->runtime : dir.path())
    {
        // Starts from the test's own environment, so that the child keeps whatever else it needs
        // from there, such as library paths.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // A SIGSEGV that a test sends is the simulator's own to handle, not AddressSanitizer's.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        // Options that are set already stay in front: "detect_leaks=0" becomes
        // "detect_leaks=0:handle_segv=0", while an empty value becomes "handle_segv=0" without a
        // leading colon.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("handle_segv=0"));
        // QProcess hands the environment over when it starts the program, so this has to come
        // before start().
        process.setProcessEnvironment(env);
    }
    // A failed check returns from the test function at once, so the simulator may still be running
    // here. It is ended before the members go, among them the directory it works in.
    ~SimProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QString portDirectory() const { return runtime + QStringLiteral("/vantik"); }
    // Must match the path the simulator prints after "link ", because the tests compare that line
    // as a whole.
    QString link(int n) const { return portDirectory() + QStringLiteral("/port%1").arg(n); }

    // True once the program runs, even if it is about to refuse its arguments and exit. It says
    // nothing about the port.
    bool start(const QStringList& arguments)
    {
        process.start(QStringLiteral(VANTIK_SIM_PATH), arguments);
        return process.waitForStarted();
    }
    // Until a whole line of standard output reads line.
    bool waitForLine(const QByteArray& line)
    {
        QDeadlineTimer deadline(10000);
        // All output since the start, or since a test cleared it, is kept and searched on every
        // pass, so a line that came earlier matches at once. Whole pieces are compared: "silent
        // on" is not found inside a longer line.
        while (!(output += process.readAllStandardOutput()).split('\n').contains(line)) {
            // Checked after the output was read, so the last lines of a simulator that has just
            // ended are still searched.
            if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
                return false;
            // Returns early when output comes and after 100 ms at the latest, so that the deadline
            // and the end of the process are noticed.
            process.waitForReadyRead(100);
        }
        return true;
    }
    // The process must be running: processId() is 0 otherwise, and kill() takes 0 as the whole
    // process group of the caller.
    void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }

    // Declared before runtime, which may be initialised from its path. The directory is removed
    // with this object, so a simulator that shares it must not outlive the one that owns it.
    QTemporaryDir dir;
    const QString runtime;
    QProcess process;
    // Filled by waitForLine() alone; a direct look into it sees only what the last wait has
    // collected.
    QByteArray output;
};



} // namespace

class VantikSimTest : public QObject {
    Q_OBJECT
private slots:
    void servesItsPortUntilTerminated();
    // Qt Test calls the function ending in _data first, then runs the one without that ending once
    // for each row.
    void removesItsLinkOnEveryCatchableEnd_data();
    void removesItsLinkOnEveryCatchableEnd();
    void takesOverTheLinkOfAKilledSimulator();
    void refusesAPortThatIsNotFree_data();
    void refusesAPortThatIsNotFree();
    void faultSwitchesShapeTheReplies_data();
    void faultSwitchesShapeTheReplies();
    void signalsSwitchSilenceAndTheLine();
    void recordsTheLineAndTakesSwitchesOnItsInput();
    void rejectsBadArguments_data();
    void rejectsBadArguments();
};

void VantikSimTest::servesItsPortUntilTerminated()
{
    SimProcess sim;
    // Axis 3 is absent and still answers: its ?IB reply is 0x00, where a present axis gives 0x80,
    // as the --split row below shows.
    QVERIFY(sim.start({"--port", "2", "--absent-axes", "3"}));
    QVERIFY(sim.waitForLine("link " + QFile::encodeName(sim.link(2))));
    QVERIFY(sim.waitForLine("pid " + QByteArray::number(sim.process.processId())));

    {
        ProgramSide program(sim.link(2));
        QVERIFY(program.isOpen());
        program.send("A1?S\r");
        QCOMPARE(program.read(2), QByteArray("0\r"));
        program.send("A3?IB\r");
        // The length is given because the text starts with a zero byte and would count as empty
        // without it.
        QCOMPARE(program.read(2), QByteArray("\x00\r", 2));
    }
    QVERIFY(sim.waitForLine("A3?IB -> 0x00 CR"));
    // No wait of its own: the first command was answered before the second was sent, and the line
    // of the second has been collected.
    QVERIFY(sim.output.contains("A1?S -> \"0\" CR"));

    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(10000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!exists(sim.link(2)));
}

void VantikSimTest::removesItsLinkOnEveryCatchableEnd_data()
{
    QTest::addColumn<int>("signal"); // 0: its standard output is closed
    // An orderly end exits with 0 and also removes the .sim file; the others end by the signal,
    // which QProcess reports as a crash, and only the link has to be gone.
    QTest::addColumn<bool>("orderly");
    QTest::newRow("SIGINT") << int(SIGINT) << true;
    QTest::newRow("SIGTERM") << int(SIGTERM) << true;
    QTest::newRow("SIGHUP, its terminal gone") << int(SIGHUP) << true;
    QTest::newRow("SIGQUIT") << int(SIGQUIT) << true;
    QTest::newRow("its log closed") << 0 << true;
    // The way an uncaught exception ends it, in whichever thread.
    QTest::newRow("SIGABRT") << int(SIGABRT) << false;
    QTest::newRow("SIGSEGV sent") << int(SIGSEGV) << false;
    QTest::newRow("SIGALRM, which nobody waits for") << int(SIGALRM) << false;
}

void VantikSimTest::removesItsLinkOnEveryCatchableEnd()
{
    QFETCH(int, signal);
    QFETCH(bool, orderly);
    SimProcess sim;
    int log[2] = {-1, -1};
    if (signal == 0) {
        QCOMPARE(::pipe(log), 0);
        // Runs in the child just before the program is loaded. The pipe replaces the standard
        // output that QProcess set up. The child's copy of the reading end is closed, because with
        // a reader left, even the simulator itself, writing to the pipe would not fail.
        sim.process.setChildProcessModifier([log] {
            ::dup2(log[1], STDOUT_FILENO);
            ::close(log[0]);
        });
    }
    QVERIFY(sim.start({"--port", "1"}));
    // The link is looked for on disk, since with its output on the other pipe waitForLine() would
    // see nothing.
    QTRY_VERIFY_WITH_TIMEOUT(exists(sim.link(1)), 10000);
    QVERIFY(exists(sim.link(1) + ".sim"));

    ProgramSide program(sim.link(1));
    if (signal == 0) {
        // Nobody reads the log now: its next line cannot be written.
        ::close(log[0]);
        ::close(log[1]);
        // Any command will do: logging it is what makes the simulator write to the pipe without a
        // reader.
        program.send("A1?S\r");
    } else {
        sim.signal(signal);
    }
    QVERIFY(sim.process.waitForFinished(10000));
    if (orderly) {
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
    } else {
        QCOMPARE(sim.process.exitStatus(), QProcess::CrashExit);
    }
    QVERIFY(!exists(sim.link(1)));
    QVERIFY(!orderly || !exists(sim.link(1) + ".sim"));
}

// SIGKILL cannot be caught: the link stays, and so does the claim beside it, unlocked.
void VantikSimTest::takesOverTheLinkOfAKilledSimulator()
{
    SimProcess killed;
    QVERIFY(killed.start({"--port", "1"}));
    QVERIFY(killed.waitForLine("link " + QFile::encodeName(killed.link(1))));
    killed.process.kill();
    QVERIFY(killed.process.waitForFinished(10000));
    // Proves the starting point of this test: without a link left behind, the second simulator
    // would have nothing to take over.
    QVERIFY(exists(killed.link(1)));

    // Its terminal's number may have gone to another terminal by now: that is the case the
    // claim is for, so the link is replaced all the same.
    SimProcess next(&killed);
    QVERIFY(next.start({"--port", "1"}));
    QVERIFY(next.waitForLine("link " + QFile::encodeName(next.link(1))));
    // The device line has to name what the link points to now, so the link was really replaced and
    // does not still lead to the old terminal.
    QVERIFY(next.output.contains("device " + QFile::encodeName(QFile::symLinkTarget(next.link(1)))));
    {
        ProgramSide program(next.link(1));
        program.send("A1?S\r");
        QCOMPARE(program.read(2), QByteArray("0\r"));
    }
    next.process.terminate();
    QVERIFY(next.process.waitForFinished(10000));
    QCOMPARE(next.process.exitCode(), 0);
    QVERIFY(!exists(next.link(1)));
}

void VantikSimTest::refusesAPortThatIsNotFree_data()
{
    QTest::addColumn<bool>("servedByAnother");
    QTest::newRow("a link to another device") << false;
    QTest::newRow("a port another vantik-sim serves") << true;
}

void VantikSimTest::refusesAPortThatIsNotFree()
{
    QFETCH(bool, servedByAnother);
    SimProcess first;
    // Where the link points before the second simulator starts, and where it must still point
    // afterwards.
    QString before = QStringLiteral("/dev/null");
    if (servedByAnother) {
        QVERIFY(first.start({"--port", "1"}));
        QVERIFY(first.waitForLine("link " + QFile::encodeName(first.link(1))));
        before = QFile::symLinkTarget(first.link(1));
    } else {
        // No simulator has run here yet, so the directory is made by hand, open to its owner
        // alone.
        QVERIFY(QDir(first.runtime).mkdir(QStringLiteral("vantik")));
        QFile::setPermissions(first.portDirectory(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // There is no .sim file beside this link, unlike after a killed simulator, so nothing
        // claims it as a simulator's own.
        QVERIFY(::symlink("/dev/null", QFile::encodeName(first.link(1)).constData()) == 0);
    }

    SimProcess second(&first);
    QVERIFY(second.start({"--port", "1"}));
    QVERIFY(second.process.waitForFinished(10000));
    QVERIFY(second.process.exitCode() != 0);
    // The message has to name the port, so that the exit code is not the only hint at what was
    // wrong.
    QVERIFY(second.process.readAllStandardError().contains("port1"));
    QCOMPARE(QFile::symLinkTarget(first.link(1)), before);
}

void VantikSimTest::faultSwitchesShapeTheReplies_data()
{
    QTest::addColumn<QStringList>("switches");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("none") << QStringList{} << QByteArray("A1?IA") << QByteArray("\x00\r", 2);
    QTest::newRow("--trailing-lf") << QStringList{"--trailing-lf"} << QByteArray("A1?IA")
                                   << QByteArray("\x00\r\n", 3);
    // The third character is the letter O and not a zero, so the reply has the length of a
    // position but is no number.
    QTest::newRow("--garbage-position")
        << QStringList{"--garbage-position"} << QByteArray("A1?S") << QByteArray("12O4\r");
    QTest::newRow("--busy-axes") << QStringList{"--busy-axes", "4,2"} << QByteArray("A2?IA")
                                 << QByteArray("\x80\r");
    QTest::newRow("--busy-axes leaves the others")
        << QStringList{"--busy-axes", "2"} << QByteArray("A1?IA") << QByteArray("\x00\r", 2);
    // The usual reply is two bytes, 0x80 and CR; here the CR is left out.
    QTest::newRow("--status-one-byte")
        << QStringList{"--status-one-byte"} << QByteArray("A1?IB") << QByteArray("\x80");
    QTest::newRow("--text-without-cr")
        << QStringList{"--text-without-cr"} << QByteArray("A1?S") << QByteArray("0");
    // The literal is cut in two because a hexadecimal escape takes every hexadecimal digit that
    // follows: "\x550" would be read as one character. The bytes 0x0D and 0x55 come first, then
    // the real reply "0" CR.
    QTest::newRow("--stray") << QStringList{"--stray", "0D55"} << QByteArray("A1?S")
                             << QByteArray("\r\x55" "0\r");
    QTest::newRow("--split") << QStringList{"--split", "1", "--split-pause", "20"}
                             << QByteArray("A1?IB") << QByteArray("\x80\r");
    QTest::newRow("--late") << QStringList{"--late", "300"} << QByteArray("A1?S")
                            << QByteArray("0\r");
    // With an empty reply expected, the read returns at once, and the quiet time at the end is the
    // real check.
    QTest::newRow("--silent") << QStringList{"--silent"} << QByteArray("A1?S") << QByteArray();
}

void VantikSimTest::faultSwitchesShapeTheReplies()
{
    QFETCH(QStringList, switches);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, reply);
    SimProcess sim;
    QVERIFY(sim.start(QStringList{"--port", "1"} + switches));
    QVERIFY(sim.waitForLine("link " + QFile::encodeName(sim.link(1))));

    ProgramSide program(sim.link(1));
    QVERIFY(program.send(command + '\r'));
    // The reply is due after 300 ms, so half that time must pass without a byte.
    if (switches.contains(QStringLiteral("--late")))
        QVERIFY(!program.readable(std::chrono::milliseconds(150)));
    // Asks for exactly the expected number of bytes, so that anything extra stays unread for the
    // next check. For --text-without-cr that is one byte, and a CR after it would be caught there.
    QCOMPARE(program.read(static_cast<int>(reply.size())), reply);
    // Nothing more: the reply ended where the fault says.
    QVERIFY(!program.readable(std::chrono::milliseconds(200)));
}

void VantikSimTest::signalsSwitchSilenceAndTheLine()
{
    SimProcess sim;
    QVERIFY(sim.start({"--port", "1"}));
    QVERIFY(sim.waitForLine("link " + QFile::encodeName(sim.link(1))));
    {
        ProgramSide program(sim.link(1));
        // Presets a position other than 0, so that the later replies show whether the stage kept
        // its state.
        program.send("A1#S1234\r");
        sim.signal(SIGUSR1);
        // A signal is handled at some later moment, so the next command has to wait until the
        // switch is reported.
        QVERIFY(sim.waitForLine("silent on"));
        program.send("A1?S\r");
        QVERIFY(!program.readable(std::chrono::milliseconds(300)));
        sim.signal(SIGUSR1);
        QVERIFY(sim.waitForLine("silent off"));
        program.send("A1?S\r");
        QCOMPARE(program.read(5), QByteArray("1234\r"));

        // The plug pulled, as from a USB adapter: the program's side hangs up.
        sim.signal(SIGUSR2);
        // poll() reports a hang-up whether or not it was asked for, so POLLIN is enough here.
        pollfd line{program.descriptor(), POLLIN, 0};
        QCOMPARE(::poll(&line, 1, 10000), 1);
        QVERIFY(line.revents & POLLHUP);
        QVERIFY(sim.waitForLine("hung up"));
        // QFileInfo follows the link, so this holds when the link is removed and also when it
        // leads to nothing.
        QVERIFY(!QFileInfo(sim.link(1)).exists());
    }

    // Plugged in again: a new device behind the same port, the stage as it was.
    sim.output.clear();
    // The output was cleared just before, as the link line of the first start reads the same and
    // would match at once.
    sim.signal(SIGUSR2);
    QVERIFY(sim.waitForLine("link " + QFile::encodeName(sim.link(1))));
    QVERIFY(sim.output.contains("device " + QFile::encodeName(QFile::symLinkTarget(sim.link(1)))));
    ProgramSide program(sim.link(1));
    QVERIFY(program.isOpen());
    program.send("A1?S\r");
    QCOMPARE(program.read(5), QByteArray("1234\r"));
}

// What a checker of the traffic reads: commands and replies with their times, who held the
// line, and every switch, in the order they happened.
void VantikSimTest::recordsTheLineAndTakesSwitchesOnItsInput()
{
    SimProcess sim;
    const QString recordPath = sim.runtime + QStringLiteral("/record");
    QVERIFY(sim.start({"--port", "1", "--record", recordPath, "--control"}));
    QVERIFY(sim.waitForLine("link " + QFile::encodeName(sim.link(1))));
    // Taken while the first terminal is in place, because the link may lead to another one after
    // the line has been switched off and on.
    const QByteArray device = "device " + QFile::encodeName(QFile::symLinkTarget(sim.link(1)));
    const auto control = [&](const QByteArray& line) { sim.process.write(line + '\n'); };
    {
        ProgramSide program(sim.link(1));
        // A long move: 100000 pulses at no more than 1000 a second take at least 100 seconds, so
        // the axis is still moving in every entry compared below, up to the Stop.
        program.send("A1#L100R1F1000P100000UG\r");
        program.send("A1?IA\r");
        QCOMPARE(program.read(2), QByteArray("\x80\r"));
        control("stray 55aa");
        control("late 300");
        QVERIFY(sim.waitForLine("late 300"));
        program.send("A1?S\r");
        QByteArray reply;
        // The axis is moving, so the number of digits is not known beforehand: the reply is read
        // byte by byte up to its CR, and 16 bytes end the loop if none comes.
        while (!reply.endsWith('\r') && reply.size() < 16)
            reply += program.read(1);
        QVERIFY2(reply.startsWith("\x55\xaa"), reply.toHex().constData());
        program.send("E\r");
        control("busy 2 on");
        // Stop has no reply to read, so its log line is the sign that it was taken.
        QVERIFY(sim.waitForLine("E -> (no reply)"));
        QVERIFY(sim.waitForLine("busy 2 on"));
        program.send("A2?IA\r");
        // Two bytes and no 55 aa before them: the stray bytes came ahead of one reply only.
        QCOMPARE(program.read(2), QByteArray("\x80\r"));
        control("silent on");
        QVERIFY(sim.waitForLine("silent on"));
        control("line");
        QVERIFY(sim.waitForLine("hung up"));
    }
    sim.output.clear();
    control("line");
    QVERIFY(sim.waitForLine("link " + QFile::encodeName(sim.link(1))));
    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(10000));

    // Read only after the simulator has ended, so that the record is complete.
    QFile file(recordPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Who holds the line is written a little after the change, with the change's time.
    QList<std::pair<double, QByteArray>> timed;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // Only the first space parts the time from the event, since an event such as "fault late
        // 300" has spaces of its own.
        const int space = line.indexOf(' ');
        timed.append({line.left(space).toDouble(), line.mid(space + 1)});
    }
    // Has to be stable: events with the same time keep the order in which they were written.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QByteArray> events;
    for (const auto& [at, event] : timed)
        events << event;
    // The test itself opens the terminal through ProgramSide, so the holder is its own process.
    const QByteArray holder = "holders " + QByteArray::number(::getpid());
    // The start of the record is compared entry by entry. Bytes are in hexadecimal, so 0x80 and CR
    // read 800d, and "out 2" carries the number of the command it answers.
    const QList<QByteArray> expected = {
        device,
        holder,
        "in 1 " + QByteArray("A1#L100R1F1000P100000UG").toHex() + " moving=1",
        "in 2 " + QByteArray("A1?IA").toHex() + " moving=1",
        "out 2 800d",
        "fault stray 55aa",
        "fault late 300",
        "in 3 " + QByteArray("A1?S").toHex() + " moving=1",
    };
    QCOMPARE(events.mid(0, expected.size()), expected);
    const auto count = [&](const QByteArray& start) {
        return std::count_if(events.cbegin(), events.cend(),
                             [&](const QByteArray& e) { return e.startsWith(start); });
    };
    // 45 is the letter E in hexadecimal. The space after it keeps longer commands that begin with
    // E from counting.
    QCOMPARE(count("in 4 45 "), 1);
    QVERIFY(events.contains("fault busy 2 on"));
    QCOMPARE(count("in 5 " + QByteArray("A2?IA").toHex()), 1);
    QVERIFY(events.contains("fault silent on"));
    // indexOf() gives -1 for an event that is missing, so this also fails when no hang-up was
    // recorded.
    QVERIFY(events.indexOf("hung-up") > events.indexOf("fault silent on"));
    // One for the first terminal and one for the terminal made when the line was switched on
    // again.
    QCOMPARE(count("device "), 2);
}

void VantikSimTest::rejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no port") << QStringList{};
    QTest::newRow("port 0") << QStringList{"--port", "0"};
    QTest::newRow("port 6") << QStringList{"--port", "6"};
    QTest::newRow("port not a number") << QStringList{"--port", "one"};
    // A valid axis comes first, so checking only the head of the list would not be enough.
    QTest::newRow("absent axis 7") << QStringList{"--port", "1", "--absent-axes", "2,7"};
    QTest::newRow("busy axis 0") << QStringList{"--port", "1", "--busy-axes", "0"};
    QTest::newRow("late by a negative time") << QStringList{"--port", "1", "--late", "-1"};
    QTest::newRow("pieces of no bytes") << QStringList{"--port", "1", "--split", "0"};
    // Each byte takes two digits, as in 0D55 for two bytes, so a single digit is half a byte.
    QTest::newRow("stray bytes, odd digits") << QStringList{"--port", "1", "--stray", "5"};
    QTest::newRow("stray bytes, not hexadecimal") << QStringList{"--port", "1", "--stray", "zz"};
    QTest::newRow("unknown option") << QStringList{"--port", "1", "--fast"};
}

void VantikSimTest::rejectsBadArguments()
{
    QFETCH(QStringList, arguments);

    SimProcess sim;
    QVERIFY(sim.start(arguments));
    QVERIFY(sim.process.waitForFinished(10000));
    // The program must refuse by itself with an exit code and a message; an end by a signal would
    // count as a crash.
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QVERIFY(sim.process.exitCode() != 0);
    QVERIFY(!sim.process.readAllStandardError().isEmpty());
    QVERIFY(!exists(sim.link(1)));
}

QTEST_GUILESS_MAIN(VantikSimTest)
#include "VantikSimTest.moc"
