// The last action of a program that the toolkit ends from inside: it runs on exit() and on a
// fatal message while armed, and never once its owner is gone.

#include "ChildProgram.h"
#include "TestPorts.h"

#include <QProcess>
#include <QTest>
#include <sys/resource.h>

class AbruptEndActionTest : public QObject {
    Q_OBJECT
private slots:
    void runsOnlyWhenTheProgramIsEndedFromInside_data();
    void runsOnlyWhenTheProgramIsEndedFromInside();
};

void AbruptEndActionTest::runsOnlyWhenTheProgramIsEndedFromInside_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("runs");
    QTest::newRow("exit() while armed") << "exit" << true;
    QTest::newRow("a fatal message while armed") << "fatal" << true;
    QTest::newRow("exit() once disarmed") << "exit after disarm" << false;
    QTest::newRow("the return from main") << "return" << false;
}

void AbruptEndActionTest::runsOnlyWhenTheProgramIsEndedFromInside()
{
    QFETCH(QString, how);
    QFETCH(bool, runs);
    vantik::test::TestPorts ports;
    vantik::test::ChildProgram probe(ports, QStringLiteral(VANTIK_PROBE_PATH));
    probe.process.setChildProcessModifier([] {
        const rlimit noCore{0, 0}; // the fatal message aborts
        ::setrlimit(RLIMIT_CORE, &noCore);
    });
    QVERIFY(probe.start({how}));
    QVERIFY(probe.process.waitForFinished(10000));
    QCOMPARE(probe.process.readAllStandardOutput(), QByteArray(runs ? "action\n" : ""));
}

QTEST_GUILESS_MAIN(AbruptEndActionTest)
#include "AbruptEndActionTest.moc"
