// Analog-input intake on the GUI thread: the receiver's batches (13 series, 121 points each,
// about 10 ms of a 12166 Hz console) reach AnalogInDevice::addNewDataPts, which feeds 13 data
// models; when the device asks for removal, the oldest points of every model are dropped as the
// console does after saving. A console delivers 13 x 12166 = 158158 points/s; the figure is
// points per second taken in, and the models' size after a long run shows whether memory stays
// flat at the kept 60 s. gui_faults_per_batch counts the page faults this thread (the GUI
// thread's part) takes per batch in steady state: new point storage should be resident before
// it is written. /0 feeds the batches as fast as it can; /10 at ten times the console's rate
// (a batch a millisecond, 4000 of them), where the storage's page work keeps ahead of the writes as at a
// console's own pace.

#include "consoledevices/StreamingDevices.h"
#include "signals/AInSettings.h"
#include "signals/ConsoleDeviceTypes.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"
#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <sys/resource.h>

namespace {

constexpr int kSeries = 13;
constexpr int kBlock = 121;
constexpr double kRate = 12166.0;

// The page faults this thread has taken so far.
long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

QVector<QVector<QPointF>> batch(qint64 first)
{
    // Batches are built outside the timing, as the receiver thread builds them.
    QVector<QVector<QPointF>> b(kSeries);
    for (int s = 0; s < kSeries; ++s) {
        b[s].reserve(kBlock);
        for (int i = 0; i < kBlock; ++i) {
            const double t = double(first + i) / kRate;
            b[s].append(QPointF(t, std::sin(t * (s + 1))));
        }
    }
    return b;
}

void BM_AnalogInIntake(benchmark::State &state)
{
    AnalogInDevice device(4);
    auto settings = QSharedPointer<AInSettings>::create();
    settings->setChannelIndex(0);
    settings->setIsValid(true);
    settings->setNeedToAddView(false);
    device.onNewSettingsReceived(settings); // 12166 Hz, 60 s kept

    QList<QSharedPointer<DataModel>> models;
    for (int s = 0; s < kSeries; ++s) {
        auto m = QSharedPointer<DataModel>::create();
        m->setDeviceIdentifier(nsConsoleDevices::AnalogIn);
        m->setDataIndex(s);
        device.addDataModel(m);
        models << m;
    }
    // The console's trim: the points of the saved block leave every model.
    QObject::connect(&device, &AnalogInDevice::removeData, [&models](int n) {
        for (const auto &m : models) {
            const auto data = m->getData();
            if (n > 0 && n <= data->size())
                m->removeDataBefore(data->at(n - 1)->key);
        }
    });

    // Prefill to the kept history so every measured batch also pays for removal, and on by as
    // much again, so that every trace has moved its storage at the kept size before the timing
    // starts: the faults counted are those of steady state, not of the window's first moves.
    qint64 next = 0;
    const qint64 kept = device.getDataPingPong()->getPointsToKeep();
    while (next < 2 * kept + 2 * kBlock) {
        device.addNewDataPts(batch(next));
        next += kBlock;
    }
    const long pace = state.range(0);
    const auto period = pace > 0 ? std::chrono::nanoseconds(qint64(1e9 * kBlock / (kRate * double(pace))))
                                 : std::chrono::nanoseconds(0);
    auto due = std::chrono::steady_clock::now();
    const long faultsBefore = threadFaults();
    for (auto _ : state) {
        state.PauseTiming();
        QVector<QVector<QPointF>> b = batch(next);
        next += kBlock;
        if (pace > 0) {
            due += period;
            std::this_thread::sleep_until(due);
        }
        state.ResumeTiming();
        device.addNewDataPts(std::move(b));
    }
    const long faults = threadFaults() - faultsBefore;
    state.SetItemsProcessed(state.iterations() * kSeries * kBlock);
    state.counters["gui_faults_per_batch"] = double(faults) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["points_held_per_model"] = double(models.first()->getData()->size());
    state.counters["kept_60s"] = double(kept);
    state.counters["x_console_rate"] = benchmark::Counter(
        double(state.iterations()) * kSeries * kBlock / (kSeries * kRate), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalogInIntake)->Arg(0)->Unit(benchmark::kMicrosecond)->MinTime(benchSmoke::minTime(3.0));
// 4000 batches: 40 s of the console's stream in 4 s, several storage moves of every trace.
BENCHMARK(BM_AnalogInIntake)->Arg(10)->Unit(benchmark::kMicrosecond)->Iterations(benchSmoke::iterations(4000));

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
