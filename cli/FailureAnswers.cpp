#include "FailureAnswers.h"

#include "ExitStatus.h"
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
        return failure("no-status-reply", exchange.box.text, exit_status::kLinkFailed);
    case LinkError::NoTextReply:
        return failure("no-text-reply", exchange.box.text, exit_status::kLinkFailed);
    case LinkError::BadStatusReply:
        return failure("bad-status-reply", exchange.box.text, exit_status::kLinkFailed);
    case LinkError::BadTextReply:
        return failure("bad-text-reply", exchange.box.text, exit_status::kLinkFailed);
    default:
        return failure("link-not-ready", QStringLiteral("the link had failed before"),
                       exit_status::kLinkFailed);
    }
}

Answer StatusFailure(const StatusReading& reading)
{
    using Failure = StatusReading::Failure;
    if (reading.failure == Failure::NoReply)
        return LinkFailure(reading.link);
    return failure(reading.failure == Failure::AxisNotSelectable ? "axis-not-selectable"
                                                                 : "link-not-ready",
                   reading.text, exit_status::kLinkFailed);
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

} // namespace vantik::cli
