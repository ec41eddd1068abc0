#include "realtime/SequentialOperation.h"

#include <QHash>

#include <limits>

SequentialOperation::SequentialOperation(QObject *parent)
    : RealTimeOperation(parent)
{
}

void SequentialOperation::reset()
{
    mChannel.clear();
}

void SequentialOperation::flush()
{
    mChannel.clear();
}

void SequentialOperation::addReferenceData(QVector<QPointF> points)
{
    mChannel += points;
}

void SequentialOperation::processData(QVector<QPointF> points)
{
    // Both series of a batch carry the same times: look each output time up instead of
    // scanning the whole input for every output point. The last sample of a time wins.
    QHash<double, double> byTime;
    byTime.reserve(mChannel.size());
    for (const QPointF &sample : qAsConst(mChannel))
        byTime.insert(sample.x(), sample.y());

    QVector<QPointF> result;
    result.reserve(points.size());
    for (const QPointF &reference : qAsConst(points)) {
        double value = 0.0;
        if (reference.y() != 0.0) {
            const auto found = byTime.constFind(reference.x());
            value = found == byTime.constEnd() ? std::numeric_limits<double>::quiet_NaN()
                                               : reference.y() * found.value();
        }
        result.append(QPointF(reference.x(), value));
    }
    emit sendProcessedData(result);
    mChannel.clear();
}
