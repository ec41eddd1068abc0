#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVector>

#include "image/Contour.h"
#include "image/Image.h"
#include "pluginframework/RoiItem.h"

// A spike placed on a region's trace: its time on the trace's time axis (seconds, or frame
// numbers for an untimed stack) and the index of the region whose trace carries it.
struct SpikeMark
{
    double time = 0.0;
    int graphId = 0;
};

// The non-visual half of one display tab: the frames of the loaded stack (for a stack read
// from its data file only the frame on display), the frame index, the file, the tab name,
// the regions of interest with their traces and the spike marks on them.
//
// Every job that reads or writes files or computes traces goes to the tab's image worker
// (processor, on the analyzer's image thread) as a queued call by name; the worker's results
// come back through eight connections and leave as this model's signals. The model never
// touches pixels or files itself.
//
// Region items. The model owns the items in rois. An item that leaves the list (replaced by
// a new trace, or dropped with the whole list) may still be held by the views, which refresh
// on setRoiToGraph and setRoisToGraph, and by worker jobs queued before; it is deleted only
// after the views were told and the worker has run everything queued before, on the worker's
// thread.
//
// Spikes leave as QList<QPointF*> (x = region index, y = time) that the receiver owns; the
// points handed to setSpikes stay the caller's.
class DisplayTabModel : public QObject
{
    Q_OBJECT

public:
    explicit DisplayTabModel(QObject* parent = nullptr);
    ~DisplayTabModel() override;

    // The tab's worker (not owned); its eight result signals are connected once.
    void setProcessor(QObject* processor);
    QObject* processor() const { return mProcessor; }

    // Requests forwarded to the worker.
    void loadImages(const QString& path);
    void loadMultiImages(const QString& path, bool isFirst);
    void loadCsvFile(const QString& path);
    void saveImages(const QString& fileName);
    void saveImagesVirtuallyLoaded(const QString& fileName);
    void exportTraces(const RoiList& rois, const QString& fileName);
    void saveRois(const RoiList& rois, const QString& fileName);
    void saveSpikes(const RoiList& rois, const QString& fileName);
    void cancel();
    // Synchronous, while the worker is idle: whether path is a two-colour data file.
    bool openDataFile(const QString& path);

    // State.
    QList<Image> images() const { return mImages; }
    void setImages(const QList<Image>& images);
    int imageCount() const { return mImageCount; }
    void setImageCount(int count) { mImageCount = count; }
    int currentIndex() const { return mCurrentIndex; }
    void setCurrentIndex(int index);
    Image currentImage() const;
    QString filePath() const { return mFilePath; }
    void setFilePath(const QString& path) { mFilePath = path; }
    QString tabName() const { return mTabName; }
    void setTabName(const QString& name) { mTabName = name; }
    bool isVirtuallyLoaded() const { return mVirtuallyLoaded; }
    void setVirtuallyLoaded(bool virtuallyLoaded) { mVirtuallyLoaded = virtuallyLoaded; }
    QList<RoiItem*>* rois() { return &mRois; }
    bool hasSpikes() const { return !mSpikes.isEmpty(); }
    QVector<Contour> roiContours() const;
    void setSelectedIndexes(const QList<int>& indexes) { mSelectedIndexes = indexes; }

    // Spike marks.
    void addSpike(int graphId, double time);
    void removeSpike(int graphId, double time);
    void clearSpikes();
    void setSpikes(const QList<QPointF*>& points);
    QList<QPointF*> spikesAsPoints() const;
    // Removes the marks of the given regions (their positions before removal, ascending)
    // and renumbers the others to the positions of the shortened list.
    void removeSpikesOfRois(const QList<int>& indexes);

    // Region traces.
    void createRoiItems(const QVector<Contour>& contours);
    void createSelectedRoiItems(const QVector<Contour>& contours);
    void createSingleRoiItem(const Contour& contour, int idx);

signals:
    void setRoisToGraph();
    void setRoiToGraph(RoiItem* roi);
    void clearCancellationFlags();
    void imageLoaded(QList<Image> images);
    void imageLoadedVirtual(QList<Image> images, int nr);
    void reportProgress(QString msg, int progress);
    void updateImageList(Image image);
    void finishedProcessing(QVector<Contour> contours);
    void finishedLoadingSpikes(QList<QPointF*> spikes);

private slots:
    void onRoiReceived(RoiItem* newItem);
    void onRoiListReceived(QList<RoiItem*> newList);
    void onFinishedLoading(QList<Image> images);
    void onFinishedVirtualLoading(QList<Image> images, int nr);
    void onFinishedLoadingSpikes(QList<QPointF*> spikes);

private:
    void requestRoiItems(const QVector<Contour>& contours);
    // Items no longer in rois: deleted once the views refreshed and the worker's earlier
    // jobs ran (see the class comment).
    void retire(RoiItem* item);
    void releaseRetired();

    QList<Image> mImages;
    int mImageCount = 0;
    int mCurrentIndex = 0;
    QString mTabName;
    QString mFilePath;
    QList<RoiItem*> mRois;
    QList<SpikeMark*> mSpikes;
    QPointer<QObject> mProcessor;
    bool mVirtuallyLoaded = false;
    QList<int> mSelectedIndexes;
    QList<RoiItem*> mRetired;
};
