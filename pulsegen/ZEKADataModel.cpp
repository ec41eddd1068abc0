#include "pulsegen/ZEKADataModel.h"

ZEKADataModel::ZEKADataModel(QObject* parent)
    : QObject(parent), dataContainer(new QCPGraphDataContainer)
{
}

void ZEKADataModel::addData(const QCPGraphDataContainer& data)
{
    if (data.isEmpty())
        return;
    QVector<QCPGraphData> points;
    points.reserve(data.size());
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        points.append(*it);
    dataContainer->add(points, true);
}

void ZEKADataModel::clearData()
{
    // clear() keeps the storage and resets the pre-allocation.
    dataContainer->clear();
}

void ZEKADataModel::removeDataBefore(double key)
{
    dataContainer->removeBefore(key);
}
