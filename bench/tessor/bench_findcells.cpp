// Cell finding on a stack of the size a lab records: 1000 frames of 256 x 256 with cells
// (ORVEX_BENCH_FRAMES sets the count), at the default estimate of 50 cells (k 75, p 65).
// BM_FindCellsStages times each stage of the pipeline on its own (centring, PCA,
// projection, ICA, segmentation); BM_FindCellsPeak runs the whole pipeline on frames in
// memory and reports its peak resident memory per frame against the 3.1 MiB per frame the
// operation asks the memory check for. BM_Pca/<path> times the PCA and the projection of
// the centred stack: path 1 the operation's (the frames' covariance), path 0 the baseline,
// OpenCV's PCA of the pixel rows and its projection (the operation's path before).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>

#include "bench/BenchMain.h"
#include "bench/BenchMemory.h"
#include "bench/BenchSmoke.h"
#include "common/SystemMemory.h"
#include "plugins/Tessor/operations/FindCellsOperation.h"
#include "tests/tessor/CellMovie.h"

namespace {

constexpr int kSide = 256;

const int kFrames = benchSmoke::frames(1000);

// Thirty cells of radius 11 on a square grid over the processing rectangle (large enough
// for the default minimum diameter of 5).
QList<Image> makeFrames(int count)
{
    QVector<QPointF> centres;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            centres.append(QPointF(38 + x * 36, 45 + y * 40));
    return tessor::cellMovie(count, kSide, 11.0, centres, 256).frames;
}

double elapsedMs(QElapsedTimer& timer)
{
    const double ms = timer.nsecsElapsed() / 1e6;
    timer.restart();
    return ms;
}

void BM_FindCellsStages(benchmark::State& state)
{
    const int n = kFrames;
    double centring = 0, pca = 0, projection = 0, ica = 0, segmentation = 0;
    int cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<Image> frames = makeFrames(n);
        state.ResumeTiming();
        FindCellsOperation op;
        const cv::Rect rect(15, 15, kSide - 30, kSide - 30);
        cv::Mat data = op.imagesToMatrix(frames, 1, rect);
        frames.clear();
        QElapsedTimer timer;
        timer.start();
        FindCellsOperation::doubleCenter(data);
        centring = elapsedMs(timer);
        const int k = FindCellsOperation::principalComponentCount(n, op.cellEstimate());
        const temporalPca::Components reduction = op.principalComponents(data, k);
        const cv::Mat e = FindCellsOperation::normalizeEigenvectors(reduction.eigenvectors);
        pca = elapsedMs(timer);
        cv::Mat s = op.projectToPcaSpace(data, reduction);
        projection = elapsedMs(timer);
        data.release();
        const int p = FindCellsOperation::independentComponentCount(e.rows);
        const cv::Mat w = op.computeIca(e, e.rows, p);
        ica = elapsedMs(timer);
        cv::Mat courses;
        cv::gemm(w, e, 1.0, cv::noArray(), 0.0, courses, cv::GEMM_1_T);
        cv::Mat maps;
        cv::gemm(w, s, 1.0, cv::noArray(), 0.0, maps, cv::GEMM_1_T | cv::GEMM_2_T);
        maps = FindCellsOperation::orderByScores(maps, FindCellsOperation::componentScores(courses.t()));
        cv::Mat frameMask = cv::Mat::zeros(kSide, kSide, CV_8U);
        cells = op.segmentCells(maps, op.minDiameter(), op.maxDiameter(), frameMask, rect).size();
        segmentation = elapsedMs(timer);
    }
    state.counters["centring_ms"] = centring;
    state.counters["pca_ms"] = pca;
    state.counters["projection_ms"] = projection;
    state.counters["ica_ms"] = ica;
    state.counters["segmentation_ms"] = segmentation;
    state.counters["cells"] = cells;
    state.counters["frames"] = n;
}

void BM_FindCellsPeak(benchmark::State& state)
{
    const int n = kFrames;
    double perFrameMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<Image> frames = makeFrames(n);
        QVector<Contour> contours;
        perFrameMiB = peakMiBPerFrame(state, n, kSide, [&] {
            FindCellsOperation op;
            op.findCellsInFrames(frames, FindCellsOperation::pcaImagesText, contours);
        });
        state.counters["cells"] = contours.size();
        state.ResumeTiming();
    }
    state.counters["peak_MiB_per_frame"] = perFrameMiB;
    state.counters["asked_MiB_per_frame"] = 3.1;
    state.counters["frames"] = n;
}

void BM_Pca(benchmark::State& state)
{
    const bool ours = state.range(0) != 0;
    const int n = kFrames;
    FindCellsOperation op;
    const cv::Rect rect(15, 15, kSide - 30, kSide - 30);
    QList<Image> frames = makeFrames(n);
    cv::Mat data = op.imagesToMatrix(frames, 1, rect);
    frames.clear();
    FindCellsOperation::doubleCenter(data);
    const int k = FindCellsOperation::principalComponentCount(n, op.cellEstimate());
    for (auto _ : state) {
        cv::Mat e;
        cv::Mat s;
        if (ours) {
            const temporalPca::Components reduction = op.principalComponents(data, k);
            e = FindCellsOperation::normalizeEigenvectors(reduction.eigenvectors);
            s = op.projectToPcaSpace(data, reduction);
        } else {
            const cv::PCA reduction(data, cv::Mat(), cv::PCA::DATA_AS_ROW, k);
            e = FindCellsOperation::normalizeEigenvectors(reduction.eigenvectors);
            s.create(data.rows, reduction.eigenvalues.rows, CV_32F);
            for (int start = 0; start < data.rows; start += 250) {
                const cv::Range block(start, std::min(data.rows, start + 250));
                reduction.project(data.rowRange(block)).copyTo(s.rowRange(block));
            }
            s = FindCellsOperation::normalizeColumns(s);
        }
        benchmark::DoNotOptimize(e.data);
        benchmark::DoNotOptimize(s.data);
    }
    state.counters["frames"] = n;
    state.counters["threads"] = cv::getNumThreads();
}

} // namespace

BENCHMARK(BM_Pca)->ArgName("ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindCellsStages)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindCellsPeak)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    // The operation owns its options form, so a widget application is needed (no screen).
    return runBenchmarks<QApplication>(argc, argv, [] {
        SystemMemory::setMeminfoPath(QStringLiteral("/nonexistent"));
    });
}
