#include "pulsegen/ZEKADataModel.h"

#include <algorithm>

ZEKADataModel::ZEKADataModel(QObject* parent)
    : QObject(parent), dataContainer(new QCPGraphDataContainer)
{
}

void ZEKADataModel::setWindow(int points, int compactAfterPoints)
{
    window = std::max(points, 0);
    compactAfter = std::max(compactAfterPoints, 1);
    // The window, the points gathered before a copy, and a second's worth of late batches.
    capacity = window > 0 ? window + compactAfter + window / 60 + 1024 : 0;
    // The container's own squeeze would copy the window whenever a tenth of it has left.
    dataContainer->setAutoSqueeze(window == 0);
}

void ZEKADataModel::addData(const QCPGraphDataContainer& data)
{
    if (data.isEmpty())
        return;
    const int n = data.size();
    if (window > 0 && !dataContainer->isEmpty()
        && (dropped >= compactAfter || dropped + dataContainer->size() + n > capacity)) {
        // Within the storage taken: the points still held move to its front.
        dataContainer->squeeze(true, false);
        dropped = 0;
    }
    QVector<QCPGraphData> points;
    // An empty container takes this vector as its storage: the whole window's at once.
    points.reserve(dataContainer->isEmpty() ? std::max(n, capacity) : n);
    for (auto it = data.constBegin(); it != data.constEnd(); ++it)
        points.append(*it);
    dataContainer->add(points, true);
}

void ZEKADataModel::clearData()
{
    // clear() keeps the storage and resets the pre-allocation.
    dataContainer->clear();
    dropped = 0;
}

void ZEKADataModel::removeDataBefore(double key)
{
    const int before = dataContainer->size();
    dataContainer->removeBefore(key);
    dropped += before - dataContainer->size();
}
