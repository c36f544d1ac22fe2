/*
 * Folds the two readings of a refresh into one outcome, judging the status before the position.
 */
#include "AxisOutcome.h"

namespace vantik {

AxisOutcome OutcomeOf(const Readout& readout)
{
    AxisOutcome outcome;
    const StatusReading& status = readout.status;
    if (!status.ok()) {
        // A status failure of a kind other than AxisNotSelectable counts as a link failure.
        outcome.failure = status.failure == StatusReading::Failure::AxisNotSelectable
                              ? AxisOutcome::Failure::AxisNotSelectable
                              : AxisOutcome::Failure::Link;
        outcome.link = status.link;
        outcome.statusText = status.text;
        return outcome;
    }
    // The status was good by now, yet it is dropped: a reading holds both halves or is absent.
    if (!readout.position.link.ok()) {
        outcome.failure = AxisOutcome::Failure::Link;
        outcome.link = readout.position.link;
        return outcome;
    }
    outcome.reading = AxisReading{status.text, status.status, readout.position.position};
    return outcome;
}

AxisOutcome ReadAxis(Stage& stage, int axis)
{
    return OutcomeOf(stage.RefreshStatus(axis));
}

} // namespace vantik
