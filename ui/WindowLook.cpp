#include "WindowLook.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace vantik {

QColor ButtonFaceColour()
{
    return QApplication::palette().color(QPalette::Button);
}
QColor WindowBackgroundColour()
{
    return QApplication::palette().color(QPalette::Base);
}

void SetBackground(QWidget* control, const QColor& colour)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::Base, colour);
    // A list without free text paints its face with the button role.
    palette.setColor(QPalette::Button, colour);
    control->setPalette(palette);
}

QColor Background(const QWidget* control)
{
    return control->palette().color(QPalette::Base);
}

void ApplyWindowLook(QWidget* window, Qt::WindowType type)
{
    // The layout's sizes were made for a small, narrow face; this one fits every caption.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStretch(QFont::Condensed);
    font.setPixelSize(10);
    window->setFont(font);
    // The hints leave only the close box.
    window->setWindowFlags(type | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint);
}

} // namespace vantik
