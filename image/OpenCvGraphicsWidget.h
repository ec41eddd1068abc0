#pragma once

#include "image/Contour.h"
#include "image/ImageExport.h"
#include "image/RoiShape.h"

#include <QGraphicsView>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QVector>
#include <opencv2/core.hpp>

class QDragEnterEvent;
class QDropEvent;
class QGraphicsPixmapItem;
class RoiShapeItem;

// The view in which a live or stored image is shown and regions of interest (ROIs) are drawn,
// moved, resized and selected. Owners hand it 8-bit images with 1, 3 (BGR) or 4 (BGRA)
// channels, listen to its ROI signals and keep their own list of contours in step with its
// items. The index of a ROI in every signal is its place in the item list.
//
// The view draws through an OpenGL viewport where an OpenGL context can be made, and through a
// plain viewport otherwise (remote sessions, headless runs).
class ORVEX_IMAGE_EXPORT OpenCvGraphicsWidget : public QGraphicsView
{
    Q_OBJECT

public:
    explicit OpenCvGraphicsWidget(QWidget* parent = nullptr);
    ~OpenCvGraphicsWidget() override;

    void setImage(cv::Mat image);
    void setImage(QImage image);
    void setFitInView(bool fit);
    void setZoom(double percent);
    void setScrollPosition(int h, int v);
    void setScrollSync(bool sync);
    void setRoiDrawingEnabled(bool enabled);
    void setMultiRoiMode(bool multiRoi);
    void setFixedPenWidth(bool fixed);

    void addRoi(Contour roi);
    void setRoi(Contour roi, int index);
    QVector<Contour> getRois() const;
    void clearRois();
    void setSelectedRois(QList<int> indices);
    void scaleRois(double factor);
    void insetRois(double margin);

    static QMap<RoiShape, QString> roiShapeNames();
    // True when an OpenGL context can be made in this process (the view then draws through one).
    static bool isOpenGlAvailable();

    RoiShape roiShape() const { return mRoiShape; }
    bool isRoiDrawingEnabled() const { return mDrawingEnabled; }
    bool isMultiRoiMode() const { return mMultiRoiMode; }
    bool isScrollSync() const { return mScrollSync; }
    QPoint imageSize() const { return mImageSize; }
    QList<RoiShapeItem*> roiItems() const { return mRoiItems; }
    QGraphicsPixmapItem* imageItem() const { return mImageItem; }
    bool usesOpenGlViewport() const;

signals:
    void roiSet(Contour roi);
    void changeRoi(Contour roi, int idx);
    void changeRoiScale(Contour roi, int idx);
    void selectedRoisFromView(QList<int> selectedIdx);
    void scrollChange(int x, int y);
    void pixmapSet();
    void sendDropEventToView(QDropEvent* event);
    void sendDragEventToView(QDragEnterEvent* event);

public slots:
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void setRoiShape(RoiShape roiShape);
    void scrollContentsBy(int dx, int dy) override;

private:
    RoiShapeItem* createRoiItem(const QPointF& scenePoint) const;
    void prepareNewItem(RoiShapeItem* item);
    void removeRoiItem(RoiShapeItem* item);
    void startRoi(QPoint scenePoint);
    void finishRoi();
    void emitSelectedRois();
    bool isRoiAcceptable(const Contour& roi) const;
    bool imageContains(QPoint scenePoint) const;
    void fitImage();

    QList<RoiShapeItem*> mRoiItems;
    QGraphicsPixmapItem* mImageItem = nullptr;
    bool mDrawingEnabled = false;
    bool mPressed = false;
    bool mScrollSync = true;
    bool mFitOnNextImage = false;
    bool mFixedPenWidth = false;
    QList<int> mSelectedIndices;
    QPoint mImageSize = QPoint(0, 0);
    bool mMultiRoiMode = false;
    // Owners choose the shape right after construction; a circle is the shape any unknown value
    // falls back to as well.
    RoiShape mRoiShape = Circle;
};
