#pragma once

#include "CommandSet.h"

#include <QString>
#include <chrono>

namespace vantik {

// How long a wait for a movement may last by default before Stop goes out, so that a
// controller that never clears its busy bit cannot hold a caller for ever.

// A step: twice the time of its speed profile (taking the rate as the ramp time in
// milliseconds per 1000 pulses/s of speed change) plus kStepTimeSlack. The numbers must have
// passed the field rules.
constexpr std::chrono::seconds kStepTimeSlack{5};
std::chrono::milliseconds StepTimeBound(const SpeedProfile& profile, const QString& pulses);

// An origin return runs for as long as the origin takes to find, which nothing here tells.
constexpr std::chrono::minutes kOriginTimeBound{10};

} // namespace vantik
