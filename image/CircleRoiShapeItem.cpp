/*
 * Draws a circle from two dragged corners and keeps a matching polygon for the pixel computations.
 * extendTo moves the end corner and rebuilds the polygon from the resulting square, and insetBy
 * shrinks the circle through the same path, so drawing and outline follow the same box.
 */
#include "image/CircleRoiShapeItem.h"

#include <QPainter>

#include <cmath>

CircleRoiShapeItem::CircleRoiShapeItem(const QPointF& scenePoint, QGraphicsItem* parent)
    : RoiShapeItem(scenePoint, parent)
{
}

QRectF CircleRoiShapeItem::boundingRect() const
{
    // Normalizing first gives a positive size when the drag goes up or to the left.
    return squareRect(QRectF(mStartPoint, mEndPoint).normalized());
}

void CircleRoiShapeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    preparePainter(painter);
    const QRectF box = boundingRect();
    painter->drawEllipse(box);
    // Just outside the upper-left of the circle (135 degrees).
    const float cx = static_cast<float>(box.center().x());
    const float cy = static_cast<float>(box.center().y());
    const float w = static_cast<float>(box.width());
    const float h = static_cast<float>(box.height());
    // For a center of (200, 200) and a width of 100, the offset is 50 * 0.7071 + 10 = 45.36 on
    // both axes, which puts the label at (154, 154).
    const int x = static_cast<int>(cx + (w * 0.5f * std::cos(2.3561945f) - 10.0f));
    const int y = static_cast<int>(cy - (h * 0.5f * std::sin(2.3561945f) + 10.0f));
    drawLabel(painter, QPointF(x, y));
}

void CircleRoiShapeItem::extendTo(QPoint scenePoint, bool fromContour)
{
    // Comes first because boundingRect is computed from the end point.
    moveEndPoint(scenePoint, fromContour);
    const QRectF box = boundingRect();
    const float cx = static_cast<float>(box.center().x());
    const float cy = static_cast<float>(box.center().y());
    const float w = static_cast<float>(box.width());
    QVector<QPoint> points;
    points.reserve(100);
    for (int i = 0; i < 100; ++i) {
        // Point 0 lies at the right and point 25 at the bottom, as y grows downwards. Point 99
        // stops one step short of the start, since the contour closes itself.
        const float a = static_cast<float>(i) * 6.283185f / 100.0f;
        points.append(QPoint(static_cast<int>(cx + std::cos(a) * w * 0.5f),
                             static_cast<int>(cy + std::sin(a) * w * 0.5f)));
    }
    mContour.setPoints(points);
    update();
}

void CircleRoiShapeItem::insetBy(double margin)
{
    const QRect box = mContour.boundingRect();
    if (box.isNull())
        return;
    // With edges at 10 and 109, a margin of 5 gives 15 and 104; a margin of 50 gives 60 and 59 and
    // is refused.
    const QPoint topLeft(static_cast<int>(box.left() + margin), static_cast<int>(box.top() + margin));
    const QPoint bottomRight(static_cast<int>(box.right() - margin), static_cast<int>(box.bottom() - margin));
    // A margin that would turn the circle inside out is refused.
    if (bottomRight.x() <= topLeft.x() || bottomRight.y() <= topLeft.y())
        return;
    setStartPoint(topLeft);
    extendTo(bottomRight, false);
}
