// Video recording throughput: frames per second the writer encodes on its thread (colour
// conversion included) for MPEG-4 with the default settings and H.264 "veryfast" (the default
// preset), at 1280x960 and 1920x1200, with 2 encoder threads and with one per core (the
// default), against the 60 frames/s a camera delivers; the GUI thread's time per camera buffer against a 60 Hz frame
// period; and the writer's backlog over a minute of paced 60 Hz frames.
//
// Run by hand: bench_videowriter [--benchmark_filter=...]. The counter "x60fps" is the
// throughput as a multiple of 60 frames/s; "periodShare" the GUI time as a share of 16.7 ms.

#include "camera/AsyncVideoWriter.h"
#include "camera/CameraController.h"
#include "camera/CodecParameters.h"
#include "camera/FFmpegWrapper.h"
#include "bench/BenchMain.h"
#include "bench/BenchSmoke.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <memory>
#include <thread>

namespace {

CodecParameters parameters(const QString& folder, const QString& extension, int width, int height,
                           int threads = 0)
{
    CodecParameters p;
    p.threadCount = threads;
    p.filepath = folder;
    p.filename = QStringLiteral("bench_");
    p.fileExtension = extension;
    p.frameSize = QSize(width, height);
    p.fps = 60.0;
    p.targetFile = CodecParameters::composeTargetFile(p);
    return p;
}

std::vector<cv::Mat> movingFrames(int width, int height, int count)
{
    std::vector<cv::Mat> frames;
    for (int n = 0; n < count; ++n) {
        cv::Mat f(height, width, CV_8UC3, cv::Scalar(30, 60, 90));
        cv::randu(f(cv::Rect(0, 0, width, height / 8)), cv::Scalar::all(0), cv::Scalar::all(255));
        cv::rectangle(f, cv::Rect((n * 13) % (width - 64), height / 3, 64, 64), cv::Scalar(240, 240, 240), cv::FILLED);
        frames.push_back(f);
    }
    return frames;
}

// One recording per iteration batch; the writer runs on the calling thread, as it does on
// its worker thread.
void encode(benchmark::State& state, const char* extension)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int threads = int(state.range(2));
    QTemporaryDir dir;
    const std::vector<cv::Mat> frames = movingFrames(width, height, 60);
    AsyncVideoWriter writer;
    writer.initialize();
    writer.onCodecParameterReceived(parameters(dir.path(), QString::fromLatin1(extension), width, height, threads));
    writer.start();
    state.counters["threads"] = FFmpegWrapper::encoderThreads(threads);
    size_t n = 0;
    for (auto _ : state) {
        writer.writeFrameToVideo(frames[n % frames.size()], true);
        ++n;
    }
    writer.reset();
    state.SetItemsProcessed(int64_t(n));
    state.counters["x60fps"] = benchmark::Counter(double(n) / 60.0, benchmark::Counter::kIsRate);
}

void BM_EncodeMpeg4Defaults(benchmark::State& state)
{
    encode(state, ".avi");
}
// Third argument: encoder threads (0: one per core, the default).
BENCHMARK(BM_EncodeMpeg4Defaults)
    ->Args({1280, 960, 2})->Args({1280, 960, 0})->Args({1920, 1200, 2})->Args({1920, 1200, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeH264VeryFast(benchmark::State& state)
{
    encode(state, ".mp4");
}
BENCHMARK(BM_EncodeH264VeryFast)
    ->Args({1280, 960, 2})->Args({1280, 960, 0})->Args({1920, 1200, 2})->Args({1920, 1200, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The GUI thread's share per camera buffer while recording: buffer to upright BGR, the copy
// that goes to the writer, the picture handed to the view (no view here: the conversion).
void BM_GuiThreadPerBuffer(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto buffer = std::make_shared<DShowLib::MemBuffer>(0, DShowLib::eRGB32, width, height);
    cv::Mat pixels(height, width, CV_8UC4, buffer->getPtr());
    cv::randu(pixels, cv::Scalar::all(0), cv::Scalar::all(255));
    CameraController controller;
    controller.setIsRecording(true);  // no writer connected: frames go nowhere
    for (auto _ : state)
        controller.onImageReady(buffer);
    state.counters["periodShare"] =
        benchmark::Counter(double(state.iterations()) * (1000.0 / 60.0) / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GuiThreadPerBuffer)->Args({1280, 960})->Args({1920, 1200})->Unit(benchmark::kMillisecond);

// A minute of frames paced at 60 Hz into a writer on its own thread (queued, as in the
// program), MPEG-4 defaults: the largest backlog seen and the backlog at the end.
void BM_BacklogOverAMinute(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const int seconds = benchSmoke::size(int(state.range(2)), 1);
    QTemporaryDir dir;
    const std::vector<cv::Mat> frames = movingFrames(width, height, 60);
    for (auto _ : state) {
        QThread thread;
        thread.start();
        auto pending = std::make_shared<std::atomic<qint64>>(0);
        auto* writer = new AsyncVideoWriter();
        writer->setPendingCounter(pending);
        writer->moveToThread(&thread);
        QMetaObject::invokeMethod(writer, "initialize", Qt::BlockingQueuedConnection);
        const CodecParameters p = parameters(dir.path(), ".avi", width, height);
        QMetaObject::invokeMethod(writer, "onCodecParameterReceived", Qt::QueuedConnection, Q_ARG(CodecParameters, p));
        QMetaObject::invokeMethod(writer, "start", Qt::QueuedConnection);
        qint64 largest = 0;
        QElapsedTimer clock;
        clock.start();
        const int total = 60 * seconds;
        for (int n = 0; n < total; ++n) {
            const qint64 due = qint64(n) * 1000 / 60;
            while (clock.elapsed() < due)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            pending->fetch_add(1);
            QMetaObject::invokeMethod(writer, "writeFrameToVideo", Qt::QueuedConnection,
                                      Q_ARG(cv::Mat, frames[size_t(n) % frames.size()]), Q_ARG(bool, true));
            largest = std::max(largest, pending->load());
        }
        const qint64 atEnd = pending->load();
        QMetaObject::invokeMethod(writer, "reset", Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(writer, "deleteLater", Qt::QueuedConnection);
        thread.quit();
        thread.wait();
        state.counters["largestBacklog"] = double(largest);
        state.counters["backlogAtEnd"] = double(atEnd);
    }
}
BENCHMARK(BM_BacklogOverAMinute)->Args({1280, 960, 60})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks<QApplication>(argc, argv, [] {
        qRegisterMetaType<cv::Mat>("cv::Mat");
        qRegisterMetaType<CodecParameters>("CodecParameters");
    });
}
