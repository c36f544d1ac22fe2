#pragma once

#include <QPalette>
#include <QRect>
#include <QStringList>
#include <functional>

class QByteArray;
class QColor;
class QImage;
class QWidget;

namespace vantik::test {

// The virtual X server on which a Wayland compositor shows its output, as
// tests/wm/with-wayland-compositor.sh names it in VANTIK_TEST_SCREEN: Wayland gives a program
// no place on the screen, so where a window is shown is read from there.

// How long the compositor may take over anything, on a busy machine.
constexpr int kScreenTimeoutMs = 30000;

// Runs an X client (xdotool, import) on that server.
bool runOnTheTestScreen(const QString& program, const QStringList& arguments,
                        QByteArray* output = nullptr);

QImage screenshot();

// Where the image shows exactly this colour: the fill of one title bar.
QRect areaOf(const QImage& image, const QColor& colour);

// Where the screen shows the window, found by the title bar that the program draws, once the
// bar is on the screen whole, in the colour of the window's state, and the place is one that
// is wanted; an invalid place if that never happens or the window draws no bar.
QRect placeOnScreen(const QWidget* window, QPalette::ColorGroup group,
                    const std::function<bool(const QRect&)>& wanted = {});

// Moves the pointer to a point of the screen, then runs the xdotool commands given. weston takes
// the motion of the pointer on its window as relative: the pointer is first pushed into the
// output's top left corner, where both agree, and goes from there.
bool pointerTo(QPoint point, const QStringList& then);

} // namespace vantik::test
