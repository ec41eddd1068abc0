#include "usb/DataModel.h"

#include "consoledevices/realtime/ArtifactFilterOperation.h"
#include "consoledevices/realtime/RealTimeOperation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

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
