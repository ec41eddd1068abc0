#include "realtime/InterleavedOperation.h"

#include <algorithm>

InterleavedOperation::InterleavedOperation(QObject *parent)
    : RealTimeOperation(parent)
{
}

void InterleavedOperation::reset()
{
    mChannel.clear();
    mReference.clear();
    clearSegmentValues();
    mSegmentOpen = false;
    mSegmentStart = 0.0;
    mSegmentEnd = 0.0;
    mState = 0;
}

void InterleavedOperation::clearSegmentValues()
{
    mSegmentCount = 0;
    mSumAfterFirst = 0.0;
    mLastValue = 0.0;
}

void InterleavedOperation::flush()
{
}

void InterleavedOperation::addReferenceData(QVector<QPointF> points)
{
    mChannel += points;
}

void InterleavedOperation::processData(QVector<QPointF> points)
{
    mReference += points;

    QVector<QPointF> result;
    const int n = std::min(mChannel.size(), mReference.size());
    for (int i = 0; i < n; ++i) {
        const QPointF &reference = mReference.at(i);
        const int s = static_cast<int>(reference.y());
        if (s == 0) {
            if (mState == 0) {
                clearSegmentValues();
                continue;
            }
            // Too short to drop its first and last sample: merged into the next segment.
            if (mSegmentCount <= 2)
                continue;
            const double middle = mSumAfterFirst - mLastValue;
            result.append(QPointF((mSegmentStart + mSegmentEnd) / 2.0, middle / (mSegmentCount - 2)));
            mState = 0;
            mSegmentOpen = false;
            mSegmentStart = 0.0;
            clearSegmentValues();
        } else {
            if (!mSegmentOpen) {
                mSegmentOpen = true;
                mSegmentStart = reference.x();
            }
            const QPointF &sample = mChannel.at(i);
            if (sample.x() == reference.x()) {
                if (mSegmentCount > 0)
                    mSumAfterFirst += sample.y();
                mLastValue = sample.y();
                ++mSegmentCount;
            }
            mState = s;
            mSegmentEnd = reference.x();
        }
    }
    emit sendProcessedData(result);

    // Every visited point is done with: an open segment lives on in its values. Points left
    // without a partner (series of unequal length, which the devices never send) have no
    // time to match in a later batch and are dropped with them.
    mChannel.clear();
    mReference.clear();
}
