/*
 * Turns the ways a request can go wrong into one Failure value, and classifies such a value by its
 * kind alone. An axis outcome enters at OutcomeFailure, which hands link trouble on to
 * LinkFailure, which hands a port that did not open on to PortFailure. Refused plans, unusable
 * profiles and Stops have builders of their own, and MakeFailure lies under them all. Nothing here
 * sends a command or keeps state. The builders have no result that means success, so a caller must
 * know that something failed before it calls one.
 */
#include "Failure.h"

namespace vantik {
namespace {

// None and Other share the general PortFailed with a kind not listed here, so an open that failed
// for an unusual cause still counts as a port failure.
FailureKind openFailureKind(PortOpenError::Kind kind)
{
    switch (kind) {
    case PortOpenError::Kind::NotFound:
        return FailureKind::PortAbsent;
    case PortOpenError::Kind::InUse:
        return FailureKind::PortInUse;
    case PortOpenError::Kind::PermissionDenied:
        return FailureKind::PortDenied;
    case PortOpenError::Kind::RouteRefused:
        return FailureKind::PortRouteRefused;
    case PortOpenError::Kind::None:
    case PortOpenError::Kind::Other:
        break;
    }
    return FailureKind::PortFailed;
}

} // namespace

QString KeyOf(FailureKind kind)
{
    // The switch has no default label, which lets the compiler warn about a kind added without a
    // key. Scripts compare these strings, so changing one breaks them.
    const char* key = "";
    switch (kind) {
    case FailureKind::PortAbsent:
        key = "port-absent";
        break;
    case FailureKind::PortInUse:
        key = "port-in-use";
        break;
    case FailureKind::PortDenied:
        key = "port-denied";
        break;
    case FailureKind::PortRouteRefused:
        key = "port-route-refused";
        break;
    case FailureKind::PortFailed:
        key = "port-failed";
        break;
    case FailureKind::NoStatusReply:
        key = "no-status-reply";
        break;
    case FailureKind::NoTextReply:
        key = "no-text-reply";
        break;
    case FailureKind::BadStatusReply:
        key = "bad-status-reply";
        break;
    case FailureKind::BadTextReply:
        key = "bad-text-reply";
        break;
    case FailureKind::LinkNotReady:
        key = "link-not-ready";
        break;
    case FailureKind::AxisNotSelectable:
        key = "axis-not-selectable";
        break;
    case FailureKind::AxisBusy:
        key = "axis-busy";
        break;
    case FailureKind::Timeout:
        key = "timeout";
        break;
    case FailureKind::Interrupted:
        key = "interrupted";
        break;
    case FailureKind::Stopped:
        key = "stopped";
        break;
    case FailureKind::StopNotDelivered:
        key = "stop-not-delivered";
        break;
    case FailureKind::StopUnconfirmed:
        key = "stop-unconfirmed";
        break;
    case FailureKind::TooSlow:
        key = "too-slow";
        break;
    case FailureKind::InvalidNumber:
        key = "invalid-number";
        break;
    case FailureKind::Usage:
        key = "usage";
        break;
    case FailureKind::Jogging:
        key = "jogging";
        break;
    case FailureKind::SoftLimit:
        key = "soft-limit";
        break;
    case FailureKind::NoProfile:
        key = "no-profile";
        break;
    case FailureKind::UnknownPosition:
        key = "unknown-position";
        break;
    case FailureKind::TooFar:
        key = "too-far";
        break;
    case FailureKind::BadProfile:
        key = "bad-profile";
        break;
    case FailureKind::LineTooLong:
        key = "line-too-long";
        break;
    }
    return QLatin1String(key);
}

QString FailureText(const Failure& failure)
{
    // Device and reason together choose the wording: message "M" and device "D" give "M: D: no
    // such device", while a reason "R" gives "M: D: R". With neither, only the message stands.
    QString text = failure.message;
    // Which device, for a person: the window shows it in the port list instead.
    if (!failure.device.isEmpty())
        text += QStringLiteral(": ") + failure.device;
    // An empty reason beside a device means that the device does not exist, because PortFailure
    // passes on the empty box text of that case.
    if (!failure.reason.isEmpty())
        text += QStringLiteral(": ") + failure.reason;
    else if (!failure.device.isEmpty())
        text += QStringLiteral(": no such device");
    if (!failure.holder.isEmpty())
        text += QStringLiteral("; held by ") + failure.holder;
    // The field is put into its own small string before it is appended, so a percent sign in the
    // message or reason is never taken for a placeholder.
    if (!failure.field.isEmpty())
        text += QStringLiteral(" (%1)").arg(failure.field);
    // One line whatever the system's text holds.
    return text.replace(u'\n', u' ');
}

// Fills only what every failure has. PortFailure adds reason and device, OutcomeFailure the
// reading; no function here sets holder or signal, so a caller that has them must add them itself.
Failure MakeFailure(FailureKind kind, const QString& message, const QString& field)
{
    Failure failure;
    failure.kind = kind;
    failure.message = message;
    failure.field = field;
    return failure;
}

Failure PortFailure(const LinkResult& opened)
{
    // The message is the same whatever kept the port shut; the kind, reason and device tell the
    // cases apart.
    Failure failure =
        MakeFailure(openFailureKind(opened.openError.kind), PortNotOpenedText());
    failure.reason = opened.box.text; // none for a port that does not exist, as in the window
    failure.device = opened.openError.devicePath;
    return failure;
}

Failure LinkFailure(const LinkResult& exchange)
{
    switch (exchange.error) {
    // The cause of a failed open lies in openError, not only in the box text, hence the separate
    // builder.
    case LinkError::PortNotOpened:
        return PortFailure(exchange);
    case LinkError::NoStatusReply:
        return MakeFailure(FailureKind::NoStatusReply, exchange.box.text);
    case LinkError::NoTextReply:
        return MakeFailure(FailureKind::NoTextReply, exchange.box.text);
    case LinkError::BadStatusReply:
        return MakeFailure(FailureKind::BadStatusReply, exchange.box.text);
    case LinkError::BadTextReply:
        return MakeFailure(FailureKind::BadTextReply, exchange.box.text);
    // None lands here with NotReady and would be reported as a link that had failed, so pass only
    // an exchange that did fail.
    case LinkError::None:
    case LinkError::NotReady:
        break;
    }
    return MakeFailure(FailureKind::LinkNotReady, QStringLiteral("the link had failed before"));
}

Failure OutcomeFailure(const AxisOutcome& outcome)
{
    using Kind = AxisOutcome::Failure;
    Failure failure;
    switch (outcome.failure) {
    case Kind::AxisNotSelectable:
        failure = MakeFailure(FailureKind::AxisNotSelectable, outcome.statusText);
        break;
    case Kind::AxisBusy:
        failure =
            MakeFailure(FailureKind::AxisBusy, QStringLiteral("the axis is busy: nothing was sent"));
        break;
    case Kind::Timeout:
        failure = MakeFailure(FailureKind::Timeout,
                              QStringLiteral("the axis did not stop in time: Stop sent"));
        break;
    // These kinds carry no wording of their own; what they become depends on the link result
    // alone.
    case Kind::Link:
    case Kind::None:
    case Kind::Cancelled:
    case Kind::Abandoned:
        // A status query that found the link broken says so in the window's status text.
        failure = outcome.link.error == LinkError::NotReady && !outcome.statusText.isEmpty()
                      ? MakeFailure(FailureKind::LinkNotReady, outcome.statusText)
                      : LinkFailure(outcome.link);
        break;
    }
    // Set after the switch because each case assigns a whole new failure, which would wipe a
    // reading stored earlier.
    failure.reading = outcome.reading;
    return failure;
}

Failure PlanRefusal(const MovePlan& plan)
{
    // SoftLimit is the starting value, so a plan that was not refused would come out as a soft
    // limit too; call this for refused plans only.
    FailureKind kind = FailureKind::SoftLimit;
    switch (plan.refusal) {
    case MovePlan::Refusal::NoProfile:
        kind = FailureKind::NoProfile;
        break;
    case MovePlan::Refusal::UnknownPosition:
        kind = FailureKind::UnknownPosition;
        break;
    case MovePlan::Refusal::TooFar:
        kind = FailureKind::TooFar;
        break;
    case MovePlan::Refusal::SoftLimit:
    case MovePlan::Refusal::None:
        break;
    }
    return MakeFailure(kind, plan.message);
}

Failure BadProfile(const ProfileError& error)
{
    return MakeFailure(FailureKind::BadProfile, error.message());
}

Failure NoProfileForDevice()
{
    // Shares its kind, and so its key, with a plan refused for want of a profile; only the message
    // differs.
    return MakeFailure(FailureKind::NoProfile,
                       QStringLiteral("no profile applies to --device: a move in a unit needs a "
                                      "port number's profile"));
}

Failure StoppedBy(StopSource source)
{
    // Only ThisProgram is told apart: None would be worded as another program's Stop, so rule it
    // out before the call.
    return MakeFailure(FailureKind::Stopped, source == StopSource::ThisProgram
                                                 ? QStringLiteral("Stop sent by this program's stop()")
                                                 : QStringLiteral("Stop sent at another program's request"));
}

Failure TooSlow()
{
    return MakeFailure(FailureKind::TooSlow,
                       QStringLiteral("the controller answered too slowly: the move was not sent"));
}

bool LeavesLineDown(FailureKind kind)
{
    // Both groups are spelled out so that a new kind has to be placed on purpose. One left out
    // would count as a line still up, and the port would not be opened again.
    switch (kind) {
    case FailureKind::PortAbsent:
    case FailureKind::PortInUse:
    case FailureKind::PortDenied:
    case FailureKind::PortRouteRefused:
    case FailureKind::PortFailed:
    case FailureKind::NoStatusReply:
    case FailureKind::NoTextReply:
    case FailureKind::BadStatusReply:
    case FailureKind::BadTextReply:
    case FailureKind::LinkNotReady:
    case FailureKind::StopNotDelivered:
    case FailureKind::StopUnconfirmed:
        return true;
    case FailureKind::AxisNotSelectable: // says nothing of the line: the next axis is read
    case FailureKind::AxisBusy:
    // This is an axis that did not stop in time, not a missing reply: those have the NoStatusReply
    // and NoTextReply kinds above.
    case FailureKind::Timeout:
    case FailureKind::Interrupted:
    case FailureKind::Stopped:
    case FailureKind::TooSlow:
    case FailureKind::InvalidNumber:
    case FailureKind::Usage:
    case FailureKind::Jogging:
    case FailureKind::SoftLimit:
    case FailureKind::NoProfile:
    case FailureKind::UnknownPosition:
    case FailureKind::TooFar:
    case FailureKind::BadProfile:
    case FailureKind::LineTooLong:
        break;
    }
    return false;
}

} // namespace vantik
