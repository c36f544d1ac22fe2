/*
 * Finds a window by scanning pictures of the test screen for its title bar's colour, and moves
 * that screen's pointer. Captures and pointer moves are both external X clients run on one
 * display. A failed capture gives a null image, hence an empty area, and the search polls again
 * until its timeout.
 */
#include "CompositorScreen.h"

#include "OnDisplay.h"
#include "OwnTitleBars.h"

#include <QColor>
#include <QImage>
#include <QTest>
#include <QWidget>

namespace vantik::test {

bool runOnTheTestScreen(const QString& program, const QStringList& arguments, QByteArray* output)
{
    return runOnDisplay(qEnvironmentVariable("VANTIK_TEST_SCREEN"), program, arguments, output);
}

QImage screenshot()
{
    QByteArray ppm;
    if (!runOnTheTestScreen(QStringLiteral("import"), {"-window", "root", "ppm:-"}, &ppm))
        return {};
    // RGB32 gives the 32-bit opaque pixels that areaOf() reads as QRgb and compares whole.
    return QImage::fromData(ppm, "PPM").convertToFormat(QImage::Format_RGB32);
}

QRect areaOf(const QImage& image, const QColor& colour)
{
    const QRgb wanted = colour.rgb();
    // Grows into the bounding box of all matches: pixels (2,3) and (5,3) give 4 by 1, gap
    // included.
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == wanted)
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

QRect placeOnScreen(const QWidget* window, QPalette::ColorGroup group,
                    const std::function<bool(const QRect&)>& wanted)
{
    const QWidget* titleBar = window->findChild<QWidget*>(QStringLiteral("ownTitleBar"));
    if (!titleBar)
        return {};
    QRect place;
    const bool seen = QTest::qWaitFor(
        [&] {
            const QRect bar = areaOf(screenshot(), TitleBarColour(group));
            place = QRect(bar.topLeft(), window->size());
            return bar.size() == titleBar->size() && (!wanted || wanted(place));
        },
        kScreenTimeoutMs);
    // After a timeout, place still holds the last rejected candidate.
    return seen ? place : QRect();
}

bool pointerTo(QPoint point, const QStringList& then)
{
    QStringList arguments;
    // Starting from 1023,767 makes the move to 0,0 a real motion even if the pointer was already
    // there.
    for (int i = 0; i < 2; ++i)
        arguments << "mousemove" << "1023" << "767" << "sleep" << "0.1" << "mousemove" << "0" << "0"
                  << "sleep" << "0.1";
    arguments << "mousemove" << QString::number(point.x()) << QString::number(point.y()) << "sleep"
              << "0.2";
    return runOnTheTestScreen(QStringLiteral("xdotool"), arguments + then);
}

} // namespace vantik::test
