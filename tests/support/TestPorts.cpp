/*
 * Gives a test its own set of port links and points XDG_RUNTIME_DIR at them for the whole process.
 * The constructor leaves every link dangling and then checks the routes; attaching replaces a
 * single link, and the destructor puts the variable back. Objects that overlap must end in reverse
 * order of creation, or an outdated directory is restored.
 */
#include "TestPorts.h"

#include "PortDirectory.h"
#include "SimulatedController.h"

#include <QDir>
#include <QFile>
#include <stdexcept>
#include <unistd.h>

namespace vantik::test {

TestPorts::TestPorts()
    : previousRuntimeDir_(qgetenv("XDG_RUNTIME_DIR"))
{
    if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("vantik")))
        throw std::runtime_error("cannot make a runtime directory for the test ports");
    QFile::setPermissions(dir_.filePath(QStringLiteral("vantik")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    for (int n = 1; n <= 5; ++n)
        makeAbsent(n);
    if (!allPortsPrivate())
        throw std::runtime_error("a test port does not lead into the test's own directory");
}

TestPorts::~TestPorts()
{
    // A null array means the variable was not set before, so it is removed again and not left
    // behind as an empty one.
    if (previousRuntimeDir_.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", previousRuntimeDir_);
}

QString TestPorts::linkPath(int n) const
{
    return dir_.filePath(QStringLiteral("vantik/port%1").arg(n));
}

bool TestPorts::allPortsPrivate() const
{
    // The user's link comes before the system's and the built-in device: a port that led
    // anywhere else could reach real hardware. A port refused for the link in it opens nothing.
    if (PortLinkDirectory() != dir_.filePath(QStringLiteral("vantik")))
        return false;
    for (int n = 1; n <= 5; ++n) {
        const PortRoute route = RouteForPort(n);
        const bool ownLink = route.via == PortRoute::Via::UserLink && route.path == linkPath(n);
        // A link of the right kind is not enough: its path must also be this object's own for that
        // number.
        if (!ownLink && route.via != PortRoute::Via::Refused)
            return false;
    }
    return true;
}

void TestPorts::makeAbsent(int n)
{
    ::unlink(QFile::encodeName(linkPath(n)).constData());
    const QByteArray nowhere =
        QFile::encodeName(dir_.filePath(QStringLiteral("nothing-%1").arg(n)));
    // symlink does not replace an existing name, which is why the old link is removed first. The
    // target, such as nothing-3 for port 3, is never created.
    if (::symlink(nowhere.constData(), QFile::encodeName(linkPath(n)).constData()) != 0)
        throw std::runtime_error("cannot make a link to nothing for a test port");
}

void TestPorts::attach(int n, sim::SimulatedController& controller)
{
    ::unlink(QFile::encodeName(linkPath(n)).constData());
    QString error;
    if (!controller.publish(linkPath(n), &error))
        throw std::runtime_error(error.toStdString());
}

void TestPorts::attachPath(int n, const QString& devicePath)
{
    ::unlink(QFile::encodeName(linkPath(n)).constData());
    if (::symlink(QFile::encodeName(devicePath).constData(),
                  QFile::encodeName(linkPath(n)).constData()) != 0)
        throw std::runtime_error("cannot link a test port to its device");
}

} // namespace vantik::test
