#pragma once

#include "WindowFields.h"

namespace vantik {

// Shows driving method option (0 continuous, 1 step, 2 origin): the move buttons' captions and
// which of the step field and the origin list is in use.
void ApplyDrivingMethod(const WindowFields& fields, int option);

} // namespace vantik
