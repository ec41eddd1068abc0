#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRegion>

#include <qcustomplot.h>

// Helpers of the drawings a live plot keeps from one refresh to the next (axis titles): a
// drawing kept with the pixels it was drawn over goes back while those pixels are the same.
namespace keptPixels {

// The image `painter` paints on, when it is one whose pixels can be read and written here: an
// image of 32-bit pixels at a pixel ratio of 1, not shared, painted on without a transform,
// opacity or another composition, by a painter that does not record. Null otherwise. `clip`
// is the painter's clip in device pixels (the image when it has none); a clip that is not a
// rectangle gives null.
QImage* paintedImage(QCPPainter* painter, QRect* clip);

// Whether the pixels of `patch` in `image` are those of `copy`.
bool samePixels(const QImage& image, const QRect& patch, const QImage& copy);

// The bounds of the pixels that differ between two images of one size (null when none).
QRect changedPixels(const QImage& before, const QImage& after);

// Writes `pixels` into `image` at `at` (the pixels must lie inside the image).
void putPixels(QImage* image, const QPoint& at, const QImage& pixels);

// Whether `painter` repaints only parts of a kept picture (its engine's system clip) and none
// of them reaches `area`: what is drawn there is kept as it is.
bool outsideRepaint(const QPainter* painter, const QRect& area);

} // namespace keptPixels
