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
    // Longer lines are refused whole: no part of one may be read as a command.
    static constexpr qsizetype kLongestLine = 64 * 1024;

    struct Line {
        QString text;         // without its line end (LF, or CR LF)
        bool tooLong = false; // longer than kLongestLine: text is empty, the line is discarded
    };

    explicit InputLines(int fd)
        : fd_(fd)
    {
    }

    int fd() const { return fd_; }
    // One read of what is waiting.
    void readAvailable();
    // The next whole line; at the end of input also a last line that lacks its line end. A line
    // that grows too long is given once, as soon as it has, and its rest is dropped as it comes.
    std::optional<Line> takeLine();
    // The input has ended and every line has been taken.
    bool ended() const { return ended_ && buffer_.isEmpty(); }

private:
    int fd_;
    QByteArray buffer_;
    bool ended_ = false;
    bool skipping_ = false; // dropping the rest of a line that was too long
};

} // namespace vantik::cli
