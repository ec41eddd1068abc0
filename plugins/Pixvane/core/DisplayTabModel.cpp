/*
 * Keeps the images, region items and spike marks of a display tab and passes the work on them to a
 * processor object, which is called by method name. Most requests are queued; their results come
 * back through the signals connected in setProcessor(), whose slots update the lists or pass the
 * data on. Queued jobs hold plain pointers to region items, so a replaced item is never deleted on
 * the spot: retire() collects it, and releaseRetired() queues its deletion behind the jobs already
 * sent. An item must leave mRois before that call, which spares whatever is still listed there.
 */
#include "plugins/Pixvane/core/DisplayTabModel.h"

#include "pluginframework/PluginFramework.h"

#include <QMetaObject>

#include <atomic>
#include <memory>
#include "common/HandOver.h"

namespace {
// Region items on their way to deletion: deleted by release() or, if that never runs, when the
// last owner lets them go.
class RetiredItems
{
public:
    explicit RetiredItems(RoiList items) : mItems(std::move(items)) {}
    ~RetiredItems()
    {
        // Once release() has run, the list still holds the old pointers, so the flag alone tells
        // that they are gone.
        if (!mReleased.load())
            qDeleteAll(mItems);
    }
    RetiredItems(const RetiredItems&) = delete;
    RetiredItems& operator=(const RetiredItems&) = delete;

    void release()
    {
        // The exchange lets one caller through, so a second call cannot delete the items again.
        if (!mReleased.exchange(true))
            qDeleteAll(mItems);
    }

private:
    const RoiList mItems;
    std::atomic<bool> mReleased{false};
};

const QString kLoadingDone = QStringLiteral("Loading Done");
const QString kInit = QStringLiteral("init");
} // namespace

DisplayTabModel::DisplayTabModel(QObject* parent) : QObject(parent)
{
    // Qt can copy an argument into a queued call only if its type is registered, so this comes
    // before any connection or request.
    registerPluginFrameworkMetaTypes();
    registerRoiMetaTypes();
}

DisplayTabModel::~DisplayTabModel()
{
    for (RoiItem* item : qAsConst(mRois))
        retire(item);
    // releaseRetired() skips items still in mRois; without this clear they would be dropped from
    // the retired list and leak.
    mRois.clear();
    releaseRetired();
    // Deleted directly, as no job ever holds a mark: saveSpikes() sends copies.
    qDeleteAll(mSpikes);
    mSpikes.clear();
}

void DisplayTabModel::setProcessor(QObject* processor)
{
    mProcessor = processor;
    if (!processor)
        return;
    // Setting the same processor again adds no second connection, which would deliver each result
    // twice. The signatures are matched as text at run time, so a renamed signal or slot fails
    // here with a warning and not at compile time.
    const auto unique = Qt::UniqueConnection;
    connect(processor, SIGNAL(sendRoiItem(RoiItem*)), this, SLOT(onRoiReceived(RoiItem*)), unique);
    connect(processor, SIGNAL(sendRoiItems(RoiList)), this, SLOT(onRoiListReceived(QList<RoiItem*>)), unique);
    connect(processor, SIGNAL(reportProgress(QString,int)), this, SIGNAL(reportProgress(QString,int)), unique);
    connect(processor, SIGNAL(finishedLoading(QList<Image>)), this, SLOT(onFinishedLoading(QList<Image>)), unique);
    connect(processor, SIGNAL(finishedVirtualLoading(QList<Image>,int)), this,
            SLOT(onFinishedVirtualLoading(QList<Image>,int)), unique);
    connect(processor, SIGNAL(finishedImageVirtualLoading(Image)), this, SIGNAL(updateImageList(Image)), unique);
    connect(processor, SIGNAL(finishedProcessing(QVector<Contour>)), this,
            SIGNAL(finishedProcessing(QVector<Contour>)), unique);
    connect(processor, SIGNAL(finishedLoadingSpikes(QList<QPointF*>)), this,
            SLOT(onFinishedLoadingSpikes(QList<QPointF*>)), unique);
}

// ---------------------------------------------------------------------------------------
// Requests

void DisplayTabModel::loadImages(const QString& path)
{
    // Kept for later as well: requestRoiItems() and createSingleRoiItem() send it along when the
    // stack is virtually loaded.
    mFilePath = path;
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "loadImages", Qt::QueuedConnection, Q_ARG(QString, mFilePath));
}

void DisplayTabModel::loadMultiImages(const QString& path, bool isFirst)
{
    mFilePath = path;
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "loadMultiImages", Qt::QueuedConnection, Q_ARG(QString, mFilePath),
                                  Q_ARG(bool, isFirst));
}

void DisplayTabModel::loadCsvFile(const QString& path)
{
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "loadCsvFile", Qt::QueuedConnection, Q_ARG(QString, path));
}

void DisplayTabModel::saveImages(const QString& fileName)
{
    // A queued call takes its own copy of the list, so a later setImages() does not change which
    // images are saved.
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "saveImages", Qt::QueuedConnection, Q_ARG(QList<Image>, mImages),
                                  Q_ARG(QString, fileName));
}

void DisplayTabModel::saveImagesVirtuallyLoaded(const QString& fileName)
{
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "saveImagesVirtuallyLoaded", Qt::QueuedConnection,
                                  Q_ARG(QString, fileName));
}

void DisplayTabModel::exportTraces(const RoiList& rois, const QString& fileName)
{
    // Only the pointers are copied into the call. The items stay alive until the job has run
    // because their deletion is queued after it.
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "exportTraces", Qt::QueuedConnection, Q_ARG(RoiList, rois),
                                  Q_ARG(QString, fileName));
}

void DisplayTabModel::saveRois(const RoiList& rois, const QString& fileName)
{
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "saveRois", Qt::QueuedConnection, Q_ARG(RoiList, rois),
                                  Q_ARG(QString, fileName));
}

void DisplayTabModel::saveSpikes(const RoiList& rois, const QString& fileName)
{
    // Tested before the points are made, since nobody would delete them without a processor.
    if (!mProcessor)
        return;
    // The marks as they are now; the worker owns (and deletes) the points.
    const QList<QPointF*> points = spikesAsPoints();
    // False means the call was not queued, so the worker never gets the points and they are
    // deleted here.
    if (!QMetaObject::invokeMethod(mProcessor, "saveSpikes", Qt::QueuedConnection, Q_ARG(RoiList, rois),
                                   Q_ARG(QList<QPointF*>, points), Q_ARG(QString, fileName)))
        qDeleteAll(points);
}

void DisplayTabModel::cancel()
{
    // Direct, on the caller's thread: a queued call would wait behind the very job it is meant to
    // stop.
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "cancel", Qt::DirectConnection);
}

bool DisplayTabModel::openDataFile(const QString& path)
{
    mFilePath = path;
    bool twoColour = false;
    // Direct because a queued call cannot return a value. Without a processor the answer stays
    // false.
    if (mProcessor)
        QMetaObject::invokeMethod(mProcessor, "openDataFile", Qt::DirectConnection, Q_RETURN_ARG(bool, twoColour),
                                  Q_ARG(QString, path));
    return twoColour;
}

void DisplayTabModel::requestRoiItems(const QVector<Contour>& contours)
{
    if (!mProcessor)
        return;
    // Runs at once, ahead of the queued request below, so the start is already marked while the
    // job waits its turn.
    QMetaObject::invokeMethod(mProcessor, "markStarted", Qt::DirectConnection, Q_ARG(QString, kInit));
    // A virtually loaded stack is described by its frame count and path; otherwise the images
    // themselves travel with the request.
    if (mVirtuallyLoaded)
        QMetaObject::invokeMethod(mProcessor, "createRoiItemsVirtual", Qt::QueuedConnection,
                                  Q_ARG(QVector<Contour>, contours), Q_ARG(int, mImageCount),
                                  Q_ARG(QString, mFilePath));
    else
        QMetaObject::invokeMethod(mProcessor, "createRoiItems", Qt::QueuedConnection, Q_ARG(QVector<Contour>, contours),
                                  Q_ARG(QList<Image>, mImages));
}

void DisplayTabModel::createSingleRoiItem(const Contour& contour, int idx)
{
    if (!mProcessor)
        return;
    // The single-item mode travels with the request: a batch job still running on the
    // worker keeps its own mode.
    if (mVirtuallyLoaded)
        QMetaObject::invokeMethod(mProcessor, "createSingleRoiItemVirtual", Qt::QueuedConnection,
                                  Q_ARG(Contour, contour), Q_ARG(int, idx), Q_ARG(int, mImageCount),
                                  Q_ARG(QString, mFilePath), Q_ARG(bool, true));
    else
        QMetaObject::invokeMethod(mProcessor, "createSingleRoiItem", Qt::QueuedConnection, Q_ARG(Contour, contour),
                                  Q_ARG(int, idx), Q_ARG(QList<Image>, mImages), Q_ARG(bool, true));
}

void DisplayTabModel::createRoiItems(const QVector<Contour>& contours)
{
    if (mImages.isEmpty())
        return;
    // The old items are only retired here. They wait until the next result, or the destructor,
    // calls releaseRetired().
    for (RoiItem* item : qAsConst(mRois))
        retire(item);
    mRois.clear();
    requestRoiItems(contours);
}

void DisplayTabModel::createSelectedRoiItems(const QVector<Contour>& contours)
{
    if (mImages.isEmpty())
        return;
    for (int i = 0; i < contours.size(); ++i) {
        // The position in contours doubles as the region index: with three contours and 0 and 2
        // selected, two requests go out, numbered 0 and 2. The present items stay in place until
        // their successors arrive.
        if (mSelectedIndexes.contains(i))
            createSingleRoiItem(contours.at(i), i);
    }
}

// ---------------------------------------------------------------------------------------
// Results

void DisplayTabModel::onRoiReceived(RoiItem* newItem)
{
    if (!newItem)
        return;
    const int i = newItem->index();
    // A known index replaces the item in its place, any other appends: with three regions, 1
    // replaces the second, while 3 or -1 adds a fourth.
    if (i >= 0 && i < mRois.size()) {
        if (mRois.at(i) != newItem)
            retire(mRois.at(i));
        mRois[i] = newItem;
    } else {
        mRois.append(newItem);
    }
    // Sent before releaseRetired(), so that directly connected receivers can change over to the
    // new item before the old one's deletion is queued.
    emit setRoiToGraph(newItem);
    emit clearCancellationFlags();
    releaseRetired();
}

void DisplayTabModel::onRoiListReceived(QList<RoiItem*> newList)
{
    if (newList != mRois) {
        for (RoiItem* item : qAsConst(mRois)) {
            // Items found in both lists live on: going from A, B to B, C retires only A.
            if (!newList.contains(item))
                retire(item);
        }
        mRois = newList;
    }
    emit setRoisToGraph();
    emit clearCancellationFlags();
    releaseRetired();
}

void DisplayTabModel::onFinishedLoading(QList<Image> images)
{
    emit clearCancellationFlags();
    emit reportProgress(kLoadingDone, 100);
    // The images are only passed on; mImages changes when setImages() is called.
    emit imageLoaded(images);
}

void DisplayTabModel::onFinishedVirtualLoading(QList<Image> images, int nr)
{
    emit clearCancellationFlags();
    emit imageLoadedVirtual(images, nr);
}

void DisplayTabModel::onFinishedLoadingSpikes(QList<QPointF*> spikes)
{
    // The marks of the former file go first. The new points are not stored here but through
    // setSpikes().
    clearSpikes();
    emit finishedLoadingSpikes(spikes);
}

void DisplayTabModel::retire(RoiItem* item)
{
    // An item listed twice would be deleted twice.
    if (item && !mRetired.contains(item))
        mRetired.append(item);
}

void DisplayTabModel::releaseRetired()
{
    QList<RoiItem*> items;
    for (RoiItem* item : qAsConst(mRetired)) {
        // An item that has returned to mRois since it was retired is in use again and is left out.
        if (!mRois.contains(item))
            items.append(item);
    }
    mRetired.clear();
    if (items.isEmpty())
        return;
    // Without a processor there is no queue to wait for, so the items go at once.
    if (!mProcessor) {
        qDeleteAll(items);
        return;
    }
    // Queued behind every job sent to the worker before: when it runs, no such job reads
    // the items any more. Should the worker's thread end before it runs (the analyzer closing
    // during a job), Qt deletes the call unrun, and the items go with it.
    // The call changes nothing of its own copy: Qt may destroy that copy on either thread.
    const auto owned = std::make_shared<RetiredItems>(items);
    QMetaObject::invokeMethod(mProcessor, handOver::posted([owned] { owned->release(); }), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------
// State

void DisplayTabModel::setImages(const QList<Image>& images)
{
    if (!mImages.isEmpty())
        mImages.clear();
    mImages = images;
    mImageCount = mImages.size();
}

void DisplayTabModel::setCurrentIndex(int index)
{
    // A negative index keeps the former one. The upper end is not checked here, as the image list
    // may change later; currentImage() limits it on reading.
    if (index >= 0)
        mCurrentIndex = index;
}

Image DisplayTabModel::currentImage() const
{
    if (mImages.isEmpty())
        return Image();
    // With four images a stored index of 9 gives the last one, 3. The empty list had to be handled
    // before, as its upper bound would be -1.
    const int index = qBound(0, mCurrentIndex, mImages.size() - 1);
    return Image(mImages.at(index));
}

QVector<Contour> DisplayTabModel::roiContours() const
{
    QVector<Contour> contours;
    contours.reserve(mRois.size());
    // A null item gives an empty contour instead of being skipped, so positions still match those
    // in mRois.
    for (const RoiItem* item : mRois)
        contours.append(item ? item->contour() : Contour());
    return contours;
}

// ---------------------------------------------------------------------------------------
// Spike marks

void DisplayTabModel::addSpike(int graphId, double time)
{
    auto* mark = new SpikeMark;
    mark->graphId = graphId;
    mark->time = time;
    mSpikes.append(mark);
}

void DisplayTabModel::removeSpike(int graphId, double time)
{
    // The loop walks a copy because removeOne() changes mSpikes underneath it. Every equal mark
    // goes, not just the first.
    const QList<SpikeMark*> snapshot = mSpikes;
    for (SpikeMark* mark : snapshot) {
        // An exact comparison of doubles: the caller has to pass the stored time itself, not one
        // calculated anew.
        if (mark->graphId == graphId && mark->time == time) {
            mSpikes.removeOne(mark);
            delete mark;
        }
    }
}

void DisplayTabModel::clearSpikes()
{
    qDeleteAll(mSpikes);
    mSpikes.clear();
}

void DisplayTabModel::setSpikes(const QList<QPointF*>& points)
{
    // The points are only read, x as the graph id and y as the time, so (2, 0.35) marks 0.35 on
    // graph 2. Deleting them is left to the caller.
    clearSpikes();
    for (const QPointF* point : points) {
        if (point)
            addSpike(int(point->x()), point->y());
    }
}

QList<QPointF*> DisplayTabModel::spikesAsPoints() const
{
    QList<QPointF*> points;
    points.reserve(mSpikes.size());
    // Each point is newly allocated and belongs to the caller.
    for (const SpikeMark* mark : mSpikes)
        points.append(new QPointF(mark->graphId, mark->time));
    return points;
}

// Works in two passes: the marks of the removed regions are deleted while all ids are still the
// old ones, then the remaining ids close the gaps. The indexes must be the positions before the
// removal, in ascending order and without repeats, or marks end up on the wrong region.
void DisplayTabModel::removeSpikesOfRois(const QList<int>& indexes)
{
    for (int a : indexes) {
        const QList<SpikeMark*> snapshot = mSpikes;
        for (SpikeMark* mark : snapshot) {
            if (mark->graphId == a) {
                mSpikes.removeOne(mark);
                delete mark;
            }
        }
    }
    int k = 0;
    for (int a : indexes) {
        for (SpikeMark* mark : qAsConst(mSpikes)) {
            // k is the number of removals already applied, so adding it restores the old id of a
            // mark that lay above all of them. Removing 1 and 3 from marks on 0, 2 and 4 gives 0,
            // 1, 3 after the first round; in the second only 3 + 1 exceeds 3, which leaves 0, 1,
            // 2.
            if (mark->graphId + k > a)
                mark->graphId -= 1;
        }
        ++k;
    }
}
