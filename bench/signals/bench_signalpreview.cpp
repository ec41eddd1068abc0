// The largest preview an output form draws: a sine of 10 000 cycles (one million points),
// from the settings record to the curve on the preview plot.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"
#include "signals/AOutSettings.h"
#include "common/Constants.h"
#include "plots/PreviewPlot.h"
#include "signals/SignalPreview.h"

namespace {

// All four benchmarks draw this one record, so their times can be set against each other. 1000
// pulses per sequence times 10 sequences give the 10 000 cycles.
QSharedPointer<SignalSettings> largestSine()
{
    auto settings = QSharedPointer<AOutSettings>::create();
    settings->setModeName(sineModeName);
    settings->setFrequencyInHz(1000);
    settings->setIsFrequency(true);
    settings->setNbPulsePerSequence(1000);
    settings->setNbOfSequence(10);
    settings->setDelayBetweenSequenceInMs(100);
    settings->setMaxVoltage(4);
    settings->setMinVoltage(-4);
    return settings;
}

void BM_GenerateLargestSine(benchmark::State& state)
{
    const auto settings = largestSine();
    for (auto _ : state) {
        auto curve = nsSignalPreview::generateSignalPreview(settings);
        benchmark::DoNotOptimize(curve);
    }
    // Written out by hand, 10 000 cycles at 100 points each, so it must follow a change to the
    // pulse or sequence counts above.
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_GenerateLargestSine)->Unit(benchmark::kMillisecond);

void BM_LargestSineToPlottedCurve(benchmark::State& state)
{
    const auto settings = largestSine();
    PreviewPlot plot;
    plot.resize(600, 300);
    for (auto _ : state) {
        plot.setPreviewData(nsSignalPreview::generateSignalPreview(settings));
        // The immediate priority replots inside the call. A queued replot would wait for the event
        // loop, which does not run between iterations, and fall outside the timing.
        plot.replot(QCustomPlot::rpImmediateRefresh);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_LargestSineToPlottedCurve)->Unit(benchmark::kMillisecond);

void BM_LargestSineSetData(benchmark::State& state)
{
    // Generated once, ahead of the loop, so that only the handover to the plot is timed.
    const auto curve = nsSignalPreview::generateSignalPreview(largestSine());
    PreviewPlot plot;
    for (auto _ : state)
        plot.setPreviewData(curve);
    state.SetItemsProcessed(state.iterations() * curve[0].size());
}
BENCHMARK(BM_LargestSineSetData)->Unit(benchmark::kMillisecond);

void BM_LargestSineReplot(benchmark::State& state)
{
    PreviewPlot plot;
    plot.resize(600, 300);
    // Set once, so each iteration redraws the same unchanged points and the time holds no
    // generation or data transfer.
    plot.setPreviewData(nsSignalPreview::generateSignalPreview(largestSine()));
    for (auto _ : state)
        plot.replot(QCustomPlot::rpImmediateRefresh);
}
BENCHMARK(BM_LargestSineReplot)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // PreviewPlot is a widget, which needs a QApplication to exist first.
    return runBenchmarks<QApplication>(argc, argv);
}
