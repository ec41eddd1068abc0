#pragma once

#include <QPointF>
#include <QVector>

class QCPPainter;

// Draws the polyline through `lines` (pixel positions) as QCustomPlot draws an unsmoothed
// line, one segment at a time with its ends rounded to whole pixels and broken at every point
// that is not a number, but faster: the segments of one pixel column become one vertical
// line, and where the painter paints opaque one-pixel lines on an image, the pixels are set
// directly. A trace summarised per pixel column is mostly such columns and steps between them.
// Returns false, having drawn nothing, where this does not give what the painter would draw
// (antialiased or recorded painting, points too far outside to be whole pixels); the caller
// then draws the line its usual way.
bool drawColumnLines(QCPPainter* painter, const QVector<QPointF>& lines);
