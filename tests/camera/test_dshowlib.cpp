// The camera-library layer: devices, grabber and listeners on the library's thread, the ring
// of buffers, snap mode, TIFF snapshots, synthetic cameras from JSON and V4L2 devices.

#include "platform/dshowlib/CameraDevice.h"
#include "platform/dshowlib/DShowLib.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "tests/support/SyntheticFrames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <mutex>
#include <vector>
#include <thread>

using namespace DShowLib;
namespace Syn = DShowLib::Synthetic;

namespace {

// Drives the camera library through its Grabber, mostly against synthetic cameras that the tests
// register themselves, so only the last V4L2 case needs hardware. The usual path is to fill in a
// camera config, register it, open it by name, attach a listener and a sink, go live, and then
// wait for what the listener has recorded. Frames arrive on a thread other than the test's, so the
// listeners share their results through atomics or a mutex, and the tests poll with a timeout
// instead of checking at once. The control object returned by registration lets a test lose the
// device, time out a snap or fire triggers.
class CountingListener : public GrabberListener
{
public:
    std::atomic<int> frames{0};
    std::atomic<int> lost{0};
    // Starts true and can only drop to false, so a single callback on the test's thread is enough
    // to fail the check. It also stays true when nothing is delivered, so it means something only
    // once frames have been counted.
    std::atomic<bool> onOtherThread{true};
    // Taken at construction, so the listener has to be created on the test's own thread for the
    // comparison to hold.
    std::thread::id testThread = std::this_thread::get_id();
    void frameReady(Grabber&, smart_ptr<MemBuffer> buffer, unsigned long) override
    {
        if (std::this_thread::get_id() == testThread)
            onOtherThread = false;
        if (buffer)
            ++frames;
        // Stretches each callback after the count has gone up, so that removing the listener from
        // the test's thread can overlap a callback still in progress.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    void deviceLost(Grabber&) override { ++lost; }
};

// Keeps the device time stamp and frame number of every frame.
class StampListener : public GrabberListener
{
public:
    // Guards both vectors, which the delivering thread fills while the test's thread reads.
    std::mutex mutex;
    std::vector<std::uint64_t> stamps;
    std::vector<std::uint64_t> numbers;
    void frameReady(Grabber&, smart_ptr<MemBuffer> buffer, unsigned long) override
    {
        // A frame without sample info is left out of both vectors, so the same index in each means
        // the same frame.
        MediaSampleInfoDataStore info;
        if (!buffer || !MediaSampleInfoDataStore::findSampleInfo(*buffer, info))
            return;
        std::lock_guard<std::mutex> l(mutex);
        stamps.push_back(info.SampleStartTime_ns);
        numbers.push_back(info.DeviceFrameNumber);
    }
    // Takes the mutex itself, and std::mutex is not recursive: call it before locking the listener
    // to read the vectors, not while holding that lock.
    std::size_t count()
    {
        std::lock_guard<std::mutex> l(mutex);
        return stamps.size();
    }
};

bool hasVideoDevice()
{
    // Device nodes are not regular files, so QDir lists them only with the System filter. A
    // missing /dev also gives an empty list and so false.
    return !QDir("/dev").entryList({"video*"}, QDir::System).isEmpty();
}

} // namespace

// Qt Test calls the private slots by name and pairs each "_data" slot with the test of the same
// name. Because Q_OBJECT stands in a .cpp file, the moc output has to be included at the end.
class TestDShowLib : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every data row, with cleanup after each, even a failed one.
    void init() { InitLibrary(); }
    void cleanup() { closeCameraLibrary(); }

    void guids();
    void deviceList();
    void listenersOnTheLibraryThread();
    void heldBuffersAreNotOverwritten();
    void snapMode();
    void tiffSnapshots_data();
    void tiffSnapshots();
    void syntheticCamerasFromJson();
    void triggeredFramesCarryTheirTriggerTimes_data();
    void triggeredFramesCarryTheirTriggerTimes();
    void photometryFibresTakeTheirPicturesLevel_data();
    void photometryFibresTakeTheirPicturesLevel();
    void v4l2WithoutDevice();
    void v4l2Device();
};

void TestDShowLib::guids()
{
    const GUID g = GUID::fromString("{90D5702E-E43B-4366-AAEB-7A7A10B448B4}");
    QCOMPARE(QString::fromStdString(g.toString()), QString("{90D5702E-E43B-4366-AAEB-7A7A10B448B4}"));
    QVERIFY(g == VCDID_Exposure);
    QVERIFY(g != VCDID_Gain);
    // Text that does not parse gives the default GUID.
    QVERIFY(GUID::fromString("{nonsense}") == GUID());
}

void TestDShowLib::deviceList()
{
    Syn::CameraConfig a;
    a.friendlyName = "DMK 33UX249";
    a.serial = 41710001;
    Syn::CameraConfig b;
    b.friendlyName = "DFK 33UX290";
    b.hasSerial = false;
    Syn::registerCamera(a);
    Syn::registerCamera(b);
    Grabber grabber;
    const tVidCapDevListPtr list = grabber.getAvailableVideoCaptureDevices();
    QVERIFY(list);
    // A lower bound, so further devices do not fail the test. The checks by index do need the two
    // registered cameras to come first, in the order of registration.
    QVERIFY(list->size() >= 2);
    const VideoCaptureDeviceItem& first = list->at(0);
    QCOMPARE(first.getFriendlyName(), std::wstring(L"DMK 33UX249"));
    std::int64_t serial = 0;
    QVERIFY(first.getSerialNumber(serial));
    QCOMPARE(serial, std::int64_t(41710001));
    // The unique name's last word is the serial key.
    QCOMPARE(QString::fromStdWString(first.getUniqueName()).split(' ').last(), QString("41710001"));
    QVERIFY(!list->at(1).getSerialNumber(serial));

    // An injected list answers instead; no library set-up, no list.
    setDeviceListSource([] { return tVidCapDevList{}; });
    // An empty list is still a valid pointer; the pointer itself is null only when the library is
    // not set up, as checked below.
    QVERIFY(grabber.getAvailableVideoCaptureDevices()->empty());
    // Takes the injected source away, so that the null list checked next comes from the library
    // being shut down.
    setDeviceListSource(nullptr);
    ExitLibrary();
    QVERIFY(!grabber.getAvailableVideoCaptureDevices());
    // The cameras are not registered again, so opening one below also shows that registrations
    // outlast ExitLibrary.
    InitLibrary();

    QVERIFY(grabber.openDev("DMK 33UX249 41710001"));  // by unique name
    QCOMPARE(grabber.getDev().getFriendlyName(), std::wstring(L"DMK 33UX249"));
    QVERIFY(!grabber.openDev("DMK 99XX999"));
    QVERIFY(grabber.getLastError().isError());
}

void TestDShowLib::listenersOnTheLibraryThread()
{
    Syn::CameraConfig c;
    c.realTimeFactor = 0.0;
    c.formats = {VideoFormatItem(eY800, 64, 48)};
    auto control = Syn::registerCamera(c);
    Grabber grabber;
    QVERIFY(grabber.openDev(c.friendlyName));
    CountingListener frames;
    CountingListener lossOnly;
    // The mask decides which callbacks a listener gets: this one receives frames and losses, the
    // next only losses, which is why its frame count must stay 0.
    grabber.addListener(&frames, eALL);
    grabber.addListener(&lossOnly, eDEVICELOST);
    QVERIFY(grabber.setSinkType(FrameHandlerSink::create({eY800}, 100)));
    QVERIFY(grabber.startLive(false));
    QTRY_VERIFY(frames.frames > 50);
    // Removal while callbacks run: gone once the running one returned, none after.
    grabber.removeListener(&frames, eALL);
    QTRY_VERIFY(!grabber.isListenerRegistered(&frames));
    // Read only after the listener is reported gone, since a callback still running could raise an
    // earlier reading.
    const int count = frames.frames;
    QTest::qWait(20);
    QCOMPARE(frames.frames.load(), count);
    QVERIFY(frames.onOtherThread);
    QCOMPARE(lossOnly.frames.load(), 0);

    // Paused: no frames.
    grabber.addListener(&frames, eFRAMEREADY);
    grabber.setPauseLive(true);
    QTest::qWait(20);
    // The baseline is taken after a short wait, so frames already on their way when the pause
    // began do not count against it.
    const int paused = frames.frames;
    QTest::qWait(30);
    QCOMPARE(frames.frames.load(), paused);

    control->loseDevice();
    QTRY_COMPARE(lossOnly.lost.load(), 1);
    // A lost device is no longer valid but stays open until closeDev is called.
    QVERIFY(!grabber.isDevValid());
    QVERIFY(grabber.isDevOpen());
    grabber.closeDev();  // from another thread than the one that reported the loss
    QVERIFY(!grabber.isDevOpen());
}

void TestDShowLib::heldBuffersAreNotOverwritten()
{
    auto ring = MemBufferCollection::create(eY800, 4, 4, 3);
    MemBuffer* first = ring->writableBuffer(0);
    first->getPtr()[0] = 7;
    smart_ptr<MemBuffer> held = ring->getBuffer(0);
    // While "held" shares the buffer at position 0, writing there must not touch it, so the ring
    // puts another buffer in its place. The 7 survives in the old one and the 9 goes to the new
    // one, and both report position 0.
    MemBuffer* again = ring->writableBuffer(0);
    QVERIFY(again != held.get());  // fresh memory for the position
    again->getPtr()[0] = 9;
    QCOMPARE(int(held->getPtr()[0]), 7);
    QCOMPARE(held->getCollectionPos(), 0);
    QCOMPARE(ring->getBuffer(0)->getCollectionPos(), 0);
    // Three buffers have positions 0 to 2; position 3 gives null.
    QVERIFY(!ring->getBuffer(3));
    held.reset();
    // Nobody outside the ring shares the second buffer now, so position 0 hands out the same
    // memory again.
    MemBuffer* reused = ring->writableBuffer(0);
    QCOMPARE(reused, again);
}

void TestDShowLib::snapMode()
{
    Syn::CameraConfig c;
    c.realTimeFactor = 2.0;
    c.formats = {VideoFormatItem(eRGB24, 64, 48)};
    auto control = Syn::registerCamera(c);
    Grabber grabber;
    QVERIFY(grabber.openDev(c.friendlyName));
    auto sink = FrameHandlerSink::create({eRGB24}, 100);
    grabber.setSinkType(sink);
    CountingListener listener;
    grabber.addListener(&listener, eFRAMEREADY);
    // Set before going live, so that no frame passes before the first snap.
    sink->setSnapMode(true);
    QVERIFY(sink->snapImages(1, 100).isError());  // not live
    grabber.startLive(false);
    QTest::qWait(50);
    QCOMPARE(listener.frames.load(), 0);  // nothing passes in snap mode without a snap
    QVERIFY(!sink->snapImages(2, 2000).isError());
    // Compared without waiting, so snapImages may return only after the listener has been called
    // for both frames.
    QCOMPARE(listener.frames.load(), 2);
    QVERIFY(sink->getLastAcqMemBuffer());
    control->setSnapTimesOut(true);
    const Error timeout = sink->snapImages(1, 100);
    QVERIFY(timeout.isError());
    QCOMPARE(timeout.getVal(), E_TIMEOUT_CODE);
}

void TestDShowLib::tiffSnapshots_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("8-bit grey") << int(eY800);
    QTest::newRow("16-bit grey") << int(eY16);
    QTest::newRow("RGB24, bottom line first") << int(eRGB24);
    QTest::newRow("RGB32, bottom line first") << int(eRGB32);
}

void TestDShowLib::tiffSnapshots()
{
    QFETCH(int, format);
    const auto f = tColorformatEnum(format);
    auto buffer = std::make_shared<MemBuffer>(0, f, 6, 4);
    const int bytes = bitsPerPixel(f) / 8;
    // In a bitmap header a positive height means that the bottom line is stored first, a negative
    // one that the top line is.
    const bool bottomUp = buffer->getBitmapInfoHeader()->biHeight > 0;
    // Mark the picture's top-left pixel: blue 10, green 20, red 250 (grey: 200).
    const int row = bottomUp ? 3 : 0;
    // Lines are taken as packed without padding: an RGB24 line is 6 * 3 = 18 bytes, so the top
    // line of a bottom-up picture starts at byte 3 * 18 = 54.
    std::uint8_t* px = buffer->getPtr() + row * 6 * bytes;
    if (bytes >= 3) {
        px[0] = 10;
        px[1] = 20;
        px[2] = 250;
    } else if (bytes == 2) {
        // 200 * 256, the 16-bit counterpart of the grey value 200; reading it back unchanged shows
        // that the file keeps all 16 bits.
        reinterpret_cast<std::uint16_t*>(px)[0] = 51200;
    } else {
        px[0] = 200;
    }
    QTemporaryDir dir;
    // The accented letter checks that a name outside ASCII survives the way through the wide
    // string.
    const QString path = dir.filePath(QString::fromUtf8("snap \u00e9.tif"));
    QVERIFY(saveToFileTIFF(buffer, path.toStdWString()));
    const cv::Mat read = cv::imread(path.toStdString(), cv::IMREAD_UNCHANGED);
    QCOMPARE(read.rows, 4);
    QCOMPARE(read.cols, 6);
    if (bytes >= 3) {
        // RGB32 comes back with three channels as well, so its fourth byte is not saved.
        QCOMPARE(read.type(), CV_8UC3);
        QCOMPARE(read.at<cv::Vec3b>(0, 0), cv::Vec3b(10, 20, 250));  // imread gives blue, green, red
        // The bottom-left pixel: the mark would turn up here if the lines were written without
        // being turned over.
        QCOMPARE(read.at<cv::Vec3b>(3, 0), cv::Vec3b(0, 0, 0));
    } else if (bytes == 2) {
        QCOMPARE(read.type(), CV_16UC1);
        QCOMPARE(int(read.at<std::uint16_t>(0, 0)), 51200);
    } else {
        QCOMPARE(read.type(), CV_8UC1);
        QCOMPARE(int(read.at<std::uint8_t>(0, 0)), 200);
    }
    QVERIFY(!saveToFileTIFF(buffer, dir.filePath("missing/folder/x.tif").toStdWString()));
}

void TestDShowLib::syntheticCamerasFromJson()
{
    std::string error;
    // The first camera has one bad format and one negative rate, which are dropped while the
    // camera is kept; the third has no name and is refused whole.
    const std::string json = R"json([{"name": "DMK 33UX249", "serial": 4711, "formats": ["Y16 (640x480)", "bad"],
                                   "fps": [30, 60, -1], "pattern": "photometry"},
                                  {"name": "DFK 33UX290", "formats": ["RGB32 (1920x1200)"], "fps": [30]},
                                  {"name": "", "fps": [30]}])json";
    const int registered = Syn::registerFromJson(json, &error);
    QCOMPARE(registered, 2);
    // The error is filled although two cameras were registered, so a caller has to look at both
    // the count and the text.
    QVERIFY(!error.empty());
    Grabber grabber;
    QVERIFY(grabber.openDev("DMK 33UX249"));
    QCOMPARE(grabber.getAvailableVideoFormats()->size(), std::size_t(1));
    QCOMPARE(grabber.getVideoFormat().toString(), std::string("Y16 (640x480)"));
    QCOMPARE(*grabber.getAvailableFPS(), (std::vector<double>{30, 60}));
    QVERIFY(grabber.openDev("DFK 33UX290"));
    std::int64_t serial = 0;
    QVERIFY(!grabber.getDev().getSerialNumber(serial));

    error.clear();
    // The text was cleared first, so the message checked next must come from this call.
    QCOMPARE(Syn::registerFromJson("{not json", &error), 0);
    QVERIFY(!error.empty());
    QVERIFY(!Syn::parseFormat("Y800 (0x480)").isValid());
    QVERIFY(!Syn::parseFormat("Y800 (99999x480)").isValid());
    QCOMPARE(Syn::parseFormat("RGB24 (640x480)").toString(), std::string("RGB24 (640x480)"));
}

void TestDShowLib::photometryFibresTakeTheirPicturesLevel_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("a fixed level per excitation") << false;
    QTest::newRow("the level a picture gives, within the pixel's range") << true;
}

// A photometry camera's fibres keep a fixed level per excitation, unless the layer registering it
// gives them a picture: then each fibre shows the picture's level for its frame, clamped to what
// the pixel holds.
void TestDShowLib::photometryFibresTakeTheirPicturesLevel()
{
    QFETCH(bool, picture);
    Syn::CameraConfig c;
    c.friendlyName = picture ? "Pictured" : "Fixed";
    c.formats = {VideoFormatItem(eY16, 64, 64)};
    c.frameRates = {30.0};
    c.pattern = Syn::Pattern::Photometry;
    if (picture)
        c.fibreLevel = [](const Syn::FibreFrame& at) {
            // Odd frames ask for far more than 16 bits hold, to force the clamp. Even frames mix
            // in the phase and the fibre's index, so a level worked out for another fibre would be
            // off by at least 10, well beyond the tolerance of 1.
            return at.deviceFrame % 2 ? 1e9 : at.level / 2 + at.phase + 10 * at.fibre;
        };
    c.realTimeFactor = 0.0;
    c.stampsFollowFrameNumbers = true;
    Syn::registerCamera(c);
    Grabber grabber;
    QVERIFY(grabber.openDev(c.friendlyName));
    // The centre of the first fibre: radius 4, three radii left of the middle.
    PixelListener listener(32 - 12, 32);
    QVERIFY(watchLive(grabber, listener, 30.0, 30, 60000));
    // Done before the comparisons, because a failed one returns from the method at once.
    Syn::unregisterCamera(c.friendlyName);

    std::lock_guard<std::mutex> l(listener.mutex);
    for (const auto& [frame, level] : listener.levels) {
        const int phase = int(frame % 3);
        // The fixed level of the first fibre under this excitation of three.
        const double fixed = 65535.0 * (0.2 + 0.6 * (phase + 1) / 3);
        // With a picture, frame 100 is even and in phase 1, so it expects 39321 / 2 + 1 = 19661.5,
        // while frame 101 expects the clamped 65535. The tolerance of 1 below absorbs the rounding
        // to whole pixel values.
        const double expected = !picture ? fixed : frame % 2 ? 65535.0 : fixed / 2 + phase;
        QVERIFY2(std::abs(level - expected) <= 1.0,
                 qPrintable(QStringLiteral("frame %1: %2, not %3").arg(frame).arg(level).arg(expected)));
    }
}

void TestDShowLib::triggeredFramesCarryTheirTriggerTimes_data()
{
    QTest::addColumn<bool>("byFrameNumber");
    QTest::newRow("trigger times") << false;
    QTest::newRow("one period per frame number, when asked") << true;
}

void TestDShowLib::triggeredFramesCarryTheirTriggerTimes()
{
    QFETCH(bool, byFrameNumber);
    Syn::CameraConfig c;
    c.formats = {VideoFormatItem(eY16, 32, 32)};
    c.frameRates = {100.0};
    c.pattern = Syn::Pattern::Photometry;
    c.realTimeFactor = 0.0;
    // Without free running, a frame comes only from a call to trigger(), so the exact counts of 1
    // and 2 below can be relied on.
    c.triggerFreeRuns = false;
    c.stampsFollowFrameNumbers = byFrameNumber;
    auto control = Syn::registerCamera(c);
    Grabber grabber;
    QVERIFY(grabber.openDev(c.friendlyName));
    StampListener listener;
    grabber.addListener(&listener, eFRAMEREADY);
    QVERIFY(grabber.setSinkType(FrameHandlerSink::create({eY16}, 10)));
    QVERIFY(grabber.setFPS(100.0));
    QVERIFY(grabber.setExternalTrigger(true));
    QVERIFY(grabber.startLive(false));

    // Triggers far slower than the set rate, with a frame lost on the wire between two of them.
    QElapsedTimer clock;
    clock.start();
    control->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(listener.count(), std::size_t(1), 10000);
    // Twenty periods at the set 100 frames per second, which keeps the real gap well apart from
    // the 20 ms that the frame numbers alone would give.
    QTest::qWait(200);
    control->skipFrameNumbers(1);
    control->trigger();
    // The clock started before the first trigger and is read after the second, so this is an upper
    // bound for the time between them.
    const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    QTRY_COMPARE_WITH_TIMEOUT(listener.count(), std::size_t(2), 10000);
    grabber.stopLive();

    std::lock_guard<std::mutex> l(listener.mutex);
    QCOMPARE(listener.numbers.at(0), std::uint64_t(100));
    // The first frame is number 100 and 101 is skipped, so the second trigger yields 102.
    QCOMPARE(listener.numbers.at(1), std::uint64_t(102));
    QCOMPARE(listener.stamps.at(0), c.firstTimeStampNs);
    const double gapMs = double(listener.stamps.at(1) - listener.stamps.at(0)) / 1e6;
    if (byFrameNumber) {
        // Two frame numbers apart at 10 ms each, however long the test really waited.
        QCOMPARE(gapMs, 20.0);
    } else {
        // The time between the two triggers, not two periods of the set rate.
        QVERIFY2(gapMs >= 200.0 && gapMs <= elapsedMs, qPrintable(QString::number(gapMs)));
    }
}

void TestDShowLib::v4l2WithoutDevice()
{
    // The checks below expect no device at all, so they are skipped as soon as a video node
    // exists.
    if (hasVideoDevice())
        QSKIP("this machine has a video device");
    QVERIFY(v4l2CameraProvider()->devices().empty());
    QVERIFY(!v4l2CameraProvider()->open("V4L2 Some Webcam"));
    Grabber grabber;
    // Earlier tests registered synthetic cameras, so an empty list here depends on cleanup having
    // dropped them.
    QVERIFY(grabber.getAvailableVideoCaptureDevices()->empty());
}

void TestDShowLib::v4l2Device()
{
    // Asks the provider instead of looking in /dev, since a video node need not be able to
    // capture.
    const tVidCapDevList devices = v4l2CameraProvider()->devices();
    if (devices.empty())
        QSKIP("no V4L2 capture device here");
    Grabber grabber;
    const std::string name = devices.front().toString();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    QVERIFY(name.rfind("V4L2 ", 0) == 0);
    QVERIFY(grabber.openDev(name));
    QVERIFY(!grabber.isExternalTriggerAvailable());
    grabber.setSinkType(FrameHandlerSink::create({eRGB24}, 100));
    CountingListener listener;
    grabber.addListener(&listener, eALL);
    QVERIFY(grabber.startLive(false));
    QTRY_VERIFY_WITH_TIMEOUT(listener.frames >= 3, 10000);
    grabber.closeDev();
}

QTEST_MAIN(TestDShowLib)
#include "test_dshowlib.moc"
