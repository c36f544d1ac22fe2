#pragma once

#include <QColor>
#include <Qt>

class QWidget;

namespace vantik {

// The two system colours the windows use, and the font every caption fits in.
QColor ButtonFaceColour();
QColor WindowBackgroundColour();
void SetBackground(QWidget* control, const QColor& colour);
QColor Background(const QWidget* control);

// Applies the window font and the flags of a window with only a close box. Qt::Tool keeps a
// window out of the taskbar where the window manager allows it; Qt::Dialog suits a window
// that has a parent.
void ApplyWindowLook(QWidget* window, Qt::WindowType type);

} // namespace vantik
