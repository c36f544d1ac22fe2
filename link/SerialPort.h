#pragma once

#include "DeviceIdentity.h"
#include "StopService.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace vantik {

// Why opening a port failed. Classified from the device path and errno, since QSerialPort's own
// error codes merge a missing device, a busy one and a denied one.
struct PortOpenError {
    enum class Kind {
        None,             // opened
        NotFound,         // no such device, a link to nothing, or a node with no port behind it
        InUse,            // another program holds it (exclusive open, lock file or flock)
        PermissionDenied, // the user may not open it
        RouteRefused,     // the port number names no device that can be trusted (see refusal)
        Other,
    };
    Kind kind = Kind::None;
    int systemError = 0; // errno behind kind; 0 for None
    QString devicePath;  // the device opened, links followed where they lead anywhere
    QString systemText;  // the system's own text for systemError
    QString refusal;     // for RouteRefused, for a person: why, and what was not opened
};

// The serial port the controller link drives, over QSerialPort: one port number at a time,
// bytes in and out, nothing interpreted. Every call returns at once except waitForBytes.
// One call at a time: open() and close() on the thread that made the port, the others on any
// thread (bytes go through the descriptor, not through QSerialPort's notifiers).
class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // The port number (1 to 5) that the next open() opens; see RouteForPort. A link that a
    // simulated controller left behind is refused, also when given as a device path.
    void setPortNumber(int portNumber);
    int portNumber() const;
    // A device that the next open() opens instead of a port number's; setPortNumber undoes it.
    void setDevicePath(const QString& devicePath);

    // Line settings as "baud,parity,data bits,stop bits", e.g. "9600,N,8,1"; applied at the next
    // open(). False, and nothing changed, when the text is not understood.
    bool setSettings(const QString& settings);

    // Opens the port with the settings, no flow control, DTR and RTS as the system raises them,
    // the driver's low-latency mode where it has one, and an advisory flock so that no other
    // program shares it. Bytes already waiting are kept
    // (discardInput() drops them). An open port must be closed first.
    PortOpenError open();
    // Opens again what the last successful open() opened, only if the port number or path still
    // leads to that very device; else RouteRefused, naming both, and nothing is opened (nor
    // probed). As open() when nothing was opened before.
    PortOpenError reopen();
    void close();
    bool isOpen() const;
    // The device the last successful open() reached; kept after close().
    std::optional<DeviceIdentity> identity() const;

    // Bytes received and not yet read.
    qint64 bytesWaiting();
    // Returns and removes every byte waiting, possibly none.
    QByteArray readAll();
    void discardInput();
    // Queues bytes and hands as many as it can to the system at once, the rest at the next
    // call. False when the port is not open or has failed.
    bool write(const QByteArray& bytes);

    // Waits without running the event loop until more bytes are waiting than bytesWaiting() or
    // readAll() last reported (true, at once if they are there already), the deadline has
    // passed or the port has failed (false).
    bool waitForBytes(std::chrono::steady_clock::time_point deadline);

    // The port hung up (device removed, peer gone) or a read or write failed since it opened.
    bool hasFailed() const;

    // From the next open() on, while the port is open, Stop requests of other programs are
    // served for it (see StopService) and handed to stopWanted.
    void serveStopRequests(StopService::StopWanted stopWanted);

private:
    struct Impl;
    PortOpenError open(const std::optional<DeviceIdentity>& required);
    std::unique_ptr<Impl> impl_;
};

// How an errno from opening or first configuring a device is classified (EIO from the first
// terminal call on a node with no port behind it means NotFound).
PortOpenError::Kind ClassifyOpenError(int systemError);

} // namespace vantik
