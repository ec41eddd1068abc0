// The industrial camera over synthetic cameras of the camera library: model rules, formats,
// rates, trigger, polling, snap and property errors; the frame listener's numbering through a
// real producer thread; and frames crossing threads for a long stream and a mid-stream delete.

#include "camera/CListener.h"
#include "camera/Camera.h"
#include "camera/CameraWorker.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "tests/support/TimeScale.h"
#include "tests/support/EnableDiagnostics.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <opencv2/core.hpp>

#include <cmath>
#include <functional>
#include <memory>

using namespace DShowLib;
namespace Syn = DShowLib::Synthetic;

namespace {

struct NumberedFrame
{
    cv::Mat frame;
    ulong number = 0;
    qulonglong timeStamp = 0;
    bool good = false;
};

// Collects a camera's numbered frames in the receiving thread.
class FrameSink : public QObject
{
public:
    QList<NumberedFrame> frames;
    QThread* receivedOn = nullptr;
    void connectTo(Camera* camera)
    {
        connect(camera, &Camera::frameReadyWithNumber, this,
                [this](cv::Mat f, ulong n, qulonglong t, bool g) {
                    receivedOn = QThread::currentThread();
                    frames.append({f, n, t, g});
                });
    }
};

Syn::CameraConfig photometryConfig(std::uint64_t firstDevice = 100)
{
    Syn::CameraConfig c;
    c.friendlyName = "DMK 33UX249";
    c.serial = 4711;
    c.formats = {VideoFormatItem(eY16, 64, 480)};
    c.frameRates = {15.0, 30.0, 60.0, 120.0};
    c.pattern = Syn::Pattern::Photometry;
    c.realTimeFactor = 0.0;
    c.triggerFreeRuns = false;  // one frame per trigger(): exact sequences
    c.stampsFollowFrameNumbers = true;  // and exact time stamps
    c.firstDeviceFrame = firstDevice;
    return c;
}

// A photometry camera on the external trigger, live, waiting for triggers.
std::unique_ptr<Camera> livePhotometryCamera()
{
    auto camera = std::make_unique<Camera>("DMK 33UX249");
    camera->setExternalTrigger(true);
    camera->startLive();
    return camera;
}

void triggerAndWait(Syn::Control& control, FrameSink& sink, int expectedFrames)
{
    control.trigger();
    QTRY_COMPARE_WITH_TIMEOUT(sink.frames.size(), expectedFrames, 5000);
}

} // namespace

class TestCamera : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modelRules_data();
    void modelRules();
    void frameRateLists();
    void externalTriggerRate_data();
    void externalTriggerRate();
    void firstPollEmitsPerNonZeroProperty_data();
    void firstPollEmitsPerNonZeroProperty();
    void snapRestoresState_data();
    void snapRestoresState();
    void propertyErrorsAreLogged();
    void autoExposureDriftIsPolled();

    void numbering_data();
    void numbering();
    void startNewSequenceKeepsTimeOrigin();
    void ringCatchUpAcrossWrap();
    void bufferToMat();
    void behaviourBuffersPassUnread();

    void longStreamWithGapsAndLoss();
    void slowReceiverHoldsBoundedFrames_data();
    void slowReceiverHoldsBoundedFrames();
    void destroyedMidStream();
};

void TestCamera::init()
{
    InitLibrary();
}

void TestCamera::cleanup()
{
    Syn::unregisterAll();
    ExitLibrary();
}

void TestCamera::modelRules_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bitDepth");
    QTest::addColumn<bool>("colour");
    QTest::addColumn<QStringList>("formats");
    QTest::newRow("DMK 33UX249: 16-bit mono") << "DMK 33UX249" << 16 << false << QStringList{"Y16 (640x480)"};
    QTest::newRow("USB39 UX290 M exactly: mono") << "USB39 UX290 M" << 8 << false
                                                << QStringList{"Y800 (640x480)", "Y800 (1920x1200)"};
    QTest::newRow("USB39 UX290 M with a trailing blank: colour")
        << "USB39 UX290 M " << 8 << true << QStringList{"RGB24 (640x480)"};
    QTest::newRow("DFK 33UX290: 32-bit only") << "DFK 33UX290" << 8 << true
                                             << QStringList{"RGB32 (640x480)", "RGB32 (1920x1200)"};
    QTest::newRow("USB39 UX290 F: 32-bit only") << "USB39 UX290 F" << 8 << true
                                               << QStringList{"RGB32 (640x480)", "RGB32 (1920x1200)"};
}

void TestCamera::modelRules()
{
    QFETCH(QString, name);
    QFETCH(int, bitDepth);
    QFETCH(bool, colour);
    QFETCH(QStringList, formats);
    Syn::CameraConfig c;
    c.friendlyName = name.toStdString();
    // Every layout, with some under 480 lines, which are always refused.
    c.formats = {VideoFormatItem(eY800, 640, 479), VideoFormatItem(eY800, 640, 480), VideoFormatItem(eY16, 640, 480),
                 VideoFormatItem(eRGB24, 640, 480), VideoFormatItem(eRGB32, 640, 480),
                 VideoFormatItem(eRGB32, 320, 240), VideoFormatItem(eY800, 1920, 1200),
                 VideoFormatItem(eRGB32, 1920, 1200)};
    Syn::registerCamera(c);
    Camera camera(name.toStdString());
    QVERIFY(camera.grabber()->isDevOpen());
    QCOMPARE(camera.bitDepth(), bitDepth);
    QCOMPARE(camera.isColorCamera(), colour);
    QStringList offered;
    for (const std::string& f : camera.getFormatList())
        offered << QString::fromStdString(f);
    QCOMPARE(offered, formats);
}

void TestCamera::frameRateLists()
{
    Syn::CameraConfig c;
    c.frameRates = {15.0, 30.0, 61.0, 61.5, 120.0};
    Syn::registerCamera(c);
    Camera camera(c.friendlyName);
    QCOMPARE(camera.getAvailableFpsList(),
             (QList<std::string>{"15.000000", "30.000000", "61.000000", "61.500000", "120.000000"}));
    QCOMPARE(camera.getFpsList(), (QList<std::string>{"15.000000", "30.000000", "61.000000"}));

    // Without a device the lists are empty and the reason is logged.
    Camera missing("no such camera");
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^Error : "));
    QVERIFY(missing.getFormatList().isEmpty());
}

void TestCamera::externalTriggerRate_data()
{
    QTest::addColumn<QList<double>>("rates");
    QTest::addColumn<bool>("trigger");
    QTest::addColumn<double>("expected");
    QTest::newRow("trigger: first rate >= 60 from the end") << QList<double>{15, 30, 60, 75, 120} << true << 120.0;
    QTest::newRow("trigger: 60 is enough") << QList<double>{15, 30, 60} << true << 60.0;
    QTest::newRow("trigger: none reaches 60, 30 kept") << QList<double>{15, 30, 45} << true << 30.0;
    QTest::newRow("free-running: 30 as asked") << QList<double>{15, 30, 60, 120} << false << 30.0;
}

void TestCamera::externalTriggerRate()
{
    QFETCH(QList<double>, rates);
    QFETCH(bool, trigger);
    QFETCH(double, expected);
    Syn::CameraConfig c;
    c.frameRates = std::vector<double>(rates.begin(), rates.end());
    Syn::registerCamera(c);
    Camera camera(c.friendlyName);
    camera.setExternalTrigger(trigger);
    QVERIFY(!camera.grabber()->isLive());  // the trigger leaves live stopped
    camera.setFps("30.000000");
    QCOMPARE(camera.grabber()->getFPS(), expected);
    QVERIFY(camera.grabber()->isLive());
    QVERIFY(camera.grabber()->getPauseLive());
    QVERIFY(!camera.isRunning());
}

void TestCamera::firstPollEmitsPerNonZeroProperty_data()
{
    QTest::addColumn<double>("exposure");
    QTest::addColumn<double>("gain");
    QTest::addColumn<int>("emitted");
    QTest::newRow("both non-zero") << 0.01 << 4.0 << 2;
    QTest::newRow("gain zero") << 0.01 << 0.0 << 1;
}

void TestCamera::firstPollEmitsPerNonZeroProperty()
{
    QFETCH(double, exposure);
    QFETCH(double, gain);
    QFETCH(int, emitted);
    Syn::CameraConfig c;
    c.exposure = exposure;
    c.gain = gain;
    Syn::registerCamera(c);
    Camera camera(c.friendlyName);
    QSignalSpy changed(&camera, &Camera::propertyChanged);
    QVERIFY(QMetaObject::invokeMethod(&camera, "pollAutoProperties"));
    QCOMPARE(changed.count(), emitted);
    QVERIFY(QMetaObject::invokeMethod(&camera, "pollAutoProperties"));
    QCOMPARE(changed.count(), emitted);  // nothing new
    camera.setExposure(0.02);
    QVERIFY(QMetaObject::invokeMethod(&camera, "pollAutoProperties"));
    QCOMPARE(changed.count(), emitted + 1);
    QCOMPARE(camera.getExposure().value, 0.02);
}

void TestCamera::snapRestoresState_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("timesOut");
    QTest::newRow("stopped camera stays stopped") << false << false;
    QTest::newRow("running camera keeps running") << true << false;
    QTest::newRow("time-out on a stopped camera") << false << true;
}

void TestCamera::snapRestoresState()
{
    QFETCH(bool, running);
    QFETCH(bool, timesOut);
    Syn::CameraConfig c;
    c.realTimeFactor = 4.0;
    auto control = Syn::registerCamera(c);
    control->setSnapTimesOut(timesOut);
    Camera camera(c.friendlyName);
    camera.setFps("60.000000");
    if (running)
        camera.startLive();
    QSignalSpy images(&camera, &Camera::imageReady);
    if (timesOut)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("snap.*Timeout"));
    camera.snap();
    QCOMPARE(camera.isRunning(), running);
    QVERIFY(camera.grabber()->isLive());
    QCOMPARE(camera.grabber()->getPauseLive(), !running);
    QVERIFY(!camera.grabber()->getSinkTypeRef()->getSnapMode());
    if (!timesOut)
        QTRY_VERIFY_WITH_TIMEOUT(images.count() >= 1, 15000);
}

void TestCamera::propertyErrorsAreLogged()
{
    Syn::CameraConfig c;
    auto control = Syn::registerCamera(c);
    Camera camera(c.friendlyName);
    control->failItem(VCDID_Exposure, E_FAIL_CODE);
    control->failItem(VCDID_Strobe, static_cast<HRESULT>(0x80070057u));
    // The signed 32-bit status code through QString::arg in base 16.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("getPropertyFromId.*Caught error 0xffffffff80004005$"));
    const Camera::Property p = camera.getExposure();
    QCOMPARE(p.value, 0.0);
    QVERIFY(!p.isAuto);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("setPropertyFromId.*Caught error 0xffffffff80004005$"));
    camera.setExposure(0.5);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("setAutoProperty.*Caught error 0xffffffff80004005$"));
    camera.setAutoExposure(true);
    // The strobe writer logs each failing step and goes on with the next (no duration when
    // the strobe is held constant).
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("setStrobeMode.*Caught error 0xffffffff80070057$"));
    camera.stopLive();
    // Gain still works.
    camera.setGain(7.5);
    QCOMPARE(camera.getGain().value, 7.5);

    // A closed device reads zeros and logs nothing.
    camera.grabber()->closeDev();
    QCOMPARE(camera.getGain().value, 0.0);
}

void TestCamera::autoExposureDriftIsPolled()
{
    Syn::CameraConfig c;
    c.realTimeFactor = 4.0;
    auto control = Syn::registerCamera(c);
    control->setExposureDrift(0.0001);
    Camera camera(c.friendlyName);
    camera.setAutoExposure(true);
    QVERIFY(camera.getExposure().isAuto);
    QSignalSpy changed(&camera, &Camera::propertyChanged);
    camera.startLive();
    QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 3, 15000);  // the poll timer runs while live
    QVERIFY(camera.getExposure().value > 0.01);
    camera.stopLive();
    const int after = changed.count();
    QTest::qWait(300);
    QCOMPARE(changed.count(), after);  // no polling while stopped
}

// --- numbering through the synthetic camera ----------------------------------------------------

void TestCamera::numbering_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("firstDevice");
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<int>>("good");
    // Script letters: t = one trigger, s = skip 2 device numbers, S = skip 10^6, r = counter
    // reset to 5, m = next frame without sample information.
    QTest::newRow("gap: 100, 101, 104") << "ttst" << 100 << QList<int>{0, 1, 2, 3, 4} << QList<int>{1, 1, 0, 0, 1};
    QTest::newRow("shift on start: 1, 2, 3") << "ttt" << 3 << QList<int>{1, 2, 3} << QList<int>{1, 1, 1};
    QTest::newRow("counter reset continues") << "ttrtt" << 100 << QList<int>{0, 1, 2, 3} << QList<int>{1, 1, 1, 1};
    QTest::newRow("missing sample information dropped") << "tmtt" << 100 << QList<int>{0, 1, 2}
                                                        << QList<int>{1, 0, 1};
}

void TestCamera::numbering()
{
    QFETCH(QString, script);
    QFETCH(int, firstDevice);
    QFETCH(QList<int>, numbers);
    QFETCH(QList<int>, good);
    auto control = Syn::registerCamera(photometryConfig(std::uint64_t(firstDevice)));
    if (firstDevice == 3)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("shift problem on start\\?"));
    if (script.contains('r'))
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("device frame counter went back"));
    auto camera = livePhotometryCamera();
    camera->setStartDelay(2.5);
    FrameSink sink;
    sink.connectTo(camera.get());
    int expected = 0;
    for (QChar step : script) {
        if (step == 's')
            control->skipFrameNumbers(2);
        else if (step == 'r')
            control->resetCounter(5);
        else if (step == 'm')
            control->dropSampleInfo(1);
        else {
            // One frame at a time, so that the next hook acts between frames.
            const std::uint64_t before = control->framesProduced();
            control->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(control->framesProduced() > before, 5000);
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(sink.frames.size(), numbers.size(), 5000);
    QTest::qWait(50);
    QCOMPARE(sink.frames.size(), numbers.size());
    Q_UNUSED(expected)
    const double period = 1e9 / camera->grabber()->getFPS();
    for (int i = 0; i < numbers.size(); ++i) {
        QCOMPARE(int(sink.frames.at(i).number), numbers.at(i));
        QCOMPARE(int(sink.frames.at(i).good), good.at(i));
        QCOMPARE(sink.frames.at(i).frame.type(), CV_16UC1);
    }
    if (script == "ttst") {
        // Black fillers carry frame 4's time stamp: delay + its device time - the first one's.
        const qulonglong t4 = qulonglong(2.5e6 + std::llround(4 * period));
        QCOMPARE(sink.frames.at(2).timeStamp, t4);
        QCOMPARE(sink.frames.at(3).timeStamp, t4);
        QCOMPARE(sink.frames.at(4).timeStamp, t4);
        QCOMPARE(sink.frames.at(0).timeStamp, qulonglong(2.5e6));
        QCOMPARE(cv::countNonZero(sink.frames.at(2).frame), 0);
        QVERIFY(cv::countNonZero(sink.frames.at(4).frame) > 0);
    }
}

void TestCamera::startNewSequenceKeepsTimeOrigin()
{
    auto control = Syn::registerCamera(photometryConfig(57));
    auto camera = livePhotometryCamera();
    FrameSink sink;
    sink.connectTo(camera.get());
    QSignalSpy started(camera.get(), &Camera::startSignal);
    triggerAndWait(*control, sink, 1);
    camera->startNewSequence();
    triggerAndWait(*control, sink, 2);
    QCOMPARE(int(sink.frames.at(0).number), 0);
    QCOMPARE(int(sink.frames.at(1).number), 0);  // re-based, no fillers
    QVERIFY(sink.frames.at(1).good);
    QCOMPARE(sink.frames.at(1).timeStamp, qulonglong(std::llround(1e9 / camera->grabber()->getFPS())));
    QCOMPARE(started.count(), 1);  // only the first frame has time stamp 0

    // A gap of a million frames gives a bounded number of black frames.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("frames missing before frame"));
    control->skipFrameNumbers(1000000);
    control->trigger();
    const int bound = int(CListener::kMaxFillerFrames);
    QTRY_COMPARE_WITH_TIMEOUT(sink.frames.size(), 2 + bound + 1, 5000);
    QTest::qWait(50);
    QCOMPARE(sink.frames.size(), 2 + bound + 1);
    QCOMPARE(sink.frames.last().number, ulong(1000001));
    QCOMPARE(sink.frames.at(2).number, ulong(1000001 - bound));
}

void TestCamera::ringCatchUpAcrossWrap()
{
    CListener listener(16);
    CameraWorker worker;
    listener.setWorker(&worker);
    QList<ulong> numbers;
    connect(&worker, &CameraWorker::frameReadyWithNumber, this,
            [&](cv::Mat, ulong n, qulonglong, bool good) { if (good) numbers.append(n); }, Qt::DirectConnection);
    auto ring = MemBufferCollection::create(eY16, 8, 8, 100);
    auto fill = [&](int position, std::uint64_t device) {
        ring->writableBuffer(position)->setSampleInfo(true, device * 1000, device);
    };
    // Frames 0 to 97 handled one by one.
    for (int p = 0; p < 98; ++p) {
        fill(p, 1000 + p);
        listener.processPendingBuffers(ring->getBuffer(p));
    }
    QCOMPARE(numbers.size(), 98);
    // Notifications for 98, 99 and 0 were lost; the one for 1 handles all four, in order.
    fill(98, 1098);
    fill(99, 1099);
    fill(0, 1100);
    fill(1, 1101);
    listener.processPendingBuffers(ring->getBuffer(1));
    QCOMPARE(numbers.size(), 102);
    QCOMPARE(numbers.mid(98), (QList<ulong>{98, 99, 100, 101}));
    // A stale notification (already handled) handles nothing.
    listener.processPendingBuffers(ring->getBuffer(0));
    QCOMPARE(numbers.size(), 102);
}

void TestCamera::bufferToMat()
{
    CListener sixteen(16);
    auto grey = std::make_shared<MemBuffer>(0, eY16, 5, 4);
    reinterpret_cast<std::uint16_t*>(grey->getPtr())[7] = 40000;
    const cv::Mat g = sixteen.bufferToMat(grey);
    QCOMPARE(g.type(), CV_16UC1);
    QCOMPARE(g.rows, 4);
    QCOMPARE(g.cols, 5);
    QCOMPARE(int(g.at<std::uint16_t>(1, 2)), 40000);
    QCOMPARE(static_cast<const void*>(g.data), static_cast<const void*>(grey->getPtr()));  // no copy

    CListener eight(8);
    auto colour = std::make_shared<MemBuffer>(0, eRGB32, 3, 2);
    std::uint8_t* px = colour->getPtr();
    px[4] = 10;  // pixel (0, 1): blue, green, red, alpha
    px[5] = 20;
    px[6] = 30;
    px[7] = 255;
    const cv::Mat c = eight.bufferToMat(colour);
    QCOMPARE(c.type(), CV_8UC3);
    QCOMPARE(c.at<cv::Vec3b>(0, 1), cv::Vec3b(10, 20, 30));

    // A buffer shorter than its header says gives no frame.
    QVERIFY(eight.bufferToMat(nullptr).empty());
}

void TestCamera::behaviourBuffersPassUnread()
{
    Syn::CameraConfig c;
    c.friendlyName = "DFK 33UX290";
    c.formats = {VideoFormatItem(eRGB32, 640, 480)};
    c.realTimeFactor = 4.0;
    Syn::registerCamera(c);
    Camera camera(c.friendlyName);
    camera.setVideoFormat("RGB32 (640x480)");
    QSignalSpy images(&camera, &Camera::imageReady);
    QSignalSpy numbered(&camera, &Camera::frameReadyWithNumber);
    camera.startLive();
    QTRY_VERIFY_WITH_TIMEOUT(images.count() >= 3, 15000);
    camera.stopLive();
    QCOMPARE(numbered.count(), 0);
    const auto buffer = images.first().first().value<smart_ptr<MemBuffer>>();
    QVERIFY(buffer);
    QCOMPARE(buffer->getBitmapInfoHeader()->biBitCount, std::uint16_t(32));
    QVERIFY(buffer->getBitmapInfoHeader()->biHeight > 0);  // bottom line first
    // The orientation marker (red) at the picture's top left lies in the buffer's last line.
    const std::uint8_t* lastLine = buffer->getPtr() + 479 * 640 * 4;
    QCOMPARE(int(lastLine[2]), 255);
    QCOMPARE(int(lastLine[0]), 0);
}

// --- threads --------------------------------------------------------------------------------------

void TestCamera::slowReceiverHoldsBoundedFrames_data()
{
    QTest::addColumn<bool>("numbered");
    QTest::newRow("behaviour: the picture takes the newest buffer") << false;
    QTest::newRow("photometry: two seconds of frames wait, the rest are dropped and said") << true;
}

void TestCamera::slowReceiverHoldsBoundedFrames()
{
    // A camera at 120 frames/s while the camera's thread is blocked for seconds (the fault
    // mended: every frame queued, 240 frames and 660 MiB at 1920x1200 in two seconds).
    QFETCH(bool, numbered);
    Syn::CameraConfig c = numbered ? photometryConfig(1) : Syn::CameraConfig();
    c.realTimeFactor = 1.0;
    c.triggerFreeRuns = true;
    c.stampsFollowFrameNumbers = false;
    c.frameRates = {120.0};
    if (!numbered)
        c.formats = {VideoFormatItem(eRGB32, 640, 480)};
    auto control = Syn::registerCamera(c);
    Camera camera(c.friendlyName);
    camera.setFps("120.000000");
    int images = 0;
    int frames = 0;
    connect(&camera, &Camera::imageReady, this, [&](smart_ptr<MemBuffer>) { ++images; });
    connect(&camera, &Camera::frameReadyWithNumber, this, [&](cv::Mat, ulong, qulonglong, bool) { ++frames; });
    QSignalSpy dropped(&camera, &Camera::framesDropped);
    if (numbered)
        camera.setExternalTrigger(true);
    camera.startLive();
    QTRY_VERIFY_WITH_TIMEOUT(images + frames > 0, 10000);
    const std::uint64_t before = control->framesDelivered();
    images = frames = 0;
    // Numbered frames may owe the thread the black frames of a whole gap (320): four seconds.
    QThread::msleep(numbered ? 4000 : 2000);
    const std::uint64_t during = control->framesDelivered() - before;
    QVERIFY(during > 0);
    // What waited for the blocked thread arrives now: at most one picture, or two seconds of frames.
    // The camera goes on at its rate while the backlog is taken, and what it makes meanwhile
    // comes in with it (a slow build takes the backlog slowly).
    QElapsedTimer draining;
    draining.start();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const qint64 drainMs = draining.elapsed();
    camera.stopLive();
    if (numbered) {
        const int madeWhileDraining = int(std::ceil(drainMs * c.frameRates.front() / 1000.0));
        QVERIFY2(frames <= CameraWorker::kMinFramesInFlight + 2 + madeWhileDraining,
                 qPrintable(QStringLiteral("%1 frames, %2 ms to take them").arg(frames).arg(drainMs)));
        if (during > std::uint64_t(CameraWorker::kMinFramesInFlight) + 10) {
            QVERIFY(camera.droppedFrames() > 0);
            QTRY_VERIFY(dropped.count() >= 1);
            QCOMPARE(dropped.last().at(0).toLongLong() > 0, true);
        }
    } else {
        QVERIFY2(images <= 2, qPrintable(QString::number(images)));
    }
}

void TestCamera::longStreamWithGapsAndLoss()
{
    // Ten minutes at 60 frames/s of device time, produced as fast as the receiver takes them.
    constexpr int kFrames = 36000;
    Syn::CameraConfig config = photometryConfig(1);
    config.formats = {VideoFormatItem(eY16, 16, 480)};
    config.triggerFreeRuns = true;
    config.frameRates = {60.0};
    auto control = Syn::registerCamera(config);
    // Frames made before the grabber is live are never delivered: hold the device to one block
    // until then, so at most one block is missing from the count at the end.
    constexpr int kBlock = 100;
    control->setFrameLimit(kBlock);
    auto camera = std::make_unique<Camera>("DMK 33UX249");
    QSignalSpy lost(camera.get(), &Camera::deviceLost);
    ulong expected = 0;
    int received = 0;
    int fillers = 0;
    bool inOrder = true;
    bool deepCopies = true;
    QThread* const gui = QThread::currentThread();
    bool onGuiThread = true;
    connect(camera.get(), &Camera::frameReadyWithNumber, this, [&](cv::Mat f, ulong n, qulonglong, bool good) {
        // The first frame is number 0, or 1 when exactly three frames went by before the grabber
        // was live (the start is then taken for the device's shifted count); the rest follow.
        inOrder = inOrder && (received == 0 ? n <= 1 : n == expected);
        expected = n + 1;
        ++received;
        fillers += good ? 0 : 1;
        onGuiThread = onGuiThread && QThread::currentThread() == gui;
        // A deep copy owns its pixels (a frame on the ring's memory has no allocation of its own).
        deepCopies = deepCopies && f.u != nullptr && f.rows == 480 && f.cols == 16;
    });
    camera->setExternalTrigger(true);
    camera->startLive();
    // Waits with short steps: hundreds of blocks follow one another. It answers what it saw
    // last: the device counts a frame as delivered only after handing it over, so asking again
    // could meet a frame on its way that the receiver cannot have yet.
    auto waitFor = [](const std::function<bool()>& done, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (done())
                return true;
            if (clock.elapsed() >= timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
    };
    // The device goes past its first block only once the grabber is live (a slow start would
    // otherwise let blocks go by that no one takes).
    QVERIFY(waitFor([&] { return camera->grabber()->isLive(); }, testTime::ms(30000)));
    // Blocks smaller than the two seconds of frames the camera's thread may owe, so that no
    // frame is dropped for a slow receiver; the frames the paused grabber never took before
    // the start are not the receiver's to count.
    int gaps = 0;
    for (int k = 1; k <= kFrames / kBlock; ++k) {
        control->setFrameLimit(std::uint64_t(k) * kBlock);
        QVERIFY(waitFor([&] { return control->framesProduced() >= std::uint64_t(k) * kBlock; }, 60000));
        // The receiver drains each block before the next is produced: a loaded machine only slows it.
        QVERIFY2(waitFor([&] { return received >= int(control->framesDelivered()) + 3 * gaps; }, 120000),
                 qPrintable(QStringLiteral("block %1: %2 received of %3 delivered")
                                .arg(k).arg(received).arg(control->framesDelivered())));
        if (k % 30 == 0 && gaps < 10) {
            control->skipFrameNumbers(3);  // three frames lost on the wire
            ++gaps;
        }
    }
    // The device counts a frame as delivered only once it has handed it over: the last one may
    // still be on its way.
    const auto counts = [&] {
        return QStringLiteral("%1 received, %2 delivered of %3 produced, %4 gaps")
            .arg(received)
            .arg(control->framesDelivered())
            .arg(control->framesProduced())
            .arg(gaps);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(control->framesDelivered() + kBlock >= std::uint64_t(kFrames), qPrintable(counts()),
                              testTime::ms(60000));
    QTRY_VERIFY2_WITH_TIMEOUT(received == int(control->framesDelivered()) + 3 * gaps, qPrintable(counts()),
                              testTime::ms(60000));
    QCOMPARE(camera->droppedFrames(), qint64(0));
    control->loseDevice();
    control->setFrameLimit(0);
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, 5000);
    QVERIFY(!camera->grabber()->isDevOpen());
    QVERIFY(inOrder);
    QVERIFY(deepCopies);
    QVERIFY(onGuiThread);
    QCOMPARE(fillers, 3 * gaps);
    QCOMPARE(gaps, 10);
}

void TestCamera::destroyedMidStream()
{
    for (int round = 0; round < 5; ++round) {
        Syn::CameraConfig config = photometryConfig(1);
        config.triggerFreeRuns = true;
        config.formats = {VideoFormatItem(eY16, 64, 480)};
        Syn::registerCamera(config);
        config.realTimeFactor = 50.0;  // 750 frames/s: a busy stream the receiver can still drain
        Syn::CameraConfig behaviour;
        behaviour.friendlyName = "DFK 33UX290";
        behaviour.realTimeFactor = 20.0;
        Syn::registerCamera(behaviour);

        int afterDelete = 0;
        bool deleted = false;
        QObject guard;
        for (const char* name : {"DMK 33UX249", "DFK 33UX290"}) {
            auto* camera = new Camera(name);
            connect(camera, &Camera::frameReadyWithNumber, &guard, [&](cv::Mat, ulong, qulonglong, bool) {
                if (deleted)
                    ++afterDelete;
            });
            connect(camera, &Camera::imageReady, &guard, [&](smart_ptr<MemBuffer>) {
                if (deleted)
                    ++afterDelete;
            });
            if (QByteArray(name).contains("UX249"))
                camera->setExternalTrigger(true);
            camera->startLive();
            QTest::qWait(30);
            QElapsedTimer timer;
            timer.start();
            delete camera;
            QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        }
        deleted = true;
        QTest::qWait(50);
        QCOMPARE(afterDelete, 0);
        Syn::unregisterAll();
    }
}

QTEST_MAIN(TestCamera)
#include "test_camera.moc"
