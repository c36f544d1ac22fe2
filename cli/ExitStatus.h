#pragma once

namespace vantik::cli {

// What a script can tell from the exit status alone.
namespace exit_status {
constexpr int kSuccess = 0;
// No answer in time, the line broke, the axis cannot be selected or is busy, a move outlasted
// its time, the answer could not be written.
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;      // invalid command line or number: nothing was opened or sent
constexpr int kPortNotOpened = 3; // absent, in use or not allowed
// A signal that ended the command: 128 plus its number (130 for SIGINT, 143 SIGTERM, 129 SIGHUP,
// 131 SIGQUIT; 148 for a move that Ctrl-Z interrupted, once continued).
constexpr int ForSignal(int signal)
{
    return 128 + signal;
}
} // namespace exit_status

} // namespace vantik::cli
