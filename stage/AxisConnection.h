#pragma once

#include "Stage.h"

namespace vantik {

// Connecting to an axis, as the window does whenever a port or an axis is chosen: the axis
// select, then the refresh (axis check, axis status, position query). An axis that fails its
// check leaves the link not ready, so that nothing moves it.
Readout ConnectAxis(Stage& stage, int axis);

} // namespace vantik
