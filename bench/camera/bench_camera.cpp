// Per-frame cost of the camera's frame path against the frame period: the listener's numbering
// and conversion, the worker's deep copy, and the queued delivery to another thread.
// Counter "of_period" = time per frame / frame period (below 1: keeps up).

#include "bench/BenchMain.h"
#include "camera/CListener.h"
#include "camera/CameraWorker.h"
#include "platform/dshowlib/DShowLib.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>

using namespace DShowLib;

namespace {

struct Case
{
    tColorformatEnum format;
    long width;
    long height;
    int bitDepth;
    double fps;
};

const Case kCases[] = {{eRGB32, 1920, 1200, 8, 60.0}, {eY16, 640, 640, 16, 180.0}};

smart_ptr<MemBufferCollection> makeRing(const Case& c)
{
    auto ring = MemBufferCollection::create(c.format, c.width, c.height, 100);
    for (int p = 0; p < 100; ++p)
        ring->writableBuffer(p)->setSampleInfo(true, std::uint64_t(p) * 1000000, std::uint64_t(p));
    return ring;
}

// The case's ring of buffers and the listener that numbers and converts each one and hands it
// to a worker for its deep copy.
struct FramePath
{
    explicit FramePath(const Case& c) : ring(makeRing(c)), listener(c.bitDepth) { listener.setWorker(&worker); }

    // The next buffer of the ring, stamped as the driver stamps it, through the listener.
    void nextFrame()
    {
        const int p = int(device % 100);
        ring->writableBuffer(p)->setSampleInfo(true, device * 1000000, device);
        listener.processPendingBuffers(ring->getBuffer(p));
        ++device;
    }

    smart_ptr<MemBufferCollection> ring;
    CListener listener;
    CameraWorker worker;
    std::uint64_t device = 0;
};

// Listener numbering, conversion (BGRA to BGR for RGB32) and the worker's deep copy.
void BM_ListenerAndWorkerCopy(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    FramePath path(c);
    for (auto _ : state)
        path.nextFrame();
    const double perFrame = state.iterations() ? 1.0 / c.fps : 0.0;
    state.counters["of_period"] = benchmark::Counter(double(state.iterations()) * perFrame,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Only the conversion of a buffer to a frame.
void BM_BufferToMat(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    auto ring = makeRing(c);
    CListener listener(c.bitDepth);
    for (auto _ : state)
        benchmark::DoNotOptimize(listener.bufferToMat(ring->getBuffer(0)));
    state.counters["of_period"] = benchmark::Counter(double(state.iterations()) / c.fps,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

class Receiver : public QObject
{
public:
    std::atomic<long> received{0};
    void onFrame(cv::Mat, ulong, qulonglong, bool) { received.fetch_add(1, std::memory_order_release); }
};

// Listener, deep copy and the queued delivery to a receiver on another thread, end to end.
void BM_QueuedDelivery(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    FramePath path(c);
    QThread thread;
    Receiver receiver;
    receiver.moveToThread(&thread);
    QObject::connect(&path.worker, &CameraWorker::frameReadyWithNumber, &receiver, &Receiver::onFrame,
                     Qt::QueuedConnection);
    thread.start();
    long sent = 0;
    for (auto _ : state) {
        path.nextFrame();
        ++sent;
        // Keep at most a few frames in flight, as a receiver that keeps up would.
        while (sent - receiver.received.load(std::memory_order_acquire) > 4)
            QThread::yieldCurrentThread();
    }
    while (receiver.received.load(std::memory_order_acquire) < sent)
        QThread::yieldCurrentThread();
    thread.quit();
    thread.wait();
    state.counters["of_period"] = benchmark::Counter(double(state.iterations()) / c.fps,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ListenerAndWorkerCopy)->ArgName("rgb32_1920x1200_60fps|y16_640x640_180fps")->Arg(0)->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferToMat)->ArgName("case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuedDelivery)->ArgName("case")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
