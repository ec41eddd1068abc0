#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <cstddef>

#include <qcustomplot.h>

#include "pulsesettings/ZEKASettings.h"

// The input-sample buffer of one pulse-generator channel. Its container is made once and never
// replaced, so every holder of the pointer sees the same points.
class ZEKADataModel : public QObject
{
    Q_OBJECT

public:
    // The channel of a data model that was never announced: matches no channel index.
    static constexpr quint8 noChannel = 0xFF;

    explicit ZEKADataModel(QObject* parent = nullptr);

    nsZEKA::Mode getMode() const { return mode; }
    void setMode(const nsZEKA::Mode& value) { mode = value; }
    quint8 getChannel() const { return channel; }
    void setChannel(const quint8& value) { channel = value; }
    QString getName() const { return name; }
    void setName(const QString& value) { name = value; }
    QSharedPointer<QCPGraphDataContainer> getDataContainer() const { return dataContainer; }

    void addData(const QCPGraphDataContainer& data);
    void clearData();
    void removeDataBefore(double key);

    // A sliding window of about `points` points (the saver's): the storage for the window and
    // `compactAfter` points more is taken with the first point, and the points that left the
    // window are dropped from the front. Once `compactAfter` of them have gathered, the points
    // still held are copied into a second storage of the same size a bounded step per batch
    // added, and the container takes that storage over in one exchange once the copy has
    // caught up; the storage left is given back to the system a step per batch and taken again
    // for the next copy. So the container neither grows (copying all it holds into storage
    // twice as large) nor copies its window in one call while a recording runs; models given
    // different `compactAfter` copy at different times. 0 points: as a plain container.
    void setWindow(int points, int compactAfter);

    // Points copied per point added while a copy runs, and at least this many per batch.
    static constexpr int copiesPerPoint = 8;
    static constexpr int minimumCopyStep = 4096;

private:
    nsZEKA::Mode mode = nsZEKA::CW;
    quint8 channel = noChannel;
    QString name;
    QSharedPointer<QCPGraphDataContainer> dataContainer;
    // Moves a running copy on by at most budget points; swaps the storages when it is done.
    void copyStep(int budget);
    // Gives back at most one step of the storage the container left.
    void releaseStep();

    int window = 0;
    int compactAfter = 0;
    int capacity = 0;
    int dropped = 0; // points removed at the front of the storage in use
    quint64 droppedTotal = 0; // points removed at the front since the container was last empty
    // The copy: the second storage, holding the container's points from number copyFirst on
    // (counted as droppedTotal counts).
    bool copying = false;
    QVector<QCPGraphData> spare;
    quint64 copyFirst = 0;
    // How far the storage left by the last exchange was given back (bytes from its start).
    std::size_t released = 0;
    std::size_t releaseEnd = 0;
};
