#pragma once

#include "AxisProfile.h"
#include "CommandSet.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vantik {

// The profile's scale: a value in the unit to the nearest pulse, a half to the even neighbour,
// and back. No pulse count for a value that is not finite or beyond 2^53 pulses.
std::optional<std::int64_t> PulsesOf(const AxisProfile& profile, double units);
double UnitsOf(const AxisProfile& profile, std::int64_t pulses);

// A value in the unit as an answer shows it: no more digits than the scale resolves.
QString UnitsText(const AxisProfile& profile, double units);

// What a move comes to on the line, or why it may not go out.
struct MovePlan {
    enum class Refusal {
        None,
        NoProfile,       // a move in a unit on an axis without a scale
        UnknownPosition, // goto a name the profile does not have
        SoftLimit,       // the target lies outside the soft limits
        TooFar,          // more pulses than one move can carry
    };
    Refusal refusal = Refusal::None;
    QString message; // for a refusal: names the limit and the target

    // A step of this many pulses (0 to 8000000) in this direction; none with a plain jog.
    std::optional<std::int32_t> pulses;
    Direction direction = Direction::Plus;
    std::int64_t target = 0; // in pulses; for a jog, where it will stop by itself
    bool jog = false;        // a jog with no limit ahead: the usual endless jog

    bool ok() const { return refusal == Refusal::None; }
};

// From the axis at current (pulses) to a place, by a distance, to a named position, or by a
// signed number of pulses; each target checked against the soft limits.
MovePlan PlanMoveTo(const AxisProfile& profile, std::int32_t current, double units);
MovePlan PlanMoveBy(const AxisProfile& profile, std::int32_t current, double units);
MovePlan PlanGoto(const AxisProfile& profile, std::int32_t current, const QString& name);
MovePlan PlanStep(const AxisProfile& profile, std::int32_t current, std::int64_t pulses);

// A jog toward a soft limit becomes a step to that limit, so that the controller stops there by
// itself, whatever becomes of the program. At or beyond the limit it may only go back.
MovePlan PlanJog(const AxisProfile& profile, std::int32_t current, Direction direction);

} // namespace vantik
