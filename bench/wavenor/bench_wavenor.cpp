// The filter's two hot paths against their baselines:
// - an order-10 band-pass run forward and backward over one hour of a console channel at
//   12166 Hz (43.8 million samples), in samples per second (aim: at least 10 million), and
//   the same hour as a trace through DspFilterFactory::process (values taken out of the
//   trace, filtered, put back at their times), against one plain pass over the points;
// - one redraw of the response plot at the form's 12166 Hz (12166 evaluations and a replot),
//   against 100 ms.
// The forward-backward figure's baseline is scipy.signal.sosfiltfilt on the same samples:
// with ORVEX_WAVENOR_INPUT=<file> set the hour's samples are written there (raw 32-bit floats)
// for time_sosfiltfilt.py, which times scipy on them with the same design.

#include "plugins/Wavenor/filter/DspFilterFactory.h"
#include "plugins/Wavenor/filter/ResponsePlot.h"
#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"
#include "bench/TracePass.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace {
constexpr double kRate = 12166.0;
const int kHour = benchSmoke::size(12166 * 3600, 12166);

DspFilterFactory::DspFilterParam bandPass()
{
    DspFilterFactory::DspFilterParam p;
    p.family = QStringLiteral("Butterworth");
    p.type = QStringLiteral("BandPass");
    p.order = 10;
    p.lowCutoff = 300.0;
    p.highCutoff = 3000.0;
    p.samplingRate = kRate;
    return p;
}

QVector<float> noise(int n)
{
    std::mt19937 generator(54);
    std::normal_distribution<float> normal;
    QVector<float> v(n);
    for (float& x : v)
        x = normal(generator);
    return v;
}

void BM_ForwardBackwardOneHour(benchmark::State& state)
{
    const QVector<float> input = noise(kHour);
    if (const char* path = std::getenv("ORVEX_WAVENOR_INPUT")) {
        FILE* file = std::fopen(path, "wb");
        const bool written = file && std::fwrite(input.constData(), sizeof(float), std::size_t(input.size()), file)
            == std::size_t(input.size());
        if (file)
            std::fclose(file);
        if (!written)
            state.SkipWithError("the samples could not be written for the scipy baseline");
    }
    const DspFilterFactory::DspFilterParam p = bandPass();
    for (auto _ : state) {
        state.PauseTiming();
        QVector<float> samples = input;
        // Its own copy now: data() below would otherwise copy the hour inside the timing.
        samples.detach();
        state.ResumeTiming();
        if (!DspFilterFactory::filterInPlace(p, samples.data(), samples.size()))
            state.SkipWithError("design refused");
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kHour));
}
BENCHMARK(BM_ForwardBackwardOneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(3));

DataSeries hourTrace()
{
    const QVector<float> values = noise(kHour);
    QVector<QCPGraphData> points(kHour);
    for (int i = 0; i < kHour; ++i)
        points[i] = QCPGraphData(i / kRate, values.at(i));
    DataSeries s;
    s.getData()->set(points, true);
    return s;
}

// The whole trace road: values out, filtered both ways, back at their times.
void BM_ProcessOneHourTrace(benchmark::State& state)
{
    DataSeries a = hourTrace();
    DataSeries::DataMap map{{QStringLiteral("A"), &a}};
    for (auto _ : state) {
        QVector<DataSeries> out = DspFilterFactory::process(bandPass(), &map, {QStringLiteral("A")});
        if (out.size() != 1 || out.constFirst().size() != kHour)
            state.SkipWithError("not filtered");
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kHour));
}
BENCHMARK(BM_ProcessOneHourTrace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(3));

// Baseline: one plain pass over the same points (a sum of the values).
void BM_PlainPassOneHourTrace(benchmark::State& state)
{
    plainPass(state, hourTrace(), kHour);
}
BENCHMARK(BM_PlainPassOneHourTrace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(3));

void BM_ResponseRedraw(benchmark::State& state)
{
    ResponsePlot plot;
    plot.resize(600, 400);
    DspFilterFactory::DspFilterParam p = bandPass();
    p.family = QStringLiteral("Bessel");
    bool wide = false;
    for (auto _ : state) {
        // A changed edge per redraw, as while the user turns a spin box.
        p.highCutoff = wide ? 3000.0 : 2900.0;
        wide = !wide;
        filterform::plotResponse(&plot, p);
    }
    state.counters["points"] = plot.graph(0)->data()->size();
}
BENCHMARK(BM_ResponseRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
