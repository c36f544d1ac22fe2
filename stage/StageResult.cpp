/*
 * Words how a call or a wait ended as one result value. Outcomes of the stage become a StageResult
 * or an AxesResult, and two later steps may still change a StageResult: StopAfterFailure sends the
 * Stop that a broken exchange calls for, and CutIn turns the result into Stopped when someone's
 * Stop came in during the call.
 */
#include "StageResult.h"

namespace vantik {
namespace {

void NoteStopNotDelivered(Failure& failure)
{
    // The new kind replaces the old one, since a moving axis matters more than what failed first;
    // the first cause remains in the message.
    failure.kind = FailureKind::StopNotDelivered;
    failure.message += QStringLiteral("; Stop could not be sent: the axis may still move");
}

} // namespace

StageResult Failed(const Failure& failure, const std::optional<AxisReading>& reading)
{
    StageResult result;
    result.failure = failure;
    result.reading = reading;
    return result;
}

StageResult ClosedResult()
{
    StageResult result =
        Failed(MakeFailure(FailureKind::LinkNotReady, QStringLiteral("the stage is closed")));
    result.lineGone = true;
    return result;
}

StageResult ResultOf(const AxisOutcome& outcome, const ControllerLink& link)
{
    StageResult result;
    if (!outcome.ok())
        result.failure = OutcomeFailure(outcome);
    result.reading = outcome.reading;
    result.lineGone = !link.CanSendStop();
    return result;
}

StageResult OneOf(const AxesResult& waited, int axis)
{
    StageResult result;
    result.failure = waited.failure;
    // An axis without a reading in the wait leaves the result's reading empty.
    if (const auto reading = waited.readings.find(axis); reading != waited.readings.end())
        result.reading = reading->second;
    result.stopSource = waited.stopSource;
    result.stopSent = waited.stopSent;
    result.lineGone = waited.lineGone;
    return result;
}

AxesResult WaitResultOf(const AxesOutcome& outcome, std::size_t axisCount, StopSource source,
                        const ControllerLink& link)
{
    const AxisOutcome& ended = outcome.ended;
    AxesResult result;
    result.readings = outcome.readings;
    result.halted = outcome.halted;
    result.failedAxis = outcome.failedAxis;
    result.lineGone = !link.CanSendStop();
    result.stopSource = source;
    result.stopSent = ended.stopSent;
    if (ended.ok()) {
        if (source != StopSource::None) {
            result.failure = StoppedBy(source);
            // One reading can stand for the whole wait only if it covered one axis; for several,
            // readings holds them.
            if (axisCount == 1 && !outcome.readings.empty())
                result.failure->reading = outcome.readings.begin()->second;
        }
        return result;
    }
    if (ended.failure == AxisOutcome::Failure::Cancelled) {
        result.failure = MakeFailure(FailureKind::Interrupted,
                                     QStringLiteral("the wait was called off: Stop sent"));
    } else {
        AxisOutcome failed = ended;
        // The failure should show where the axis was last seen, so the wait's reading for it
        // replaces the one in the outcome.
        if (const auto reading = outcome.readings.find(outcome.failedAxis);
            reading != outcome.readings.end())
            failed.reading = reading->second;
        result.failure = OutcomeFailure(failed);
        if (axisCount > 1)
            result.failure->message =
                QStringLiteral("axis %1: %2").arg(outcome.failedAxis).arg(result.failure->message);
    }
    // Reached by failures and cancelled waits alone, as a wait that ended well has returned above.
    if (!ended.stopSent)
        NoteStopNotDelivered(*result.failure);
    return result;
}

void StopAfterFailure(StageResult& result, bool anyMayMove, const std::function<bool()>& sendStop)
{
    if (!result.failure || !LeavesLineDown(result.failure->kind) || !anyMayMove)
        return;
    result.stopSent = sendStop();
    if (!result.stopSent)
        NoteStopNotDelivered(*result.failure);
}

bool CutIn(StageResult& result, StopSource source)
{
    result.stopSource = source;
    if (source == StopSource::None)
        return false;
    // A command held back because a Stop went out first fails as a link that is not ready.
    const bool heldBack = result.failure && result.failure->kind == FailureKind::LinkNotReady &&
                          !result.lineGone;
    // Any other failure keeps its own words, and stopSource alone tells of the Stop. With lineGone
    // set, a link that is not ready counts as such a failure, so lineGone must be up to date
    // before this call.
    if (!result.failure || heldBack) {
        Failure stopped = StoppedBy(source);
        stopped.reading = result.reading;
        result.failure = stopped;
    }
    return true;
}

} // namespace vantik
