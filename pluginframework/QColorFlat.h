#pragma once

#include <QColor>
#include <QRgb>

// The fixed palette of 20 flat colours from which the analyzers colour numbered things
// (spike groups, regions).
class QColorFlat
{
public:
    static constexpr int paletteSize = 20;
    // The colour of index modulo 20; a negative index gives opaque black.
    static QRgb colorFromIndex(int index);

    QColorFlat() = delete;
};
