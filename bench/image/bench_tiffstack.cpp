// TIFF stack writing against a plain write of the same bytes to the same disk, and the cost of
// the last batch of a long stack against its first (the saver reopens the stack per batch).
//
// Files go to ORVEX_BENCH_DIR, else to the system's temporary folder.
#include "TiffStackWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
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
        std::FILE* f = std::fopen(QFile::encodeName(name).constData(), "wb");
        for (const auto& frame : frames) {
            const cv::Mat m = frame->getMat();
            std::fwrite(m.data, 1, m.total() * m.elemSize(), f);
        }
        std::fclose(f);
        if (sync)
            syncFile(name);
    }
    QFile::remove(name);
    state.SetBytesProcessed(state.iterations() * kBatch * qint64(kFrameSize) * kFrameSize * 2);
}
BENCHMARK(BM_PlainWriteBatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 5000-frame stack written in batches of 100 frames, each reopening the stack. The last
// batch must cost no more than twice the first: appending may not slow down as the stack grows.
// Argument: frame side in pixels.
void BM_TiffStack5000Frames(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    constexpr int kFrames = 5000;
    constexpr int kPerBatch = 100;
    const auto frames = makeFrames(kPerBatch, side);
    const QString name = benchFolder() + QStringLiteral("/long.tif");
    QVector<double> batchMs;
    for (auto _ : state) {
        QFile::remove(name);
        batchMs.clear();
        TiffStackWriter writer(name, true);
        writer.close();
        for (int b = 0; b < kFrames / kPerBatch; ++b) {
            QElapsedTimer clock;
            clock.start();
            writer.open(name);
            for (const auto& frame : frames) {
                if (!writer.writeImage(frame)) {
                    state.SkipWithError(writer.errorString().toLocal8Bit().constData());
                    return;
                }
            }
            writer.close();
            batchMs.append(clock.nsecsElapsed() / 1e6);
        }
        if (writer.pageCount() != kFrames)
            state.SkipWithError("page count is wrong");
    }
    QFile::remove(name);
    const auto mean = [](const double* first, const double* last) {
        return std::accumulate(first, last, 0.0) / double(last - first);
    };
    const double first = batchMs.first();
    const double lastOne = batchMs.last();
    const double firstFive = mean(batchMs.constData(), batchMs.constData() + 5);
    const double lastFive = mean(batchMs.constData() + batchMs.size() - 5, batchMs.constData() + batchMs.size());
    state.counters["first_batch_ms"] = first;
    state.counters["last_batch_ms"] = lastOne;
    state.counters["last_over_first"] = lastOne / first;
    state.counters["last5_over_first5"] = lastFive / firstFive;
    if (lastFive > 2.0 * firstFive)
        state.SkipWithError("the last batches are more than twice as slow as the first ones");
}
BENCHMARK(BM_TiffStack5000Frames)->Arg(256)->Arg(512)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
