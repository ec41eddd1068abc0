#include "plots/ImagePaintBuffer.h"

ImagePaintBuffer::ImagePaintBuffer(const QSize& size, double devicePixelRatio, const QBrush* background,
                                   const QPixmap* backgroundPixmap)
    : QCPAbstractPaintBuffer(size, devicePixelRatio), mBackground(background), mBackgroundPixmap(backgroundPixmap)
{
    ImagePaintBuffer::reallocateBuffer();
}

QCPPainter* ImagePaintBuffer::startPainting()
{
    return new QCPPainter(&mImage);
}

void ImagePaintBuffer::draw(QCPPainter* painter) const
{
    if (painter && painter->isActive())
        painter->drawImage(0, 0, mImage);
}

QImage::Format ImagePaintBuffer::wantedFormat() const
{
    return mOpaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
}

void ImagePaintBuffer::clear(const QColor& color)
{
    mOpaque = mBackground && mBackgroundPixmap && mBackground->style() == Qt::SolidPattern
        && mBackground->color().alpha() == 255 && mBackgroundPixmap->isNull();
    if (mImage.format() != wantedFormat())
        reallocateBuffer();
    mImage.fill(mOpaque ? mBackground->color() : color);
}

void ImagePaintBuffer::reallocateBuffer()
{
    setInvalidated();
    mImage = QImage(mSize * mDevicePixelRatio, wantedFormat());
    mImage.setDevicePixelRatio(mDevicePixelRatio);
}
