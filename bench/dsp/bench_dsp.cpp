// Throughput of the IIR filters against the sample rate of one console channel (12166 Hz):
// the "x realtime" counter says how many such channels one core can filter.

#include "platform/dsp/Dsp.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr double consoleChannelRate = 12166.0;

Dsp::Params bandPassParams()
{
    Dsp::Params p;
    p[0] = consoleChannelRate;
    p[1] = 10;
    p[2] = 1650.0; // 300 ... 3000 Hz
    p[3] = 2700.0;
    p[4] = 1.0;    // ripple of the Chebyshev designs
    return p;
}

template <class Design>
void filterBandPassOrder10(benchmark::State& state)
{
    const int block = static_cast<int>(state.range(0));
    Dsp::FilterDesign<Design, 1, Dsp::DirectFormII> filter;
    Dsp::Params p = bandPassParams();
    if (Design::family == Dsp::Family::ChebyshevII)
        p[4] = 40.0;
    filter.setParams(p);
    if (!filter.isValid()) {
        state.SkipWithError("design refused");
        return;
    }
    std::mt19937 generator(1);
    std::normal_distribution<float> normal;
    std::vector<float> samples(static_cast<std::size_t>(block));
    for (float& s : samples)
        s = normal(generator);
    float* channels[] = {samples.data()};
    for (auto _ : state) {
        filter.process(block, channels);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block);
    state.counters["x realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * block / consoleChannelRate,
                                                      benchmark::Counter::kIsRate);
}

// One response plot: a design and 12166 evaluations of its response.
void responseCurve(benchmark::State& state)
{
    for (auto _ : state) {
        Dsp::FilterDesign<Dsp::Bessel::Design::BandPass<10>, 1, Dsp::DirectFormII> filter;
        filter.setParams(bandPassParams());
        double sum = 0.0;
        for (int i = 0; i < static_cast<int>(consoleChannelRate); ++i)
            sum += std::abs(filter.response(static_cast<float>(i / consoleChannelRate) / 2.0));
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

// 121 samples: one batch of a console channel (a hundredth of a second).
BENCHMARK_TEMPLATE(filterBandPassOrder10, Dsp::Butterworth::Design::BandPass<10>)->Arg(121)->Arg(4096);
BENCHMARK_TEMPLATE(filterBandPassOrder10, Dsp::Bessel::Design::BandPass<10>)->Arg(4096);
BENCHMARK_TEMPLATE(filterBandPassOrder10, Dsp::ChebyshevI::Design::BandPass<10>)->Arg(4096);
BENCHMARK_TEMPLATE(filterBandPassOrder10, Dsp::ChebyshevII::Design::BandPass<10>)->Arg(4096);
BENCHMARK(responseCurve)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
