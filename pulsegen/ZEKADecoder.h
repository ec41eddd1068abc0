#pragma once

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QVector>

#include <qcustomplot.h>

#include "plots/PlotMetaTypes.h"

// One container of decoded input points per hardware channel (key: seconds, value: 0 or 1).
using GraphDataContainerVector = QVector<QCPGraphDataContainer>;
// A QVector of a declared type is a meta type of its own; it is registered under this name.


// Turns the sample blocks of the box's input-sample messages into one 0/1 series per channel
// and hands them on in batches of at least batchSamples samples; a block is never split.
// Starts stopped: nothing is decoded before the controller starts it. A run's time starts at 0
// with its first sample. A sample whose counter does not follow the stream (backwards, or
// further ahead than the box could have counted since the last one) is dropped and counted:
// one damaged counter never moves a point days ahead or starts a new time base.
class ZEKADecoder : public QObject
{
    Q_OBJECT

public:
    static constexpr int bytesPerSample = 6;
    static constexpr int batchSamples = 40;
    // The box's sample counter is 40 bits wide.
    static constexpr quint64 counterMask = (quint64(1) << 40) - 1;
    // How much longer than the time since the last sample the box may have counted (its
    // messages queue on their way: a late program receives several at once).
    static constexpr double aheadSlackSeconds = 1.0;
    // This many samples in a row that follow one another, all refused, are the stream itself:
    // the sample they were refused against was the damaged one. Time goes on from it.
    static constexpr int resyncSamples = 30;

    explicit ZEKADecoder(int channelCount, QObject* parent = nullptr);

    // Decodes the first n samples of the block (6 bytes each: a 40-bit little-endian sample
    // counter, then the input bits). A block shorter than n samples is decoded as far as it
    // holds whole samples.
    void decode(const QVector<quint8>& samples, quint8 n, quint8 unused = 0);

    // The divisor of the box's sample counter, in Hz. A rate of 0 or below is refused.
    bool setSamplingFrequency(int hertz);
    int getSamplingFrequency() const { return samplingFrequency; }
    // Started (false) after a stop: the next sample is the run's time 0.
    void setStopped(bool stopped);
    bool stopped() const { return isStopped; }
    int getChannelCount() const { return channelCount; }
    int pendingSamples() const { return sampleCount; }
    // Samples dropped since construction because their counter did not follow the stream.
    qint64 droppedSamples() const { return dropped; }

    // Stops decoding and drops the pending points.
    void stop();
    // Hands on the pending points now, however few (the end of a recording: nothing decoded is
    // left behind).
    void flush();
    void clearBuffers();

signals:
    void newSamplingValuesAvailable(GraphDataContainerVector newDataVector);
    // A block held samples that were dropped; total counts every one since construction.
    void samplesDropped(qint64 total);

private:
    bool isStopped = true;
    int channelCount = 0;
    int samplingFrequency = 1000;
    int sampleCount = 0;
    GraphDataContainerVector channelData;
    // Whether a sample follows the last one taken, received sinceLastSeconds later.
    bool follows(quint64 counter, double sinceLastSeconds) const;
    // The run's time base: the counter of its time 0 (or of its resumption) and that time.
    bool hasReference = false;
    quint64 originCounter = 0;
    double originKey = 0.0;
    quint64 lastCounter = 0;
    double lastKey = 0.0;
    QElapsedTimer sinceLast;
    // Refused samples in a row that follow one another, and the last of them.
    int refusedRun = 0;
    quint64 lastRefused = 0;
    qint64 dropped = 0;
};

// Registers the decoder's types for queued connections (once is enough; repeated calls are harmless).
void registerZEKADecoderMetaTypes();
