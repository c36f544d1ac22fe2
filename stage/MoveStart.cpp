/*
 * Sends a movement or a position preset only after startAtRest has found the axis not busy. Each
 * public function hands it the command as a callback, which runs last, so that after a failed
 * reading or on a busy axis the command is not sent.
 */
#include "MoveStart.h"

#include <functional>

namespace vantik {
namespace {

// send: false when the command could not go out.
AxisOutcome startAtRest(Stage& stage, int axis, const std::optional<AxisReading>& justRead,
                        const std::function<bool()>& send)
{
    AxisOutcome outcome;
    // A reading passed in saves the exchange; its status byte is judged just like that of a fresh
    // one.
    if (justRead)
        outcome.reading = justRead;
    else
        outcome = ReadAxis(stage, axis);
    if (!outcome.ok())
        return outcome;
    if (AxisBusy(outcome.reading->statusByte)) {
        outcome.failure = AxisOutcome::Failure::AxisBusy;
        return outcome;
    }
    if (!send()) {
        // The reading taken before the send stays in the outcome beside the failure.
        outcome.failure = AxisOutcome::Failure::Link;
        outcome.link = {LinkError::NotReady, {}, {}};
    }
    return outcome;
}

} // namespace

AxisOutcome StartStep(Stage& stage, int axis, const SpeedProfile& profile, const QString& pulses,
                      Direction direction, const std::optional<AxisReading>& justRead)
{
    return startAtRest(stage, axis, justRead,
                       [&] { return stage.Step(axis, profile, pulses, direction); });
}

AxisOutcome StartOrigin(Stage& stage, int axis, const SpeedProfile& profile, int originType,
                        const std::optional<AxisReading>& justRead)
{
    return startAtRest(stage, axis, justRead, [&] {
        // Nothing is taken from the call itself; the link's readiness afterwards tells whether the
        // commands went out.
        stage.ReturnToOrigin(axis, profile, originType);
        return stage.link().bLinkReady();
    });
}

AxisOutcome StartJog(Stage& stage, int axis, const SpeedProfile& profile, Direction direction,
                     const std::optional<AxisReading>& justRead)
{
    return startAtRest(stage, axis, justRead, [&] { return stage.Jog(axis, profile, direction); });
}

AxisOutcome PresetPosition(Stage& stage, int axis, std::int32_t position,
                           const std::optional<AxisReading>& justRead)
{
    return startAtRest(stage, axis, justRead, [&] { return stage.SetPosition(axis, position); });
}

} // namespace vantik
