#include "pluginframework/DataSeries.h"

#include "common/StorageNotCleared.h"
#include "common/SystemMemory.h"

#include <algorithm>

namespace {
// From this size on a builder's storage is made resident in one call when it is reserved.
constexpr qint64 kResidentFromBytes = qint64(4) << 20;
} // namespace

// A result of 10^7 points is 160 MB of new memory: written point by point, each of its
// 4 KiB pages costs a page fault on the first write, more time than the pass that fills it.
// One call makes all of it resident at a fraction of that. Ordinary pages, not large ones:
// with the page cache filling the memory a large page sends the caller into the system's
// reclaim.
void GraphPointsBuilder::makeResident(const QCPGraphData* begin, const QCPGraphData* end)
{
    const qint64 bytes = qint64(end - begin) * qint64(sizeof(QCPGraphData));
    if (bytes >= kResidentFromBytes)
        (void)SystemMemory::makeResident(begin, bytes);
}

GraphPointsBuilder::GraphPointsBuilder(int capacity)
{
    mPoints.reserve(capacity);
    makeResident(mPoints.constData(), mPoints.constData() + mPoints.capacity());
}

QVector<QCPGraphData> GraphPointsBuilder::unfilled(int count)
{
    if (count <= 0)
        return {};
    QVector<QCPGraphData> storage = storageNotCleared<QCPGraphData>(count);
    if (storage.isEmpty())
        qBadAlloc(); // as QVector's own reserve does
    return storage;
}

// Every point of a container in new storage, copied in bulk. The container's own add() and
// QVector's range constructor zero the storage or append point by point, each page faulting
// on its first write: for 10^7 points that took longer than the copy.
static QVector<QCPGraphData> copyOfPoints(const QCPGraphDataContainer& points)
{
    const int n = points.size();
    QVector<QCPGraphData> copy = GraphPointsBuilder::unfilled(n);
    if (n > 0) {
        GraphPointsBuilder::makeResident(copy.constData(), copy.constData() + n);
        std::copy(points.constBegin(), points.constEnd(), copy.data());
    }
    return copy;
}

DataSeries::DataSeries() : data(QSharedPointer<QCPGraphDataContainer>::create()) {}

DataSeries::DataSeries(const DataSeries& other) : data(QSharedPointer<QCPGraphDataContainer>::create())
{
    copyTextsAndFlags(other);
    // The points of a container are in increasing time already.
    data->set(copyOfPoints(*other.data), true);
}

DataSeries& DataSeries::operator=(const DataSeries& other)
{
    if (this == &other)
        return *this;
    copyTextsAndFlags(other);
    // Plots that share this record's container keep it; they now show the copied points.
    setData(other.data);
    return *this;
}

DataSeries::DataSeries(DataSeries&& other) noexcept : data(QSharedPointer<QCPGraphDataContainer>::create())
{
    moveFrom(other);
}

DataSeries& DataSeries::operator=(DataSeries&& other) noexcept
{
    if (this != &other)
        moveFrom(other);
    return *this;
}

void DataSeries::moveFrom(DataSeries& other)
{
    copyTextsAndFlags(other);
    // The container's own assignment shares the point storage instead of copying it; the
    // source then lets go of it. Each record keeps its container, as a copy does: plots
    // showing this one's see the points, plots showing the source's see it empty.
    if (other.data && other.data != data) {
        *data = *other.data;
        other.data->set(QVector<QCPGraphData>(), true);
    }
}

DataSeries::~DataSeries()
{
    // Emptied by letting go of the storage: the container's clear() would first copy points
    // whose storage is shared with another container, only to throw them away.
    if (data)
        data->set(QVector<QCPGraphData>(), true);
}

void DataSeries::copyTextsAndFlags(const DataSeries& other)
{
    timeAxisHeader = other.timeAxisHeader;
    header = other.header;
    groupName = other.groupName;
    sourceName = other.sourceName;
    name = other.name;
    isProcessed = other.isProcessed;
    isShown = other.isShown;
}

void DataSeries::setData(const QVector<QPointF>& points)
{
    GraphPointsBuilder batch(points.size());
    for (const QPointF& p : points)
        batch.append(p.x(), p.y());
    data->set(batch.take(), true);
}

void DataSeries::setData(QVector<QCPGraphData> sortedPoints)
{
    // New storage, as for a copy: see setData(container) below.
    data->set(sortedPoints, true);
}

template<typename T>
static QVector<QCPGraphData> pairsWithoutMissing(const QVector<double>& keys, const QVector<T>& values, int missing)
{
    const int n = std::min(keys.size(), values.size());
    GraphPointsBuilder batch(n);
    for (int i = 0; i < n; ++i) {
        const double value = static_cast<double>(values.at(i));
        if (value == static_cast<double>(missing))
            continue;
        batch.append(keys.at(i), value);
    }
    return batch.take();
}

void DataSeries::setData(const QVector<double>& keys, const QVector<double>& values)
{
    data->set(pairsWithoutMissing(keys, values, missingValue), true);
}

void DataSeries::setData(const QVector<double>& keys, const QVector<float>& values)
{
    data->set(pairsWithoutMissing(keys, values, missingValue), true);
}

void DataSeries::setData(const QSharedPointer<QCPGraphDataContainer>& other)
{
    if (other == data)
        return;
    // Into new storage, not the old one refilled: a trace plot drawing this container tells
    // new points by their storage (see TraceGraph).
    data->set(other ? copyOfPoints(*other) : QVector<QCPGraphData>(), true);
}

QString DataSeries::withAntenna(const QString& group, const QString& text)
{
    if (!group.contains(QLatin1String("Antenna")) || text.contains(group))
        return text;
    return group + QLatin1Char(' ') + text;
}
