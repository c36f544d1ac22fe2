/*
 * Selects the axis, then refreshes it; callers get only the refresh's readout.
 */
#include "AxisConnection.h"

namespace vantik {

Readout ConnectAxis(Stage& stage, int axis)
{
    stage.SelectAxis(axis);
    return stage.RefreshStatus(axis);
}

} // namespace vantik
