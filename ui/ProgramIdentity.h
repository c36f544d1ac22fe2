#pragma once

namespace vantik {

// Gives the application the icon and the desktop entry by which the desktop knows it: the window
// manager shows the icon in the title bar, a taskbar or dock matches the windows to the menu
// entry. Call once the application object exists.
void SetProgramIdentity();

} // namespace vantik
