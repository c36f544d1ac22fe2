/*
 * Runs each program as a child process, once per row, with a single option and the display
 * variables taken out of its environment. A row passes when the child ends by itself with exit
 * code 0 and its standard output contains the expected text. The environment has to be in place
 * before the child starts.
 */
#include "ChildProgram.h"
#include "TestPorts.h"

#include <QProcess>
#include <QTest>

// Both programs as a script or a package check asks them, with no display: the answers must
// not need one.
class ProgramOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void answersHelpAndVersion_data();
    void answersHelpAndVersion();
};

void ProgramOptionsTest::answersHelpAndVersion_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("output"); // what the answer says, among other things

    const QString control = QStringLiteral(VANTIK_CONTROL_PATH);
    const QString sim = QStringLiteral(VANTIK_SIM_PATH);
    QTest::newRow("vantik-control --version") << control << "--version"
                                              << "vantik-control " VANTIK_VERSION;
    QTest::newRow("vantik-control -v") << control << "-v"
                                       << "vantik-control " VANTIK_VERSION;
    QTest::newRow("vantik-control --help") << control << "--help"
                                           << "--version";
    QTest::newRow("vantik-sim --version") << sim << "--version"
                                          << "vantik-sim " VANTIK_VERSION;
    QTest::newRow("vantik-sim --help") << sim << "--help"
                                       << "--port <N>";
}

void ProgramOptionsTest::answersHelpAndVersion()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    QFETCH(QString, output);
    vantik::test::TestPorts ports; // should the program ever open a port, none leads anywhere
    vantik::test::ChildProgram child(ports, program);
    QProcess& process = child.process;
    QProcessEnvironment env = process.processEnvironment();
    // QT_QPA_PLATFORM goes too: a value such as "offscreen" would let a program that needs a
    // display pass unnoticed.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    process.setProcessEnvironment(env);
    QVERIFY(child.start({option}));
    // A program that ignored the option and kept running would fail here, after ten seconds.
    QVERIFY(process.waitForFinished(10000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString answer = QString::fromLocal8Bit(process.readAllStandardOutput());
    // Only a part has to match, so the help may grow freely; on failure the whole answer is
    // printed.
    QVERIFY2(answer.contains(output), qPrintable(answer));
}

QTEST_GUILESS_MAIN(ProgramOptionsTest)
#include "ProgramOptionsTest.moc"
