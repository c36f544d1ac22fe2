#pragma once

#include "AxisProfile.h"
#include "MessageBox.h"
#include "MoveOrders.h"
#include "Stage.h"
#include "WindowLink.h"

#include <optional>

namespace vantik {

// The axis profile as the window obeys it, through the core's planning. Without soft limits
// nothing changes, not even the traffic. With them, a step that would cross one is refused with
// a box that names it, and a jog becomes the step to the limit ahead. A profile that cannot be
// trusted refuses every move.
class ProfileGuard {
public:
    ProfileGuard(Stage& stage, WindowLink& link, MessageBox& messages, ProfileFiles files);

    // What order comes to, or none when it is refused (its box has been shown): the plan from
    // where the axis is when the profile needs one, else the order as it stands.
    std::optional<MovePlan> Plan(int port, int axis, const MoveOrder& order);

private:
    // Where the axis is now, for a move that has to respect a limit.
    std::optional<std::int32_t> position(int axis);
    void refuse(const QString& text);

    Stage& stage_;
    WindowLink& link_;
    MessageBox& messages_;
    ProfileFiles files_;
};

} // namespace vantik
