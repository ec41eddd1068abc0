// Throughput of the acquisition path against what one console needs in real time.
//
// Decoder plus receiver: frames of sixteen 4-channel data packets per second on one core,
// against 12166 samples/s / 4 samples per packet / 16 packets per frame = 190 frames/s.
// Data model: points appended (with the front removal a console does while recording) to the
// 13 traces of one stream holding a full 60-second window, against 13 x 12166 = 158,000 points/s.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QPointF>
#include <QVector>

#include "bench/BenchMain.h"
#include "bench/ReceiverFeed.h"
#include "usb/AcquisitionUSBFrameDecoder.h"
#include "usb/DataModel.h"
#include "usb/DataUSBStreamReceiver.h"

namespace {

constexpr double consoleRate = 12166.0;
constexpr double realTimeFramesPerSecond = consoleRate / 4.0 / 16.0;
constexpr double realTimePointsPerSecond = 158000.0;

UsbCommFrame dataFrame(quint64 &timestamp, quint64 interval, quint32 &seed)
{
    UsbCommFrame frame;
    for (int p = 0; p < UsbCommFrame::PACKETS_PER_FRAME; ++p) {
        quint8 *packet = frame.data + p * UsbCommFrame::PACKET_SIZE;
        packet[0] = 0x09;
        packet[1] = 3;
        for (int i = 0; i < 5; ++i)
            packet[2 + i] = quint8(timestamp >> (8 * (4 - i)));
        for (int b = 8; b < 53; ++b) {
            seed = seed * 1103515245u + 12345u;
            packet[b] = quint8(seed >> 16);
        }
        timestamp += interval;
    }
    frame.packetCount = UsbCommFrame::PACKETS_PER_FRAME;
    frame.fillPacketsFromData();
    return frame;
}

void BM_DecoderAndReceiver(benchmark::State &state)
{
    const int frameCount = 4096;
    quint64 timestamp = 1000;
    quint32 seed = 7;
    QVector<UsbCommFrame> frames;
    frames.reserve(frameCount);
    for (int f = 0; f < frameCount; ++f)
        frames.append(dataFrame(timestamp, 329, seed));

    QSharedPointer<AcquisitionUSBFrameDecoder> decoder(new AcquisitionUSBFrameDecoder(4));
    decoder->setScale(5.0 / 32767.0);
    DataUSBStreamReceiver receiver(4, decoder, 3);
    receiver.setSamplingRate(consoleRate);
    feedReceiver(state, receiver, frames, 8);
    reportRate(state, qint64(state.iterations()), "frames/s", "x real time", realTimeFramesPerSecond);
}
BENCHMARK(BM_DecoderAndReceiver)->Unit(benchmark::kMicrosecond);

void BM_DataModelWindow(benchmark::State &state)
{
    const int series = 13;
    const int pointsToKeep = int(60 * consoleRate);
    const int minPointsToSave = int(consoleRate * 0.03);
    const int batch = int(consoleRate / 100);

    QVector<QSharedPointer<DataModel>> models;
    qint64 sample = 0;
    for (int s = 0; s < series; ++s)
        models.append(QSharedPointer<DataModel>(new DataModel));
    auto makeBlock = [&sample, batch](QVector<QVector<QPointF>> &blocks) {
        for (int s = 0; s < blocks.size(); ++s) {
            QVector<QPointF> &b = blocks[s];
            b.resize(batch);
            for (int i = 0; i < batch; ++i)
                b[i] = QPointF(double(sample + i) / consoleRate, double(s + i));
        }
        sample += batch;
    };
    QVector<QVector<QPointF>> blocks(series);
    // A full window, as after a minute of acquisition.
    while (sample < pointsToKeep) {
        makeBlock(blocks);
        for (int s = 0; s < series; ++s)
            models[s]->addDataPoints(blocks[s]);
    }

    qint64 appended = 0;
    for (auto _ : state) {
        state.PauseTiming();
        makeBlock(blocks);
        state.ResumeTiming();
        for (int s = 0; s < series; ++s)
            models[s]->addDataPoints(blocks[s]);
        appended += qint64(series) * batch;

        // What the console does when a device reports enough unsaved points: it saves the
        // oldest ones and drops them up to the last saved time.
        const int excess = models[0]->getNewPointCount() - pointsToKeep;
        if (excess >= minPointsToSave) {
            const double lastSaved = models[0]->getData()->at(excess - 1)->key;
            for (const auto &model : qAsConst(models))
                model->removeDataBefore(lastSaved);
        }
    }
    reportRate(state, appended, "points/s", "x console", realTimePointsPerSecond);
}
BENCHMARK(BM_DataModelWindow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
