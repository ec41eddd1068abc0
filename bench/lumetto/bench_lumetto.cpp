// The photometry analyzer, offscreen.
//  - BM_AddDataAndFirstReplot: one trace of 10^7 samples (10 kHz for 1000 s) handed to a
//    fresh window with addData, then the first replot of the trace plot and of the time
//    strip; against 100 ms.
//  - BM_Batch: a batch of one decimation over 100 CSV recordings (two traces of 2000
//    samples), through the analyzer's own batch list (conversion, decimation, conversion to
//    CSV) and its operation queue, until the queue says the batch is over.
//  - BM_LoadAndSave: the same 100 files each loaded with the analyzer's loader and saved
//    as CSV by its saver; the baseline of BM_Batch.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>

#include "bench/BenchMain.h"
#include "bench/BenchFolder.h"
#include "pluginframework/MultitraceAnalyzerView.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/OperationQueue.h"
#include "pluginframework/QCPProcessing.h"
#include "plugins/Lumetto/analyzer/Lumetto.h"
#include "plugins/Sumvane/decimation/DecimationOperation.h"
#include "tests/support/ScriptedPrompt.h"

namespace {
// At the 0.1 ms spacing longTrace gives them, these samples run from 0 to 999.9999 s.
constexpr int kSamples = 10000000;
constexpr int kFiles = 100;
constexpr int kFilePoints = 2000;

// Builds the trace on the first call and keeps it in a static, so later calls return the same
// container. The views therefore get shared data, and a change made to it in one round would show
// in the next.
QSharedPointer<QCPGraphDataContainer> longTrace()
{
    static QSharedPointer<QCPGraphDataContainer> data = [] {
        QVector<QCPGraphData> points(kSamples);
        for (int i = 0; i < kSamples; ++i) {
            const double t = i * 1e-4;
            points[i] = QCPGraphData(t, std::sin(t * 2.0) + 0.1 * std::sin(t * 97.0));
        }
        auto container = QSharedPointer<QCPGraphDataContainer>::create();
        // The true tells the container that the points are already sorted by time, which holds
        // because t grows with i; it skips a sort of the whole trace.
        container->set(points, true);
        return container;
    }();
    return data;
}

void BM_AddDataAndFirstReplot(benchmark::State& state)
{
    // Fetched before the loop so that generating the samples is never part of the measured time.
    const QSharedPointer<QCPGraphDataContainer> data = longTrace();
    double addMs = 0;
    double replotMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* view = new MultitraceAnalyzerView;
        view->resize(1400, 900);
        view->show();
        // Handles the events from showing the window while the clock is stopped, so the timed part
        // starts with a window already on screen.
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        view->addData(data, QStringLiteral("Fiber_1 470 nm"));
        addMs += clock.nsecsElapsed() / 1e6;
        clock.restart();
        // rpImmediateRefresh draws within the call; a queued replot would return at once and leave
        // the drawing out of replotMs.
        view->form()->qcp_master->replot(QCustomPlot::rpImmediateRefresh);
        view->form()->qcp_xAxis->replot(QCustomPlot::rpImmediateRefresh);
        replotMs += clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        delete view;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["samples"] = kSamples;
    // Where the time goes: addData itself (it rescales and draws the plot once) and the replot after it.
    state.counters["addData_ms"] = addMs / double(state.iterations());
    // The sums cover all rounds, so dividing by the iteration count gives the mean per round.
    state.counters["replot_ms"] = replotMs / double(state.iterations());
}
BENCHMARK(BM_AddDataAndFirstReplot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Writes the recordings once per process and returns their paths. Later calls do not recreate
// them, so whatever cleans the folder must leave them in place.
const QStringList& inputs()
{
    static const QStringList paths = [] {
        QStringList list;
        QDir().mkpath(scratchFolder().filePath(QStringLiteral("in")));
        for (int f = 0; f < kFiles; ++f) {
            // The number is padded to three digits, giving rec000.csv to rec099.csv. removeResults
            // recognises inputs by the rec prefix and the lack of an underscore, so a new naming
            // scheme has to be changed there too.
            const QString path = scratchFolder().filePath(QStringLiteral("in/rec%1.csv").arg(f, 3, 10, QLatin1Char('0')));
            QFile file(path);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            QByteArray text("Time(s),A,B\n");
            // One row per 10 ms: time, a sine for A and a ramp for B. Row 100, for example, is
            // 1,0.8414709848,50.
            for (int i = 0; i < kFilePoints; ++i)
                text += QByteArray::number(i * 0.01, 'g', 10) + ',' + QByteArray::number(std::sin(i * 0.01), 'g', 10)
                        + ',' + QByteArray::number(i * 0.5, 'g', 10) + '\n';
            file.write(text);
            list << path;
        }
        return list;
    }();
    return paths;
}

// Everything but the inputs goes before each run.
void removeResults()
{
    QDir dir(scratchFolder().filePath(QStringLiteral("in")));
    for (const QString& name : dir.entryList(QDir::Files)) {
        // rec007.csv stays, while rec007_Decimation.csv goes because of its underscore.
        if (!name.startsWith(QLatin1String("rec")) || name.contains(QLatin1Char('_')))
            dir.remove(name);
    }
    QDir(scratchFolder().filePath(QStringLiteral("out"))).removeRecursively();
}

void BM_Batch(benchmark::State& state)
{
    const QStringList files = inputs();
    ScriptedPrompt prompt; // the "Finished" box answers at once
    Lumetto lumetto;
    lumetto.initialize();
    lumetto.setDestinationType(QStringLiteral(".csv"));
    int failures = 0;
    for (auto _ : state) {
        state.PauseTiming();
        removeResults();
        // Each round gets a new operation, set up with the clock stopped, so only the batch itself
        // is timed.
        auto decimation = QSharedPointer<DecimationOperation>::create();
        decimation->setHeaders({QStringLiteral("A"), QStringLiteral("B")});
        decimation->batchOptionsWidget()->findChild<QListWidget*>(QStringLiteral("list_Frames"))->selectAll();
        const QList<QSharedPointer<Operation>> operations = lumetto.addConversionOperations(
            {decimation}, {QStringLiteral("Time(s)"), QStringLiteral("A"), QStringLiteral("B")});
        // From here on the list returned by addConversionOperations is used, not the bare
        // decimation, so that the conversions are prepared, connected and started with it.
        lumetto.prepareTraceOperations(operations);
        lumetto.connectOperations(operations);
        QEventLoop loop;
        // Connected before startBatch, so the loop is already listening when the queue reports its
        // end.
        QObject::connect(lumetto.operationQueue(), &OperationQueue::finishBatchWithMsg, &loop, &QEventLoop::quit);
        // Ends the wait after ten minutes if the queue never reports. The loop is the timer's
        // receiver, so a shot still pending when the loop is destroyed does nothing.
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        lumetto.startBatch(operations, files);
        loop.exec();
        state.PauseTiming();
        // The comparison is evaluated first, so a round adds 1 if its number of results differs
        // from kFiles and 0 otherwise: 99 files out of 100 add 1. removeResults ran before the
        // round, so results of an earlier one are not counted.
        failures += QDir(scratchFolder().filePath(QStringLiteral("in")))
                        .entryList({QStringLiteral("*_Decimation.csv")}, QDir::Files)
                        .size() != kFiles;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["files"] = kFiles;
    state.counters["runs_missing_results"] = failures;
    removeResults();
}
BENCHMARK(BM_Batch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_LoadAndSave(benchmark::State& state)
{
    const QStringList files = inputs();
    // Needed on every call, since removeResults deletes the whole out folder.
    QDir().mkpath(scratchFolder().filePath(QStringLiteral("out")));
    MultitraceProcessor processor;
    QVector<QVector<QPointF>> loaded;
    // The lambda has no receiver object, so it runs directly in the emitting call. The loop below
    // reads loaded straight after loadData and runs no event loop, so it relies on the signal
    // coming before loadData returns.
    QObject::connect(&processor, qOverload<QVector<QVector<QPointF>>>(&MultitraceProcessor::finishedLoading),
                     [&loaded](const QVector<QVector<QPointF>>& data) { loaded = data; });
    for (auto _ : state) {
        for (const QString& path : files) {
            // Without this, a file that delivers nothing would be saved with the previous file's
            // traces. With it, value() yields empty vectors instead.
            loaded.clear();
            // Column 0 is the time and 1 and 2 are the traces, so the result is read as A at index
            // 0 and B at index 1.
            processor.loadData(path, {0, 1, 2});
            DataSeries a, b;
            a.setData(loaded.value(0));
            a.setHeader(QStringLiteral("A"));
            b.setData(loaded.value(1));
            b.setHeader(QStringLiteral("B"));
            // The map holds pointers to the two local series, which live only until the end of
            // this pass.
            DataSeries::DataMap map{{QStringLiteral("A"), &a}, {QStringLiteral("B"), &b}};
            processor.saveData(scratchFolder().filePath(QStringLiteral("out/") + QFileInfo(path).fileName()), &map,
                               {QStringLiteral("A"), QStringLiteral("B")});
        }
    }
    state.counters["files"] = kFiles;
    removeResults();
}
BENCHMARK(BM_LoadAndSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
} // namespace

int main(int argc, char** argv)
{
    // The benchmarks create widgets, so they need a QApplication and not just a QCoreApplication.
    return runBenchmarks<QApplication>(argc, argv);
}
