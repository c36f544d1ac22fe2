#pragma once

#include "Request.h"

namespace vantik::cli {

// vantik shell: commands from standard input, one a line, over one open port, each answered
// with exactly one line on standard output (one for each axis of an axis list). Returns the
// exit status.
//
// It connects first and ends at once, with one line, if that fails. A line that cannot be
// taken is answered with an error and the shell goes on (a line too long to take is refused
// whole, with one answer); an empty line or a comment (#) is
// passed over without an answer. A link that has failed is opened again for the next line, as
// choosing the port again does in the window. When the input ends while a jog it started goes
// on, it sends Stop first; so it does when its answers can no longer be written, and then
// exits with 1. Ctrl-Z stops such a jog before the shell suspends.
//
// While a move is waited for, it reads on: a stop line sends Stop at once, and the move's answer
// says it was stopped, followed by the stop line's own; every other line that comes meanwhile
// is answered at once with axis-busy and not run. Lines already waiting when the move started
// are the script's next ones, not a call to stop: they run after it, in order.
int RunShell(const Request& shell);

} // namespace vantik::cli
