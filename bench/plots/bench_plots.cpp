// Live display cost of a photometry console: four analog inputs, each a channel plot with
// three traces (raw, filtered, digital), fed at 12166 Hz and kept to the console's display
// window (the oldest points leave the data models as saving takes them), refreshed at the
// console's 10 ms display tick. One benchmark iteration is one tick: 10 ms of samples
// appended to every trace, the models trimmed, and the four plots refreshed and redrawn.
//
// Counters: the mean, the 99th percentile and the worst tick against the 10 ms budget, and the
// growth of the resident memory from the first to the last tick (flat once the window is full).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <vector>
#include <memory>
#include <unistd.h>

#include "plots/ChannelGraph.h"
#include "plots/ChannelPlot.h"
#include "usb/DataModel.h"
#include "plots/VoltAxisRect.h"

namespace {

constexpr double samplingRate = 12166.0;
constexpr double tickSeconds = 0.010;
constexpr int plotCount = 4;
constexpr int tracesPerPlot = 3;
// Points a console keeps for display and the excess that makes it hand points to saving.
constexpr int pointsToKeep = 700000;
constexpr int minPointsToSave = 300;

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return 0;
    return fields.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct ConsoleDisplay
{
    std::vector<std::unique_ptr<ChannelPlot>> plots;
    QList<QSharedPointer<DataModel>> models;
    qint64 sample = 0;

    explicit ConsoleDisplay(double windowSeconds)
    {
        for (int p = 0; p < plotCount; ++p) {
            auto plot = std::make_unique<ChannelPlot>();
            auto rect = QSharedPointer<ChannelAxisRect>(new VoltAxisRect(plot.get(), true));
            plot->setMainAxisRect(rect);
            plot->clearAllData();
            QList<QSharedPointer<GraphProperties>> records;
            for (int t = 0; t < tracesPerPlot; ++t) {
                auto record = QSharedPointer<GraphProperties>::create();
                record->physicalDataModelIdx = p;
                record->traceIdx = t;
                record->graphType = t == 1 ? 6 : 1;
                record->graphColor = QColor::fromHsv(60 * t, 200, 230);
                records << record;
            }
            plot->setGraphsProperties(records);
            plot->setAutoscrolling(true);
            plot->setAutoscrollingWindow(windowSeconds);
            plot->resize(1200, 260);
            plot->show();
            for (QCPGraph* graph : rect->graphs())
                models << static_cast<ChannelGraph*>(graph)->getDataModel();
            plots.push_back(std::move(plot));
        }
        QApplication::processEvents();
    }

    // One tick of samples for every trace, then the console's trimming.
    void append(int ticks = 1)
    {
        const int perTick = static_cast<int>(std::lround(samplingRate * tickSeconds));
        const int count = perTick * ticks;
        QVector<QPointF> raw(count), filtered(count), digital(count);
        for (int i = 0; i < count; ++i, ++sample) {
            const double t = sample / samplingRate;
            const double slow = 2.5 + std::sin(2 * M_PI * 0.7 * t);
            raw[i] = QPointF(t, slow + 0.1 * std::sin(2 * M_PI * 997 * t));
            filtered[i] = QPointF(t, slow);
            digital[i] = QPointF(t, (sample % 4000) < 40 ? 1.0 : 0.0);
        }
        for (int m = 0; m < models.size(); ++m) {
            const QVector<QPointF>& points = (m % 3 == 0) ? raw : (m % 3 == 1) ? filtered : digital;
            models.at(m)->addProcessedPoints(points);
        }
        for (const QSharedPointer<DataModel>& model : qAsConst(models)) {
            const int held = model->getNewPointCount();
            if (held >= pointsToKeep + minPointsToSave) {
                const int excess = held - pointsToKeep;
                model->removeDataBefore(model->getData()->at(excess - 1)->key);
            }
        }
    }

    void refresh()
    {
        for (auto& plot : plots) {
            plot->updatePlot();
            plot->replot(QCustomPlot::rpImmediateRefresh);
            // Moving the time axis asked for a queued replot, which the program's event loop
            // runs as the tick's one replot: here the immediate replot above is that replot.
            // Never run, the requests would pile up in the event queue, a tick's worth each.
            QCoreApplication::removePostedEvents(plot.get(), QEvent::MetaCall);
        }
    }
};

void BM_ConsoleDisplayTick(benchmark::State& state)
{
    const double window = static_cast<double>(state.range(0));
    ConsoleDisplay display(window);
    // Start in the steady state: the display buffers already hold a full window.
    display.append(static_cast<int>(pointsToKeep / (samplingRate * tickSeconds)));
    display.refresh();
    // One untimed tick: the first append after that bulk fill grows every point container once
    // (a copy of the whole window each), which a console filling tick by tick spreads over
    // its first minute; it is not a cost of the steady state measured here.
    display.append();
    display.refresh();

    std::vector<double> tickMs;
    tickMs.reserve(static_cast<size_t>(state.max_iterations));
    // Memory is compared from a third of the run on: by then every trace has been trimmed
    // several times and the point containers have reached their working size.
    const qint64 settleTick = state.max_iterations / 3;
    double memorySettled = 0;
    QElapsedTimer timer;
    for (auto _ : state) {
        if (static_cast<qint64>(tickMs.size()) == settleTick)
            memorySettled = residentMegabytes();
        timer.start();
        display.append();
        display.refresh();
        tickMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    const double memoryEnd = residentMegabytes();
    double total = 0;
    for (double ms : tickMs)
        total += ms;
    std::vector<double> sorted = tickMs;
    std::sort(sorted.begin(), sorted.end());
    const double mean = total / sorted.size();
    const double p99 = sorted.at(static_cast<size_t>(0.99 * (sorted.size() - 1)));
    const double worst = sorted.back();
    state.counters["mean_ms"] = mean;
    state.counters["p99_ms"] = p99;
    state.counters["worst_ms"] = worst;
    state.counters["mean_vs_tick"] = mean / 10.0;
    state.counters["p99_vs_tick"] = p99 / 10.0;
    state.counters["worst_vs_tick"] = worst / 10.0;
    state.counters["points_per_trace"] = display.models.first()->getNewPointCount();
    state.counters["rss_settled_MB"] = memorySettled;
    state.counters["rss_growth_MB"] = memoryEnd - memorySettled;
}

} // namespace

// The 60 s window shows the whole display buffer; a 10 s window shows its newest sixth.
// 3000 ticks are 30 s of acquisition past a full buffer: each trace is trimmed about five
// times (the point container squeezes its freed front every ~70000 points).
BENCHMARK(BM_ConsoleDisplayTick)->Arg(60)->Arg(10)->Iterations(3000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
