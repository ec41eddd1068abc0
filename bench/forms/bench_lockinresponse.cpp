// One drawing of the HDMI lock-in filter's response at the default rate (12166 samples per
// second, 1001 taps, 6083 frequencies), in milliseconds per response: the direct sum of about
// 12 million sines and cosines against equal computations (the program's three ways: the
// table, the split transform and the library's DFT of the folded coefficients, which the form
// takes at this rate), and the form's whole redraw (design, response and replot) as one edit
// of the cut-off does it. Each variant reports its
// largest difference from the direct sum (counter "maxDiffDb", over the points above -150 dB,
// and "maxDiffAllDb" over every point).
#include <QApplication>
#include <QDoubleSpinBox>
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/BenchMain.h"
#include "consolewidgets/HdmiLockInFilterSettingWidget.h"
#include "consolewidgets/LockInFilterDesign.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"

namespace {

constexpr int rate = 12166;
constexpr double cutoff = 12.0;

const QVector<double>& coefficients()
{
    static const QVector<double> c = nsLockInFilter::designLowPass(cutoff, rate, 1001);
    return c;
}

const QVector<double>& direct()
{
    static const QVector<double> d = nsLockInFilter::responseDbDirect(coefficients(), rate);
    return d;
}

void reportDifference(benchmark::State& state, const QVector<double>& values)
{
    const QVector<double>& reference = direct();
    double worst = 0, worstAll = 0;
    for (int f = 0; f < reference.size(); ++f) {
        const double d = std::abs(values[f] - reference[f]);
        worstAll = std::max(worstAll, d);
        if (reference[f] > -150)
            worst = std::max(worst, d);
    }
    state.counters["maxDiffDb"] = worst;
    state.counters["maxDiffAllDb"] = worstAll;
}

void BM_DirectSum(benchmark::State& state)
{
    QVector<double> db;
    for (auto _ : state) {
        db = nsLockInFilter::responseDbDirect(coefficients(), rate);
        benchmark::DoNotOptimize(db.data());
    }
    reportDifference(state, db);
}
BENCHMARK(BM_DirectSum)->Unit(benchmark::kMillisecond);

void BM_FoldedCosineTable(benchmark::State& state)
{
    QVector<double> db;
    for (auto _ : state) {
        db = nsLockInFilter::responseDbByTable(coefficients(), rate);
        benchmark::DoNotOptimize(db.data());
    }
    reportDifference(state, db);
}
BENCHMARK(BM_FoldedCosineTable)->Unit(benchmark::kMillisecond);

void BM_FoldedSplitTransform(benchmark::State& state)
{
    QVector<double> db;
    for (auto _ : state) {
        db = nsLockInFilter::responseDbByTransform(coefficients(), rate);
        benchmark::DoNotOptimize(db.data());
    }
    reportDifference(state, db);
}
BENCHMARK(BM_FoldedSplitTransform)->Unit(benchmark::kMillisecond);

// What the form draws from (responseDb's way at this rate).
void BM_FoldedDft(benchmark::State& state)
{
    QVector<double> db;
    for (auto _ : state) {
        db = nsLockInFilter::responseDbByDft(coefficients(), rate);
        benchmark::DoNotOptimize(db.data());
    }
    reportDifference(state, db);
}
BENCHMARK(BM_FoldedDft)->Unit(benchmark::kMillisecond);

// What the user waits for: design, response and the plot redrawn, as one edit of the cut-off
// does on the form.
void BM_FormRedraw(benchmark::State& state)
{
    const auto global = QSharedPointer<HdmiGlobalSettings>::create();
    global->setAcquisitionRate(rate);
    HdmiLockInFilterSettingWidget form(2, global);
    form.resize(254, 381);
    form.setSettings(QSharedPointer<HdmiSettings>::create());
    for (auto _ : state)
        form.onUpdateResponseFilter();
}
BENCHMARK(BM_FormRedraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
