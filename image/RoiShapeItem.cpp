/*
 * Holds the shared geometry, mouse handling and pen state of regions drawn over an image. A region
 * is spanned by a start and an end point in item coordinates. Rebuilding sets the start point and
 * then calls extendTo, which each concrete shape supplies and which can use moveEndPoint as its
 * first step. Hovering picks between moving and resizing, and the next drag obeys that choice.
 * Moves pass through itemChange, which holds the region inside the image. Moving leaves the
 * outline's coordinates alone until updateFromScene folds the item's position into them.
 */
#include "image/RoiShapeItem.h"

#include "common/Constants.h"
#include "image/ImageTexts.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QLineF>
#include <QPainter>

#include <algorithm>
#include <cmath>

RoiShapeItem::RoiShapeItem(const QPointF& scenePoint, QGraphicsItem* parent)
    : QGraphicsItem(parent)
    , mPen(makePen(roiPenColor))
{
    mStartPoint = mapFromScene(scenePoint);
    mEndPoint = mStartPoint;
    // ItemSendsGeometryChanges is what makes Qt report position changes to itemChange; without it
    // the image border would not stop a move.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
}

RoiShapeItem::~RoiShapeItem() = default;

QPen RoiShapeItem::makePen(const QColor& color)
{
    return QPen(color, roiPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QRectF RoiShapeItem::boundingRect() const
{
    // Normalized because a drag up or left puts the end point before the start point.
    return QRectF(mStartPoint, mEndPoint).normalized();
}

void RoiShapeItem::setContour(Contour contour)
{
    const QRect box = contour.boundingRect();
    if (box.isNull())
        return;
    // At position (0, 0) the item coordinates of a parentless item equal scene coordinates, so the
    // scene box can serve directly as the start point.
    setPos(0, 0);
    // A refused move falls back to this position, so it has to follow the reset.
    mLastPosition = QPointF(0, 0);
    mContour.clear();
    setStartPoint(box.topLeft());
    extendTo(box.bottomRight(), true);
}

void RoiShapeItem::scaleBy(double factor)
{
    // The stored outline is scaled first, and the start and end points are then taken from its new
    // box.
    mContour.scale(factor);
    const QRect box = mContour.boundingRect();
    if (box.isNull())
        return;
    setStartPoint(box.topLeft());
    extendTo(box.bottomRight(), false);
}

// Does nothing here, so a shape that does not override it keeps its size.
void RoiShapeItem::insetBy(double)
{
}

void RoiShapeItem::setImageSize(QPoint imageSize)
{
    mImageSize = imageSize;
}

void RoiShapeItem::setLabel(QString label)
{
    mLabel = std::move(label);
    update();
}

void RoiShapeItem::setFixedPenWidth(bool fixed)
{
    mFixedPenWidth = fixed;
}

void RoiShapeItem::setStartPoint(QPoint point)
{
    prepareGeometryChange();
    mStartPoint = point;
}

Contour RoiShapeItem::sceneContour() const
{
    Contour result;
    const QVector<QPoint> points = mContour.getPoints();
    for (const QPoint& p : points)
        result.addPoint(mapToScene(QPointF(p)).toPoint());
    return result;
}

void RoiShapeItem::updateFromScene()
{
    // The scene outline is computed before setContour resets the position. A point (10, 10) of an
    // item at (5, 0) becomes (15, 10) with the item at (0, 0).
    setContour(sceneContour());
}

void RoiShapeItem::centerOnImage(QPoint scenePoint)
{
    const int cx = mImageSize.x() / 2;
    const int cy = mImageSize.y() / 2;
    const int r = static_cast<int>(QLineF(QPointF(scenePoint), QPointF(cx, cy)).length());
    // The lower bound of 0 keeps the clamp range valid for an empty image size.
    const int maxX = std::max(0, mImageSize.x() - 1);
    const int maxY = std::max(0, mImageSize.y() - 1);
    prepareGeometryChange();
    // In a 600 x 600 image the point (340, 330) lies 50 from the centre, giving (250, 250) to
    // (350, 350). A distance of 400 is cut to (0, 0) to (599, 599).
    mStartPoint = QPointF(std::clamp(cx - r, 0, maxX), std::clamp(cy - r, 0, maxY));
    mEndPoint = QPointF(std::clamp(cx + r, 0, maxX), std::clamp(cy + r, 0, maxY));
}

void RoiShapeItem::adjustPenToScale(QPainter* painter)
{
    if (!painter)
        return;
    const QTransform t = painter->transform();
    const double s = std::max(t.m11(), t.m22());
    if (std::abs(mPenScale - s) > 0.001) {
        // Zooming out (s < 1) thickens the outline so that it stays visible; a width that
        // would vanish is refused and the scale is kept.
        const double w = mPen.widthF() * (mPenScale + 1.0 - s);
        // With width 2 at scale 1, zooming to 0.5 gives 2 * 1.5 = 3, while zooming to 1.8 gives 2
        // * 0.2 = 0.4, which is refused.
        if (w > 0.5) {
            mPen.setWidthF(w);
            mPenScale = s;
        }
    }
}

QRectF RoiShapeItem::squareRect(const QRectF& rect)
{
    const double side = static_cast<int>(std::min(rect.width(), rect.height()));
    return QRectF(rect.topLeft(), QSizeF(side, side));
}

QRect RoiShapeItem::scalePixelBox(const QRect& box, double factor)
{
    // Written as a negation so that a NaN factor is refused too.
    if (!(factor > 0.0) || box.isNull())
        return QRect();
    // A hair of tolerance, so 39 * 0.5 + 0.5 = 20 is not taken for a bit more than 20.
    constexpr double tolerance = 1e-9;
    const auto low = [&](int edge) { return static_cast<int>(std::floor(edge * factor + tolerance)); };
    const auto high = [&](int edge) { return static_cast<int>(std::ceil(edge * factor - tolerance)); };
    // At factor 0.5 a box with left 3 and width 5 has edges 1.5 and 4, giving left 1 and width 3.
    // Scaled back by 2 it spans 2 to 8 and still covers the original 3 to 8.
    const int left = low(box.left());
    const int top = low(box.top());
    // Keeps at least one pixel: left 4 with width 0 at factor 0.5 gives 2 for both edges, so the
    // right one becomes 3.
    const int right = std::max(left + 1, high(box.left() + box.width()));
    const int bottom = std::max(top + 1, high(box.top() + box.height()));
    return QRect(left, top, right - left, bottom - top);
}

QFont RoiShapeItem::labelFont(const QFont& painterFont) const
{
    QFont font(painterFont);
    const int size = static_cast<int>(10.0 / mPenScale);
    // Qt needs a positive point size. Scale 0.5 gives 20 points; scale 20 truncates to 0 and is
    // raised to 1.
    font.setPointSize(std::max(1, size));
    return font;
}

void RoiShapeItem::preparePainter(QPainter* painter)
{
    // Runs before the pen is handed over, so a new width counts for this very paint. Skipping it
    // also leaves the scale used by labelFont unchanged.
    if (!mFixedPenWidth)
        adjustPenToScale(painter);
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
}

void RoiShapeItem::drawLabel(QPainter* painter, const QPointF& at)
{
    if (mLabel.isEmpty())
        return;
    painter->setFont(labelFont(painter->font()));
    painter->drawText(at, mLabel);
}

void RoiShapeItem::moveEndPoint(QPoint scenePoint, bool fromContour)
{
    prepareGeometryChange();
    mEndPoint = mapFromScene(QPointF(scenePoint));
    // A rebuild from a contour must keep its given box even if Shift happens to be held.
    if (!fromContour && (QApplication::keyboardModifiers() & Qt::ShiftModifier))
        centerOnImage(scenePoint);
}

void RoiShapeItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    const QRect inner = boundingRect().toRect().adjusted(5, 5, -5, -5);
    if (inner.contains(event->pos().toPoint(), true)) {
        mHoverMode = HoverMove;
        setCursor(Qt::SizeAllCursor);
    } else {
        mHoverMode = HoverResize;
        setCursor(Qt::SizeFDiagCursor);
    }
    QGraphicsItem::hoverMoveEvent(event);
}

void RoiShapeItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    mHoverMode = HoverNone;
    setCursor(Qt::ArrowCursor);
    QGraphicsItem::hoverLeaveEvent(event);
}

void RoiShapeItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Qt sends no hover moves while a button is down, so the mode found before the press lasts for
    // the whole drag.
    if (mHoverMode == HoverResize) {
        // Near the border the drag resizes instead of moving the item.
        extendTo(event->scenePos().toPoint(), false);
        return;
    }
    QGraphicsItem::mouseMoveEvent(event);
}

QVariant RoiShapeItem::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // This change arrives before the position is applied, and the returned value replaces the
    // proposed one.
    if (change == ItemPositionChange && scene()) {
        const QPointF proposed = value.toPointF();
        const QRectF moved = boundingRect().translated(proposed);
        // The image is the bottom-most item of the scene.
        const QList<QGraphicsItem*> items = scene()->items(Qt::AscendingOrder);
        const QGraphicsPixmapItem* image =
            items.isEmpty() ? nullptr : qgraphicsitem_cast<QGraphicsPixmapItem*>(items.first());
        if (image) {
            const QRectF imageRect(image->pos(), QSizeF(image->pixmap().width(), image->pixmap().height()));
            // The whole step is refused, on both axes, if any part of the box would leave the
            // image.
            if (!imageRect.contains(moved))
                return mLastPosition; // the region never leaves the image
            mLastPosition = proposed;
        }
        return QGraphicsItem::itemChange(change, value);
    }
    if (change == ItemSelectedChange) {
        // The notice precedes the change, so the new selection state must come from the value, not
        // from isSelected().
        mPen = makePen(value.toBool() ? roiSelectedPenColor : roiPenColor);
        update();
        return QGraphicsItem::itemChange(change, value);
    }
    return QGraphicsItem::itemChange(change, value);
}
