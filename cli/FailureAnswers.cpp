#include "FailureAnswers.h"

#include "ExitStatus.h"
#include "InputLines.h"
#include "SignalWatch.h"

namespace vantik::cli {
namespace {

Answer failure(const char* key, const QString& message, int exitStatus)
{
    Answer answer;
    answer.errorKey = QLatin1String(key);
    answer.message = message;
    answer.exitStatus = exitStatus;
    return answer;
}

const char* openFailureKey(PortOpenError::Kind kind)
{
    switch (kind) {
    case PortOpenError::Kind::NotFound:
        return "port-absent";
    case PortOpenError::Kind::InUse:
        return "port-in-use";
    case PortOpenError::Kind::PermissionDenied:
        return "port-denied";
    case PortOpenError::Kind::RouteRefused:
        return "port-route-refused";
    default:
        return "port-failed";
    }
}

} // namespace

Answer PortFailure(const LinkResult& opened)
{
    Answer answer = failure(openFailureKey(opened.openError.kind), PortNotOpenedText(),
                            exit_status::kPortNotOpened);
    answer.reason = opened.box.text; // none for a port that does not exist, as in the window
    answer.device = opened.openError.devicePath;
    return answer;
}

Answer LinkFailure(const LinkResult& exchange)
{
    switch (exchange.error) {
    case LinkError::PortNotOpened:
        return PortFailure(exchange);
    case LinkError::NoStatusReply:
        return failure("no-status-reply", exchange.box.text, exit_status::kFailed);
    case LinkError::NoTextReply:
        return failure("no-text-reply", exchange.box.text, exit_status::kFailed);
    case LinkError::BadStatusReply:
        return failure("bad-status-reply", exchange.box.text, exit_status::kFailed);
    case LinkError::BadTextReply:
        return failure("bad-text-reply", exchange.box.text, exit_status::kFailed);
    default:
        return failure("link-not-ready", QStringLiteral("the link had failed before"),
                       exit_status::kFailed);
    }
}

Answer OutcomeFailure(const AxisOutcome& outcome)
{
    using Failure = AxisOutcome::Failure;
    Answer answer;
    switch (outcome.failure) {
    case Failure::AxisNotSelectable:
        answer = failure("axis-not-selectable", outcome.statusText, exit_status::kFailed);
        break;
    case Failure::AxisBusy:
        answer = failure("axis-busy", QStringLiteral("the axis is busy: nothing was sent"),
                         exit_status::kFailed);
        break;
    case Failure::Timeout:
        answer = failure("timeout", QStringLiteral("the axis did not stop in time: Stop sent"),
                         exit_status::kFailed);
        break;
    case Failure::Link:
    case Failure::None:
    case Failure::Cancelled:
        // A status query that found the link broken says so in the window's status text.
        answer = outcome.link.error == LinkError::NotReady && !outcome.statusText.isEmpty()
                     ? failure("link-not-ready", outcome.statusText, exit_status::kFailed)
                     : LinkFailure(outcome.link);
        break;
    }
    answer.reading = outcome.reading;
    return answer;
}

Answer Interrupted(int signal, bool stopSent)
{
    const QString name = QLatin1String(SignalWatch::Name(signal));
    Answer answer =
        failure("interrupted",
                stopSent ? QStringLiteral("Stop sent on %1").arg(name)
                         : QStringLiteral("interrupted by %1 before the move").arg(name),
                exit_status::ForSignal(signal));
    answer.signal = signal;
    return answer;
}

Answer UsageFailure(const QString& message)
{
    return failure("usage", message, exit_status::kBadUsage);
}

Answer JoggingRefusal()
{
    return failure("jogging", QStringLiteral("the axis is jogging: stop it first"),
                   exit_status::kBadUsage);
}

Answer LineTooLong()
{
    return failure(
        "line-too-long",
        QStringLiteral("a line of more than %1 bytes: refused whole").arg(InputLines::kLongestLine),
        exit_status::kBadUsage);
}

} // namespace vantik::cli
