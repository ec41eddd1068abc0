// The analyzers' trace plot, 1200 x 1000 pixels, offscreen, drawn two ways: its own trace
// graphs, which draw each pixel column from a min/max summary of the samples (summary 1), and
// the baseline, QCustomPlot's graph with its own adaptive sampling, which reads every visible
// sample at every replot (summary 0).
//  - BM_ReplotAfterRangeChange/<s>/<summary>: ten stacked axis rects of 10^6 samples each, a
//    window of 10, 100 or 1000 s (the whole recording) on every rect, then one replot;
//    against a 16 ms frame (60 Hz).
//  - BM_ReplotLongTrace/<summary>: one trace of 10^7 samples, the whole of it, then one replot.
//  - BM_SetRangeX/<summary>: setRangeX, which fans the range out to the ten rects and queues a
//    replot, until that replot has drawn (the next turn of the event loop).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "pluginframework/QCPProcessing.h"
#include "bench/BenchSmoke.h"

namespace {
constexpr int kRects = 10;
const int kSamples = benchSmoke::size(1000000, 10000);
const int kLongSamples = benchSmoke::size(10000000, 100000);

// A trace graph of the plot, or the baseline: QCustomPlot's own graph with the same pen.
QCPGraph* addGraph(QCPProcessing* plot, QCPAxisRect* rect, bool summary)
{
    QCPAxis* key = rect->axis(QCPAxis::atBottom);
    QCPAxis* value = rect->axis(QCPAxis::atLeft);
    if (summary)
        return plot->addTraceGraph(key, value, false);
    QCPGraph* g = plot->QCustomPlot::addGraph(key, value);
    g->setPen(QPen(plot->paletteColor(0), 1, Qt::SolidLine));
    g->setAdaptiveSampling(true);
    return g;
}

std::unique_ptr<QCPProcessing> makePlot(int rects, int samples, bool summary)
{
    auto plot = std::make_unique<QCPProcessing>();
    plot->resize(1200, 1000);
    QVector<double> keys(samples);
    for (int i = 0; i < samples; ++i)
        keys[i] = i * (1000.0 / samples);
    for (int r = 0; r < rects; ++r) {
        QCPAxisRect* rect = r == 0 ? plot->axisRect(0) : new QCPAxisRect(plot.get());
        if (r > 0)
            plot->plotLayout()->addElement(r, 0, rect);
        QVector<double> values(samples);
        for (int i = 0; i < samples; ++i)
            values[i] = std::sin(keys[i] * (r + 1)) + 0.1 * std::sin(keys[i] * 37.0);
        QCPGraph* g = addGraph(plot.get(), rect, summary);
        g->setData(keys, values, true);
        rect->axis(QCPAxis::atLeft)->setRange(-1.2, 1.2);
    }
    plot->setCursorVisible(true);
    plot->show();
    plot->replot();
    return plot;
}

// The plots are made once and closed before the application ends (widgets cannot outlive it).
std::array<std::unique_ptr<QCPProcessing>, 2> stackedPlots;
std::array<std::unique_ptr<QCPProcessing>, 2> longPlots;

QCPProcessing& stackedPlot(bool summary)
{
    auto& p = stackedPlots[summary ? 1 : 0];
    if (!p)
        p = makePlot(kRects, kSamples, summary);
    return *p;
}

QCPProcessing& longPlot(bool summary)
{
    auto& p = longPlots[summary ? 1 : 0];
    if (!p)
        p = makePlot(1, kLongSamples, summary);
    return *p;
}

// Replots of a window of `window` seconds, moved by 1 s at every step.
void replotWindows(benchmark::State& state, QCPProcessing& p, double window)
{
    // The first draw after the data arrived builds the summary; that is a load's cost.
    p.replot(QCustomPlot::rpImmediateRefresh);
    int step = 0;
    for (auto _ : state) {
        const double lower = (step++ % 2) ? 1.0 : 0.0;
        state.PauseTiming();
        for (QCPAxisRect* rect : p.axisRects())
            rect->axis(QCPAxis::atBottom)->setRange(lower, lower + window);
        state.ResumeTiming();
        p.replot(QCustomPlot::rpImmediateRefresh);
    }
}

void BM_ReplotAfterRangeChange(benchmark::State& state)
{
    const double window = double(state.range(0));
    replotWindows(state, stackedPlot(state.range(1) != 0), window);
    state.counters["visible_samples"] = benchmark::Counter(std::min(window, 1000.0) * 1000.0 * kRects);
}
BENCHMARK(BM_ReplotAfterRangeChange)
    ->ArgsProduct({{10, 100, 1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(benchSmoke::minTime(2.0));

void BM_ReplotLongTrace(benchmark::State& state)
{
    replotWindows(state, longPlot(state.range(0) != 0), 1000.0);
    state.counters["samples"] = kLongSamples;
}
BENCHMARK(BM_ReplotLongTrace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(benchSmoke::minTime(2.0));

void BM_SetRangeX(benchmark::State& state)
{
    QCPProcessing& p = stackedPlot(state.range(0) != 0);
    bool drawn = false;
    const QMetaObject::Connection c = QObject::connect(&p, &QCustomPlot::afterReplot, [&drawn] { drawn = true; });
    int step = 0;
    for (auto _ : state) {
        const double lower = (step++ % 50) * 10.0;
        drawn = false;
        p.setRangeX(QCPRange(lower, lower + 100.0));
        // setRangeX only queues the replot (none for the range it already has; asking again
        // joins the one queued): the event loop turns until it has drawn, and once more for
        // the paint it asked for.
        p.replot(QCustomPlot::rpQueuedReplot);
        while (!drawn)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QObject::disconnect(c);
}
BENCHMARK(BM_SetRangeX)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(benchSmoke::minTime(2.0));
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    stackedPlots = {};
    longPlots = {};
    return 0;
}
