#pragma once

#include <QRect>

#include "image/Contour.h"

// Regions of interest as a user draws them with the rectangle tool, in pixels of the frame.
inline Contour rectangleRegion(int x, int y, int width, int height)
{
    Contour c;
    c.setFromRect(QRect(x, y, width, height));
    return c;
}

inline Contour squareRegion(int x, int y, int side)
{
    return rectangleRegion(x, y, side, side);
}
