#pragma once

#include <pybind11/pybind11.h>

namespace vantik::python {

// vantik.stop(port=None, *, device=None): Stop on a port, through the program that holds it
// when one does.
void AddPortStop(pybind11::module_& module);

} // namespace vantik::python
