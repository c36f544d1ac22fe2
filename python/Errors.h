#pragma once

#include "Answer.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace vantik::python {

// vantik.Error and the classes below it, made once when the module loads.
void AddErrorClasses(pybind11::module_& module);

// Raises what the command reports as answer: .key is its key, .message the window's text, and
// str() the command's line. lineGone: the port hung up, so a missing reply is a broken link.
[[noreturn]] void RaiseFailure(const cli::Answer& answer, bool lineGone);
// A number or a count refused before anything was sent; field names the argument.
[[noreturn]] void RaiseInvalidNumber(const QString& message, const char* field);
// A move ended by stop() from another thread, with the position it reached when one was read.
[[noreturn]] void RaiseStopped(std::optional<std::int32_t> position);

} // namespace vantik::python
