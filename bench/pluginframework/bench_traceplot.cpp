// The analyzers' trace plot with ten stacked axis rects of 10^6 samples each (adaptive
// sampling on every graph), 1200 x 1000 pixels, offscreen.
//  - BM_ReplotAfterRangeChange/<s>: a window of 10, 100 or 1000 s (the whole recording) on
//    every rect, then one replot; against a 16 ms frame (60 Hz).
//  - BM_SetRangeX: setRangeX, which fans the range out to the ten rects and replots.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <algorithm>
#include <cmath>

#include "pluginframework/QCPProcessing.h"

namespace {
constexpr int kRects = 10;
constexpr int kSamples = 1000000;

QCPProcessing& plot()
{
    static QCPProcessing* p = [] {
        auto* plot = new QCPProcessing;
        plot->resize(1200, 1000);
        QVector<double> keys(kSamples);
        for (int i = 0; i < kSamples; ++i)
            keys[i] = i * 0.001;
        for (int r = 0; r < kRects; ++r) {
            QCPAxisRect* rect = r == 0 ? plot->axisRect(0) : new QCPAxisRect(plot);
            if (r > 0)
                plot->plotLayout()->addElement(r, 0, rect);
            QVector<double> values(kSamples);
            for (int i = 0; i < kSamples; ++i)
                values[i] = std::sin(keys[i] * (r + 1)) + 0.1 * std::sin(keys[i] * 37.0);
            QCPGraph* g = plot->addTraceGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft), false);
            g->setData(keys, values, true);
            rect->axis(QCPAxis::atLeft)->setRange(-1.2, 1.2);
        }
        plot->setCursorVisible(true);
        plot->show();
        plot->replot();
        return plot;
    }();
    return *p;
}

void BM_ReplotAfterRangeChange(benchmark::State& state)
{
    // A window of state.range(0) seconds, moved by 1 s at every step.
    QCPProcessing& p = plot();
    const double window = double(state.range(0));
    int step = 0;
    for (auto _ : state) {
        const double lower = (step++ % 2) ? 1.0 : 0.0;
        state.PauseTiming();
        for (QCPAxisRect* rect : p.axisRects())
            rect->axis(QCPAxis::atBottom)->setRange(lower, lower + window);
        state.ResumeTiming();
        p.replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["visible_samples"] = benchmark::Counter(std::min(window, 1000.0) * 1000.0 * kRects);
}
BENCHMARK(BM_ReplotAfterRangeChange)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SetRangeX(benchmark::State& state)
{
    QCPProcessing& p = plot();
    int step = 0;
    for (auto _ : state) {
        const double lower = (step++ % 50) * 10.0;
        p.setRangeX(QCPRange(lower, lower + 100.0));
    }
}
BENCHMARK(BM_SetRangeX)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
