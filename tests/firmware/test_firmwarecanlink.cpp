// The light-source boards' communicator on the real driver library, against the fake
// microscope on 127.0.0.1: the CAN messages leave as the library's command 384 and 385 frames
// of 190 bytes, and the relay's CAN datagrams come back through the controller's signal.
#include "tests/driver/FakeMicroscope.h"

#include "driver/EthernetCommunicator.h"
#include "driver/Vistrel.h"
#include "firmware/MicroscopeDriverLibrary.h"
#include "firmware/MicroscopeFirmwareCommunicators.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QUdpSocket>
#include <QtTest>

namespace {

quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    return probe.localPort();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QTest::qWait(5);
    return condition();
}

} // namespace

class TestFirmwareCanLink : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        while (VistrelTesting::startCount() > 0)
            killDriver();
        MicroscopeEndpoint::resetOverride();
        MicroscopeDriverLibrary::install(nullptr);
    }

    void messagesThroughTheLibrary()
    {
        FakeMicroscope::Settings settings;
        settings.major = 2;
        settings.minor = 5;
        FakeMicroscope fake(settings);
        QVERIFY(fake.start());
        MicroscopeEndpoint endpoint;
        endpoint.deviceAddress = QHostAddress(QHostAddress::LocalHost);
        endpoint.devicePort = fake.port();
        endpoint.localPort = freeUdpPort();
        MicroscopeEndpoint::setOverride(endpoint);
        FirmwareTimings::current() = FirmwareTimings();

        QStringList lines;
        Microscope2ColorFirmwareChannelCommunicator communicator;
        connect(&communicator, &FirmwareCommunicator::sendInformationToView, [&](const QString &line) { lines << line; });
        QVERIFY(communicator.connectAndIdentify());
        QCOMPARE(communicator.versionMajor(), 2);
        QCOMPARE(VistrelTesting::startCount(), 1);

        // The board count query: one 190-byte message filled with 0x40.
        QVERIFY(waitUntil([&] { return !fake.commandPayloads(384).isEmpty(); }, 3000));
        const QByteArray count = fake.commandPayloads(384).first();
        QCOMPARE(count.size(), 190);
        QCOMPARE(count.left(3), QByteArray::fromHex("150000"));
        QCOMPARE(count.mid(3), QByteArray(187, 0x40));

        // The relay answers two boards, then the firmware version.
        fake.sendCan(QByteArray::fromHex("1502"));
        QVERIFY(waitUntil([&] { return fake.commandPayloads(384).size() == 2; }, 3000));
        QCOMPARE(fake.commandPayloads(384).at(1).left(3), QByteArray::fromHex("490000"));
        QCOMPARE(communicator.channelCount(), 2);
        fake.sendCan(QByteArray::fromHex("1200000000"));
        fake.sendCan(QByteArray::fromHex("4900010402"));
        QVERIFY(waitUntil([&] { return lines.join("").contains("Version 1.4.2"); }, 3000));

        // Disconnecting stops the library.
        communicator.disconnectDevice();
        QCOMPARE(VistrelTesting::startCount(), 0);
        QVERIFY(getControllerPtr() == nullptr);
    }
};

QTEST_MAIN(TestFirmwareCanLink)
#include "test_firmwarecanlink.moc"
