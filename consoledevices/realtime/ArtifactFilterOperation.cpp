/*
 * Passes each block straight on through sendProcessedData and holds nothing between calls, so
 * reset and flush have nothing to clear or hand out, and reference points are ignored.
 */
#include "consoledevices/realtime/ArtifactFilterOperation.h"

ArtifactFilterOperation::ArtifactFilterOperation(double cutOffTime, QObject *parent)
    : RealTimeOperation(parent)
    , mCutOffTime(cutOffTime)
{
}

double ArtifactFilterOperation::getCutOffTime() const
{
    return mCutOffTime;
}

void ArtifactFilterOperation::reset()
{
}

void ArtifactFilterOperation::processData(QVector<QPointF> points)
{
    emit sendProcessedData(points);
}

void ArtifactFilterOperation::flush()
{
}

void ArtifactFilterOperation::addReferenceData(QVector<QPointF> points)
{
    Q_UNUSED(points)
}
