#pragma once

#include "Stage.h"
#include "StageCutIn.h"
#include "WindowFields.h"
#include "WindowLink.h"

namespace vantik {

// Connects the chosen port and axis to the link and keeps the status and position displays
// up to date; also the wait that lasts until the selected axis stops.
class StatusMonitor {
public:
    StatusMonitor(WindowFields& fields, WindowLink& link, Stage& stage, StageCutIn& stops);

    // Handlers of a choice in cmbCommport and cmbAxis, by the operator or from code.
    void PortSelection();
    void AxisSelection();

    // The axis chosen in cmbAxis, read afresh for every command.
    int AxisNumber() const;
    // Reads the status and the position into their displays.
    void RefreshStatus();

    // Polls until the axis is no longer busy or a status read fails, dispatching pending events
    // between polls. Returns false when the window went away during the wait: the caller must
    // then return without touching anything of it.
    [[nodiscard]] bool WaitForStop();

private:
    void show(const Readout& readout);
    void showStatus(const StatusReading& reading);

    WindowFields& fields_;
    WindowLink& link_;
    Stage& stage_;
    StageCutIn& stops_;
};

} // namespace vantik
