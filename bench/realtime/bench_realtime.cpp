// One trace at 12166 samples/s in blocks of 121 points, as the console delivers it. Each
// benchmark reports samples per second; one trace needs 12166.

#include "bench/BenchMain.h"
#include "realtime/DspFilter.h"
#include "realtime/InterleavedOperation.h"
#include "realtime/LockinOperation.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cmath>

namespace {

constexpr int block = 121;
constexpr double rate = 12166.0;

// A second of blocks: the trace's samples and an output pattern (period in samples, duty).
struct Stream
{
    Stream(int period, int on)
    {
        const int blocks = static_cast<int>(rate) / block;
        for (int b = 0; b < blocks; ++b) {
            QVector<QPointF> s, r;
            for (int i = 0; i < block; ++i) {
                const int k = b * block + i;
                const double t = k / rate;
                s.append(QPointF(t, std::sin(2 * M_PI * 208.616 * t) + 0.1 * std::sin(2 * M_PI * 3 * t)));
                r.append(QPointF(t, period > 0 && k % period < on ? 1.0 : 0.0));
            }
            samples.append(s);
            reference.append(r);
        }
    }
    QVector<QVector<QPointF>> samples;
    QVector<QVector<QPointF>> reference;
};

void countSamples(benchmark::State &state, const Stream &stream)
{
    state.SetItemsProcessed(state.iterations() * stream.samples.size() * block);
}

// The operation over a second of the trace's blocks an iteration.
template <typename Operation>
void processBlocks(benchmark::State &state, Operation &op)
{
    const Stream stream(0, 0);
    for (auto _ : state)
        for (const auto &s : stream.samples)
            op.processData(s);
    countSamples(state, stream);
}

void BM_Lockin(benchmark::State &state)
{
    LockinParameters p;
    LockinOperation op(p);
    processBlocks(state, op);
}
BENCHMARK(BM_Lockin)->Unit(benchmark::kMillisecond);

void BM_DspFilterOrder10(benchmark::State &state)
{
    DspFilterParams p;
    p.filterFamily = "Butterworth";
    p.filterType = "BandPass";
    p.lowCutoff = 100;
    p.highCutoff = 1000;
    p.order = 10;
    DspFilter op(p);
    processBlocks(state, op);
}
BENCHMARK(BM_DspFilterOrder10)->Unit(benchmark::kMillisecond);

// Reference patterns: never on, on half of 20 samples, always on, on 3 of 1000.
void BM_Interleaved(benchmark::State &state)
{
    const Stream stream(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    InterleavedOperation op;
    for (auto _ : state)
        for (int b = 0; b < stream.samples.size(); ++b) {
            op.addReferenceData(stream.samples.at(b));
            op.processData(stream.reference.at(b));
        }
    countSamples(state, stream);
}
BENCHMARK(BM_Interleaved)->Args({0, 0})->Args({20, 10})->Args({1, 1})->Args({1000, 3})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
