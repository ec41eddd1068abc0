#pragma once

#include <qcustomplot.h>

// The storage of a point container, which QCustomPlot keeps to itself: its vector (kept points
// after mPreallocSize points of room at the front) and the size of that room. For the models
// that give a large container new storage a step at a time and swap it in.
struct ContainerStorage : QCPGraphDataContainer
{
    static QVector<QCPGraphData> &of(QCPGraphDataContainer &container)
    {
        constexpr auto storage = &ContainerStorage::mData;
        return container.*storage;
    }
    static int &frontRoom(QCPGraphDataContainer &container)
    {
        constexpr auto room = &ContainerStorage::mPreallocSize;
        return container.*room;
    }
    static int &frontRoomIteration(QCPGraphDataContainer &container)
    {
        constexpr auto iteration = &ContainerStorage::mPreallocIteration;
        return container.*iteration;
    }
};
