// The per-frame path of the driver library, measured against what the microscope demands at
// its fastest (two sensors at 21 ms exposure: 2 x 47.6 = 95.2 frames/s), and a 10 s stream
// of two sensors at 47.6 frames/s each through the fake microscope on 127.0.0.1.
//
//   bench_vistrel                              both
//   bench_vistrel --benchmark_filter=FramePath the per-frame path only
#include "bench/BenchMain.h"
#include "tests/driver/DriverTestSupport.h"
#include "tests/driver/FakeMicroscope.h"

#include "driver/EthernetCommunicator.h"
#include "driver/EthernetDriverController.h"
#include "driver/UdpFrameBuild.h"
#include "driver/Vistrel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>
#include <QUdpSocket>
#include <benchmark/benchmark.h>

#include <opencv2/core/utility.hpp>
#include <random>

namespace {

// Divisor of the x_demand counter: a path that builds 952 frames/s shows about 10 there.
constexpr double demandedFramesPerSecond = 2 * 1000.0 / 21.0;

// One sensor's frame path: 221 packets in, a corrected, turned (and, for the second sensor of a
// two-sensor microscope, scaled and cut) frame out.
void BM_FramePath(benchmark::State& state)
{
    const int sensor = static_cast<int>(state.range(0));
    QSharedPointer<FrameProperties> properties(new FrameProperties);
    UdpFrameBuild builder(properties, false);
    // The fixed seed gives every run the same multipliers, so timings compare like with like.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> around(0.9f, 1.1f);
    std::vector<float> multiplier(630 * 630), offset(630 * 630, -3.0f), mask(630 * 630, 0.0f), perMs(630 * 630, 0.01f);
    for (float& m : multiplier)
        m = around(random);
    // Sets 399 of the 396,900 entries (0, 997, ... 396,806). As 997 and the row length 630 share
    // no factor, each falls in a different column.
    for (int i = 0; i < 630 * 630; i += 997)
        mask[i] = 1.0f;
    builder.setCorrectionPlane(0, 0, mask.data());
    builder.setCorrectionPlane(0, 1, multiplier.data());
    builder.setCorrectionPlane(0, 2, perMs.data());
    builder.setCorrectionPlane(0, 3, offset.data());
    builder.setOrientationMode(2);
    if (sensor == 1)
        builder.setScale(1.05);
    builder.setExposure(21);
    builder.setGain(0);
    // Built once, outside the timed loop, and replayed in each iteration. The values run from 50
    // to 949, for example i = 200 gives 50 + 1400 % 900 = 550.
    const auto packets = DriverTest::framePackets(sensor, 1000, [](int i) { return 50 + (i * 7) % 900; });
    int frames = 0;
    QObject::connect(&builder, &UdpFrameBuild::frameComplete, [&](QSharedPointer<Image>) { ++frames; });
    for (auto _ : state) {
        for (const QByteArray& p : packets)
            builder.processDatagram(p);
    }
    // One replay of the packets has to complete exactly one frame, so any difference makes the
    // timing meaningless.
    if (frames != state.iterations())
        state.SkipWithError("a frame was lost");
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["x_demand"] = benchmark::Counter(double(state.iterations()) / demandedFramesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FramePath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Binding to port 0 lets the system choose an unused port. The probe closes on return, which
// releases the number for the driver to bind.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    return probe.localPort();
}

// Being a QObject, it can be the context of the frame connection: the tallies then change only in
// the thread it lives in, and the connection ends with it.
class Counter : public QObject
{
public:
    int intact = 0;
    int zero = 0;
    int other = 0;
    // Sorts by nonzero pixels: a 630 x 630 image with 396,899 of 396,900 set counts as other, as a
    // single zero pixel is enough.
    void take(QSharedPointer<IImage> image)
    {
        const cv::Mat m = image->getMat();
        const int nonZero = cv::countNonZero(m);
        if (nonZero == 0)
            ++zero;
        else if (nonZero == m.rows * m.cols)
            ++intact;
        else
            ++other;
    }
};

// Two sensors at 47.6 frames/s each for 10 s, paced by the fake microscope.
void BM_TwoSensorStream(benchmark::State& state)
{
    const double seconds = 10.0;
    for (auto _ : state) {
        FakeMicroscope::Settings settings;
        settings.major = 2;
        settings.minor = 3;
        settings.identity = QByteArray("BENCH");
        settings.sensors = 2;
        settings.framesPerSecond = 1000.0 / 21.0;
        FakeMicroscope fake(settings);
        if (!fake.start()) {
            state.SkipWithError("the fake microscope cannot bind");
            return;
        }
        MicroscopeEndpoint endpoint;
        endpoint.deviceAddress = QHostAddress(QHostAddress::LocalHost);
        endpoint.devicePort = fake.port();
        endpoint.localPort = freeUdpPort();
        // Comes before startDriver so that the driver starts with the loopback endpoint already
        // set.
        MicroscopeEndpoint::setOverride(endpoint);
        startDriver(0);
        Counter counter;
        QObject::connect(static_cast<EthernetDriverController*>(getControllerPtr()), &EthernetDriverController::frameAvailable,
                         &counter, [&](QSharedPointer<IImage> image) { counter.take(image); });
        QElapsedTimer waited;
        waited.start();
        // Processing events here, rather than sleeping, lets work queued for this thread run while
        // it waits.
        while (!isMicroscopeReady() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asks for readiness again instead of looking at the clock, so becoming ready at the very
        // end of the wait still counts.
        if (!isMicroscopeReady()) {
            killDriver();
            state.SkipWithError("the microscope did not become ready");
            return;
        }
        // Read while the driver is still running, since killDriver comes before the counters are
        // filled in.
        const int granted = static_cast<EthernetDriverController*>(getControllerPtr())->communicator()->receiveBufferBytes();
        startCapture();
        QElapsedTimer running;
        running.start();
        while (running.elapsed() < seconds * 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        stopCapture();
        QElapsedTimer draining;
        draining.start();
        // Frames still queued after the stop are delivered in these 300 ms; without them they
        // would count as sent but not as intact.
        while (draining.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const int sent = fake.framesSent();
        killDriver();
        state.counters["frames_sent"] = sent;
        state.counters["intact"] = counter.intact;
        state.counters["zero"] = counter.zero;
        state.counters["partial"] = counter.other;
        // With 952 sent and 940 intact this gives 98.7. A frame that never arrives lowers it
        // without showing in zero or partial.
        state.counters["intact_pct"] = sent > 0 ? 100.0 * counter.intact / sent : 0.0;
        state.counters["rcvbuf_bytes"] = granted;
    }
}
// The counters are overwritten by each pass, so a single iteration makes them describe the whole
// run.
BENCHMARK(BM_TwoSensorStream)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv, [] {
        // Qt's test mode redirects the standard locations, keeping the run away from the user's
        // own settings and data.
        QStandardPaths::setTestModeEnabled(true);
        registerImageMetaTypes();
        // The per-frame path is measured on one core: OpenCV's own worker threads would only
        // compete for it.
        cv::setNumThreads(1);
    });
}
