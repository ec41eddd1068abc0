#pragma once

#include <QPoint>

// Fibre ends as the console driver's camera sees them: `count` of them in rows of five, evenly
// spread over a square image of that side, each of the radius fibreRadius gives.
inline QPoint fibreCentre(int imageSize, int index, int count)
{
    const int columns = 5;
    const int rows = (count + columns - 1) / columns;
    return {imageSize * (1 + 2 * (index % columns)) / (2 * columns),
            imageSize * (1 + 2 * (index / columns)) / (2 * rows)};
}

inline int fibreRadius(int imageSize)
{
    return imageSize / 24;
}

// One region a fibre, as `region` makes it from the fibre's centre and radius.
template <typename List, typename Region>
List fibreLayout(int imageSize, int count, Region&& region)
{
    List regions;
    const int radius = fibreRadius(imageSize);
    for (int i = 0; i < count; ++i)
        regions << region(fibreCentre(imageSize, i, count), radius);
    return regions;
}
