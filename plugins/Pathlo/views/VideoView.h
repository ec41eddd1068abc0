#pragma once

#include <QGraphicsView>
#include <QPoint>
#include <QRect>

class QGraphicsItem;
class QGraphicsRectItem;

// Shows one video frame and lets the user click a point on it or drag a rectangle over it.
// Points and rectangles are in scene coordinates; the owner puts the frame item at the scene
// origin, so they are the frame's pixels (truncated toward zero), whatever the zoom.
//
// Rectangle mode stays on after a drag, so a new press replaces the rectangle. The frame item
// belongs to whoever set it; the view never deletes it.
class VideoView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // Shows a frame item in place of the previous one (which is taken out, not deleted); a
    // drawn rectangle stays on top.
    void setImageItem(QGraphicsItem* item);
    QPoint getSelectedPosition() const { return mSelectedPosition; }
    // The drawn rectangle, or a null rectangle when none was drawn.
    QRect getSelectedArea() const;

signals:
    void selectedPositionChanged(QPoint point);
    void selectionFinished(QRect area);

public slots:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    // On: rectangle mode, an earlier rectangle is cleared. Off: point mode, the rectangle stays.
    void onChooseAreaClicked(bool toggled);
    // Removes the rectangle, leaves rectangle mode and reports an empty area.
    void onResetAreaClicked();

private slots:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPoint scenePixel(const QPoint& viewPosition) const;
    QGraphicsRectItem* newAreaItem(const QRectF& rect);

    QPoint mAreaOrigin{0, 0};
    QPoint mSelectedPosition{0, 0};
    bool mAreaSelectionEnabled = false;
    bool mIsDrawingArea = false;
    QGraphicsRectItem* mAreaItem = nullptr;
    QGraphicsItem* mImageItem = nullptr;
};
