#include "Numbers.h"

#include "Errors.h"
#include "NumberReading.h"

#include <cmath>

namespace py = pybind11;

namespace vantik::python {

QString TypedDigits(py::handle value, const char* name)
{
    if (!PyIndex_Check(value.ptr()))
        throw py::type_error(std::string(name) + " must be an int, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole)
        throw py::error_already_set();
    return QString::fromStdString(std::string(py::str(whole)));
}

int CountedNumber(py::handle value, int count, const char* name, const char* what)
{
    const QString digits = TypedDigits(value, name);
    if (!NumberAccepted(digits, 1, count))
        RaiseInvalidNumber(QStringLiteral("%1 takes %2 from 1 to %3")
                               .arg(QLatin1String(name), QLatin1String(what))
                               .arg(count),
                           name);
    return digits.toInt();
}

void CheckMoveFields(MovePath path, const MoveFields& fields, const char* stepField)
{
    const std::optional<FieldRule> refused = FirstRefusedField(path, fields);
    if (!refused)
        return;
    const char* field = stepField;
    if (refused->field == &MoveFields::initialSpeed)
        field = "initial";
    else if (refused->field == &MoveFields::rate)
        field = "rate";
    else if (refused->field == &MoveFields::drivingSpeed)
        field = "speed";
    RaiseInvalidNumber(QString::fromLatin1(refused->message(path)), field);
}

double Seconds(double seconds, const char* name)
{
    constexpr double kLongest = 1e6;
    if (!(seconds > 0 && seconds <= kLongest))
        RaiseInvalidNumber(QStringLiteral("%1 takes a time in seconds, more than 0 and at most %2")
                               .arg(QLatin1String(name))
                               .arg(kLongest, 0, 'f', 0),
                           name);
    return seconds;
}

} // namespace vantik::python
