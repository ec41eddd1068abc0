// A decimation batch over 100 small analysis files (two traces of 1000 points each).
//  - BM_DecimationBatch: the whole batch through the operation queue, per file: header
//    check, load, decimation, naming and writing the result file.
//  - BM_LoaderRead: the loader's own read of the same files (every trace group), per file.
// The difference per file is what the trace operation adds to reading (aim: below 10 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include "bench/BenchMain.h"
#include "bench/BenchFolder.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/OperationQueue.h"
#include "plugins/Sumvane/decimation/DecimationOperation.h"
#include "tests/traceops/TraceFixtures.h"

namespace {
constexpr int kFiles = 100;
constexpr int kPoints = 1000;

const QStringList& inputs()
{
    // A static local: the first benchmark to call this writes the files and a later one reuses
    // them. Both call it ahead of their timed loop, so the writing is never measured.
    static const QStringList paths = [] {
        QStringList list;
        QVector<double> a, b;
        for (int i = 0; i < kPoints; ++i) {
            a << std::sin(i * 0.01);
            b << i * 0.5;
        }
        for (int f = 0; f < kFiles; ++f) {
            // Padded to three digits, so the names run from rec000 to rec099.
            const QString path = scratchFolder().filePath(QStringLiteral("rec%1.orvex").arg(f, 3, 10, QLatin1Char('0')));
            fixtures::writeAnalysisFile(path, fixtures::seconds(kPoints), {{QStringLiteral("A"), a}, {QStringLiteral("B"), b}});
            list << path;
        }
        return list;
    }();
    return paths;
}

void removeResults()
{
    QDir dir(scratchFolder().path());
    // The inputs lack the _Decimation part, so they survive. The star after it also takes names
    // with something appended.
    for (const QString& name : dir.entryList({QStringLiteral("*_Decimation*.orvex")}, QDir::Files))
        dir.remove(name);
}

void BM_DecimationBatch(benchmark::State& state)
{
    const QStringList files = inputs();
    for (auto _ : state) {
        // Clearing old results and building a fresh operation and queue stay off the clock,
        // leaving only the batch call timed.
        state.PauseTiming();
        removeResults();
        auto op = QSharedPointer<DecimationOperation>::create();
        op->setHeaders({QStringLiteral("A"), QStringLiteral("B")});
        // selectAll reaches only rows already in the list, so it comes after the headers are set.
        op->batchOptionsWidget()->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
        OperationQueue queue;
        queue.setOperations({op});
        queue.setFileCount(files.size());
        state.ResumeTiming();
        queue.startBatchForFilenames(files);
    }
    // An item is a file here and in BM_LoaderRead, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kFiles);
    // The loop clears results before each run, so those of the last run are still there.
    removeResults();
}

void BM_LoaderRead(benchmark::State& state)
{
    const QStringList files = inputs();
    // One loader serves all files and iterations, so its construction is not timed.
    MultitraceProcessor loader;
    HeaderMap headers;
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("A"));
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("B"));
    qint64 points = 0;
    // The signal is overloaded, so qOverload names the form carrying points and series. With both
    // traces delivered, a pass adds 100 x 2 x 1000 = 200 000 points.
    QObject::connect(&loader, qOverload<QVector<QVector<QPointF>>, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading),
                     [&](const QVector<QVector<QPointF>>& data, const QVector<DataSeries>&) {
                         for (const auto& list : data)
                             points += list.size();
                     });
    for (auto _ : state) {
        for (const QString& file : files)
            loader.loadTraceDatafromAnalysis(file, headers);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    benchmark::DoNotOptimize(points);
}
} // namespace

// Wall time, since the main thread's CPU time would miss waits on the disk and work on other
// threads.
BENCHMARK(BM_DecimationBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoaderRead)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
