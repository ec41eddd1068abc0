// The GUI thread's share of a 10 kHz, 8-channel pulse-generator stream in recording mode: every
// channel dock plots its input over a one-minute window while the box's 10-sample messages are
// decoded and handed to the saver, in real time. Reported per second of stream: the GUI
// thread's CPU time as a ratio to one second (well below half a core is the aim), and the time
// the event loop needs to drain what the second queued (it must not grow from second to second).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTemporaryDir>

#include <ctime>
#include <vector>

#include "bench/BenchMemory.h"
#include "bench/BenchSmoke.h"
#include "bench/BenchMain.h"
#include "pulsegen/ZEKAChannelWidget.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKAModel.h"
#include "pulsegen/ZEKAView.h"

namespace
{
constexpr int rate = 10000;
constexpr int channels = 8;
const int seconds = int(benchSmoke::seconds(90));

QVector<quint8> message(quint64 first)
{
    QVector<quint8> m(64, 0);
    m[0] = 18;
    m[2] = 10;
    for (int i = 0; i < 10; ++i) {
        const quint64 counter = first + quint64(i);
        for (int b = 0; b < 5; ++b)
            m[4 + 6 * i + b] = quint8(counter >> (8 * b));
        m[4 + 6 * i + 5] = quint8((counter / 97) ^ (counter / 1013));
    }
    return m;
}

void BM_GuiThreadPerSecondOfStream(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        ZEKADeviceDescription description;
        description.deviceKind = ZEKA8From49;
        description.firmwareVersion = 4.9;
        description.supportsGlobalSettings = true;
        ZEKAController controller(description);
        auto view = controller.getZEKAView();
        view->resize(1600, 1000);
        view->show();
        QSharedPointer<ZEKAGlobalSettings> global(new ZEKAGlobalSettings);
        global->setGlobalMode(1);
        global->setSamplingFrequencyHz(rate);
        emit controller.sendNewGlobalSettingsToModel(global, false);
        for (int c = 0; c < channels; ++c) {
            QSharedPointer<ZEKASettings> input(new ZEKASettings);
            input->setChannelIndex(c);
            input->setMode(nsZEKA::Input);
            input->setIsActive(true);
            emit controller.sendNewSettingsToModel(input, false);
        }
        for (const auto& dock : view->getChannelWidgets()) {
            dock->getDataPlot()->setAutoscrollingWindowSize(60.0);
        }
        controller.onStartAllReceived(true);
        QCoreApplication::processEvents();

        std::vector<double> cpu;
        std::vector<double> drain;
        quint64 counter = 1;
        // The stream comes in real time, as from the box: every 25 messages (25 ms of signal)
        // the event loop runs until the wall clock has caught up with the signal, so timers
        // (the plots' display ticks among them) fire as they would in the program.
        QElapsedTimer clock;
        clock.start();
        for (int s = 0; s < seconds; ++s) {
            const double before = threadCpuMs() / 1e3;
            for (int m = 0; m < rate / 10; ++m) {
                controller.onInputSamplesReceived(message(counter));
                counter += 10;
                if (m % 25 == 24) {
                    const qint64 due = qint64(s) * 1000 + qint64(m + 1);
                    const qint64 wait = due - clock.elapsed();
                    if (wait > 0) {
                        QEventLoop loop;
                        QTimer::singleShot(int(wait), &loop, &QEventLoop::quit);
                        loop.exec();
                    } else {
                        QCoreApplication::processEvents();
                    }
                }
            }
            QElapsedTimer wall;
            wall.start();
            QCoreApplication::processEvents();
            drain.push_back(wall.nsecsElapsed() / 1e6);
            cpu.push_back(threadCpuMs() / 1e3 - before);
        }
        controller.onStartAllReceived(false);
        QCoreApplication::processEvents();

        double firstMinute = 0;
        double after = 0;
        int afterCount = 0;
        double worst = 0;
        for (size_t i = 0; i < cpu.size(); ++i) {
            if (i < 60)
                firstMinute += cpu[i];
            else {
                after += cpu[i];
                ++afterCount;
            }
            worst = std::max(worst, cpu[i]);
        }
        state.counters["cpu/s_firstMinute"] = firstMinute / std::min<double>(60, cpu.size());
        state.counters["cpu/s_afterMinute"] = afterCount ? after / afterCount : 0;
        state.counters["cpu/s_worstSecond"] = worst;
        state.counters["drain_ms_first"] = drain.empty() ? 0 : drain.front();
        state.counters["drain_ms_last"] = drain.empty() ? 0 : drain.back();
        state.counters["failedHandOvers"] = controller.failedHandOvers();
        // Behind real time at the end: the GUI thread could not keep up with the stream.
        state.counters["lag_ms_end"] = double(clock.elapsed() - qint64(seconds) * 1000);
    }
}
BENCHMARK(BM_GuiThreadPerSecondOfStream)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
