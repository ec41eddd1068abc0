// Stack alignment from data files of 512 x 512 and 1024 x 1024 frames (ORVEX_BENCH_FRAMES sets
// the count, 40 by default): frames per second of the whole file path (read, edge map, shift
// estimate, warp, write) against the floor of the estimate measured with OpenCV alone on the
// same cores (see BM_EstimateFloor). The ratio of the two rates is the alignment's efficiency.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"
#include "datafile/HDF5MicroscopeManager.h"
#include "common/SystemMemory.h"
#include "common/UsableCores.h"
#include "plugins/Tessor/operations/AlignOperation.h"
#include "plugins/Tessor/operations/VisibleParallelFor.h"
#include "tests/tessor/AlignCases.h"

namespace {

const int kFrames = benchSmoke::frames(40);

// A frame of random cells on a background, moved a little from frame to frame.
Image makeFrame(int side, int index)
{
    cv::Mat values(side, side, CV_32F, cv::Scalar(1000));
    cv::RNG rng(7);
    const double dx = (index % 7) - 3.0;
    const double dy = (index % 5) - 2.0;
    for (int c = 0; c < side / 4; ++c) {
        const cv::Point centre(int(rng.uniform(0.1, 0.9) * side + dx), int(rng.uniform(0.1, 0.9) * side + dy));
        cv::circle(values, centre, rng.uniform(3, 9), cv::Scalar(rng.uniform(1500, 4000)), cv::FILLED);
    }
    cv::Mat noise(side, side, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0, 30);
    values += noise;
    return aligncases::frameOf(values);
}

struct StackFile
{
    QTemporaryDir dir;
    QString path;
    explicit StackFile(int side)
    {
        path = dir.filePath(QStringLiteral("stack.orvex"));
        HDF5MicroscopeManager manager;
        manager.createFile(path);
        for (int i = 0; i < kFrames; ++i)
            manager.saveImage(QSharedPointer<Image>::create(makeFrame(side, i)));
        manager.closeFile();
    }
};

StackFile& stackFile(int side)
{
    static std::map<int, std::unique_ptr<StackFile>> files;
    auto& file = files[side];
    if (!file)
        file.reset(new StackFile(side));
    return *file;
}

void BM_AlignFilePath(benchmark::State& state)
{
    const int side = int(state.range(0));
    const QString input = stackFile(side).path;
    for (auto _ : state) {
        AlignOperation op;
        op.setSingleDataSet(true);
        QString file = input;
        op.process(file);
        state.PauseTiming();
        QFile::remove(file);
        state.ResumeTiming();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}

// The floor of the estimate: the steps the alignment cannot leave out for a frame, each in the
// cheapest form OpenCV has for it, spread over the cores as the alignment spreads its frames (a
// batch of two frames per usable core, each frame's work on one thread): the frame in doubles
// blurred by the 51 x 51 Gaussian of the edge map (in double because the shifts found depend on
// it), the spectrum of the real result (one forward real-input DFT in floats, half the work of
// a complex one: the reference's spectrum is made once per stack), the cross spectrum and its
// inverse DFT to a real correlation. Reading, writing, the Laplacian, the sub-pixel refinement
// and the warp are left out, so the alignment's rate stays below this one whatever way it takes
// through these steps; frames_per_s counts frames through them per second of wall time.
void BM_EstimateFloor(benchmark::State& state)
{
    const int side = int(state.range(0));
    const int batch = 2 * std::max(1, usableCores());
    std::vector<cv::Mat> frames;
    for (int j = 0; j < batch; ++j)
        frames.push_back(makeFrame(side, j).getMat());
    // The packed spectrum of a real frame (CCS), which mulSpectrums and the inverse take as it is.
    auto spectrumOf = [](const cv::Mat& values) {
        cv::Mat real;
        values.convertTo(real, CV_32F);
        cv::Mat spectrum;
        cv::dft(real, spectrum);
        return spectrum;
    };
    const cv::Mat reference = spectrumOf(frames.front());
    std::vector<cv::Mat> correlations(frames.size());
    for (auto _ : state) {
        visibleParallelFor(cv::Range(0, batch), [&](const cv::Range& range) {
            for (int j = range.start; j < range.end; ++j) {
                cv::Mat values;
                frames[size_t(j)].convertTo(values, CV_64F);
                cv::GaussianBlur(values, values, cv::Size(51, 51), 0, 0);
                cv::Mat cross;
                cv::mulSpectrums(spectrumOf(values), reference, cross, 0, true);
                cv::idft(cross, correlations[size_t(j)], cv::DFT_REAL_OUTPUT);
            }
        }, batch);
        benchmark::DoNotOptimize(correlations.data());
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(double(batch) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["threads"] = usableCores();
}

} // namespace

// Real time: the frames are aligned on several threads, the run's own thread mostly waits.
BENCHMARK(BM_AlignFilePath)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EstimateFloor)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The operation owns its options form, so a widget application is needed (no screen).
    return runBenchmarks<QApplication>(argc, argv, [] {
        SystemMemory::setMeminfoPath(QStringLiteral("/nonexistent"));
    });
}
