// TIFF stack writing against a plain write of the same bytes to the same disk, and the cost of
// the last batch of a long stack against its first (the saver reopens the stack per batch).
//
// Files go to ORVEX_BENCH_DIR, else to the system's temporary folder.
#include "image/TiffStackWriter.h"
#include "bench/BenchMemory.h"
#include "bench/BenchSmoke.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <numeric>
#include <unistd.h>

namespace {

QString benchFolder()
{
    static QTemporaryDir dir(qEnvironmentVariableIsSet("ORVEX_BENCH_DIR")
                                 ? qEnvironmentVariable("ORVEX_BENCH_DIR") + QStringLiteral("/tiffbench-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tiffbench-XXXXXX"));
    return dir.path();
}

QVector<QSharedPointer<Image>> makeFrames(int count, int size)
{
    QVector<QSharedPointer<Image>> frames;
    for (int i = 0; i < count; ++i) {
        cv::Mat m(size, size, CV_16UC1);
        cv::randu(m, cv::Scalar(0), cv::Scalar(4096));
        auto frame = QSharedPointer<Image>::create();
        frame->setMat(m);
        frame->setExposure(50);
        frame->setGain(1);
        frame->setLedPower(30);
        frame->setTimestamp(QString::number(i * 50));
        frame->setSystemTimestamp(QStringLiteral("14:03:07.125"));
        frames.append(frame);
    }
    return frames;
}

void syncFile(const QString& name)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The frames' pixel bytes written with stdio, one frame per call (mode "wb" or "ab").
void writeRaw(const QString& name, const QVector<QSharedPointer<Image>>& frames, const char* mode)
{
    std::FILE* f = std::fopen(QFile::encodeName(name).constData(), mode);
    for (const auto& frame : frames) {
        const cv::Mat m = frame->getMat();
        std::fwrite(m.data, 1, m.total() * m.elemSize(), f);
    }
    std::fclose(f);
}

constexpr int kBatch = 20;
constexpr int kFrameSize = 1024;

// One batch of 1024 x 1024 16-bit frames as the saver writes it: open, pages, close.
// Argument: 1 = the file is synced to the disk before the clock stops.
void BM_TiffStackBatch(benchmark::State& state)
{
    const bool sync = state.range(0) != 0;
    const auto frames = makeFrames(kBatch, kFrameSize);
    const QString name = benchFolder() + QStringLiteral("/stack.tif");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(name);
        state.ResumeTiming();
        TiffStackWriter writer(name, true);
        for (const auto& frame : frames) {
            if (!writer.writeImage(frame)) {
                state.SkipWithError(writer.errorString().toLocal8Bit().constData());
                return;
            }
        }
        writer.close();
        if (sync)
            syncFile(name);
    }
    QFile::remove(name);
    state.SetBytesProcessed(state.iterations() * kBatch * qint64(kFrameSize) * kFrameSize * 2);
}
BENCHMARK(BM_TiffStackBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same pixel bytes written with stdio, one frame per call.
void BM_PlainWriteBatch(benchmark::State& state)
{
    const bool sync = state.range(0) != 0;
    const auto frames = makeFrames(kBatch, kFrameSize);
    const QString name = benchFolder() + QStringLiteral("/plain.raw");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(name);
        state.ResumeTiming();
        writeRaw(name, frames, "wb");
        if (sync)
            syncFile(name);
    }
    QFile::remove(name);
    state.SetBytesProcessed(state.iterations() * kBatch * qint64(kFrameSize) * kFrameSize * 2);
}
BENCHMARK(BM_PlainWriteBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double meanOf(const QVector<double>& v, int from, int count)
{
    return std::accumulate(v.constBegin() + from, v.constBegin() + from + count, 0.0) / count;
}

// Reports first and last batch costs. Wall time includes the kernel's write-back of dirty
// pages, which slows any long write on a busy disk; the thread's CPU time is what the writer
// itself spends, so the check is made on it.
void reportBatches(benchmark::State& state, const QVector<double>& wallMs, const QVector<double>& cpuMs, bool check)
{
    const int n = wallMs.size();
    state.counters["first_batch_ms"] = wallMs.first();
    state.counters["last_batch_ms"] = wallMs.last();
    state.counters["wall_last5_over_first5"] = meanOf(wallMs, n - 5, 5) / meanOf(wallMs, 0, 5);
    state.counters["cpu_first5_ms"] = meanOf(cpuMs, 0, 5);
    state.counters["cpu_last5_ms"] = meanOf(cpuMs, n - 5, 5);
    const double cpuRatio = meanOf(cpuMs, n - 5, 5) / meanOf(cpuMs, 0, 5);
    state.counters["cpu_last5_over_first5"] = cpuRatio;
    // The suite's brief run of every benchmark (loaded, one iteration) cannot judge a ratio of times.
    if (check && cpuRatio > 2.0 && !benchSmoke::on())
        state.SkipWithError("the last batches cost more than twice the first ones");
}

constexpr int kLongFrames = 5000;
constexpr int kPerBatch = 100;

// Times writeBatch() for each batch of a long stack, wall and the thread's CPU, into the two
// lists (emptied first); false when a batch fails (it has said why).
template <typename WriteBatch>
bool timeBatches(QVector<double>& wallMs, QVector<double>& cpuMs, WriteBatch&& writeBatch)
{
    wallMs.clear();
    cpuMs.clear();
    for (int b = 0; b < kLongFrames / kPerBatch; ++b) {
        QElapsedTimer clock;
        clock.start();
        const double cpu = threadCpuMs();
        if (!writeBatch())
            return false;
        cpuMs.append(threadCpuMs() - cpu);
        wallMs.append(clock.nsecsElapsed() / 1e6);
    }
    return true;
}

// A 5000-frame stack written in batches of 100 frames, each reopening the stack as the saver
// does. The last batches must cost no more than twice the first: appending may not slow down
// as the stack grows. Argument: frame side in pixels.
void BM_TiffStack5000Frames(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const auto frames = makeFrames(kPerBatch, side);
    const QString name = benchFolder() + QStringLiteral("/long.tif");
    QVector<double> wallMs;
    QVector<double> cpuMs;
    for (auto _ : state) {
        QFile::remove(name);
        TiffStackWriter writer(name, true);
        writer.close();
        const bool written = timeBatches(wallMs, cpuMs, [&] {
            writer.open(name);
            for (const auto& frame : frames) {
                if (!writer.writeImage(frame)) {
                    state.SkipWithError(writer.errorString().toLocal8Bit().constData());
                    return false;
                }
            }
            writer.close();
            return true;
        });
        if (!written)
            return;
        if (writer.pageCount() != kLongFrames)
            state.SkipWithError("page count is wrong");
    }
    QFile::remove(name);
    reportBatches(state, wallMs, cpuMs, true);
}
BENCHMARK(BM_TiffStack5000Frames)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes appended with stdio in the same batches: how much of any slow-down is the disk.
void BM_PlainWrite5000Frames(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const auto frames = makeFrames(kPerBatch, side);
    const QString name = benchFolder() + QStringLiteral("/long.raw");
    QVector<double> wallMs;
    QVector<double> cpuMs;
    for (auto _ : state) {
        QFile::remove(name);
        timeBatches(wallMs, cpuMs, [&] {
            writeRaw(name, frames, "ab");
            return true;
        });
    }
    QFile::remove(name);
    reportBatches(state, wallMs, cpuMs, false);
}
BENCHMARK(BM_PlainWrite5000Frames)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
