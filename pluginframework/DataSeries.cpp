#include "pluginframework/DataSeries.h"

#include <algorithm>

DataSeries::DataSeries() : data(QSharedPointer<QCPGraphDataContainer>::create()) {}

DataSeries::DataSeries(const DataSeries& other) : data(QSharedPointer<QCPGraphDataContainer>::create())
{
    copyTextsAndFlags(other);
    data->add(*other.data);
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

DataSeries::~DataSeries()
{
    if (data)
        data->clear();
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
    QVector<QCPGraphData> batch;
    batch.reserve(points.size());
    for (const QPointF& p : points)
        batch.append(QCPGraphData(p.x(), p.y()));
    data->clear();
    data->add(batch, true);
}

template<typename T>
static QVector<QCPGraphData> pairsWithoutMissing(const QVector<double>& keys, const QVector<T>& values, int missing)
{
    const int n = std::min(keys.size(), values.size());
    QVector<QCPGraphData> batch;
    batch.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double value = static_cast<double>(values.at(i));
        if (value == static_cast<double>(missing))
            continue;
        batch.append(QCPGraphData(keys.at(i), value));
    }
    return batch;
}

void DataSeries::setData(const QVector<double>& keys, const QVector<double>& values)
{
    const QVector<QCPGraphData> batch = pairsWithoutMissing(keys, values, missingValue);
    data->clear();
    data->add(batch, true);
}

void DataSeries::setData(const QVector<double>& keys, const QVector<float>& values)
{
    const QVector<QCPGraphData> batch = pairsWithoutMissing(keys, values, missingValue);
    data->clear();
    data->add(batch, true);
}

void DataSeries::setData(const QSharedPointer<QCPGraphDataContainer>& other)
{
    if (other == data)
        return;
    // Into new storage, not the old one refilled: a trace plot drawing this container tells
    // new points by their storage (see TraceGraph).
    QVector<QCPGraphData> points;
    if (other)
        points = QVector<QCPGraphData>(other->constBegin(), other->constEnd());
    data->set(points, true);
}

QString DataSeries::withAntenna(const QString& group, const QString& text)
{
    if (!group.contains(QLatin1String("Antenna")) || text.contains(group))
        return text;
    return group + QLatin1Char(' ') + text;
}
