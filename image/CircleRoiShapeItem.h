#pragma once

#include "image/RoiShapeItem.h"

// A circular region: the circle inscribed in the square on the smaller side of the dragged
// rectangle, kept as a 100-point outline.
class ORVEX_IMAGE_EXPORT CircleRoiShapeItem : public RoiShapeItem
{
public:
    explicit CircleRoiShapeItem(const QPointF& scenePoint, QGraphicsItem* parent = nullptr);

    enum { Type = UserType + 101 };
    int type() const override { return Type; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    void extendTo(QPoint scenePoint, bool fromContour) override;
    void insetBy(double margin) override;
};
