#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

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
    // window are dropped from the front, one copy of the window, once `compactAfter` of them
    // have gathered. So the container neither grows (copying all it holds into storage twice
    // as large) nor squeezes itself at a moment of its own while a recording runs; models
    // given different `compactAfter` copy at different times. 0 points: as a plain container.
    void setWindow(int points, int compactAfter);

private:
    nsZEKA::Mode mode = nsZEKA::CW;
    quint8 channel = noChannel;
    QString name;
    QSharedPointer<QCPGraphDataContainer> dataContainer;
    int window = 0;
    int compactAfter = 0;
    int capacity = 0;
    int dropped = 0; // points removed at the front since the last copy
};
