#include "ProgramSide.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using vantik::test::ProgramSide;

namespace {

bool exists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// vantik-sim with its own runtime directory, so that its port links are the test's alone.
class SimProcess {
public:
    SimProcess()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        process.setProcessEnvironment(env);
    }
    ~SimProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QString portDirectory() const { return dir.filePath(QStringLiteral("vantik")); }
    QString link(int n) const { return portDirectory() + QStringLiteral("/port%1").arg(n); }

    QTemporaryDir dir;
    QProcess process;
};

} // namespace

class VantikSimTest : public QObject {
    Q_OBJECT
private slots:
    void servesItsPortUntilTerminated();
    void refusesALinkToAnotherDevice();
    void rejectsBadArguments_data();
    void rejectsBadArguments();
};

void VantikSimTest::servesItsPortUntilTerminated()
{
    SimProcess sim;
    sim.process.start(QStringLiteral(VANTIK_SIM_PATH),
                      {QStringLiteral("--port"), QStringLiteral("2"),
                       QStringLiteral("--absent-axes"), QStringLiteral("3")});
    QVERIFY(sim.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(exists(sim.link(2)), 10000);

    {
        ProgramSide program(sim.link(2));
        QVERIFY(program.isOpen());
        program.send("A1?S\r");
        QCOMPARE(program.read(2), QByteArray("0\r"));
        program.send("A3?IB\r");
        QCOMPARE(program.read(2), QByteArray("\x00\r", 2));
    }
    QByteArray output;
    QTRY_VERIFY_WITH_TIMEOUT(
        (output += sim.process.readAllStandardOutput()).contains("A3?IB -> 0x00 CR"), 10000);
    QVERIFY(output.contains("A1?S -> \"0\" CR"));

    sim.process.terminate();
    QVERIFY(sim.process.waitForFinished(10000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.process.exitCode(), 0);
    QVERIFY(!exists(sim.link(2)));
}

void VantikSimTest::refusesALinkToAnotherDevice()
{
    SimProcess sim;
    QVERIFY(QDir(sim.dir.path()).mkdir(QStringLiteral("vantik")));
    QFile::setPermissions(sim.portDirectory(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(::symlink("/dev/null", QFile::encodeName(sim.link(1)).constData()) == 0);

    sim.process.start(QStringLiteral(VANTIK_SIM_PATH),
                      {QStringLiteral("--port"), QStringLiteral("1")});
    QVERIFY(sim.process.waitForFinished(10000));
    QVERIFY(sim.process.exitCode() != 0);
    QVERIFY(sim.process.readAllStandardError().contains("port1"));
    QCOMPARE(QFile::symLinkTarget(sim.link(1)), QStringLiteral("/dev/null"));
}

void VantikSimTest::rejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("no port") << QStringList{};
    QTest::newRow("port 0") << QStringList{"--port", "0"};
    QTest::newRow("port 6") << QStringList{"--port", "6"};
    QTest::newRow("port not a number") << QStringList{"--port", "one"};
    QTest::newRow("absent axis 7") << QStringList{"--port", "1", "--absent-axes", "2,7"};
    QTest::newRow("unknown option") << QStringList{"--port", "1", "--fast"};
}

void VantikSimTest::rejectsBadArguments()
{
    QFETCH(QStringList, arguments);

    SimProcess sim;
    sim.process.start(QStringLiteral(VANTIK_SIM_PATH), arguments);
    QVERIFY(sim.process.waitForFinished(10000));
    QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
    QVERIFY(sim.process.exitCode() != 0);
    QVERIFY(!sim.process.readAllStandardError().isEmpty());
    QVERIFY(!exists(sim.link(1)));
}

QTEST_GUILESS_MAIN(VantikSimTest)
#include "VantikSimTest.moc"
