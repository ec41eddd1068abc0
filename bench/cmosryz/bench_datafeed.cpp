// The frame-to-trace feed per frame against the frame period, and region means measured on
// each region's bounding rectangle against masks of the whole frame.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "bench/BenchMain.h"
#include "cmosryz/DataFeed.h"
#include "bench/cmosryz/FibreLayout.h"

namespace {
// Twenty round regions spread over the binned image, as fibre ends are.
QList<Contour> fibreRegions(int imageSize, int count = 20)
{
    return fibreLayout<QList<Contour>>(imageSize, count, [](QPoint centre, int radius) {
        QVector<QPoint> points;
        for (int k = 0; k < 32; ++k) {
            const double a = 2 * M_PI * k / 32;
            points << QPoint(centre.x() + int(radius * std::cos(a)), centre.y() + int(radius * std::sin(a)));
        }
        Contour c;
        c.setPoints(points);
        return c;
    });
}

cv::Mat frame(int size)
{
    cv::Mat m(size, size, CV_16UC1);
    cv::randu(m, 0, 65535);
    return m;
}

QSharedPointer<DataFeed> feed(int cycleIndex, int bin, int binnedSize)
{
    QSharedPointer<CmosRyzVideoChannel> channel(new CmosRyzVideoChannel());
    channel->cycleIndex = cycleIndex;
    channel->binFactor = bin;
    QSharedPointer<DataFeed> f(new DataFeed());
    f->setChannel(channel);
    for (const Contour& c : fibreRegions(binnedSize))
        f->addRoi(c);
    return f;
}

// One mirrored 640 x 640 channel binned by 2 with 20 regions; the frame period at 160 fps.
void BM_FeedFrame640At160Hz(benchmark::State& state)
{
    const auto f = feed(-1, 2, 320);
    const cv::Mat m = frame(640);
    ulong n = 0;
    for (auto _ : state)
        f->onFrameReady(m, n++, 1000000, true);
    state.counters["frame_period_ms"] = 1000.0 / 160.0;
    state.counters["ratio_to_period"] =
        benchmark::Counter(double(state.iterations()) / 160.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FeedFrame640At160Hz)->Unit(benchmark::kMillisecond);

// Three channels of 1024 x 1024 (unbinned, 20 regions each, the third mirrored): the frames
// one period at 60 Hz brings.
void BM_FeedThreeChannels1024At60Hz(benchmark::State& state)
{
    const QList<QSharedPointer<DataFeed>> feeds{feed(-1, 1, 1024), feed(-1, 1, 1024), feed(-1, 1, 1024)};
    const cv::Mat m = frame(1024);
    ulong n = 0;
    for (auto _ : state) {
        for (const auto& f : feeds)
            f->onFrameReady(m, n, 1000000, true);
        ++n;
    }
    state.counters["frame_period_ms"] = 1000.0 / 60.0;
    state.counters["ratio_to_period"] =
        benchmark::Counter(double(state.iterations()) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FeedThreeChannels1024At60Hz)->Unit(benchmark::kMillisecond);

// Means of 20 regions on a 512 x 512 image: masks of each region's bounding rectangle.
void BM_MeansOnBoundingRectangles(benchmark::State& state)
{
    const cv::Mat m = frame(512);
    const auto masks = DataFeed::buildMasks(fibreRegions(512), m.size());
    for (auto _ : state) {
        double sum = 0;
        for (const auto& mask : masks)
            sum += DataFeed::maskedMean(m, mask);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MeansOnBoundingRectangles)->Unit(benchmark::kMicrosecond);

// The same means on masks the size of the whole image (the baseline).
void BM_MeansOnFullFrameMasks(benchmark::State& state)
{
    const cv::Mat m = frame(512);
    std::vector<cv::Mat> masks;
    for (const Contour& c : fibreRegions(512)) {
        cv::Mat mask = cv::Mat::zeros(m.size(), CV_8UC1);
        cv::drawContours(mask, std::vector<std::vector<cv::Point>>{c.toCvPoints()}, 0, cv::Scalar(255), cv::FILLED);
        masks.push_back(mask);
    }
    for (auto _ : state) {
        double sum = 0;
        for (const auto& mask : masks)
            sum += cv::mean(m, mask)[0];
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MeansOnFullFrameMasks)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
