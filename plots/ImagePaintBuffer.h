#pragma once

#include <QImage>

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
    void clear(const QColor& color) override;

    // Whether the last refresh started from the opaque background (which the widget then
    // need not paint under the buffer).
    bool isOpaque() const { return mOpaque; }

protected:
    void reallocateBuffer() override;

private:
    QImage::Format wantedFormat() const;

    QImage mImage;
    const QBrush* mBackground;
    const QPixmap* mBackgroundPixmap;
    bool mOpaque = false;
};
