#pragma once

#include <QVector>
#include <QtGlobal>

#include <cmath>

#include "tests/acq/AcqPacketBuilder.h"

// The ramp a scripted photometry box streams on its analog-input block: four channels at
// 12166 Hz, channel c's word of sample s being s + 1000 c (modulo 16 bits), with digital line 1
// on for 50 samples, then line 2 for 50, and so on.
namespace consoleRamp
{
constexpr double rate = 12166.0;
constexpr int channels = 4;
constexpr int samplesPerPacket = 4;
constexpr int packetsPerFrame = 16;
constexpr double voltsPerCount = 5.0 / 32767.0;

inline quint16 word(qint64 sample, int channel)
{
    return quint16((sample + 1000 * channel) & 0xFFFF);
}

inline double volts(qint64 sample, int channel)
{
    return word(sample, channel) * voltsPerCount - 5.0;
}

// The ramp word a saved value stands for.
inline int wordOf(double value)
{
    return int(std::lround((value + 5.0) / voltsPerCount));
}

inline bool lineOn(int line, qint64 sample)
{
    return line == 1 ? (sample / 50) % 2 == 0 : line == 2 ? (sample / 50) % 2 == 1 : false;
}

// The box's next frame of the ramp, from `sample` on: 16 packets of 4 samples of every channel
// with the digital lines' states; `sample` moves past it.
inline UsbCommFrame rampFrame(qint64& sample)
{
    QVector<QVector<quint8>> packets;
    for (int p = 0; p < packetsPerFrame; ++p) {
        AcqPacket packet;
        packet.streamId = 3;
        packet.timestamp = quint64(std::llround(double(sample) * 1e6 / rate)) + 1000;
        for (int m = 0; m < samplesPerPacket; ++m) {
            for (int c = 0; c < channels; ++c)
                packet.words[m * channels + c] = word(sample + m, c);
            for (int line : {1, 2})
                if (lineOn(line, sample + m))
                    packet.digital[line] |= quint8(1 << (4 + m));
        }
        packets << packet.bytes();
        sample += samplesPerPacket;
    }
    return makeFrame(packets);
}

// Whether every value is larger than the one before it.
inline bool strictlyIncreasing(const QVector<double>& values)
{
    for (int i = 1; i < values.size(); ++i)
        if (!(values.at(i) > values.at(i - 1)))
            return false;
    return true;
}

// A trace's name as the group of its dataset in a recording names it ("/" stands as "--").
inline QString traceGroupName(QString trace)
{
    return trace.replace(QLatin1Char('/'), QStringLiteral("--"));
}

// The dataset of a trace among `paths`: the one in the group named after the trace.
inline QString traceDataset(const QStringList& paths, const QString& trace)
{
    const QString group = QLatin1Char('/') + traceGroupName(trace) + QLatin1Char('/');
    for (const QString& path : paths)
        if (path.contains(group))
            return path;
    return QString();
}
} // namespace consoleRamp
