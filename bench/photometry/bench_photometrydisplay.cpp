// The display refresh of a photometry window: four analog-input docks of three traces each (a
// raw trace and two demodulations) at 12166 Hz, with 10 s and 60 s autoscrolling windows. One
// tick does what the window's refresh timer does: the newest plot works out the autoscrolled
// range and replots, the others replot; 40 ms of new samples arrive between ticks and samples
// older than the window leave. The timer's interval with four docks is 40 ms: the mean and
// the worst tick are reported against it.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include "bench/BenchMain.h"
#include "console/VORuzurozView.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "plots/ChannelAxisRect.h"
#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "signals/AInSettings.h"
#include "signals/LockinSettings.h"

namespace
{
constexpr int rate = 12166;
constexpr double tickSeconds = 0.040;

QSharedPointer<AInSettings> lockInInput(int channel)
{
    auto s = QSharedPointer<AInSettings>::create();
    s->setChannelIndex(channel);
    s->setAcquisitionMode(nsConsoleDevices::LockInAcquisition);
    s->setIsLockinSoftware(true);
    s->setIsValid(true);
    s->setNeedToAddView(true);
    QList<QSharedPointer<LockinSettings>> lockins;
    for (int carrier : {0, 1}) {
        auto l = QSharedPointer<LockinSettings>::create();
        l->setCarrierChannel(carrier);
        lockins << l;
    }
    s->setLockinSettings(lockins);
    return s;
}

QList<QSharedPointer<DataModel>> modelsOf(VORuzurozView& view)
{
    QList<QSharedPointer<DataModel>> models;
    for (const auto& widget : view.getChannelWidgets())
        for (QCPGraph* graph : widget->getPlot()->getMainAxisRect()->graphs())
            if (auto* channelGraph = qobject_cast<ChannelGraph*>(graph))
                if (channelGraph->getDataModel())
                    models << channelGraph->getDataModel();
    return models;
}

void append(const QList<QSharedPointer<DataModel>>& models, qint64 first, qint64 count)
{
    QVector<QPointF> points;
    points.reserve(int(count));
    for (qint64 i = first; i < first + count; ++i)
        points << QPointF(double(i) / rate, 1.0 + 0.5 * double((i * 37) % 1000) / 1000.0);
    for (const auto& model : models)
        model->addProcessedPoints(points);
}

void refreshTick(benchmark::State& state)
{
    const double window = double(state.range(0));
    VORuzurozView view;
    view.resize(1600, 1000);
    view.show();
    for (int channel = 0; channel < 4; ++channel)
        view.onNewSignalSettingsToCreateChannelViewReceived(lockInInput(channel));
    for (const auto& widget : view.getChannelWidgets()) {
        widget->getPlot()->setAutoscrollingWindow(window);
        widget->getPlot()->setAutoscrolling(true);
    }
    QCoreApplication::processEvents();
    const auto models = modelsOf(view);
    // A full window of samples before the first tick.
    qint64 next = 0;
    const qint64 full = qint64(window * rate);
    append(models, next, full);
    next += full;

    const auto widgets = view.getChannelWidgets();
    const qint64 perTick = qint64(tickSeconds * rate);
    QVector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        append(models, next, perTick);
        next += perTick;
        const double oldest = double(next) / rate - window - 1.0;
        for (const auto& model : models)
            model->removeDataBefore(oldest);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        widgets.last()->getPlot()->updatePlot();
        for (int k = 0; k + 1 < widgets.size(); ++k)
            widgets.at(k)->getPlot()->replotQueued();
        // The queued replots run.
        QCoreApplication::processEvents();
        times << clock.nsecsElapsed() / 1e6;
    }
    const double interval = view.getDisplayTimer()->interval();
    double total = 0.0;
    int over = 0;
    for (double t : times) {
        total += t;
        over += t > interval ? 1 : 0;
    }
    QVector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["mean_ms"] = times.isEmpty() ? 0.0 : total / times.size();
    state.counters["p99_ms"] = sorted.isEmpty() ? 0.0 : sorted.at(std::min(int(sorted.size()) - 1, int(sorted.size() * 0.99)));
    state.counters["worst_ms"] = sorted.isEmpty() ? 0.0 : sorted.last();
    // The first tick draws the whole window afresh.
    state.counters["first_ms"] = times.isEmpty() ? 0.0 : times.first();
    state.counters["over_interval"] = over;
    state.counters["interval_ms"] = view.getDisplayTimer()->interval();
    state.counters["points_per_trace"] = double(models.first()->getData()->size());
}
} // namespace

BENCHMARK(refreshTick)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(200);

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
