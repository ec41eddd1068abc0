#pragma once

#include "realtime/RealTimeOperation.h"

// The mean of an analog input over each "on" segment of the output that is interleaved with it.
// A segment is a run of output points whose value (truncated to an integer) is not 0; when the
// output turns off, the input samples of the segment without its first and last one are
// averaged into one point at the middle of the segment. Segments of one or two samples are
// merged into the next one. A segment still on at the end of a block continues in the next.
//
// Both series of a batch carry identical times, so the input sample of an output point is the
// one at the same position (and it counts only when its time is the same). Every point visited
// is consumed: a segment keeps only its running sum, so memory stays flat whatever the
// output does, even when it never turns off.
class InterleavedOperation : public RealTimeOperation
{
    Q_OBJECT

public:
    explicit InterleavedOperation(QObject *parent = nullptr);

    void reset() override;
    // points: the output's points of one batch; the input's samples came by addReferenceData.
    void processData(QVector<QPointF> points) override;
    void flush() override;
    void addReferenceData(QVector<QPointF> points) override;

    // Points waiting in the buffers (for tests of memory use).
    int bufferedPoints() const { return mChannel.size() + mReference.size(); }

private:
    QVector<QPointF> mChannel;
    QVector<QPointF> mReference;
    void clearSegmentValues();

    // The segment's input values: how many, the sum of all but the first, the latest.
    qint64 mSegmentCount = 0;
    double mSumAfterFirst = 0.0;
    double mLastValue = 0.0;
    // Whether a segment has begun: its start time may be 0, the acquisition's first sample.
    bool mSegmentOpen = false;
    double mSegmentStart = 0.0;
    double mSegmentEnd = 0.0;
    int mState = 0;
};
