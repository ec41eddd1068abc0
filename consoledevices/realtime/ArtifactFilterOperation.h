#pragma once

#include "consoledevices/realtime/RealTimeOperation.h"

// Removes the LED switching artifacts of a wireless-headstage channel.
//
// For now the operation carries its cut-off time and passes the channel's points through
// unchanged; the blanking after the reference edges is still to come.
class ArtifactFilterOperation : public RealTimeOperation
{
public:
    explicit ArtifactFilterOperation(double cutOffTime, QObject *parent = nullptr);

    double getCutOffTime() const;

    void reset() override;
    void processData(QVector<QPointF> points) override;
    void flush() override;
    void addReferenceData(QVector<QPointF> points) override;

private:
    double mCutOffTime = 0.0;
};
