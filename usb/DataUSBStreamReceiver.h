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

// Takes the fast-stream frames of one console connector, picks out the data packets of its
// stream, puts every packet on a common time axis in seconds, has its decoder turn the packets
// into points and emits them in batches of at least 10 ms per channel (sendNewData). Tells when
// the stream has ended (flushReceived, one second after the last frame) and restarts its time
// base on reset.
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

protected:
    virtual quint64 getPacketTimestamp(int packetIndex);

    // Entries of mCurrentFrame that the transport filled with this frame (not left over).
    int newPacketCount() const;
    // A new entry that is a complete data packet of the acquisition stream.
    bool isStreamDataPacket(int packetIndex) const;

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
    // Seconds between two samples of a channel: the measured packet interval spread over the
    // samples of a packet, or the nominal period while no interval has been measured.
    double currentSamplePeriod();
    void resetBaseState();

    std::mutex mQueuedCallsLock;
    std::deque<std::function<void()>> mQueuedCalls;
};
