/*
 * Drives the port layer from both ends: each test plays the controller on the master side of a
 * pseudo-terminal while a SerialPort opens the slave side, mostly through a numbered link that the
 * fixture points at it. The tests go from pure lookup (error kinds, routes, link directories,
 * simulator claims) to opening, reopening and held ports, then to line settings, bytes in both
 * directions and hang-ups. Tables of rows feed the tests, and a row often carries an enumerator
 * that a switch turns into a scenario. Helpers poll and sleep instead of running an event loop, so
 * the port has to do its work inside the calls made on it. What a port did to the line is read
 * back through the slave descriptor the test keeps for itself.
 */
#include "SerialPort.h"

#include "ForkedLock.h"
#include "KilledSimulatorClaim.h"
#include "PortDirectory.h"
#include "SimulatorClaim.h"
#include "TestPorts.h"

#include <QDir>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Kind = vantik::PortOpenError::Kind;
using Standing = vantik::LinkDirectory::Standing;

namespace vantik {
// QCOMPARE finds this by argument-dependent lookup when it prints a mismatch, which is why it
// stands in the enum's own namespace. QtTest frees the result with delete[], so it has to come
// from qstrdup and not be the literal itself.
char* toString(PortOpenError::Kind kind)
{
    // Indexed by the enumerator's value, so the names must keep the order in which Kind declares
    // them, and a new enumerator needs a name here or the lookup reads past the end.
    static const char* const names[] = {"None",     "NotFound",     "InUse",
                                        "PermissionDenied", "RouteRefused", "Other"};
    return qstrdup(names[static_cast<int>(kind)]);
}
// Works like the overload above and has the same two conditions: a string QtTest can free, and
// names in the order of the enumerators.
char* toString(PortRoute::Via via)
{
    static const char* const names[] = {"UserLink", "SystemLink", "BuiltIn", "Refused"};
    return qstrdup(names[static_cast<int>(via)]);
}
} // namespace vantik

namespace {

// Gives POSIX calls the path in the file system's encoding. The result converts to const char* by
// itself, so it can be passed straight into a call; the temporary lives until that call is done.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The same text for an errno value that the port is expected to put in systemText, so the
// comparison holds in whatever language the C library answers.
QString systemText(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

// Polls a condition without running the event loop, so that nothing but the port layer itself
// moves bytes into the port.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds within = 5s)
{
    // Taken from a steady clock, so setting the system time cannot stretch or cut the wait.
    const auto deadline = Clock::now() + within;
    while (!condition()) {
        // Looked at only after the condition has failed, so the condition is tried at least once
        // even with a limit of zero.
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Counts the calling thread alone: time spent asleep or in another thread does not show. That lets
// waitsForNewBytesUntilTheDeadline() tell a blocked wait from a spinning one.
double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // 1 s and 500000000 ns become 1.5.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// A pseudo-terminal on whose master side the test plays the controller. Like the simulated
// controller it keeps a slave descriptor of its own, so the master never reads EIO between
// opens and bytes sent before the port opens wait for it.
class Pty {
public:
    // Raw mode is set before anyone opens the port, so that bytes sent early are neither echoed
    // nor translated nor held until a line end. On Linux, settings made through the master land on
    // the slave's line. The master is made non-blocking so that send() and receive() can pace
    // themselves with poll().
    Pty()
    {
        // A constructor has no way to fail a test and return, so the whole run stops here.
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            qFatal("openpty: %s", std::strerror(errno));
        termios raw{};
        ::tcgetattr(master_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(master_, TCSANOW, &raw);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        char name[PATH_MAX] = {};
        ::ttyname_r(slave_, name, sizeof name);
        // The slave's own name under /dev, which the tests link a port number to and expect to get
        // back as devicePath.
        path_ = QFile::decodeName(name);
    }
    // Works after a test has pulled the plug itself, since hangUp() does nothing the second time.
    ~Pty()
    {
        hangUp();
        ::close(slave_);
    }
    // A copy would close the same two descriptors again, perhaps after their numbers had gone to
    // other files.
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    QString path() const { return path_; }
    // The line's settings and input queue, as every descriptor of the slave sees them.
    int slave() const { return slave_; }

    // Writes all of the bytes or returns false, either on a write error or when the line takes
    // nothing for 5 seconds. That limit applies to each poll, not to the whole call. Empty input
    // returns true without touching the line, which rows with nothing to send rely on.
    bool send(const QByteArray& bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            pollfd out{master_, POLLOUT, 0};
            if (::poll(&out, 1, 5000) != 1)
                return false;
            const ssize_t n = ::write(master_, bytes.constData() + done, bytes.size() - done);
            if (n < 0 && errno != EAGAIN)
                return false;
            // A short write moves on by what was taken. EAGAIN gives n = -1, which must count as
            // 0, or the next round would send a byte twice.
            done += n > 0 ? n : 0;
        }
        return true;
    }

    // Returns what came in once count bytes are there or the time is up, so a short result means a
    // timeout. It can also return more than count, because a read takes whatever is waiting up to
    // the buffer's size; comparing the result for equality therefore also notices surplus bytes.
    QByteArray receive(qsizetype count, std::chrono::milliseconds within = 5s)
    {
        QByteArray got;
        const auto deadline = Clock::now() + within;
        while (got.size() < count && Clock::now() < deadline) {
            pollfd in{master_, POLLIN, 0};
            // Short slices, so the loop gets back to its deadline check even on a silent line.
            if (::poll(&in, 1, 10) != 1)
                continue;
            char buffer[512];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
        }
        return got;
    }

    // Closing the master hangs up every slave descriptor: the plug pulled.
    void hangUp()
    {
        if (master_ >= 0)
            ::close(master_);
        // Marks the master as closed, so that the destructor's call does not close a number that
        // may belong to another file by then.
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

// Holds the bytes a line that is not raw would change or swallow, such as 0, 13 (carriage return),
// 17 and 19 (flow control) and 255. The counter is an int because a char could never reach 256 and
// the loop would not end.
QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

// Runs its action when the scope ends, also when a failed QVERIFY or QCOMPARE returns early. The
// action may be replaced or called by hand before that, so it has to bear running twice. It must
// not be left empty: calling an empty std::function throws, and throwing from a destructor ends
// the program.
struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
};

// Who already has the device in refusesAPortThatIsHeld(). Like the enums below, it travels through
// the data table as an int and picks the case of a switch.
enum Holder { AnotherSerialPort, QSerialPortOnTheDevice, FlockOnTheLink, FlockInAnotherProcess };
enum HangUpSeenBy { WaitAfterHangUp, WaitDuringHangUp, Write, BytesWaiting };
// With Nothing the test attaches no device, and the fixture's link for the port then leads
// nowhere.
enum BrokenTarget { Nothing, LockedPseudoTerminal, NotATerminal };
// Whose claim lies on the link when the port is opened. KilledElsewhere is a record left behind
// for a terminal the link does not lead to.
enum Claimant { NoRecord, Running, Killed, KilledElsewhere };

} // namespace

// QtTest runs each private slot as a test. One with a matching _data slot runs once per row of
// that table, and QFETCH looks the columns up by name and type, so both must agree with addColumn,
// and the values of a row must follow the order of the columns.
class SerialPortTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every row, so no link or directory changed by one row is seen by the next. The
    // _data slots run earlier, with no fixture in place, and must not use ports_.
    void init() { ports_ = std::make_unique<vantik::test::TestPorts>(); }
    // Runs after the test function has returned, failed or not, so the ports and terminals local
    // to a test are gone before the directories they were linked from.
    void cleanup() { ports_.reset(); }

    void classifiesOpenErrors_data();
    void classifiesOpenErrors();
    void portNumberLeadsToTheUsersLink_data();
    void portNumberLeadsToTheUsersLink();
    void routeForPort_data();
    void routeForPort();
    void examinesALinkDirectory_data();
    void examinesALinkDirectory();
    void linkDirectoryCountsOnlyWhenPrivate_data();
    void linkDirectoryCountsOnlyWhenPrivate();
    void simulatorLinkOpensOnlyWhileItsSimulatorRuns_data();
    void simulatorLinkOpensOnlyWhileItsSimulatorRuns();

    void opensALinkedPseudoTerminalByItsDeviceName();
    void reopensOnlyTheDeviceItHadOpen_data();
    void reopensOnlyTheDeviceItHadOpen();
    void reportsWhyAPortCannotOpen_data();
    void reportsWhyAPortCannotOpen();
    void refusesAPortThatIsHeld_data();
    void refusesAPortThatIsHeld();

    void appliesLineSettings_data();
    void appliesLineSettings();
    void keepsLineSettingsWhenTextIsRefused_data();
    void keepsLineSettingsWhenTextIsRefused();

    void readsEveryByteInOrderIncludingThoseSentBeforeOpen();
    void discardInputDropsEveryByteWaiting_data();
    void discardInputDropsEveryByteWaiting();
    void writeReachesTheLineWithoutEventLoop();
    void waitsForNewBytesUntilTheDeadline_data();
    void waitsForNewBytesUntilTheDeadline();
    void seesAHangUpAtOnce_data();
    void seesAHangUpAtOnce();

private:
    std::unique_ptr<vantik::test::TestPorts> ports_;
};

// Errors that mean there is no device to talk to share one kind, whether the path, the driver or
// the hardware is what is absent. An errno with no kind of its own ends up as Other.
void SerialPortTest::classifiesOpenErrors_data()
{
    QTest::addColumn<int>("systemError");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("none") << 0 << Kind::None;
    QTest::newRow("ENOENT no such device") << ENOENT << Kind::NotFound;
    QTest::newRow("ENOTDIR path through a non-directory") << ENOTDIR << Kind::NotFound;
    QTest::newRow("ENODEV driver without device") << ENODEV << Kind::NotFound;
    QTest::newRow("ENXIO adapter gone") << ENXIO << Kind::NotFound;
    QTest::newRow("EIO node without a port behind it") << EIO << Kind::NotFound;
    QTest::newRow("EBUSY exclusive open") << EBUSY << Kind::InUse;
    QTest::newRow("EACCES no access") << EACCES << Kind::PermissionDenied;
    QTest::newRow("EPERM not permitted") << EPERM << Kind::PermissionDenied;
    QTest::newRow("ENOTTY not a terminal") << ENOTTY << Kind::Other;
    QTest::newRow("EINVAL") << EINVAL << Kind::Other;
}

void SerialPortTest::classifiesOpenErrors()
{
    QFETCH(int, systemError);
    QFETCH(Kind, kind);
    QCOMPARE(vantik::ClassifyOpenError(systemError), kind);
}

void SerialPortTest::portNumberLeadsToTheUsersLink_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<bool>("toPty"); // else to nothing
    QTest::newRow("linked port") << 2 << true;
    // Still routed to the user's link: a link counts by being there, and where it leads matters
    // only on opening.
    QTest::newRow("link to nothing") << 4 << false;
}

// Only the mapping: a real serial device is never opened.
void SerialPortTest::portNumberLeadsToTheUsersLink()
{
    QFETCH(int, portNumber);
    QFETCH(bool, toPty);
    Pty pty;
    if (toPty)
        ports_->attachPath(portNumber, pty.path());
    // This form finds the link directories by itself from the environment, while routeForPort()
    // below hands them in.
    const vantik::PortRoute route = vantik::RouteForPort(portNumber);
    QCOMPARE(route.via, vantik::PortRoute::Via::UserLink);
    // The route names the link and not the terminal behind it. Resolving it is left to open(), as
    // opensALinkedPseudoTerminalByItsDeviceName() shows.
    QCOMPARE(route.path, ports_->linkPath(portNumber));
    QCOMPARE(vantik::DevicePathForPort(portNumber), ports_->linkPath(portNumber));
}

void SerialPortTest::routeForPort_data()
{
    using Via = vantik::PortRoute::Via;
    QTest::addColumn<int>("portNumber");
    // "link": counts and holds the port's link; "empty": counts without it; "missing";
    // "untrusted".
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("fromSession");
    QTest::addColumn<QString>("system");
    QTest::addColumn<Via>("via");
    // The two words are replaced by the real link path in the test, since the temporary directory
    // has no name yet when this table is built.
    QTest::addColumn<QString>("path"); // "user", "system", a device, or empty
    QTest::addColumn<QStringList>("refusal"); // what the refusal says, in parts

    // An empty list demands that the route carries no refusal text at all.
    const QStringList none;
    QTest::newRow("user link before system link")
        << 2 << "link" << true << "link" << Via::UserLink << "user" << none;
    QTest::newRow("system link without a user link")
        << 3 << "empty" << true << "link" << Via::SystemLink << "system" << none;
    QTest::newRow("system link without a user directory")
        << 3 << "missing" << true << "link" << Via::SystemLink << "system" << none;
    // Distrust of the user's directory does not stop a link that is found in the system's one; it
    // only rules out falling back to the built-in port.
    QTest::newRow("system link past an untrusted user directory")
        << 3 << "untrusted" << true << "link" << Via::SystemLink << "system" << none;
    QTest::newRow("system link without the session")
        << 3 << "missing" << false << "link" << Via::SystemLink << "system" << none;
    QTest::newRow("user link alone") << 1 << "link" << true << "missing" << Via::UserLink
                                     << "user" << none;
    QTest::newRow("stand-in's link without the session")
        << 1 << "link" << false << "missing" << Via::UserLink << "user" << none;
    QTest::newRow("user link past an untrusted system directory")
        << 1 << "link" << true << "untrusted" << Via::UserLink << "user" << none;
    // Built-in names count from 0 and port numbers from 1, so port 1 is ttyS0 and port 5 is ttyS4.
    QTest::newRow("no link, port 1")
        << 1 << "empty" << true << "missing" << Via::BuiltIn << "/dev/ttyS0" << none;
    QTest::newRow("no directory, port 5")
        << 5 << "missing" << true << "missing" << Via::BuiltIn << "/dev/ttyS4" << none;
    QTest::newRow("system directory without the port's link")
        << 2 << "empty" << true << "empty" << Via::BuiltIn << "/dev/ttyS1" << none;

    // The built-in port only where no link could be hiding.
    QTest::newRow("no link without the session")
        << 2 << "missing" << false << "missing" << Via::Refused << ""
        << QStringList{"XDG_RUNTIME_DIR is not set", "<user>/port2 does not exist",
                       "/dev/ttyS1 is not opened in its place."};
    QTest::newRow("stand-in without the port's link")
        << 2 << "empty" << false << "missing" << Via::Refused << ""
        << QStringList{"XDG_RUNTIME_DIR is not set", "<user>/port2 does not exist"};
    QTest::newRow("untrusted user directory")
        << 2 << "untrusted" << true << "missing" << Via::Refused << ""
        << QStringList{"<user> does not count as your port directory, since others can write "
                       "to it (mode 0777)",
                       "/dev/ttyS1 is not opened in its place."};
    QTest::newRow("untrusted stand-in without the session")
        << 4 << "untrusted" << false << "missing" << Via::Refused << ""
        << QStringList{"XDG_RUNTIME_DIR is not set", "<user> does not count as your port"};
    // The user's directory is in order and empty here. The system directory alone is enough to
    // refuse, because a link in it cannot be relied on or ruled out.
    QTest::newRow("untrusted system directory")
        << 4 << "empty" << true << "untrusted" << Via::Refused << ""
        << QStringList{"<system> does not count as the system's port directory",
                       "/dev/ttyS3 is not opened in its place."};
}

// The lookup alone, on directories of the test's own; every link leads nowhere, since a link
// counts by being there. How a directory stands is given, as ExamineLinkDirectory finds it.
void SerialPortTest::routeForPort()
{
    using Via = vantik::PortRoute::Via;
    QFETCH(int, portNumber);
    QFETCH(QString, user);
    QFETCH(bool, fromSession);
    QFETCH(QString, system);
    QFETCH(Via, via);
    QFETCH(QString, path);
    QFETCH(QStringList, refusal);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString link = QStringLiteral("/port%1").arg(portNumber);
    // Never created, so each link made here dangles. symlink() does not mind, and nothing can be
    // opened by mistake.
    const QByteArray nowhere = encoded(root.filePath(QStringLiteral("nothing")));
    // Builds one directory entry from the word in the row. "link" and "empty" create a real
    // directory, and "link" puts the port's link in it. "untrusted" only sets the standing and the
    // reason, and "missing" keeps the default standing; neither creates anything on disk.
    const auto directory = [&](const QString& name, const QString& kind) {
        vantik::LinkDirectory d;
        d.path = root.filePath(name);
        if (kind == QLatin1String("untrusted")) {
            d.standing = Standing::Untrusted;
            d.distrust = QStringLiteral("others can write to it (mode 0777)");
        } else if (kind != QLatin1String("missing")) {
            d.standing = Standing::Counts;
            QDir().mkpath(d.path);
        }
        if (kind == QLatin1String("link"))
            ::symlink(nowhere.constData(), encoded(d.path + link).constData());
        return d;
    };
    vantik::PortLinkDirectories directories;
    directories.user = directory(QStringLiteral("user"), user);
    directories.userFromSession = fromSession;
    directories.system = directory(QStringLiteral("system"), system);

    const vantik::PortRoute route = vantik::RouteForPort(portNumber, directories);
    QCOMPARE(route.via, via);
    if (path == QLatin1String("user"))
        path = directories.user.path + link;
    else if (path == QLatin1String("system"))
        path = directories.system.path + link;
    QCOMPARE(route.path, path);
    // Taken by copy, so filling in the directories leaves the fetched list alone. For port 2,
    // "<user>/port2 does not exist" becomes the full path of that link followed by the same words.
    for (QString part : refusal) {
        part.replace(QStringLiteral("<user>"), directories.user.path)
            .replace(QStringLiteral("<system>"), directories.system.path);
        QVERIFY2(route.refusal.contains(part), qPrintable(route.refusal));
    }
    // Works both ways: a usable route must not carry a refusal, and a refused one must say why.
    QCOMPARE(route.refusal.isEmpty(), refusal.isEmpty());
    if (via == Via::Refused)
        QCOMPARE(vantik::DescribePortRoute(route), QStringLiteral("No device: ") + route.refusal);
}

// Trust turns on three things: the path is a real directory, it belongs to the given user, and
// neither group nor others can write to it. Being readable by others, as with 0755, does no harm.
void SerialPortTest::examinesALinkDirectory_data()
{
    QTest::addColumn<QString>("made"); // "dir", "link", "file", "none", "under a file"
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("someoneElses");
    QTest::addColumn<Standing>("standing");
    QTest::addColumn<QString>("distrust");
    QTest::newRow("private") << "dir" << 0700 << false << Standing::Counts << "";
    QTest::newRow("readable by others") << "dir" << 0755 << false << Standing::Counts << "";
    QTest::newRow("missing") << "none" << 0 << false << Standing::Missing << "";
    // The lookup fails with ENOTDIR instead of ENOENT here, and both mean that there is no
    // directory.
    QTest::newRow("below a plain file") << "under a file" << 0 << false << Standing::Missing << "";
    QTest::newRow("group writable")
        << "dir" << 0770 << false << Standing::Untrusted << "others can write to it (mode 0770)";
    // The sticky bit keeps others from removing entries but not from adding a link of their own.
    // The reason shows it as the leading digit, 1777.
    QTest::newRow("writable by all, sticky")
        << "dir" << 01777 << false << Standing::Untrusted << "others can write to it (mode 1777)";
    // Only the start of the reason is given, because what follows depends on the user.
    QTest::newRow("someone else's")
        << "dir" << 0700 << true << Standing::Untrusted << "it belongs to ";
    // The path itself is judged and the link is not followed, so a private target does not help.
    QTest::newRow("a link to a private directory")
        << "link" << 0700 << false << Standing::Untrusted << "it is a symbolic link";
    QTest::newRow("a plain file") << "file" << 0600 << false << Standing::Untrusted
                                  << "it is not a directory";
}

void SerialPortTest::examinesALinkDirectory()
{
    QFETCH(QString, made);
    QFETCH(int, mode);
    QFETCH(bool, someoneElses);
    QFETCH(Standing, standing);
    QFETCH(QString, distrust);
    QTemporaryDir root;
    QString path = root.filePath(QStringLiteral("vantik"));
    const QString target = root.filePath(QStringLiteral("target"));
    if (made == QLatin1String("dir")) {
        QCOMPARE(::mkdir(encoded(path), 0700), 0);
        // mkdir() trims its mode by the umask: 0770 under a umask of 022 would give 0750 and lose
        // the very bit the row is about. chmod() sets the mode exactly.
        QCOMPARE(::chmod(encoded(path), mode_t(mode)), 0);
    } else if (made == QLatin1String("link")) {
        QCOMPARE(::mkdir(encoded(target), mode_t(mode)), 0);
        QCOMPARE(::symlink(encoded(target), encoded(path)), 0);
    } else if (made == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (made == QLatin1String("under a file")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Replaces the usual path by one that passes through a plain file.
        path = target + QStringLiteral("/vantik");
    }
    // Owned by us, examined for another user: no chown needed.
    const uid_t owner = someoneElses ? ::getuid() + 1 : ::getuid();

    const vantik::LinkDirectory found = vantik::ExamineLinkDirectory(path, owner);
    QCOMPARE(found.path, path);
    QCOMPARE(found.standing, standing);
    QCOMPARE(found.distrust.isEmpty(), distrust.isEmpty());
    if (!distrust.isEmpty())
        QVERIFY2(found.distrust.startsWith(distrust), qPrintable(found.distrust));
}

// Where the rows above judge one path handed in, these check the whole lookup: which directory is
// picked from the environment, and that a port's link in it is used only if it counts.
void SerialPortTest::linkDirectoryCountsOnlyWhenPrivate_data()
{
    QTest::addColumn<bool>("underTmp");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("asLink");
    QTest::addColumn<bool>("counts");
    QTest::newRow("runtime dir, private") << false << 0700 << false << true;
    QTest::newRow("runtime dir, group writable") << false << 0770 << false << false;
    QTest::newRow("runtime dir, writable by others") << false << 0707 << false << false;
    QTest::newRow("runtime dir, a link to a private dir") << false << 0700 << true << false;
    QTest::newRow("tmp fallback, private") << true << 0700 << false << true;
    QTest::newRow("tmp fallback, group writable") << true << 0770 << false << false;
    QTest::newRow("tmp fallback, writable by others") << true << 0777 << false << false;
}

// Someone else who can write the directory could point our ports at any device.
void SerialPortTest::linkDirectoryCountsOnlyWhenPrivate()
{
    QFETCH(bool, underTmp);
    QFETCH(int, mode);
    QFETCH(bool, asLink);
    QFETCH(bool, counts);

    QString dir = ports_->runtimeDirectory() + QStringLiteral("/vantik");
    // Starts as an action that does nothing, for the rows that leave no trace outside the fixture.
    Cleanup restore{[] {}};
    if (underTmp) {
        // The fallback is one fixed path shared with whoever runs the program here: only a
        // directory this test made itself is touched, and removed again.
        dir = QStringLiteral("/tmp/vantik-%1").arg(::getuid());
        // Creating the directory is also the test for its existence, with no gap between the two.
        // The cleanup is set only after this has succeeded, so a directory that was there before
        // is never removed.
        if (::mkdir(encoded(dir), 0700) != 0) {
            if (errno == EEXIST)
                QSKIP("the /tmp fallback directory exists already; left alone");
            QFAIL(std::strerror(errno));
        }
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        // Set before anything else is changed, so that any later failure still removes the link
        // and the directory and puts the variable back. The values are captured by copy because
        // the action runs as the function is left.
        restore.run = [dir, runtime] {
            ::unlink(encoded(dir + QStringLiteral("/port2")));
            ::rmdir(encoded(dir));
            qputenv("XDG_RUNTIME_DIR", runtime);
        };
        // With the variable gone, the lookup has to turn to the fallback path under /tmp.
        qunsetenv("XDG_RUNTIME_DIR");
        QCOMPARE(::symlink(encoded(dir + QStringLiteral("/nothing")),
                           encoded(dir + QStringLiteral("/port2"))),
                 0);
    }
    if (asLink) {
        const QString target = dir + QStringLiteral("-target");
        // The real directory moves aside with its links still in it and a symbolic link takes its
        // name. Port 2 could still be reached through it, so a refusal can only come from the
        // directory being a link.
        QCOMPARE(::rename(encoded(dir), encoded(target)), 0);
        QCOMPARE(::symlink(encoded(target), encoded(dir)), 0);
    }
    // chmod() follows a symbolic link, so in the linked row this sets the mode of the target.
    QCOMPARE(::chmod(encoded(dir), mode_t(mode)), 0);

    // A directory that does not count is reported as an empty path, not as a path with a warning.
    QCOMPARE(vantik::PortLinkDirectory(), counts ? dir : QString());
    const vantik::PortRoute route = vantik::RouteForPort(2);
    QCOMPARE(route.via == vantik::PortRoute::Via::UserLink, counts);
    if (counts)
        QCOMPARE(route.path, dir + QStringLiteral("/port2"));
    // A link of the user's may be hiding in a directory that does not count: never the
    // built-in port in its place.
    QVERIFY(route.via != vantik::PortRoute::Via::BuiltIn);
}

// A link is refused only when the simulator that claimed it is gone and the link still leads to
// the terminal named in its record.
void SerialPortTest::simulatorLinkOpensOnlyWhileItsSimulatorRuns_data()
{
    QTest::addColumn<int>("claimant");
    QTest::addColumn<bool>("byDevicePath");
    QTest::addColumn<vantik::SimulatorClaimState>("state");
    QTest::addColumn<bool>("opens");
    using State = vantik::SimulatorClaimState;
    QTest::newRow("a link made by hand") << int(NoRecord) << false << State::None << true;
    QTest::newRow("a running simulator's") << int(Running) << false << State::Served << true;
    // The incident: its terminal's number went to somebody's shell.
    QTest::newRow("a killed simulator's, leading to another terminal")
        << int(Killed) << false << State::Abandoned << false;
    // Giving the link as a plain path must not get round the check made for port numbers.
    QTest::newRow("a killed simulator's, given as the device path")
        << int(Killed) << true << State::Abandoned << false;
    // The record names a terminal the link no longer leads to, so it says nothing about the
    // present target and the link opens like one made by hand.
    QTest::newRow("a killed simulator's record, the link since pointed elsewhere")
        << int(KilledElsewhere) << false << State::None << true;
}

void SerialPortTest::simulatorLinkOpensOnlyWhileItsSimulatorRuns()
{
    QFETCH(int, claimant);
    QFETCH(bool, byDevicePath);
    QFETCH(vantik::SimulatorClaimState, state);
    QFETCH(bool, opens);
    Pty pty;
    ports_->attachPath(1, pty.path());
    const QString link = ports_->linkPath(1);
    // Declared outside the switch so that a running simulator's claim is held until the test ends,
    // past the opening of the port.
    std::unique_ptr<vantik::SimulatorClaim> running;
    QString error;
    // NoRecord has no case: the link stays as the fixture made it.
    switch (claimant) {
    case Running:
        running = vantik::SimulatorClaim::Take(link, pty.path(), &error);
        QVERIFY2(running, qPrintable(error));
        break;
    case Killed:
        QVERIFY(vantik::test::LeaveClaimOfAKilledSimulator(link, pty.path()));
        break;
    case KilledElsewhere:
        QVERIFY(vantik::test::LeaveClaimOfAKilledSimulator(link, QStringLiteral("/dev/pts/gone")));
        break;
    }
    // Checks that the scenario is what the row says before the port's answer to it is judged.
    QCOMPARE(vantik::SimulatorClaimOn(link), state);
    // Puts a recognisable speed on the terminal beforehand. If a refused open had configured the
    // line, the 1200 baud or the local flags compared below would have changed.
    termios before{};
    QCOMPARE(::tcgetattr(pty.slave(), &before), 0);
    ::cfsetspeed(&before, B1200);
    QCOMPARE(::tcsetattr(pty.slave(), TCSANOW, &before), 0);
    QCOMPARE(vantik::RouteForPort(1).via,
             opens ? vantik::PortRoute::Via::UserLink : vantik::PortRoute::Via::Refused);

    vantik::SerialPort port;
    if (byDevicePath)
        port.setDevicePath(link);
    else
        port.setPortNumber(1);
    const vantik::PortOpenError opened = port.open();
    QCOMPARE(opened.kind, opens ? Kind::None : Kind::RouteRefused);
    QCOMPARE(port.isOpen(), opens);
    if (!opens) {
        // The message has to name both the link and the terminal it leads to, so that the user can
        // find what to put right.
        QVERIFY2(opened.refusal.contains(link) && opened.refusal.contains(pty.path()),
                 qPrintable(opened.refusal));
        // Somebody's terminal keeps its settings: nothing was configured on it.
        termios after{};
        QCOMPARE(::tcgetattr(pty.slave(), &after), 0);
        QCOMPARE(::cfgetospeed(&after), speed_t(B1200));
        QCOMPARE(after.c_lflag, before.c_lflag);
    }
}

void SerialPortTest::opensALinkedPseudoTerminalByItsDeviceName()
{
    Pty pty;
    ports_->attachPath(3, pty.path());
    vantik::SerialPort port;
    port.setPortNumber(3);
    QCOMPARE(port.portNumber(), 3);

    const vantik::PortOpenError opened = port.open();
    QCOMPARE(opened.kind, Kind::None);
    QCOMPARE(opened.systemError, 0);
    // The device's own name, so that the lock file is the one other programs look for.
    QCOMPARE(opened.devicePath, pty.path());
    QVERIFY(port.isOpen());
    QVERIFY(!port.hasFailed());

    // Opening an open port is an error of the caller's and must leave the connection as it was.
    QCOMPARE(port.open().kind, Kind::Other);
    QVERIFY(port.isOpen());

    // The same object can be opened again after a close, so closing has to give up every lock that
    // would make the device look held.
    port.close();
    QVERIFY(!port.isOpen());
    QCOMPARE(port.open().kind, Kind::None);
}

// Where the port's link leads by the time reopen() is called.
enum Repointed { SameLink, AnotherTerminal, NoDevice };

void SerialPortTest::reopensOnlyTheDeviceItHadOpen_data()
{
    QTest::addColumn<int>("repointed");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("the same device") << int(SameLink) << Kind::None << QString();
    // OTHER and FIRST stand for the two terminals' names, which exist only once the test runs and
    // are filled in there.
    QTest::newRow("the link leads to another terminal")
        << int(AnotherTerminal) << Kind::RouteRefused
        << QStringLiteral("port 2 now leads to OTHER, not FIRST");
    QTest::newRow("the link leads nowhere")
        << int(NoDevice) << Kind::RouteRefused
        << QStringLiteral("port 2 now leads to no device, not FIRST");
}

// A link re-pointed while the line was down must not carry the program to another controller:
// the other device is not even opened to look at it.
void SerialPortTest::reopensOnlyTheDeviceItHadOpen()
{
    QFETCH(int, repointed);
    QFETCH(Kind, kind);
    QFETCH(QString, says);
    Pty first;
    // Made in every row, even when no link leads to it, so that the watch below always has a
    // device to look at.
    Pty other;
    ports_->attachPath(2, first.path());
    vantik::SerialPort port;
    port.setPortNumber(2);
    QCOMPARE(port.open().kind, Kind::None);
    // The device is remembered from this open and outlives the close; reopen() measures the link's
    // new target against it.
    QCOMPARE(port.identity()->path, first.path());
    port.close();

    if (repointed == AnotherTerminal)
        ports_->attachPath(2, other.path());
    else if (repointed == NoDevice)
        ports_->makeAbsent(2);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(watch >= 0);
    const Cleanup closeWatch{[watch] { ::close(watch); }};
    // Added only after the terminal was created and linked, so the only opening it can record is
    // one made by the port.
    QVERIFY(::inotify_add_watch(watch, encoded(other.path()).constData(), IN_OPEN) >= 0);

    const vantik::PortOpenError reopened = port.reopen();
    QCOMPARE(reopened.kind, kind);
    QCOMPARE(port.isOpen(), kind == Kind::None);
    QCOMPARE(reopened.refusal,
             QString(says).replace("OTHER", other.path()).replace("FIRST", first.path()));
    // Room for one event with the longest possible name. A smaller buffer could make read() fail
    // for its size, which would look just like the -1 expected here for no event on a non-blocking
    // descriptor.
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    QCOMPARE(::read(watch, event, sizeof event), ssize_t(-1));
    // Opened afresh, the port goes where it leads now.
    port.close();
    // An ordinary open() is not tied to the earlier device: it follows the link to the other
    // terminal, or reports NotFound when the link leads nowhere.
    QCOMPARE(port.open().kind, repointed == NoDevice ? Kind::NotFound : Kind::None);
}

void SerialPortTest::reportsWhyAPortCannotOpen_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("systemError");
    QTest::newRow("link to nothing") << int(Nothing) << Kind::NotFound << ENOENT;
    QTest::newRow("node without a port behind it")
        << int(LockedPseudoTerminal) << Kind::NotFound << EIO;
    QTest::newRow("not a terminal") << int(NotATerminal) << Kind::Other << ENOTTY;
}

void SerialPortTest::reportsWhyAPortCannotOpen()
{
    QFETCH(int, target);
    QFETCH(Kind, kind);
    QFETCH(int, systemError);

    // With a link to nothing there is no device name to resolve, so the error is expected to name
    // the link itself.
    QString devicePath = ports_->linkPath(1);
    int lockedMaster = -1;
    if (target == LockedPseudoTerminal) {
        // A slave that is not unlocked yet refuses every open with EIO.
        lockedMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        QVERIFY(lockedMaster >= 0);
        // Access is granted but unlockpt() is left out on purpose, which keeps the slave locked.
        QCOMPARE(::grantpt(lockedMaster), 0);
        // ptsname() answers from a buffer that a later call may overwrite; decodeName() copies it
        // at once.
        devicePath = QFile::decodeName(::ptsname(lockedMaster));
        ports_->attachPath(1, devicePath);
    } else if (target == NotATerminal) {
        // Opens without trouble and fails only when it is asked for terminal settings, so this row
        // covers an error that comes after the open itself.
        devicePath = QStringLiteral("/dev/null");
        ports_->attachPath(1, devicePath);
    }
    // Created after the master is opened because it captures the descriptor by value; any earlier
    // it would have kept -1.
    Cleanup closeMaster{[lockedMaster] {
        if (lockedMaster >= 0)
            ::close(lockedMaster);
    }};

    vantik::SerialPort port;
    port.setPortNumber(1);
    const vantik::PortOpenError error = port.open();
    QCOMPARE(error.kind, kind);
    QCOMPARE(error.systemError, systemError);
    QCOMPARE(error.systemText, systemText(systemError));
    QCOMPARE(error.devicePath, devicePath);
    QVERIFY(!port.isOpen());
}

void SerialPortTest::refusesAPortThatIsHeld_data()
{
    QTest::addColumn<int>("holder");
    QTest::newRow("another SerialPort on the same number") << int(AnotherSerialPort);
    // Pins the open by the device's own name: a lock file named after our link would not
    // collide with this one, and root is not stopped by the exclusive open.
    QTest::newRow("a QSerialPort opened on the device itself") << int(QSerialPortOnTheDevice);
    // The link resolves to the same device node, so this lock meets the port's own. flock()
    // belongs to the open file and not to the process, so it also clashes within this one.
    QTest::newRow("a flock taken through the link") << int(FlockOnTheLink);
    QTest::newRow("a flock held by another process") << int(FlockInAnotherProcess);
}

// The checks hold for root too, whom the exclusive open does not stop.
void SerialPortTest::refusesAPortThatIsHeld()
{
    QFETCH(int, holder);
    Pty pty;
    ports_->attachPath(1, pty.path());

    // The possible holders live outside the switch so that the chosen one keeps the device until
    // releaseHolder runs. The others stay idle.
    std::unique_ptr<vantik::SerialPort> other;
    QSerialPort qtPort(pty.path());
    int lockedFd = -1;
    vantik::test::ForkedLock forked;
    switch (holder) {
    case AnotherSerialPort:
        other = std::make_unique<vantik::SerialPort>();
        other->setPortNumber(1);
        QCOMPARE(other->open().kind, Kind::None);
        break;
    case QSerialPortOnTheDevice:
        QVERIFY(qtPort.open(QIODevice::ReadWrite));
        break;
    case FlockOnTheLink:
        // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_NONBLOCK
        // keeps the open from waiting for a carrier.
        lockedFd = ::open(encoded(ports_->linkPath(1)), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(lockedFd >= 0);
        QCOMPARE(::flock(lockedFd, LOCK_EX | LOCK_NB), 0);
        break;
    case FlockInAnotherProcess:
        QVERIFY(forked.lock(encoded(pty.path())));
        break;
    }
    Cleanup releaseHolder{[&] {
        other.reset();
        qtPort.close();
        if (lockedFd >= 0)
            ::close(lockedFd);
        // The action runs once by hand and again at the end of the scope. By then the port's own
        // open may have been given this number, and without the reset the second run would close
        // it.
        lockedFd = -1;
        forked.release();
    }};

    vantik::SerialPort port;
    port.setPortNumber(1);
    const vantik::PortOpenError error = port.open();
    QCOMPARE(error.kind, Kind::InUse);
    // The same error is expected for every holder, although a refused flock() by itself reports
    // EWOULDBLOCK.
    QCOMPARE(error.systemError, EBUSY);
    QCOMPARE(error.systemText, systemText(EBUSY));
    QVERIFY(!port.isOpen());

    // The refused port is then opened as it is, which shows that the failed attempt kept no lock
    // or descriptor that would stand in its way.
    releaseHolder.run();
    QCOMPARE(port.open().kind, Kind::None);
}

// A pseudo-terminal keeps the speed and the stop bits but forces 8 data bits and no parity,
// so those two carry the check that the text reaches the line.
void SerialPortTest::appliesLineSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("twoStopBits");
    QTest::newRow("9600,N,8,1") << "9600,N,8,1" << int(B9600) << false;
    QTest::newRow("19200,E,7,2") << "19200,E,7,2" << int(B19200) << true;
    // Blanks around a field and the case of the parity letter do not matter.
    QTest::newRow("lower case and blanks") << " 4800, o ,5 ,2" << int(B4800) << true;
}

void SerialPortTest::appliesLineSettings()
{
    QFETCH(QString, settings);
    QFETCH(int, speed);
    QFETCH(bool, twoStopBits);
    Pty pty;
    ports_->attachPath(1, pty.path());
    vantik::SerialPort port;
    port.setPortNumber(1);
    QVERIFY(port.setSettings(settings));
    QCOMPARE(port.open().kind, Kind::None);

    // The settings belong to the terminal and not to a descriptor, so the test's own slave
    // descriptor shows what the port has set.
    termios line{};
    QCOMPARE(::tcgetattr(pty.slave(), &line), 0);
    QCOMPARE(int(::cfgetospeed(&line)), speed);
    QCOMPARE(int(::cfgetispeed(&line)), speed);
    QCOMPARE(bool(line.c_cflag & CSTOPB), twoStopBits);
    // No flow control of either kind.
    QVERIFY(!(line.c_cflag & CRTSCTS));
    QVERIFY(!(line.c_iflag & (IXON | IXOFF)));
}

void SerialPortTest::keepsLineSettingsWhenTextIsRefused_data()
{
    QTest::addColumn<QString>("settings");
    QTest::newRow("empty") << "";
    QTest::newRow("three fields") << "9600,N,8";
    QTest::newRow("five fields") << "9600,N,8,1,1";
    QTest::newRow("zero baud") << "0,N,8,1";
    QTest::newRow("negative baud") << "-9600,N,8,1";
    // This is 2 to the power of 32, which would wrap round to 0 if it were cut to 32 bits.
    QTest::newRow("baud beyond 32 bits") << "4294967296,N,8,1";
    QTest::newRow("baud not a number") << "fast,N,8,1";
    QTest::newRow("unknown parity") << "9600,X,8,1";
    QTest::newRow("parity word") << "9600,None,8,1";
    QTest::newRow("4 data bits") << "9600,N,4,1";
    QTest::newRow("9 data bits") << "9600,N,9,1";
    QTest::newRow("3 stop bits") << "9600,N,8,3";
    QTest::newRow("1.25 stop bits") << "9600,N,8,1.25";
}

void SerialPortTest::keepsLineSettingsWhenTextIsRefused()
{
    QFETCH(QString, settings);
    Pty pty;
    ports_->attachPath(1, pty.path());
    vantik::SerialPort port;
    port.setPortNumber(1);
    // No refused row uses 19200 baud, so a text taken over in part would show on the line. After
    // "9600,N,8", for example, the speed must still be 19200 and not 9600.
    QVERIFY(port.setSettings(QStringLiteral("19200,N,8,2")));
    QVERIFY(!port.setSettings(settings));
    QCOMPARE(port.open().kind, Kind::None);

    termios line{};
    QCOMPARE(::tcgetattr(pty.slave(), &line), 0);
    QCOMPARE(::cfgetospeed(&line), speed_t(B19200));
    QVERIFY(line.c_cflag & CSTOPB);
}

// Binary input: no byte is translated (a carriage return stays 13) or held back.
void SerialPortTest::readsEveryByteInOrderIncludingThoseSentBeforeOpen()
{
    Pty pty;
    ports_->attachPath(1, pty.path());
    // These wait in the terminal's queue, which the slave descriptor kept by Pty holds open. A
    // port that flushed its input on opening would lose them.
    QVERIFY(pty.send("ab"));
    vantik::SerialPort port;
    port.setPortNumber(1);
    QCOMPARE(port.open().kind, Kind::None);
    QVERIFY(pty.send(everyByteValue()));

    const QByteArray expected = QByteArray("ab") + everyByteValue();
    // Expects exactly 2 + 256 = 258 bytes. With no event loop running, bytesWaiting() itself has
    // to fetch what the system holds.
    QVERIFY(eventually([&] { return port.bytesWaiting() == expected.size(); }));
    QCOMPARE(port.readAll(), expected);
    QCOMPARE(port.bytesWaiting(), qint64(0));
    QCOMPARE(port.readAll(), QByteArray());
}

void SerialPortTest::discardInputDropsEveryByteWaiting_data()
{
    QTest::addColumn<bool>("takenIntoThePort");
    QTest::newRow("still held by the system") << false;
    QTest::newRow("already in the port's buffer") << true;
}

// Input can wait in two places, the system's queue and the port's own buffer, and discarding has
// to empty both. Each row makes sure the bytes have reached one of them before it goes on.
void SerialPortTest::discardInputDropsEveryByteWaiting()
{
    QFETCH(bool, takenIntoThePort);
    Pty pty;
    ports_->attachPath(1, pty.path());
    vantik::SerialPort port;
    port.setPortNumber(1);
    QCOMPARE(port.open().kind, Kind::None);

    QVERIFY(pty.send("stale\r"));
    if (takenIntoThePort) {
        QVERIFY(eventually([&] { return port.bytesWaiting() == 6; }));
    } else {
        // Asks the terminal how many bytes are queued without reading them. Calling bytesWaiting()
        // here would take them into the port and turn this into the other row.
        QVERIFY(eventually([&] {
            int queued = 0;
            return ::ioctl(pty.slave(), FIONREAD, &queued) == 0 && queued == 6;
        }));
    }
    port.discardInput();
    QCOMPARE(port.bytesWaiting(), qint64(0));

    // Discarding must not harm what comes later: the next reply arrives whole, with none of the
    // stale bytes in front of it.
    QVERIFY(pty.send("7\r"));
    QVERIFY(eventually([&] { return port.bytesWaiting() == 2; }));
    QCOMPARE(port.readAll(), QByteArray("7\r"));
}

// Commands that get no reply are followed by no wait, so nothing else would send them.
void SerialPortTest::writeReachesTheLineWithoutEventLoop()
{
    Pty pty;
    ports_->attachPath(1, pty.path());
    vantik::SerialPort port;
    port.setPortNumber(1);
    // Refused because the port is not open yet.
    QVERIFY(!port.write("A1?S\r"));
    QCOMPARE(port.open().kind, Kind::None);

    QVERIFY(port.write("A1?S\r"));
    QCOMPARE(pty.receive(5), QByteArray("A1?S\r"));
    QVERIFY(port.write(everyByteValue()));
    QCOMPARE(pty.receive(256), everyByteValue());
}

void SerialPortTest::waitsForNewBytesUntilTheDeadline_data()
{
    QTest::addColumn<QByteArray>("sentBefore");
    // True when the port has already been asked for its waiting bytes, so that the wait must end
    // only for bytes beyond those.
    QTest::addColumn<bool>("countedBefore");
    QTest::addColumn<QByteArray>("sentDuring");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<bool>("arrives");
    // Rows that must time out get 300 ms to keep the run short. Rows where bytes arrive get 10
    // seconds, so that a slow machine does not run into the limit.
    QTest::newRow("nothing arrives") << QByteArray() << false << QByteArray() << 300 << false;
    QTest::newRow("bytes sent before the wait")
        << QByteArray("\x05\r") << false << QByteArray() << 10000 << true;
    QTest::newRow("bytes sent during the wait")
        << QByteArray() << false << QByteArray("\x05\r") << 10000 << true;
    // A status reply with one byte so far must not make the wait return at once, again and
    // again, until the limit.
    QTest::newRow("only a byte already counted")
        << QByteArray("\x05") << true << QByteArray() << 300 << false;
    QTest::newRow("a byte after one already counted")
        << QByteArray("\x05") << true << QByteArray("\r") << 10000 << true;
}

void SerialPortTest::waitsForNewBytesUntilTheDeadline()
{
    QFETCH(QByteArray, sentBefore);
    QFETCH(bool, countedBefore);
    QFETCH(QByteArray, sentDuring);
    QFETCH(int, limitMs);
    QFETCH(bool, arrives);
    Pty pty;
    ports_->attachPath(1, pty.path());
    vantik::SerialPort port;
    port.setPortNumber(1);
    QCOMPARE(port.open().kind, Kind::None);

    QVERIFY(pty.send(sentBefore));
    if (countedBefore)
        QVERIFY(eventually([&] { return port.bytesWaiting() == sentBefore.size(); }));

    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // Stays without a thread unless bytes are to be sent during the wait, hence the joinable()
    // check further down.
    std::thread sender;
    if (!sentDuring.isEmpty()) {
        sender = std::thread([&pty, sentDuring] {
            // Gives the main thread time to be inside the wait before the bytes go out.
            std::this_thread::sleep_for(50ms);
            pty.send(sentDuring);
        });
    }
    const double cpuBefore = threadCpuSeconds();
    const bool got = port.waitForBytes(deadline);
    const double cpuUsed = threadCpuSeconds() - cpuBefore;
    const auto returnedAt = Clock::now();
    // Joined before the first check, because a failed check returns and destroying a thread that
    // was not joined ends the program.
    if (sender.joinable())
        sender.join();

    QCOMPARE(got, arrives);
    if (arrives) {
        QVERIFY(returnedAt < deadline);
        // The waiting bytes must exceed those counted before: with one counted and a carriage
        // return following, 2 > 1.
        QVERIFY(port.bytesWaiting() > (countedBefore ? sentBefore.size() : 0));
    } else {
        // Returning false early would be as wrong as returning late. For the 300 ms rows the check
        // below allows at most 0.15 s of CPU time.
        QVERIFY(returnedAt >= deadline);
        // Blocked, not spun: a busy wait would use the whole limit in CPU time.
        QVERIFY2(cpuUsed < limitMs / 1000.0 / 2, qPrintable(QString::number(cpuUsed)));
    }
}

void SerialPortTest::seesAHangUpAtOnce_data()
{
    QTest::addColumn<int>("seenBy");
    QTest::newRow("a wait begun after the hang-up") << int(WaitAfterHangUp);
    QTest::newRow("a wait under way at the hang-up") << int(WaitDuringHangUp);
    QTest::newRow("a write") << int(Write);
    // No QSerialPort call runs here: the layer must see it by itself.
    QTest::newRow("a look at the bytes waiting") << int(BytesWaiting);
}

// Each case pulls the plug and then makes one call that has to notice it. The checks after the
// switch are shared: the failure is recorded, it was found well before the deadline, and it lasts
// until the port is closed.
void SerialPortTest::seesAHangUpAtOnce()
{
    QFETCH(int, seenBy);
    Pty pty;
    ports_->attachPath(1, pty.path());
    vantik::SerialPort port;
    port.setPortNumber(1);
    QCOMPARE(port.open().kind, Kind::None);

    // Far enough away that a wait which slept through the hang-up would fail the time checks
    // below.
    const auto deadline = Clock::now() + 10s;
    bool reported = false;
    switch (seenBy) {
    case WaitAfterHangUp:
        pty.hangUp();
        reported = !port.waitForBytes(deadline);
        break;
    case WaitDuringHangUp: {
        std::thread plugPuller([&pty] {
            std::this_thread::sleep_for(50ms);
            pty.hangUp();
        });
        reported = !port.waitForBytes(deadline);
        // Joined before any check can return; it also makes the closed master visible here before
        // Pty is destroyed.
        plugPuller.join();
        break;
    }
    case Write:
        pty.hangUp();
        reported = !port.write("A1?S\r");
        break;
    case BytesWaiting:
        pty.hangUp();
        // An idle port answers zero too, so it is hasFailed() below that shows the hang-up was
        // noticed.
        reported = port.bytesWaiting() == 0;
        break;
    }
    QVERIFY(reported);
    QVERIFY(port.hasFailed());
    QVERIFY(Clock::now() < deadline);

    // Stays failed, and never waits out a limit, until closed.
    QVERIFY(!port.waitForBytes(deadline));
    QVERIFY(!port.write("A1?S\r"));
    // The deadline is still seconds away, so a second wait that blocked instead of failing at once
    // would be caught here.
    QVERIFY(Clock::now() < deadline);
    // A failure does not close the port by itself. The owner has to call close(), which also
    // clears the failed state.
    QVERIFY(port.isOpen());
    port.close();
    QVERIFY(!port.hasFailed());
}

// Runs under a QCoreApplication, so no display is needed. The include that follows brings in the
// code moc generates for the class, which has to come after the class because it is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(SerialPortTest)
#include "SerialPortTest.moc"
