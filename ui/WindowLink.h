#pragma once

#include "ControllerLink.h"
#include "MessageBox.h"
#include "WindowFields.h"

namespace vantik {

// The controller link as the window shows it: its two states in the controls, its failures in
// boxes.
class WindowLink {
public:
    WindowLink(WindowFields& fields, ControllerLink& link, MessageBox& messages);

    ControllerLink& link() { return link_; }

    // Opens port index + 1; a port that exists but cannot be opened gets a box.
    bool OpenPort(int index);
    // Closes the port on the way out; the link is not ready afterwards.
    void ClosePort();
    // Shows a failure that has just broken the link: the controls first, so that a timer tick
    // served while the box is open finds nothing to do, then its box. Returns result.ok().
    bool Report(const LinkResult& result);

    void SetLinkState(bool ready);
    void SetControlsEnabled(bool enabled);

private:
    WindowFields& fields_;
    ControllerLink& link_;
    MessageBox& messages_;
};

} // namespace vantik
