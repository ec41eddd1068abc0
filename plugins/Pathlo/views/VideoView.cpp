/*
 * Turns mouse input on a displayed frame into a clicked pixel or a dragged rectangle. Press, move
 * and release all convert positions through scenePixel, and two flags decide their meaning: one
 * says rectangle mode is on, the other that a drag is under way. A press in rectangle mode starts
 * the drag, moves resize the rectangle, and the release reports it by signal. The scene owns the
 * rectangle, while the frame item is only lent to it.
 */
#include "plugins/Pathlo/views/VideoView.h"

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPen>

#include <cmath>

VideoView::VideoView(QWidget* parent) : QGraphicsView(parent)
{
    setObjectName(QStringLiteral("VideoView"));
    setScene(new QGraphicsScene(this));
}

VideoView::~VideoView()
{
    // The frame item belongs to whoever set it: take it out before the scene goes.
    if (mImageItem && mImageItem->scene() == scene())
        scene()->removeItem(mImageItem);
    mImageItem = nullptr;
}

QPoint VideoView::scenePixel(const QPoint& viewPosition) const
{
    const QPointF p = mapToScene(viewPosition);
    // Whole pixels, truncated toward zero: at a zoom above 100 % every screen pixel over a frame
    // pixel names that pixel.
    return QPoint(static_cast<int>(std::trunc(p.x())), static_cast<int>(std::trunc(p.y())));
}

QGraphicsRectItem* VideoView::newAreaItem(const QRectF& rect)
{
    QGraphicsRectItem* item = scene()->addRect(rect, QPen(), Qt::NoBrush);
    // A pen of width 0 is cosmetic: the outline stays one screen pixel wide at any zoom.
    item->setPen(QPen(Qt::red, 0, Qt::SolidLine));
    item->setZValue(1.0);
    return item;
}

void VideoView::setImageItem(QGraphicsItem* item)
{
    if (mImageItem && mImageItem->scene() == scene())
        scene()->removeItem(mImageItem);
    mImageItem = item;
    if (mImageItem)
        scene()->addItem(mImageItem);
    if (mAreaItem) {
        // The rectangle is rebuilt with its geometry and visibility, so a cleared, hidden one
        // stays hidden under the new frame.
        const QRectF rect = mAreaItem->rect();
        const bool visible = mAreaItem->isVisible();
        delete mAreaItem;
        mAreaItem = newAreaItem(rect);
        mAreaItem->setVisible(visible);
    }
}

QRect VideoView::getSelectedArea() const
{
    if (!mAreaItem)
        return QRect();
    return mAreaItem->rect().toRect();
}

void VideoView::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = scenePixel(e->pos());
    if (mAreaSelectionEnabled) {
        delete mAreaItem;
        mAreaOrigin = p;
        mAreaItem = newAreaItem(QRectF(p, QSizeF(0, 0)));
        mIsDrawingArea = true;
        // The base class never sees this press, and the selected position keeps its old value.
        e->accept();
        return;
    }
    mSelectedPosition = p;
    emit selectedPositionChanged(p);
    QGraphicsView::mousePressEvent(e);
}

void VideoView::mouseMoveEvent(QMouseEvent* e)
{
    if (!mIsDrawingArea || !mAreaItem) {
        QGraphicsView::mouseMoveEvent(e);
        return;
    }
    // Both corner pixels belong to the rectangle.
    mAreaItem->setRect(QRectF(QRect(mAreaOrigin, scenePixel(e->pos())).normalized()));
}

void VideoView::mouseReleaseEvent(QMouseEvent* e)
{
    if (!mIsDrawingArea) {
        QGraphicsView::mouseReleaseEvent(e);
        return;
    }
    mIsDrawingArea = false;
    // A press released without a move reports an empty rectangle, so receivers must expect one.
    emit selectionFinished(mAreaItem ? mAreaItem->rect().toRect() : QRect());
}

void VideoView::onChooseAreaClicked(bool toggled)
{
    if (toggled) {
        mAreaSelectionEnabled = false;
        mIsDrawingArea = false;
        if (mAreaItem) {
            // The item is kept but emptied, so getSelectedArea gives an empty area until the next
            // press replaces it.
            mAreaItem->setRect(QRectF());
            mAreaItem->hide();
        }
    }
    mAreaSelectionEnabled = toggled;
}

void VideoView::onResetAreaClicked()
{
    mAreaSelectionEnabled = false;
    mIsDrawingArea = false;
    if (mAreaItem) {
        mAreaItem->setRect(QRectF());
        mAreaItem->hide();
        emit selectionFinished(mAreaItem->rect().toRect());
        return;
    }
    emit selectionFinished(QRect());
}

void VideoView::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Setting a frame does not change the scale; the fit is made here, on each resize.
    if (mImageItem)
        fitInView(mImageItem, Qt::KeepAspectRatio);
}
