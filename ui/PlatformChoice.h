#pragma once

#include <QByteArray>

namespace vantik {

// What the environment says about the displays a session offers and the user's own choice.
struct DisplayEnvironment {
    QByteArray qtPlatform; // QT_QPA_PLATFORM
    QByteArray x11Display; // DISPLAY
};

DisplayEnvironment CurrentDisplayEnvironment();

// The Qt platform the window asks for, or empty to leave the choice to Qt. A Wayland session
// that also offers X11 (XWayland) runs the window on X11: there the window manager draws the
// title bar and honours the fixed size, where Qt's own Wayland title bar offers buttons that
// hide the window for good or end the program. The user's own QT_QPA_PLATFORM always wins.
QByteArray ChosenPlatform(const DisplayEnvironment& environment);

// Puts the choice into the environment; call before the QApplication exists. Qt's own
// Wayland title bars are switched off: on the Wayland platform the window draws its own.
void ChoosePlatform();

} // namespace vantik
