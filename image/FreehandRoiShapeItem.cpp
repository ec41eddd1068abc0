/*
 * Collects a drag into a polygon kept in two forms: vertices in mContour for computations and line
 * segments for painting. extendTo adds to both; setContour and scaleBy clear both and replay their
 * points through it, which keeps the two in step.
 */
#include "image/FreehandRoiShapeItem.h"

#include <QCursor>
#include <QGraphicsSceneHoverEvent>
#include <QPainter>

FreehandRoiShapeItem::FreehandRoiShapeItem(const QPointF& scenePoint, QGraphicsItem* parent)
    : RoiShapeItem(scenePoint, parent)
{
    mContour.addPoint(scenePoint.toPoint());
    mOffset = mContour.boundingRect().topLeft();
}

QRectF FreehandRoiShapeItem::boundingRect() const
{
    return QRectF(mContour.boundingRect());
}

void FreehandRoiShapeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    preparePainter(painter);
    painter->drawLines(mSegments);
    // The closing edge is only painted; it is not part of mSegments.
    painter->drawLine(mEndPoint, mStartPoint);
    drawLabel(painter, mStartPoint);
}

void FreehandRoiShapeItem::setContour(Contour contour)
{
    const QVector<QPoint> points = contour.getPoints();
    if (points.isEmpty())
        return;
    // At position zero, an item without a parent has the same coordinates as the scene, so
    // extendTo stores the given points unshifted.
    setPos(0, 0);
    mLastPosition = QPointF(0, 0);
    prepareGeometryChange();
    mContour.clear();
    mSegments.clear();
    mStartPoint = points.first();
    // With start and end on the first point, its replay adds a zero-length segment instead of a
    // line from the old shape.
    mEndPoint = mStartPoint;
    for (const QPoint& p : points)
        extendTo(p, true);
}

void FreehandRoiShapeItem::extendTo(QPoint scenePoint, bool)
{
    prepareGeometryChange();
    // Vertices are stored relative to the item: with the item at (10, 0), scene point (25, 5)
    // becomes (15, 5).
    const QPointF itemPoint = mapFromScene(QPointF(scenePoint));
    mContour.addPoint(itemPoint.toPoint());
    mSegments.append(QLine(mEndPoint.toPoint(), itemPoint.toPoint()));
    mEndPoint = itemPoint;
    mOffset = mContour.boundingRect().topLeft();
    update();
}

void FreehandRoiShapeItem::scaleBy(double factor)
{
    mContour.scale(factor);
    // Taken out before the clear below empties the contour.
    const QVector<QPoint> points = mContour.getPoints();
    if (points.isEmpty())
        return;
    prepareGeometryChange();
    mContour.clear();
    mSegments.clear();
    mStartPoint = points.first();
    mEndPoint = mStartPoint;
    // Every vertex is kept: the scaled region must cover the same part of the image.
    for (const QPoint& p : points)
        extendTo(p, false);
}

void FreehandRoiShapeItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    // Free-hand regions move but never resize.
    mHoverMode = HoverMove;
    setCursor(Qt::SizeAllCursor);
    QGraphicsItem::hoverMoveEvent(event);
}
