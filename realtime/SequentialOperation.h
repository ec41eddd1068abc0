#pragma once

#include "realtime/RealTimeOperation.h"

// The product of an output and the analog input it drives: one point per output point, the
// output's value times the input sample taken at the same time. An output point with no input
// sample at its time carries NaN, which the plot draws as a gap; an output of 0 gives 0.
class SequentialOperation : public RealTimeOperation
{
public:
    explicit SequentialOperation(QObject *parent = nullptr);

    void reset() override;
    // points: the output's points of one batch; the input's samples came by addReferenceData.
    void processData(QVector<QPointF> points) override;
    void flush() override;
    void addReferenceData(QVector<QPointF> points) override;

private:
    QVector<QPointF> mChannel;
};
