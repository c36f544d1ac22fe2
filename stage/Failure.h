#pragma once

#include "AxisOutcome.h"
#include "AxisProfile.h"
#include "LinkResult.h"
#include "ProfileMoves.h"

#include <QString>
#include <optional>

namespace vantik {

// Every way a caller's request can fail, once for all callers: the command maps each to an
// exit status, Python to an exception class, each in a switch the compiler checks.
enum class FailureKind {
    PortAbsent,
    PortInUse,
    PortDenied,
    PortRouteRefused,
    PortFailed,
    NoStatusReply,
    NoTextReply,
    BadStatusReply,
    BadTextReply,
    LinkNotReady,
    AxisNotSelectable,
    AxisBusy,
    Timeout,
    Interrupted,
    Stopped,
    // A failure while an axis may move, and the Stop after it could not reach the line: the
    // axis may still be moving.
    StopNotDelivered,
    // Stop went out, and the query after it got no reply.
    StopUnconfirmed,
    // The controller answered too slowly for the caller's bound: the move was not sent.
    TooSlow,
    InvalidNumber,
    Usage,
    Jogging,
    SoftLimit,
    NoProfile,
    UnknownPosition,
    TooFar,
    BadProfile,
    LineTooLong,
};

// Whose Stop cut in on a call.
enum class StopSource { None, ThisProgram, OtherProgram };

// The stable key scripts test for ("no-status-reply", "axis-busy").
QString KeyOf(FailureKind kind);

struct Failure {
    FailureKind kind = FailureKind::Usage;
    QString message; // the window's words where the window has them
    QString reason;  // why the port could not be opened: the system's text, as the box
    QString device;  // the device that could not be opened
    QString holder;  // who holds it, for a person: "vantik-tango (process 4711)"
    QString field;   // the option or argument refused
    std::optional<AxisReading> reading; // the last status and position read
    int signal = 0;  // the signal that interrupted the request

    QString key() const { return KeyOf(kind); }
};

// One line for a person: the message, then the device, the system's reason and the field.
QString FailureText(const Failure& failure);

Failure MakeFailure(FailureKind kind, const QString& message, const QString& field = {});
Failure PortFailure(const LinkResult& opened);
Failure LinkFailure(const LinkResult& exchange);
// A failed outcome other than Cancelled, with its reading where it has one.
Failure OutcomeFailure(const AxisOutcome& outcome);
Failure PlanRefusal(const MovePlan& plan);
Failure BadProfile(const ProfileError& error);
Failure NoProfileForDevice();
// A call that a Stop held back or ended, naming whose Stop it was.
Failure StoppedBy(StopSource source);
Failure TooSlow();
// Whether the line itself is down after failure (the port did not open, an exchange failed, a
// Stop could not go out or went unanswered): the port must be opened again before the next
// call. An axis that cannot be selected says nothing of the line.
bool LeavesLineDown(FailureKind kind);

} // namespace vantik
