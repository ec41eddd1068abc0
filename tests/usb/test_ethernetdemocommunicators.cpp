// The communicators of a box on the microscope's Ethernet link and of demo mode.
#include "usb/DemoUsbCommunicator.h"
#include "usb/EthernetFakeUsbCommunicator.h"
#include "devices/UsbProperties.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

QExplicitlySharedDataPointer<UsbProperties> boxRecord()
{
    UsbProperties::libusb_device_info info;
    info.product = QStringLiteral("Photometry Console 4");
    info.serialNumber = QStringLiteral("SN-7");
    return QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(info));
}

QByteArray canMessage(quint8 code, quint8 byte1, int size = 64)
{
    QByteArray m(size, char(0x5A));
    if (size > 0)
        m[0] = char(code);
    if (size > 1)
        m[1] = char(byte1);
    return m;
}

} // namespace

class TestEthernetDemoCommunicators : public QObject
{
    Q_OBJECT

private slots:
    void ethernetSendsOneCanMessagePerCommand();
    void ethernetWrapsTheRing();
    void ethernetSendsNothingUntilConnected();
    void ethernetIncoming_data();
    void ethernetIncoming();
    void ethernetQueryRetriesOnItsTimer();
    void ethernetConnection();

    void demoFramesAfterStart();
    void demoStopsAndAnswersNothing();
};

void TestEthernetDemoCommunicators::ethernetSendsOneCanMessagePerCommand()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy can(&comm, &EthernetFakeUsbCommunicator::sendEthernetCanMsg);
    QSignalSpy usbCommand(&comm, &EthernetFakeUsbCommunicator::sendUsbCommand);
    comm.connectDevice();
    comm.setUsbBuff({30, 1, 2});
    comm.setUsbBuff({31});
    comm.setUsbBuff(QVector<quint8>(64, 32));
    QCOMPARE(can.size(), 3);
    const quint8 codes[3] = {30, 31, 32};
    for (int i = 0; i < 3; ++i) {
        const QByteArray m = can.at(i).at(0).toByteArray();
        QCOMPARE(m.size(), 64);
        QCOMPARE(quint8(m.at(0)), codes[i]);
    }
    QCOMPARE(can.at(0).at(0).toByteArray().left(4), QByteArray("\x1e\x01\x02\x00", 4));
    QCOMPARE(usbCommand.size(), 0);
    QCOMPARE(comm.GetDeviceSerialNumberString(), QStringLiteral("Photometry Console 4"));
}

void TestEthernetDemoCommunicators::ethernetWrapsTheRing()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy can(&comm, &EthernetFakeUsbCommunicator::sendEthernetCanMsg);
    comm.connectDevice();
    for (int i = 0; i < 150; ++i)
        comm.setUsbBuff({quint8(i + 1), quint8(i)});
    QCOMPARE(can.size(), 150);
    for (int i = 0; i < 150; ++i) {
        const QByteArray m = can.at(i).at(0).toByteArray();
        QCOMPARE(quint8(m.at(0)), quint8(i + 1));
        QCOMPARE(quint8(m.at(1)), quint8(i));
    }
}

void TestEthernetDemoCommunicators::ethernetSendsNothingUntilConnected()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy can(&comm, &EthernetFakeUsbCommunicator::sendEthernetCanMsg);
    comm.setUsbBuff({40});
    comm.setUsbBuff({41});
    QCOMPARE(can.size(), 0);
    comm.connectDevice();
    // Messages queued before go out one per later message, oldest first.
    comm.setUsbBuff({42});
    QCOMPARE(can.size(), 1);
    QCOMPARE(quint8(can.at(0).at(0).toByteArray().at(0)), quint8(40));
    QCOMPARE(comm.unsentMessageCount(), 2);
    uchar buffer[4] = {};
    QVERIFY(comm.sendToUsb(buffer, 4));
    QCOMPARE(comm.readFromUsb(buffer, 4), short(1));
}

void TestEthernetDemoCommunicators::ethernetIncoming_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("isReply");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<quint8>("byte1");
    QTest::newRow("reply to the pending query") << canMessage(21, 0x35) << true << true << quint8(5);
    QTest::newRow("other message, byte 1 masked") << canMessage(50, 0x35) << false << true
                                                  << quint8(5);
    QTest::newRow("longer CAN message: first 64 bytes") << canMessage(51, 0x02, 80) << false
                                                        << true << quint8(2);
    QTest::newRow("short CAN message dropped") << canMessage(52, 0x01, 10) << false << false
                                               << quint8(0);
    QTest::newRow("empty CAN message dropped") << QByteArray() << false << false << quint8(0);
}

void TestEthernetDemoCommunicators::ethernetIncoming()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, isReply);
    QFETCH(bool, delivered);
    QFETCH(quint8, byte1);
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy responses(&comm, &UsbCommunicator::responseReceived);
    QSignalSpy messages(&comm, &UsbCommunicator::newMessageReceived);
    comm.connectDevice();
    comm.sendQuery({21, 0, 0}, 500, 10);
    comm.handleIncommingMessage(message);
    QCOMPARE(responses.size(), delivered && isReply ? 1 : 0);
    QCOMPARE(messages.size(), delivered && !isReply ? 1 : 0);
    if (delivered) {
        const QVector<quint8> got = (isReply ? responses : messages).at(0).at(0).value<QVector<quint8>>();
        QCOMPARE(got.size(), 64);
        QCOMPARE(got.at(0), quint8(message.at(0)));
        QCOMPARE(got.at(1), byte1);
    }
    QCOMPARE(comm.getQueryState(),
             quint16(isReply ? UsbCommunicator::QueryIdle : UsbCommunicator::QueryWaiting));

    QSignalSpy relayed(&comm, &UsbCommunicator::responseReceived);
    comm.relayResponse({9, 9});
    QCOMPARE(relayed.size(), 1);
}

void TestEthernetDemoCommunicators::ethernetQueryRetriesOnItsTimer()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy can(&comm, &EthernetFakeUsbCommunicator::sendEthernetCanMsg);
    QSignalSpy noResponse(&comm, &UsbCommunicator::noResponseReceived);
    comm.connectDevice();
    QElapsedTimer clock;
    clock.start();
    comm.sendQuery({23, 0}, 100, 4);
    QCOMPARE(can.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(noResponse.size(), 1, 3000);
    QCOMPARE(noResponse.at(0).at(0).value<quint8>(), quint8(23));
    QCOMPARE(can.size(), 4);
    // Four sends about 100 ms apart, given up at the step after the last one.
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(400);
    QCOMPARE(can.size(), 4);
    QCOMPARE(noResponse.size(), 1);
}

void TestEthernetDemoCommunicators::ethernetConnection()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy changed(&comm, &UsbCommunicator::deviceConnectionChangedSignal);
    comm.closeDevice();
    QCOMPARE(changed.size(), 0);
    comm.connectDevice();
    QVERIFY(comm.getIsConnected());
    comm.closeDevice();
    QVERIFY(!comm.getIsConnected());
    QCOMPARE(changed.size(), 2);
}

void TestEthernetDemoCommunicators::demoFramesAfterStart()
{
    DemoUsbCommunicator demo;
    QSignalSpy frames(&demo, &UsbCommunicator::newStreamDataReceived);
    QSignalSpy changed(&demo, &UsbCommunicator::deviceConnectionChangedSignal);
    demo.connectDevice();
    QCOMPARE(changed.size(), 1);
    QElapsedTimer clock;
    clock.start();
    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY)});
    QVERIFY(frames.wait(1000));
    const qint64 firstAfter = clock.elapsed();
    QVERIFY2(firstAfter >= 40 && firstAfter < 400, qPrintable(QString::number(firstAfter)));
    QTRY_VERIFY(frames.size() >= 3);
    for (int f = 0; f < 3; ++f) {
        const UsbCommFrame frame = frames.at(f).at(0).value<UsbCommFrame>();
        QCOMPARE(frames.at(f).at(1).value<quint8>(), quint8(1));
        QCOMPARE(int(frame.packetCount), 16);
        QCOMPARE(frame.packets.size(), 16);
        for (int p = 0; p < 16; ++p) {
            QCOMPARE(frame.data[64 * p + 2], quint8(f * 16 + p));
            QCOMPARE(frame.packets.at(p).at(2), quint8(f * 16 + p));
        }
    }
    // A new start counts from 0 again.
    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY)});
    frames.clear();
    QVERIFY(frames.wait(1000));
    QCOMPARE(frames.at(0).at(0).value<UsbCommFrame>().data[2], quint8(0));
}

void TestEthernetDemoCommunicators::demoStopsAndAnswersNothing()
{
    DemoUsbCommunicator demo;
    QSignalSpy frames(&demo, &UsbCommunicator::newStreamDataReceived);
    QSignalSpy responses(&demo, &UsbCommunicator::responseReceived);
    QSignalSpy noResponse(&demo, &UsbCommunicator::noResponseReceived);
    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY)});
    QVERIFY(frames.wait(1000));
    demo.setUsbBuff({quint8(DemoUsbCommunicator::STOP_PHOTOMETRY)});
    QVERIFY(!demo.isStreaming());
    const int count = frames.size();
    demo.sendQuery({21, 0}, 10, 3);
    demo.setUsbBuff({});
    demo.setUsbBuff({5, 5});
    QTest::qWait(200);
    QCOMPARE(frames.size(), count);
    QCOMPARE(responses.size(), 0);
    QCOMPARE(noResponse.size(), 0);
    QCOMPARE(demo.GetDeviceSerialNumberString(), QStringLiteral("1"));
}

QTEST_GUILESS_MAIN(TestEthernetDemoCommunicators)
#include "test_ethernetdemocommunicators.moc"
