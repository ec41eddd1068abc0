// The microscope tab's share of every frame and of every saved block:
// - the GUI frame path of the tab controller (bin, crop, 8-bit map, ROI mean, display), against
//   the 10.5 ms between frames at 95 frames/s;
// - one block of 101 frames of 630 x 630 written by the image-stack saver, as a TIFF stack and
//   in the data file, against the 2.1 s the block takes to arrive at 47.6 frames/s.
#include "bench/BenchMain.h"
#include "datafile/AsyncSaver.h"
#include "microscope/MicroscopeController.h"
#include "microscope/MicroscopeModel.h"
#include "microscope/MicroscopeView.h"
#include "image/Contour.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {
constexpr int frameSide = 630;
constexpr int blockFrames = 101;

enum Path { Plain = 0, Binning = 1, Crop = 2, Roi = 3, All = 4 };

QSharedPointer<Image> makeFrame(int sensor, int seed)
{
    cv::Mat m(frameSide, frameSide, CV_16UC1);
    cv::theRNG().state = uint64(seed + 1);
    cv::randu(m, cv::Scalar(0), cv::Scalar(1021));
    auto image = QSharedPointer<Image>::create();
    image->setMat(m);
    image->setSensorId(sensor);
    image->setTimestamp(QString::number(seed * 21));
    image->setExposure(21);
    return image;
}

void BM_FramePath(benchmark::State& state)
{
    const Path path = Path(state.range(0));
    MicroscopeController controller(3, 0, false);
    QWidget* view = controller.getView(QStringLiteral("bench"));
    view->resize(1513, 900);
    controller.updateSensorTabs();
    controller.view()->setAcquiring(true);
    view->show();
    QApplication::processEvents();
    if (path == Binning || path == All)
        controller.updateBinning(2);
    if (path == Crop || path == All) {
        Contour c;
        c.setFromRect(QRect(20, 20, 250, 250));
        controller.model()->setCrop(true, c.getPoints());
    }
    if (path == Roi || path == All)
        controller.model()->setRoi({QPoint(40, 40), QPoint(200, 50), QPoint(180, 210), QPoint(50, 190)});
    controller.model()->setContrast(15, 0);
    controller.model()->setContrast(15, 1);
    std::vector<QSharedPointer<Image>> pool;
    for (int i = 0; i < 8; ++i)
        pool.push_back(makeFrame(i % 2, i));
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The driver hands over a new frame every time; the path replaces its matrix.
        auto frame = QSharedPointer<Image>::create(*pool[size_t(n % 8)]);
        frame->setSensorId(n % 2);
        state.ResumeTiming();
        controller.onFrameReady(frame);
        QApplication::processEvents();
        ++n;
    }
}

void BM_SaveBlock(benchmark::State& state)
{
    const bool tiff = state.range(0) == 0;
    QTemporaryDir dir;
    QVector<QSharedPointer<Image>> block;
    for (int i = 0; i < blockFrames; ++i)
        block << makeFrame(0, i);
    int n = 0;
    for (auto _ : state) {
        AsyncSaver saver;
        const QString name = dir.filePath(QStringLiteral("block_%1%2").arg(n++).arg(tiff ? ".tif" : ".orvex"));
        if (tiff)
            saver.saveStack(block, name, HDF5MicroscopeManager::AllImages);
        else
            saver.saveStackHDF5(block, name, HDF5MicroscopeManager::AllImages);
        state.PauseTiming();
        QFile::remove(name);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * blockFrames * frameSide * frameSide * 2);
}
} // namespace

BENCHMARK(BM_FramePath)->DenseRange(Plain, All)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv);
}
