#pragma once

class QWidget;

namespace vantik {

// Asks an X11 window manager to leave the window out of the taskbar and the pager, and has the
// window ask for the focus when it opens and when a box or dialog over it closes, since some
// window managers give none to such a window. Call before the window is first shown; does
// nothing on other platforms.
void KeepOutOfTaskbar(QWidget* window);

} // namespace vantik
