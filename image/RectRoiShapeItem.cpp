#include "image/RectRoiShapeItem.h"

#include <QPainter>

RectRoiShapeItem::RectRoiShapeItem(const QPointF& scenePoint, bool square, QGraphicsItem* parent)
    : RoiShapeItem(scenePoint, parent)
    , mSquare(square)
{
}

QRectF RectRoiShapeItem::boundingRect() const
{
    const QRectF box = QRectF(mStartPoint, mEndPoint).normalized();
    return mSquare ? squareRect(box) : box;
}

void RectRoiShapeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    preparePainter(painter);
    painter->drawRect(boundingRect());
    drawLabel(painter, mStartPoint);
}

void RectRoiShapeItem::extendTo(QPoint scenePoint, bool fromContour)
{
    moveEndPoint(scenePoint, fromContour);
    mContour.setFromRect(boundingRect().toRect());
    update();
}

void RectRoiShapeItem::setFromCornerBox(const QRect& corners, bool fromContour)
{
    // The outline holds the inclusive corner pixels of the dragged box, whose end point lies one
    // pixel beyond them. Extending to the outer corner rebuilds the same box; extending to the
    // inclusive corner would shrink the region by a pixel each time it is moved or rescaled.
    setStartPoint(corners.topLeft());
    extendTo(corners.topLeft() + QPoint(corners.width(), corners.height()), fromContour);
}

void RectRoiShapeItem::setContour(Contour contour)
{
    const QRect box = contour.boundingRect();
    if (box.isNull())
        return;
    setPos(0, 0);
    mLastPosition = QPointF(0, 0);
    mContour.clear();
    setFromCornerBox(box, true);
}

void RectRoiShapeItem::scaleBy(double factor)
{
    // The box is scaled as the pixels it covers: scaling its corner points one by one and
    // truncating them took a pixel off a 40 x 40 region binned by 2 and unbinned (39 x 39).
    QRect box;
    if (factor > 0.0 && factor != 1.0) {
        box = scalePixelBox(mContour.boundingRect(), factor);
    } else {
        mContour.scale(factor);
        box = mContour.boundingRect();
    }
    if (box.isNull())
        return;
    setFromCornerBox(box, false);
}
