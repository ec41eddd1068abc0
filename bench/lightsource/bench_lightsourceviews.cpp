// The largest square preview (100 000 pulses, 400 000 points) from a setting to the plotted
// curve, in the setting form and in the channel dock, and one 16 ms tick of a running dock
// showing that curve (cursor move and the repaint it queues). Baseline: the 16 ms tick
// period itself; a tick must cost well under it.
#include <QApplication>
#include <benchmark/benchmark.h>

#include "bench/BenchMain.h"
#include "widgets/StopWatchTimer.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceChannelView.h"
#include "lightsource/LightSourcePlot.h"
#include "lightsource/LightSourcePreviewPlot.h"
#include "lightsource/LightSourceSettingWidget.h"

namespace {
nsLightSources::Settings largestSquare()
{
    nsLightSources::Settings s;
    s.maxCurrent = 2000;
    s.overdrive = true;
    s.mode = nsLightSources::ModeSquareSequence;
    s.current = 1000;
    s.isValid = true;
    s.pulse.current = 1000;
    s.pulse.nbOfSequence = 100;
    s.pulse.nbPulsePerSequence = 1000;
    s.pulse.frequencyInHz = 100;
    s.pulse.periodInMs = 10;
    s.pulse.timeOnInMs = 5;
    s.pulse.dutyCycle = 50;
    s.pulse.totalDurationInMs = 1000000;
    s.totalDurationInMs = 1000000;
    return s;
}

void BM_FormSquarePreview100000(benchmark::State& state)
{
    nsLightSources::ChannelInfo info;
    info.maxCurrent = 2000;
    LightSourceSettingWidget form(0, 0, false);
    form.resize(1166, 644);
    form.setAvailableChannels({createLightSourceChannel(info, 4)});
    const nsLightSources::Settings s = largestSquare();
    for (auto _ : state) {
        form.setSettings(s);
        benchmark::DoNotOptimize(form.previewPlot()->graph(0)->dataCount());
    }
    if (form.previewPlot()->graph(0)->dataCount() != 400001)
        state.SkipWithError("the form did not plot the whole train");
}
BENCHMARK(BM_FormSquarePreview100000)->Unit(benchmark::kMillisecond);

void BM_DockSquarePreview100000(benchmark::State& state)
{
    LightSourceChannelView dock(false);
    dock.resize(1136, 335);
    const nsLightSources::Settings s = largestSquare();
    for (auto _ : state) {
        dock.setSettings(s);
        benchmark::DoNotOptimize(dock.plot()->graph(0)->dataCount());
    }
    if (dock.plot()->graph(0)->dataCount() != 400001)
        state.SkipWithError("the dock did not plot the whole train");
}
BENCHMARK(BM_DockSquarePreview100000)->Unit(benchmark::kMillisecond);

// One tick: the stopwatch's timeout moves progress, clock and cursor; the queued repaint of
// the plot (400 000 points, drawn at a few points per pixel column) is done at once here.
void BM_DockTickWithLargestCurve(benchmark::State& state)
{
    LightSourceChannelView dock(false);
    dock.resize(1136, 335);
    dock.setSettings(largestSquare());
    dock.show();
    QApplication::processEvents();
    dock.startChannel();
    for (auto _ : state) {
        emit dock.stopWatch()->timeout();
        dock.plot()->replot(QCustomPlot::rpImmediateRefresh);
    }
    dock.stopChannel();
    state.counters["budget_ms"] = 16.0;
}
BENCHMARK(BM_DockTickWithLargestCurve)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv, [] {
        nsLightSources::registerLightSourceMetaTypes();
    });
}
