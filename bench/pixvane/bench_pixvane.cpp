// The image analyzer's numbers at the size a lab records: traces of 20 regions over 1000
// frames of 1024 x 1024 (2 GB of pixels), from memory and from a data file read frame by
// frame, against one plain pass over the same pixels; and TIFF stack reading against reading
// the file's bytes. ORVEX_BENCH_FRAMES sets the frame count (default 1000). Bytes per second
// are pixel bytes for the in-memory cases and the bytes the process read for the from-file
// cases (frames_read, frames_traced: the frames behind them).
//
// Before timing, the region traces (the mean over each region's filled area, outline
// included) are checked against one filled OpenCV mask per frame and region (the
// straightforward computation): the trace files must be byte-identical.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <memory>

#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"
#include "bench/BenchMemory.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "tests/support/NoiseFrames.h"

namespace {

constexpr int kSide = 1024;
constexpr int kRegions = 20;

const int kFrames = benchSmoke::frames(1000);

struct Stack
{
    QTemporaryDir dir;
    QList<Image> frames;
    QVector<Contour> regions;
    QString dataFile;
    QString tiffFile;
};

QVector<Contour> makeRegions()
{
    QVector<Contour> regions;
    cv::RNG rng(20);
    for (int r = 0; r < kRegions; ++r) {
        // Cells: polygons of about 40 pixels across, as drawn freehand or found.
        const int cx = 60 + rng.uniform(0, kSide - 120);
        const int cy = 60 + rng.uniform(0, kSide - 120);
        QVector<QPoint> points;
        for (int k = 0; k < 24; ++k) {
            const double a = k * 2 * CV_PI / 24;
            const double radius = 18 + rng.uniform(0, 6);
            points.append(QPoint(cx + int(radius * std::cos(a)), cy + int(radius * std::sin(a))));
        }
        Contour c;
        c.setPoints(points);
        regions.append(c);
    }
    return regions;
}

// The frames in memory, the same every time they are made.
void makeFrames(Stack& s)
{
    s.frames = noiseFrames(kFrames, kSide, kSide, 47, 0, 4096);
    for (int i = 0; i < s.frames.size(); ++i)
        s.frames[i].setTimestamp(QString::number(i * 50));
}

Stack& stack()
{
    static std::unique_ptr<Stack> s;
    if (!s) {
        s = std::make_unique<Stack>();
        s->regions = makeRegions();
    }
    // Made again after a case that let them go (see BM_LoadTiffStack).
    if (s->frames.isEmpty())
        makeFrames(*s);
    return *s;
}

QString dataFile()
{
    Stack& s = stack();
    if (s.dataFile.isEmpty()) {
        s.dataFile = s.dir.filePath(QStringLiteral("bench.orvex"));
        HDF5MicroscopeManager manager;
        manager.createFile(s.dataFile);
        manager.saveImages(s.frames);
        manager.closeFile();
    }
    return s.dataFile;
}

QString tiffFile()
{
    Stack& s = stack();
    if (s.tiffFile.isEmpty()) {
        s.tiffFile = s.dir.filePath(QStringLiteral("bench.tif"));
        ImageProcessor writer;
        writer.saveImages(s.frames, s.tiffFile);
    }
    return s.tiffFile;
}

RoiList traces(ImageProcessor& worker, bool fromFile)
{
    Stack& s = stack();
    RoiList sent;
    const QMetaObject::Connection c =
        QObject::connect(&worker, &ImageProcessor::sendRoiItems, [&sent](const RoiList& items) { sent = items; });
    if (fromFile)
        worker.createRoiItemsVirtual(s.regions, s.frames.size(), dataFile());
    else
        worker.createRoiItems(s.regions, s.frames);
    QObject::disconnect(c);
    return sent;
}

// The straightforward computation: a frame-sized filled mask per frame and region, OpenCV's mean.
RoiList tracesWithOneMaskPerFrame()
{
    Stack& s = stack();
    RoiList items;
    for (int r = 0; r < s.regions.size(); ++r) {
        QVector<double> x;
        QVector<double> means;
        const std::vector<std::vector<cv::Point>> outline{s.regions.at(r).toCvPoints()};
        for (int i = 0; i < s.frames.size(); ++i) {
            const cv::Mat m = s.frames.at(i).getMat();
            cv::Mat mask = cv::Mat::zeros(m.rows, m.cols, CV_8UC1);
            cv::drawContours(mask, outline, -1, cv::Scalar(255), cv::FILLED, cv::LINE_8);
            means.append(cv::mean(m, mask)[0]);
            x.append(s.frames.at(i).getTimestamp().toDouble() / 1000.0);
        }
        auto* item = new RoiItem;
        item->setIndex(r);
        item->setContour(s.regions.at(r));
        item->setData(x, means);
        item->setTimeValid(true);
        items.append(item);
    }
    return items;
}

QByteArray exported(ImageProcessor& worker, const RoiList& items, const QString& name)
{
    const QString file = stack().dir.filePath(name);
    worker.exportTraces(items, file);
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void checkTraces()
{
    static bool checked = false;
    if (checked)
        return;
    checked = true;
    ImageProcessor worker;
    worker.loadImagesAsVirtual(dataFile());
    const RoiList reference = tracesWithOneMaskPerFrame();
    const RoiList memory = traces(worker, false);
    const RoiList virtualTraces = traces(worker, true);
    const QByteArray a = exported(worker, reference, QStringLiteral("reference.csv"));
    const QByteArray b = exported(worker, memory, QStringLiteral("memory.csv"));
    const QByteArray c = exported(worker, virtualTraces, QStringLiteral("virtual.csv"));
    std::fprintf(stderr, "trace files: reference %d bytes, in memory %s, virtual %s\n", int(a.size()),
                 a == b ? "identical" : "DIFFERENT", a == c ? "identical" : "DIFFERENT");
    if (a != b || a != c)
        std::abort();
    qDeleteAll(reference);
    qDeleteAll(memory);
    qDeleteAll(virtualTraces);
}

void BM_PlainPassInMemory(benchmark::State& state)
{
    Stack& s = stack();
    for (auto _ : state) {
        double total = 0;
        for (const Image& f : qAsConst(s.frames))
            total += cv::sum(f.getMat())[0];
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * qint64(s.frames.size()) * kSide * kSide * 2);
}

void BM_TracesInMemory(benchmark::State& state)
{
    checkTraces();
    ImageProcessor worker;
    for (auto _ : state)
        qDeleteAll(traces(worker, false));
    state.SetBytesProcessed(state.iterations() * qint64(stack().frames.size()) * kSide * kSide * 2);
}

void BM_TracesOneMaskPerFrame(benchmark::State& state)
{
    for (auto _ : state)
        qDeleteAll(tracesWithOneMaskPerFrame());
    state.SetBytesProcessed(state.iterations() * qint64(stack().frames.size()) * kSide * kSide * 2);
}

// The from-file cases count the bytes the process read while timed, as the kernel counts
// them (whether it had the file cached or not), not the pixels they were meant to read; the
// frames the file delivered (or the traces' points, one per frame) are counted apart.
void countFileReads(benchmark::State& state, qint64 readBefore, const char* what, qint64 frames)
{
    const qint64 read = processReadBytes();
    if (readBefore < 0 || read < 0) {
        state.SkipWithError("/proc/self/io cannot be read: no count of the bytes read");
        return;
    }
    state.SetBytesProcessed(read - readBefore);
    state.counters[what] = double(frames);
}

void BM_PlainPassFromFile(benchmark::State& state)
{
    ImageProcessor worker;
    worker.loadImagesAsVirtual(dataFile());
    const int n = worker.virtualFrameCount();
    qint64 frames = 0;
    const qint64 before = processReadBytes();
    for (auto _ : state) {
        double total = 0;
        for (int i = 0; i < n; ++i) {
            const Image frame = worker.frameAt(i);
            frames += frame.getMat().empty() ? 0 : 1;
            total += cv::sum(frame.getMat())[0];
        }
        benchmark::DoNotOptimize(total);
    }
    countFileReads(state, before, "frames_read", frames);
}

void BM_TracesFromFile(benchmark::State& state)
{
    checkTraces();
    ImageProcessor worker;
    worker.loadImagesAsVirtual(dataFile());
    const int n = std::min(worker.virtualFrameCount(), int(stack().frames.size()));
    qint64 points = 0;
    const qint64 before = processReadBytes();
    for (auto _ : state) {
        const RoiList items = traces(worker, true);
        points += items.isEmpty() ? 0 : items.first()->sampleCount();
        qDeleteAll(items);
    }
    countFileReads(state, before, "frames_traced", points);
    if (points != state.iterations() * qint64(n))
        state.SkipWithError("the traces do not hold a point for every frame of the file");
}

void BM_ReadTiffBytes(benchmark::State& state)
{
    const QString file = tiffFile();
    QByteArray buffer(8 << 20, '\0');
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        qint64 n = 0;
        while ((n = f.read(buffer.data(), buffer.size())) > 0)
            bytes += n;
    }
    state.SetBytesProcessed(bytes);
}

void BM_LoadTiffStack(benchmark::State& state)
{
    const QString file = tiffFile();
    const qint64 size = QFileInfo(file).size();
    // The stack loaded takes as much memory as the frames held in memory for the other cases:
    // both together do not fit the 4 GB the benchmarks run in, so these go first.
    stack().frames = QList<Image>();
    ImageProcessor worker;
    int frames = 0;
    QObject::connect(&worker, &ImageProcessor::finishedLoading, [&frames](const QList<Image>& f) { frames = f.size(); });
    for (auto _ : state) {
        worker.loadImages(file);
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(BM_PlainPassInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracesInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracesOneMaskPerFrame)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainPassFromFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracesFromFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadTiffBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTiffStack)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
