#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

namespace vantik::test {

class TestPorts;

// One of our programs in a process of its own, on the test's ports, with the configuration
// directory config/ beside them; killed should the test end while it still runs.
class ChildProgram {
public:
    ChildProgram(const TestPorts& ports, const QString& path);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // Refused unless every port leads into the test's own directory.
    bool start(const QStringList& arguments = {});
    void kill();

    QProcess process;

private:
    const TestPorts& ports_;
};

} // namespace vantik::test
