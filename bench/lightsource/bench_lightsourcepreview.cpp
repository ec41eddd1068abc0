// The largest previews of a light channel: a square train of 100 000 pulses (the most the
// generator draws pulse by pulse) and eight complex rows at that size, from the pulse blocks
// to the curves. Baseline: filling the same number of points into two vectors.
#include <benchmark/benchmark.h>

#include "lightsource/LightSourcePlotGenerator.h"

namespace {
nsLightSources::PulseSettings fullBlock(int pulseType)
{
    nsLightSources::PulseSettings p;
    p.pulseType = pulseType;
    p.current = 1000;
    p.timeOnInMs = 5.0;
    p.periodInMs = 10.0;
    p.risingTimeInMs = 1;
    p.fallingTimeInMs = 1;
    p.nbOfSequence = 100;
    p.nbPulsePerSequence = 1000;
    p.delayBetweenSequenceInMs = 50;
    return p;
}

void BM_SquareTrain100000(benchmark::State& state)
{
    LightSourcePlotGenerator generator;
    const auto pulse = fullBlock(nsLightSources::SquarePulse);
    for (auto _ : state) {
        auto curve = generator.generateCurve(pulse);
        benchmark::DoNotOptimize(curve);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_SquareTrain100000)->Unit(benchmark::kMillisecond);

void BM_EightFullComplexRows(benchmark::State& state)
{
    LightSourcePlotGenerator generator;
    QList<nsLightSources::PulseSettings> rows;
    for (int i = 0; i < 8; ++i)
        rows.append(fullBlock(i % 4)); // square, triangle, ramp up, ramp down
    for (auto _ : state) {
        for (const auto& row : rows) {
            auto curve = generator.generateCurve(row);
            benchmark::DoNotOptimize(curve);
        }
    }
    state.SetItemsProcessed(state.iterations() * 8 * 100000);
}
BENCHMARK(BM_EightFullComplexRows)->Unit(benchmark::kMillisecond);

// What building 400 001 points costs at the least.
void BM_BaselineFillPoints(benchmark::State& state)
{
    for (auto _ : state) {
        QVector<double> times;
        QVector<double> levels;
        times.reserve(400001);
        levels.reserve(400001);
        for (int i = 0; i < 400001; ++i) {
            times.append(i * 0.001);
            levels.append(i & 1);
        }
        benchmark::DoNotOptimize(times.data());
        benchmark::DoNotOptimize(levels.data());
    }
}
BENCHMARK(BM_BaselineFillPoints)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
