#pragma once

#include "image/Contour.h"
#include "image/ImageExport.h"

#include <QGraphicsItem>
#include <QPen>
#include <QPointF>
#include <QString>

class QPainter;

// A region of interest drawn over the image of an image view: it paints itself, can be
// selected, moved within the image and resized with the mouse, and keeps its outline as a
// Contour in item coordinates.
//
// The four virtual operations added here follow QGraphicsItem's own in this order in every
// deliverable that carries the items: never reorder or insert one.
class ORVEX_IMAGE_EXPORT RoiShapeItem : public QGraphicsItem
{
public:
    enum HoverMode { HoverNone = 0, HoverMove = 1, HoverResize = 2 };

    explicit RoiShapeItem(const QPointF& scenePoint, QGraphicsItem* parent = nullptr);
    ~RoiShapeItem() override;

    // The rectangle from the start to the end point.
    QRectF boundingRect() const override;

    // Rebuilds the item from a contour in scene coordinates (an empty contour is ignored).
    virtual void setContour(Contour contour);
    // Moves the end point to a scene point and rebuilds the outline.
    virtual void extendTo(QPoint scenePoint, bool fromContour) = 0;
    // Scales the outline (the image binning changed).
    virtual void scaleBy(double factor);
    // Shrinks the outline by a margin on every side (negative: grows it).
    virtual void insetBy(double margin);

    void setImageSize(QPoint imageSize);
    void setLabel(QString label);
    void setFixedPenWidth(bool fixed);
    void setStartPoint(QPoint point);

    // Every outline point mapped to the scene and rounded, in order.
    Contour sceneContour() const;
    // Takes the item's own scene outline, so a drag becomes part of the outline's coordinates
    // and the item's position returns to (0, 0).
    void updateFromScene();
    // Start and end around the image centre, at the distance of the scene point from it.
    void centerOnImage(QPoint scenePoint);
    // Lets the outline width follow the view's zoom (see the implementation).
    void adjustPenToScale(QPainter* painter);
    // The rectangle made square on its smaller side (truncated), top-left corner kept.
    static QRectF squareRect(const QRectF& rect);
    // The pixels a box of whole pixels covers at another scale (binning): its edges are scaled,
    // the left and top ones rounded down, the right and bottom ones up, so a region binned and
    // unbinned comes back whole. A null box for a factor that is not positive.
    static QRect scalePixelBox(const QRect& box, double factor);

    int hoverMode() const { return mHoverMode; }
    QPointF startPoint() const { return mStartPoint; }
    QPointF endPoint() const { return mEndPoint; }
    QPoint imageSize() const { return mImageSize; }
    QPen pen() const { return mPen; }
    QString label() const { return mLabel; }
    Contour contour() const { return mContour; }
    bool hasFixedPenWidth() const { return mFixedPenWidth; }
    double penScale() const { return mPenScale; }
    // The painter font with the label's point size at the current pen scale.
    QFont labelFont(const QFont& painterFont) const;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

    // Shared first steps of extendTo for box-shaped items: announce the change, take the new
    // end point and, on a user drag with Shift held, centre the box on the image.
    void moveEndPoint(QPoint scenePoint, bool fromContour);
    // Sets up painter pen and zoom adaptation before a shape is drawn.
    void preparePainter(QPainter* painter);
    // Draws the label with the zoom-following font.
    void drawLabel(QPainter* painter, const QPointF& at);
    static QPen makePen(const QColor& color);

    int mHoverMode = HoverNone;
    QPointF mStartPoint;
    QPointF mEndPoint;
    QPoint mImageSize = QPoint(600, 600);
    QPen mPen;
    QString mLabel;
    Contour mContour;
    QPointF mLastPosition = QPointF(0, 0);
    bool mFixedPenWidth = false;
    double mPenScale = 1.0;
};
