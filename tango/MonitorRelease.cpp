#include "MonitorRelease.h"

namespace vantik::tango {

MonitorRelease::MonitorRelease(Tango::DeviceImpl& device) : monitor_(device.get_dev_monitor())
{
    omni_thread* self = omni_thread::self();
    if (self == nullptr || monitor_.get_locking_thread_id() != self->id())
        return;
    held_ = monitor_.get_locking_ctr();
    for (long i = 0; i < held_; ++i)
        monitor_.rel_monitor();
}

MonitorRelease::~MonitorRelease()
{
    try {
        for (long i = 0; i < held_; ++i)
            monitor_.get_monitor();
    } catch (const Tango::DevFailed&) {
        // Not had back within Tango's own time: its release after the call is then a no-op.
    }
}

} // namespace vantik::tango
