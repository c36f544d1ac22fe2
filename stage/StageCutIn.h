#pragma once

#include "Stage.h"
#include "StopCutIn.h"
#include "StopRequests.h"

#include <functional>

namespace vantik {

// The StopCutIn rule for a stage that its caller drives on its own thread, as the window does:
// while the stage's link awaits a late reply and a move of the caller's may run, the StopCutIn
// living on that thread can put Stop on the line at once, and so can other programs' Stop
// requests. Sets the hooks of the stage and its link for as long as it lives.
class StageCutIn {
public:
    // mayMove: whether a move of the caller's may run; asked while a reply is late.
    StageCutIn(Stage& stage, std::function<bool()> mayMove);
    ~StageCutIn();
    StageCutIn(const StageCutIn&) = delete;
    StageCutIn& operator=(const StageCutIn&) = delete;

    // The caller's own Stop: none while one that cut in has gone out and no move has followed
    // it, so that the ways out after a cut-in put no second Stop on the line.
    bool Stop();
    // From any thread: another program wants Stop; told on the caller's thread once it has gone
    // out (or could not). Written by a late reply's wait, or by WriteRequested.
    void AskFromOtherProgram(StopRequests::OnWritten written);
    // On the caller's thread, between two exchanges: the Stops asked for and not yet written.
    void WriteRequested();

private:
    void whileAwaitingReply();

    Stage& stage_;
    std::function<bool()> mayMove_;
    CutInRecord cutIns_;
    StopRequests requested_;
};

} // namespace vantik
