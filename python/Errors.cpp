#include "Errors.h"

#include "AnswerFormat.h"

namespace py = pybind11;

namespace vantik::python {
namespace {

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
                    "The axis did not stop in time: Stop was sent (.position: read after it).",
                    {}};
ErrorClass kStopped{"Stopped",
                    "A waited move ended by stop() from another thread (.position: where it "
                    "came to rest).",
                    {}};
ErrorClass kSoftLimit{"SoftLimit",
                     "The target lies outside the axis's soft limits: nothing was sent (the "
                     "message names the limit and the target).",
                     {}};
ErrorClass kInvalidNumber{"InvalidNumber",
                          "A number outside its range; nothing was sent (.field names it).", {}};

struct KeyClass {
    const char* key;
    ErrorClass* error;
};

const KeyClass kClassOfKey[] = {
    {"port-absent", &kPortError},
    {"port-in-use", &kPortError},
    {"port-denied", &kPortError},
    {"port-route-refused", &kPortError},
    {"port-failed", &kPortError},
    {"no-status-reply", &kNoReply},
    {"no-text-reply", &kNoReply},
    {"bad-status-reply", &kBadReply},
    {"bad-text-reply", &kBadReply},
    {"link-not-ready", &kLinkBroken},
    {"stop-not-delivered", &kLinkBroken},
    {"axis-not-selectable", &kAxisNotSelectable},
    {"axis-busy", &kAxisBusy},
    {"timeout", &kTimeout},
    {"invalid-number", &kInvalidNumber},
    {"soft-limit", &kSoftLimit},
};

py::handle makeClass(py::module_& module, ErrorClass& error, py::handle bases)
{
    const std::string qualified = std::string("vantik.") + error.name;
    py::dict attributes;
    attributes["key"] = "";
    attributes["message"] = "";
    PyObject* type =
        PyErr_NewExceptionWithDoc(qualified.c_str(), error.doc, bases.ptr(), attributes.ptr());
    if (!type)
        throw py::error_already_set();
    error.type = type;
    module.add_object(error.name, error.type);
    return error.type;
}

py::object optionalPosition(std::optional<std::int32_t> position)
{
    return position ? py::object(py::int_(*position)) : py::object(py::none());
}

[[noreturn]] void raise(const ErrorClass& error, const QString& key, const QString& message,
                        const QString& text, const py::dict& extra = {})
{
    py::object instance = error.type(text.toStdString());
    instance.attr("key") = key.toStdString();
    instance.attr("message") = message.toStdString();
    for (const auto& [name, value] : extra)
        py::setattr(instance, name, value);
    PyErr_SetObject(error.type.ptr(), instance.ptr());
    throw py::error_already_set();
}

} // namespace

void AddErrorClasses(py::module_& module)
{
    makeClass(module, kError, PyExc_Exception);
    for (ErrorClass* error : {&kPortError, &kNoReply, &kLinkBroken, &kAxisNotSelectable,
                              &kAxisBusy, &kBadReply, &kTimeout, &kStopped, &kSoftLimit})
        makeClass(module, *error, kError.type);
    makeClass(module, kInvalidNumber, py::make_tuple(kError.type, py::handle(PyExc_ValueError)));
}

void RaiseFailure(const cli::Answer& answer, bool lineGone)
{
    const ErrorClass* error = &kError;
    for (const KeyClass& known : kClassOfKey) {
        if (answer.errorKey == QLatin1String(known.key))
            error = known.error;
    }
    if (error == &kNoReply && lineGone)
        error = &kLinkBroken;
    py::dict extra;
    if (error == &kPortError) {
        extra["reason"] = answer.reason.toStdString();
        extra["device"] = answer.device.toStdString();
    }
    if (error == &kTimeout)
        extra["position"] = optionalPosition(answer.reading
                                                 ? std::optional(answer.reading->position)
                                                 : std::nullopt);
    raise(*error, answer.errorKey, answer.message, cli::FailureText(answer), extra);
}

void RaiseInvalidNumber(const QString& message, const char* field)
{
    py::dict extra;
    extra["field"] = field;
    raise(kInvalidNumber, QStringLiteral("invalid-number"), message,
          QStringLiteral("%1 (%2)").arg(message, QLatin1String(field)), extra);
}

void RaiseStopped(std::optional<std::int32_t> position)
{
    py::dict extra;
    extra["position"] = optionalPosition(position);
    const QString message = QStringLiteral("Stop sent by stop() from another thread");
    const QString text = position ? QStringLiteral("%1, at rest at %2").arg(message).arg(*position)
                                  : message;
    raise(kStopped, QStringLiteral("stopped"), message, text, extra);
}

} // namespace vantik::python
