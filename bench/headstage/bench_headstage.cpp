// Throughput of the two headstage receivers against what one headstage needs in real time.
//
// Antenna: batches of a radio stream (shuffled, with duplicates and losses) sorted, timed,
// decoded and buffered with pacing off, in packets per second, against one headstage's
// 14222 samples/s / 3 samples per packet = 4,741 packets/s.
// Intan: frames of 16 packets with 8 electrodes at 20 kHz decoded and buffered, in frames per
// second, against 20000 / 2 samples per packet / 16 packets per frame = 625 frames/s.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "consoledevices/IntanDataStreamReceiver.h"
#include "consoledevices/IntanFrameDecoder.h"
#include "consoledevices/TaVoDataUsbStreamReceiver.h"
#include "consoledevices/TavoUsbFrameDecoder.h"
#include "tests/consoledevices/HeadstageStreams.h"

namespace
{
constexpr double headstagePacketsPerSecond = 14222.0 / 3.0;
constexpr double intanFramesPerSecond = 20000.0 / 2.0 / 16.0;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void BM_AntennaBatches(benchmark::State& state)
{
    RadioStreamOptions o;
    o.rate = 14222.0;
    o.packetCount = 3200 * 24;
    o.shuffleWindow = 8;
    o.duplicateProbability = 0.02;
    o.dropProbability = 0.01;
    const RadioStream stream = makeRadioStream(o);
    const QVector<UsbCommFrame> frames = radioFrames(stream, false);

    auto decoder = QSharedPointer<TavoUsbFrameDecoder>::create(4);
    TaVoDataUsbStreamReceiver receiver(4, decoder, 4);
    receiver.initTimers();
    receiver.setPacingEnabled(false);
    qint64 points = 0;
    QObject::connect(&receiver, &DataUSBStreamReceiver::sendNewData,
                     [&points](const QVector<QVector<QPointF>>& batch) { points += batch.value(0).size(); });

    int next = 0;
    qint64 packets = 0;
    for (auto _ : state)
    {
        if (next == frames.size())
        {
            state.PauseTiming();
            receiver.resetAll();
            next = 0;
            state.ResumeTiming();
        }
        receiver.handleNewData(frames.at(next++));
        packets += UsbCommFrame::PACKETS_PER_FRAME;
    }
    benchmark::DoNotOptimize(points);
    state.SetItemsProcessed(packets);
    state.counters["packets/s"] = benchmark::Counter(double(packets), benchmark::Counter::kIsRate);
    state.counters["x one headstage"] =
        benchmark::Counter(double(packets) / headstagePacketsPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AntennaBatches)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_IntanReceiver(benchmark::State& state)
{
    const int frameCount = 4096;
    const QVector<UsbCommFrame> frames = toFrames(intanStream(8, frameCount * 16, 1000, 100.0), false);

    auto decoder = QSharedPointer<IntanFrameDecoder>::create(8);
    decoder->setElectrodes({0, 1, 2, 3, 4, 5, 6, 7});
    IntanDataStreamReceiver receiver(8, decoder, 1);
    receiver.setSamplingRate(20000.0);
    qint64 points = 0;
    QObject::connect(&receiver, &DataUSBStreamReceiver::sendNewData,
                     [&points](const QVector<QVector<QPointF>>& batch) { points += batch.value(8).size(); });

    int next = 0;
    for (auto _ : state)
    {
        if (next == frames.size())
        {
            state.PauseTiming();
            receiver.resetAll();
            next = 0;
            state.ResumeTiming();
        }
        receiver.handleNewData(frames.at(next++));
    }
    benchmark::DoNotOptimize(points);
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x real time"] =
        benchmark::Counter(double(state.iterations()) / intanFramesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IntanReceiver)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The receivers log every rate they measure; that would dominate the figures.
    qInstallMessageHandler(quiet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
