#pragma once

#include <QFile>
#include <QMap>
#include <QStringList>
#include <QVector>
#include <QtGlobal>
#include <QtTest>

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
// The whole frames the box sends in a second.
constexpr int framesPerSecond = int(rate) / (samplesPerPacket * packetsPerFrame);

// The samples of the whole frames the box sends in that many seconds.
inline qint64 rampSamples(int seconds)
{
    return qint64(seconds) * qint64(rate) / (samplesPerPacket * packetsPerFrame) * samplesPerPacket * packetsPerFrame;
}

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

// A console's CSV recording read back: every column's values by the name the header row (the
// second) gives it, and the times (column 0) of the rows each column has a value in.
struct CsvRecording
{
    QByteArray header;
    QMap<QString, QVector<double>> columns;
    QMap<QString, QVector<double>> times;
};

inline void readConsoleCsv(const QString& file, CsvRecording& csv)
{
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = in.readAll().split('\n');
    QVERIFY(lines.size() > 2);
    csv.header = lines.at(1);
    const QList<QByteArray> names = csv.header.split(',');
    for (int l = 2; l < lines.size(); ++l) {
        if (lines.at(l).isEmpty())
            continue;
        const QList<QByteArray> fields = lines.at(l).split(',');
        for (int c = 1; c < fields.size(); ++c) {
            if (fields.at(c).isEmpty())
                continue;
            const QString name = QString::fromUtf8(names.value(c));
            csv.columns[name] << fields.at(c).toDouble();
            csv.times[name] << fields.at(0).toDouble();
        }
    }
}

// Every ramp sample once and in order: `rows` times, increasing, and as many words of each
// plain channel's column, every factor-th sample's (decimation).
inline void verifyRampColumns(const QVector<double>& time, const QMap<QString, QVector<double>>& columns,
                              const QStringList& plainNames, qint64 rows, int factor)
{
    QCOMPARE(qint64(time.size()), rows);
    QVERIFY(strictlyIncreasing(time));
    for (int c = 0; c < channels; ++c) {
        const QVector<double> values = columns.value(plainNames.at(c));
        QCOMPARE(qint64(values.size()), rows);
        for (qint64 r = 0; r < rows; ++r) {
            if (wordOf(values.at(int(r))) != int(word(r * factor, c)))
                QFAIL(qPrintable(QStringLiteral("%1 row %2: word %3, expected %4")
                                     .arg(plainNames.at(c))
                                     .arg(r)
                                     .arg(wordOf(values.at(int(r))))
                                     .arg(word(r * factor, c))));
        }
    }
}
} // namespace consoleRamp
