/*
 * Runs a program with DISPLAY replaced in the child's environment only, and waits up to 30 seconds
 * for it to exit.
 */
#include "OnDisplay.h"

#include <QProcess>
#include <QTest>

namespace vantik::test {

bool runOnDisplay(const QString& display, const QString& program, const QStringList& arguments,
                  QByteArray* output)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // After a timeout the program may still be running; the QProcess destructor kills it on
    // return.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace vantik::test
