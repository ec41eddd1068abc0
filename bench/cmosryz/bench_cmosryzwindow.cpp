// The photometry window's GUI-thread work per frame period, feed included: the frame shown,
// one trace point per region and tab, the region list and the queued replots, against the
// frame period (the ratio should stay well below one half); and automatic region detection on
// a 1024 x 1024 fibre-bundle frame.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <opencv2/imgproc.hpp>

#include <cmath>

#include "bench/BenchMain.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/DataFeed.h"
#include "bench/cmosryz/FibreLayout.h"
#include "tests/support/Regions.h"

namespace {
// Twenty round regions spread over the image, as fibre ends are.
QVector<Contour> fibreRegions(int imageSize, int count = 20)
{
    return fibreLayout<QVector<Contour>>(imageSize, count, [](QPoint centre, int radius) {
        return squareRegion(centre.x() - radius, centre.y() - radius, 2 * radius);
    });
}

cv::Mat fibreFrame(int size, int count = 20)
{
    cv::Mat m(size, size, CV_16UC1, cv::Scalar(2000));
    const int radius = fibreRadius(size);
    for (const Contour& c : fibreRegions(size, count)) {
        const QRect box = c.boundingRect();
        cv::circle(m, cv::Point(box.center().x(), box.center().y()), radius, cv::Scalar(40000), cv::FILLED);
    }
    cv::Mat noise(size, size, CV_16UC1);
    cv::randu(noise, 0, 500);
    return m + noise;
}

struct Window
{
    CmosRyzChannelWidget pane;
    QList<QSharedPointer<DataFeed>> feeds;

    Window(int tabs, int frameSize, int bin)
    {
        QStringList names;
        for (int i = 0; i < tabs; ++i)
            names << QStringLiteral("CAM 1 EXC %1").arg(i + 1);
        pane.setVideoTabs(tabs, names);
        pane.resize(1500, 700);
        pane.show();
        const QVector<Contour> rois = fibreRegions(frameSize / bin);
        QStringList roiNames;
        for (int i = 0; i < rois.size(); ++i)
            roiNames << QStringLiteral("ROI %1").arg(i);
        pane.loadRois({rois}, roiNames);
        for (int i = 0; i < tabs; ++i) {
            QSharedPointer<CmosRyzVideoChannel> channel(new CmosRyzVideoChannel());
            channel->cycleIndex = -1;
            channel->binFactor = bin;
            channel->index = i;
            QSharedPointer<DataFeed> feed(new DataFeed());
            feed->setChannel(channel);
            for (const Contour& c : rois)
                feed->addRoi(c);
            QObject::connect(feed.data(), &DataFeed::dataPackageReady, &pane, &CmosRyzChannelWidget::onNewData);
            feeds << feed;
        }
        QApplication::processEvents();
    }
};

void run(benchmark::State& state, int tabs, int size, int bin, double rate)
{
    Window w(tabs, size, bin);
    const cv::Mat m = fibreFrame(size);
    ulong n = 0;
    for (auto _ : state) {
        for (const auto& f : w.feeds)
            f->onFrameReady(m, n, qulonglong(n * 1000000.0 / rate), true);
        ++n;
        // The queued replots and the repaint of the shown frame.
        QApplication::processEvents();
    }
    state.counters["frame_period_ms"] = 1000.0 / rate;
    state.counters["ratio_to_period"] =
        benchmark::Counter(double(state.iterations()) / rate, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One 640 x 640 channel binned 2 x 2, twenty regions, at 160 frames per second.
void BM_Window640At160Hz(benchmark::State& state)
{
    run(state, 1, 640, 2, 160);
}
BENCHMARK(BM_Window640At160Hz)->Unit(benchmark::kMillisecond)->MinTime(3);

// Three tabs of 1024 x 1024, twenty regions, one frame each per period at 60 Hz.
void BM_WindowThreeTabs1024At60Hz(benchmark::State& state)
{
    run(state, 3, 1024, 1, 60);
}
BENCHMARK(BM_WindowThreeTabs1024At60Hz)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_DetectRois1024(benchmark::State& state)
{
    const cv::Mat m = fibreFrame(1024);
    size_t found = 0;
    for (auto _ : state)
        found = CmosRyzChannelWidget::detectRois(m).rois.size();
    state.counters["regions"] = double(found);
}
BENCHMARK(BM_DetectRois1024)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
