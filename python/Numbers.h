#pragma once

#include "ArgumentRules.h"
#include "LineChoice.h"

#include <pybind11/pybind11.h>

#include <QString>
#include <optional>
#include <string>

namespace vantik::python {

// A whole number given from Python as the digits a field would hold ("-500"). Anything that
// is not an int (or has no __index__) is a TypeError: a float is never rounded into a count of
// pulses.
QString TypedDigits(pybind11::handle value, const char* name);

// A whole number from 1 to count's highest, checked as the command checks its port, axis and
// origin type numbers; InvalidNumber otherwise.
int CountedNumber(pybind11::handle value, Count count, const char* name);

// The port (1 by default) or the device a script names, not both.
LineChoice LineOf(const std::optional<pybind11::object>& port,
                  const std::optional<std::string>& device);


} // namespace vantik::python
