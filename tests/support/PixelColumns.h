#pragma once

#include <QImage>
#include <QPair>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdlib>

// Pictures of traces compared column by column of pixels: a trace drawn from a summary of its
// points against the same trace with every point drawn.

// Rows of pixels of `colour` in column x of `image`, between top and bottom: first and last,
// or (-1, -1).
inline QPair<int, int> columnExtent(const QImage& image, int x, QRgb colour, int top, int bottom)
{
    int first = -1;
    int last = -1;
    for (int y = top; y <= bottom; ++y) {
        if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) {
            if (first < 0)
                first = y;
            last = y;
        }
    }
    return {first, last};
}

// Compares the red trace's pixel columns inside `rect` of two pictures: both empty or both
// drawn, with top and bottom within one pixel. Returns the first difference found (empty when
// none); `columns` and `largest` tell how many columns hold the trace and the largest
// difference.
inline QString compareColumns(const QImage& a, const QImage& b, const QRect& rect, int* columns, int* largest)
{
    const QRgb red = qRgb(255, 0, 0);
    *columns = 0;
    *largest = 0;
    for (int x = rect.left() + 1; x < rect.right(); ++x) {
        const auto ea = columnExtent(a, x, red, rect.top() + 1, rect.bottom() - 1);
        const auto eb = columnExtent(b, x, red, rect.top() + 1, rect.bottom() - 1);
        if ((ea.first < 0) != (eb.first < 0))
            return QStringLiteral("column %1: drawn in one picture only").arg(x);
        if (ea.first < 0)
            continue;
        ++*columns;
        *largest = std::max({*largest, std::abs(ea.first - eb.first), std::abs(ea.second - eb.second)});
        if (std::abs(ea.first - eb.first) > 1 || std::abs(ea.second - eb.second) > 1)
            return QStringLiteral("column %1: %2..%3 against %4..%5")
                .arg(x).arg(ea.first).arg(ea.second).arg(eb.first).arg(eb.second);
    }
    return QString();
}
