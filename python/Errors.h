#pragma once

#include "Failure.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <optional>

namespace vantik::python {

// vantik.Error and the classes below it, made once when the module loads.
void AddErrorClasses(pybind11::module_& module);

// Raises the class of failure's kind: .key is its key, .message the window's text, and str()
// the command's line. lineGone: the port hung up, so a missing reply is a broken link.
// positions: where the axes of a wait were read last, for Timeout and Stopped.
[[noreturn]] void RaiseFailure(const Failure& failure, bool lineGone = false,
                               const std::map<int, std::int32_t>& positions = {});
// A number or a count refused before anything was sent; field names the argument.
[[noreturn]] void RaiseInvalidNumber(const QString& message, const char* field);
// For a refusal that a check gave, if it gave one.
void RaiseIf(const std::optional<Failure>& refusal);
// A move a Stop ended (the failure names whose), with where its axes came to rest when read; .position
// is axis's (none for 0).
[[noreturn]] void RaiseStopped(const Failure& stopped, const std::map<int, std::int32_t>& positions,
                               int axis);

} // namespace vantik::python
