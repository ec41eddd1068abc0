#pragma once

#include "image/RoiShapeItem.h"

#include <QLine>
#include <QVector>

// A free-hand polygon: every point of the drag, closed from the last point to the first.
// It moves but does not resize.
class ORVEX_IMAGE_EXPORT FreehandRoiShapeItem : public RoiShapeItem
{
public:
    explicit FreehandRoiShapeItem(const QPointF& scenePoint, QGraphicsItem* parent = nullptr);

    enum { Type = UserType + 103 };
    int type() const override { return Type; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    void setContour(Contour contour) override;
    void extendTo(QPoint scenePoint, bool fromContour) override;
    void scaleBy(double factor) override;

    QVector<QLine> segments() const { return mSegments; }
    QPointF offset() const { return mOffset; }

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    QVector<QLine> mSegments;
    QPointF mOffset = QPointF(0, 0);
};
