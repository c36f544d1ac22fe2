#pragma once

#include <QColor>
#include <QPalette>

class QApplication;

namespace vantik {

// Gives every window and dialog of the program, boxes included, a title bar of its own at the
// top: the title, whole, and a close box, and a drag on it moves the window. For Wayland
// compositors that leave the title bar to the program (weston, mutter): Qt's own offers
// minimize, which hides the window with no way back, and maximize, which a fixed-size window
// cannot follow, so that weston ends the program. The windows keep their least size but lose
// their greatest, so that a maximize that the compositor makes on its own is followed.
void DrawOwnTitleBars(QApplication& app);

// The fill of those bars: the active window's stands out, as a window manager's does.
QColor TitleBarColour(QPalette::ColorGroup group);

} // namespace vantik
