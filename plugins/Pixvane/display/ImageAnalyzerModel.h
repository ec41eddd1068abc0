#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include "image/Contour.h"
#include "image/Image.h"
#include "image/RoiShape.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/RoiItem.h"
#include "plugins/Pixvane/display/ImageProperties.h"

class DisplayTab;
class QThread;

// What the image analyzer shares across its open stacks: the display tabs (one per stack,
// in the order of the window's tab bar) and the current one, the regions of interest drawn
// on every tab (a region drawn on one stack is drawn on all), the display settings given to
// every tab, and on request the traces of the current tab's regions for spike finding. It
// relays the tabs' signals under one set of signals. GUI thread only.
//
// Region traces. Each collectRoiTraces builds a new set of trace records and hands out a
// pointer to its map; the set stays alive and unchanged until releaseRoiTraces is given
// that pointer (the run that used it has ended), so a run never reads records that a later
// request rebuilt. A released set is deleted as soon as it is no longer the newest; the
// model deletes every set left when it goes.
class ImageAnalyzerModel : public QObject
{
    Q_OBJECT

public:
    explicit ImageAnalyzerModel(QObject* parent = nullptr);
    ~ImageAnalyzerModel() override;

    // Tab list.
    void addTab(QSharedPointer<QThread> thread, QString name, bool isDataFile);
    void removeTab(int index);
    void setCurrentTab(int index);
    DisplayTab* currentTab() const;
    int currentTabIndex() const { return mCurrentTab; }
    QList<DisplayTab*> tabs() const { return mTabs; }
    bool hasTabs() const { return !mTabs.isEmpty(); }
    // The tab whose stack finished loading last (the sender of the latest imageLoaded).
    DisplayTab* loadedTab() const { return mLoadedTab; }

    // The current tab (empty answers without one).
    int currentImageCount() const;
    QList<Image> currentImages() const;
    ImageProperties currentImageProperties() const;
    QList<RoiItem*>* currentRois();
    DataSeries::DataMapPtr collectRoiTraces();
    // The run that used the traces of collectRoiTraces has ended.
    void releaseRoiTraces(DataSeries::DataMapPtr traces);

    // Settings applied to the tabs.
    void setFrameInterval(int ms);
    int frameInterval() const { return mFrameInterval; }
    void setAutoContrast(bool on);
    void setContrast(int value);
    void setMinRange(int value);
    void setMaxRange(int value);
    void setCurrentImages(QList<Image> frames);
    bool fitInView() const { return mFitInView; }
    int roiShape() const { return mRoiShape; }

    // Shared regions.
    void setContours(QVector<Contour> contours);
    QVector<Contour> contours() const { return mContours; }
    void removeRois(QList<int> indexes);
    void cancelAll(bool dropRegions);

signals:
    void roiItemAdded(RoiItem* roi);
    void roiItemsSet(QList<RoiItem*>* roiList);
    void updateProps(ImageProperties props);
    void sendUpdateRoi(QList<RoiItem*>* roiList);
    void reportProgress(QString msg, int progress);
    void clearCancellationFlags();
    void imageLoaded();
    void finishedProcessing(QVector<Contour> contours);
    void finishedLoadingSpikes(QList<QPointF*> spikes);

public slots:
    void onFitInViewChanged(bool toggled);
    void resetFitInView();
    void onChangeSpacerPolicy(bool isUndocked);
    void onRoiShapeChanged(RoiShape shape);
    void turnOffFitInView(double zoom);
    void onZoomChanged(double zoom);

private slots:
    void onRoiSet(RoiItem* roi);
    void updateRoiList(QList<RoiItem*> items);
    void onRoiListReceived();
    void onImageLoaded();
    void onRoiChanged(Contour roi, int idx);

private:
    // One set of trace records made by collectRoiTraces; owns its records.
    struct TraceSet
    {
        ~TraceSet() { qDeleteAll(records); }
        DataSeries::DataMap map;
        QList<DataSeries*> records;
        bool released = false;
    };
    void dropReleasedTraceSets();

    QList<DisplayTab*> mTabs;
    QVector<Contour> mContours;
    int mCurrentTab = 0;
    int mFrameInterval = 30;
    bool mFitInView = true;
    bool mAutoContrast = false;
    // The sets handed out, oldest first; the last one is the newest.
    QList<TraceSet*> mTraceSets;
    int mRoiShape = Freehand;
    QList<RoiItem*> mNoRois;
    DisplayTab* mLoadedTab = nullptr;
};
