#pragma once

#include "BoundAxis.h"

namespace vantik::python {

// The stage behind a Python vantik.Stage: a controller of its own with one selected axis,
// connected as the window connects when a port or an axis is chosen. Its speed profile goes
// with it from axis to axis. Methods are called with the interpreter lock held.
class BoundStage : public BoundAxis {
public:
    explicit BoundStage(const LineChoice& choice);

    // Opens the port and connects to axis. Raises on failure.
    void Open(int axis);
    // Opens the port afresh and connects to axis() again, after a failure broke the link.
    void Reconnect();
    void SelectAxis(int axis);
};

} // namespace vantik::python
