/*
 * Tests HardwareServer on its own, without a main window: finding boxes, numbering them, dropping
 * closed ones, relaying status texts, linking a follower to a master, and stopping its worker
 * thread. FakeGrabber stands for the bus; the first poll happens inside run, later ones keep going
 * in the background, so most tests call run and then wait for controllers or signals. Signal spies
 * are attached before run, or they would miss the first reports. The spies and the returned lists
 * hold owning pointers to controllers, which matters wherever a test checks that a controller goes
 * away.
 */
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include "app/AbstractGrabber.h"
#include "tests/ctrl/fakes/FakeDevices.h"
#include "app/HardwareServer.h"
#include "lightsource/LightSourceController.h"
#include "app/OptogenDeviceController.h"
#include "tests/support/ScriptedPrompt.h"
#include "devices/UsbProperties.h"

namespace {
// One LED channel by default, with a type list as long as the channel count. The address is also
// used as the device ID.
FakeGrabber::Box box(quint8 address, int channels = 1)
{
    FakeGrabber::Box b;
    b.address = address;
    b.script.channelCount = channels;
    b.script.channelTypes = QVector<quint8>(channels, 0);
    b.script.deviceIds = {quint8(address)};
    return b;
}

int hardwareIndexOf(const QSharedPointer<AbstractDeviceController>& device)
{
    return device->getProperties()->getHardwareIndex();
}

// The cast is unchecked and valid only for devices with USB properties, which the boxes in these
// tests have.
quint8 addressOf(const QSharedPointer<AbstractDeviceController>& device)
{
    return static_cast<UsbProperties*>(device->getProperties().data())->getUsbDeviceInfo().deviceAddress;
}
} // namespace

class TestHardwareServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void firstPollRunsInRun();
    void keysAndHardwareIndices();
    void closedDeviceIsDroppedAndFoundAgain();
    void secondCloseReportIsIgnored();
    void statusIsRelayed();
    void masterLinks();
    void unknownCameraQuestion_data();
    void unknownCameraQuestion();
    void destructionJoinsTheWorkerThread();
};

void TestHardwareServer::init()
{
    FakeGrabber::unplugAll();
    // Has to be in place before a test builds its server, so that only fake boxes are found.
    HardwareServer::setGrabberFactory([]() {
        return QList<QSharedPointer<AbstractGrabber>>{QSharedPointer<AbstractGrabber>(new FakeGrabber())};
    });
}

void TestHardwareServer::cleanup()
{
    FakeGrabber::unplugAll();
    // Forget every record a test left in the shared list.
    FakeGrabber grabber;
    for (const auto& record : AbstractGrabber::getPropertiesList())
        grabber.removePropertiesFromList(record);
    // Lets queued events and deferred deletions finish before the next test.
    QTest::qWait(10);
}

void TestHardwareServer::firstPollRunsInRun()
{
    FakeGrabber::plug(box(1));
    HardwareServer server;
    QSignalSpy status(&server, &HardwareServer::statusChanged);
    server.run();
    // The record reported by the first poll is queued; its controller exists right after.
    QCoreApplication::sendPostedEvents(&server);
    QCOMPARE(server.getDeviceControllers().size(), 1);
    // The first status still says that nothing was detected although a box is plugged in, because
    // its record is handled only when the queued events are delivered.
    QCOMPARE(status.first().at(0).toString(),
             QStringLiteral("Device Not Detected: Verify Connection/Correct Firmware. No instrument? Try Hardware \u2192 Start Demo Mode"));
    QVERIFY(server.workerThread()->isRunning());
}

void TestHardwareServer::keysAndHardwareIndices()
{
    FakeGrabber::plug(box(1));
    FakeGrabber::plug(box(2));
    FakeGrabber::plug(box(3));
    HardwareServer server;
    server.run();
    QTRY_COMPARE(server.getDeviceControllers().size(), 3);
    auto devices = server.getDeviceControllers();
    QCOMPARE(hardwareIndexOf(devices.at(0)), 1);
    QCOMPARE(hardwareIndexOf(devices.at(1)), 2);
    QCOMPARE(hardwareIndexOf(devices.at(2)), 3);

    // The device under key 0 goes; the next new one takes key 0 and an index no connected
    // device has (not the count of devices, which the device under key 2 already shows).
    const quint8 first = addressOf(devices.at(0));
    // Releases this test's owning pointers, so it doesn't keep the unplugged device's controller
    // alive. The address was read beforehand for that reason.
    devices.clear();
    FakeGrabber::unplug(first);
    QTRY_COMPARE(server.getDeviceControllers().size(), 2);
    FakeGrabber::plug(box(9));
    QTRY_COMPARE(server.getDeviceControllers().size(), 3);
    devices = server.getDeviceControllers();
    // The list follows the keys, so the newcomer in the freed key 0 comes first, ahead of older
    // devices.
    QCOMPARE(addressOf(devices.at(0)), quint8(9));
    // Indices 2 and 3 are taken, so the newcomer gets 1. An index equal to the new count of three
    // devices would have clashed with the last one.
    QCOMPARE(hardwareIndexOf(devices.at(0)), 1);
    QCOMPARE(hardwareIndexOf(devices.at(2)), 3);
}

void TestHardwareServer::closedDeviceIsDroppedAndFoundAgain()
{
    FakeGrabber::plug(box(4));
    HardwareServer server;
    QSignalSpy initialized(&server, &HardwareServer::driverInitialized);
    QSignalSpy closed(&server, &HardwareServer::driverClosedPtr);
    server.run();
    QTRY_COMPARE(initialized.count(), 1);
    // Checked here because the next step dereferences the record.
    QVERIFY(FakeGrabber::recordAt(4));

    // The box resets (goes and comes back at once, same place on the bus).
    FakeGrabber::recordAt(4)->communicator->unplug();
    QTRY_COMPARE(closed.count(), 1);
    // Receivers still get a usable controller with the report, so they can clean up what belongs
    // to it.
    QCOMPARE(closed.first().first().value<QSharedPointer<AbstractDeviceController>>().isNull(), false);
    // Dropped from the map and forgotten by the grabbers, then found again by a poll.
    QTRY_COMPARE(initialized.count(), 2);
    // The box never left the fake bus; only its connection was dropped, so a later poll finds it
    // again.
    QCOMPARE(server.getDeviceControllers().size(), 1);
    // A single record shows that the old one was removed and not left beside the new one.
    QCOMPARE(AbstractGrabber::getPropertiesList().size(), 1);
}

void TestHardwareServer::secondCloseReportIsIgnored()
{
    FakeGrabber::plug(box(5));
    HardwareServer server;
    QSignalSpy initialized(&server, &HardwareServer::driverInitialized);
    QSignalSpy closed(&server, &HardwareServer::driverClosedPtr);
    server.run();
    QTRY_COMPARE(initialized.count(), 1);
    // With the bus empty, no poll can create a new controller and disturb the counts below.
    FakeGrabber::unplugAll();
    // Watches the controller without owning it, so the test can see when it is deleted.
    QPointer<AbstractDeviceController> device = server.getDeviceControllers().first().data();
    emit device->driverClosed(device);
    // No waiting here: the report is handled within the emit itself.
    QCOMPARE(closed.count(), 1);
    QVERIFY(server.getDeviceControllers().isEmpty());
    // The recorded arguments hold an owning pointer to the controller, so clearing the spy also
    // gives up that share.
    closed.clear();
    // The spy's copy is the last owner: once it goes, the controller is deleted (later).
    initialized.clear();
    // A second report while the controller still lives is ignored: not relayed, not owned.
    if (device) {
        // Only a plain pointer is passed. If the server wrapped it in a new owning pointer, the
        // controller would be deleted twice.
        emit device->driverClosed(device);
        QCOMPARE(closed.count(), 0);
    }
    QTRY_VERIFY(device.isNull());
}

void TestHardwareServer::statusIsRelayed()
{
    FakeGrabber::plug(box(6, 2));
    HardwareServer server;
    QSignalSpy status(&server, &HardwareServer::statusChanged);
    server.run();
    // Waits for enough reports that the texts from the middle of the detection are in the list,
    // not just the first one.
    QTRY_VERIFY(status.count() >= 4);
    QStringList texts;
    for (const auto& args : status)
        texts.append(args.at(0).toString());
    QVERIFY(texts.contains(QStringLiteral("Device found... looking for channels")));
    QVERIFY(texts.contains(QStringLiteral("Device found... with Channel ID #1")));
    // Reads the newest report on each retry, since more may still be coming in.
    QTRY_VERIFY(status.last().at(0).toString() ==
                QStringLiteral("Device(s) successfully initialized : You are ready to go!"));
}

void TestHardwareServer::masterLinks()
{
    FakeGrabber::plug(box(1));
    FakeGrabber::plug(box(2));
    FakeGrabber::plug(box(3));
    HardwareServer server;
    QSignalSpy initialized(&server, &HardwareServer::driverInitialized);
    server.run();
    QTRY_COMPARE(initialized.count(), 3);
    const auto devices = server.getDeviceControllers();
    QList<QSharedPointer<AbstractChannelController>> channels;
    for (int i = 0; i < 3; ++i) {
        // No window exists to name the tabs, so the names are set here. connectWithMaster finds
        // the master by this text: index 0 becomes "D1: LED Driver", index 2 becomes "D3: LED
        // Driver".
        devices.at(i)->getProperties()->setTabNames({QStringLiteral("D%1: LED Driver").arg(i + 1)});
        channels.append(devices.at(i)->getChannelControllers().first());
    }
    auto* follower = channels.at(2).data();
    // A light-source tab starts and stops its configured channels: give each a continuous LED.
    for (const auto& channel : channels) {
        auto light = qSharedPointerObjectCast<LightSourceController>(channel);
        QVERIFY(light && !light->getLightChannels().isEmpty());
        // The view is requested before the setting is sent, as the check below counts the channel
        // views in it.
        light->getView(QString());
        nsLightSources::Settings s = light->getLightChannels().first()->getSettings();
        s.isValid = true;
        s.mode = nsLightSources::ModeContinuousWave;
        s.current = 100;
        emit light->sendNewSettingToChannel(s);
        QCOMPARE(light->view()->channelViews().size(), 1);
    }

    // The follower is the third device. From here on it has to start and stop with the first one.
    server.connectWithMaster(follower, QStringLiteral("D1: LED Driver"));
    channels.at(0)->start(false);
    QTRY_VERIFY(follower->isStarted());
    channels.at(0)->stop(false);
    QTRY_VERIFY(!follower->isStarted());

    // A new master replaces the old one.
    server.connectWithMaster(follower, QStringLiteral("D2: LED Driver"));
    channels.at(0)->start(false);
    // An absence can't be waited for, so this allows 20 ms for a wrongly linked start to arrive.
    // The first device keeps running from here on.
    QTest::qWait(20);
    QVERIFY(!follower->isStarted());
    // The first device is already running without effect on the follower, so a start seen now
    // comes from the second.
    channels.at(1)->start(false);
    QTRY_VERIFY(follower->isStarted());
    channels.at(1)->stop(false);
    QTRY_VERIFY(!follower->isStarted());

    // Its own tab text releases it.
    server.connectWithMaster(follower, QStringLiteral("D3: LED Driver"));
    // The second device was the master until the line above, so its start would reach the follower
    // if the link were still there.
    channels.at(1)->start(false);
    QTest::qWait(20);
    QVERIFY(!follower->isStarted());
}

void TestHardwareServer::unknownCameraQuestion_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("answer");
    QTest::newRow("yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("no") << int(QMessageBox::No) << false;
}

void TestHardwareServer::unknownCameraQuestion()
{
    QFETCH(int, button);
    QFETCH(bool, answer);
    ScriptedPrompt prompt;
    // Queued before the question is asked, because showUnknownCameraDetectedMessage takes its
    // answer while it runs.
    prompt.queueButton(QMessageBox::StandardButton(button));
    HardwareServer server;
    QSignalSpy answers(&server, &HardwareServer::sendConnectionStatusWithUnknownCamera);
    server.showUnknownCameraDetectedMessage();
    // Exactly one answer, sent before the call returns.
    QCOMPARE(answers.count(), 1);
    QCOMPARE(answers.first().first().toBool(), answer);
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Camera Detected"));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    QVERIFY(prompt.asked().first().text.contains(
        QStringLiteral("An unknown camera has been detected. Do you want to try to connect to it?")));
}

void TestHardwareServer::destructionJoinsTheWorkerThread()
{
    FakeGrabber::plug(box(1));
    // Declared outside the block to outlive the server; it turns null when the thread object is
    // deleted.
    QPointer<QThread> worker;
    {
        HardwareServer server;
        server.run();
        worker = server.workerThread();
        QTRY_COMPARE(server.getDeviceControllers().size(), 1);
        // Makes sure that polling is under way, so the server is destroyed with a busy worker and
        // not an idle one.
        QTRY_VERIFY(FakeGrabber::pollCount() > 2);
    }
    // Checked straight after the block, so the thread has to be gone by the time the destructor
    // returns.
    QVERIFY(worker.isNull());
    const int polls = FakeGrabber::pollCount();
    // Long enough for a surviving poller to raise the count, which would fail the comparison
    // below.
    QTest::qWait(1200);
    QCOMPARE(FakeGrabber::pollCount(), polls);
}

QTEST_MAIN(TestHardwareServer)
#include "test_hardwareserver.moc"
