// Ten minutes of a scope at its full rate (9972 points/s, about 6 million points): what the dock
// and the saver do with it. Baselines: the dock's 15 ms scroll pace for one replot of a full
// plot (700,000 points, drawn a few points per pixel column), 0.5 s for writing one 100,001-row
// CSV slice, and the resident memory after the first two minutes for the rest of the run.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/BenchMain.h"
#include "bench/BenchMemory.h"
#include "lightsource/ScopeAsyncSaver.h"
#include "lightsource/ScopeChannelView.h"
#include "lightsource/ScopePlot.h"

namespace {
constexpr double rate = 9972.0;


double voltage(long i)
{
    return 2.0 + 1.5 * std::sin(i * 0.001);
}

void BM_ReplotFullScopePlot(benchmark::State& state)
{
    ScopePlot plot;
    plot.resize(1200, 330);
    for (int i = 0; i < ScopePlot::maxPoints; ++i)
        plot.addData(i / rate, voltage(i));
    plot.setAutoscrollingWindowSize(80.0);
    plot.show();
    QApplication::processEvents();
    for (auto _ : state) {
        plot.updateScrollProgression();
        plot.replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["pace_ms"] = 15.0;
}
BENCHMARK(BM_ReplotFullScopePlot)->Unit(benchmark::kMillisecond);

void BM_WriteCsvSlice100001Rows(benchmark::State& state)
{
    QTemporaryDir dir;
    ScopeAsyncSaver saver;
    cv::Mat block(ScopeAsyncSaver::sliceRows + 1, 2, CV_64F);
    for (int r = 0; r < block.rows; ++r) {
        block.at<double>(r, 0) = r / rate;
        block.at<double>(r, 1) = voltage(r);
    }
    int n = 0;
    for (auto _ : state) {
        const QString file = dir.filePath(QStringLiteral("slice%1.csv").arg(n++));
        saver.resetForNewAcquisition(file);
        saver.addData(block, file); // more than 100,000 rows: written at once
        if (saver.bufferedRows() != 0)
            state.SkipWithError("the slice was not written");
    }
    state.counters["budget_ms"] = 500.0;
    state.SetItemsProcessed(state.iterations() * block.rows);
}
BENCHMARK(BM_WriteCsvSlice100001Rows)->Unit(benchmark::kMillisecond);

// Every point through the dock and into a recording, as the tab hands them over.
void BM_TenMinutesDockAndRecording(benchmark::State& state)
{
    const long total = long(rate * 600);
    for (auto _ : state) {
        QTemporaryDir dir;
        ScopeChannelView dock;
        ScopeAsyncSaver saver;
        QString reason;
        const QString file = ScopeChannelView::createRecordFile(dir.path(), &reason);
        saver.resetForNewAcquisition(file);
        double afterTwoMinutes = 0;
        double peak = 0;
        for (long i = 0; i < total; ++i) {
            const double t = i / rate;
            dock.receiveScopeData(t, voltage(i));
            cv::Mat point(1, 2, CV_64F);
            point.at<double>(0, 0) = t;
            point.at<double>(0, 1) = voltage(i);
            saver.addData(point, file);
            if (i % 100000 == 0) {
                const double rss = residentMiB();
                if (i >= long(rate * 120)) {
                    if (afterTwoMinutes == 0)
                        afterTwoMinutes = rss;
                    peak = std::max(peak, rss);
                }
            }
        }
        saver.saveDataOverflowed(dir.filePath(QStringLiteral("final.csv")), true);
        state.counters["rss_at_2min_MB"] = afterTwoMinutes;
        state.counters["rss_peak_after_2min_MB"] = peak;
        state.counters["plot_points"] = dock.plot()->graph(0)->dataCount();
    }
    state.SetItemsProcessed(state.iterations() * total);
}
BENCHMARK(BM_TenMinutesDockAndRecording)->Unit(benchmark::kSecond)->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv, [] {
        ScopeAsyncSaver::registerMetaTypes();
    });
}
