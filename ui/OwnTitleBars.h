#pragma once

class QApplication;

namespace vantik {

// Gives every window and dialog of the program, boxes included, a title bar of its own at the
// top: the title, whole, and a close box, and a drag on it moves the window. For Wayland
// compositors that leave the title bar to the program (weston, mutter): Qt's own offers
// minimize, which hides the window with no way back, and maximize, which a fixed-size window
// cannot follow, so that weston ends the program.
void DrawOwnTitleBars(QApplication& app);

} // namespace vantik
