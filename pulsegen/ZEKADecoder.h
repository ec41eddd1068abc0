#pragma once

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
// Starts stopped: nothing is decoded before the controller starts it.
class ZEKADecoder : public QObject
{
    Q_OBJECT

public:
    static constexpr int bytesPerSample = 6;
    static constexpr int batchSamples = 40;

    explicit ZEKADecoder(int channelCount, QObject* parent = nullptr);

    // Decodes the first n samples of the block (6 bytes each: a 40-bit little-endian sample
    // counter, then the input bits). A block shorter than n samples is decoded as far as it
    // holds whole samples.
    void decode(const QVector<quint8>& samples, quint8 n, quint8 unused = 0);

    // The divisor of the box's sample counter, in Hz. A rate of 0 or below is refused.
    bool setSamplingFrequency(int hertz);
    int getSamplingFrequency() const { return samplingFrequency; }
    void setStopped(bool stopped) { isStopped = stopped; }
    bool stopped() const { return isStopped; }
    int getChannelCount() const { return channelCount; }
    int pendingSamples() const { return sampleCount; }

    // Stops decoding and drops the pending points.
    void stop();
    // Hands on the pending points now, however few (the end of a recording: nothing decoded is
    // left behind).
    void flush();
    void clearBuffers();

signals:
    void newSamplingValuesAvailable(GraphDataContainerVector newDataVector);

private:
    bool isStopped = true;
    int channelCount = 0;
    int samplingFrequency = 1000;
    int sampleCount = 0;
    GraphDataContainerVector channelData;
};

// Registers the decoder's types for queued connections (once is enough; repeated calls are harmless).
void registerZEKADecoderMetaTypes();
