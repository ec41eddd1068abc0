// The photometry recording on its saving thread: one chunk as the model hands it over (100 records
// per video tab, 3 tabs of 1024 x 1024 16-bit frames, 20 regions, 4 box inputs at 1 kHz) against
// the 2.5 s the chunk takes to acquire at 40 Hz; the slowest chunk; the process's memory over a
// long recording.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

#include "cmosryz/CmosRyzRecordingTable.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzSavingObject.h"
#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"

namespace
{
constexpr int recordsPerTab = 100;
constexpr int tabs = 3;
constexpr int regions = 20;
constexpr int inputs = 4;
constexpr double rateHz = 40.0;
constexpr double chunkSeconds = recordsPerTab / rateHz; // 2.5 s
constexpr int inputRate = 1000;

// Frames shared by every chunk, as the feeds share their buffers with the records.
const std::vector<cv::Mat>& frames()
{
    static std::vector<cv::Mat> all = [] {
        std::vector<cv::Mat> out;
        cv::RNG rng(7);
        for (int t = 0; t < tabs; ++t) {
            cv::Mat m(1024, 1024, CV_16UC1);
            rng.fill(m, cv::RNG::UNIFORM, 0, 4096);
            out.push_back(m);
        }
        return out;
    }();
    return all;
}

QSharedPointer<CmosRyzSavingObject> makeChunk(int index, const QString& temp, const QString& base)
{
    const double start = index * chunkSeconds;
    QList<QSharedPointer<CmosRyzData>> records;
    for (int i = 0; i < recordsPerTab; ++i) {
        for (int t = 0; t < tabs; ++t) {
            QSharedPointer<CmosRyzData> r(new CmosRyzData());
            r->setVideoIndex(t);
            r->setFrame(frames()[std::size_t(t)]);
            r->setTimestamp(start + i / rateHz + t * 0.004);
            r->setExposure(10);
            r->setGain(20);
            for (int k = 0; k < regions; ++k) {
                r->addRoiValue(1000.0 + k + i * 0.01);
                r->addRoiIndex(k);
            }
            records << r;
        }
    }
    const int rows = int(chunkSeconds * inputRate);
    cv::Mat samples(rows, 1 + inputs, CV_64FC1);
    for (int r = 0; r < rows; ++r) {
        samples.at<double>(r, 0) = start + double(r) / inputRate;
        for (int c = 1; c <= inputs; ++c)
            samples.at<double>(r, c) = (r + c) % 2;
    }
    QSharedPointer<CmosRyzSavingObject> chunk(new CmosRyzSavingObject());
    chunk->setRecords(records);
    chunk->setInputSamples(samples);
    chunk->setTempFilename(temp);
    chunk->setBasePath(base);
    chunk->setChannelTitles({"DI/O 1", "DI/O 2", "DI/O 3", "DI/O 4"});
    return chunk;
}

// A memory figure of /proc/self/status in KiB: "VmRSS:" (resident now), "VmHWM:" (peak).
long statusKiB(const char* field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

// The manager on a time-critical thread of its own, as the controller runs it.
struct SavingThread
{
    QThread thread;
    CmosRyzSavingManager* manager = new CmosRyzSavingManager();
    QTemporaryDir dir;
    int recording = 0;

    explicit SavingThread(bool video)
    {
        manager->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, manager, &CmosRyzSavingManager::initializeAsynSaver);
        QObject::connect(&thread, &QThread::finished, manager, &QObject::deleteLater);
        thread.start(QThread::InheritPriority);
        thread.setPriority(QThread::TimeCriticalPriority);
        auto properties = QSharedPointer<SavingProperties>::create();
        properties->folder = dir.path();
        properties->fileName = QStringLiteral("bench");
        properties->extension = 1;
        properties->saveVideo = video;
        manager->setSavingProperties(properties);
        manager->setVideoNames({"CAM 1", "CAM 2", "CAM 3"});
    }
    ~SavingThread()
    {
        thread.quit();
        thread.wait();
    }
    QString temp() const { return dir.filePath(QStringLiteral("temp_bench%1.csv").arg(recording)); }
    QString base() const { return dir.filePath(QStringLiteral("bench_%1").arg(recording)); }
    void call(const char* method, QGenericArgument a = QGenericArgument())
    {
        QMetaObject::invokeMethod(manager, method, Qt::BlockingQueuedConnection, a);
    }
    void save(const QSharedPointer<CmosRyzSavingObject>& chunk)
    {
        call("saveDataChunk", Q_ARG(QSharedPointer<CmosRyzSavingObject>, chunk));
    }
    // Ends the recording and removes its files (the disk is not the subject).
    void endRecording()
    {
        call("setLastSave", Q_ARG(bool, false));
        save(makeChunk(0, temp(), base()));
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QFile::remove(dir.filePath(name));
        ++recording;
        call("setLastSave", Q_ARG(bool, true));
    }
};

void chunkOnItsThread(benchmark::State& state, bool video)
{
    SavingThread saving(video);
    saving.call("setLastSave", Q_ARG(bool, true));
    int index = 0;
    double slowest = 0;
    double total = 0;
    int chunks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto chunk = makeChunk(index++, saving.temp(), saving.base());
        if (index % 4 == 0)
            saving.endRecording();
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        saving.save(chunk);
        const double seconds = timer.nsecsElapsed() / 1e9;
        slowest = std::max(slowest, seconds);
        total += seconds;
        ++chunks;
    }
    state.counters["ratio_to_acquisition"] = (total / chunks) / chunkSeconds;
    state.counters["slowest_s"] = slowest;
    state.counters["slowest_ratio"] = slowest / chunkSeconds;
}

void BM_ChunkTableOnItsThread(benchmark::State& state)
{
    chunkOnItsThread(state, false);
}
BENCHMARK(BM_ChunkTableOnItsThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(40));

void BM_ChunkTableAndStacksOnItsThread(benchmark::State& state)
{
    chunkOnItsThread(state, true);
}
BENCHMARK(BM_ChunkTableAndStacksOnItsThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(20));

// The table alone (building, sorting, merging), without the file.
void BM_ChunkTableBuilt(benchmark::State& state)
{
    const auto chunk = makeChunk(0, QString(), QString());
    const cmosRecording::Flags flags;
    const auto records = chunk->getRecords();
    const auto layout =
        cmosRecording::layoutFor(flags, records, chunk->getInputSamples(), chunk->getChannelTitles(), regions, tabs);
    for (auto _ : state) {
        cv::Mat table = cmosRecording::tableFor(flags, layout, records, chunk->getInputSamples(), {});
        benchmark::DoNotOptimize(table.data);
    }
}
BENCHMARK(BM_ChunkTableBuilt)->Unit(benchmark::kMillisecond);

// Memory over a long run: state.range(0) chunks of 2.5 s each (240 is ten minutes), with stacks
// when state.range(1) is 1, the files removed every fourth chunk. Resident memory after the first
// recording and at the end.
void BM_LongRecordingMemory(benchmark::State& state)
{
    for (auto _ : state) {
        SavingThread saving(state.range(1) != 0);
        saving.call("setLastSave", Q_ARG(bool, true));
        long afterSecond = 0;
        long half = 0;
        // A smoke run: two recordings of four chunks.
        const int chunks = benchSmoke::size(int(state.range(0)), 8);
        for (int i = 0; i < chunks; ++i) {
            saving.save(makeChunk(i, saving.temp(), saving.base()));
            if (i % 4 == 3) {
                saving.endRecording();
                if (i == 7)
                    afterSecond = statusKiB();
                if (i == chunks / 2 - 1)
                    half = statusKiB();
            }
        }
        state.counters["rss_after_2nd_recording_MiB"] = afterSecond / 1024.0;
        state.counters["rss_halfway_MiB"] = half / 1024.0;
        state.counters["rss_at_end_MiB"] = statusKiB() / 1024.0;
        state.counters["rss_peak_MiB"] = statusKiB("VmHWM:") / 1024.0;
    }
}
BENCHMARK(BM_LongRecordingMemory)->Args({240, 0})->Args({48, 1})->Args({240, 1})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
