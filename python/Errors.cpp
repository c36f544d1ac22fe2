/*
 * Makes the Python exception classes of the module and raises them for failures. AddErrorClasses
 * has to run first, since it fills in the type that raise() calls to build an instance.
 * RaiseFailure picks the class by the kind of failure, gathers the attributes that class carries
 * and ends in raise(); RaiseStopped takes the position from a map of axes instead of from the
 * failure. All of this creates Python objects, so the interpreter lock must be held. What travels
 * through the C++ callers is error_already_set, which pybind11 hands back to Python as the
 * original exception.
 */
#include "Errors.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace vantik::python {
namespace {

// One object stands for one Python class, and RaiseFailure compares addresses to tell them apart,
// so these are passed by reference and must not be copied.
struct ErrorClass {
    const char* name;
    const char* doc;
    py::handle type; // made by AddErrorClasses, kept for the life of the process
};

// In the order they are made: each one's base comes before it.
ErrorClass kError{"Error",
                  "Something the controller, the line or the stage refused; .key is the vantik "
                  "command's stable key for it, .message the window's text.",
                  {}};
ErrorClass kPortError{"PortError",
                      "The port cannot be opened: absent, held by another program, or not "
                      "allowed (.reason, .device).",
                      {}};
// Also raised when Stop went unconfirmed or the exchange was too slow, not just for a missing
// reply.
ErrorClass kNoReply{"NoReply", "The controller did not answer within two seconds.", {}};
ErrorClass kLinkBroken{"LinkBroken",
                       "The line is gone (the device went away), or the link had failed "
                       "before: call reconnect() or open the stage again.",
                       {}};
ErrorClass kAxisNotSelectable{"AxisNotSelectable", "The controller cannot select this axis.", {}};
ErrorClass kAxisBusy{"AxisBusy", "The axis is moving: the movement was not sent.", {}};
ErrorClass kBadReply{"BadReply",
                     "A reply that does not have the form of its query (stray bytes on the "
                     "line, a position that is not a number).",
                     {}};
ErrorClass kTimeout{"Timeout",
                    "An axis did not stop in time: Stop was sent (.position: read after it; "
                    ".positions: each axis waited for, by number).",
                    {}};
ErrorClass kStopped{"Stopped",
                    "A waited move ended by stop() from another thread (.position: where it "
                    "came to rest; .positions: each axis waited for, by number).",
                    {}};
ErrorClass kSoftLimit{"SoftLimit",
                     "The target lies outside the axis's soft limits: nothing was sent (the "
                     "message names the limit and the target).",
                     {}};
ErrorClass kInvalidNumber{"InvalidNumber",
                          "A number outside its range; nothing was sent (.field names it).", {}};

// The switch names the kinds without a default, so a compiler that warns about unhandled
// enumerators can point at a new one. A kind not placed here ends up as the base class Error.
const ErrorClass& classOf(FailureKind kind, bool lineGone)
{
    switch (kind) {
    case FailureKind::PortAbsent:
    case FailureKind::PortInUse:
    case FailureKind::PortDenied:
    case FailureKind::PortRouteRefused:
    case FailureKind::PortFailed:
        return kPortError;
    case FailureKind::NoStatusReply:
    case FailureKind::NoTextReply:
        // The same missing reply has two meanings: NoStatusReply is LinkBroken when the line is
        // gone, which calls for a reconnect, and NoReply when it is still there.
        return lineGone ? kLinkBroken : kNoReply;
    case FailureKind::BadStatusReply:
    case FailureKind::BadTextReply:
        return kBadReply;
    case FailureKind::LinkNotReady:
    case FailureKind::StopNotDelivered:
        return kLinkBroken;
    case FailureKind::StopUnconfirmed:
    case FailureKind::TooSlow:
        return kNoReply;
    case FailureKind::AxisNotSelectable:
        return kAxisNotSelectable;
    case FailureKind::AxisBusy:
        return kAxisBusy;
    case FailureKind::Timeout:
        return kTimeout;
    case FailureKind::Stopped:
        return kStopped;
    case FailureKind::InvalidNumber:
        return kInvalidNumber;
    case FailureKind::SoftLimit:
        return kSoftLimit;
    // These kinds have no class of their own: Python code tells them apart by .key.
    case FailureKind::Interrupted:
    case FailureKind::Usage:
    case FailureKind::Jogging:
    case FailureKind::NoProfile:
    case FailureKind::UnknownPosition:
    case FailureKind::TooFar:
    case FailureKind::BadProfile:
    case FailureKind::LineTooLong:
        break;
    }
    return kError;
}

// Bases may be a single class or a tuple of them. A null result means Python has already set an
// error, which is passed on.
py::handle makeClass(py::module_& module, ErrorClass& error, py::handle bases)
{
    const std::string qualified = std::string("vantik.") + error.name;
    py::dict attributes;
    // Class attributes serve as defaults: an instance that Python code makes itself, without going
    // through raise(), still has a key and a message.
    attributes["key"] = "";
    attributes["message"] = "";
    PyObject* type =
        PyErr_NewExceptionWithDoc(qualified.c_str(), error.doc, bases.ptr(), attributes.ptr());
    if (!type)
        throw py::error_already_set();
    // PyErr_NewExceptionWithDoc returns a new reference and a handle does not count any. That
    // reference is never given up, so the type outlives even the removal of its name from the
    // module, which holds a reference of its own.
    error.type = type;
    module.add_object(error.name, error.type);
    return error.type;
}

// None stands for a position that is not known, so that it cannot be mistaken for a real position
// 0.
py::object optionalPosition(std::optional<std::int32_t> position)
{
    return position ? py::object(py::int_(*position)) : py::object(py::none());
}

// The text becomes what str() gives, while message is kept as an attribute, so the two may differ.
// Attributes in extra are set last and would replace a key or message of the same name.
[[noreturn]] void raise(const ErrorClass& error, const QString& key, const QString& message,
                        const QString& text, const py::dict& extra = {})
{
    py::object instance = error.type(text.toStdString());
    instance.attr("key") = key.toStdString();
    instance.attr("message") = message.toStdString();
    for (const auto& [name, value] : extra)
        py::setattr(instance, name, value);
    // Sets the finished instance, attributes included, as the current Python error;
    // error_already_set then takes that error up, so nothing may come between the two.
    PyErr_SetObject(error.type.ptr(), instance.ptr());
    throw py::error_already_set();
}

} // namespace

void AddErrorClasses(py::module_& module)
{
    // Has to come first: the type of kError is an empty handle until this call, and the classes
    // below take it as their base.
    makeClass(module, kError, PyExc_Exception);
    for (ErrorClass* error : {&kPortError, &kNoReply, &kLinkBroken, &kAxisNotSelectable,
                              &kAxisBusy, &kBadReply, &kTimeout, &kStopped, &kSoftLimit})
        makeClass(module, *error, kError.type);
    // With two bases, a wrong number is caught by "except ValueError" as well as by "except
    // vantik.Error".
    makeClass(module, kInvalidNumber, py::make_tuple(kError.type, py::handle(PyExc_ValueError)));
}

// Never returns, whatever the failure, so callers may use a result's reading right after their
// check. The flag lineGone counts only for the kinds that mean a missing reply.
void RaiseFailure(const Failure& failure, bool lineGone,
                  const std::map<int, std::int32_t>& positions)
{
    const ErrorClass& error = classOf(failure.kind, lineGone);
    py::dict extra;
    if (&error == &kPortError) {
        extra["reason"] = failure.reason.toStdString();
        extra["device"] = failure.device.toStdString();
    }
    // The single position comes from the failure's own reading, the map from the caller, and
    // neither is derived from the other: position may be None while positions has entries.
    if (&error == &kTimeout || &error == &kStopped) {
        extra["position"] = optionalPosition(failure.reading
                                                 ? std::optional(failure.reading->position)
                                                 : std::nullopt);
        extra["positions"] = py::cast(positions);
    }
    if (&error == &kInvalidNumber)
        extra["field"] = failure.field.toStdString();
    // The field is an attribute here; str() names it as the command does.
    raise(error, failure.key(), failure.message, FailureText(failure), extra);
}

void RaiseInvalidNumber(const QString& message, const char* field)
{
    RaiseFailure(MakeFailure(FailureKind::InvalidNumber, message, QLatin1String(field)));
}

// Returns only when there is no refusal, so the code after the call can take its argument as
// accepted.
void RaiseIf(const std::optional<Failure>& refusal)
{
    if (refusal)
        RaiseFailure(*refusal);
}

void RaiseStopped(const Failure& stopped, const std::map<int, std::int32_t>& positions, int axis)
{
    // An axis missing from the map is no error: callers pass 0 when several axes were waited for,
    // and the position is then None.
    const auto found = positions.find(axis);
    const std::optional<std::int32_t> position =
        found != positions.end() ? std::optional(found->second) : std::nullopt;
    py::dict extra;
    extra["position"] = optionalPosition(position);
    extra["positions"] = py::cast(positions);
    const QString& message = stopped.message;
    // Only str() gets the place of rest: with the message "Stopped" and position 1200 it reads
    // "Stopped, at rest at 1200", while .message stays "Stopped".
    const QString text = position ? QStringLiteral("%1, at rest at %2").arg(message).arg(*position)
                                  : message;
    raise(kStopped, QStringLiteral("stopped"), message, text, extra);
}

} // namespace vantik::python
