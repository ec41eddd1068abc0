/*
 * Turns a number into one of a fixed set of opaque colours by its remainder, so numbers past the
 * end start again.
 */
#include "pluginframework/QColorFlat.h"

#include <QDebug>
#include "common/LogCategories.h"

QRgb QColorFlat::colorFromIndex(int index)
{
    static const QRgb palette[paletteSize] = {
        0xff1abc9c, 0xff9b59b6, 0xffbdc3c7, 0xffe67e22, 0xffe74c3c, 0xff34495e, 0xff27ae60,
        0xff2980b9, 0xff8e44ad, 0xff2c3e50, 0xfff1c40f, 0xff7f8c8d, 0xffe67e22, 0xff16a085,
        0xffd35400, 0xffc0392b, 0xffecf0f1, 0xff2ecc71, 0xff95a5a6, 0xff3498db,
    };
    // Index 23 gives 3; -1 stays -1 and falls to the black below.
    const int r = index % paletteSize;
    if (r >= 0 && r < paletteSize)
        return palette[r];
    qCDebug(lcPluginFramework) << Q_FUNC_INFO << " Problem with mod logic";
    return qRgba(0, 0, 0, 255);
}
