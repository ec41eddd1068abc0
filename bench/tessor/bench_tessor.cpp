// ΔF/F0 of a stack at the size a lab records: 1000 frames of 512 x 512 (ORVEX_BENCH_FRAMES
// sets the count). The file path reads the stack three times and writes it once, so its
// floor is exactly that through the data-file layer (BM_ThreeReadsOneWrite); the ratio of
// the two times is the cost of the arithmetic. The in-memory path's peak resident memory
// per frame is reported against the 3 x 0.775 MiB per frame it asks the memory check for.
// BM_DfOverFInMemory/<ours> times the in-memory path on 200 frames (fewer when
// ORVEX_BENCH_FRAMES asks for fewer): 1 the operation's
// (frame by frame, as the file path), 0 the baseline, the whole-stack matrix steps (one row
// per pixel, one column per frame) the operation ran before.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include "bench/BenchMain.h"
#include "bench/BenchMemory.h"
#include "bench/BenchSmoke.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "pluginframework/ImageStackFiles.h"
#include "common/SystemMemory.h"
#include "plugins/Tessor/operations/DfOverFOperation.h"
#include "tests/support/NoiseFrames.h"

namespace {

constexpr int kSide = 512;

const int kFrames = benchSmoke::frames(1000);

QList<Image> makeFrames(int count)
{
    return noiseFrames(count, kSide, kSide, 50, 800, 1200);
}

struct StackFile
{
    QTemporaryDir dir;
    QString path;
    StackFile()
    {
        path = dir.filePath(QStringLiteral("stack.orvex"));
        HDF5MicroscopeManager manager;
        manager.createFile(path);
        // Written in slices so that the whole stack is never held at once.
        const int n = kFrames;
        for (int first = 0; first < n; first += 50)
            manager.saveImages(makeFrames(qMin(50, n - first)));
        manager.closeFile();
    }
};

StackFile& stackFile()
{
    static StackFile file;
    return file;
}

void BM_DfOverFFilePath(benchmark::State& state)
{
    const QString input = stackFile().path;
    for (auto _ : state) {
        DfOverFOperation op;
        QString file = input;
        op.process(file);
        state.PauseTiming();
        QFile::remove(file);
        state.ResumeTiming();
    }
    state.counters["frames"] = kFrames;
    state.counters["ms_per_frame"] = benchmark::Counter(double(kFrames) / 1000.0,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ThreeReadsOneWrite(benchmark::State& state)
{
    const QString input = stackFile().path;
    for (auto _ : state) {
        double checksum = 0;
        for (int pass = 0; pass < 3; ++pass) {
            ImageStackReader reader(input);
            for (int i = 0; i < reader.count(); ++i)
                checksum += reader.frame(i).getMat().at<ushort>(0, 0);
        }
        ImageStackReader reader(input);
        const QString out = QFileInfo(input).absolutePath() + QStringLiteral("/copy.orvex");
        HDF5MicroscopeManager writer;
        writer.createFile(out);
        for (int i = 0; i < reader.count(); ++i)
            writer.saveImage(QSharedPointer<Image>::create(reader.frame(i)));
        writer.closeFile();
        benchmark::DoNotOptimize(checksum);
        state.PauseTiming();
        QFile::remove(out);
        state.ResumeTiming();
    }
}

void BM_DfOverFInMemoryPeak(benchmark::State& state)
{
    const int n = int(state.range(0));
    double perFrameMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<Image> frames = makeFrames(n);
        perFrameMiB = peakMiBPerFrame(state, n, kSide, [&] {
            DfOverFOperation op;
            op.processImages(frames);
        });
        frames.clear();
        state.ResumeTiming();
    }
    state.counters["peak_MiB_per_frame"] = perFrameMiB;
    state.counters["asked_MiB_per_frame"] = 3 * 0.775;
}

void BM_DfOverFInMemory(benchmark::State& state)
{
    const bool ours = state.range(0) != 0;
    const int n = std::min(kFrames, 200);
    const QList<Image> frames = makeFrames(n);
    for (auto _ : state) {
        QList<Image> work = frames;
        if (ours) {
            DfOverFOperation op;
            op.processImages(work);
        } else {
            DfOverFOperation op;
            QList<Image> copy = work;
            cv::Mat matrix = op.imagesToMatrix(copy, 1, cv::Rect(0, 0, kSide, kSide));
            DfOverFOperation::removeGlobalTemporalVariations(matrix);
            DfOverFOperation::computeDfOverF(matrix);
            work = DfOverFOperation::matrixToImages(matrix, work);
        }
        benchmark::DoNotOptimize(work.first().getMat().data);
    }
    state.counters["frames"] = n;
    state.counters["ms_per_frame"] =
        benchmark::Counter(double(n) / 1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_DfOverFInMemory)->ArgName("ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DfOverFFilePath)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ThreeReadsOneWrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DfOverFInMemoryPeak)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The operation owns its options form, so a widget application is needed (no screen).
    return runBenchmarks<QApplication>(argc, argv, [] {
        // The memory check always grants: the in-memory path is measured as it is.
        SystemMemory::setMeminfoPath(QStringLiteral("/nonexistent"));
    });
}
