#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vantik::sim {
class SimulatedController;
}

namespace vantik::test {

// A private runtime directory in which ports 1 to 5 all lead nowhere until a simulated
// controller is attached, so that no test can reach a real serial device.
class TestPorts {
public:
    TestPorts();
    ~TestPorts();

    // Publishes the controller as port number n.
    void attach(int n, sim::SimulatedController& controller);
    // Makes port n a link to devicePath (a pseudo-terminal of the test's own, say).
    void attachPath(int n, const QString& devicePath);
    // Makes port n a link to nothing: a port that does not exist.
    void makeAbsent(int n);
    QString linkPath(int n) const;
    QString runtimeDirectory() const { return dir_.path(); }
    // Every port number leads into this directory or is refused, so a child started now cannot
    // reach a real serial device.
    bool allPortsPrivate() const;

private:
    QTemporaryDir dir_;
    QByteArray previousRuntimeDir_;
};

} // namespace vantik::test
