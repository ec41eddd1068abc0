// The trace plug-ins' hot paths on 10^7 points (2.8 hours at 1 kHz), each through the
// operation's own run (the cut, the calculation and the result trace at its times):
// - running-average ΔF/F0 over the whole trace, and ΔF/F0 against the fitted line;
// - the arithmetic A − B of two such traces on one time base (the run alone, see below);
// against the baseline of one plain pass over the points (a sum of the values).
// The peers' figures are numpy's A - B and scipy's uniform_filter1d on the same samples: with
// ORVEX_LUMAFLUX_INPUT=<file> set the two traces' values are written there (raw 64-bit floats,
// A's then B's) for time_traceops.py, which times numpy and scipy on them.

#include "plugins/Lumaflux/dfoverf/TracesDfOverFOperation.h"
#include "plugins/Sumvane/arithmetic/DataArithmeticOperation.h"
#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"
#include "bench/TracePass.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace {
const int kPoints = benchSmoke::size(10000000, 100000);
constexpr double kRate = 1000.0;

DataSeries bigTrace(unsigned seed, double offset)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal;
    QVector<QCPGraphData> points(kPoints);
    for (int i = 0; i < kPoints; ++i)
        points[i] = QCPGraphData(i / kRate, offset + std::sin(i * 1e-4) + 0.1 * normal(generator));
    DataSeries s;
    s.getData()->set(points, true);
    return s;
}

// The values of a trace appended to the peers' sample file, when one is asked for.
bool exportValues(const DataSeries& s, bool first)
{
    const char* path = std::getenv("ORVEX_LUMAFLUX_INPUT");
    if (!path)
        return true;
    FILE* file = std::fopen(path, first ? "wb" : "ab");
    if (!file)
        return false;
    bool written = true;
    for (auto it = s.getData()->constBegin(); written && it != s.getData()->constEnd(); ++it)
        written = std::fwrite(&it->value, sizeof(double), 1, file) == 1;
    return std::fclose(file) == 0 && written;
}

void dfOverF(benchmark::State& state, const QString& method)
{
    DataSeries a = bigTrace(55, 5.0);
    DataSeries::DataMap map{{QStringLiteral("A"), &a}};
    TracesDfOverFOperation op;
    const int end = int(kPoints / kRate);
    op.setAvailableHeaders({QStringLiteral("A")}, end);
    QWidget* form = op.optionsWidget();
    form->findChild<QComboBox*>(QStringLiteral("cb_f0_calc"))->setCurrentText(method);
    op.readOptions();
    for (auto _ : state) {
        operationData data;
        data.dataMap = &map;
        op.run(data);
        // constFirst and constData: first() and data() would detach the list the operation
        // still shares and time a copy of the result.
        if (data.series.size() != 1 || data.series.constFirst().size() != kPoints)
            state.SkipWithError("no result");
        benchmark::DoNotOptimize(data.series.constData());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}

void BM_DfOverFRunningAverage(benchmark::State& state)
{
    dfOverF(state, TracesDfOverFOperation::runningAverageText);
}
BENCHMARK(BM_DfOverFRunningAverage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(3));

void BM_DfOverFLine(benchmark::State& state)
{
    dfOverF(state, TracesDfOverFOperation::leastMeanSquaresText);
}
BENCHMARK(BM_DfOverFLine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(3));

// Times the operation's run alone: the calculation with the check that both traces lie on one
// time base, the result's new storage and its hand-over. Releasing the result is not timed,
// as the numpy baseline does not time releasing its own; the operation keeps a share of what
// it handed over until its next run, so each round has an operation of its own, made and
// dropped with the clock stopped.
void BM_ArithmeticSubtraction(benchmark::State& state)
{
    DataSeries a = bigTrace(55, 5.0);
    DataSeries b = bigTrace(56, 3.0);
    if (!exportValues(a, true) || !exportValues(b, false))
        state.SkipWithError("the samples could not be written for the numpy baseline");
    DataSeries::DataMap map{{QStringLiteral("A"), &a}, {QStringLiteral("B"), &b}};
    for (auto _ : state) {
        state.PauseTiming();
        auto op = std::make_unique<DataArithmeticOperation>();
        op->setAvailableHeaders({QStringLiteral("A"), QStringLiteral("B")}, int(kPoints / kRate));
        QWidget* form = op->optionsWidget();
        form->findChild<QComboBox*>(QStringLiteral("cb_operand_1"))->setCurrentText(QStringLiteral("A"));
        form->findChild<QComboBox*>(QStringLiteral("cb_operand_2"))->setCurrentText(QStringLiteral("B"));
        form->findChild<QComboBox*>(QStringLiteral("cb_operation"))->setCurrentText(QStringLiteral("-"));
        auto data = std::make_unique<operationData>();
        data->dataMap = &map;
        state.ResumeTiming();

        op->run(*data);
        // constFirst and constData: first() and data() would detach the list the operation
        // still shares and time a copy of the result.
        if (data->series.size() != 1 || data->series.constFirst().size() != kPoints)
            state.SkipWithError("no result");
        benchmark::DoNotOptimize(data->series.constData());

        state.PauseTiming();
        data.reset();
        op.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_ArithmeticSubtraction)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(benchSmoke::iterations(10));

// Baseline: one plain pass over the points of one trace.
void BM_PlainPass(benchmark::State& state)
{
    plainPass(state, bigTrace(55, 5.0), kPoints);
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(3));
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
