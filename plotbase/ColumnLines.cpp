#include "plotbase/ColumnLines.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

// Sets the pixels of plain one-pixel lines straight in the image a painter paints on, where
// that gives what the painter itself would draw: an opaque solid pen of one pixel, no
// antialiasing, no transformation, a rectangular clip. Pixels are written in the pen's colour
// (an opaque colour is the same word in every 32-bit format).
class PixelWriter
{
public:
    explicit PixelWriter(QCPPainter* painter)
    {
        QPaintDevice* device = painter->device();
        if (!device || device->devType() != QInternal::Image)
            return;
        auto* image = static_cast<QImage*>(device);
        const QImage::Format format = image->format();
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied
            && format != QImage::Format_ARGB32)
            return;
        const QPen pen = painter->pen();
        if (pen.style() != Qt::SolidLine || pen.color().alpha() != 255 || pen.widthF() > 1 || pen.brush().style() != Qt::SolidPattern
            || painter->antialiasing() || !painter->transform().isIdentity() || !painter->deviceTransform().isIdentity()
            || image->devicePixelRatio() != 1 || painter->compositionMode() != QPainter::CompositionMode_SourceOver
            || painter->opacity() != 1)
            return;
        QRect clip = image->rect();
        if (painter->hasClipping()) {
            const QRegion region = painter->clipRegion();
            if (region.rectCount() != 1)
                return;
            clip &= region.boundingRect();
        }
        mClip = clip;
        mColour = pen.color().rgb();
        mBits = image->bits();
        mBytesPerLine = image->bytesPerLine();
        mActive = mBits != nullptr;
    }

    bool isActive() const { return mActive; }

    // The pixels of column x from row low to row high, both included.
    void column(int x, int low, int high) const
    {
        if (x < mClip.left() || x > mClip.right())
            return;
        low = std::max(low, mClip.top());
        high = std::min(high, mClip.bottom());
        uchar* row = mBits + qptrdiff(low) * mBytesPerLine + qptrdiff(x) * 4;
        for (int y = low; y <= high; ++y, row += mBytesPerLine)
            *reinterpret_cast<QRgb*>(row) = mColour;
    }

    // A line between two neighbouring columns, as the painter draws it: the rows from the first
    // end towards the second in the first column, the second end in the second column. (The
    // painter's fixed-point stepping now and then moves a long line's last row into the first
    // column; drawn here, that row is one pixel off.)
    void step(const QLine& line) const
    {
        const int rise = line.y2() - line.y1();
        const int towards = rise > 0 ? line.y2() - 1 : rise < 0 ? line.y2() + 1 : line.y1();
        column(line.x1(), std::min(line.y1(), towards), std::max(line.y1(), towards));
        column(line.x2(), line.y2(), line.y2());
    }

private:
    bool mActive = false;
    QRect mClip;
    QRgb mColour = 0;
    uchar* mBits = nullptr;
    qptrdiff mBytesPerLine = 0;
};

// Lines drawn as pixels must stay far inside int: beyond that they go to the painter.
bool withinPixelRange(const QLine& line)
{
    constexpr int limit = 1 << 24;
    return std::abs(line.x1()) < limit && std::abs(line.x2()) < limit && std::abs(line.y1()) < limit
        && std::abs(line.y2()) < limit;
}

} // namespace

bool drawColumnLines(QCPPainter* painter, const QVector<QPointF>& lines)
{
    if (!painter || painter->antialiasing() || painter->modes().testFlag(QCPPainter::pmVectorized)
        || painter->modes().testFlag(QCPPainter::pmNoCaching))
        return false;
    // Positions must round to ints: far outside the plot they are left to the painter's clipping.
    constexpr double limit = 1 << 24;
    if (!std::all_of(lines.cbegin(), lines.cend(), [](const QPointF& p) {
            return !(std::abs(p.x()) > limit) && !(std::abs(p.y()) > limit);
        }))
        return false;
    // The same lines QCustomPlot draws one call at a time (each segment with its ends rounded
    // to whole pixels, none touching a point that is not a number); runs of segments on one
    // pixel column become one vertical line. Where the painter paints on an image these are set
    // as pixels (the painter's cost per line is far above that of the few pixels of each);
    // else, and for lines longer than a step to the next column, they go to the painter in one
    // call.
    const PixelWriter pixels(painter);
    QVector<QLine> segments;
    segments.reserve(pixels.isActive() ? 64 : lines.size());
    // An open run of vertical segments on column runX, covering runLow .. runHigh.
    bool runOpen = false;
    int runX = 0;
    int runLow = 0;
    int runHigh = 0;
    const auto closeRun = [&] {
        if (runOpen) {
            const QLine run(runX, runLow, runX, runHigh);
            if (pixels.isActive() && withinPixelRange(run))
                pixels.column(runX, runLow, runHigh);
            else
                segments.append(run);
        }
        runOpen = false;
    };
    // Each position rounded once: a segment's ends are its two positions, rounded.
    bool havePrevious = false;
    QPoint previous;
    for (const QPointF& point : lines) {
        if (std::isnan(point.x()) || std::isnan(point.y())) {
            closeRun();
            havePrevious = false;
            continue;
        }
        const QPoint current = point.toPoint();
        if (havePrevious) {
            if (previous.x() == current.x()) {
                if (runOpen && runX == current.x()) {
                    runLow = std::min(runLow, current.y());
                    runHigh = std::max(runHigh, current.y());
                } else {
                    closeRun();
                    runOpen = true;
                    runX = current.x();
                    runLow = std::min(previous.y(), current.y());
                    runHigh = std::max(previous.y(), current.y());
                }
            } else {
                closeRun();
                const QLine line(previous, current);
                if (pixels.isActive() && std::abs(line.x2() - line.x1()) == 1 && withinPixelRange(line))
                    pixels.step(line);
                else
                    segments.append(line);
            }
        }
        previous = current;
        havePrevious = true;
    }
    closeRun();
    if (!segments.isEmpty())
        painter->drawLines(segments);
    return true;
}
