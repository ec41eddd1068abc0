#pragma once

#include <QElapsedTimer>
#include <QVector>

#include <array>

#include "usb/DataUSBStreamReceiver.h"

class QTimer;
class TavoUsbFrameDecoder;

// Receives the fast stream of one antenna of the wireless-headstage receiver. Radio packets
// arrive late, twice, out of order or not at all, and the headstage clock runs on its own, so
// arrival order is not trusted: packets are collected, sorted by the headstage's clock, timed
// by their sequence counter at a sampling rate measured batch by batch (the nominal rate while
// the measurement over a short span cannot tell them apart), then decoded and handed
// on in blocks (sendNewData). Output is paced over real time so the display moves smoothly.
// Also reports the radio link's signal strength (percent of packets received).
//
// Timing rules:
// - the first packet of an acquisition gets the start offset: how long after the console's
//   analog inputs' first frame the headstage's first frame came, both stamped on arrival on
//   one clock (0 when the inputs do not run), so both streams share one axis;
// - a packet of the wrong size, of another stream or with a bad check byte, and one whose
//   clock lies far behind the stream or beyond what the headstage could have counted, is
//   dropped and counted (packetsDropped), never sorted in;
// - within a batch, a packet's time advances from the last one by its counter step at the
//   measured rate, so samples lie whole sample periods apart;
// - at the start of every batch, and after a gap of more than 256 packets, the time is anchored
//   again on the headstage clock (plus the start offset);
// - a time never goes back: a duplicate or a packet too late to be placed is dropped, and an
//   anchor that would fall before the last time is moved just after it.
//
// Lives on its antenna's worker thread; frames, resets and the analog-input start time reach
// it by queued calls. The timers are made on that thread (initTimers) and released there when
// the thread finishes (releaseTimers).
class TaVoDataUsbStreamReceiver : public DataUSBStreamReceiver
{
    Q_OBJECT

public:
    static constexpr double DEFAULT_SAMPLING_RATE = 14222.0;
    // How far behind the newest packet a late radio packet may still come, µs.
    static constexpr quint64 REORDER_WINDOW_US = 1000000;
    static constexpr int BATCH_PACKET_COUNT = 3200;
    static constexpr int FINAL_FLUSH_DELAY_MS = 1000;
    // From this span of the headstage clock on, the measured rate times the samples.
    static constexpr double LONG_SPAN_SECONDS = 10.0;

    TaVoDataUsbStreamReceiver(int channelCount, QSharedPointer<AcquisitionUSBFrameDecoder> decoder, int streamId,
                              QObject* parent = nullptr);
    ~TaVoDataUsbStreamReceiver() override;

    Q_INVOKABLE void resetAll() override;

    double getStartOffset() const { return mStartOffset; }
    // Pacing spreads a batch over the time its samples span; off, a batch leaves at once.
    void setPacingEnabled(bool enabled) { mPacingEnabled = enabled; }
    int pendingPacketCount() const { return mPending.size(); }

public slots:
    void handleNewData(UsbCommFrame inMsg) override;
    void initTimers();
    void releaseTimers();
    // Arrival stamp of the analog inputs' first frame (UsbCommFrame::arrivalUs).
    void setAnalogInFirstFrameArrival(qint64 arrivalUs);

signals:
    void signalStrengthUpdated(double signalStrength);
    // The start offset given to the acquisition's first sample (µs), once it is placed.
    void startOffsetApplied(double offsetUs);

private slots:
    void finalFlush();

private:
    struct Packet
    {
        qint64 timestamp = 0; // headstage clock, µs
        quint8 counter = 0;
        std::array<quint8, 64> bytes{};
    };

    static Packet makePacket(const QVector<quint8>& bytes);
    // Whether a packet entry is a sound data packet of this stream; a damaged one is counted.
    bool isSoundPacket(const QVector<quint8>& packet, qint64 arrivalUs);
    void setStartOffset();
    void processBatch();
    // Whether two packets, b after a on the headstage clock, agree: their clocks as far apart
    // as their counters step (lost packets included), within the radio's and the rate's slack.
    // Packets more than half a counter turn apart cannot be judged and agree.
    bool clocksAgree(const Packet& a, const Packet& b) const;
    // Drops and counts the sorted pending packets whose clock disagrees with their counter: one
    // that agrees with neither neighbour while the neighbours agree with each other (the
    // last packet timed stands before the first). Its clock would sort it among other
    // packets' samples and step the time by a wrong count.
    void dropPacketsOffTheirCounter();
    void updateSamplingRate(qint64 deviceSpan);
    qint64 countReceivedSamples() const;
    // Counter steps from one packet to a later one, using the headstage clock to tell how many
    // times the 8-bit counter wrapped in a long gap.
    qint64 packetSteps(const Packet& from, const Packet& to) const;
    // Time of a packet in µs, or a negative value when the packet is dropped.
    double computePacketTime(const Packet& packet);
    void updateSignalStrength();
    void decodeAndBuffer(const Packet& packet, double timeUs);

    QVector<Packet> mPending;
    QVector<Packet> mReady;
    bool mHasReference = false;
    Packet mReference;
    bool mHasLastTimed = false;
    qint64 mLastTimedTimestamp = 0;
    quint8 mLastTimedCounter = 0;
    double mLastTime = 0.0;

    // Arrival stamps of the analog inputs' and this stream's first frames (0: none yet).
    qint64 mAnalogInArrivalUs = 0;
    qint64 mFirstFrameArrivalUs = 0;
    double mStartOffset = 0.0;
    quint64 mNewestClock = 0;
    qint64 mCountedSamples = 0;
    qint64 mPreviousBatchTime = -1;
    qint64 mReferenceBatchInterval = -1;
    bool mBatchStart = false;
    int mFramesSinceStrength = 0;
    bool mPacingEnabled = true;

    QElapsedTimer mPacingTimer;
    QTimer* mTavoFinalFlushTimer = nullptr;
    QSharedPointer<TavoUsbFrameDecoder> mTavoDecoder;
    QVector<QVector<QPointF>> mSeries;
};
