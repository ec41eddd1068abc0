#include "usb/DataModel.h"

#include "realtime/ArtifactFilterOperation.h"
#include "realtime/RealTimeOperation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

QSharedPointer<QCPGraphDataContainer> newPointContainer()
{
    QSharedPointer<QCPGraphDataContainer> container(new QCPGraphDataContainer);
    container->setAutoSqueeze(true);
    return container;
}

bool lessByKey(const QCPGraphData &a, const QCPGraphData &b)
{
    return a.key < b.key;
}

// Containers of this size and above are compacted by the model, not by QCustomPlot.
constexpr int ownCompactionSize = 100000;
constexpr int compactionPhases = 8;

int nextCompactionPhase()
{
    static std::atomic<int> next{0};
    return next++ % compactionPhases;
}

// The storage of a point container, which QCustomPlot keeps to itself.
struct ContainerStorage : QCPGraphDataContainer
{
    static const QVector<QCPGraphData> &of(const QCPGraphDataContainer &container)
    {
        constexpr auto storage = &ContainerStorage::mData;
        return container.*storage;
    }
};

// A display window of a live trace is several megabytes of points, read at every display tick
// a few points per pixel column, spread over the whole window: with ordinary 4 KiB pages
// nearly every column costs the processor a page-table walk. The whole 2 MiB pages inside the
// storage are asked to be backed by large pages, and are collapsed into them at once where the
// system can (the storage is already written when the container has grown into it). Where the
// system offers neither, nothing changes.
void adviseLargePages(const void *storage, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t largePage = std::uintptr_t(2) << 20;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(storage) + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(storage) + bytes) & ~(largePage - 1);
    if (start >= end)
        return;
    void *first = reinterpret_cast<void *>(start);
    if (madvise(first, end - start, MADV_HUGEPAGE) != 0)
        return;
#ifndef MADV_COLLAPSE
    constexpr int MADV_COLLAPSE = 25;
#endif
    madvise(first, end - start, MADV_COLLAPSE);
#else
    Q_UNUSED(storage);
    Q_UNUSED(bytes);
#endif
}

// Containers whose storage is at least this large get large pages.
constexpr std::size_t largePageStorage = std::size_t(4) << 20;

} // namespace

DataModel::DataModel(QObject *parent)
    : QObject(parent)
    , mData(newPointContainer())
    , mJournal(QSharedPointer<Journal>::create())
{
    mJournal->compactionPhase = nextCompactionPhase();
}

DataModel::DataModel(const DataModel &other, QObject *parent)
    : QObject(parent)
    , mDeviceIdentifier(other.mDeviceIdentifier)
    , mGraphType(other.mGraphType)
    , mDataIndex(other.mDataIndex)
    , mReferenceIndex(other.mReferenceIndex)
    , mGraph(other.mGraph)
    , mGraphObject(other.mGraphObject)
    , mData(other.mData)
    , mJournal(other.mJournal)
    , mExtraIndex1(other.mExtraIndex1)
    , mExtraIndex2(other.mExtraIndex2)
    , mName(other.mName)
    , mChannelIndex(other.mChannelIndex)
    , mOperation(other.mOperation)
    , mOwnsOperation(false)
{
}

DataModel::~DataModel()
{
    mData->clear();
    if (mOwnsOperation && mOperation) {
        mOperation->reset();
        delete mOperation.data();
    }
}

void DataModel::setDeviceIdentifier(const int &deviceIdentifier) { mDeviceIdentifier = deviceIdentifier; }
int DataModel::getDeviceIdentifier() const { return mDeviceIdentifier; }
void DataModel::setGraphType(const int &graphType) { mGraphType = graphType; }
int DataModel::getGraphType() const { return mGraphType; }
void DataModel::setDataIndex(int dataIndex) { mDataIndex = dataIndex; }
int DataModel::getDataIndex() const { return mDataIndex; }
bool DataModel::hasDataIndex() const { return mDataIndex != -1; }
void DataModel::setReferenceIndex(int referenceIndex) { mReferenceIndex = referenceIndex; }
int DataModel::getReferenceIndex() const { return mReferenceIndex; }
void DataModel::setGraph(DataModelGraph *graph)
{
    mGraph = graph;
    mGraphObject = graph ? graph->graphObject() : nullptr;
}

DataModelGraph *DataModel::getGraph() const { return mGraphObject ? mGraph : nullptr; }
void DataModel::setExtraIndex1(int index) { mExtraIndex1 = index; }
int DataModel::getExtraIndex1() const { return mExtraIndex1; }
void DataModel::setExtraIndex2(int index) { mExtraIndex2 = index; }
int DataModel::getExtraIndex2() const { return mExtraIndex2; }
void DataModel::setName(QString name) { mName = std::move(name); }
QString DataModel::getName() const { return mName; }
void DataModel::setChannelIndex(int channelIndex) { mChannelIndex = channelIndex; }
int DataModel::getChannelIndex() const { return mChannelIndex; }
RealTimeOperation *DataModel::getOperation() const { return mOperation.data(); }

QSharedPointer<QCPGraphDataContainer> DataModel::getData() const
{
    return mData;
}

int DataModel::getNewPointCount() const
{
    return mData->size();
}

quint64 DataModel::getDroppedFrontCount() const
{
    return mJournal->droppedFront;
}

quint64 DataModel::getReshapeCount() const
{
    return mJournal->reshapes;
}

void DataModel::addDataPoints(QVector<QPointF> points)
{
    if (mOperation)
        mOperation->processData(points);
    else
        addProcessedPoints(points);
}

void DataModel::addDataPoints(QVector<QPointF> referencePoints, QVector<QPointF> points)
{
    if (mOperation) {
        mOperation->addReferenceData(referencePoints);
        mOperation->processData(points);
    } else {
        addProcessedPoints(points);
    }
}

void DataModel::addProcessedPoints(QVector<QPointF> points)
{
    if (points.isEmpty())
        return;

    QCPGraphDataContainer &container = *mData;

    // The usual block: in time order and entirely after what is stored. It is appended in one go.
    const bool blockIsSorted = std::is_sorted(points.cbegin(), points.cend(),
                                              [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    if (blockIsSorted && (container.isEmpty() || points.first().x() > (container.constEnd() - 1)->key)) {
        QVector<QCPGraphData> block;
        block.reserve(points.size());
        for (const QPointF &point : qAsConst(points))
            block.append(QCPGraphData(point.x(), point.y()));
        container.add(block, true);
        followStorage();
        return;
    }

    // Otherwise point by point, keeping the container sorted and points of equal time in the
    // order they arrived.
    for (const QPointF &point : qAsConst(points)) {
        const QCPGraphData data(point.x(), point.y());
        if (container.isEmpty() || !(data.key < (container.constEnd() - 1)->key)) {
            container.add(data);
        } else if (data.key < container.constBegin()->key) {
            container.add(data); // goes into the spare room at the front
            ++mJournal->reshapes;
        } else {
            ++mJournal->reshapes;
            // The container inserts before the first point of equal time; move the new point
            // behind the points of its time that arrived before it.
            container.add(data);
            auto first = std::lower_bound(container.begin(), container.end(), data, lessByKey);
            auto last = std::upper_bound(first, container.end(), data, lessByKey);
            if (last - first > 1)
                std::rotate(first, first + 1, last);
        }
    }
}

void DataModel::followStorage()
{
    // The container moves to new storage only when it grows past its capacity.
    const QVector<QCPGraphData> &storage = ContainerStorage::of(*mData);
    const void *base = storage.constData();
    if (base == mJournal->storage)
        return;
    mJournal->storage = base;
    const std::size_t bytes = std::size_t(storage.capacity()) * sizeof(QCPGraphData);
    if (bytes >= largePageStorage)
        adviseLargePages(base, bytes);
}

void DataModel::clear()
{
    mJournal->droppedFront += quint64(mData->size());
    mJournal->droppedSinceCompaction = 0;
    mData->clear();
    if (mOperation)
        mOperation->reset();
}

void DataModel::clearPoints()
{
    mJournal->droppedFront += quint64(mData->size());
    mJournal->droppedSinceCompaction = 0;
    mData->clear();
}

void DataModel::removePointsBefore(double t)
{
    const auto keptBegin = mData->findBegin(t, false);
    dropFront(quint64(keptBegin - mData->constBegin()), t);
}

void DataModel::dropFront(quint64 count, double firstKept)
{
    mJournal->droppedFront += count;
    mJournal->droppedSinceCompaction += count;
    mData->removeBefore(firstKept);
    compactIfDue();
}

void DataModel::compactIfDue()
{
    // Dropping points from the front only moves the container's start; the freed room is given
    // back by copying every kept point to the front. QCustomPlot does that once the freed room
    // reaches a tenth of a large container, and the traces of a console, fed and saved
    // together, all reach it in the same display tick: a dozen copies of a full display
    // window at once. Each container is compacted a little earlier instead, at a share of its
    // own between 5 and 10 percent, so that the copies fall in different ticks. The copying
    // still costs, spread over the points dropped, a fixed amount per point.
    const quint64 size = quint64(mData->size());
    if (size < quint64(ownCompactionSize)) {
        mJournal->droppedSinceCompaction = 0;
        return;
    }
    const quint64 threshold = size * quint64(compactionPhases + mJournal->compactionPhase) / (20 * compactionPhases);
    if (mJournal->droppedSinceCompaction < threshold)
        return;
    mData->squeeze(true, false);
    mJournal->droppedSinceCompaction = 0;
}

void DataModel::flush()
{
    if (mOperation)
        mOperation->flush();
}

void DataModel::removeDataBefore(double t)
{
    QCPGraphDataContainer &container = *mData;
    if (t < 0.0 || container.isEmpty())
        return;

    // First point that is kept: the first one after t.
    const auto keptBegin = std::upper_bound(container.constBegin(), container.constEnd(),
                                            QCPGraphData(t, 0.0), lessByKey);
    if (keptBegin == container.constBegin())
        return;

    if (!(container.constBegin()->key < 0.0)) {
        // Dropping from the front only moves the start of the container: no point is copied.
        const double firstKept = keptBegin == container.constEnd()
            ? std::nextafter(t, std::numeric_limits<double>::infinity())
            : keptBegin->key;
        dropFront(quint64(keptBegin - container.constBegin()), firstKept);
        return;
    }

    // Points of negative time stay in front: take them out, drop the saved ones, put them back.
    const auto zeroBegin = std::lower_bound(container.constBegin(), container.constEnd(),
                                            QCPGraphData(0.0, 0.0), lessByKey);
    const QVector<QCPGraphData> negative(container.constBegin(), zeroBegin);
    const double firstKept = keptBegin == container.constEnd()
        ? std::nextafter(t, std::numeric_limits<double>::infinity())
        : keptBegin->key;
    container.removeBefore(firstKept);
    container.add(negative, true);
    ++mJournal->reshapes;
}

void DataModel::dropOperation()
{
    if (!mOperation) {
        mOwnsOperation = false;
        return;
    }
    disconnect(mOperation.data(), &RealTimeOperation::sendProcessedData, this, &DataModel::addProcessedPoints);
    if (mOwnsOperation)
        delete mOperation.data();
    mOperation = nullptr;
    mOwnsOperation = false;
}

void DataModel::setOperation(RealTimeOperation *operation)
{
    if (operation == mOperation.data())
        return;
    dropOperation();
    mOperation = operation;
    if (operation) {
        mOwnsOperation = true;
        connect(operation, &RealTimeOperation::sendProcessedData, this, &DataModel::addProcessedPoints);
    }
}

void DataModel::setArtifactFilter(bool enabled, double cutOffTime)
{
    if (enabled)
        setOperation(new ArtifactFilterOperation(cutOffTime));
    else
        dropOperation();
}
