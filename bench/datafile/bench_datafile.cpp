// A ten-minute console recording written to the data file block by block, as the saving
// thread does it, against one plain H5Dwrite of the same samples.
//
// The console hands a block to saving each time its buffers hold rate x 0.03 new points,
// so at 12166 Hz a block of 364 rows arrives about every 30 ms. Every block must be written
// in less than that, or the saving thread falls behind the acquisition.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <hdf5.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cmath>

#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/RecordingRecovery.h"

namespace
{
constexpr double samplingRate = 12166.0;
constexpr int channels = 14;
constexpr int columns = channels + 1; // time first
const double seconds = benchSmoke::seconds(600.0);
// Rounds down: 12166 x 0.03 = 364.98 gives 364 rows, which span 29.9 ms.
const int blockRows = int(samplingRate * 0.03);
// 7299600 rows at the full 600 s, which still fits the int that cv::Mat takes for its row count.
const qint64 totalRows = qint64(samplingRate * seconds);

// Time comes from the row's place in the whole recording, not in the block, so it runs on without
// a jump from one block to the next and the plain write gets the same samples.
void fillBlock(cv::Mat& block, qint64 firstRow)
{
    for (int r = 0; r < block.rows; ++r) {
        double* row = block.ptr<double>(r);
        const double t = double(firstRow + r) / samplingRate;
        row[0] = t;
        for (int c = 1; c < columns; ++c)
            row[c] = std::sin(t * c) * 0.5;
    }
}

// The label and name rows need one entry per column, time included, in the order fillBlock lays
// the columns out; the source row holds a single entry.
DataAsyncSaver::savingHeaders headers()
{
    DataAsyncSaver::savingHeaders h;
    h.labelRow << "---";
    h.nameRow << "Time(s)";
    for (int c = 1; c < columns; ++c) {
        h.labelRow << QStringLiteral("AIn-%1").arg(c);
        h.nameRow << QStringLiteral("AIn-%1").arg(c);
    }
    h.sourceRow << "Console";
    return h;
}

// One H5Dwrite of every sample of the recording into a contiguous rows x columns dataset.
double plainWriteSeconds(const QString& path)
{
    // The full recording is held in memory at once: 7299600 rows x 15 columns x 8 bytes is about
    // 876 MB. A matrix allocated whole has no gaps between rows, so one pointer serves the single
    // H5Dwrite.
    cv::Mat all(int(totalRows), columns, CV_64F);
    fillBlock(all, 0);
    QElapsedTimer timer;
    timer.start();
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hsize_t dims[2] = {hsize_t(totalRows), hsize_t(columns)};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t dataset = H5Dcreate2(file, "samples", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, all.ptr<double>());
    H5Dclose(dataset);
    H5Sclose(space);
    // Closing is inside the timing because the library may still hold data to flush until then.
    H5Fclose(file);
    return timer.nsecsElapsed() / 1e9;
}

void BM_TenMinuteRecording(benchmark::State& state)
{
    QTemporaryDir dir;
    const auto h = headers();
    auto properties = QSharedPointer<SavingProperties>::create();
    properties->folder = dir.path();
    properties->fileName = QStringLiteral("bench");
    properties->fileIndex = -1;
    properties->extension = 0;
    // Every block of a recording must name this same temporary file, the last one included.
    const QString temp = dir.filePath(QStringLiteral("temp_bench_000000000.orvex"));
    // The register lives in the benchmark's own folder and goes away with it.
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));

    double saverSeconds = 0;
    double slowestBlock = 0;
    std::vector<double> blockTimes;
    for (auto _ : state) {
        DataAsyncSaver saver;
        saver.resetForNewAcquisition();
        cv::Mat block(blockRows, columns, CV_64F);
        qint64 written = 0;
        // The figures start afresh in each pass, so the counters below describe the last one.
        slowestBlock = 0;
        blockTimes.clear();
        blockTimes.reserve(size_t(totalRows / blockRows + 1));
        saverSeconds = 0;
        while (written < totalRows) {
            const int rows = int(std::min<qint64>(blockRows, totalRows - written));
            // A view on block's memory, not a copy: each pass overwrites the rows of the one
            // before, and the last view is shorter.
            cv::Mat part = block.rowRange(0, rows);
            fillBlock(part, written);
            const auto blockStart = std::chrono::steady_clock::now();
            // Only the block that reaches totalRows takes the finishing call. In the full run
            // 20053 blocks of 364 rows are followed by one of 308.
            if (written + rows < totalRows)
                saver.saveDataOverflowed(part, h, temp, QStringLiteral("VORuzuroz"));
            else
                saver.saveOrvexData(part, temp, h, properties, true, QStringLiteral("VORuzuroz"));
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - blockStart).count();
            slowestBlock = std::max(slowestBlock, took);
            blockTimes.push_back(took);
            saverSeconds += took; // making up the samples is not the saver's time
            written += rows;
        }
        state.SetIterationTime(saverSeconds);
        QFile::remove(dir.filePath(QStringLiteral("bench.orvex")));
    }

    const double plainSeconds = plainWriteSeconds(dir.filePath(QStringLiteral("plain.h5")));
    QFile::remove(dir.filePath(QStringLiteral("plain.h5")));
    const double blockInterval = blockRows / samplingRate;
    state.counters["rows"] = double(totalRows);
    state.counters["block_rows"] = blockRows;
    state.counters["saver_rows_per_s"] = double(totalRows) / saverSeconds;
    state.counters["plain_rows_per_s"] = double(totalRows) / plainSeconds;
    // Above 1 the saver is faster than the plain write; 2 s plain against 4 s saving gives 0.5.
    state.counters["saver_vs_plain"] = plainSeconds / saverSeconds;
    state.counters["slowest_block_ms"] = slowestBlock * 1e3;
    state.counters["block_interval_ms"] = blockInterval * 1e3;
    state.counters["slowest_vs_interval"] = slowestBlock / blockInterval;
    // Both the percentiles and the upper_bound search need ascending times.
    std::sort(blockTimes.begin(), blockTimes.end());
    const auto percentile = [&blockTimes](double p) {
        // The index is rounded down: of 20054 blocks, 0.999 picks index 20032, leaving 21 after
        // it. The empty check also keeps size() - 1 from wrapping round.
        return blockTimes.empty() ? 0.0 : blockTimes[size_t(p * double(blockTimes.size() - 1))];
    };
    state.counters["median_block_ms"] = percentile(0.5) * 1e3;
    state.counters["p999_block_ms"] = percentile(0.999) * 1e3;
    // Counts blocks strictly longer than the interval; one that takes exactly the interval is left
    // out.
    state.counters["blocks_over_interval"] =
        double(blockTimes.end() - std::upper_bound(blockTimes.begin(), blockTimes.end(), blockInterval));
}
BENCHMARK(BM_TenMinuteRecording)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
