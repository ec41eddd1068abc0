#pragma once

#include <QImage>

#include <qcustomplot.h>

// A plot's paint buffer held as an image, in place of QCustomPlot's pixmap: the same picture
// (cleared to the colour asked, usually transparent, and drawn over the plot's background),
// but the buffer's painter paints on the image itself, so that a graph can set the pixels of
// its plain lines directly (drawColumnLines) instead of handing them to the painter one by one.
//
// QCustomPlot keeps its first paint buffer and only adds buffers above it: a plot installs this
// one as its lowest buffer once, before its first replot.
class ImageBuffer : public QCPAbstractPaintBuffer
{
public:
    ImageBuffer(const QSize& size, double devicePixelRatio);

    QCPPainter* startPainting() override;
    void draw(QCPPainter* painter) const override;
    void clear(const QColor& color) override;

protected:
    void reallocateBuffer() override;

private:
    QImage mImage;
};
