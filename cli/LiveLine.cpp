#include "LiveLine.h"

#include <cstdio>
#include <unistd.h>

namespace vantik::cli {
namespace {

// Back to the start of the line and clear it.
constexpr const char* kClearLine = "\r\033[K";

} // namespace

LiveLine::LiveLine(bool wanted)
    : terminal_(wanted && ::isatty(STDERR_FILENO) == 1)
{
}

void LiveLine::show(const QString& text)
{
    if (!terminal_)
        return;
    std::fputs(kClearLine, stderr);
    std::fputs(text.toUtf8().constData(), stderr);
    std::fflush(stderr);
    shown_ = true;
}

void LiveLine::erase()
{
    if (!shown_)
        return;
    std::fputs(kClearLine, stderr);
    std::fflush(stderr);
    shown_ = false;
}

} // namespace vantik::cli
