#pragma once

#include "Answer.h"

namespace vantik::cli {

// The answer to stop when opening the port failed: for a port in use, what its holder made
// of the Stop request sent to it; any other failure as it is.
Answer StopThroughHolder(const Answer& openFailure);
// What a command of the holder answers once another program's Stop went out in its course:
// its reading stays.
Answer StoppedForAnotherProgram(const Answer& ended);

} // namespace vantik::cli
