#pragma once

class QWidget;

namespace vantik {

// Asks an X11 window manager to leave the window out of the taskbar and the pager. Call before
// the window is first shown; does nothing on other platforms.
void KeepOutOfTaskbar(QWidget* window);

} // namespace vantik
