/*
 * Holds a plot layer in an image and can refresh part of it while keeping the rest. A partial
 * refresh takes a fixed order of calls: planPartialRefresh stores the shifts and the dirty region,
 * clear moves the kept pixels and wipes that region, startPainting limits painting to it and
 * donePainting lifts the limit. The dirty region is the state they share, and when it is empty the
 * refresh is a whole one.
 */
#include "plots/ImagePaintBuffer.h"

#include <QPaintEngine>

#include <algorithm>
#include <cstring>

ImagePaintBuffer::ImagePaintBuffer(const QSize& size, double devicePixelRatio, const QBrush* background,
                                   const QPixmap* backgroundPixmap)
    : QCPAbstractPaintBuffer(size, devicePixelRatio), mBackground(background), mBackgroundPixmap(backgroundPixmap)
{
    // The background has not been examined yet, so this first image has an alpha channel; the
    // first clear over an opaque background replaces it.
    ImagePaintBuffer::reallocateBuffer();
}

QCPPainter* ImagePaintBuffer::startPainting()
{
    if (mDirty.isEmpty())
        return new QCPPainter(&mImage);
    // The system clip is read when painting begins.
    if (QPaintEngine* engine = mImage.paintEngine())
        engine->setSystemClip(mDirty);
    auto* painter = new QCPPainter;
    painter->begin(&mImage);
    return painter;
}

void ImagePaintBuffer::donePainting()
{
    if (mDirty.isEmpty())
        return;
    // The paint engine stays with the image, so a clip left here would also limit later painting.
    // mDirty itself is kept for lastDirty.
    if (QPaintEngine* engine = mImage.paintEngine())
        engine->setSystemClip(QRegion());
}

bool ImagePaintBuffer::planPartialRefresh(const QVector<Shift>& shifts, const QRegion& dirty)
{
    mPlanned = false;
    // Shifts and regions are applied as raw image pixels, so logical and device pixels must be the
    // same size.
    if (!mOpaque || mImage.isNull() || mImage.format() != QImage::Format_RGB32 || mDevicePixelRatio != 1.0
        || mImage.size() != mSize || invalidated())
        return false;
    for (const Shift& shift : shifts) {
        if (!mImage.rect().contains(shift.area) || shift.columns < 0 || shift.columns >= shift.area.width())
            return false;
    }
    mShifts = shifts;
    mDirty = dirty & mImage.rect();
    mPlanned = true;
    return true;
}

void ImagePaintBuffer::draw(QCPPainter* painter) const
{
    if (painter && painter->isActive())
        painter->drawImage(0, 0, mImage);
}

void ImagePaintBuffer::drawPart(QCPPainter* painter, const QRect& rect) const
{
    if (!painter || !painter->isActive())
        return;
    // The clip does the cutting when the image is scaled, because the whole image is drawn in that
    // case.
    painter->setClipRect(rect);
    if (mImage.devicePixelRatio() == 1.0)
        painter->drawImage(rect.topLeft(), mImage, rect);
    else
        painter->drawImage(0, 0, mImage);
}

QImage::Format ImagePaintBuffer::wantedFormat() const
{
    return mOpaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
}

void ImagePaintBuffer::clear(const QColor& color)
{
    const bool partial = mPlanned;
    mPlanned = false;
    if (!partial)
        mDirty = QRegion();
    const bool wasOpaque = mOpaque;
    mOpaque = mBackground && mBackgroundPixmap && mBackground->style() == Qt::SolidPattern
        && mBackground->color().alpha() == 255 && mBackgroundPixmap->isNull();
    // The background or the image has changed since the plan was made, so the old pixels cannot be
    // kept and the refresh becomes a whole one.
    if (partial && (!wasOpaque || !mOpaque || mImage.format() != wantedFormat() || mImage.size() != mSize))
        mDirty = QRegion();
    if (mImage.format() != wantedFormat())
        reallocateBuffer();
    if (mDirty.isEmpty()) {
        mImage.fill(mOpaque ? mBackground->color() : color);
        return;
    }
    // The kept picture moves; only the dirty region starts again from the background.
    uchar* bits = mImage.bits();
    const qptrdiff stride = mImage.bytesPerLine();
    for (const Shift& shift : qAsConst(mShifts)) {
        if (shift.columns == 0)
            continue;
        const QRect& area = shift.area;
        // Both formats use 4 bytes a pixel. With an area 200 wide and a shift of 3, the last 197
        // pixels (788 bytes) of each row move to its start. Source and target overlap, hence
        // memmove.
        const size_t bytes = size_t(area.width() - shift.columns) * 4;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            uchar* row = bits + qptrdiff(y) * stride + qptrdiff(area.left()) * 4;
            std::memmove(row, row + qptrdiff(shift.columns) * 4, bytes);
        }
    }
    const QRgb background = mBackground->color().rgb();
    for (const QRect& rect : mDirty) {
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            std::fill_n(reinterpret_cast<QRgb*>(bits + qptrdiff(y) * stride) + rect.left(), rect.width(), background);
    }
}

void ImagePaintBuffer::reallocateBuffer()
{
    // A new image has no picture to keep.
    mPlanned = false;
    setInvalidated();
    mImage = QImage(mSize * mDevicePixelRatio, wantedFormat());
    mImage.setDevicePixelRatio(mDevicePixelRatio);
}
