/*
 * Holds a plot's paint buffer in a QImage, which is painted on and then drawn to the target.
 */
#include "plotbase/ImageBuffer.h"

ImageBuffer::ImageBuffer(const QSize& size, double devicePixelRatio) : QCPAbstractPaintBuffer(size, devicePixelRatio)
{
    // Qualified, since virtual dispatch in a constructor would not reach a subclass.
    ImageBuffer::reallocateBuffer();
}

QCPPainter* ImageBuffer::startPainting()
{
    return new QCPPainter(&mImage);
}

void ImageBuffer::draw(QCPPainter* painter) const
{
    if (painter && painter->isActive())
        painter->drawImage(0, 0, mImage);
}

void ImageBuffer::clear(const QColor& color)
{
    mImage.fill(color);
}

void ImageBuffer::reallocateBuffer()
{
    // The new image starts uninitialised, so the old content no longer counts.
    setInvalidated();
    // The pixmap's format on the raster platforms: premultiplied, with alpha.
    mImage = QImage(mSize * mDevicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    mImage.setDevicePixelRatio(mDevicePixelRatio);
}
