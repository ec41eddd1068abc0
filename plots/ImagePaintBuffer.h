#pragma once

#include <QImage>
#include <QRegion>
#include <QVector>

#include <qcustomplot.h>

// A paint buffer of a plot held as an image, for plots refreshed many times a second.
//
// - Where the plot's background is one opaque colour, each refresh starts the buffer from that
//   colour (as an image without alpha) instead of from transparent: the widget then copies the
//   buffer as it stands rather than filling its background and blending a transparent buffer
//   over it, which saves a fill and a blend of the whole plot on every refresh. The picture is
//   the same.
// - Its painter paints on the image itself, so that a graph can set the pixels of its plain
//   lines directly (see ChannelGraph) instead of handing them to the painter one by one.
//
// QCustomPlot keeps its first paint buffer and only adds buffers above it: a plot installs this
// one as its lowest buffer once (`install`).
class ImagePaintBuffer : public QCPAbstractPaintBuffer
{
public:
    // `background` and `backgroundPixmap` are the plot's own, read at every refresh.
    ImagePaintBuffer(const QSize& size, double devicePixelRatio, const QBrush* background,
                     const QPixmap* backgroundPixmap);

    QCPPainter* startPainting() override;
    void draw(QCPPainter* painter) const override;
    // Copies the pixels of `rect` alone onto `painter`, as one rectangle: a widget repainting
    // a region copies each of its rectangles so (the region as the painter's clip would have
    // the picture blended span by span). The painter is left clipped to `rect`.
    void drawPart(QCPPainter* painter, const QRect& rect) const;
    void clear(const QColor& color) override;

    // Whether the last refresh started from the opaque background (which the widget then
    // need not paint under the buffer).
    bool isOpaque() const { return mOpaque; }

    // One area of the buffer whose pixels move left by `columns`.
    struct Shift
    {
        QRect area;
        int columns = 0;
    };
    // Makes the next refresh keep the picture: the areas of `shifts` move left (the pixels
    // shifted in from the right are left as they were), `dirty` alone is started from the
    // background and painting reaches it alone (through the paint engine's system clip, which
    // every clip the painter sets is taken within). Only an opaque buffer of the current size
    // keeps its picture; false, and the refresh is a whole one, otherwise. The plan holds for
    // one refresh.
    bool planPartialRefresh(const QVector<Shift>& shifts, const QRegion& dirty);
    // What the last refresh repainted: empty after a whole one.
    QRegion lastDirty() const { return mDirty; }
    void donePainting() override;

protected:
    void reallocateBuffer() override;

private:
    QImage::Format wantedFormat() const;

    QImage mImage;
    const QBrush* mBackground;
    const QPixmap* mBackgroundPixmap;
    bool mOpaque = false;
    bool mPlanned = false;
    QVector<Shift> mShifts;
    // The region painting is held to while a partial refresh is painted; empty for a whole one.
    QRegion mDirty;
};
