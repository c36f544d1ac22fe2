#pragma once

#include "AxisOutcome.h"
#include "ProfileMoves.h"

#include <QString>

namespace vantik::tango {

// A failure as a client of the server sees it: the stable key scripts test (the reason of the
// DevFailed), and the words for a person.
struct Failure {
    QString key;
    QString message;
};

// The keys are those the vantik command answers with, so that a script reads one vocabulary.
Failure FailureOf(const LinkResult& link);
Failure FailureOf(const AxisOutcome& outcome);
Failure FailureOf(const MovePlan& refused);
Failure InvalidNumber(const QString& message);
// A move that a Stop asked for after it overtook: nothing was sent.
Failure StoppedFirst();

} // namespace vantik::tango
