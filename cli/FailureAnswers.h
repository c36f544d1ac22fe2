#pragma once

#include "Answer.h"
#include "Stage.h"

namespace vantik::cli {

// Failures of the link and the stage as answers, in the window's words: the command and axis
// are the caller's to fill in.
Answer PortFailure(const LinkResult& opened);
Answer LinkFailure(const LinkResult& exchange);
Answer StatusFailure(const StatusReading& reading);
// A signal ended the command; stopSent: the axis was moving and got Stop.
Answer Interrupted(int signal, bool stopSent);
Answer UsageFailure(const QString& message);
// A movement the shell refuses while a jog it started goes on.
Answer JoggingRefusal();

} // namespace vantik::cli
