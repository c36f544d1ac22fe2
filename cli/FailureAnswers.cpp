/*
 * Settles which exit status each kind of failure gives, and builds the failures and failed answers
 * that commands report. An Answer takes its status from ExitStatusOf, so the kind chosen by a
 * builder here decides what a script sees.
 */
#include "FailureAnswers.h"

#include "ExitStatus.h"
#include "InputLines.h"
#include "SignalWatch.h"

namespace vantik::cli {

int ExitStatusOf(const Failure& failure)
{
    // Has no default, so a compiler that warns about unhandled enum values can point at a new
    // kind. The return below covers a value outside the list.
    switch (failure.kind) {
    case FailureKind::PortAbsent:
    case FailureKind::PortInUse:
    case FailureKind::PortDenied:
    case FailureKind::PortRouteRefused:
    case FailureKind::PortFailed:
        return exit_status::kPortNotOpened;
    case FailureKind::NoStatusReply:
    case FailureKind::NoTextReply:
    case FailureKind::BadStatusReply:
    case FailureKind::BadTextReply:
    case FailureKind::LinkNotReady:
    case FailureKind::AxisNotSelectable:
    case FailureKind::AxisBusy:
    case FailureKind::Timeout:
    case FailureKind::Stopped:
    case FailureKind::StopNotDelivered:
    case FailureKind::StopUnconfirmed:
    case FailureKind::TooSlow:
        return exit_status::kFailed;
    case FailureKind::Interrupted:
        // Needs the signal number set in the failure: SIGTERM, 15, gives 143.
        return exit_status::ForSignal(failure.signal);
    case FailureKind::InvalidNumber:
    case FailureKind::Usage:
    case FailureKind::Jogging:
    case FailureKind::SoftLimit:
    case FailureKind::NoProfile:
    case FailureKind::UnknownPosition:
    case FailureKind::TooFar:
    case FailureKind::BadProfile:
    case FailureKind::LineTooLong:
        return exit_status::kBadUsage;
    }
    return exit_status::kFailed;
}

int Answer::exitStatus() const
{
    return failure ? ExitStatusOf(*failure) : exit_status::kSuccess;
}

Answer FailureAnswer(const Failure& failure)
{
    Answer answer;
    answer.failure = failure;
    // Carries the last reading over, so the position can still be shown beside the failure.
    answer.reading = failure.reading;
    return answer;
}

Failure Interrupted(int signal, bool stopSent)
{
    const QString name = QLatin1String(SignalWatch::Name(signal));
    Failure failure =
        MakeFailure(FailureKind::Interrupted,
                    stopSent ? QStringLiteral("Stop sent on %1").arg(name)
                             : QStringLiteral("interrupted by %1 before the move").arg(name));
    // ExitStatusOf computes the status from this number, not from the name in the message.
    failure.signal = signal;
    return failure;
}

Failure UsageFailure(const QString& message)
{
    return MakeFailure(FailureKind::Usage, message);
}

Failure JoggingRefusal()
{
    return MakeFailure(FailureKind::Jogging, QStringLiteral("the axis is jogging: stop it first"));
}

Failure StoppedByLine()
{
    return MakeFailure(FailureKind::Stopped, QStringLiteral("Stop sent on a stop line"));
}

// Starts from a copy of the query's failure, keeping its other fields. The new kind also changes
// the status: a query that failed with PortFailed would give 3, this gives 1.
Failure StopUnconfirmed(const Failure& query)
{
    Failure unconfirmed = query;
    unconfirmed.kind = FailureKind::StopUnconfirmed;
    unconfirmed.message = QStringLiteral("Stop sent; the controller did not answer the query "
                                         "after it (%1)")
                              .arg(query.message);
    return unconfirmed;
}

// Gives status 1 through AxisBusy, whereas JoggingRefusal gives 2.
Failure BusyWhileWaiting()
{
    return MakeFailure(
        FailureKind::AxisBusy,
        QStringLiteral("a move is being waited for: line not run (stop ends the move)"));
}

Failure LineTooLong()
{
    return MakeFailure(
        FailureKind::LineTooLong,
        QStringLiteral("a line of more than %1 bytes: refused whole").arg(InputLines::kLongestLine));
}

} // namespace vantik::cli
