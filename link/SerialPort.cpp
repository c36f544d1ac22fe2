#include "SerialPort.h"

#include "PortDirectory.h"
#include "SimulatorClaim.h"

#include <QFile>
#include <QSerialPort>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace vantik {
namespace {

QString systemText(int systemError)
{
    return QString::fromLocal8Bit(std::strerror(systemError));
}

PortOpenError refused(const QString& refusal, const QString& devicePath)
{
    PortOpenError error;
    error.kind = PortOpenError::Kind::RouteRefused;
    error.devicePath = devicePath;
    error.refusal = refusal;
    return error;
}

PortOpenError failure(int systemError, const QString& devicePath)
{
    PortOpenError error;
    error.kind = ClassifyOpenError(systemError);
    error.systemError = systemError;
    error.devicePath = devicePath;
    error.systemText = systemText(systemError);
    return error;
}

// Where the path leads, so that QSerialPort's lock file carries the device's own name and
// two programs reaching one device by different links still exclude each other.
QString resolvedDevicePath(const QString& path)
{
    char* resolved = ::realpath(QFile::encodeName(path).constData(), nullptr);
    if (!resolved)
        return path;
    const QString result = QFile::decodeName(resolved);
    std::free(resolved);
    return result;
}

// The descriptor that learns errno before QSerialPort can merge it into its own codes.
class Probe {
public:
    explicit Probe(const QString& devicePath)
        : fd_(::open(QFile::encodeName(devicePath).constData(),
                     O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
        , error_(fd_ < 0 ? errno : 0)
    {
        termios settings{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &settings) != 0)
            error_ = errno;
    }
    ~Probe()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    int error() const { return error_; }
    int fd() const { return fd_; }

private:
    int fd_;
    int error_;
};

// A USB adapter holds received bytes for up to 16 ms before it passes them on; in low-latency
// mode its driver passes them on at once. Pseudo-terminals and built-in ports have no such
// mode (ENOTTY, EINVAL) and need none; nothing is lost without it but time.
void askForLowLatency(int fd)
{
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0 || (serial.flags & ASYNC_LOW_LATENCY))
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial);
}

} // namespace

PortOpenError::Kind ClassifyOpenError(int systemError)
{
    switch (systemError) {
    case 0:
        return PortOpenError::Kind::None;
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case EIO:
        return PortOpenError::Kind::NotFound;
    case EBUSY:
        return PortOpenError::Kind::InUse;
    case EACCES:
    case EPERM:
        return PortOpenError::Kind::PermissionDenied;
    default:
        return PortOpenError::Kind::Other;
    }
}

struct SerialPort::Impl {
    int portNumber = 1;
    QString devicePath; // empty: the port number's device
    qint32 baudRate = 9600;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort port;
    bool failed = false;
    // Bytes go through the descriptor itself: QSerialPort's own reads and writes need the
    // notifiers of the thread that made it, and a caller may be on another thread.
    QByteArray input;  // read from the system, not yet by the caller
    QByteArray output; // written by the caller, not yet taken by the system
    // Bytes waiting as the caller last saw them; only more than these wake a wait.
    qint64 seenByCaller = 0;
    std::optional<DeviceIdentity> opened; // by the last successful open
    StopService::StopWanted stopWanted;
    std::unique_ptr<StopService> stopService; // while open, for an owner that serves Stop

    int fd() const { return static_cast<int>(port.handle()); }
    bool usable() const { return port.isOpen() && !failed; }

    // Moves what the system holds into input. A hung-up line polls readable and has nothing to
    // read, or polls as hung up.
    void takeInput()
    {
        if (!usable())
            return;
        // What QSerialPort read for itself, in an event loop of its thread, came first.
        if (port.bytesAvailable() > 0)
            input += port.readAll();
        for (;;) {
            pollfd line{fd(), POLLIN, 0};
            const int ready = ::poll(&line, 1, 0);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return;
            if (line.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                failed = true;
                return;
            }
            char bytes[4096];
            const ssize_t got = ::read(fd(), bytes, sizeof bytes);
            if (got > 0) {
                input.append(bytes, got);
                // A short read took all there was.
                if (got < static_cast<ssize_t>(sizeof bytes))
                    return;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                return;
            failed = true;
            return;
        }
    }

    // Hands the system as much of output as it takes now.
    void giveOutput()
    {
        while (usable() && !output.isEmpty()) {
            const ssize_t put =
                ::write(fd(), output.constData(), static_cast<size_t>(output.size()));
            if (put > 0) {
                output.remove(0, put);
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && errno != EAGAIN)
                failed = true;
            return;
        }
    }

    void forgetBytes()
    {
        input.clear();
        output.clear();
        seenByCaller = 0;
    }
};

SerialPort::SerialPort()
    : impl_(std::make_unique<Impl>())
{
    Impl* impl = impl_.get();
    QObject::connect(&impl->port, &QSerialPort::errorOccurred, &impl->port,
                     [impl](QSerialPort::SerialPortError error) {
                         if (error == QSerialPort::ResourceError ||
                             error == QSerialPort::ReadError || error == QSerialPort::WriteError)
                             impl->failed = true;
                     });
}

SerialPort::~SerialPort()
{
    close();
}

void SerialPort::setPortNumber(int portNumber)
{
    impl_->portNumber = portNumber;
    impl_->devicePath.clear();
}

void SerialPort::setDevicePath(const QString& devicePath)
{
    impl_->devicePath = devicePath;
}

int SerialPort::portNumber() const
{
    return impl_->portNumber;
}

bool SerialPort::setSettings(const QString& settings)
{
    const QStringList fields = settings.split(QLatin1Char(','));
    if (fields.size() != 4)
        return false;

    bool ok = false;
    const qlonglong baudRate = fields[0].trimmed().toLongLong(&ok, 10);
    if (!ok || baudRate <= 0 || baudRate > INT_MAX)
        return false;

    const QString parityText = fields[1].trimmed().toUpper();
    QSerialPort::Parity parity;
    if (parityText == QLatin1String("N"))
        parity = QSerialPort::NoParity;
    else if (parityText == QLatin1String("E"))
        parity = QSerialPort::EvenParity;
    else if (parityText == QLatin1String("O"))
        parity = QSerialPort::OddParity;
    else if (parityText == QLatin1String("M"))
        parity = QSerialPort::MarkParity;
    else if (parityText == QLatin1String("S"))
        parity = QSerialPort::SpaceParity;
    else
        return false;

    const int dataBits = fields[2].trimmed().toInt(&ok, 10);
    if (!ok || dataBits < 5 || dataBits > 8)
        return false;

    const QString stopText = fields[3].trimmed();
    QSerialPort::StopBits stopBits;
    if (stopText == QLatin1String("1"))
        stopBits = QSerialPort::OneStop;
    else if (stopText == QLatin1String("1.5"))
        stopBits = QSerialPort::OneAndHalfStop;
    else if (stopText == QLatin1String("2"))
        stopBits = QSerialPort::TwoStop;
    else
        return false;

    impl_->baudRate = static_cast<qint32>(baudRate);
    impl_->parity = parity;
    impl_->dataBits = static_cast<QSerialPort::DataBits>(dataBits);
    impl_->stopBits = stopBits;
    return true;
}

PortOpenError SerialPort::open()
{
    return open(std::nullopt);
}

PortOpenError SerialPort::reopen()
{
    return open(impl_->opened);
}

std::optional<DeviceIdentity> SerialPort::identity() const
{
    return impl_->opened;
}

PortOpenError SerialPort::open(const std::optional<DeviceIdentity>& required)
{
    QString path = impl_->devicePath;
    if (path.isEmpty()) {
        const PortRoute route = RouteForPort(impl_->portNumber);
        if (route.via == PortRoute::Via::Refused)
            return refused(route.refusal, QString());
        path = route.path;
    }
    const QString devicePath = resolvedDevicePath(path);
    if (isOpen())
        return failure(EALREADY, devicePath);
    const QString what = impl_->devicePath.isEmpty()
                             ? QStringLiteral("port %1").arg(impl_->portNumber)
                             : impl_->devicePath;
    // Looked at before any open, so that another device is not even probed.
    if (required) {
        const std::optional<DeviceIdentity> now = IdentityOf(path);
        if (now != required)
            return refused(DeviceChangedRefusal(what, now, *required), devicePath);
    }

    // Held until QSerialPort has the device, so that the last descriptor never closes in
    // between: that would drop DTR and RTS and raise them again, a pulse the controller sees.
    const Probe probe(devicePath);
    if (probe.error() != 0)
        return failure(probe.error(), devicePath);
    // And again on what was opened, in case the link changed in between.
    if (required && IdentityOfOpen(probe.fd(), devicePath) != required)
        return refused(DeviceChangedRefusal(what, IdentityOf(path), *required), devicePath);
    // Looked at again while the probe holds the terminal: its number cannot pass to another
    // terminal now, so what the record says still holds when QSerialPort configures it.
    if (SimulatorClaimOn(path) == SimulatorClaimState::Abandoned)
        return refused(AbandonedLinkRefusal(path, devicePath), devicePath);

    QSerialPort& port = impl_->port;
    port.setPortName(devicePath);
    port.setBaudRate(impl_->baudRate);
    port.setParity(impl_->parity);
    port.setDataBits(impl_->dataBits);
    port.setStopBits(impl_->stopBits);
    port.setFlowControl(QSerialPort::NoFlowControl);
    if (!port.open(QIODevice::ReadWrite)) {
        const int systemError = errno;
        switch (port.error()) {
        case QSerialPort::PermissionError:
            // The probe was let in, so what refused us is the lock file of another program.
            return failure(EBUSY, devicePath);
        case QSerialPort::DeviceNotFoundError:
            return failure(ENOENT, devicePath);
        default:
            return failure(systemError != 0 ? systemError : EIO, devicePath);
        }
    }

    // TIOCEXCL, which QSerialPort sets, does not stop root; an advisory lock stops everyone who
    // asks for one. Reported as EBUSY, the errno that an exclusive open gives.
    if (::flock(static_cast<int>(port.handle()), LOCK_EX | LOCK_NB) != 0) {
        const int systemError = errno;
        port.close();
        return failure(systemError == EWOULDBLOCK ? EBUSY : systemError, devicePath);
    }
    askForLowLatency(static_cast<int>(port.handle()));
    impl_->failed = false;
    impl_->forgetBytes();
    impl_->opened = IdentityOfOpen(static_cast<int>(port.handle()), devicePath);
    if (impl_->stopWanted)
        impl_->stopService = std::make_unique<StopService>(devicePath, impl_->stopWanted);

    PortOpenError opened;
    opened.devicePath = devicePath;
    return opened;
}

void SerialPort::close()
{
    impl_->stopService.reset();
    if (impl_->port.isOpen())
        impl_->port.close();
    impl_->forgetBytes();
    impl_->failed = false;
}

bool SerialPort::isOpen() const
{
    return impl_->port.isOpen();
}

qint64 SerialPort::bytesWaiting()
{
    impl_->takeInput();
    impl_->giveOutput();
    impl_->seenByCaller = impl_->input.size();
    return impl_->seenByCaller;
}

QByteArray SerialPort::readAll()
{
    impl_->takeInput();
    impl_->seenByCaller = 0;
    return std::exchange(impl_->input, QByteArray());
}

void SerialPort::discardInput()
{
    impl_->seenByCaller = 0;
    impl_->input.clear();
    if (!impl_->port.isOpen())
        return;
    if (impl_->port.bytesAvailable() > 0)
        impl_->port.readAll();
    ::tcflush(impl_->fd(), TCIFLUSH);
}

bool SerialPort::write(const QByteArray& bytes)
{
    if (!impl_->usable())
        return false;
    impl_->output += bytes;
    impl_->giveOutput();
    return !impl_->failed;
}

bool SerialPort::waitForBytes(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    Impl& impl = *impl_;
    for (;;) {
        // Bytes the caller has counted already are no news: waking for them would spin.
        impl.takeInput();
        impl.giveOutput();
        if (impl.input.size() > impl.seenByCaller)
            return true;
        if (!impl.usable())
            return false;
        const auto left = deadline - steady_clock::now();
        if (left <= steady_clock::duration::zero())
            return false;
        // Rounded up: a remainder rounded down to 0 ms would return at once, again and again.
        const auto ms = ceil<milliseconds>(left).count();
        const short events = impl.output.isEmpty() ? POLLIN : POLLIN | POLLOUT;
        pollfd line{impl.fd(), events, 0};
        ::poll(&line, 1, static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX)));
    }
}

bool SerialPort::hasFailed() const
{
    return impl_->failed;
}

void SerialPort::serveStopRequests(StopService::StopWanted stopWanted)
{
    impl_->stopWanted = std::move(stopWanted);
}

} // namespace vantik
