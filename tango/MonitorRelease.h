#pragma once

#include "TangoHeaders.h"

namespace vantik::tango {

// Lets go of a device's serialisation monitor while a call waits for the line, and takes it
// back afterwards. Tango holds the monitor for the whole of a command or a write: held while the
// line is busy with a move, it would keep a Stop from another client off the line, and the
// event pusher from pushing.
class MonitorRelease {
public:
    explicit MonitorRelease(Tango::DeviceImpl& device);
    ~MonitorRelease();
    MonitorRelease(const MonitorRelease&) = delete;
    MonitorRelease& operator=(const MonitorRelease&) = delete;

private:
    Tango::TangoMonitor& monitor_;
    long held_ = 0;
};

} // namespace vantik::tango
