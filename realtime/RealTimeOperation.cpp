/*
 * Gives the base class its do-nothing defaults; reference points are dropped unless a subclass
 * overrides.
 */
#include "realtime/RealTimeOperation.h"

RealTimeOperation::RealTimeOperation(QObject *parent)
    : QObject(parent)
{
}

RealTimeOperation::~RealTimeOperation() = default;

void RealTimeOperation::addReferenceData(QVector<QPointF> points)
{
    Q_UNUSED(points)
}
