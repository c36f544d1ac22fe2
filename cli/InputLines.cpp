/*
 * Cuts lines out of input that arrives in pieces: readAvailable appends to a buffer, and takeLine
 * removes one line per call until it has none to give. Dropping an overlong line can span several
 * reads, so skipping_ remembers it between calls.
 */
#include "InputLines.h"

#include <cerrno>
#include <unistd.h>

namespace vantik::cli {

void InputLines::readAvailable()
{
    char chunk[4096];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got > 0)
        buffer_.append(chunk, got);
    else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        ended_ = true;
}

std::optional<InputLines::Line> InputLines::takeLine()
{
    qsizetype end = buffer_.indexOf('\n');
    if (skipping_) {
        if (end < 0) {
            buffer_.clear();
            return std::nullopt;
        }
        buffer_.remove(0, end + 1);
        skipping_ = false;
        end = buffer_.indexOf('\n');
    }
    // A carriage return at the end is, or may yet turn out to be, part of the line end.
    const qsizetype through = end < 0 ? buffer_.size() : end;
    const bool carriageReturn = through > 0 && buffer_[through - 1] == '\r';
    // The carriage return is not counted: 65536 bytes followed by CR LF still pass, one byte more
    // is refused.
    if (through - (carriageReturn ? 1 : 0) > kLongestLine) {
        if (end < 0) {
            buffer_.clear();
            skipping_ = !ended_;
        } else {
            buffer_.remove(0, end + 1);
        }
        return Line{QString(), true};
    }
    if (end < 0) {
        if (!ended_ || buffer_.isEmpty())
            return std::nullopt;
        // The rest of the buffer is the last line. The removal below then reaches one past the
        // end, which QByteArray cuts to size.
        end = buffer_.size();
    }
    QByteArray line = buffer_.left(end);
    buffer_.remove(0, end + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return Line{QString::fromUtf8(line), false};
}

} // namespace vantik::cli
