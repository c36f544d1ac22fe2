/*
 * Turns typed fields into a checked MoveOrder and works out what an axis profile makes of it.
 * OrderOf comes first, because the planning relies on its numbers being plain digits with the sign
 * moved into direction. RefusedAnywhere then finds what can be refused without a position,
 * NeedsPlan tells whether a position is needed, and PlanOf makes the plan from one. Refusals come
 * back as values, and nothing here keeps state between calls.
 */
#include "MoveOrders.h"

#include "ArgumentRules.h"

#include <cmath>

namespace vantik {
namespace {

using Kind = MoveOrder::Kind;
using Measure = MoveOrder::Measure;

// Beyond 2^53 a double no longer holds every whole number of pulses.
constexpr double kExactPulses = 9007199254740992.0;

// Every kind but MoveTo reads as a distance, so it suits only MoveTo and MoveBy, the kinds it is
// called for.
const char* whatOf(Kind kind)
{
    return kind == Kind::MoveTo ? "target" : "distance";
}

QString fieldName(MoveField field, const FieldNames& names)
{
    switch (field) {
    case MoveField::InitialSpeed:
        return names.initialSpeed;
    case MoveField::Rate:
        return names.rate;
    case MoveField::DrivingSpeed:
        return names.drivingSpeed;
    case MoveField::StepPulses:
        break;
    }
    return names.amount;
}

// stepText: the step as given, its sign too.
std::optional<Failure> refusedFields(MovePath path, const MoveFields& fields,
                                     const FieldNames& names, const QString& stepText = {})
{
    // The rule carries a pointer to the member it checked, which fetches the refused text. The
    // step is the exception, as its field has already lost its sign: "-5x" is checked as "5x" but
    // quoted as "-5x".
    const std::optional<FieldRule> rule = FirstRefusedWholeField(path, fields);
    if (!rule)
        return std::nullopt;
    const QString value =
        rule->name == MoveField::StepPulses ? stepText : fields.*(rule->field);
    return FieldRefusal(*rule, value, fieldName(rule->name, names));
}

// Pulses where the order counts them: the profile has no scale to count in a unit by.
bool inPulses(const MoveOrder& order, const AxisProfile& profile)
{
    // A value measured in Units stays out of this even without a scale, and is left to the
    // profile's own planning to refuse.
    return (order.kind == Kind::MoveTo || order.kind == Kind::MoveBy) &&
           order.measure == Measure::UnitsOrPulses && !profile.hasScale();
}

} // namespace

std::optional<Failure> RefusedSpeed(MovePath path, const SpeedProfile& typed,
                                    const FieldNames& names)
{
    // The zero only fills the step field, which a check of speeds has no value for.
    return refusedFields(
        path, {typed.initialSpeed, typed.rate, typed.drivingSpeed, QStringLiteral("0")}, names);
}

OrderOutcome OrderOf(const TypedMove& typed, const FieldNames& names)
{
    MoveOrder order;
    order.kind = typed.kind;
    order.direction = typed.direction;
    order.measure = typed.measure;
    order.name = typed.name;
    MoveFields fields{typed.speed.initialSpeed, typed.speed.rate, typed.speed.drivingSpeed,
                      QStringLiteral("0")};
    if (typed.kind == Kind::Origin) {
        if (std::optional<Failure> refused =
                CheckCount(Count::OriginType, typed.originType, names.amount, order.originType))
            return {{}, refused};
    }
    if (typed.kind == Kind::Step) {
        // The sign is the direction; what follows is the size, checked as the step field.
        QString size = typed.pulses;
        if (size.startsWith(u'+') || size.startsWith(u'-')) {
            // A typed sign overrides the direction given; a step without one keeps it.
            order.direction = size.startsWith(u'-') ? Direction::Minus : Direction::Plus;
            size.remove(0, 1);
            // With "--5" the first sign sets Minus and "-5" is left. Were that kept, PlanOf would
            // negate it again and move by +5.
            if (size.startsWith(u'+') || size.startsWith(u'-'))
                size.clear(); // refused below like any other text that is no size
        }
        fields.stepPulses = size;
    }
    // A jog starts on the press of a button and the other kinds on the release, and the path
    // decides which fields are checked.
    const MovePath path = typed.kind == Kind::Jog ? MovePath::Press : MovePath::Release;
    // A step shows as the module writes it: +500 as 500.
    const QString stepText = typed.pulses.startsWith(u'+') ? typed.pulses.mid(1) : typed.pulses;
    if (std::optional<Failure> refused = refusedFields(path, fields, names, stepText))
        return {{}, refused};
    // Infinity equals its own truncation, so the whole-pulse test in RefusedAnywhere would not
    // catch it.
    if ((typed.kind == Kind::MoveTo || typed.kind == Kind::MoveBy) && !std::isfinite(typed.value))
        return {{},
                MakeFailure(FailureKind::InvalidNumber,
                            QStringLiteral("%1 %2: a %1 is a finite number in the axis's unit")
                                .arg(QLatin1String(whatOf(typed.kind)), NumberText(typed.value)),
                            names.amount)};
    // Converted only after the checks have passed, since PlanOf reads the pulses back as a number
    // without checking them again.
    order.speed = PlainSpeed(typed.speed);
    order.pulses = PlainDecimal(fields.stepPulses);
    order.units = typed.value;
    return {order, {}};
}

std::optional<Failure> RefusedAnywhere(const MoveOrder& order,
                                       const std::optional<ProfileReading>& reading)
{
    if (reading && !reading->ok())
        return BadProfile(*reading->error);
    // Steps, jogs and origin returns end here: where limits matter to a step or jog, PlanOf
    // decides from the real position.
    if (!order.targetsPlace())
        return std::nullopt;
    // Without a reading a default profile stands in, and an order that cannot be counted in pulses
    // under it is refused for want of a profile.
    const AxisProfile profile = reading ? reading->profile : AxisProfile{};
    if (inPulses(order, profile)) {
        // 2.5 truncates to 2 and is refused; 3.0 passes.
        if (order.units != std::trunc(order.units))
            return MakeFailure(FailureKind::InvalidNumber,
                               QStringLiteral("%1 %2: without a scale a %1 is a whole number of "
                                              "pulses")
                                   .arg(QLatin1String(whatOf(order.kind)), NumberText(order.units)));
    } else if (!reading) {
        return NoProfileForDevice();
    }
    // Planned from 0 only to collect refusals that hold from any position. With a limit at 400, a
    // MoveBy of 500 fails from 0 but reaches 300 from -200, so its limit refusal is dropped, while
    // MoveTo and Goto keep theirs. A TooFar refusal is dropped as well and comes up again when the
    // move is planned from the real position.
    const MovePlan anywhere = PlanOf(order, profile, 0);
    using Refusal = MovePlan::Refusal;
    const bool targetFixed = order.kind != Kind::MoveBy;
    if (anywhere.refusal == Refusal::NoProfile || anywhere.refusal == Refusal::UnknownPosition ||
        (anywhere.refusal == Refusal::SoftLimit && targetFixed))
        return PlanRefusal(anywhere);
    return std::nullopt;
}

std::optional<Failure> RefusedInUnits(const std::optional<ProfileReading>& reading)
{
    if (reading && !reading->ok())
        return BadProfile(*reading->error);
    if (!reading)
        return NoProfileForDevice();
    // A move by zero is planned just for its refusal, so the caller gets the same message as for a
    // real move without a scale.
    if (!reading->profile.hasScale())
        return PlanRefusal(PlanMoveBy(reading->profile, 0, 0));
    return std::nullopt;
}

bool NeedsPlan(const MoveOrder& order, const AxisProfile& profile)
{
    // An origin return is never planned, and a step or jog only where limits could cut it short.
    return order.targetsPlace() ||
           ((order.kind == Kind::Step || order.kind == Kind::Jog) && profile.hasLimits());
}

MovePlan PlanOf(const MoveOrder& order, const AxisProfile& profile, std::int32_t current)
{
    const bool pulses = inPulses(order, profile);
    // Written as a negated comparison so that NaN is refused too. The bound also keeps the casts
    // to 64 bits below within range.
    if (pulses && !(std::fabs(order.units) <= kExactPulses)) {
        MovePlan plan;
        plan.refusal = MovePlan::Refusal::TooFar;
        plan.message = QStringLiteral("%1 %2 pulses is further than one move goes (%3 at most)")
                           .arg(QLatin1String(whatOf(order.kind)), NumberText(order.units))
                           .arg(command::kJogPulses);
        return plan;
    }
    switch (order.kind) {
    case Kind::MoveTo:
        // The target becomes a distance: 500 from a current 200 is a step of 300. The subtraction
        // is done in 64 bits, so it cannot overflow.
        if (pulses)
            return PlanStep(profile, current, static_cast<std::int64_t>(order.units) - current);
        return PlanMoveTo(profile, current, order.units);
    case Kind::MoveBy:
        if (pulses)
            return PlanStep(profile, current, static_cast<std::int64_t>(order.units));
        return PlanMoveBy(profile, current, order.units);
    case Kind::Goto:
        return PlanGoto(profile, current, order.name);
    case Kind::Jog:
        return PlanJog(profile, current, order.direction);
    case Kind::Step:
    case Kind::Origin:
        break;
    }
    // The size carries no sign, so "500" with Minus is planned as -500.
    const std::int64_t size = order.pulses.toLongLong();
    return PlanStep(profile, current, order.direction == Direction::Minus ? -size : size);
}

PresetOutcome PresetOf(const AxisProfile& profile, double value, const QString& field)
{
    PresetOutcome preset;
    // A value with no pulse count becomes one past the highest position, so the range test below
    // refuses it. The LL keeps that addition from overflowing.
    const std::int64_t pulses = PulsesOf(profile, value).value_or(PositionRule::kHigh + 1LL);
    // Without a scale the value is itself a count of pulses, so a fraction is refused.
    const bool whole = profile.hasScale() || value == std::trunc(value);
    if (!whole || pulses < PositionRule::kLow || pulses > PositionRule::kHigh) {
        preset.refused = PositionRefusal(NumberText(value), field);
        return preset;
    }
    preset.pulses = static_cast<std::int32_t>(pulses);
    return preset;
}

} // namespace vantik
