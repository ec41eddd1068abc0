#pragma once

#include "realtime/RealTimeOperation.h"

#include <memory>

class OffThreadWorker;

// Runs an operation on a worker thread instead of the thread that feeds it (the GUI thread),
// for operations whose blocks cost more than a display tick can spare (the software lock-in
// demodulates a whole window at once, every 16-17 ticks, and several inputs' windows fall due
// in the same tick).
//
// The wrapped operation sees the same blocks in the same order and computes the same values;
// only their hand-over changes: what it emits for a block is delivered here, on the feeding
// thread, as queued signals, which this wrapper re-emits as its own sendProcessedData, either
// when that thread's event loop runs or, at the latest, at the start of the next processData
// (a display tick later). flush() waits for the worker and delivers everything before it
// returns, so that an acquisition's last window is in the model when the recording's end is
// saved. reset() drops whatever the worker still has in hand for the earlier points.
//
// At most maxBlocksInFlight blocks are handed over and not yet delivered: a worker that falls
// behind makes processData wait for it rather than queue without bound, and the first wait of
// an acquisition (until the next reset) is logged as a warning, so that a display that lags
// says why.
//
// Created on, fed on and deleted on one thread (the one that owns the data model).
class OffThreadOperation : public RealTimeOperation
{
    Q_OBJECT

public:
    static constexpr int maxBlocksInFlight = 64;

    // Takes `operation` (without parent), which from then on runs on a worker thread only.
    explicit OffThreadOperation(RealTimeOperation *operation, QObject *parent = nullptr);
    ~OffThreadOperation() override;

    void reset() override;
    void processData(QVector<QPointF> points) override;
    void flush() override;
    void addReferenceData(QVector<QPointF> points) override;

    // The wrapped operation, for reading its settings: its working state belongs to the worker.
    RealTimeOperation *operation() const { return mOperation; }
    // Waits until the worker has done every block handed over, and delivers its output.
    void finishPending();
    int blocksInFlight() const { return int(mPosted - mDelivered); }
    // How often the feeder had to wait for the worker, since construction.
    int timesHeldUp() const { return mTimesHeldUp; }

    enum class Task { Data, Reference, Flush, Reset };
    struct Progress;

private slots:
    void deliver(quint64 generation, QVector<QPointF> points);
    void blockDone();

private:
    void post(Task task, QVector<QPointF> points);
    // Delivers the output the worker has finished so far, without waiting.
    void deliverReady();
    void waitForCompleted(quint64 count);

    RealTimeOperation *mOperation = nullptr;
    OffThreadWorker *mWorker = nullptr;
    std::shared_ptr<Progress> mProgress;
    // Tasks handed to the worker, and tasks whose output has been delivered here.
    quint64 mPosted = 0;
    quint64 mDelivered = 0;
    // Output made for points from before the last reset is dropped on arrival.
    quint64 mGeneration = 0;
    int mTimesHeldUp = 0;
    bool mHoldUpTold = false;
};
