// Throughput of the two headstage receivers against what one headstage needs in real time.
//
// Antenna: batches of a radio stream (shuffled, with duplicates and losses) sorted, timed,
// decoded and buffered with pacing off, in packets per second, against one headstage's
// 14222 samples/s / 3 samples per packet = 4,741 packets/s.
// Intan: frames of 16 packets with 8 electrodes at 20 kHz decoded and buffered, in frames per
// second, against 20000 / 2 samples per packet / 16 packets per frame = 625 frames/s.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "bench/BenchMain.h"
#include "bench/ReceiverFeed.h"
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
    feedReceiver(state, receiver, frames, 0);
    const qint64 packets = qint64(state.iterations()) * UsbCommFrame::PACKETS_PER_FRAME;
    reportRate(state, packets, "packets/s", "x one headstage", headstagePacketsPerSecond);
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
    feedReceiver(state, receiver, frames, 8);
    reportRate(state, qint64(state.iterations()), "frames/s", "x real time", intanFramesPerSecond);
}
BENCHMARK(BM_IntanReceiver)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        // The receivers log every rate they measure; that would dominate the figures.
        qInstallMessageHandler(quiet);
    });
}
