#pragma once

#include <benchmark/benchmark.h>

#include <QObject>
#include <QPointF>
#include <QVector>

#include "usb/DataUSBStreamReceiver.h"

// The frames handed to a stream receiver one an iteration, over and over. Where they run out
// the timestamps start again, so the receiver is reset (untimed) as for a new acquisition. The
// points it sends of one channel are counted, so that none of its work is optimised away.
inline void feedReceiver(benchmark::State& state, DataUSBStreamReceiver& receiver,
                         const QVector<UsbCommFrame>& frames, int channel)
{
    qint64 points = 0;
    const QMetaObject::Connection counting =
        QObject::connect(&receiver, &DataUSBStreamReceiver::sendNewData,
                         [&points, channel](const QVector<QVector<QPointF>>& batch) {
                             points += batch.value(channel).size();
                         });
    int next = 0;
    for (auto _ : state) {
        if (next == frames.size()) {
            state.PauseTiming();
            receiver.resetAll();
            next = 0;
            state.ResumeTiming();
        }
        receiver.handleNewData(frames.at(next++));
    }
    QObject::disconnect(counting);
    benchmark::DoNotOptimize(points);
}

// The items handled as a rate ("<perSecond>") and as a multiple of what real time needs
// ("<againstRealTime>").
inline void reportRate(benchmark::State& state, qint64 items, const char* perSecond,
                       const char* againstRealTime, double realTimePerSecond)
{
    state.SetItemsProcessed(items);
    state.counters[perSecond] = benchmark::Counter(double(items), benchmark::Counter::kIsRate);
    state.counters[againstRealTime] =
        benchmark::Counter(double(items) / realTimePerSecond, benchmark::Counter::kIsRate);
}
