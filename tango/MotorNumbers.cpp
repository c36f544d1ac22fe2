/*
 * Checks the numbers a client sends and turns accepted ones into planners or a counter preset. A
 * refusal comes back as a Failure; an empty optional means the number passed. The planners hold
 * only the value and take the profile and current count when called. They check nothing
 * themselves, so RefusedMoveNumber has to accept a value before PlanTo or PlanBy gets it.
 */
#include "MotorNumbers.h"

#include "FieldRules.h"

#include <cmath>

namespace vantik::tango {
namespace {

// Beyond this a double no longer holds every whole number of pulses.
constexpr double kLargestExact = 9007199254740992.0; // 2^53

std::optional<Failure> refusedNumber(const AxisProfile& profile, double value)
{
    // A nan has to be caught here: it never compares greater than the limit, so with a scale it
    // would pass both tests below.
    if (!std::isfinite(value))
        return MakeFailure(FailureKind::InvalidNumber,
                           QStringLiteral("%1 is not a number a move can take").arg(value));
    if (std::fabs(value * profile.scale()) > kLargestExact)
        return MakeFailure(FailureKind::TooFar,
                           QStringLiteral("%1 %2 is further than one move goes")
                               .arg(value)
                               .arg(profile.unitName()));
    // Without a scale the value counts pulses: 2.5 differs from its truncated 2 and is refused,
    // while 2.0 passes.
    if (!profile.hasScale() && value != std::trunc(value))
        return MakeFailure(FailureKind::InvalidNumber,
                           QStringLiteral("%1 is no whole number of pulses").arg(value));
    return std::nullopt;
}

} // namespace

std::optional<Failure> RefusedMoveNumber(const AxisProfile& profile, double value)
{
    return refusedNumber(profile, value);
}

AxisLine::Planner PlanTo(double value)
{
    return [value](const AxisProfile& profile, std::int32_t current) {
        if (profile.hasScale())
            return PlanMoveTo(profile, current, value);
        // A target of 100 with the counter at 30 becomes a step of 70, worked out in 64 bits.
        return PlanStep(profile, current, static_cast<std::int64_t>(value) - current);
    };
}

AxisLine::Planner PlanBy(double value)
{
    return [value](const AxisProfile& profile, std::int32_t current) {
        if (profile.hasScale())
            return PlanMoveBy(profile, current, value);
        return PlanStep(profile, current, static_cast<std::int64_t>(value));
    };
}

PresetPulses PresetOf(const AxisProfile& profile, double value)
{
    PresetPulses preset;
    const QString range = QStringLiteral("the position counter takes %1 to %2 pulses")
                              .arg(PositionRule::kLow)
                              .arg(PositionRule::kHigh);
    preset.refused = refusedNumber(profile, value);
    if (preset.refused) {
        // A preset is no move, so TooFar gives way to the counter's range; nan, inf and fractions
        // keep their own words.
        if (preset.refused->kind != FailureKind::InvalidNumber)
            preset.refused = MakeFailure(FailureKind::InvalidNumber, range);
        return preset;
    }
    const std::optional<std::int64_t> pulses = PulsesOf(profile, value);
    // Tested in 64 bits, before the cast below narrows the value to 32.
    if (!pulses || *pulses < PositionRule::kLow || *pulses > PositionRule::kHigh) {
        preset.refused = MakeFailure(FailureKind::InvalidNumber, range);
        return preset;
    }
    preset.pulses = static_cast<std::int32_t>(*pulses);
    return preset;
}

std::optional<Failure> RefusedSpeed(const SpeedProfile& speed)
{
    // The fixed 0 fills the one field that does not come from the speed profile.
    const MoveFields fields{speed.initialSpeed, speed.rate, speed.drivingSpeed,
                            QStringLiteral("0")};
    if (const std::optional<FieldRule> rule = FirstRefusedField(MovePath::Release, fields))
        return MakeFailure(FailureKind::InvalidNumber,
                           QLatin1String(rule->message(MovePath::Release)));
    return std::nullopt;
}

std::optional<Failure> RefusedOriginType(int originType)
{
    if (originType >= 1 && originType <= kOriginTypeCount)
        return std::nullopt;
    return MakeFailure(
        FailureKind::InvalidNumber,
        QStringLiteral("origin types are 1 to %1, not %2").arg(kOriginTypeCount).arg(originType));
}

} // namespace vantik::tango
