#pragma once

#include <QColor>

class QWidget;

namespace vantik {

// The two system colours the windows use, and the font every caption fits in.
QColor ButtonFaceColour();
QColor WindowBackgroundColour();
void SetBackground(QWidget* control, const QColor& colour);
QColor Background(const QWidget* control);

// Applies the window font and the flags of a fixed, dialog-like window with only a close box,
// kept out of the taskbar where the window manager allows it.
void ApplyWindowLook(QWidget* window);

} // namespace vantik
