// The light-source controller's share of this layer: one channel object of the right kind per
// reported channel, the tab named after them, and a channel's changed setting written to the
// box with its current held to the limit, or not at all when it cannot be encoded.
#include <QSignalSpy>
#include <QtTest>

#include "lightsource/LightSourceChannels.h"
#include "lightsource/LightSourceController.h"
#include "tests/lightsource/LightSourceRecords.h"

using nsLightSources::ChannelInfo;
using nsLightSources::Settings;
using Bytes = QVector<quint8>;

class TestLightSourceController : public QObject
{
    Q_OBJECT

private slots:
    void channelsOfTheirKind();
    void settingsAreWrittenWithinTheLimit();
    void refusedSettingWritesNothing();
    void driverVersionReachesItsChannel();
};

void TestLightSourceController::channelsOfTheirKind()
{
    LightSourceController controller(false, QSharedPointer<LightSourceUSBEncoder>(new LightSourceUSBEncoder));
    controller.addChannel(channelInfo(19, 0), 2);
    controller.addChannel(channelInfo(1, 1, 700), 2);
    controller.addChannel(channelInfo(1, 1, 700), 2); // the box answered twice
    controller.addChannel(channelInfo(15, 3, 1), 2);
    const auto channels = controller.getLightChannels();
    QCOMPARE(channels.size(), 3);
    QVERIFY(qobject_cast<YAGChannel*>(channels.at(0).data()));
    QVERIFY(qobject_cast<LEDChannel*>(channels.at(1).data()));
    QVERIFY(qobject_cast<ScopeChannel*>(channels.at(2).data()));
    QCOMPARE(channels.at(1)->getSettings().maxCurrent, 700); // the box's report, not the type's 1000
    QCOMPARE(channels.at(2)->getSettings().channelIndex, 1);
    QCOMPARE(controller.getChannels().size(), 3);
    QCOMPARE(controller.getTabName(), QStringLiteral("Ce:YAG && LED Driver"));
    QCOMPARE(channels.first()->thread(), controller.thread());
}

void TestLightSourceController::settingsAreWrittenWithinTheLimit()
{
    LightSourceController controller(false, QSharedPointer<LightSourceUSBEncoder>(new LightSourceUSBEncoder));
    controller.addChannel(channelInfo(0, 0, 2000), 1);
    const auto channel = controller.getLightChannels().first();
    QTRY_COMPARE(controller.pendingMessages(), 0); // the registration's commands
    QTest::qWait(LightSourceController::pacingMs + 1);
    QSignalSpy written(&controller, &AbstractOptogenChannelController::writeUsbSignal);
    QSignalSpy status(&controller, &AbstractChannelController::statusChanged);

    Settings s = channel->getSettings();
    s.current = 1500; // the LED's limit without overdrive is 1000 mA
    s.mode = 1;
    channel->onUpdatedSettingReceived(s, nsLightSources::CurrentUpdate);
    QCOMPARE(written.count(), 1);
    QCOMPARE(written.first().first().value<Bytes>(), (Bytes{5, 0, 0xD0, 0x07, 0}));
    QCOMPARE(status.count(), 1);
    QVERIFY(status.first().first().toString().contains(QStringLiteral("1000 mA sent")));

    written.clear();
    s.current = 500;
    channel->onNewSettingReceived(s);
    // Paced 5 ms apart; no mode command, which would start the channel.
    QTRY_COMPARE(written.count(), 3);
    QTest::qWait(3 * LightSourceController::pacingMs);
    QCOMPARE(written.count(), 3);
    QCOMPARE(written.at(0).first().value<Bytes>(), (Bytes{30, 0, 1}));
    QCOMPARE(written.at(2).first().value<Bytes>(), (Bytes{5, 0, 0xE8, 0x03, 0}));
}

void TestLightSourceController::refusedSettingWritesNothing()
{
    LightSourceController controller(false, QSharedPointer<LightSourceUSBEncoder>(new LightSourceUSBEncoder));
    controller.addChannel(channelInfo(0, 0, 2000), 1);
    const auto channel = controller.getLightChannels().first();
    QTRY_COMPARE(controller.pendingMessages(), 0); // the registration's commands
    QSignalSpy written(&controller, &AbstractOptogenChannelController::writeUsbSignal);
    QSignalSpy status(&controller, &AbstractChannelController::statusChanged);
    Settings s = channel->getSettings();
    s.mode = 300; // does not fit the mode byte
    channel->onUpdatedSettingReceived(s, nsLightSources::FullUpdate);
    QCOMPARE(written.count(), 0);
    QCOMPARE(status.count(), 1);
    QVERIFY(status.first().first().toString().contains(QStringLiteral("nothing was sent")));
}

void TestLightSourceController::driverVersionReachesItsChannel()
{
    LightSourceController controller(false, QSharedPointer<LightSourceUSBEncoder>(new LightSourceUSBEncoder));
    controller.addChannel(channelInfo(7, 0), 2);
    controller.addChannel(channelInfo(7, 1), 2);
    controller.onDriverVersionReceived(1, 4, 0, 0);
    controller.onDriverVersionReceived(9, 4, 0, 0); // no such channel
    QCOMPARE(controller.getLightChannels().at(0)->getSettings().lightType, 7);
    QCOMPARE(controller.getLightChannels().at(1)->getSettings().lightType, 19);
}

QTEST_MAIN(TestLightSourceController)
#include "test_lightsourcecontroller.moc"
