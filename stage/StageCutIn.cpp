/*
 * Lets a Stop go out while the stage's link still waits for a late reply. Two hooks that hold this
 * object feed the record of cut-ins, so the stage must outlive it; the destructor takes them out
 * again.
 */
#include "StageCutIn.h"

namespace vantik {

StageCutIn::StageCutIn(Stage& stage, std::function<bool()> mayMove)
    : stage_(stage)
    , mayMove_(std::move(mayMove))
{
    stage_.SetBeforeEachCommand([this] {
        cutIns_.CommandSent();
        return true;
    });
    stage_.link().SetWhileAwaitingReply([this] {
        whileAwaitingReply();
        return true;
    });
}

StageCutIn::~StageCutIn()
{
    stage_.SetBeforeEachCommand({});
    stage_.link().SetWhileAwaitingReply({});
}

void StageCutIn::whileAwaitingReply()
{
    // A prompt reply keeps another program's Stop between two exchanges, as ever.
    if (cutIns_.Late())
        WriteRequested();
    const std::function<bool()>* wanted = cutIns_.LateCheck();
    // The callbacks are asked last, once a Stop is wanted, can be sent and is not yet covered.
    if (!wanted || cutIns_.Covers(stage_.MovementsSent()) || !stage_.link().CanSendStop() ||
        !mayMove_() || !(*wanted)())
        return;
    // Recorded only when sent: a failed attempt covers nothing.
    if (stage_.Stop())
        cutIns_.Written(stage_.MovementsSent());
}

bool StageCutIn::Stop()
{
    return cutIns_.Covers(stage_.MovementsSent()) || stage_.Stop();
}

void StageCutIn::AskFromOtherProgram(StopRequests::OnWritten written)
{
    requested_.Ask(std::move(written));
}

void StageCutIn::WriteRequested()
{
    requested_.WritePending([this] { return stage_.Stop(); });
}

} // namespace vantik
