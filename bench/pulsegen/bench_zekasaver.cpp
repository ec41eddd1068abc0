// A pulse-generator recording of 10 kHz x 8 input channels, fed as the box sends it (messages of
// 10 samples) through the decoder and the saver, written as CSV and as the data file.
//
// The decoder hands a batch to the saver every 40 samples, i.e. every 4 ms at 10 kHz. The time
// the saver's thread spends per batch (decoding the messages of the batch and saving it) must
// stay well below those 4 ms, the slowest batch included, or the saver falls behind the box.
// Reported: slowest and 99th-percentile batch as a ratio to 4 ms, batches over 10 ms, the same for
// the thread's own processor time per batch (on shared cores a batch's wall time also holds the
// time other processes had the core), rows written against samples sent, resident memory after one minute and at the end, and the data file's size against the
// raw doubles it holds.
//
// A batch's wall time beyond its processor time is either the program waiting (a write that
// blocks, a page read from disk, a lock) or the thread waiting for a core. The thread's own
// context switches tell them apart: a voluntary switch in a batch means the thread slept in a
// call, an involuntary one only that it was preempted. Reported: batches over 10 ms that slept
// ("over10msSlept") and that were only preempted ("over10msPreempted"), the slowest batch that
// slept and the slowest one that was never switched out ("slowestRunning/4ms"), and the
// faults that went to the disk.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <hdf5.h>

#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"
#include "bench/BenchMemory.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKASaver.h"

namespace
{
constexpr int rate = 10000;
constexpr int channels = 8;
constexpr int samplesPerMessage = 10;
constexpr double batchPeriodMs = 1000.0 * ZEKADecoder::batchSamples / rate;
const double seconds = benchSmoke::seconds(300.0);

struct Switches
{
    long voluntary = 0;
    long involuntary = 0;
    long majorFaults = 0;
};

Switches threadSwitches()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw, usage.ru_majflt};
}


qint64 csvRows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    QByteArray buffer;
    while (!(buffer = file.read(1 << 20)).isEmpty())
        lines += buffer.count('\n');
    return lines - 1; // header
}

qint64 dataFileRows(const QString& path)
{
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return -1;
    hsize_t size = 0;
    const hid_t dataset = H5Dopen2(file, "/Data/Time(s)/Time(s)", H5P_DEFAULT);
    if (dataset >= 0) {
        const hid_t space = H5Dget_space(dataset);
        H5Sget_simple_extent_dims(space, &size, nullptr);
        H5Sclose(space);
        H5Dclose(dataset);
    }
    H5Fclose(file);
    return qint64(size);
}

void BM_RecordingThroughDecoderAndSaver(benchmark::State& state)
{
    const int extension = int(state.range(0)); // 0 data file, 1 CSV
    for (auto _ : state) {
        QTemporaryDir dir;
        ZEKASaver saver;
        ZEKADeviceDescription description;
        description.deviceKind = ZEKA8From49;
        saver.setDeviceDescription(description);
        saver.initDataModels();
        QSharedPointer<ZEKAGlobalSettings> global(new ZEKAGlobalSettings);
        global->setSamplingFrequencyHz(rate);
        saver.setZEKAGlobalSettings(global);
        QList<QSharedPointer<ZEKASettings>> settings;
        for (int c = 0; c < channels; ++c) {
            QSharedPointer<ZEKASettings> s(new ZEKASettings);
            s->setChannelIndex(c);
            s->setMode(nsZEKA::Input);
            settings << s;
            saver.setNewChannelForDataModelReceived(c, nsZEKA::Input, s->objectName());
        }
        saver.setZEKASettings(settings, channels);
        QSharedPointer<SavingProperties> properties(new SavingProperties);
        properties->folder = dir.path();
        properties->fileName = QStringLiteral("bench");
        properties->extension = extension;
        saver.setSavingProperties(properties);

        ZEKADecoder decoder(channels);
        decoder.setSamplingFrequency(rate);
        decoder.setStopped(false);
        QObject::connect(&decoder, &ZEKADecoder::newSamplingValuesAvailable, &saver,
                         [&saver](GraphDataContainerVector vector) {
                             saver.saveAndRemoveBufferedData(vector, QStringLiteral("ZEKA8"), true);
                         });

        const qint64 total = qint64(rate * seconds);
        std::vector<double> batchMs;
        std::vector<double> batchCpuMs;
        batchMs.reserve(size_t(total / ZEKADecoder::batchSamples) + 1);
        batchCpuMs.reserve(batchMs.capacity());
        std::vector<Switches> batchSwitches;
        batchSwitches.reserve(batchMs.capacity());
        double memoryAfterMinute = 0;
        QVector<quint8> message(samplesPerMessage * ZEKADecoder::bytesPerSample);
        QElapsedTimer batch;
        batch.start();
        double batchCpuStart = threadCpuMs();
        Switches switchesStart = threadSwitches();
        for (qint64 first = 1; first <= total; first += samplesPerMessage) {
            for (int i = 0; i < samplesPerMessage; ++i) {
                const quint64 counter = quint64(first + i);
                quint8* sample = message.data() + i * ZEKADecoder::bytesPerSample;
                for (int b = 0; b < 5; ++b)
                    sample[b] = quint8(counter >> (8 * b));
                sample[5] = quint8((counter / 7) ^ (counter / 53)); // toggling inputs
            }
            decoder.decode(message, samplesPerMessage);
            if (decoder.pendingSamples() == 0) { // a batch went to the saver
                batchMs.push_back(batch.nsecsElapsed() / 1e6);
                batch.restart();
                const double cpu = threadCpuMs();
                batchCpuMs.push_back(cpu - batchCpuStart);
                batchCpuStart = cpu;
                const Switches now = threadSwitches();
                batchSwitches.push_back({now.voluntary - switchesStart.voluntary,
                                         now.involuntary - switchesStart.involuntary,
                                         now.majorFaults - switchesStart.majorFaults});
                switchesStart = now;
            }
            if (memoryAfterMinute == 0 && first > qint64(rate) * 70)
                memoryAfterMinute = residentMiB();
        }
        const double memoryBeforeEnd = residentMiB();
        saver.saveRemainingData(QStringLiteral("ZEKA8"));
        const QString final = saver.getFinalFilePath();

        std::vector<double> sorted = batchMs;
        std::sort(sorted.begin(), sorted.end());
        const double slowest = sorted.empty() ? 0 : sorted.back();
        const double p99 = sorted.empty() ? 0 : sorted[size_t(0.99 * (sorted.size() - 1))];
        const double median = sorted.empty() ? 0 : sorted[sorted.size() / 2];
        const qint64 rows = extension == 0 ? dataFileRows(final) : csvRows(final);
        const double rawBytes = double(total) * (channels + 1) * sizeof(double);
        const double fileBytes = double(QFileInfo(final).size());

        state.counters["batches"] = double(batchMs.size());
        state.counters["over4ms"] = double(std::count_if(batchMs.begin(), batchMs.end(),
                                                         [](double ms) { return ms > batchPeriodMs; }));
        state.counters["over10ms"] = double(std::count_if(batchMs.begin(), batchMs.end(),
                                                          [](double ms) { return ms > 10.0; }));
        state.counters["slowestAt_s"] =
            double(std::max_element(batchMs.begin(), batchMs.end()) - batchMs.begin()) * batchPeriodMs / 1000.0;
        state.counters["slowest/4ms"] = slowest / batchPeriodMs;
        const double slowestCpu = batchCpuMs.empty() ? 0 : *std::max_element(batchCpuMs.begin(), batchCpuMs.end());
        state.counters["slowestCpu/4ms"] = slowestCpu / batchPeriodMs;
        state.counters["slowestCpuAt_s"] =
            double(std::max_element(batchCpuMs.begin(), batchCpuMs.end()) - batchCpuMs.begin()) * batchPeriodMs / 1000.0;
        state.counters["over10msCpu"] = double(std::count_if(batchCpuMs.begin(), batchCpuMs.end(),
                                                             [](double ms) { return ms > 10.0; }));
        int sleptOver10 = 0;
        int preemptedOver10 = 0;
        double slowestSlept = 0;
        double slowestRunning = 0;
        long majorFaults = 0;
        for (size_t i = 0; i < batchMs.size(); ++i) {
            const Switches& s = batchSwitches[i];
            majorFaults += s.majorFaults;
            if (s.voluntary > 0)
                slowestSlept = std::max(slowestSlept, batchMs[i]);
            if (s.voluntary == 0 && s.involuntary == 0)
                slowestRunning = std::max(slowestRunning, batchMs[i]);
            if (batchMs[i] > 10.0) {
                if (s.voluntary > 0)
                    ++sleptOver10;
                else
                    ++preemptedOver10;
            }
        }
        state.counters["over10msSlept"] = double(sleptOver10);
        state.counters["over10msPreempted"] = double(preemptedOver10);
        state.counters["slowestSlept/4ms"] = slowestSlept / batchPeriodMs;
        state.counters["slowestRunning/4ms"] = slowestRunning / batchPeriodMs;
        state.counters["majorFaults"] = double(majorFaults);
        state.counters["p99/4ms"] = p99 / batchPeriodMs;
        state.counters["median/4ms"] = median / batchPeriodMs;
        state.counters["rows/samples"] = double(rows) / double(total);
        state.counters["RSS_1min_MiB"] = memoryAfterMinute;
        state.counters["RSS_end_MiB"] = memoryBeforeEnd;
        state.counters["file/raw"] = fileBytes / rawBytes;
    }
}
BENCHMARK(BM_RecordingThroughDecoderAndSaver)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
