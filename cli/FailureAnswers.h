#pragma once

#include "Answer.h"

namespace vantik::cli {

// What a script can tell from the exit status of each kind of failure.
int ExitStatusOf(const Failure& failure);

// A failure as an answer, its reading the answer's: the command and axis are the caller's to
// fill in.
Answer FailureAnswer(const Failure& failure);

// The command's own failures, in its words.
// A signal ended the command; stopSent: the axis was moving and got Stop.
Failure Interrupted(int signal, bool stopSent);
Failure UsageFailure(const QString& message);
// A movement the shell refuses while a jog it started goes on.
Failure JoggingRefusal();
// The shell: a waited move that a stop line ended, and a line that came meanwhile.
Failure StoppedByLine();
// Stop went out, and the query after it got no reply.
Failure StopUnconfirmed(const Failure& query);
Failure BusyWhileWaiting();
// A line of the shell longer than it takes.
Failure LineTooLong();

} // namespace vantik::cli
