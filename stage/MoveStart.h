#pragma once

#include "AxisOutcome.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace vantik {

// Movements (and the position preset) that go out only to an axis that the status read just
// before found not busy: the controller ignores a movement sent to a busy axis, and a move
// that did not happen must not be reported as made. A busy axis gets nothing, and the outcome
// says AxisBusy with the reading that found it busy; on success the reading is the one the
// axis was checked by.
//
// justRead is a refresh of this axis made by the last exchanges on the link (connecting
// leaves one); without it the axis is refreshed first. The numbers go out exactly as given, so
// they must have passed the field rules.
AxisOutcome StartStep(Stage& stage, int axis, const SpeedProfile& profile, const QString& pulses,
                      Direction direction, const std::optional<AxisReading>& justRead = {});
// With the pause between the origin type and the origin return.
AxisOutcome StartOrigin(Stage& stage, int axis, const SpeedProfile& profile, int originType,
                        const std::optional<AxisReading>& justRead = {});
AxisOutcome StartJog(Stage& stage, int axis, const SpeedProfile& profile, Direction direction,
                     const std::optional<AxisReading>& justRead = {});
// The counter of a moving axis is not to be changed under it either.
AxisOutcome PresetPosition(Stage& stage, int axis, std::int32_t position,
                           const std::optional<AxisReading>& justRead = {});

} // namespace vantik
