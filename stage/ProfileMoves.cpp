/*
 * Turns a target, a distance, a named position, a pulse count or a jog into a plan in whole
 * pulses, or into a refusal with its message. PlanMoveTo, PlanMoveBy and PlanGoto need a scale and
 * convert units through PulsesOf, while PlanStep takes pulses as they are. These four end in
 * StepTo, which checks the target against the soft limits and its distance from the current
 * position against the longest move. PlanJog works without StepTo and looks only at the limit
 * ahead. Nothing is sent from here.
 */
#include "ProfileMoves.h"

#include <cmath>

namespace vantik {
namespace {

constexpr std::int64_t kLongestMove = command::kJogPulses;
// Beyond 2^53 a double no longer holds every whole number: no pulse count is that exact.
constexpr double kExactPulses = 9007199254740992.0;
// Lets 1000 pulses a unit show three decimals, not four.
constexpr double kLogSlack = 1e-9;

QString Amount(const AxisProfile& profile, double units)
{
    return UnitsText(profile, units) + u' ' + profile.unitName();
}

QString Target(const AxisProfile& profile, std::int64_t target)
{
    // UnitsOf divides by the scale, so without one only the pulses are shown.
    if (!profile.hasScale())
        return QStringLiteral("%1 pulses").arg(target);
    return QStringLiteral("%1 (%2 pulses)")
        .arg(Amount(profile, UnitsOf(profile, target)))
        .arg(target);
}

MovePlan Refused(MovePlan::Refusal refusal, const QString& message)
{
    MovePlan plan;
    plan.refusal = refusal;
    plan.message = message;
    return plan;
}

// A place or distance in the unit that comes to no pulse count at all.
MovePlan Unreachable(const AxisProfile& profile, const char* what, double units)
{
    return Refused(MovePlan::Refusal::TooFar,
                   QStringLiteral("%1 %2 %3 comes to no pulse count that one move can go (%4 "
                                  "pulses at most)")
                       .arg(QLatin1String(what), QString::number(units), profile.unitName())
                       .arg(kLongestMove));
}

// A limit as the axis obeys it: rounded inwards to a whole pulse, so that it never reads like
// a target a pulse beyond it.
QString Limit(const AxisProfile& profile, std::int64_t pulses)
{
    return Amount(profile, UnitsOf(profile, pulses));
}

MovePlan NoScale(const AxisProfile& profile)
{
    return Refused(MovePlan::Refusal::NoProfile,
                   QStringLiteral("no unit for [%1]: a move in a unit needs pulses_per_unit in "
                                  "axes.conf")
                       .arg(AxisProfile::Group(profile.port, profile.axis)));
}

// The step from current to target, once the target is known to be allowed.
MovePlan StepTo(const AxisProfile& profile, std::int32_t current, std::int64_t target)
{
    // A target exactly on a limit is allowed. Only the target counts, not the way there: with
    // soft_max at 1000 pulses and the axis at 1200, a step back to 1100 is refused and one to 1000
    // goes.
    const PulseLimits limits = LimitsInPulses(profile);
    if (limits.high && target > *limits.high)
        return Refused(MovePlan::Refusal::SoftLimit,
                       QStringLiteral("target %1 lies beyond soft_max %2")
                           .arg(Target(profile, target), Limit(profile, *limits.high)));
    if (limits.low && target < *limits.low)
        return Refused(MovePlan::Refusal::SoftLimit,
                       QStringLiteral("target %1 lies below soft_min %2")
                           .arg(Target(profile, target), Limit(profile, *limits.low)));
    // target is 64 bits wide and so is the difference; two 32-bit positions can lie further apart
    // than 32 bits hold.
    const std::int64_t distance = target - current;
    if (std::llabs(distance) > kLongestMove)
        return Refused(MovePlan::Refusal::TooFar,
                       QStringLiteral("target %1 is %2 pulses away; one move goes %3 at most")
                           .arg(Target(profile, target))
                           .arg(std::llabs(distance))
                           .arg(kLongestMove));
    MovePlan plan;
    plan.pulses = static_cast<std::int32_t>(std::llabs(distance));
    // An axis already at its target gets a plan of 0 pulses with direction Plus.
    plan.direction = distance < 0 ? Direction::Minus : Direction::Plus;
    plan.target = target;
    return plan;
}

} // namespace

std::optional<std::int64_t> PulsesOf(const AxisProfile& profile, double units)
{
    // nearbyint in the default rounding mode sends halves to the even neighbour.
    const double pulses = std::nearbyint(units * profile.scale());
    // Tested before the cast, as converting NaN, infinity or a number out of range to an integer
    // is undefined.
    if (!std::isfinite(pulses) || std::abs(pulses) > kExactPulses)
        return std::nullopt;
    return static_cast<std::int64_t>(pulses);
}

double UnitsOf(const AxisProfile& profile, std::int64_t pulses)
{
    return static_cast<double>(pulses) / profile.scale();
}

QString UnitsText(const AxisProfile& profile, double units)
{
    // One pulse is the finest step: 1000 pulses a unit show three decimals, 1001 four.
    const int decimals =
        std::max(0, static_cast<int>(std::ceil(std::log10(profile.scale()) - kLogSlack)));
    QString text = QString::number(units, 'f', decimals);
    // Without a decimal point the zeros count: 100 must not become 1.
    if (text.contains(u'.')) {
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    // A small negative amount such as -0.0001 at three decimals is written -0.000 and cut to -0.
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

MovePlan PlanMoveTo(const AxisProfile& profile, std::int32_t current, double units)
{
    if (!profile.hasScale())
        return NoScale(profile);
    const std::optional<std::int64_t> target = PulsesOf(profile, units);
    if (!target)
        return Unreachable(profile, "target", units);
    return StepTo(profile, current, *target);
}

MovePlan PlanMoveBy(const AxisProfile& profile, std::int32_t current, double units)
{
    if (!profile.hasScale())
        return NoScale(profile);
    const std::optional<std::int64_t> distance = PulsesOf(profile, units);
    if (!distance)
        return Unreachable(profile, "distance", units);
    // PulsesOf keeps the distance within 2^53, so this 64-bit sum cannot overflow.
    return StepTo(profile, current, current + *distance);
}

MovePlan PlanGoto(const AxisProfile& profile, std::int32_t current, const QString& name)
{
    // The name is looked up before the scale is asked for, so an unknown position is reported as
    // such even without a scale.
    const auto position = profile.positions.constFind(name);
    if (position == profile.positions.cend())
        return Refused(MovePlan::Refusal::UnknownPosition,
                       QStringLiteral("no position \"%1\" in [%2]")
                           .arg(name, AxisProfile::Group(profile.port, profile.axis)));
    if (!profile.hasScale())
        return NoScale(profile);
    const std::optional<std::int64_t> target = PulsesOf(profile, position->value);
    if (!target)
        return Unreachable(profile, "target", position->value);
    return StepTo(profile, current, *target);
}

MovePlan PlanStep(const AxisProfile& profile, std::int32_t current, std::int64_t pulses)
{
    return StepTo(profile, current, current + pulses);
}

MovePlan PlanJog(const AxisProfile& profile, std::int32_t current, Direction direction)
{
    const PulseLimits limits = LimitsInPulses(profile);
    const bool plus = direction == Direction::Plus;
    const std::optional<std::int64_t> ahead = plus ? limits.high : limits.low;
    MovePlan plan;
    plan.direction = direction;
    // Without a limit ahead the plan is an open jog: pulses stays unset, and target is the place
    // kLongestMove away.
    if (!ahead) {
        plan.jog = true;
        plan.target = current + (plus ? kLongestMove : -kLongestMove);
        return plan;
    }
    // With soft_max at 5000 pulses and the axis at 4200, a plus jog has room for 800 and becomes a
    // step of 800 that ends on 5000.
    const std::int64_t room = plus ? *ahead - current : current - *ahead;
    // Only the limit ahead counts, so with the same soft_max an axis at 5200 cannot jog plus, but
    // this limit does not keep it from jogging back.
    if (room <= 0) {
        return Refused(MovePlan::Refusal::SoftLimit,
                       QStringLiteral("the axis at %1 stands at or beyond %2 %3: a jog may only go "
                                      "back")
                           .arg(Target(profile, current),
                                QLatin1String(plus ? "soft_max" : "soft_min"),
                                Limit(profile, *ahead)));
    }
    // A jog goes no further than the usual one either.
    plan.pulses = static_cast<std::int32_t>(std::min(room, kLongestMove));
    plan.target = current + (plus ? *plan.pulses : -*plan.pulses);
    return plan;
}

} // namespace vantik
