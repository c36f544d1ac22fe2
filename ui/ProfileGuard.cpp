/*
 * Decides whether a move may go out, reading the axis profile afresh for each request and the
 * current position only where the profile has limits. A refusal comes back as an empty result or
 * false, after a box for a bad profile or a disallowed plan, or after the link's report for a
 * failed position read. No move is started here.
 */
#include "ProfileGuard.h"

namespace vantik {

ProfileGuard::ProfileGuard(Stage& stage, WindowLink& link, MessageBox& messages, ProfileFiles files)
    : stage_(stage)
    , link_(link)
    , messages_(messages)
    , files_(std::move(files))
{
}

void ProfileGuard::refuse(const QString& text)
{
    messages_.show({text, MessageIcon::None, QString()});
}

std::optional<AxisProfile> ProfileGuard::profileFor(int port, int axis)
{
    ProfileReading reading = ReadAxisProfile(files_, port, axis);
    if (!reading.ok()) {
        refuse(reading.error->message());
        return std::nullopt;
    }
    return std::move(reading.profile);
}

std::optional<std::int32_t> ProfileGuard::position(int axis)
{
    const PositionReading reading = stage_.ReadPosition(axis);
    // A failed read must not lend its position to the limit planning.
    if (!link_.Report(reading.link))
        return std::nullopt;
    return reading.position;
}

std::optional<MovePlan> ProfileGuard::allowed(const MovePlan& plan)
{
    if (plan.ok())
        return plan;
    refuse(plan.message);
    return std::nullopt;
}

std::optional<MovePlan> ProfileGuard::Jog(int port, int axis, Direction direction)
{
    const std::optional<AxisProfile> profile = profileFor(port, axis);
    if (!profile)
        return std::nullopt;
    if (!profile->hasLimits()) {
        MovePlan usual;
        usual.jog = true;
        usual.direction = direction;
        return usual;
    }
    const std::optional<std::int32_t> at = position(axis);
    if (!at)
        return std::nullopt;
    return allowed(PlanJog(*profile, *at, direction));
}

bool ProfileGuard::Step(int port, int axis, std::int64_t pulses)
{
    const std::optional<AxisProfile> profile = profileFor(port, axis);
    if (!profile)
        return false;
    if (!profile->hasLimits())
        return true;
    const std::optional<std::int32_t> at = position(axis);
    // The && keeps an empty position from being dereferenced; the plan is dropped, as only its
    // acceptance matters.
    return at && allowed(PlanStep(*profile, *at, pulses));
}

bool ProfileGuard::Origin(int port, int axis)
{
    return profileFor(port, axis).has_value();
}

} // namespace vantik
