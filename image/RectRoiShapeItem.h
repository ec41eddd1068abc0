#pragma once

#include "image/RoiShapeItem.h"

// A rectangular (or, with the square flag, square) region kept as its four corner points.
class ORVEX_IMAGE_EXPORT RectRoiShapeItem : public RoiShapeItem
{
public:
    RectRoiShapeItem(const QPointF& scenePoint, bool square, QGraphicsItem* parent = nullptr);

    enum { Type = UserType + 102 };
    int type() const override { return Type; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    void setContour(Contour contour) override;
    void extendTo(QPoint scenePoint, bool fromContour) override;
    void scaleBy(double factor) override;

    bool isSquare() const { return mSquare; }

private:
    // Rebuilds the item over the pixels of a rectangle given by its inclusive corner points.
    void setFromCornerBox(const QRect& corners, bool fromContour);

    bool mSquare;
};
