// Ten minutes of a scope at its full rate (9972 samples/s) as the box sends it: 61-byte
// buffers of 60 samples into the tab's controller, which hands every point to the running
// scope dock (plot) and, while recording, to the saver on its own thread. The GUI thread runs
// its event loop every three buffers (about 18 ms of stream), so the dock's paced, queued
// replots happen as they would live. Baseline: real time (600 s); the figure is wall time
// over 600 s, and must stay well under 1.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/BenchMain.h"
#include "datafile/DiskForecast.h"
#include "lightsource/LightSourceController.h"
#include "lightsource/LightSourceUSBEncoder.h"
#include "lightsource/LightSourceView.h"
#include "lightsource/ScopeAsyncSaver.h"
#include "lightsource/ScopeChannelView.h"
#include "lightsource/ScopePlot.h"

namespace {
constexpr double streamRate = 9972.0;
constexpr double realTimeSeconds = 600.0;

void BM_TenMinutesScopeThroughTheTab(benchmark::State& state)
{
    const long buffers = long(streamRate * realTimeSeconds / 60.0); // 99,720 buffers of 60 samples
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto* controller =
            new LightSourceController(false, QSharedPointer<LightSourceUSBEncoder>(new LightSourceUSBEncoder));
        controller->addChannel({0, 0, 1000, 0, 0, 0}, 1);
        controller->addChannel({15, 2, 1, 1, 1, 0}, 1);
        QSharedPointer<QThread> thread(new QThread);
        thread->start();
        controller->setSavingThread(thread);
        controller->initAsyncSaver();
        nsLightSources::Settings scope = controller->getLightChannels().last()->getSettings();
        scope.isValid = true;
        scope.generalType = 4;
        scope.mode = nsLightSources::ModeScopeAcquisition;
        scope.samplingRate = streamRate;
        emit controller->sendNewSettingToChannel(scope);
        QMetaObject::invokeMethod(controller, "receiveSamplingRate", Q_ARG(double, streamRate));
        ScopeChannelView* dock = nullptr;
        for (const auto& d : controller->view()->channelViews())
            dock = dock ? dock : qobject_cast<ScopeChannelView*>(d.data());
        if (!dock) {
            state.SkipWithError("no scope dock");
            break;
        }
        dock->show();
        dock->startChannel();
        QString reason;
        const QString temp = ScopeAsyncSaver::createRecordFile(dir.path(), &reason);
        QMetaObject::invokeMethod(controller, "recordToggled", Q_ARG(QString, temp));
        QCoreApplication::processEvents();
        QVector<quint8> buf(61);
        buf[0] = 6;
        state.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        long sample = 0;
        for (long b = 0; b < buffers; ++b) {
            for (int i = 1; i < 61; ++i, ++sample)
                buf[i] = quint8(128 + 100 * std::sin(sample * 0.001));
            controller->onScopeDataReceived(buf);
            if (b % 3 == 2)
                QCoreApplication::processEvents();
        }
        // The recording is complete only once the saver has written the last rows.
        const QString final = dir.filePath(QStringLiteral("final.csv"));
        QMetaObject::invokeMethod(controller, "recordToggled", Q_ARG(QString, QString()));
        QMetaObject::invokeMethod(controller->saver(), "saveDataOverflowed", Qt::BlockingQueuedConnection,
                                  Q_ARG(QString, final), Q_ARG(bool, true));
        const double seconds = wall.nsecsElapsed() / 1e9;

        state.PauseTiming();
        state.counters["wall_s"] = seconds;
        state.counters["ratio_to_real_time"] = seconds / realTimeSeconds;
        state.counters["plot_points"] = dock->plot()->graph(0)->dataCount();
        state.counters["csv_MB"] = QFile(final).size() / 1048576.0;
        if (!QFile::exists(final))
            state.SkipWithError("the recording was not written");
        dock->stopChannel();
        delete controller;
        thread->quit();
        thread->wait();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * buffers * 60);
}
BENCHMARK(BM_TenMinutesScopeThroughTheTab)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv, [] {
        // The benchmark's recording is its own: a nearly full disk on the machine must not put the
        // disk forecast's question in front of its Record.
        DiskForecast::instance().setFreeSpaceSource([](const QString&) { return qint64(1) << 50; });
        ScopeAsyncSaver::registerMetaTypes();
    });
}
