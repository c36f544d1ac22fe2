/*
 * Maps link results, axis outcomes and refused move plans to a Failure. The outcome overload hands
 * link trouble to the link overload, which takes its key from the port's error when the port did
 * not open. Values that name no particular failure get a general key, so that each Failure made
 * here has one.
 */
#include "FailureKeys.h"

namespace vantik::tango {
namespace {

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
    case PortOpenError::Kind::None:
    case PortOpenError::Kind::Other:
        break;
    }
    return "port-failed";
}

const char* linkKey(const LinkResult& link)
{
    switch (link.error) {
    case LinkError::PortNotOpened:
        return openFailureKey(link.openError.kind);
    case LinkError::NoStatusReply:
        return "no-status-reply";
    case LinkError::NoTextReply:
        return "no-text-reply";
    case LinkError::BadStatusReply:
        return "bad-status-reply";
    case LinkError::BadTextReply:
        return "bad-text-reply";
    // A result without an error of its own gets the same key as a link that is not ready.
    case LinkError::NotReady:
    case LinkError::None:
        break;
    }
    return "link-not-ready";
}

} // namespace

Failure FailureOf(const LinkResult& link)
{
    Failure failure{QLatin1String(linkKey(link)), link.box.text};
    if (link.error == LinkError::PortNotOpened) {
        // A refusal, when there is one, replaces the system's text. Without it, path /dev/ttyS0
        // and text Access denied give "port /dev/ttyS0 not opened: Access denied".
        failure.message = link.openError.refusal.isEmpty()
                              ? QStringLiteral("port %1 not opened: %2")
                                    .arg(link.openError.devicePath, link.openError.systemText)
                              : link.openError.refusal;
    } else if (failure.message.isEmpty()) {
        failure.message = QStringLiteral("the link had failed before");
    }
    return failure;
}

Failure FailureOf(const AxisOutcome& outcome)
{
    using Kind = AxisOutcome::Failure;
    switch (outcome.failure) {
    case Kind::AxisNotSelectable:
        return {QStringLiteral("axis-not-selectable"), outcome.statusText};
    case Kind::AxisBusy:
        return {QStringLiteral("axis-busy"), QStringLiteral("the axis is busy: nothing was sent")};
    case Kind::Timeout:
        return {QStringLiteral("timeout"),
                QStringLiteral("the axis did not stop in time: Stop sent")};
    case Kind::Cancelled:
        return {QStringLiteral("stopped"), QStringLiteral("Stop sent")};
    case Kind::Link:
    case Kind::None:
        break;
    }
    // The words for a link not ready may sit in statusText, which FailureOf(outcome.link) would
    // not see.
    if (outcome.link.error == LinkError::NotReady && !outcome.statusText.isEmpty())
        return {QStringLiteral("link-not-ready"), outcome.statusText};
    return FailureOf(outcome.link);
}

Failure FailureOf(const MovePlan& refused)
{
    // None keeps this first key too, so pass only a plan that was refused.
    const char* key = "soft-limit";
    switch (refused.refusal) {
    case MovePlan::Refusal::NoProfile:
        key = "no-profile";
        break;
    case MovePlan::Refusal::UnknownPosition:
        key = "unknown-position";
        break;
    case MovePlan::Refusal::TooFar:
        key = "too-far";
        break;
    case MovePlan::Refusal::SoftLimit:
    case MovePlan::Refusal::None:
        break;
    }
    return {QLatin1String(key), refused.message};
}

Failure InvalidNumber(const QString& message)
{
    return {QStringLiteral("invalid-number"), message};
}

// Shares its key with a Cancelled outcome; the message alone tells that nothing was sent.
Failure StoppedFirst()
{
    return {QStringLiteral("stopped"), QStringLiteral("a Stop came first: nothing was sent")};
}

} // namespace vantik::tango
