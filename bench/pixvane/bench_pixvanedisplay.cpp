// The image analyzer's display, against the 22 ms between frames at the shortest frame
// display time (45 frames/s):
// - displayImage of a 2048 x 2048 16-bit frame: levels only, and with equalisation, gamma
//   and a colour map (the heaviest setting);
// - a partition tab's frame request: the worker reads the frame from the data file on the
//   image thread and the tab draws it when it arrives (HDF5 read plus drawing).
// And the window's refill for a tab of 100 regions, against 100 ms: with the window hidden,
// and shown at each of the ROI manager's three views.
#include "bench/BenchMain.h"
#include "plugins/Pixvane/display/DisplayTab.h"
#include "plugins/Pixvane/display/DisplayTabPartition.h"
#include "plugins/Pixvane/display/ImageAnalyzerView.h"

#include "datafile/HDF5MicroscopeManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

#include <cmath>

namespace {

constexpr int side = 2048;

Image bigFrame(int seed)
{
    cv::Mat m(side, side, CV_16UC1);
    cv::theRNG().state = uint64(seed);
    cv::randu(m, cv::Scalar(0), cv::Scalar(1400));
    Image image;
    image.setMat(m);
    image.setTimestamp(QString::number(seed));
    return image;
}

void BM_DisplayImage(benchmark::State& state)
{
    const bool heavy = state.range(0) != 0;
    DisplayTab tab(QSharedPointer<QThread>(), nullptr);
    tab.setImages({bigFrame(1)});
    if (heavy) {
        tab.setAutoContrast(true);
        tab.setContrast(15);
        tab.setColorMap(2);
    }
    tab.setMinRange(50);
    tab.setMaxRange(1000);
    for (auto _ : state)
        tab.displayImage();
    state.SetLabel(heavy ? "equalisation, gamma, colour map" : "levels only");
}
BENCHMARK(BM_DisplayImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A data file of 2048 x 2048 frames; each iteration moves the slider to the next frame and
// waits until it is drawn.
void BM_PartitionFrame(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("big.orvex"));
    {
        QList<Image> frames;
        for (int i = 0; i < 8; ++i)
            frames.append(bigFrame(i + 1));
        HDF5MicroscopeManager manager;
        if (!manager.createFile(path) || !manager.saveImages(frames)) {
            state.SkipWithError("could not write the data file");
            return;
        }
        manager.closeFile();
    }
    QSharedPointer<QThread> thread(new QThread);
    thread->start();
    {
        DisplayTabPartition tab(thread, nullptr);
        int loaded = 0;
        int drawn = 0;
        QObject::connect(&tab, &DisplayTab::imagesLoaded, [&loaded] { ++loaded; });
        QObject::connect(&tab, &DisplayTab::imageChanged, [&drawn] { ++drawn; });
        tab.loadImages(path);
        QElapsedTimer waited;
        waited.start();
        while (loaded == 0 && waited.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (loaded == 0) {
            state.SkipWithError("the data file did not open");
        } else {
            auto* slider = tab.findChild<QScrollBar*>(QStringLiteral("hs_image"));
            int frame = 0;
            for (auto _ : state) {
                frame = (frame + 1) % tab.totalFrames();
                const int before = drawn;
                slider->setValue(frame);
                while (drawn == before)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            }
        }
    }
    thread->quit();
    thread->wait();
}
BENCHMARK(BM_PartitionFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tab of 100 regions of 10 000 samples each (one every 33 ms), and 200 spikes.
struct RefillData
{
    RefillData()
    {
        for (int r = 0; r < 100; ++r) {
            auto* roi = new RoiItem;
            roi->setIndex(r);
            Contour c;
            c.setFromRect(QRect(r, r, 20, 20));
            roi->setContour(c);
            QVector<double> x(10000);
            QVector<double> y(10000);
            for (int i = 0; i < 10000; ++i) {
                x[i] = i * 0.033;
                y[i] = 100 + r + 20 * std::sin(i / 50.0 + r);
            }
            roi->setData(x, y);
            roi->setTimeValid(true);
            rois.append(roi);
        }
        for (int s = 0; s < 200; ++s)
            spikes.append(new QPointF(s % 100, (s * 37 % 10000) * 0.033));
    }
    ~RefillData()
    {
        qDeleteAll(spikes);
        qDeleteAll(rois);
    }
    // What a tab change does: table, detailed and overview plots, raster, the tab's spikes;
    // then the queued redraws and, for a shown window, its repaint.
    void refill(ImageAnalyzerView& view)
    {
        view.setRois(rois);
        view.buildRaster(rois);
        view.showSpikes(spikes);
        view.addSpikeCounts(spikes);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QList<RoiItem*> rois;
    QList<QPointF*> spikes;
};

// Refilling the window for a tab of 100 regions of 10 000 samples each, as a tab change
// does: table, detailed and overview plots, raster, and the tab's spikes. Against 100 ms.
// The window is not shown (as in earlier figures).
void BM_RefillWindow(benchmark::State& state)
{
    RefillData data;
    ImageAnalyzerView view;
    view.resize(1603, 916);
    for (auto _ : state)
        data.refill(view);
}
BENCHMARK(BM_RefillWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same refill with the window shown and the ROI manager at "Overview" (0), "Detailed"
// (1, at its top) or "Raster" (2): what the user waits for, the drawing of what is seen and
// the repaint included. Against 100 ms.
void BM_RefillShownWindow(benchmark::State& state)
{
    RefillData data;
    ImageAnalyzerView view;
    view.resize(1603, 916);
    view.findChild<QTabWidget*>(QStringLiteral("tw_roiplot"))->setCurrentIndex(int(state.range(0)));
    view.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    data.refill(view);
    for (auto _ : state)
        data.refill(view);
    const char* const tabs[] = {"Overview", "Detailed", "Raster"};
    state.SetLabel(tabs[state.range(0) % 3]);
}
BENCHMARK(BM_RefillShownWindow)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
