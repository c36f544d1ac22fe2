#pragma once

// The move orders: what a caller's typed fields come to, and what an axis profile makes of an
// order, before and without the line. Pure functions: the session plans and starts with them,
// the callers only name their fields.

#include "AxisProfile.h"
#include "CommandSet.h"
#include "Failure.h"
#include "FieldRules.h"
#include "ProfileMoves.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vantik {

// A movement, its numbers through the argument rules.
struct MoveOrder {
    enum class Kind { Step, Origin, Jog, MoveTo, MoveBy, Goto };
    // What a MoveTo or MoveBy value counts.
    enum class Measure {
        Units,         // the profile's unit; refused where it has none
        UnitsOrPulses, // the unit where the profile has a scale, else pulses
    };
    Kind kind = Kind::Step;
    SpeedProfile speed = DefaultSpeedProfile(); // plain digits
    QString pulses = QStringLiteral("0");       // Step: the size, without its sign
    Direction direction = Direction::Plus;      // Step, Jog
    int originType = 1;
    double units = 0; // MoveTo, MoveBy
    Measure measure = Measure::Units;
    QString name; // Goto

    bool targetsPlace() const
    {
        return kind == Kind::MoveTo || kind == Kind::MoveBy || kind == Kind::Goto;
    }
};

// The fields of a move as a caller has them, before any check.
struct TypedMove {
    MoveOrder::Kind kind = MoveOrder::Kind::Step;
    SpeedProfile speed = DefaultSpeedProfile(); // as typed
    QString pulses;                             // Step: the size with its sign, if any
    QString originType;                         // Origin
    Direction direction = Direction::Plus;      // Jog
    double value = 0;                           // MoveTo, MoveBy
    MoveOrder::Measure measure = MoveOrder::Measure::Units;
    QString name; // Goto
};

// How a caller names its fields, for a refusal to say which one it is.
struct FieldNames {
    QString initialSpeed = QStringLiteral("initial");
    QString rate = QStringLiteral("rate");
    QString drivingSpeed = QStringLiteral("speed");
    QString amount; // the step's pulses, the origin type, the place or the distance
};

struct OrderOutcome {
    std::optional<MoveOrder> order;
    std::optional<Failure> refused;
};

// The order, or the first field refused: the origin type, then the speeds and the step as the
// window checks its fields, then a place or distance that is not finite.
OrderOutcome OrderOf(const TypedMove& typed, const FieldNames& names);

// The speed fields alone, as a move on path would check them.
std::optional<Failure> RefusedSpeed(MovePath path, const SpeedProfile& typed,
                                    const FieldNames& names);

// What the profile refuses wherever the axis is: every move under a profile that cannot be
// trusted, a move in a unit without a profile (a device given by path) or without a scale, a
// fraction of a pulse, a named position it does not have, a target outside the limits.
std::optional<Failure> RefusedAnywhere(const MoveOrder& order,
                                       const std::optional<ProfileReading>& profile);

// What refuses a value in the unit on the axis: a profile that cannot be trusted, none (a
// device given by path), or one without a scale.
std::optional<Failure> RefusedInUnits(const std::optional<ProfileReading>& profile);

// Whether the move can only be planned from where the axis is.
bool NeedsPlan(const MoveOrder& order, const AxisProfile& profile);
// The move from current (pulses) under profile.
MovePlan PlanOf(const MoveOrder& order, const AxisProfile& profile, std::int32_t current);

// A counter preset given in the unit (pulses where the profile has no scale): the pulses, or
// why not.
struct PresetOutcome {
    std::int32_t pulses = 0;
    std::optional<Failure> refused;
};
PresetOutcome PresetOf(const AxisProfile& profile, double value, const QString& field);

} // namespace vantik
