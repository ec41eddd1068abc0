#pragma once

#include <QColor>
#include <QString>

// Image layer: the names of the region-of-interest shapes.

// Display names of the region shapes, as offered by the shape selectors.
inline const QString roiShapeFreehandName = QStringLiteral("Freehand");
inline const QString roiShapeCircleName = QStringLiteral("Circle");
inline const QString roiShapeRectangleName = QStringLiteral("Rectangle");
inline const QString roiShapeSquareName = QStringLiteral("Square");
