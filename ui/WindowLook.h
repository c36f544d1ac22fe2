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

// Applies the window font and the flags of a window with only a close box: type is Qt::Window
// for a top-level window, Qt::Dialog for one that has a parent. Not Qt::Tool: window managers
// treat a utility window as a palette of another, give it no focus and hide it with its
// application.
void ApplyWindowLook(QWidget* window, Qt::WindowType type);

} // namespace vantik
