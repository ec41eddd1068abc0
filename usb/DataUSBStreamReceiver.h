#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QVector>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>

#include "usb/UsbCommFrame.h"

class AcquisitionUSBFrameDecoder;
class QTimer;
class USBDataBuffer;

// Whether a packet's clock can belong to its stream. The box counts its clock in real time, so
// no packet is further from the stream's first one than the frames' arrival stamps have gone on
// since then, with room for the first frame's wait in the transport and for the box's crystal.
// Frames without an arrival stamp are not judged by it.
class StreamClockCheck
{
public:
    static constexpr double SLACK_US = 1000000.0;
    static constexpr double CRYSTAL_TOLERANCE = 0.001;

    void reset() { mStarted = false; }
    void start(quint64 clockUs, qint64 arrivalUs)
    {
        mStarted = true;
        mFirstClockUs = clockUs;
        mFirstArrivalUs = arrivalUs;
    }
    bool isStarted() const { return mStarted; }
    bool isAheadOfArrival(quint64 clockUs, qint64 arrivalUs) const
    {
        if (!mStarted || arrivalUs <= 0 || mFirstArrivalUs <= 0 || clockUs <= mFirstClockUs)
            return false;
        const double arrived = double(qMax<qint64>(0, arrivalUs - mFirstArrivalUs));
        return double(clockUs - mFirstClockUs) > arrived * (1.0 + CRYSTAL_TOLERANCE) + SLACK_US;
    }

private:
    bool mStarted = false;
    quint64 mFirstClockUs = 0;
    qint64 mFirstArrivalUs = 0;
};

// Takes the fast-stream frames of one console connector, picks out the data packets of its
// stream, puts every packet on a common time axis in seconds, has its decoder turn the packets
// into points and emits them in batches of at least 10 ms per channel (sendNewData). Tells when
// the stream has ended (flushReceived, one second after the last frame) and restarts its time
// base on reset.
//
// A packet is outside input: one whose clock does not follow its stream (behind the last one,
// ahead of what the box could have counted, or a lone jump the next packet does not follow),
// one of the wrong size, or one of another stream is dropped and counted, never taken for a new
// time base; the count goes out (packetsDropped) at most once a second and at the final flush.
//
// Lives on a worker thread of its own: frames, resets and rate changes reach it by queued calls,
// so its state is touched by that thread only (isFlushed excepted, which is atomic).
class DataUSBStreamReceiver : public QObject
{
    Q_OBJECT

public:
    // Stream id of the data packets this receiver decodes (the headstage receivers use their own).
    static constexpr quint8 ACQUISITION_STREAM_ID = 3;
    static constexpr int BUFFER_CHANNEL_COUNT = 16;

    DataUSBStreamReceiver(int channelCount, QSharedPointer<AcquisitionUSBFrameDecoder> decoder, int streamId,
                          QObject *parent = nullptr);
    ~DataUSBStreamReceiver() override;

    // Invokable so that the device can queue the call to the receiver's thread.
    Q_INVOKABLE void setSamplingRate(double samplingRate);
    double getSamplingRate() const;
    double getSamplePeriod() const;
    double getPacketInterval() const;
    void startFinalFlushTimer();
    bool isFlushed() const;
    bool isEndOfStream() const;
    int getStreamId() const;

    Q_INVOKABLE virtual void resetAll();

    // Runs `call` on the receiver's thread, after whatever the receiver has been asked before.
    // Callable from any thread. The call and what it carries wait in a list under the receiver's
    // own lock, so that they are handed over by that lock and not only by Qt's event queue
    // (whose hand-over a thread sanitizer cannot see).
    void queueCall(std::function<void()> call);

public slots:
    virtual void handleNewData(UsbCommFrame inMsg);
    void finalFlush();

signals:
    void sendNewData(QVector<QVector<QPointF>> allChannelDataPts);
    void resetAllUSBMsg();
    void flushReceived();
    void sendFirstPacketTimestamps(int timestamp);
    // The arrival stamp (UsbCommFrame::arrivalUs) of the frame whose packet is the acquisition's
    // time 0; 0 when the frame was not stamped.
    void sendFirstFrameArrival(qint64 arrivalUs);
    // Packets dropped since the acquisition began, and why the first one was.
    void packetsDropped(quint64 count, QString firstReason);

protected:
    virtual quint64 getPacketTimestamp(int packetIndex);

    // Entries of mCurrentFrame that the transport filled with this frame (not left over).
    int newPacketCount() const;
    // A new entry that is a complete data packet of the acquisition stream.
    bool isStreamDataPacket(int packetIndex) const;
    // The same, counting as dropped an entry that says it is a data packet (its first byte)
    // but has the wrong size or another stream's id.
    bool takeStreamDataPacket(int packetIndex);
    void dropPacket(const QString &reason);
    // Sends the drop count when it changed and a second went by since the last report (at
    // once with `now`).
    void reportDrops(bool now = false);
    void resetDropCount();

    UsbCommFrame mCurrentFrame;
    int mStreamId = 0;
    int mChannelCount = 0;
    QSharedPointer<AcquisitionUSBFrameDecoder> mDecoder;
    QSharedPointer<USBDataBuffer> mBuffer;
    QMap<int, int> mChannelMap;
    bool mSkipPacket = false;
    bool mFirstPacket = true;
    std::atomic<bool> mEndOfStream{false};
    std::atomic<bool> mFlushed{true};
    bool mMeasurePacketInterval = true;
    double mPacketInterval = 0.0;
    double mSamplePeriod = 0.0;
    double mSamplingRate = 12166.0;
    quint64 mLastTimestamp = 0;
    quint64 mFirstTimestamp = 0;
    quint64 mFramesInBatch = 0;
    quint64 mFramesSinceTimeBase = 0;
    bool mHasAcceptedPacket = false;
    // In the acquisition's first frame, the entries before the time base's packet are older
    // than the acquisition (what the box held before it) and are passed over.
    bool mInFirstFrame = false;
    int mTimeBaseIndex = 0;
    StreamClockCheck mClockCheck;
    quint64 mDroppedPackets = 0;
    quint64 mReportedDrops = 0;
    QString mFirstDropReason;
    qint64 mLastDropReportUs = 0;
    QVector<quint8> mWorkBytes1;
    QVector<quint8> mWorkBytes2;
    QList<QVector<quint8>> mPendingPackets;
    QList<QVector<quint8>> mPendingPackets2;
    QSharedPointer<QTimer> mFinalFlushTimer;

private:
    // Runs the oldest call of queueCall's list; queued once per call, so the calls keep their
    // order among the receiver's other queued work.
    Q_INVOKABLE void runQueuedCall();
    void measurePacketInterval();
    // Smallest jump between two packets that counts as a gap, in microseconds.
    double gapThreshold();
    // Takes the acquisition's time base in its first frame, at packet `packetIndex`.
    void takeTimeBase(int packetIndex, quint64 timestamp);
    // Whether the next data packet of the frame after `packetIndex` lies between `from` and
    // `to` (so the packet between them is a lone jump).
    bool nextPacketLiesBetween(int packetIndex, quint64 from, quint64 to) const;
    // Seconds between two samples of a channel: the measured packet interval spread over the
    // samples of a packet, or the nominal period while no interval has been measured.
    double currentSamplePeriod();
    void resetBaseState();

    std::mutex mQueuedCallsLock;
    std::deque<std::function<void()>> mQueuedCalls;
};
