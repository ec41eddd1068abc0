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

private:
    nsZEKA::Mode mode = nsZEKA::CW;
    quint8 channel = noChannel;
    QString name;
    QSharedPointer<QCPGraphDataContainer> dataContainer;
};
