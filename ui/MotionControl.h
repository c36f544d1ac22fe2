#pragma once

#include "FieldRules.h"
#include "MessageBox.h"
#include "ProfileGuard.h"
#include "Stage.h"
#include "StageCutIn.h"
#include "StatusMonitor.h"
#include "WindowFields.h"
#include "WindowLink.h"

namespace vantik {

// Moves the selected axis: a jog while a move button is held, a step or an origin return on
// its release, Stop, and the rules for closing the window.
class MotionControl {
public:
    MotionControl(WindowFields& fields, WindowLink& link, Stage& stage, StageCutIn& stops,
                  StatusMonitor& monitor, MessageBox& messages, ProfileGuard& guard);

    // Press and release of move button i (0 plus, 1 minus), for any mouse button.
    void Press(int i);
    void Release(int i);
    void Stop();
    // The Close button; the caller then closes the window.
    void Close();
    // Whether the window may unload now; it may not while a step or origin move is waited for.
    bool MayUnload() const { return !bMoving_; }
    // On the way out.
    void Unload();

    bool bMoving() const { return bMoving_; }

private:
    bool fieldsValid(MovePath path);
    SpeedProfile profile() const;
    int port() const;

    WindowFields& fields_;
    WindowLink& link_;
    Stage& stage_;
    StageCutIn& stops_;
    StatusMonitor& monitor_;
    MessageBox& messages_;
    ProfileGuard& guard_;
    bool bMoving_ = false;
};

} // namespace vantik
