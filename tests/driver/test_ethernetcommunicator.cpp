// The UDP link: datagrams sorted by size, senders other than the microscope ignored, commands
// sent to the microscope's address and port.
#include "driver/EthernetCommunicator.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtTest>

// Each test runs a real EthernetCommunicator against a plain UDP socket that plays the microscope
// on the loopback address. init() and cleanup() run around every test and every data row, so each
// starts with a new link and new ports. Datagrams arrive only while the event loop runs, which is
// why the checks wait with the QTRY macros.
class TestEthernetCommunicator : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void kindsBySize_data();
    void kindsBySize();
    void foreignSenderIgnored();
    void pendingDatagramsInOrder();
    void sendsToMicroscope();

private:
    QUdpSocket* mMicroscope = nullptr;
    EthernetCommunicator* mLink = nullptr;
    quint16 mLocalPort = 0;
};

void TestEthernetCommunicator::init()
{
    mMicroscope = new QUdpSocket;
    QVERIFY(mMicroscope->bind(QHostAddress(QHostAddress::LocalHost), 0));
    // The system picks a free port for the probe, which must be closed again before the link can
    // bind the same one.
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    mLocalPort = probe.localPort();
    probe.close();
    MicroscopeEndpoint endpoint;
    endpoint.deviceAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.devicePort = mMicroscope->localPort();
    endpoint.localPort = mLocalPort;
    // The override has to be in place before the link is created and initialized, so that it uses
    // these ports and not the stored settings.
    MicroscopeEndpoint::setOverride(endpoint);
    mLink = new EthernetCommunicator;
    mLink->initialize();
    QCOMPARE(mLink->boundPort(), mLocalPort);
    QVERIFY(mLink->receiveBufferBytes() > 0);
}

void TestEthernetCommunicator::cleanup()
{
    delete mLink;
    delete mMicroscope;
    // The override is global and would otherwise outlast this test.
    MicroscopeEndpoint::resetOverride();
}

void TestEthernetCommunicator::kindsBySize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("signal");
    QTest::newRow("CAN") << 12 << "can";
    QTest::newRow("status") << 16 << "register";
    QTest::newRow("trigger") << 20 << "trig";
    QTest::newRow("identity") << 28 << "uid";
    QTest::newRow("archive chunk") << 1468 << "zip";
    QTest::newRow("image packet") << 3592 << "frame";
    // The sizes must match exactly: 13 bytes, one more than a CAN message, falls through to the
    // general signal, and so does an empty datagram.
    QTest::newRow("13 bytes") << 13 << "other";
    QTest::newRow("empty") << 0 << "other";
}

void TestEthernetCommunicator::kindsBySize()
{
    QFETCH(int, size);
    QFETCH(QString, signal);
    // Every signal is watched, not just the expected one, so that a datagram reported twice under
    // different kinds is caught in the loop below.
    QMap<QString, QSignalSpy*> spies{
        {"can", new QSignalSpy(mLink, &EthernetCommunicator::canMessageReceived)},
        {"register", new QSignalSpy(mLink, &EthernetCommunicator::registerDatagramReceived)},
        {"trig", new QSignalSpy(mLink, &EthernetCommunicator::trigDatagramReceived)},
        {"uid", new QSignalSpy(mLink, &EthernetCommunicator::uidDatagramReceived)},
        {"zip", new QSignalSpy(mLink, &EthernetCommunicator::zipDatagramReceived)},
        {"frame", new QSignalSpy(mLink, &EthernetCommunicator::frameDatagramReceived)},
        {"other", new QSignalSpy(mLink, &EthernetCommunicator::datagramReceived)},
    };
    QByteArray datagram(size, '\x5A');
    QCOMPARE(mMicroscope->writeDatagram(datagram, QHostAddress(QHostAddress::LocalHost), mLocalPort), qint64(size));
    QTRY_COMPARE_WITH_TIMEOUT(spies.value(signal)->count(), 1, 2000);
    QCOMPARE(spies.value(signal)->at(0).at(0).toByteArray(), datagram);
    for (auto it = spies.cbegin(); it != spies.cend(); ++it) {
        if (it.key() != signal)
            QCOMPARE(it.value()->count(), 0);
    }
    qDeleteAll(spies);
}

void TestEthernetCommunicator::foreignSenderIgnored()
{
    QUdpSocket stranger;
    if (!stranger.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0))
        QSKIP("127.0.0.2 cannot be bound here");
    QSignalSpy status(mLink, &EthernetCommunicator::registerDatagramReceived);
    stranger.writeDatagram(QByteArray(16, '\x01'), QHostAddress(QHostAddress::LocalHost), mLocalPort);
    // A datagram from the microscope behind it shows that the stranger's was read and dropped.
    mMicroscope->writeDatagram(QByteArray(16, '\x02'), QHostAddress(QHostAddress::LocalHost), mLocalPort);
    QTRY_COMPARE_WITH_TIMEOUT(status.count(), 1, 2000);
    // Leaves time for a late second signal, which the first check would have missed.
    QTest::qWait(50);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toByteArray(), QByteArray(16, '\x02'));
}

void TestEthernetCommunicator::pendingDatagramsInOrder()
{
    QSignalSpy packets(mLink, &EthernetCommunicator::frameDatagramReceived);
    // All 20 packets are written before the event loop runs, so they queue in the link's receive
    // buffer, about 72 kB. The fill byte is the index, which makes a lost or swapped packet
    // visible.
    for (int i = 0; i < 20; ++i)
        mMicroscope->writeDatagram(QByteArray(3592, char(i)), QHostAddress(QHostAddress::LocalHost), mLocalPort);
    QTRY_COMPARE_WITH_TIMEOUT(packets.count(), 20, 2000);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(packets.at(i).at(0).toByteArray().at(0), char(i));
}

void TestEthernetCommunicator::sendsToMicroscope()
{
    // The length is given because the frame contains zero bytes, and a plain C string would end at
    // the first one.
    mLink->sendDatagram(QByteArray("\x23\x08\x10\x00\x00\x00\x00\x7D\x0D", 9));
    QTRY_VERIFY_WITH_TIMEOUT(mMicroscope->hasPendingDatagrams(), 2000);
    const QNetworkDatagram received = mMicroscope->receiveDatagram();
    QCOMPARE(received.data().toHex(' '), QByteArray("23 08 10 00 00 00 00 7d 0d"));
    // Commands must leave from the port the link listens on, since the microscope answers the
    // sender of the command.
    QCOMPARE(received.senderPort(), int(mLocalPort));
}

QTEST_GUILESS_MAIN(TestEthernetCommunicator)
#include "test_ethernetcommunicator.moc"
