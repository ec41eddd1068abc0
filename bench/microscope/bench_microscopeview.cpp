// The microscope window's share of one frame, against the 10.5 ms between frames at 95 frames/s:
// - displayImage of a 630 x 630 display frame (grey, saturation marking, Jet colour map, the
//   two-colour overlay), alone and with the viewer's paint that follows it;
// - a replot of the ROI intensity plot holding an hour of points for two sensors (171,000 each,
//   47.5 per second), live (a 10 s window following the newest point) and zoomed out to the hour.
#include "bench/BenchMain.h"
#include "microscope/MicroscopeView.h"
#include "microscope/MicroscopeViewForm.h"
#include "plots/RoiPlot.h"
#include "image/OpenCvGraphicsWidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr int frameSide = 630;
constexpr int pointsPerHour = 171000;

enum Mode { Grey = 0, Saturation = 1, ColourMap = 2, Overlay = 3 };

cv::Mat displayFrame(int seed)
{
    cv::Mat m(frameSide, frameSide, CV_8UC1);
    cv::theRNG().state = seed;
    cv::randu(m, cv::Scalar(0), cv::Scalar(256));
    return m;
}

std::unique_ptr<MicroscopeView> viewFor(Mode mode)
{
    auto view = std::make_unique<MicroscopeView>(2, 3);
    view->resize(1513, 900);
    view->createViewerTabs(2);
    view->setAcquiring(true);
    view->show();
    QApplication::processEvents();
    Ui::MicroscopeView* ui = view->form();
    ui->tw_viewer->setCurrentIndex(mode == Overlay ? 2 : 0);
    if (mode == Saturation)
        ui->saturation->setChecked(true);
    if (mode == ColourMap)
        ui->pseudoColor->setCurrentText(QStringLiteral("Jet"));
    QApplication::processEvents();
    return view;
}

void runDisplay(benchmark::State& state, bool paint)
{
    const Mode mode = static_cast<Mode>(state.range(0));
    auto view = viewFor(mode);
    const cv::Mat frames[2] = {displayFrame(1), displayFrame(2)};
    OpenCvGraphicsWidget* viewer = view->viewer(mode == Overlay ? 2 : 0);
    // Both sensors delivered once, so the overlay has its two planes.
    view->displayImage(frames[1], 1);
    view->displayImage(frames[0], 0);
    int sensor = 0;
    for (auto _ : state) {
        // The overlay tab is redrawn by either sensor's frame; a sensor tab by its own.
        const int s = mode == Overlay ? sensor : 0;
        view->displayImage(frames[s], s);
        if (paint)
            viewer->viewport()->repaint();
        sensor = 1 - sensor;
    }
}

void BM_DisplayImage(benchmark::State& state)
{
    runDisplay(state, false);
}

void BM_DisplayImageAndPaint(benchmark::State& state)
{
    runDisplay(state, true);
}

void BM_RoiPlotReplot(benchmark::State& state)
{
    const double window = double(state.range(0));
    RoiPlot plot;
    plot.resize(470, 580);
    plot.setMaxY(1025);
    plot.addRoiGraph();
    plot.addRoiGraph();
    const double step = 3600.0 / pointsPerHour;
    QVector<double> keys(pointsPerHour), a(pointsPerHour), b(pointsPerHour);
    for (int i = 0; i < pointsPerHour; ++i) {
        keys[i] = i * step;
        a[i] = 400 + 150 * std::sin(keys[i] * 1.3) + 20 * std::sin(keys[i] * 9);
        b[i] = 250 + 90 * std::cos(keys[i] * 0.7) + 15 * std::sin(keys[i] * 11);
    }
    plot.graph(0)->setData(keys, a, true);
    plot.graph(1)->setData(keys, b, true);
    plot.setAutoScroll(window < 3600);
    plot.setScrollWindow(window);
    plot.show();
    QApplication::processEvents();
    if (window >= 3600) {
        plot.rescaleAndReplot();
    } else {
        plot.setRangeX(QCPRange(3600 - window, 3600));
        plot.setYRange(QCPRange(0, 1025));
    }
    double t = 3600;
    for (auto _ : state) {
        // One more frame of each sensor, as during an acquisition, then the redraw.
        t += step;
        plot.graph(0)->addData(t, 400);
        plot.graph(1)->addData(t, 250);
        plot.scrollAndReplot();
        plot.replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["points_per_graph"] = double(plot.graph(0)->dataCount());
}

} // namespace

BENCHMARK(BM_DisplayImage)->DenseRange(Grey, Overlay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayImageAndPaint)->DenseRange(Grey, Overlay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoiPlotReplot)->Arg(10)->Arg(3600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
