/*
 * Lets drawing code work on the pixels under a painter directly: find the image, compare or save a
 * patch, and put stored pixels back. paintedImage comes first, as it admits only images whose
 * pixels are 4 bytes wide and match painter coordinates one to one, which the raw copies here rely
 * on. The remaining functions work on plain images, apart from outsideRepaint, which reads the
 * clip of a partial refresh.
 */
#include "plots/KeptPixels.h"

#include "plotbase/ColumnLines.h"

#include <QPaintEngine>

#include <algorithm>
#include <cstring>

namespace keptPixels {

QImage* paintedImage(QCPPainter* painter, QRect* clip)
{
    if (!painter || !painter->isActive() || !painter->device() || painter->device()->devType() != QInternal::Image)
        return nullptr;
    if (painter->modes().testFlag(QCPPainter::pmVectorized) || painter->modes().testFlag(QCPPainter::pmNoCaching))
        return nullptr;
    const QTransform transform = painter->deviceTransform();
    if (!transform.isIdentity())
        return nullptr;
    if (painter->opacity() != 1.0 || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    auto* image = static_cast<QImage*>(painter->device());
    // Writing to a shared image would detach it, and the pixels would land in a copy that the
    // painter does not paint on.
    if (image->devicePixelRatio() != 1.0 || !image->isDetached()
        || (image->format() != QImage::Format_RGB32 && image->format() != QImage::Format_ARGB32_Premultiplied))
        return nullptr;
    if (painter->hasClipping()) {
        // The clip must be whole device pixels (the painter does not transform here).
        const QRectF bounds = painter->clipBoundingRect();
        // A clip edge at 10.5, for example, changes when rounded, so the image is refused and
        // *clip is left untouched.
        if (QRectF(bounds.toRect()) != bounds)
            return nullptr;
    }
    QRect area;
    if (!painterPixelClip(painter, image->rect(), &area))
        return nullptr;
    *clip = area;
    return image;
}

bool samePixels(const QImage& image, const QRect& patch, const QImage& copy)
{
    // These tests keep the row comparison within both images; a mismatch counts as different.
    if (copy.format() != image.format() || copy.size() != patch.size() || !image.rect().contains(patch))
        return false;
    // Rows are compared one by one because the two images can have different strides.
    const size_t bytes = size_t(patch.width()) * 4;
    for (int y = 0; y < patch.height(); ++y) {
        const uchar* here = image.constScanLine(patch.y() + y) + qptrdiff(patch.x()) * 4;
        if (std::memcmp(here, copy.constScanLine(y), bytes) != 0)
            return false;
    }
    return true;
}

QRect changedPixels(const QImage& before, const QImage& after)
{
    // The bounds start inside out, so right stays -1 when nothing differs. Differences at (3,5)
    // and (7,2) give columns 3 to 7 and rows 2 to 5. Both images must have the same size and
    // 4-byte pixels.
    int left = before.width(), right = -1, top = before.height(), bottom = -1;
    for (int y = 0; y < before.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const quint32*>(after.constScanLine(y));
        for (int x = 0; x < before.width(); ++x) {
            if (a[x] == b[x])
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void putPixels(QImage* image, const QPoint& at, const QImage& pixels)
{
    // Nothing is clipped here: the caller must make sure that the pixels fit inside the image at
    // this position and share its 4-byte format.
    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const size_t bytes = size_t(pixels.width()) * 4;
    for (int y = 0; y < pixels.height(); ++y)
        std::memcpy(bits + (at.y() + y) * stride + qptrdiff(at.x()) * 4, pixels.constScanLine(y), bytes);
}

bool outsideRepaint(const QPainter* painter, const QRect& area)
{
    const QPaintEngine* engine = painter ? painter->paintEngine() : nullptr;
    if (!engine)
        return false;
    const QRegion system = engine->systemClip();
    // An empty system clip means that painting is not limited, so no area counts as outside.
    return !system.isEmpty() && !system.intersects(area);
}

} // namespace keptPixels
