#pragma once

#include <QRect>
#include <QSize>

namespace vantik {

// The window layout is drawn up in twips; 15 twips make one device-independent pixel, and
// Qt scales those for high-DPI screens.
constexpr int Px(int twips)
{
    return twips / 15;
}
constexpr QRect TwipRect(int left, int top, int width, int height)
{
    return QRect(Px(left), Px(top), Px(width), Px(height));
}
constexpr QSize TwipSize(int width, int height)
{
    return QSize(Px(width), Px(height));
}

} // namespace vantik
