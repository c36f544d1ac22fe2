/*
 * Settles a move order in stages, the cheapest first: refusals that need no position, then orders
 * that need no plan, and only then a position read and a plan worked out from it.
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

std::optional<std::int32_t> ProfileGuard::position(int axis)
{
    const PositionReading reading = stage_.ReadPosition(axis);
    // A failed read goes to Report, not to refuse, and the empty result makes Plan drop the move.
    if (!link_.Report(reading.link))
        return std::nullopt;
    return reading.position;
}

std::optional<MovePlan> ProfileGuard::Plan(int port, int axis, const MoveOrder& order)
{
    const ProfileReading reading = ReadAxisProfile(files_, port, axis);
    if (const std::optional<Failure> refused = RefusedAnywhere(order, reading)) {
        refuse(refused->message);
        return std::nullopt;
    }
    if (!NeedsPlan(order, reading.profile)) {
        // Only the jog flag and the direction are filled in; the rest keeps MovePlan's defaults.
        MovePlan asGiven;
        asGiven.jog = order.kind == MoveOrder::Kind::Jog;
        asGiven.direction = order.direction;
        return asGiven;
    }
    const std::optional<std::int32_t> at = position(axis);
    if (!at)
        return std::nullopt;
    MovePlan plan = PlanOf(order, reading.profile, *at);
    if (!plan.ok()) {
        refuse(plan.message);
        return std::nullopt;
    }
    return plan;
}

} // namespace vantik
