#include "InputLines.h"

#include <cerrno>
#include <unistd.h>

namespace vantik::cli {
namespace {

// A longer line is taken as it stands (and refused) rather than held without end.
constexpr qsizetype kLongestLine = 64 * 1024;

} // namespace

void InputLines::readAvailable()
{
    char chunk[4096];
    const ssize_t got = ::read(fd_, chunk, sizeof chunk);
    if (got > 0)
        buffer_.append(chunk, got);
    else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        ended_ = true;
}

std::optional<QString> InputLines::takeLine()
{
    qsizetype end = buffer_.indexOf('\n');
    qsizetype next = end + 1;
    if (end < 0) {
        if (!ended_ && buffer_.size() < kLongestLine)
            return std::nullopt;
        if (buffer_.isEmpty())
            return std::nullopt;
        end = next = std::min(buffer_.size(), kLongestLine);
    }
    QByteArray line = buffer_.left(end);
    buffer_.remove(0, next);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace vantik::cli
