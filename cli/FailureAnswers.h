#pragma once

#include "Answer.h"
#include "AxisOutcome.h"

namespace vantik::cli {

// Failures of the link and the stage as answers, in the window's words: the command and axis
// are the caller's to fill in.
Answer PortFailure(const LinkResult& opened);
Answer LinkFailure(const LinkResult& exchange);
// A failed outcome other than Cancelled, with its reading where it has one.
Answer OutcomeFailure(const AxisOutcome& outcome);
// A signal ended the command; stopSent: the axis was moving and got Stop.
Answer Interrupted(int signal, bool stopSent);
Answer UsageFailure(const QString& message);
// A movement the shell refuses while a jog it started goes on.
Answer JoggingRefusal();
// A line of the shell longer than it takes.
Answer LineTooLong();

} // namespace vantik::cli
