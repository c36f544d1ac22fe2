#pragma once

#include "Failure.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace vantik::python {

// vantik.Error and the classes below it, made once when the module loads.
void AddErrorClasses(pybind11::module_& module);

// Raises the class of failure's kind: .key is its key, .message the window's text, and str()
// the command's line. lineGone: the port hung up, so a missing reply is a broken link.
[[noreturn]] void RaiseFailure(const Failure& failure, bool lineGone = false);
// A number or a count refused before anything was sent; field names the argument.
[[noreturn]] void RaiseInvalidNumber(const QString& message, const char* field);
// For a refusal that a check gave, if it gave one.
void RaiseIf(const std::optional<Failure>& refusal);
// A move ended by stop() from another thread, with the position it reached when one was read.
[[noreturn]] void RaiseStopped(std::optional<std::int32_t> position);

} // namespace vantik::python
