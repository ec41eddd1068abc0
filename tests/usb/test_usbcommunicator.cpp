// The transport-independent part of the USB communicator: the query machine, reply matching,
// the send ring and the scope and fluorescence buffers.
#include "usb/UsbCommunicator.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

namespace {

// A communicator whose transport only records what it was asked to send and lets the test
// read the ring the way a transport would.
class ProbeCommunicator : public UsbCommunicator
{
public:
    QList<QVector<quint8>> queued;
    // When each message reached the transport (ms on `clock`); held messages reach it from
    // the pacing thread, hence the lock (read with sent()).
    QElapsedTimer clock;
    QList<double> sentAt;
    mutable std::mutex sentLock;

    ~ProbeCommunicator() override { endPacing(); }
    int sentCount() const
    {
        std::lock_guard<std::mutex> lock(sentLock);
        return queued.size();
    }

    QString GetDeviceSerialNumberString() override { return QString(); }
    // Records the message (the ring is tested through queue()).
    void transmit(QVector<quint8> buf) override
    {
        std::lock_guard<std::mutex> lock(sentLock);
        queued.append(buf);
        sentAt.append(clock.isValid() ? clock.nsecsElapsed() / 1e6 : 0.0);
    }
    void releaseNow() { releaseHeldMessagesNow(); }
    void endNow() { endPacing(); }
    void setGap(int ms) { setMessageGapMs(ms); }
    void closeDevice() override {}
    void connectDevice() override {}
    bool sendToUsb(uchar *, uint) override { return true; }
    short readFromUsb(uchar *, int, int, ushort) override { return 0; }

    bool queue(const QVector<quint8> &msg) { return queueMessage(msg); }
    bool receive(const QVector<quint8> &msg) { return ReceiveQuery(msg); }
    void stopRetries() { StopTxRetries(); }
    void scopePacket(const QVector<quint8> &packet) { appendScopePacket(packet.constData()); }
    void fluoPacket(const QVector<quint8> &packet) { appendFluoPacket(packet.constData()); }
    QVector<quint8> &fluoBuffer() { return mFluoBuffer; }
    quint32 readPosition() const { return mReadPos; }
    quint32 writePosition() const { return mWritePos; }

    // Takes every unsent message out of the ring, oldest first.
    QList<QVector<quint8>> drain()
    {
        QList<QVector<quint8>> out;
        std::lock_guard<std::mutex> lock(mSendMutex);
        quint8 *payload = nullptr;
        while (takeNextSlotLocked(payload))
            out.append(QVector<quint8>(payload, payload + USB_BUFFER_SIZE));
        return out;
    }
};

QVector<quint8> packet(quint8 code, quint8 byte1, quint8 fill)
{
    QVector<quint8> p(64, fill);
    p[0] = code;
    p[1] = byte1;
    return p;
}

} // namespace

class TestUsbCommunicator : public QObject
{
    Q_OBJECT

private slots:
    void queryTransmissionsAndGiveUp_data();
    void queryTransmissionsAndGiveUp();
    void queryWaitsForItsDelay();
    void replyMatching_data();
    void replyMatching();
    void lateReplyStillMatches();
    void newQueryReplacesPendingOne();
    void stopTxRetriesAbandonsQuery();

    void ringRefusesBadMessages_data();
    void ringRefusesBadMessages();
    void ringRefuses100thUnsentMessage();
    void ringKeepsOrderAcrossWrap();
    void ringSlotHoldsOnlyItsMessage();

    void scopeBufferHandsOnAfterFourPackets();
    void fluorescenceBufferCloses_data();
    void fluorescenceBufferCloses();
    void fluorescenceBufferClosesItselfWhenFull();
    void getMsgQVectorCopiesWindow();
    void framesAreIndependentCopies();

    void pausesHoldLaterMessagesWithoutBlocking();
    void transportGapComesBeforeThePause();
    void closingHandsHeldMessagesOverWithTheirPauses();
    void endedPacingLeavesTheWaitToTheSender();
    void heldMessagesAreBounded();
};

void TestUsbCommunicator::queryTransmissionsAndGiveUp_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("transmissions");
    QTest::newRow("one send") << 1 << 1;
    QTest::newRow("two sends") << 2 << 2;
    QTest::newRow("four sends") << 4 << 4;
    QTest::newRow("zero means one send") << 0 << 1;
}

// Retries counts every transmission, the first included; the query is given up at the first
// step after its last transmission, without waiting for the delay.
void TestUsbCommunicator::queryTransmissionsAndGiveUp()
{
    QFETCH(int, retries);
    QFETCH(int, transmissions);
    ProbeCommunicator comm;
    QSignalSpy noResponse(&comm, &UsbCommunicator::noResponseReceived);
    const QVector<quint8> query{21, 0, 0};
    comm.sendQuery(query, 5, ushort(retries));
    QCOMPARE(comm.queued.size(), 1);

    int lastSendStep = 0;
    int giveUpStep = -1;
    for (int step = 1; step < 40 && giveUpStep < 0; ++step) {
        QThread::msleep(8); // past the delay
        const int before = comm.queued.size();
        comm.TransmitQuery();
        if (comm.queued.size() > before)
            lastSendStep = step;
        if (!noResponse.isEmpty())
            giveUpStep = step;
    }
    QCOMPARE(comm.queued.size(), transmissions);
    for (const QVector<quint8> &sent : qAsConst(comm.queued))
        QCOMPARE(sent, query);
    QCOMPARE(noResponse.size(), 1);
    QCOMPARE(noResponse.at(0).at(0).value<quint8>(), quint8(21));
    QCOMPARE(giveUpStep, lastSendStep + 1);

    // Further steps stay quiet: given up behaves like idle.
    QThread::msleep(8);
    comm.TransmitQuery();
    comm.TransmitQuery();
    QCOMPARE(comm.queued.size(), transmissions);
    QCOMPARE(noResponse.size(), 1);
}

void TestUsbCommunicator::queryWaitsForItsDelay()
{
    ProbeCommunicator comm;
    comm.sendQuery({30, 1}, 10000, 3);
    for (int i = 0; i < 5; ++i)
        comm.TransmitQuery();
    QCOMPARE(comm.queued.size(), 1);
    QCOMPARE(comm.getRetriesLeft(), qint16(2));
    QCOMPARE(comm.getQueryState(), quint16(UsbCommunicator::QueryWaiting));
}

void TestUsbCommunicator::replyMatching_data()
{
    QTest::addColumn<quint8>("queryCode");
    QTest::addColumn<quint8>("replyCode");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same code") << quint8(21) << quint8(21) << true;
    QTest::newRow("other code") << quint8(21) << quint8(19) << false;
    QTest::newRow("high code") << quint8(200) << quint8(200) << true;
}

void TestUsbCommunicator::replyMatching()
{
    QFETCH(quint8, queryCode);
    QFETCH(quint8, replyCode);
    QFETCH(bool, matches);
    ProbeCommunicator comm;
    QSignalSpy response(&comm, &UsbCommunicator::responseReceived);
    comm.sendQuery({queryCode, 0}, 1000, 5);
    const QVector<quint8> reply = packet(replyCode, 3, 0);
    QCOMPARE(comm.receive(reply), matches);
    QCOMPARE(response.size(), matches ? 1 : 0);
    if (matches) {
        QCOMPARE(response.at(0).at(0).value<QVector<quint8>>(), reply);
        QCOMPARE(comm.getQueryState(), quint16(UsbCommunicator::QueryIdle));
        QCOMPARE(comm.getRetriesLeft(), qint16(0));
        // An unsolicited message with the same code still counts as the reply.
        QVERIFY(comm.receive(reply));
        QCOMPARE(response.size(), 2);
    } else {
        QCOMPARE(comm.getQueryState(), quint16(UsbCommunicator::QueryWaiting));
    }
    QVERIFY(!comm.receive(QVector<quint8>())); // nothing to read: no match, no crash
}

void TestUsbCommunicator::lateReplyStillMatches()
{
    ProbeCommunicator comm;
    QSignalSpy noResponse(&comm, &UsbCommunicator::noResponseReceived);
    QSignalSpy response(&comm, &UsbCommunicator::responseReceived);
    comm.sendQuery({44, 0}, 1, 1);
    QThread::msleep(3);
    comm.TransmitQuery();
    QCOMPARE(noResponse.size(), 1);
    QVERIFY(comm.receive(packet(44, 0, 7)));
    QCOMPARE(response.size(), 1);
}

void TestUsbCommunicator::newQueryReplacesPendingOne()
{
    ProbeCommunicator comm;
    QSignalSpy response(&comm, &UsbCommunicator::responseReceived);
    comm.sendQuery({10, 0}, 1000, 5);
    comm.sendQuery({11, 0}, 1000, 2);
    QCOMPARE(comm.getAwaitedReplyCode(), quint8(11));
    QCOMPARE(comm.getRetriesLeft(), qint16(1));
    QVERIFY(!comm.receive(packet(10, 0, 0)));
    QVERIFY(comm.receive(packet(11, 0, 0)));
    QCOMPARE(response.size(), 1);
}

void TestUsbCommunicator::stopTxRetriesAbandonsQuery()
{
    ProbeCommunicator comm;
    QSignalSpy noResponse(&comm, &UsbCommunicator::noResponseReceived);
    comm.sendQuery({12, 0}, 1, 5);
    comm.stopRetries();
    QThread::msleep(3);
    comm.TransmitQuery();
    comm.TransmitQuery();
    QCOMPARE(comm.queued.size(), 1);
    QCOMPARE(noResponse.size(), 0);
    QCOMPARE(comm.getQueryState(), quint16(UsbCommunicator::QueryIdle));
}

void TestUsbCommunicator::ringRefusesBadMessages_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << 0 << false;
    QTest::newRow("one byte") << 1 << true;
    QTest::newRow("64 bytes") << 64 << true;
    QTest::newRow("65 bytes") << 65 << false;
    QTest::newRow("200 bytes") << 200 << false;
}

void TestUsbCommunicator::ringRefusesBadMessages()
{
    QFETCH(int, size);
    QFETCH(bool, accepted);
    ProbeCommunicator comm;
    QVERIFY(comm.queue({1, 2, 3}));
    const quint32 write = comm.writePosition();
    QCOMPARE(comm.queue(QVector<quint8>(size, 0xAB)), accepted);
    QCOMPARE(comm.writePosition(), accepted ? write + 65 : write);
    QCOMPARE(comm.unsentMessageCount(), accepted ? 2 : 1);
    const QList<QVector<quint8>> out = comm.drain();
    QCOMPARE(out.size(), accepted ? 2 : 1);
    QCOMPARE(out.at(0).mid(0, 3), (QVector<quint8>{1, 2, 3}));
}

void TestUsbCommunicator::ringRefuses100thUnsentMessage()
{
    ProbeCommunicator comm;
    for (int i = 0; i < 99; ++i)
        QVERIFY2(comm.queue({quint8(i + 1), quint8(i)}), qPrintable(QString::number(i)));
    QCOMPARE(comm.unsentMessageCount(), 99);
    const quint32 write = comm.writePosition();
    QVERIFY(!comm.queue({200, 0}));
    QCOMPARE(comm.writePosition(), write);
    QCOMPARE(comm.unsentMessageCount(), 99);

    const QList<QVector<quint8>> out = comm.drain();
    QCOMPARE(out.size(), 99);
    for (int i = 0; i < 99; ++i)
        QCOMPARE(out.at(i).at(0), quint8(i + 1));
    // Room again once the messages went out.
    QVERIFY(comm.queue({201, 0}));
    QCOMPARE(comm.drain().value(0).value(0), quint8(201));
}

void TestUsbCommunicator::ringKeepsOrderAcrossWrap()
{
    ProbeCommunicator comm;
    QList<quint8> sent;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 60; ++i) {
            const quint8 code = quint8(round * 60 + i + 1);
            QVERIFY(comm.queue({code}));
            sent.append(code);
        }
        for (const QVector<quint8> &m : comm.drain())
            QCOMPARE(m.at(0), sent.takeFirst());
    }
    QVERIFY(sent.isEmpty());
}

void TestUsbCommunicator::ringSlotHoldsOnlyItsMessage()
{
    ProbeCommunicator comm;
    QVERIFY(comm.queue(QVector<quint8>(64, 0xFF)));
    comm.drain();
    // 99 further messages bring the write position back to the first slot.
    for (int i = 0; i < 99; ++i) {
        QVERIFY(comm.queue({7, 1}));
        if (i % 50 == 49)
            comm.drain();
    }
    comm.drain();
    QVERIFY(comm.queue({9, 2}));
    const QVector<quint8> out = comm.drain().value(0);
    QCOMPARE(out.size(), 64);
    QCOMPARE(out.at(0), quint8(9));
    QCOMPARE(out.at(1), quint8(2));
    QCOMPARE(out.mid(2), QVector<quint8>(62, 0));
}

void TestUsbCommunicator::scopeBufferHandsOnAfterFourPackets()
{
    ProbeCommunicator comm;
    QSignalSpy scope(&comm, &UsbCommunicator::newScopeDataReceived);
    for (int p = 0; p < 3; ++p)
        comm.scopePacket(packet(6, 0xEE, quint8(p + 1)));
    QCOMPARE(scope.size(), 0);
    comm.scopePacket(packet(6, 0xEE, 4));
    QCOMPARE(scope.size(), 1);
    const QVector<quint8> data = scope.at(0).at(0).value<QVector<quint8>>();
    QCOMPARE(data.size(), 249);
    QCOMPARE(data.at(0), quint8(6));
    for (int p = 0; p < 4; ++p)
        QCOMPARE(data.mid(1 + p * 62, 62), QVector<quint8>(62, quint8(p + 1)));
    // The next four start a fresh buffer.
    for (int p = 0; p < 4; ++p)
        comm.scopePacket(packet(6, 0, 9));
    QCOMPARE(scope.size(), 2);
    QCOMPARE(scope.at(1).at(0).value<QVector<quint8>>().size(), 249);
}

void TestUsbCommunicator::fluorescenceBufferCloses_data()
{
    QTest::addColumn<int>("packets");
    QTest::addColumn<int>("closedSize");
    QTest::newRow("none gathered: unchanged") << 0 << -1;
    QTest::newRow("one packet") << 1 << 63;
    QTest::newRow("two packets") << 2 << 125;
    QTest::newRow("three packets") << 3 << 187;
}

void TestUsbCommunicator::fluorescenceBufferCloses()
{
    QFETCH(int, packets);
    QFETCH(int, closedSize);
    ProbeCommunicator comm;
    for (int p = 0; p < packets; ++p)
        comm.fluoPacket(packet(22, 1, quint8(p + 1)));
    QCOMPARE(comm.getFluoBufferLength(), quint32(packets * 62));
    const QVector<quint8> before = comm.fluoBuffer();
    comm.flushFluoBuffer(comm.fluoBuffer(), 0);
    if (closedSize < 0) {
        QCOMPARE(comm.fluoBuffer(), before);
        QCOMPARE(comm.getFluoBufferLength(), quint32(0));
        return;
    }
    const QVector<quint8> closed = comm.fluoBuffer();
    QCOMPARE(closed.size(), closedSize);
    QCOMPARE(closed.at(0), quint8(22));
    for (int p = 0; p < packets; ++p)
        QCOMPARE(closed.mid(1 + p * 62, 62), QVector<quint8>(62, quint8(p + 1)));
    QCOMPARE(comm.getFluoBufferLength(), quint32(0));
}

void TestUsbCommunicator::fluorescenceBufferClosesItselfWhenFull()
{
    ProbeCommunicator comm;
    for (int p = 0; p < 4; ++p)
        comm.fluoPacket(packet(22, 1, quint8(p + 1)));
    QCOMPARE(comm.getFluoBufferLength(), quint32(0));
    QCOMPARE(comm.fluoBuffer().size(), 249);
    QCOMPARE(comm.fluoBuffer().at(0), quint8(22));
    // Gathering starts again behind the code byte.
    comm.fluoPacket(packet(22, 1, 5));
    QCOMPARE(comm.getFluoBufferLength(), quint32(62));
    QCOMPARE(comm.fluoBuffer().at(1), quint8(5));
}

void TestUsbCommunicator::getMsgQVectorCopiesWindow()
{
    ProbeCommunicator comm;
    quint8 block[256];
    for (int i = 0; i < 256; ++i)
        block[i] = quint8(i);
    const QVector<quint8> msg = comm.getMsgQVector(block, 128);
    QCOMPARE(msg.size(), 64);
    QCOMPARE(msg.first(), quint8(128));
    QCOMPARE(msg.last(), quint8(191));
    QCOMPARE(comm.getMsgQVector(block, 10, 3), (QVector<quint8>{10, 11, 12}));
}

void TestUsbCommunicator::framesAreIndependentCopies()
{
    ProbeCommunicator comm; // registers the frame type
    UsbCommFrame a;
    for (int i = 0; i < UsbCommFrame::FRAME_SIZE; ++i)
        a.data[i] = quint8(i);
    a.packetCount = 16;
    a.fillPacketsFromData();
    QCOMPARE(a.packets.size(), 16);
    QCOMPARE(a.packets.at(3).at(0), quint8(192));
    UsbCommFrame b = a;
    b.packets[0][0] = 99;
    b.data[0] = 98;
    QCOMPARE(a.packets.at(0).at(0), quint8(0));
    QCOMPARE(a.data[0], quint8(0));
    QVERIFY(QMetaType::type("UsbCommFrame") != QMetaType::UnknownType);
}

// A pause asked after a message holds every later message, whoever sends it, until the pause
// has passed; the sender is never put to sleep (it is the GUI thread); the order stays. The
// held messages leave by the communicator's own clock: a sender's thread that is blocked
// meanwhile (the GUI thread under load) neither delays nor stretches the pauses.
void TestUsbCommunicator::pausesHoldLaterMessagesWithoutBlocking()
{
    ProbeCommunicator comm;
    comm.clock.start();
    QElapsedTimer caller;
    caller.start();
    comm.setUsbBuff({1});
    comm.pauseAfterLastMessage(150);
    comm.setUsbBuff({2});
    comm.pauseAfterLastMessage(150);
    comm.setUsbBuff({3}); // without a pause of its own: the next one follows it at once
    comm.setUsbBuff({4});
    // The four calls return before the first pause is over; only the first message went.
    QVERIFY2(caller.elapsed() < 150, qPrintable(QString::number(caller.elapsed())));
    QCOMPARE(comm.sentCount(), 1);
    QCOMPARE(comm.heldMessageCount(), 3);
    // The caller's thread blocks, no event is processed: the messages go all the same.
    QThread::msleep(600);
    QCOMPARE(comm.sentCount(), 4);
    QCOMPARE(comm.heldMessageCount(), 0);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(comm.queued.at(i), QVector<quint8>{quint8(i + 1)});
    for (int i = 1; i < 3; ++i)
        QVERIFY2(comm.sentAt.at(i) - comm.sentAt.at(i - 1) >= 150.0,
                 qPrintable(QStringLiteral("%1 ms").arg(comm.sentAt.at(i) - comm.sentAt.at(i - 1))));
    // Not stretched either: each held message left soon after its time (a loaded machine may
    // wake the thread late, but not by the half second a busy GUI thread took).
    QVERIFY2(comm.sentAt.at(3) - comm.sentAt.at(0) < 450.0, qPrintable(QString::number(comm.sentAt.at(3))));
    // After the pause has passed a message goes at once, from its sender.
    comm.setUsbBuff({5});
    QCOMPARE(comm.sentCount(), 5);
}

// A transport's gap after every message (the box on the bus): a message that nothing holds back
// goes at once and its sender waits the gap out, as before; behind a pause the gap is kept by the
// communicator with the pause on top of it, as when the sender waited for both.
void TestUsbCommunicator::transportGapComesBeforeThePause()
{
    ProbeCommunicator comm;
    comm.setGap(40);
    comm.clock.start();
    QElapsedTimer caller;
    caller.start();
    comm.setUsbBuff({1});
    comm.pauseAfterLastMessage(60);
    comm.setUsbBuff({2});
    comm.setUsbBuff({3});
    comm.pauseAfterLastMessage(60);
    comm.setUsbBuff({4});
    // The first message's gap, not its pause nor anything after it.
    QVERIFY2(caller.elapsed() >= 40 && caller.elapsed() < 100, qPrintable(QString::number(caller.elapsed())));
    QCOMPARE(comm.sentCount(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(comm.sentCount(), 4, 5000);
    const double gaps[3] = {100.0, 40.0, 100.0};
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(comm.queued.at(i), QVector<quint8>{quint8(i + 1)});
        QVERIFY2(comm.sentAt.at(i) - comm.sentAt.at(i - 1) >= gaps[i - 1],
                 qPrintable(QStringLiteral("message %1: %2 ms").arg(i + 1).arg(comm.sentAt.at(i) - comm.sentAt.at(i - 1))));
    }
}

// A closing hands the held messages to the transport before it ends (the box's shutdown
// command among them), in order and still paced.
void TestUsbCommunicator::closingHandsHeldMessagesOverWithTheirPauses()
{
    ProbeCommunicator comm;
    comm.clock.start();
    for (quint8 code = 1; code <= 4; ++code) {
        comm.setUsbBuff({code});
        comm.pauseAfterLastMessage(10);
    }
    QCOMPARE(comm.sentCount(), 1);
    comm.releaseNow();
    QCOMPARE(comm.sentCount(), 4);
    QCOMPARE(comm.heldMessageCount(), 0);
    for (int i = 1; i < 4; ++i) {
        QCOMPARE(comm.queued.at(i), QVector<quint8>{quint8(i + 1)});
        QVERIFY(comm.sentAt.at(i) - comm.sentAt.at(i - 1) >= 9.0);
    }
}

// A transport's destructor ends the pacing while it can still send: the held messages go first,
// and from then on a sender waits out the pause itself (no thread of the communicator sends to a
// transport that is being destroyed).
void TestUsbCommunicator::endedPacingLeavesTheWaitToTheSender()
{
    ProbeCommunicator comm;
    comm.clock.start();
    comm.setUsbBuff({1});
    comm.pauseAfterLastMessage(50);
    comm.setUsbBuff({2});
    comm.pauseAfterLastMessage(50);
    comm.endNow();
    QCOMPARE(comm.sentCount(), 2);
    QVERIFY(comm.sentAt.at(1) >= 50.0);
    comm.setUsbBuff({3});
    QCOMPARE(comm.sentCount(), 3);
    QCOMPARE(comm.heldMessageCount(), 0);
    QVERIFY2(comm.sentAt.at(2) - comm.sentAt.at(1) >= 50.0, qPrintable(QString::number(comm.sentAt.at(2))));
}

// No more than MAX_HELD_MESSAGES wait: one more waits, in its sender, for the oldest to leave.
void TestUsbCommunicator::heldMessagesAreBounded()
{
    ProbeCommunicator comm;
    comm.clock.start();
    comm.setUsbBuff({0});
    comm.pauseAfterLastMessage(300);
    for (int i = 0; i < UsbCommunicator::MAX_HELD_MESSAGES; ++i)
        comm.setUsbBuff({quint8(1 + i % 200)});
    QCOMPARE(comm.heldMessageCount(), UsbCommunicator::MAX_HELD_MESSAGES);
    QCOMPARE(comm.sentCount(), 1);
    comm.setUsbBuff({250});
    QVERIFY2(comm.clock.elapsed() >= 299, qPrintable(QString::number(comm.clock.elapsed())));
    QVERIFY(comm.heldMessageCount() <= UsbCommunicator::MAX_HELD_MESSAGES);
    QVERIFY(comm.sentCount() >= 2);
    QTRY_COMPARE(comm.sentCount(), UsbCommunicator::MAX_HELD_MESSAGES + 2);
    QCOMPARE(comm.queued.last(), QVector<quint8>{250});
}

QTEST_GUILESS_MAIN(TestUsbCommunicator)
#include "test_usbcommunicator.moc"
