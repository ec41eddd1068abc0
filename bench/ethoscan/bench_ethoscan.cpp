// The behaviour analyzer, offscreen.
//  - BM_PlaybackStep/<file>/<frame>: one step as playback makes it: the model reads the frame
//    (the seek with its decode forward when the frame is not the next one), draws a
//    trajectory of 30 000 points into it, and the view shows it and moves the time bar over
//    ten traces of 10^6 points. "Seek": the same frame asked again and again (a seek every
//    time); "Next": frame after frame up to it, as playback reads them (one seek every 500).
//    Against the 16 ms of a 60 fps entry.
//  - BM_LoadCsv: a trace CSV of 10^6 lines and 8 columns (time and 7 traces), all traces
//    chosen, through the loader; BM_PlainRead: the same file read line by line and split,
//    its baseline.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

#include "pluginframework/PluginFramework.h"
#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerModel.h"
#include "plugins/Ethoscan/analyzer/BehaviorAnalyzerView.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"
#include "tests/ethoscan/GeneratedVideo.h"
#include "bench/BenchMain.h"
#include "bench/BenchFolder.h"
#include "bench/BenchSmoke.h"

namespace {
const int kVideoFrames = benchSmoke::size(30001, 601);
const int kTracePoints = benchSmoke::size(1000000, 10000);
const int kCsvLines = benchSmoke::size(1000000, 1000);

QString video(int kind)
{
    static QString files[2];
    if (files[kind].isEmpty()) {
        files[kind] = scratchFolder().filePath(kind == 0 ? QStringLiteral("long.avi") : QStringLiteral("long.mp4"));
        const bool ok = kind == 0 ? genvideo::writeMjpegAvi(files[kind], kVideoFrames, 30)
                                  : genvideo::writeLongGopMp4(files[kind], kVideoFrames, 30);
        if (!ok)
            files[kind].clear();
    }
    return files[kind];
}

struct Step
{
    Step(const QString& path)
    {
        model.openVideo(path);
        QList<cv::Point> trajectory;
        for (int i = 0; i < 30000; ++i)
            trajectory << cv::Point(160 + int(120 * std::sin(i / 300.0)), 120 + int(100 * std::cos(i / 170.0)));
        model.handleTrajectory(trajectory);
        QObject::connect(&model, &BehaviorAnalyzerModel::newImageRequested, &view, &BehaviorAnalyzerView::displayFrame);
        view.resize(1400, 900);
        view.show();
        for (int t = 0; t < 10; ++t) {
            auto data = QSharedPointer<QCPGraphDataContainer>::create();
            QVector<QCPGraphData> points(kTracePoints);
            for (int i = 0; i < kTracePoints; ++i)
                points[i] = QCPGraphData(i * 0.001, std::sin(i * 0.0001 * (t + 1)));
            data->set(points, true);
            view.addData(data, QStringLiteral("trace_%1").arg(t));
        }
        QCoreApplication::processEvents();
    }
    BehaviorAnalyzerModel model;
    BehaviorAnalyzerView view;
};

void BM_PlaybackStep(benchmark::State& state)
{
    const int kind = int(state.range(0));
    // A smoke run's short video ends sooner: its last frame stands for the later ones.
    const int frame = std::min(int(state.range(1)), kVideoFrames - 1);
    const bool next = state.range(2) != 0;
    const QString path = video(kind);
    if (path.isEmpty()) {
        state.SkipWithError("video not written");
        return;
    }
    Step step(path);
    // "Next" steps through the 500 frames up to the named one, then starts again there.
    const int first = next ? std::max(0, frame - 500) : frame;
    step.model.setCurrentImageIdx(first);
    int idx = first;
    for (auto _ : state) {
        if (next)
            idx = idx < frame ? idx + 1 : first;
        step.model.setCurrentImageIdx(idx);
    }
    state.SetLabel(QStringLiteral("%1 %2 %3")
                       .arg(kind == 0 ? QStringLiteral("MJPEG AVI") : QStringLiteral("long-GOP MP4"))
                       .arg(next ? QStringLiteral("Next") : QStringLiteral("Seek"))
                       .arg(frame)
                       .toStdString());
}
BENCHMARK(BM_PlaybackStep)
    ->ArgsProduct({{0, 1}, {0, 10000, 30000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(benchSmoke::minTime(1.0));

QString csvFile()
{
    static QString path;
    if (path.isEmpty()) {
        path = scratchFolder().filePath(QStringLiteral("traces.csv"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("Time(s),A,B,C,D,E,F,G\n");
        QByteArray line;
        for (int i = 0; i < kCsvLines; ++i) {
            line = QByteArray::number(i * 0.001, 'f', 3);
            for (int c = 1; c < 8; ++c)
                line += ',' + QByteArray::number(std::sin(i * 0.001 * c), 'g', 6);
            line += '\n';
            file.write(line);
        }
    }
    return path;
}

void BM_LoadCsv(benchmark::State& state)
{
    const QString path = csvFile();
    BehaviorProcessor loader;
    int points = 0;
    QObject::connect(&loader, &BehaviorProcessor::finishedLoading,
                     [&points](QVector<QVector<QPointF>> data, QStringList) { points = data.value(6).size(); });
    for (auto _ : state)
        loader.loadData(path, {0, 1, 2, 3, 4, 5, 6, 7});
    state.counters["points"] = points;
}
BENCHMARK(BM_LoadCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(3));

void BM_PlainRead(benchmark::State& state)
{
    const QString path = csvFile();
    qint64 cells = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        cells = 0;
        while (!file.atEnd())
            cells += file.readLine().split(',').size();
    }
    state.counters["cells"] = double(cells);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(benchSmoke::iterations(3));
} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv, [] {
        registerPluginFrameworkMetaTypes();
    });
}
