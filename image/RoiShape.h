#pragma once

#include <QMetaType>

// Shape of the next region of interest drawn or added in an image view. The values are stored
// by owners (shape selectors, settings) and must not change. The underlying type is fixed so
// that any number an owner passes is a valid value (unknown ones draw circles).
enum RoiShape : int {
    Freehand = 0,
    Circle = 1,
    Rectangle = 2,
    Square = 3
};

Q_DECLARE_METATYPE(RoiShape)
