#pragma once

#include "AxisProfile.h"
#include "MessageBox.h"
#include "ProfileMoves.h"
#include "Stage.h"
#include "WindowLink.h"

#include <optional>

namespace vantik {

// The axis profile as the window obeys it. Without soft limits nothing changes, not even the
// traffic. With them, a step that would cross one is refused with a box that names it, and a
// jog becomes the step to the limit ahead. A profile that cannot be trusted refuses every move.
class ProfileGuard {
public:
    ProfileGuard(Stage& stage, WindowLink& link, MessageBox& messages, ProfileFiles files);

    // What a jog goes out as, or none when it is refused (its box has been shown).
    std::optional<MovePlan> Jog(int port, int axis, Direction direction);
    // Whether a step of signed pulses may go out as the operator gave it.
    bool Step(int port, int axis, std::int64_t pulses);
    // Whether an origin return may go out: its target is the stage's own, not the profile's.
    bool Origin(int port, int axis);

private:
    // The profile of the axis, or none when it refuses the move (its box has been shown).
    std::optional<AxisProfile> profileFor(int port, int axis);
    // Where the axis is now, for a move that has to respect a limit.
    std::optional<std::int32_t> position(int axis);
    std::optional<MovePlan> allowed(const MovePlan& plan);
    void refuse(const QString& text);

    Stage& stage_;
    WindowLink& link_;
    MessageBox& messages_;
    ProfileFiles files_;
};

} // namespace vantik
