/*
 * Shows an image as a pixmap item in a graphics scene and lets regions be drawn over it with the
 * left mouse button. A press on bare image adds a region item, moves stretch that last item while
 * nothing is selected, and the release either drops it or announces it with roiSet. If something
 * is selected, the release reports the new outlines with changeRoi instead. The owner's calls and
 * the mouse handlers share mRoiItems, whose order gives the indices in the signals. The scene owns
 * the items too, so a removal has to take them out of both.
 */
#include "image/OpenCvGraphicsWidget.h"

#include "image/CircleRoiShapeItem.h"
#include "common/Constants.h"
#include "image/ImageTexts.h"
#include "image/FreehandRoiShapeItem.h"
#include "image/RectRoiShapeItem.h"

#include <QDebug>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QPixmap>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include "common/LogCategories.h"

OpenCvGraphicsWidget::OpenCvGraphicsWidget(QWidget* parent)
    : QGraphicsView(parent)
{
    setScene(new QGraphicsScene(this));
    if (isOpenGlAvailable())
        setViewport(new QOpenGLWidget());
    // The item stays for the view's whole life and setImage only swaps its pixmap. It enters the
    // scene first, so regions of the same z value stack above it.
    mImageItem = new QGraphicsPixmapItem();
    // Hit tests on the image are tests on its rectangle, not on its opaque pixels.
    mImageItem->setShapeMode(QGraphicsPixmapItem::BoundingRectShape);
    scene()->addItem(mImageItem);
    scene()->setBackgroundBrush(QBrush(Qt::black, Qt::SolidPattern));
    setAcceptDrops(false);
    // Region labels and outlines are drawn slightly beyond their items' rectangles.
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
}

OpenCvGraphicsWidget::~OpenCvGraphicsWidget()
{
    // The scene deletes the items it holds; the list only has to forget them.
    mRoiItems.clear();
}

bool OpenCvGraphicsWidget::isOpenGlAvailable()
{
    // This check and the next run before the cached probe, so a call made too early or from
    // another thread answers false without fixing that answer for the process.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return false;
    // The probe runs once per process; later calls reuse its result.
    static const bool available = [] {
        QOpenGLContext context;
        if (!context.create())
            return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!surface.isValid())
            return false;
        if (!context.makeCurrent(&surface))
            return false;
        // Locals are destroyed in reverse order, the surface before the context, so the context
        // lets go of the surface first.
        context.doneCurrent();
        return true;
    }();
    return available;
}

bool OpenCvGraphicsWidget::usesOpenGlViewport() const
{
    return qobject_cast<QOpenGLWidget*>(viewport()) != nullptr;
}

QMap<RoiShape, QString> OpenCvGraphicsWidget::roiShapeNames()
{
    return {{Freehand, roiShapeFreehandName},
            {Circle, roiShapeCircleName},
            {Rectangle, roiShapeRectangleName},
            {Square, roiShapeSquareName}};
}

// An empty matrix, or one of another depth or channel count, leaves shown null, which blanks the
// pixmap.
void OpenCvGraphicsWidget::setImage(cv::Mat image)
{
    QImage shown;
    // Only 8-bit images are shown; anything else would be misread as bytes.
    if (!image.empty() && image.dims == 2 && image.depth() == CV_8U) {
        // The row length in bytes comes from the matrix, because rows may be padded or belong to a
        // larger image: a 100-pixel-wide BGR cut-out of a 640-pixel-wide image has a stride of
        // 1920, not 300.
        const int stride = static_cast<int>(image.step[0]);
        switch (image.channels()) {
        case 1:
            // This QImage wraps the matrix's own bytes, so image has to outlive shown.
            shown = QImage(image.data, image.cols, image.rows, stride, QImage::Format_Grayscale8);
            break;
        case 3:
            // OpenCV keeps blue, green, red.
            shown = QImage(image.data, image.cols, image.rows, stride, QImage::Format_RGB888).rgbSwapped();
            break;
        case 4:
            // OpenCV keeps blue, green, red, alpha (straight alpha).
            shown = QImage(image.data, image.cols, image.rows, stride, QImage::Format_RGBA8888).rgbSwapped();
            break;
        default:
            break;
        }
    }
    mImageSize = QPoint(image.cols, image.rows);
    // fromImage copies the pixels, so the matrix may go away afterwards.
    mImageItem->setPixmap(QPixmap::fromImage(shown));
    // The fit is used up by one image, so the frames after it keep the zoom and scroll position
    // the user has chosen.
    if (mFitOnNextImage) {
        fitImage();
        mFitOnNextImage = false;
        viewport()->update();
    }
}

void OpenCvGraphicsWidget::setImage(QImage image)
{
    mImageSize = QPoint(image.width(), image.height());
    mImageItem->setPixmap(QPixmap::fromImage(image));
    if (mFitOnNextImage) {
        fitImage();
        mFitOnNextImage = false;
        viewport()->update();
    }
}

void OpenCvGraphicsWidget::fitImage()
{
    fitInView(mImageItem, Qt::KeepAspectRatio);
}

// Passing true fits the current image now and the next one when it arrives. Passing false only
// cancels the pending fit and leaves the present zoom alone.
void OpenCvGraphicsWidget::setFitInView(bool fit)
{
    mFitOnNextImage = fit;
    if (fit)
        fitImage();
}

void OpenCvGraphicsWidget::setZoom(double percent)
{
    // The reset makes the percentage absolute: 50 followed by 200 ends at a scale of 2.0, not 1.0.
    resetTransform();
    scale(percent / 100.0, percent / 100.0);
    viewport()->update();
}

// The scroll bars limit the values to their ranges. A changed value leads to scrollContentsBy,
// which may emit scrollChange in turn; an unchanged value causes nothing, so linked views come to
// rest.
void OpenCvGraphicsWidget::setScrollPosition(int h, int v)
{
    horizontalScrollBar()->setValue(h);
    verticalScrollBar()->setValue(v);
}

void OpenCvGraphicsWidget::setScrollSync(bool sync)
{
    // Switching on reports the current position at once, so that followers line up without waiting
    // for the next scroll.
    mScrollSync = sync;
    if (sync)
        emit scrollChange(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void OpenCvGraphicsWidget::setRoiShape(RoiShape roiShape)
{
    mRoiShape = roiShape;
}

void OpenCvGraphicsWidget::setRoiDrawingEnabled(bool enabled)
{
    mDrawingEnabled = enabled;
}

void OpenCvGraphicsWidget::setMultiRoiMode(bool multiRoi)
{
    mMultiRoiMode = multiRoi;
}

// Only items made afterwards take this setting, through prepareNewItem; those already in the scene
// keep theirs.
void OpenCvGraphicsWidget::setFixedPenWidth(bool fixed)
{
    mFixedPenWidth = fixed;
}

// The returned item has no scene yet. The caller passes it to prepareNewItem, where the scene
// takes ownership.
RoiShapeItem* OpenCvGraphicsWidget::createRoiItem(const QPointF& scenePoint) const
{
    switch (mRoiShape) {
    case Freehand:
        return new FreehandRoiShapeItem(scenePoint);
    case Rectangle:
        return new RectRoiShapeItem(scenePoint, false);
    case Square:
        return new RectRoiShapeItem(scenePoint, true);
    case Circle:
    default:
        return new CircleRoiShapeItem(scenePoint);
    }
}

// Call this before appending the item to mRoiItems: the label is the list's size, which is then
// the index the item is about to get. With two regions present, the third is labelled 2.
void OpenCvGraphicsWidget::prepareNewItem(RoiShapeItem* item)
{
    item->setImageSize(mImageSize);
    item->setFixedPenWidth(mFixedPenWidth);
    if (mMultiRoiMode)
        item->setLabel(QString::number(mRoiItems.size()));
    scene()->addItem(item);
}

// Removing the item from the scene returns ownership to this code, so the delete here is the only
// one. Regions behind it in the list move down by one index.
void OpenCvGraphicsWidget::removeRoiItem(RoiShapeItem* item)
{
    item->hide();
    if (item->scene())
        item->scene()->removeItem(item);
    mRoiItems.removeAll(item);
    delete item;
}

void OpenCvGraphicsWidget::addRoi(Contour roi)
{
    const QVector<QPoint> points = roi.getPoints();
    // Tested before clearRois, so an empty contour does not cost a single-region view its present
    // region; points.first() below needs a point as well.
    if (points.isEmpty()) {
        qCDebug(lcImage) << Q_FUNC_INFO << "an empty contour is not a region; ignored";
        return;
    }
    if (!mMultiRoiMode)
        clearRois();
    const QPoint start = mRoiShape == Freehand ? points.first() : roi.boundingRect().topLeft();
    RoiShapeItem* item = createRoiItem(start);
    prepareNewItem(item);
    item->setContour(roi);
    mRoiItems.append(item);
}

// The item keeps the shape it was created with, even if another shape has been chosen since. No
// signal is emitted.
void OpenCvGraphicsWidget::setRoi(Contour roi, int index)
{
    if (index < 0 || index >= mRoiItems.size()) {
        qCDebug(lcImage) << Q_FUNC_INFO << "no region with index" << index;
        return;
    }
    if (roi.getPoints().isEmpty()) {
        qCDebug(lcImage) << Q_FUNC_INFO << "an empty contour is not a region; ignored";
        return;
    }
    RoiShapeItem* item = mRoiItems.at(index);
    if (mMultiRoiMode)
        item->setLabel(QString::number(index));
    item->setContour(roi);
    viewport()->update();
}

QVector<Contour> OpenCvGraphicsWidget::getRois() const
{
    QVector<Contour> rois;
    rois.reserve(mRoiItems.size());
    for (const RoiShapeItem* item : mRoiItems)
        rois.append(item->sceneContour());
    return rois;
}

void OpenCvGraphicsWidget::clearRois()
{
    // The list is emptied before any item is deleted, so code that looks at mRoiItems meanwhile
    // cannot meet a dangling pointer. The copy keeps the pointers for the loop.
    const QList<RoiShapeItem*> items = mRoiItems;
    mRoiItems.clear();
    for (RoiShapeItem* item : items) {
        item->hide();
        if (item->scene())
            item->scene()->removeItem(item);
        delete item;
    }
}

// Replaces the whole selection and skips indices out of range. It does not emit
// selectedRoisFromView, so an owner can answer that signal with this call without a loop.
void OpenCvGraphicsWidget::setSelectedRois(QList<int> indices)
{
    for (RoiShapeItem* item : qAsConst(mRoiItems))
        item->setSelected(false);
    for (int index : qAsConst(indices)) {
        if (index >= 0 && index < mRoiItems.size())
            mRoiItems.at(index)->setSelected(true);
        else
            qCDebug(lcImage) << Q_FUNC_INFO << "no region with index" << index;
    }
    mSelectedIndices = indices;
}

// Unlike insetRois this emits nothing, so an owner with its own contours has to scale them too or
// fetch them with getRois.
void OpenCvGraphicsWidget::scaleRois(double factor)
{
    for (RoiShapeItem* item : qAsConst(mRoiItems))
        item->scaleBy(factor);
}

void OpenCvGraphicsWidget::insetRois(double margin)
{
    // Receivers may change the regions; the list is looked at afresh after every signal.
    for (int i = 0; i < mRoiItems.size(); ++i) {
        RoiShapeItem* item = mRoiItems.at(i);
        item->insetBy(margin);
        emit changeRoiScale(item->sceneContour(), i);
    }
}

bool OpenCvGraphicsWidget::imageContains(QPoint scenePoint) const
{
    const QRectF imageRect(mImageItem->pos(), QSizeF(mImageItem->pixmap().size()));
    // QRectF counts its far edges as inside: on an image 640 wide at the origin, x = 640 passes
    // here, and isRoiAcceptable has the final say on the outline.
    return !imageRect.isEmpty() && imageRect.contains(QPointF(scenePoint));
}

bool OpenCvGraphicsWidget::isRoiAcceptable(const Contour& roi) const
{
    // Every outline point must be a pixel of the image: the pointer may reach the image's far
    // edge (x = width), but no pixel lies there.
    const QPointF origin = mImageItem->pos();
    const QSize size = mImageItem->pixmap().size();
    const QVector<QPoint> points = roi.getPoints();
    for (const QPoint& p : points) {
        const double x = p.x() - origin.x();
        const double y = p.y() - origin.y();
        if (x < 0 || y < 0 || x >= size.width() || y >= size.height())
            return false;
    }
    // The limit itself is too small: an area of 100 is dropped, 101 is kept.
    return roi.area() > minimumRoiArea;
}

void OpenCvGraphicsWidget::startRoi(QPoint scenePoint)
{
    // mouseMoveEvent stretches the last item only while nothing is selected, so older selections
    // have to go first.
    for (RoiShapeItem* item : qAsConst(mRoiItems))
        item->setSelected(false);
    RoiShapeItem* item = createRoiItem(QPointF(scenePoint));
    prepareNewItem(item);
    mRoiItems.append(item);
}

void OpenCvGraphicsWidget::finishRoi()
{
    if (mRoiItems.isEmpty())
        return;
    RoiShapeItem* last = mRoiItems.last();
    // A rejected region vanishes without a roiSet signal.
    if (!isRoiAcceptable(last->sceneContour())) {
        removeRoiItem(last);
        return;
    }
    // In single-region mode the old region stays until the new one is accepted, so a failed
    // drawing does not lose it. Afterwards the new region has index 0.
    if (!mMultiRoiMode && mRoiItems.size() >= 2)
        removeRoiItem(mRoiItems.first());
    last->updateFromScene();
    // Receivers may replace every region (clearRois); the item is not touched afterwards.
    emit roiSet(last->sceneContour());
}

void OpenCvGraphicsWidget::emitSelectedRois()
{
    QList<int> selected;
    for (int i = 0; i < mRoiItems.size(); ++i) {
        if (mRoiItems.at(i)->isSelected())
            selected.append(i);
    }
    emit selectedRoisFromView(selected);
}

void OpenCvGraphicsWidget::mousePressEvent(QMouseEvent* e)
{
    // With drawing disabled the press does not reach the scene either, so existing regions cannot
    // be grabbed with the mouse.
    if (e->button() != Qt::LeftButton || !mDrawingEnabled)
        return;
    QGraphicsView::mousePressEvent(e);
    const QPoint scenePoint = mapToScene(e->pos()).toPoint();
    // True only where no region covers the image under the pointer. A press on a region is left to
    // that item, and one on the black surround starts nothing.
    if (itemAt(e->pos()) == mImageItem)
        startRoi(scenePoint);
    // Moves stretch a region, and releases are handled, only after a press that began inside the
    // image.
    mPressed = imageContains(scenePoint);
    emitSelectedRois();
    // The view took the press (a region started or an item grabbed), so the moves and the
    // release come back to it.
    e->accept();
}

void OpenCvGraphicsWidget::mouseMoveEvent(QMouseEvent* e)
{
    QGraphicsView::mouseMoveEvent(e);
    if (!mPressed)
        return;
    QPoint scenePoint = mapToScene(e->pos()).toPoint();
    // Positions outside the image are skipped, so the region keeps its last extent inside it.
    if (!imageContains(scenePoint))
        return;
    if (scene()->selectedItems().isEmpty() && !mRoiItems.isEmpty()) {
        // The upper limit is the width, not the last pixel, because a box's end point lies one
        // pixel beyond it: dragging from x = 600 to 640 covers columns 600 to 639.
        scenePoint.setX(std::clamp(scenePoint.x(), 0, mImageSize.x()));
        scenePoint.setY(std::clamp(scenePoint.y(), 0, mImageSize.y()));
        mRoiItems.last()->extendTo(scenePoint, false);
        viewport()->update();
    }
}

void OpenCvGraphicsWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (!mPressed)
        return;
    QGraphicsView::mouseReleaseEvent(e);
    if (!scene()->selectedItems().isEmpty()) {
        // A region was moved or resized: each selected one takes its new outline.
        QList<QPair<int, RoiShapeItem*>> moved;
        for (int i = 0; i < mRoiItems.size(); ++i) {
            if (mRoiItems.at(i)->isSelected())
                moved.append(qMakePair(i, mRoiItems.at(i)));
        }
        for (const auto& entry : qAsConst(moved)) {
            // Receivers of an earlier signal may have replaced the regions.
            if (entry.first >= mRoiItems.size() || mRoiItems.at(entry.first) != entry.second)
                continue;
            RoiShapeItem* item = entry.second;
            item->updateFromScene();
            item->setSelected(true);
            emit changeRoi(item->sceneContour(), entry.first);
        }
    } else {
        finishRoi();
    }
    // Sent after roiSet or changeRoi, so the indices describe the list as the receivers left it.
    emitSelectedRois();
    viewport()->update();
    mPressed = false;
}

void OpenCvGraphicsWidget::scrollContentsBy(int dx, int dy)
{
    // Steps of at most one pixel in both directions are dropped, without repainting or a signal;
    // dx = 1 with dy = 2 goes through.
    if (std::abs(dx) <= 1 && std::abs(dy) <= 1)
        return;
    QGraphicsView::scrollContentsBy(dx, dy);
    if (mScrollSync)
        emit scrollChange(horizontalScrollBar()->value(), verticalScrollBar()->value());
}
