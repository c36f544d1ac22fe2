#pragma once

#include "CommandSet.h"
#include "ControllerLink.h"
#include "MessageBox.h"
#include "StatusMonitor.h"
#include "WindowFields.h"

#include <cstdint>
#include <functional>

class QLineEdit;

namespace vantik {

// Checks a number field against a range; on a refusal puts the operator back into the field.
using FieldCheck = std::function<bool(QLineEdit* field, std::int32_t low, std::int32_t high)>;

// Moves the selected axis: a jog while a move button is held, a step or an origin return on
// its release, Stop, and the rules for closing the window.
class MotionControl {
public:
    MotionControl(WindowFields& fields, ControllerLink& link, StatusMonitor& monitor,
                  MessageBox& messages, FieldCheck numberCheck);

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
    enum class Path { Press, Release };
    bool fieldsValid(Path path);
    SpeedProfile profile() const;
    void pauseBetweenOriginCommands();

    WindowFields& fields_;
    ControllerLink& link_;
    StatusMonitor& monitor_;
    MessageBox& messages_;
    FieldCheck numberCheck_;
    bool bMoving_ = false;
};

} // namespace vantik
