#pragma once

namespace vantik {
class StageSession;
}

namespace vantik::python {

// SIGTERM, SIGHUP and SIGQUIT end a Python program by default without any code of its own
// running, so a move of ours would run on. For each of them whose action is still the default
// when the module loads, a handler of ours notes it; a thread of ours then has Stop sent on
// every session whose move may run, between two exchanges, and ends the process by that same
// signal with its default action, as it would have ended. A handler the program installs,
// before or after, is left alone and replaces ours.
void StopOnEndingSignals();

// The sessions such a signal stops, while they are open.
void WatchSession(StageSession* session);
void UnwatchSession(StageSession* session);

} // namespace vantik::python
