#pragma once

#include "Answer.h"
#include "AxisOutcome.h"
#include "ProfileMoves.h"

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
// A move that the axis profile does not let out: nothing of it was sent.
Answer PlanRefusal(const MovePlan& plan);
Answer BadProfile(const ProfileError& error);
Answer NoProfileForDevice();
// The shell: a waited move that a stop line ended, and a line that came meanwhile.
Answer StoppedByLine();
Answer BusyWhileWaiting();
Answer LineTooLong();

} // namespace vantik::cli
