/*
 * Launches a program whose environment points at the test's runtime directory, so that it finds
 * the test's ports and not the user's. The constructor only prepares; start checks the port routes
 * before launching, and the destructor ends whatever still runs.
 */
#include "ChildProgram.h"

#include "TestPorts.h"

namespace vantik::test {

// Keeps a reference to ports, which must therefore outlive this object.
ChildProgram::ChildProgram(const TestPorts& ports, const QString& path)
    : ports_(ports)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), ports.runtimeDirectory());
    // The user's own axis profiles must not shape a test's moves.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), ports.runtimeDirectory() + QStringLiteral("/config"));
    process.setProcessEnvironment(env);
    process.setProgram(path);
}

ChildProgram::~ChildProgram()
{
    kill();
}

bool ChildProgram::start(const QStringList& arguments)
{
    if (!ports_.allPortsPrivate())
        return false;
    process.setArguments(arguments);
    process.start();
    return process.waitForStarted();
}

void ChildProgram::kill()
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.kill();
    process.waitForFinished();
}

} // namespace vantik::test
