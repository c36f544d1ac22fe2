#pragma once

#include "AxisLine.h"

#include <QString>
#include <optional>

namespace vantik::tango {

// The numbers a client sends, checked before any of them can become a command: no nan or inf,
// no fraction of a pulse, nothing a move could not carry.

// A place (To) or a distance (By) in the axis's unit, in pulses without a scale.
std::optional<Failure> RefusedMoveNumber(const AxisProfile& profile, double value);
AxisLine::Planner PlanTo(double value);
AxisLine::Planner PlanBy(double value);

// The counter preset, as a value in the unit (pulses without a scale): pulses or why not.
struct PresetPulses {
    std::int32_t pulses = 0;
    std::optional<Failure> refused;
};
PresetPulses PresetOf(const AxisProfile& profile, double value);

// A speed profile with one value changed, as the window's fields would take it.
std::optional<Failure> RefusedSpeed(const SpeedProfile& speed);

std::optional<Failure> RefusedOriginType(int originType);

} // namespace vantik::tango
