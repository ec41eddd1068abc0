#pragma once

// Generators of the two headstage streams as the console forwards them: wireless-headstage
// radio packets (late, twice, out of order, lost, in long silences, counters wrapping) and
// Intan packets for any electrode selection, grouped into fast-stream frames.

#include <QPair>
#include <QPointF>
#include <QVector>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <random>

#include "usb/UsbCommFrame.h"

struct TavoPacket
{
    quint8 kind = 0x09;
    quint8 streamId = 4;
    quint64 timestamp = 0;
    quint8 counter = 0;
    quint8 battery = 200;
    qint16 samples[3][4] = {};
    quint8 led[3] = {};
    quint8 check = 0;

    QVector<quint8> bytes() const
    {
        QVector<quint8> b(64, 0);
        b[0] = kind;
        b[1] = streamId;
        for (int i = 0; i < 5; ++i)
            b[2 + i] = quint8(timestamp >> (8 * (4 - i)));
        b[7] = counter;
        b[8] = battery;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j)
            {
                b[9 + 8 * i + 2 * j] = quint8(quint16(samples[i][j]) >> 8);
                b[10 + 8 * i + 2 * j] = quint8(quint16(samples[i][j]));
            }
        for (int i = 0; i < 3; ++i)
            b[33 + i] = led[i];
        b[36] = check;
        return b;
    }
};

// A 64-byte packet that is not a data packet (a reply, or the box's end-of-stream filler).
inline QVector<quint8> fillerPacket(quint8 kind = 0x00)
{
    QVector<quint8> b(64, 0);
    b[0] = kind;
    return b;
}

// Frames of 16 packets; with `endMarker` the last frame is completed with filler packets so
// that it ends on a non-data packet (a frame of filler alone when the packets fill every frame).
inline QVector<UsbCommFrame> toFrames(const QVector<QVector<quint8>>& packets, bool endMarker)
{
    QVector<UsbCommFrame> frames;
    QVector<QVector<quint8>> all = packets;
    if (endMarker)
    {
        all.append(fillerPacket());
        while (all.size() % UsbCommFrame::PACKETS_PER_FRAME != 0)
            all.append(fillerPacket());
    }
    for (int start = 0; start < all.size(); start += UsbCommFrame::PACKETS_PER_FRAME)
    {
        UsbCommFrame frame;
        const int count = qMin(int(UsbCommFrame::PACKETS_PER_FRAME), all.size() - start);
        for (int p = 0; p < count; ++p)
            std::copy(all[start + p].constBegin(), all[start + p].constEnd(), frame.data + p * UsbCommFrame::PACKET_SIZE);
        frame.packetCount = quint8(count);
        frame.fillPacketsFromData();
        frames.append(frame);
    }
    return frames;
}

// Sample number n of a headstage stream is carried by electrodes 1 and 2 (low and high 15
// bits), so a decoded point tells which sample it is.
inline qint64 sampleNumberOf(double electrode1mV, double electrode2mV)
{
    const qint64 low = std::llround(electrode1mV / 0.000195);
    const qint64 high = std::llround(electrode2mV / 0.000195);
    return low + (high << 15);
}

struct RadioStreamOptions
{
    double rate = 14222.0;       // samples per second, three a packet
    int packetCount = 12000;     // packets of the headstage's timeline, sent or not
    quint8 streamId = 4;
    quint64 startTime = 5000000; // headstage clock at packet 0, µs
    int firstCounter = 250;
    int shuffleWindow = 0;       // packets are permuted within blocks of this size
    double duplicateProbability = 0.0;
    double dropProbability = 0.0;
    QVector<QPair<int, int>> gaps; // (first packet, count): long radio silences
    quint32 seed = 7;
};

struct RadioStream
{
    QVector<TavoPacket> sent;   // in arrival order, duplicates included
    QVector<int> delivered;     // timeline indices of the distinct packets that arrive
};

inline TavoPacket radioPacket(const RadioStreamOptions& o, int k)
{
    TavoPacket p;
    p.streamId = o.streamId;
    p.timestamp = o.startTime + quint64(std::llround(k * 3.0 / o.rate * 1000000.0));
    p.counter = quint8((o.firstCounter + k) & 0xFF);
    for (int i = 0; i < 3; ++i)
    {
        const qint64 n = 3LL * k + i;
        p.samples[i][0] = qint16(n & 0x7FFF);
        p.samples[i][1] = qint16((n >> 15) & 0x7FFF);
        p.samples[i][2] = qint16(-100 * (i + 1));
        p.samples[i][3] = qint16(k % 1000);
    }
    return p;
}

inline RadioStream makeRadioStream(const RadioStreamOptions& o)
{
    std::mt19937 random(o.seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    RadioStream stream;
    QVector<TavoPacket> ordered;
    for (int k = 0; k < o.packetCount; ++k)
    {
        bool silent = false;
        for (const auto& gap : o.gaps)
            silent = silent || (k >= gap.first && k < gap.first + gap.second);
        // The first packet always arrives, so the stream has a start.
        if (silent || (k > 0 && uniform(random) < o.dropProbability))
            continue;
        const TavoPacket p = radioPacket(o, k);
        ordered.append(p);
        stream.delivered.append(k);
        if (uniform(random) < o.duplicateProbability)
            ordered.append(p);
    }
    if (o.shuffleWindow > 1)
        for (int start = 0; start < ordered.size(); start += o.shuffleWindow)
            std::shuffle(ordered.begin() + start, ordered.begin() + qMin(ordered.size(), start + o.shuffleWindow), random);
    stream.sent = ordered;
    return stream;
}

inline QVector<UsbCommFrame> radioFrames(const RadioStream& stream, bool endMarker = true)
{
    QVector<QVector<quint8>> packets;
    for (const TavoPacket& p : stream.sent)
        packets.append(p.bytes());
    return toFrames(packets, endMarker);
}

// An Intan packet: `values` holds the 16 sample words in packet order (word k + j·n is sample j
// of the k-th selected electrode).
inline QVector<quint8> intanPacket(quint64 timestamp, const QVector<qint16>& values, quint8 streamId = 1)
{
    QVector<quint8> b(64, 0);
    b[0] = 0x09;
    b[1] = streamId;
    for (int i = 0; i < 5; ++i)
        b[2 + i] = quint8(timestamp >> (8 * (4 - i)));
    for (int w = 0; w < qMin(16, values.size()); ++w)
    {
        b[8 + 2 * w] = quint8(quint16(values[w]) >> 8);
        b[9 + 2 * w] = quint8(quint16(values[w]));
    }
    return b;
}

// Packets of an Intan stream for a selection of n electrodes: packet p carries samples
// p·s .. p·s + s - 1 of each electrode (s = 16 / n), the value of sample m of the k-th
// selected electrode being 100·k + m (mod 30000).
inline QVector<QVector<quint8>> intanStream(int electrodeCount, int packetCount, quint64 start, double intervalUs,
                                            quint8 streamId = 1)
{
    QVector<QVector<quint8>> packets;
    const int s = 16 / electrodeCount;
    for (int p = 0; p < packetCount; ++p)
    {
        QVector<qint16> words(16, 0);
        for (int j = 0; j < s; ++j)
            for (int k = 0; k < electrodeCount; ++k)
                words[k + j * electrodeCount] = qint16((100 * k + p * s + j) % 30000);
        packets.append(intanPacket(start + quint64(std::llround(p * intervalUs)), words, streamId));
    }
    return packets;
}
