/*
 * Turns numbers given from Python into digits or checked ints, and a port or device into a
 * LineChoice. A port passes from LineOf through CountedNumber to TypedDigits, so its type is
 * judged before its range. Failures leave as exceptions, so a returned value has passed its
 * checks.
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
    // An object's __index__ can itself raise; the null result then passes that exception on.
    const py::object whole = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!whole)
        throw py::error_already_set();
    return QString::fromStdString(std::string(py::str(whole)));
}

int CountedNumber(py::handle value, Count count, const char* name)
{
    int number = 0;
    RaiseIf(CheckCount(count, TypedDigits(value, name), QLatin1String(name), number));
    return number;
}

LineChoice LineOf(const std::optional<py::object>& port, const std::optional<std::string>& device)
{
    if (port && device)
        throw py::value_error("give port or device, not both");
    LineChoice choice;
    if (device)
        choice.device = QString::fromStdString(*device);
    else if (port)
        choice.port = CountedNumber(*port, Count::Port, "port");
    return choice;
}

} // namespace vantik::python
