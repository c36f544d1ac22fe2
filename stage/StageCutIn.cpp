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
    const std::function<bool()>* wanted = cutIns_.LateCheck();
    if (!wanted || cutIns_.Covers(stage_.MovementsSent()) || !stage_.link().CanSendStop() ||
        !mayMove_() || !(*wanted)())
        return;
    if (stage_.Stop())
        cutIns_.Written(stage_.MovementsSent());
}

bool StageCutIn::Stop()
{
    return cutIns_.Covers(stage_.MovementsSent()) || stage_.Stop();
}

} // namespace vantik
