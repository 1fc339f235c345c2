#pragma once

#include <QRect>
#include <QRectF>
#include <cmath>

// Window geometry is laid out in twips, 1440 to the inch: 15 to a logical pixel at 96 dpi. On a
// high-dpi screen Qt's device-pixel ratio scales the logical pixels.
namespace Twips {

inline constexpr double PerPixel = 15;

inline int ToPixels(double twips)
{
    return static_cast<int>(std::lround(twips / PerPixel));
}

inline QRect ToRect(double left, double top, double width, double height)
{
    return QRect(ToPixels(left), ToPixels(top), ToPixels(width), ToPixels(height));
}

inline QRectF ToRectF(double left, double top, double width, double height)
{
    return QRectF(left / PerPixel, top / PerPixel, width / PerPixel, height / PerPixel);
}

} // namespace Twips
