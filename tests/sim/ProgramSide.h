#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace vantik::test {

// The program's end of a pseudo-terminal, opened the way a serial port layer opens a device:
// plain POSIX, raw, non-blocking.
class ProgramSide {
public:
    explicit ProgramSide(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(),
                     O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios t{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cc[VMIN] = 0;
            t.c_cc[VTIME] = 0;
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~ProgramSide() { close(); }
    ProgramSide(const ProgramSide&) = delete;
    ProgramSide& operator=(const ProgramSide&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool send(const QByteArray& bytes)
    {
        return ::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    }

    // Reads until count bytes have come or the time is up; returns what came.
    QByteArray read(int count, std::chrono::milliseconds within = std::chrono::seconds(5))
    {
        QByteArray got;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (got.size() < count) {
            const QByteArray piece = readSome(count - static_cast<int>(got.size()), deadline);
            if (piece.isEmpty())
                break;
            got += piece;
        }
        return got;
    }

    // One read of at most max bytes, once something has come before the deadline.
    QByteArray readSome(int max, std::chrono::steady_clock::time_point deadline)
    {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return {};
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            QByteArray buffer(max, '\0');
            const ssize_t n = ::read(fd_, buffer.data(), static_cast<size_t>(max));
            if (n <= 0)
                return {};
            buffer.truncate(static_cast<int>(n));
            return buffer;
        }
    }

    // True when something arrives within the time.
    bool readable(std::chrono::milliseconds within)
    {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(within.count())) > 0;
    }

private:
    int fd_ = -1;
};

} // namespace vantik::test
