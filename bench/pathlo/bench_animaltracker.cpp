// Tracking speed of each method in Fastest speed against 30 frames/s real time, and the cost
// of the Normal preview's drawing, which redraws the whole trajectory on every frame.
//
// Frames are made in memory (the decoding of a video file is not part of the figures): the
// tests' 640 x 480 scene, scaled to the frame size so that the animal keeps its share of the
// frame (about 96 x 68 px at 1280 x 1024), as the tracker's kernel sizes assume.
// Counter "x_realtime" = frames per second of wall-clock time / 30.

#include "bench/BenchMain.h"
#include "plugins/Pathlo/tracker/AnimalTracker.h"
#include "tests/pathlo/SyntheticVideo.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <vector>

namespace {

constexpr int kFrames = 120;

const cv::Size kSceneSize(640, 480);

cv::Mat scaled(const cv::Mat& scene, cv::Size size)
{
    if (size == scene.size())
        return scene;
    cv::Mat frame;
    cv::resize(scene, frame, size, 0, 0, cv::INTER_LINEAR);
    return frame;
}

std::vector<cv::Mat> makeFrames(cv::Size size)
{
    std::vector<cv::Mat> frames;
    for (int k = 0; k < kFrames; ++k)
        frames.push_back(scaled(synthetic::sceneFrame(k, kFrames, kSceneSize), size));
    return frames;
}

void BM_Track(benchmark::State& state)
{
    const auto method = TrackingOptions::Method(state.range(0));
    const cv::Size size(int(state.range(1)), int(state.range(2)));
    const std::vector<cv::Mat> frames = makeFrames(size);
    TrackingOptions::AnimalTrackerParameters p;
    p.method = method;
    p.speed = TrackingOptions::Fastest;
    const cv::Point start = synthetic::animalAt(0, kFrames);
    p.initialPosition = QPoint(start.x * size.width / kSceneSize.width, start.y * size.height / kSceneSize.height);
    AnimalTracker tracker(p);
    // The background methods compare with the scene without animal, as a background file gives it.
    if (method != TrackingOptions::ManualClick) {
        cv::Mat background = scaled(synthetic::backgroundScene(kSceneSize), size);
        cv::medianBlur(background, background, 5);
        tracker.setBackground(background);
    }
    std::size_t k = 0;
    cv::Mat frame;
    for (auto _ : state) {
        frames[k % frames.size()].copyTo(frame);  // processing smooths the frame in place
        benchmark::DoNotOptimize(tracker.processFrame(frame));
        ++k;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()) / 30.0, benchmark::Counter::kIsRate);
}

// One frame of the Normal-speed preview at frame N of a run: the position, the outline and the
// path so far. The preview keeps the path drawn by earlier frames, so a frame costs the same
// at frame 1,000 as at 100,000 (the time per iteration is one frame's).
void BM_DrawOverlay(benchmark::State& state)
{
    const int start = int(state.range(0));
    QList<TrackingData> trajectory;
    trajectory.reserve(start + 100000);
    for (int k = 0; k < start; ++k)
        trajectory.append(TrackingData{synthetic::animalAt(k, 3000), {}});
    const cv::Mat scene = synthetic::sceneFrame(0, 3000);
    std::vector<cv::Point> contour;
    cv::ellipse2Poly(synthetic::animalAt(0, 3000), cv::Size(24, 16), 0, 0, 360, 5, contour);
    const TrackingData data{synthetic::animalAt(0, 3000), contour};
    cv::Mat frame;
    PathOverlay path;
    scene.copyTo(frame);
    AnimalTracker::drawOverlay(frame, data, trajectory, path); // the frames before N, drawn once
    int k = start;
    for (auto _ : state) {
        trajectory.append(TrackingData{synthetic::animalAt(k++, 3000), {}});
        scene.copyTo(frame);
        AnimalTracker::drawOverlay(frame, data, trajectory, path);
        benchmark::ClobberMemory();
    }
}

// The same frame drawn with the whole path from the start, as each frame of the preview once
// was: for comparison with the above.
void BM_DrawOverlayWholePath(benchmark::State& state)
{
    QList<TrackingData> trajectory;
    for (int k = 0; k < state.range(0); ++k)
        trajectory.append(TrackingData{synthetic::animalAt(k, 3000), {}});
    const cv::Mat scene = synthetic::sceneFrame(0, 3000);
    const TrackingData data{synthetic::animalAt(0, 3000), {}};
    cv::Mat frame;
    for (auto _ : state) {
        scene.copyTo(frame);
        AnimalTracker::drawOverlay(frame, data, trajectory);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_Track)
    ->ArgNames({"method", "w", "h"})
    ->Args({TrackingOptions::BackgroundImage, 640, 480})
    ->Args({TrackingOptions::BackgroundFromRecording, 640, 480})
    ->Args({TrackingOptions::ManualClick, 640, 480})
    ->Args({TrackingOptions::BackgroundImage, 1280, 1024})
    ->Args({TrackingOptions::BackgroundFromRecording, 1280, 1024})
    ->Args({TrackingOptions::ManualClick, 1280, 1024})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOverlay)->ArgName("frame")->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOverlayWholePath)->ArgName("frame")->Arg(1000)->Arg(30000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
