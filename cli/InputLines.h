#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vantik::cli {

// Lines from a descriptor that is read only when a wait has found it readable, so that the
// shell can watch its input, signals and a moving axis at once. The descriptor is left
// blocking: it may be shared with the terminal's other users.
class InputLines {
public:
    explicit InputLines(int fd)
        : fd_(fd)
    {
    }

    int fd() const { return fd_; }
    // One read of what is waiting.
    void readAvailable();
    // The next whole line without its line end; at the end of input also a last line that
    // lacks one.
    std::optional<QString> takeLine();
    // The input has ended and every line has been taken.
    bool ended() const { return ended_ && buffer_.isEmpty(); }

private:
    int fd_;
    QByteArray buffer_;
    bool ended_ = false;
};

} // namespace vantik::cli
