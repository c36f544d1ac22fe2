/*
 * Turns Python arguments into what the shared argument rules check, and raises the Python error
 * when a rule refuses. TypedDigits() writes an int as exact decimal text and CountedNumber() feeds
 * that text to its rule, while move fields and seconds go straight to theirs.
 */
#include "Numbers.h"

#include "Errors.h"
#include "ArgumentRules.h"

namespace py = pybind11;

namespace vantik::python {

QString TypedDigits(py::handle value, const char* name)
{
    if (!PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be an int, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    // Null means that __index__ itself raised; that exception goes on to the caller unchanged.
    if (!whole)
        throw py::error_already_set();
    return QString::fromStdString(std::string(py::str(whole)));
}

int CountedNumber(py::handle value, Count count, const char* name)
{
    int number = 0;
    RaiseIf(CheckCount(count, TypedDigits(value, name), QLatin1String(name), QLatin1String(name),
                       number));
    return number;
}

void CheckMoveFields(MovePath path, const MoveFields& fields, const char* stepField)
{
    const std::optional<FieldRule> refused = FirstRefusedWholeField(path, fields);
    if (!refused)
        return;
    // Stays in force for a refused StepPulses, so each caller can have its own argument named.
    const char* field = stepField;
    switch (refused->name) {
    case MoveField::InitialSpeed:
        field = "initial";
        break;
    case MoveField::Rate:
        field = "rate";
        break;
    case MoveField::DrivingSpeed:
        field = "speed";
        break;
    case MoveField::StepPulses:
        break;
    }
    RaiseInvalidNumber(QString::fromLatin1(refused->message(path)), field);
}

double Seconds(double seconds, const char* name)
{
    RaiseIf(CheckSeconds(seconds, QLatin1String(name)));
    return seconds;
}

} // namespace vantik::python
