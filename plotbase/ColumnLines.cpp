#include "plotbase/ColumnLines.h"

#include <QPaintEngine>
#include <QRegion>

#include <qcustomplot.h>

bool painterPixelClip(const QPainter* painter, const QRect& device, QRect* clip)
{
    QRegion area(device);
    if (painter->hasClipping())
        area &= painter->clipRegion();
    if (const QPaintEngine* engine = painter->paintEngine()) {
        const QRegion system = engine->systemClip();
        if (!system.isEmpty())
            area &= system;
    }
    if (area.rectCount() > 1)
        return false;
    *clip = area.boundingRect();
    return true;
}

ColumnLineStream::ColumnLineStream(QCPPainter* painter, int points) : mPainter(painter)
{
    if (!painter || painter->antialiasing() || painter->modes().testFlag(QCPPainter::pmVectorized)
        || painter->modes().testFlag(QCPPainter::pmNoCaching))
        return;
    mReady = true;

    // The same lines QCustomPlot draws one call at a time (each segment with its ends rounded
    // to whole pixels, none touching a point that is not a number); runs of segments on one
    // pixel column become one vertical line. Where the painter paints on an image these are set
    // as pixels (the painter's cost per line is far above that of the few pixels of each);
    // else, and for lines longer than a step to the next column, they go to the painter in one
    // call.
    QPaintDevice* device = painter->device();
    const auto setUp = [&] {
        if (!device || device->devType() != QInternal::Image)
            return;
        auto* image = static_cast<QImage*>(device);
        const QImage::Format format = image->format();
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied
            && format != QImage::Format_ARGB32)
            return;
        const QPen pen = painter->pen();
        if (pen.style() != Qt::SolidLine || pen.color().alpha() != 255 || pen.widthF() > 1
            || pen.brush().style() != Qt::SolidPattern || !painter->transform().isIdentity()
            || !painter->deviceTransform().isIdentity() || image->devicePixelRatio() != 1
            || painter->compositionMode() != QPainter::CompositionMode_SourceOver || painter->opacity() != 1)
            return;
        QRect clip;
        if (!painterPixelClip(painter, image->rect(), &clip))
            return;
        mPixels.clip = clip;
        mPixels.colour = pen.color().rgb();
        mPixels.bits = image->bits();
        mPixels.bytesPerLine = image->bytesPerLine();
        mPixels.active = mPixels.bits != nullptr && !clip.isEmpty();
        if (mPixels.active)
            mPixels.runStart.resize(size_t(clip.height()));
    };
    setUp();
    mSegments.reserve(mPixels.active ? 64 : points);
}

void ColumnLineStream::finish()
{
    closeRun();
    mPixels.finish();
    mHavePrevious = false;
    if (!mSegments.isEmpty())
        mPainter->drawLines(mSegments);
    mSegments.clear();
}

bool drawColumnLines(QCPPainter* painter, const QVector<QPointF>& lines)
{
    ColumnLineStream stream(painter, lines.size());
    if (!stream.isReady())
        return false;
    // Positions must round to ints: far outside the plot they are left to the painter's clipping.
    constexpr double limit = ColumnLineStream::limit;
    if (!std::all_of(lines.cbegin(), lines.cend(), [](const QPointF& p) {
            return !(std::abs(p.x()) > limit) && !(std::abs(p.y()) > limit);
        }))
        return false;
    for (const QPointF& point : lines)
        stream.add(point);
    stream.finish();
    return true;
}
