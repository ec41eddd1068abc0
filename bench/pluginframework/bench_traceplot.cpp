// The analyzers' trace plot, 1200 x 1000 pixels, offscreen, drawn two ways: its own trace
// graphs, which draw each pixel column from a min/max summary of the samples (summary 1), and
// the baseline, QCustomPlot's graph with its own adaptive sampling, which reads every visible
// sample at every replot (summary 0). Both plots carry the same visible read-out cursor (a
// line, and a circle and a label per graph), so that the two differ by their graphs alone.
//  - BM_ReplotAfterRangeChange/<s>/<summary>: ten stacked axis rects of 10^6 samples each (1000
//    per second), a window of 1, 3, 10, 30, 100 or 1000 s (the whole recording) on every rect,
//    then one replot; against a 16 ms frame (60 Hz). visible_samples counts the samples inside
//    the windows, samples_per_column those of one pixel column.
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
#include "bench/BenchMain.h"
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

// A plot and, for the baseline, the read-out cursor the trace plot gives its own graphs
// (deleted before the plot, whose items it removes).
struct TracePlot
{
    std::unique_ptr<QCPProcessing> plot;
    std::unique_ptr<QCPVerticalCursor> cursor;
};

TracePlot makePlot(int rects, int samples, bool summary)
{
    TracePlot made;
    made.plot = std::make_unique<QCPProcessing>();
    QCPProcessing* plot = made.plot.get();
    plot->resize(1200, 1000);
    if (!summary) {
        made.cursor = std::make_unique<QCPVerticalCursor>(plot);
        made.cursor->setPosition(0);
    }
    QVector<double> keys(samples);
    for (int i = 0; i < samples; ++i)
        keys[i] = i * (1000.0 / samples);
    for (int r = 0; r < rects; ++r) {
        QCPAxisRect* rect = r == 0 ? plot->axisRect(0) : new QCPAxisRect(plot);
        if (r > 0)
            plot->plotLayout()->addElement(r, 0, rect);
        QVector<double> values(samples);
        for (int i = 0; i < samples; ++i)
            values[i] = std::sin(keys[i] * (r + 1)) + 0.1 * std::sin(keys[i] * 37.0);
        QCPGraph* g = addGraph(plot, rect, summary);
        g->setData(keys, values, true);
        if (made.cursor)
            made.cursor->addGraph(g);
        rect->axis(QCPAxis::atLeft)->setRange(-1.2, 1.2);
    }
    if (made.cursor)
        made.cursor->setVisible(true);
    else
        plot->setCursorVisible(true);
    plot->show();
    plot->replot();
    return made;
}

// The plots are made once and closed before the application ends (widgets cannot outlive it).
std::array<TracePlot, 2> stackedPlots;
std::array<TracePlot, 2> longPlots;

QCPProcessing& stackedPlot(bool summary)
{
    auto& p = stackedPlots[summary ? 1 : 0];
    if (!p.plot)
        p = makePlot(kRects, kSamples, summary);
    return *p.plot;
}

QCPProcessing& longPlot(bool summary)
{
    auto& p = longPlots[summary ? 1 : 0];
    if (!p.plot)
        p = makePlot(1, kLongSamples, summary);
    return *p.plot;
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
    QCPProcessing& p = stackedPlot(state.range(1) != 0);
    replotWindows(state, p, window);
    const double samplesPerSecond = kSamples / 1000.0;
    state.counters["visible_samples"] = benchmark::Counter(std::min(window, 1000.0) * samplesPerSecond * kRects);
    state.counters["samples_per_column"] = std::min(window, 1000.0) * samplesPerSecond / p.axisRect(0)->width();
}
BENCHMARK(BM_ReplotAfterRangeChange)
    ->ArgsProduct({{1, 3, 10, 30, 100, 300, 1000}, {0, 1}})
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
    return runBenchmarks<QApplication>(argc, argv, {}, [] {
        for (auto& p : stackedPlots)
            p = {};
        for (auto& p : longPlots)
            p = {};
    });
}
