// The photometry camera server on synthetic cameras: discovery, camera order, start delay,
// preset wiring to the feeds and the loss of a camera.
#include <QSignalSpy>
#include <QtTest>

#include "cmosryz/CameraServer.h"
#include "cmosryz/DataFeed.h"
#include "platform/dshowlib/DShowLib.h"
#include "tests/cmosryz/fakes/PhotometryCameras.h"

namespace Syn = DShowLib::Synthetic;

namespace {
// Builds a feed bound to one camera serial. With cycleIndex -1, presetsConnectFeeds expects a
// package for each trigger from such a feed once it is connected.
QSharedPointer<DataFeed> everyFrameFeed(const QString& serial, int index)
{
    QSharedPointer<CmosRyzVideoChannel> channel(new CmosRyzVideoChannel());
    channel->index = index;
    channel->cycleIndex = -1;
    channel->cameraSerial = serial;
    QSharedPointer<DataFeed> feed(new DataFeed());
    feed->setChannel(channel);
    return feed;
}
} // namespace

// Each test registers synthetic cameras in a registry shared by the whole process and builds its
// own CameraServer on them. Cameras registered later stand for devices plugged in while the server
// runs.
class TestCameraServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { DShowLib::InitLibrary(); }
    // Runs after each test and each data row, failed ones too, so no camera leaks into the next
    // server's discovery.
    void cleanup() { Syn::unregisterAll(); }
    void onlyReadablePhotometryCamerasAdded();
    void serialsInKeyOrderAndAnnounced();
    void cameraOneFirst();
    void delayGoesToTheLastCamera_data();
    void delayGoesToTheLastCamera();
    void presetsConnectFeeds_data();
    void presetsConnectFeeds();
    void lostCameraFoundAgain();
    void settingsReachTheCameras();
};

void TestCameraServer::onlyReadablePhotometryCamerasAdded()
{
    // Of the three cameras registered here, one has no readable serial and one has another model
    // name, so only 4711 may be added.
    auto unreadable = photometryCamera(5);
    unreadable.hasSerial = false;
    Syn::registerCamera(unreadable);
    Syn::registerCamera(photometryCamera(7, 64, "DFK 33UX290"));
    Syn::registerCamera(photometryCamera(4711));
    CameraServer server;
    QCOMPARE(server.getCameraSerials(), QStringList{"4711"});
    // Each call is another discovery pass; a camera that is already known must not be added twice.
    server.getConnectableDeviceProperties();
    server.getConnectableDeviceProperties();
    QCOMPARE(server.getCameras().size(), 1);
    QCOMPARE(server.getCameraSerials(), QStringList{"4711"});
    QVERIFY(server.hasCameras());
    QCOMPARE(server.getCamera(QStringLiteral("4711"))->serial(), QStringLiteral("4711"));
}

void TestCameraServer::serialsInKeyOrderAndAnnounced()
{
    Syn::registerCamera(photometryCamera(300));
    CameraServer server;
    // The spy is made after the server, so it misses any announcement from construction and counts
    // only the later passes.
    QSignalSpy ready(&server, &CameraServer::cameraSerialsReady);
    QCOMPARE(server.getCameraSerials(), QStringList{"300"});
    Syn::registerCamera(photometryCamera(200));
    server.getConnectableDeviceProperties();
    QCOMPARE(ready.count(), 1);
    // 200 was found second but sorts before 300, so the list follows the serials and not the order
    // of discovery.
    QCOMPARE(server.getCameraSerials(), (QStringList{"200", "300"}));
    // Two cameras settle the list: a third is kept but not announced.
    Syn::registerCamera(photometryCamera(100));
    server.getConnectableDeviceProperties();
    QCOMPARE(ready.count(), 1);
    QCOMPARE(server.getCameras().size(), 3);
    QCOMPARE(server.getCameraSerials(), (QStringList{"200", "300"}));
    QCOMPARE(server.getExposures().size(), 3);
    QCOMPARE(server.getGains().size(), 3);
}

// Follows one list through three calls. Naming the serial already in front changes nothing and
// stays silent. The unknown serial 3 is put in front, giving 3, 1, 2, and is announced. Naming 2
// moves it forward without doubling it, giving 2, 3, 1.
void TestCameraServer::cameraOneFirst()
{
    Syn::registerCamera(photometryCamera(1));
    Syn::registerCamera(photometryCamera(2));
    CameraServer server;
    QCOMPARE(server.getCameraSerials(), (QStringList{"1", "2"}));
    QSignalSpy ready(&server, &CameraServer::cameraSerialsReady);
    server.setCameraOne(QStringLiteral("1"));
    QCOMPARE(ready.count(), 0);
    server.setCameraOne(QStringLiteral("3"));
    QCOMPARE(ready.count(), 1);
    QCOMPARE(server.getCameraSerials(), (QStringList{"3", "1", "2"}));
    server.setCameraOne(QStringLiteral("2"));
    QCOMPARE(server.getCameraSerials(), (QStringList{"2", "3", "1"}));
}

void TestCameraServer::delayGoesToTheLastCamera_data()
{
    QTest::addColumn<int>("cameras");
    QTest::newRow("one camera") << 1;
    QTest::newRow("two cameras") << 2;
}

// The delay is given in milliseconds and the frame stamps are in nanoseconds, so 26.0 must come
// out as 26000000 on the last camera. With two cameras the first one stays at 0 and gives one
// start signal; with a single camera that camera is also the last, gets the delay, and no start is
// expected.
void TestCameraServer::delayGoesToTheLastCamera()
{
    QFETCH(int, cameras);
    QList<std::shared_ptr<Syn::Control>> controls;
    for (int i = 0; i < cameras; ++i)
        controls << Syn::registerCamera(photometryCamera(10 + i));
    CameraServer server;
    QCOMPARE(server.getCameraSerials().size(), cameras);
    server.setCameraDelay(26.0);
    server.setLive(true);
    // The connections below use this as context, so the lambda runs on the test's thread and the
    // map needs no lock. Only the first stamp of each serial is kept.
    QMap<QString, qulonglong> firstStamp;
    QSignalSpy started(&server, &CameraServer::startSignal);
    for (const auto& camera : server.getCameras())
        connect(camera.data(), &Camera::frameReadyWithNumber, this,
                [&firstStamp, serial = camera->serial()](cv::Mat, ulong, qulonglong t, bool) {
                    if (!firstStamp.contains(serial))
                        firstStamp.insert(serial, t);
                });
    // The handlers are connected by now, so the one frame each camera takes cannot be missed.
    for (const auto& control : controls)
        control->trigger();
    QTRY_COMPARE(firstStamp.size(), cameras);
    const QString last = server.getCameraSerials().last();
    QCOMPARE(firstStamp.value(last), qulonglong(26000000));
    if (cameras == 2)
        QCOMPARE(firstStamp.value(server.getCameraSerials().first()), qulonglong(0));
    // Only a frame at time 0 is a start.
    QCOMPARE(started.count(), cameras - 1);
    server.setLive(false);
}

void TestCameraServer::presetsConnectFeeds_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("feeds");
    // Holds the indices of the feeds that must receive packages; the remaining ones must stay at
    // zero.
    QTest::addColumn<QList<int>>("fed");
    QTest::newRow("preset 0, three feeds") << 0 << 3 << QList<int>{0};
    QTest::newRow("preset 1, two feeds") << 1 << 2 << QList<int>{0, 1};
    QTest::newRow("preset 2, three feeds") << 2 << 3 << QList<int>{0, 1, 2};
    // An unknown preset must connect nothing, even though the feeds name a camera that exists.
    QTest::newRow("preset 5") << 5 << 3 << QList<int>{};
}

// Two triggers are sent, so a connected feed must deliver exactly two packages and an unconnected
// one none. A count of four would mean that a feed was connected twice.
void TestCameraServer::presetsConnectFeeds()
{
    QFETCH(int, preset);
    QFETCH(int, feeds);
    QFETCH(QList<int>, fed);
    auto control = Syn::registerCamera(photometryCamera(42));
    CameraServer server;
    QList<QSharedPointer<DataFeed>> list;
    QList<int> packages;
    for (int i = 0; i < feeds; ++i) {
        list << everyFrameFeed(QStringLiteral("42"), i);
        packages << 0;
        connect(list.last().data(), &DataFeed::dataPackageReady, this, [&packages, i](QSharedPointer<CmosRyzData>) {
            ++packages[i];
        });
    }
    // A feed whose camera is not there stays unconnected.
    list << everyFrameFeed(QStringLiteral("999"), feeds);
    // The list holds one feed more than the row asks for; mid leaves out that last one, whose
    // camera is missing.
    server.connectFeeds(list.mid(0, feeds), preset);
    // This second call must leave the connections of the first in place, as the counts at the end
    // still expect their packages.
    server.connectFeeds({list.last()}, 0);
    server.setLive(true);
    control->trigger();
    control->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(control->framesProduced(), quint64(2), 5000);
    // The produced frames are counted at the camera, while packages may still be on their way. The
    // wait keeps the event loop running so that they arrive, and gives a wrongly connected feed
    // time to show itself.
    QTest::qWait(200);
    for (int i = 0; i < feeds; ++i)
        QCOMPARE(packages[i], fed.contains(i) ? 2 : 0);
    server.setLive(false);
}

// Losing one camera empties the whole list, the attached camera's serial included. Later passes
// then rebuild it from what is still registered, first with 2 alone and then with both.
void TestCameraServer::lostCameraFoundAgain()
{
    auto lost = Syn::registerCamera(photometryCamera(1));
    Syn::registerCamera(photometryCamera(2));
    CameraServer server;
    QCOMPARE(server.getCameraSerials(), (QStringList{"1", "2"}));
    // Both spies start after discovery, so they count only what the loss and the return cause.
    QSignalSpy cleared(&server, &CameraServer::clearCameraSerials);
    QSignalSpy ready(&server, &CameraServer::cameraSerialsReady);
    server.setLive(true);
    lost->loseDevice();
    QTRY_COMPARE(cleared.count(), 1);
    QVERIFY(!server.hasCameras());
    QVERIFY(server.getCameraSerials().isEmpty());
    // The still attached camera is announced again by the next pass (once a second).
    QTRY_COMPARE_WITH_TIMEOUT(server.getCameraSerials(), QStringList{"2"}, 3000);
    QVERIFY(ready.count() >= 1);
    // The lost one comes back.
    Syn::registerCamera(photometryCamera(1));
    // The returning camera is a new registration with the old serial, and it takes its old place
    // in front of 2 again.
    QTRY_COMPARE_WITH_TIMEOUT(server.getCameraSerials(), (QStringList{"1", "2"}), 3000);
}

void TestCameraServer::settingsReachTheCameras()
{
    auto one = Syn::registerCamera(photometryCamera(1));
    auto two = Syn::registerCamera(photometryCamera(2));
    CameraServer server;
    QSharedPointer<CameraSettings> settings(new CameraSettings());
    settings->setFormat(QStringLiteral("Y16 (640x640)"));
    settings->setFrameRates({"40.000000", "20.000000"});
    // Rates and serials pair up by position: 40 goes to camera 2 and 20 to camera 1. The same list
    // also sets the camera order, here against the sorted one.
    settings->setSerials({QStringLiteral("2"), QStringLiteral("1")});
    server.applyCameraSettings(settings);
    QCOMPARE(server.getCameraSerials(), (QStringList{"2", "1"}));
    for (const auto& camera : server.getCameras())
        QCOMPARE(camera->grabber()->getVideoFormat().toString(), std::string("Y16 (640x640)"));
    // On the trigger a camera runs at least twice as fast as it is triggered.
    QVERIFY(server.getCamera("2")->grabber()->getFPS() >= 80.0);
    // Camera 1 is triggered at 20, so twice that is 40; camera 2 above needs 80 for its 40.
    QVERIFY(server.getCamera("1")->grabber()->getFPS() >= 40.0);

    server.onExposureChanged(0.005, QStringLiteral("1"));
    server.onGainChanged(6.0, QStringLiteral("2"));
    // A serial that no camera has must be ignored; the check below still finds 0.005 on camera 1.
    server.onExposureChanged(0.5, QStringLiteral("nobody"));
    QCOMPARE(server.getCamera("1")->getExposure().value, 0.005);
    QCOMPARE(server.getCamera("2")->getGain().value, 6.0);
    server.setAutoCenter(false, QStringLiteral("2"));
    server.setPartialScanOffset(QPoint(8, 16), QStringLiteral("2"));
    QVERIFY(server.isOffsetManual());
    QCOMPARE(server.getOffsetSerial(), QStringLiteral("2"));
    QCOMPARE(server.getPartialScanOffset(), QPoint(8, 16));
    // The server keeps one offset together with the serial it belongs to, so a call for an unknown
    // camera must not overwrite it.
    server.setPartialScanOffset(QPoint(1, 1), QStringLiteral("nobody"));
    QCOMPARE(server.getPartialScanOffset(), QPoint(8, 16));
}

// Supplies main with the application object that the queued signals and timed waits above rely on.
QTEST_MAIN(TestCameraServer)
#include "test_cameraserver.moc"
