// Batches through the operation queue.
//  - BM_Batch/concurrent vs BM_Batch/sequential: 200 files of an operation that burns a
//    fixed amount of CPU per file; the ratio of wall times is the speed-up the pool gives
//    (ideally near the core count).
//  - BM_QueueCost: 200 files of an operation that does nothing; the time per file is the
//    queue's own cost (task start, map handling, signals).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThreadPool>

#include <atomic>

#include "bench/BenchMain.h"
#include "pluginframework/OperationQueue.h"

namespace {
class CpuOperation : public Operation
{
public:
    CpuOperation(int iterations, bool concurrent) : mIterations(iterations)
    {
        mRunsConcurrently = concurrent;
    }
    void process(QString& file) override
    {
        // A fixed amount of computation per file (not a sleep, not a time budget): the
        // pool's threads must really compute, and a busy machine shows as longer times.
        double x = 1.0;
        for (int i = 0; i < mIterations; ++i)
            x = x * 1.0000001 + 1e-9;
        mSink.store(x > 0.0);
        file += QStringLiteral("_p");
    }
    void run(operationData&) override {}
    QWidget* optionsWidget() override { return nullptr; }
    QWidget* batchOptionsWidget() override { return nullptr; }
    void readOptions() override {}

private:
    int mIterations;
    std::atomic_bool mSink{false};
};

QStringList files(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("/data/batch/file_%1.tif").arg(i, 4, 10, QLatin1Char('0'));
    return out;
}

void runBatch(benchmark::State& state, int iterations, bool concurrent)
{
    const QStringList paths = files(200);
    OperationQueue queue;
    for (auto _ : state) {
        auto op = QSharedPointer<CpuOperation>::create(iterations, concurrent);
        queue.setOperations({op});
        queue.setFileCount(paths.size());
        queue.startBatchForFilenames(paths);
    }
    state.SetItemsProcessed(state.iterations() * paths.size());
    state.counters["threads"] = QThreadPool::globalInstance()->maxThreadCount();
}
} // namespace

// About 2 ms of one core per file on the development machine.
constexpr int kWorkPerFile = 500000;

static void BM_BatchConcurrent(benchmark::State& state) { runBatch(state, kWorkPerFile, true); }
static void BM_BatchSequential(benchmark::State& state) { runBatch(state, kWorkPerFile, false); }
static void BM_QueueCostConcurrent(benchmark::State& state) { runBatch(state, 0, true); }
static void BM_QueueCostSequential(benchmark::State& state) { runBatch(state, 0, false); }

BENCHMARK(BM_BatchConcurrent)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BatchSequential)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueueCostConcurrent)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_QueueCostSequential)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
