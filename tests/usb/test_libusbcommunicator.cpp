// The libusb communicator without hardware: its transfers go through a scripted box that
// completes them on a thread of its own, as libusb's event thread would.
#include "usb/LibUsbCommunicator.h"

#include "tests/usb/fakes/FakeUsbBox.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Gives the tests a connected communicator without opening a device. The box comes in as a shared
// pointer, so a test can keep its own reference and read the box's counters after the communicator
// is destroyed.
class SeamCommunicator : public LibUsbCommunicator
{
public:
    explicit SeamCommunicator(std::shared_ptr<FakeUsbBox> box)
        : LibUsbCommunicator(nullptr, box)
    {
    }
    // Connected to a box whose interface 0 has `endpoints` endpoints.
    void attach(int endpoints)
    {
        setConnectedFlag(true);
        setupEndpointsForCount(endpoints);
    }
    // Returned by value, so the test compares its own copy. Read it once the box is idle, since
    // the packets are handled on the box's thread.
    QVector<quint8> fluo() const { return mFluoBuffer; }
    quint32 fluoLength() const { return mFluoLength; }
};

// Lives on the test thread; the communicator's signals from the box's thread arrive queued.
class Collector : public QObject
{
    Q_OBJECT
public:
    // Every connection here is queued with this object as its context, so the lists are touched on
    // the test thread alone and need no lock. The price is that nothing shows up until the event
    // loop runs, which is why the tests read the lists through QTRY macros.
    explicit Collector(UsbCommunicator *comm)
    {
        connect(comm, &UsbCommunicator::newStreamDataReceived, this, &Collector::onFrame,
                Qt::QueuedConnection);
        connect(comm, &UsbCommunicator::newMessageReceived, this,
                [this](QVector<quint8> m) { messages.append(m); }, Qt::QueuedConnection);
        connect(comm, &UsbCommunicator::responseReceived, this,
                [this](QVector<quint8> m) { responses.append(m); }, Qt::QueuedConnection);
        connect(comm, &UsbCommunicator::newScopeDataReceived, this,
                [this](QVector<quint8> m) { scope.append(m); }, Qt::QueuedConnection);
        // In one list with the scope's blocks, in the order they came: -bytes for a cut packet.
        connect(comm, &UsbCommunicator::newScopeDataReceived, this,
                [this](QVector<quint8> m) { scopeOrder.append(int(m.size())); }, Qt::QueuedConnection);
        // Queued calls to one receiver run in the order they were posted, so a dropped packet
        // lands in the list exactly between the blocks emitted before and after it.
        connect(comm, &UsbCommunicator::scopePacketDropped, this,
                [this](int bytes) { scopeOrder.append(-bytes); }, Qt::QueuedConnection);
        connect(comm, &UsbCommunicator::shutdownFinished, this, [this] { ++shutdowns; },
                Qt::QueuedConnection);
        connect(comm, &UsbCommunicator::noResponseReceived, this,
                [this](quint8 code) { noResponses.append(code); }, Qt::QueuedConnection);
    }
    QList<UsbCommFrame> frames;
    QList<quint8> channels;
    QList<QVector<quint8>> messages;
    QList<QVector<quint8>> responses;
    QList<QVector<quint8>> scope;
    QList<int> scopeOrder;
    QList<quint8> noResponses;
    int shutdowns = 0;

public slots:
    void onFrame(UsbCommFrame frame, quint8 chIdx)
    {
        frames.append(frame);
        channels.append(chIdx);
    }
};

// One whole 64-byte packet: the code, then byte 1, then 62 bytes of fill. Tests vary the fill to
// tell packets with the same code apart.
QByteArray packet(quint8 code, quint8 byte1, quint8 fill)
{
    QByteArray p(64, char(fill));
    p[0] = char(code);
    p[1] = char(byte1);
    return p;
}

// Bytes count up from the seed and wrap at 256, then the first two bytes of each 64-byte packet
// are overwritten with 9 and the channel. A size that is no multiple of 64 ends in a cut packet:
// 1000 bytes give 15 whole packets and 40 bytes of a sixteenth.
QByteArray streamBytes(int size, quint8 channel, quint8 seed)
{
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i)
        b[i] = char(quint8(seed + i));
    for (int p = 0; p * 64 < size; ++p) {
        b[p * 64] = char(9);
        // A last packet of a single byte has no room for the channel.
        if (p * 64 + 1 < size)
            b[p * 64 + 1] = char(channel);
    }
    return b;
}

QVector<quint8> bytesOf(const QByteArray &b)
{
    return QVector<quint8>(reinterpret_cast<const quint8 *>(b.constData()),
                           reinterpret_cast<const quint8 *>(b.constData()) + b.size());
}

} // namespace

// Each test builds its own box and communicator, so no queued command or pending transfer carries
// over from one test or data row to the next.
class TestLibUsbCommunicator : public QObject
{
    Q_OBJECT

private slots:
    void setupRegistersEndpoints_data();
    void setupRegistersEndpoints();
    void fastStreamFrames_data();
    void fastStreamFrames();
    void fastStreamFramesAlternate();
    void incomingDispatch_data();
    void incomingDispatch();
    void scopeAfterFourPackets();
    void cutScopePacketIsTold_data();
    void cutScopePacketIsTold();
    void fluorescenceClosedByStopPacket();
    void awaitedReplyEndsDispatch();
    void queryRetriesOnSilentBox();
    void laterQueriesKeepTheirRetries_data();
    void laterQueriesKeepTheirRetries();
    void commandErrorClosesAtOnce();
    void commandQueuedBeforeSetupSentOnce();
    void ringOrderUnderConcurrentSending();
    void closeSendsQueuedCommandsFirst();
    void closeFinishesWhenBoxReadsNothing();
    void cancelDeliversPartialFrameAndStreamGoesOn();
    void stalledEndpointClosesAfterDelay();
    void destructionFreesEverything();
    void synchronousIoWithoutDevice();
};

void TestLibUsbCommunicator::setupRegistersEndpoints_data()
{
    // Two endpoints are taken by incoming messages (0x81) and outgoing commands (0x01); the rest
    // are streams from 0x82 up. Five endpoints therefore make three streams: 0x82, 0x83 and 0x84.
    QTest::addColumn<int>("endpoints");
    QTest::addColumn<int>("streams");
    QTest::newRow("messages only") << 2 << 0;
    QTest::newRow("two streams") << 4 << 2;
    QTest::newRow("three streams") << 5 << 3;
}

void TestLibUsbCommunicator::setupRegistersEndpoints()
{
    QFETCH(int, endpoints);
    QFETCH(int, streams);
    // Declared outside the inner block so that it outlives the communicator and can be asked what
    // the destructor left behind.
    auto box = std::make_shared<FakeUsbBox>();
    {
        SeamCommunicator comm(box);
        comm.attach(endpoints);
        QCOMPARE(comm.fastStreamCount(), streams);
        QCOMPARE(comm.registeredEndpointCount(), endpoints);
        QVERIFY(box->waitIdle());
        QVERIFY(box->isPending(0x81));
        for (int i = 0; i < streams; ++i)
            QVERIFY(box->isPending(quint8(0x82 + i)));
        // The first address past the last stream must stay unused: 0x85 with three streams, 0x82
        // with none.
        QVERIFY(!box->isPending(quint8(0x82 + streams)));
        // Right after set-up the box receives send-ring slot 0: zeros, nothing was queued.
        QCOMPARE(box->writes().size(), 1);
        QCOMPARE(box->writes().at(0), QByteArray(64, 0));
    }
    QCOMPARE(box->liveCount(), 0);
    QCOMPARE(box->doubleFrees(), 0);
}

void TestLibUsbCommunicator::fastStreamFrames_data()
{
    QTest::addColumn<int>("bytes");
    // Only whole packets count: 1000 / 64 gives 15 and the 40 bytes left over are not reported,
    // while a transfer of 40 bytes holds no packet and yields no frame.
    QTest::addColumn<int>("packetCount"); // 0: no frame
    QTest::newRow("1000 bytes") << 1000 << 15;
    QTest::newRow("full transfer") << 1024 << 16;
    QTest::newRow("one packet") << 64 << 1;
    QTest::newRow("40 bytes") << 40 << 0;
    QTest::newRow("nothing") << 0 << 0;
}

void TestLibUsbCommunicator::fastStreamFrames()
{
    QFETCH(int, bytes);
    QFETCH(int, packetCount);
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(4);
    const QByteArray data = streamBytes(bytes, 3, 17);
    box->completeIn(0x83, data);
    // In the rows that expect no frame there is nothing to wait for, so this second frame shows
    // that the first transfer has been dealt with. It is also why the expected count is 2 or 1 and
    // not 1 or 0.
    box->completeIn(0x82, streamBytes(64, 2, 1)); // a marker behind it
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.frames.size(), packetCount > 0 ? 2 : 1);
    QCOMPARE(got.channels.last(), quint8(2));
    if (packetCount > 0) {
        const UsbCommFrame &frame = got.frames.first();
        QCOMPARE(int(frame.packetCount), packetCount);
        // The channel is the one written in byte 1 of the stream's packets.
        QCOMPARE(got.channels.first(), quint8(3));
        // The packet list has its full 16 entries of 64 bytes even for a short transfer, so a
        // reader must go by packetCount and not by the list's size.
        QCOMPARE(frame.packets.size(), 16);
        for (const QVector<quint8> &p : frame.packets)
            QCOMPARE(p.size(), 64);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(frame.data), packetCount * 64),
                 data.left(packetCount * 64));
        QCOMPARE(frame.packets.at(packetCount - 1), bytesOf(data.mid((packetCount - 1) * 64, 64)));
    }
    // The stream was submitted again either way.
    QTRY_VERIFY(box->isPending(0x83));
}

// The frames are compared only after all six have arrived, so a frame whose bytes were overwritten
// by a later transfer would show the wrong seed.
void TestLibUsbCommunicator::fastStreamFramesAlternate()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(3);
    for (int i = 0; i < 6; ++i)
        box->completeIn(0x82, streamBytes(1024, 1, quint8(i * 10)));
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.frames.size(), 6);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(got.frames.at(i).data[5], quint8(i * 10 + 5));
        // Byte 5 lies behind the two header bytes, so it still carries the counting pattern.
        // Packet 15 starts at byte 960: for i = 2 the value is 20 + 965 = 985, which wraps to 217.
        QCOMPARE(got.frames.at(i).packets.at(15).at(5), quint8(i * 10 + 15 * 64 + 5));
    }
}

void TestLibUsbCommunicator::incomingDispatch_data()
{
    QTest::addColumn<QByteArray>("transfer");
    QTest::addColumn<QList<QByteArray>>("messages");

    // Of byte 1 only the low four bits are passed on, so 0x35 arrives as 0x05. Codes 71 and 145
    // are exempt and keep the byte whole, as the next two rows check.
    QTest::newRow("reply code: byte 1 masked")
        << packet(50, 0x35, 1) << QList<QByteArray>{[] {
               QByteArray p = packet(50, 0x35, 1);
               p[1] = 0x05;
               return p;
           }()};
    QTest::newRow("71 unchanged") << packet(71, 0x35, 2) << QList<QByteArray>{packet(71, 0x35, 2)};
    QTest::newRow("145 unchanged") << packet(145, 0xF3, 3)
                                   << QList<QByteArray>{packet(145, 0xF3, 3)};
    QTest::newRow("short transfer dropped") << packet(50, 1, 1).left(40) << QList<QByteArray>{};
    QTest::newRow("zero code ignored") << packet(0, 1, 1) << QList<QByteArray>{};
    // A transfer of 84 bytes: the first 64 are dispatched, and the 20 left over do not make a
    // packet although they begin with a valid-looking code.
    QTest::newRow("trailing partial packet dropped")
        << packet(62, 1, 6) + QByteArray(20, char(63)) << QList<QByteArray>{packet(62, 1, 6)};
}

void TestLibUsbCommunicator::incomingDispatch()
{
    QFETCH(QByteArray, transfer);
    QFETCH(QList<QByteArray>, messages);
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(2);
    box->completeIn(0x81, transfer);
    // The marker arrives in every row, so a dropped packet shows as a count of one instead of a
    // timeout.
    box->completeIn(0x81, packet(99, 0, 0)); // marker
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.messages.size(), messages.size() + 1);
    for (int i = 0; i < messages.size(); ++i)
        QCOMPARE(got.messages.at(i), bytesOf(messages.at(i)));
    // No query has been sent here, so even a reply code counts as a plain message.
    QVERIFY(got.responses.isEmpty());
}

void TestLibUsbCommunicator::scopeAfterFourPackets()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(2);
    for (int p = 0; p < 4; ++p)
        box->completeIn(0x81, packet(6, 0, quint8(p + 1)));
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.scope.size(), 1);
    const QVector<quint8> data = got.scope.first();
    // The code is kept once and the two header bytes of each packet are left out: 1 + 4 * 62 =
    // 249.
    QCOMPARE(data.size(), 249);
    QCOMPARE(data.at(0), quint8(6));
    for (int p = 0; p < 4; ++p)
        QCOMPARE(data.mid(1 + 62 * p, 62), QVector<quint8>(62, quint8(p + 1)));
    QVERIFY(got.messages.isEmpty());
}

// A scope packet cut short (a transfer of less than its 64 bytes): the scope's whole packets
// held until then are handed on, then the cut one is told dropped (never taken for samples,
// never passed over in silence: the scope's samples are timed by their count).
void TestLibUsbCommunicator::cutScopePacketIsTold_data()
{
    QTest::addColumn<int>("whole"); // whole scope packets before the cut one
    QTest::addColumn<int>("cut");   // bytes of the cut one
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("alone, 10 bytes") << 0 << 10 << QList<int>{-10};
    // Two packets are fewer than the four that fill a block, so they are held until the cut packet
    // forces them out: 1 + 2 * 62 = 125 bytes, then the drop of 40.
    QTest::newRow("after two, 40 bytes") << 2 << 40 << QList<int>{1 + 2 * 62, -40};
    // The first four packets leave as a full block of 249. The fifth is held and goes out alone as
    // 63 bytes, just ahead of the report for the cut one.
    QTest::newRow("after five, 63 bytes") << 5 << 63 << QList<int>{249, 1 + 62, -63};
    // A cut of 0 selects the short transfer of code 9 below. Nothing is held after a full block,
    // so neither a further block nor a drop may follow.
    QTest::newRow("after four, a short transfer of another code") << 4 << 0 << QList<int>{249};
}

void TestLibUsbCommunicator::cutScopePacketIsTold()
{
    QFETCH(int, whole);
    QFETCH(int, cut);
    QFETCH(QList<int>, order);
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(2);
    for (int p = 0; p < whole; ++p)
        box->completeIn(0x81, packet(6, 0, quint8(p + 1)));
    // A short transfer of another code is none of the scope's business.
    box->completeIn(0x81, cut > 0 ? packet(6, 0, 99).left(cut) : packet(9, 3, 99).left(20));
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.scopeOrder, order);
    // QTRY_COMPARE returns as soon as the list matches, so a surplus block or drop report arriving
    // a moment later would go unseen without this wait and second comparison.
    QTest::qWait(50);
    QCOMPARE(got.scopeOrder, order);
}

void TestLibUsbCommunicator::fluorescenceClosedByStopPacket()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(2);
    box->completeIn(0x81, packet(22, 0x31, 1));
    box->completeIn(0x81, packet(22, 0x31, 2));
    // Code 71 ends the collection and is itself passed on as a message. The two packets of code 22
    // go into the buffer only, which is why a single message is expected.
    box->completeIn(0x81, packet(71, 0x35, 7));
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.messages.size(), 1);
    QCOMPARE(got.messages.first(), bytesOf(packet(71, 0x35, 7)));
    const QVector<quint8> fluo = comm.fluo();
    // Laid out like a scope block: the code once, then 62 bytes from each packet, 1 + 2 * 62 =
    // 125.
    QCOMPARE(fluo.size(), 125);
    QCOMPARE(fluo.at(0), quint8(22));
    QCOMPARE(fluo.mid(1, 62), QVector<quint8>(62, 1));
    QCOMPARE(fluo.mid(63, 62), QVector<quint8>(62, 2));
    // The running length is back at zero while the buffer still holds the finished data.
    QCOMPARE(comm.fluoLength(), quint32(0));
}

void TestLibUsbCommunicator::awaitedReplyEndsDispatch()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(2);
    comm.sendQuery({21, 0, 0}, 500, 10);
    QVERIFY(box->waitIdle());
    // Several packets in one buffer: dispatch stops at the awaited reply.
    QByteArray two = packet(60, 1, 4) + packet(61, 0x12, 5);
    // Called directly on the test thread, after the box has gone idle, because this puts two
    // packets into one buffer of 128 bytes. Neither 60 nor 61 is the awaited code, so both are
    // dispatched.
    comm.handleIncommingMessage(reinterpret_cast<quint8 *>(two.data()), 128, 0x81);
    QByteArray replyFirst = packet(21, 0x13, 4) + packet(80, 0, 0);
    comm.handleIncommingMessage(reinterpret_cast<quint8 *>(replyFirst.data()), 128, 0x81);
    box->completeIn(0x81, packet(21, 0x22, 5)); // unsolicited, same code
    box->completeIn(0x81, packet(99, 0, 0));
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.messages.size(), 3);
    QCOMPARE(got.messages.at(0).at(0), quint8(60));
    QCOMPARE(got.messages.at(1), bytesOf([] { QByteArray p = packet(61, 0x02, 5); return p; }()));
    QCOMPARE(got.messages.at(2).at(0), quint8(99)); // 80 was never dispatched
    // The query ended with the first packet of code 21, yet the later one with the same code is
    // again reported as a response and not as a message. Byte 1 is masked in both: 0x13 gives 3
    // and 0x22 gives 2.
    QCOMPARE(got.responses.size(), 2);
    QCOMPARE(got.responses.at(0).at(1), quint8(0x03));
    QCOMPARE(got.responses.at(1).at(1), quint8(0x02));
    QCOMPARE(comm.getQueryState(), quint16(UsbCommunicator::QueryIdle));
}

// The query timer (owner's thread) and the command completions (box's thread) both step the
// query machine.
void TestLibUsbCommunicator::queryRetriesOnSilentBox()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(2);
    QVERIFY(box->waitIdle());
    comm.sendQuery({19, 2, 0}, 120, 3);
    QTRY_COMPARE_WITH_TIMEOUT(got.noResponses.size(), 1, 3000);
    QCOMPARE(got.noResponses.first(), quint8(19));
    int queries = 0;
    for (const QByteArray &w : box->writes())
        queries += w.startsWith(QByteArray("\x13\x02", 2)) ? 1 : 0;
    // The last argument of sendQuery is the total number of sends, not the number of repeats after
    // the first.
    QCOMPARE(queries, 3);
    // Leaves time for a timer that was still running to send again or to report the same silence
    // twice.
    QTest::qWait(300);
    QCOMPARE(got.noResponses.size(), 1);
    // The reply that comes late is still reported as the reply.
    box->completeIn(0x81, packet(19, 0x42, 1));
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.responses.size(), 1);
    QCOMPARE(got.responses.first().at(1), quint8(2));
    QVERIFY(got.messages.isEmpty());
}

// The timer that steps the query machine stops when a query ends (answered or given up);
// every later query must start it again, or a box that misses one message stalls for good.
void TestLibUsbCommunicator::laterQueriesKeepTheirRetries_data()
{
    QTest::addColumn<bool>("firstAnswered");
    QTest::newRow("after an answered query") << true;
    QTest::newRow("after a given-up query") << false;
}

void TestLibUsbCommunicator::laterQueriesKeepTheirRetries()
{
    QFETCH(bool, firstAnswered);
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(2);
    QVERIFY(box->waitIdle());
    comm.sendQuery({21, 0, 0}, 80, 3);
    if (firstAnswered) {
        QVERIFY(box->waitIdle());
        box->completeIn(0x81, packet(21, 0, 1));
        QTRY_COMPARE(got.responses.size(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(got.noResponses.size(), 1, 3000);
    }
    QTest::qWait(150); // the stop posted by the first query's end has been handled
    // Counts the packets written with this code. The codes used below differ from the first
    // query's, so each count starts from zero.
    auto countSent = [&box](quint8 code) {
        int n = 0;
        for (const QByteArray &w : box->writes())
            n += (!w.isEmpty() && quint8(w.at(0)) == code) ? 1 : 0;
        return n;
    };
    const int before = got.noResponses.size();
    // Two queries in a row, because the second one follows a given-up query in both data rows. The
    // expected total grows by one each time: in the row with a silent first query it goes from 1
    // to 2 and then 3.
    for (quint8 code : {quint8(19), quint8(23)}) {
        comm.sendQuery({code, 1, 0}, 80, 4);
        QTRY_COMPARE_WITH_TIMEOUT(got.noResponses.size(), before + (code == 19 ? 1 : 2), 3000);
        QCOMPARE(got.noResponses.last(), code);
        QCOMPARE(countSent(code), 4);
    }
}

void TestLibUsbCommunicator::commandErrorClosesAtOnce()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(3);
    QVERIFY(box->waitIdle());
    // Armed only after the box is idle; otherwise the write that set-up submits by itself could
    // take the failure meant for the command.
    box->failNextWrite(LIBUSB_TRANSFER_NO_DEVICE);
    comm.setUsbBuff({3, 3});
    // The limit of one second separates this immediate close from the delayed one that follows a
    // stalled endpoint.
    QTRY_COMPARE_WITH_TIMEOUT(got.shutdowns, 1, 1000);
    QVERIFY(!comm.getIsConnected());
    QVERIFY(box->waitIdle());
    QCOMPARE(box->liveCount(), 0);
    // Nothing more goes out once closed.
    comm.setUsbBuff({4});
    QVERIFY(box->waitIdle());
    // The failed write of code 3 is recorded too and stays the last one, which shows that code 4
    // never reached the box.
    QCOMPARE(box->writes().last().at(0), char(3));
}

void TestLibUsbCommunicator::commandQueuedBeforeSetupSentOnce()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    // Queued ahead of set-up, the command takes the slot that set-up sends, so the first write
    // carries it in place of the zeros seen in the other tests.
    comm.setUsbBuff({5, 1, 2});
    QCOMPARE(box->submittedWrites(), 0); // not connected yet: it waits in the ring
    comm.attach(2);
    QVERIFY(box->waitIdle());
    // Gives a second copy of the command time to show up before the writes are counted.
    QThread::msleep(20);
    QVERIFY(box->waitIdle());
    QCOMPARE(box->writes().size(), 1);
    // The fourth byte checks that a short command is padded with zeros. The explicit length is
    // needed because a plain literal would end at the zero byte.
    QCOMPARE(box->writes().at(0).left(4), QByteArray("\x05\x01\x02\x00", 4));
    comm.setUsbBuff({6});
    QTRY_COMPARE(box->writes().size(), 2);
    QCOMPARE(box->writes().at(1).at(0), char(6));
    QCOMPARE(comm.unsentMessageCount(), 0);
}

void TestLibUsbCommunicator::ringOrderUnderConcurrentSending()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    comm.attach(3);
    const int count = 250; // more than the ring holds: it wraps while being drained
    // Each message carries its index in bytes 1 and 2 and a code from 100 to 199, so i = 205 is
    // sent as 105, 205, 0. A lost, repeated or swapped message breaks the comparison at its
    // position, and no message can pass for the zero-filled first write.
    for (int i = 0; i < count; ++i)
        comm.setUsbBuff({quint8(100 + i % 100), quint8(i & 0xFF), quint8(i >> 8)});
    QTRY_COMPARE(box->writes().size(), count + 1);
    const QList<QByteArray> writes = box->writes();
    QCOMPARE(writes.at(0), QByteArray(64, 0));
    for (int i = 0; i < count; ++i) {
        const QByteArray &w = writes.at(i + 1);
        QCOMPARE(w.size(), 64);
        QCOMPARE(quint8(w.at(1)) | (quint8(w.at(2)) << 8), i);
        QCOMPARE(quint8(w.at(0)), quint8(100 + i % 100));
    }
}

void TestLibUsbCommunicator::closeSendsQueuedCommandsFirst()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    // Made before the set-up, so the single signal expected below covers attaching as well as
    // closing.
    QSignalSpy connection(&comm, &UsbCommunicator::deviceConnectionChangedSignal);
    comm.attach(4);
    box->completeIn(0x82, streamBytes(1024, 0, 1));
    QVERIFY(box->waitIdle());
    // Not waited for: the close must find the command still queued or on its way and let it out.
    comm.setUsbBuff({7, 7, 0, 7}); // the box's shutdown command
    QElapsedTimer clock;
    clock.start();
    comm.closeDevice();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!comm.getIsConnected());
    QCOMPARE(connection.size(), 1);

    const QList<QByteArray> journal = box->journal();
    const int shutdownAt = journal.indexOf("write:7");
    QVERIFY(shutdownAt >= 0);
    // A cancellation ahead of the command would mean that transfers were being torn down before
    // the box had been told to shut down. The journal is the whole run in order, so comparing
    // positions is enough.
    for (int i = 0; i < journal.size(); ++i)
        if (journal.at(i).startsWith("cancel:"))
            QVERIFY2(i > shutdownAt, journal.join(' ').constData());
    QCOMPARE(box->writes().last().left(4), QByteArray("\x07\x07\x00\x07", 4));
    QVERIFY(box->waitIdle());
    QCOMPARE(box->liveCount(), 0);
    QCOMPARE(box->pendingCount(), 0);
    QCOMPARE(box->doubleFrees(), 0);
    // The collector's connection is queued, so this count needs the event loop, unlike the spy
    // above, which records the signal as it is emitted.
    QTRY_COMPARE(got.shutdowns, 1);

    // A second close only reports the shutdown again.
    comm.closeDevice();
    QCOMPARE(connection.size(), 1);
}

void TestLibUsbCommunicator::closeFinishesWhenBoxReadsNothing()
{
    auto box = std::make_shared<FakeUsbBox>();
    // Writes are accepted but do not complete, so the one from set-up keeps 0x01 pending and the
    // shutdown command behind it cannot go out.
    box->setHoldWrites(true);
    SeamCommunicator comm(box);
    comm.attach(4);
    comm.setUsbBuff({7, 7, 0, 7});
    QVERIFY(box->waitIdle());
    QVERIFY(box->isPending(0x01));
    QElapsedTimer clock;
    clock.start();
    comm.closeDevice();
    // The drain gives up after its bound; the cancellations then complete at once.
    QVERIFY2(clock.elapsed() < LibUsbCommunicator::DRAIN_WAIT_MS + 300,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY(box->waitIdle());
    QCOMPARE(box->liveCount(), 0);
    QCOMPARE(box->doubleFrees(), 0);
}

void TestLibUsbCommunicator::cancelDeliversPartialFrameAndStreamGoesOn()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(4);
    QVERIFY(box->waitIdle());
    // What a cancelled transfer had already received must not be lost: 128 bytes come back as a
    // frame of 2 packets and 192 bytes as one of 3.
    box->setBytesOnCancel(0x82, streamBytes(128, 0, 40));
    box->setBytesOnCancel(0x83, streamBytes(192, 1, 50));
    comm.cancelMassDataTransfers();
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.frames.size(), 2);
    QList<int> counts{got.frames.at(0).packetCount, got.frames.at(1).packetCount};
    // The two streams are cancelled together and may finish in either order, so the counts are
    // sorted before they are compared.
    std::sort(counts.begin(), counts.end());
    // The parentheses keep the macro from splitting its arguments at the comma inside the braces.
    QCOMPARE(counts, (QList<int>{2, 3}));
    QTRY_VERIFY(box->isPending(0x82));
    QTRY_VERIFY(box->isPending(0x83));

    // The streams go on, on fresh transfers.
    box->completeIn(0x82, streamBytes(1024, 0, 60));
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.frames.size(), 3);
    QCOMPARE(int(got.frames.at(2).packetCount), 16);

    // One stream only.
    box->setBytesOnCancel(0x83, streamBytes(64, 1, 70));
    // The first argument is the stream's index counted from 0x82, so 1 means 0x83. Only that
    // stream may add a frame.
    comm.cancelMassDataTransfers(1, 7);
    QVERIFY(box->waitIdle());
    QTRY_COMPARE(got.frames.size(), 4);
    QCOMPARE(got.channels.at(3), quint8(1));
    comm.closeDevice();
    QVERIFY(box->waitIdle());
    QCOMPARE(box->liveCount(), 0);
    QCOMPARE(box->doubleFrees(), 0);
}

void TestLibUsbCommunicator::stalledEndpointClosesAfterDelay()
{
    auto box = std::make_shared<FakeUsbBox>();
    SeamCommunicator comm(box);
    Collector got(&comm);
    comm.attach(3);
    box->failIn(0x81, LIBUSB_TRANSFER_STALL);
    QVERIFY(box->waitIdle());
    // Unlike a failed command, a stall leaves the connection up at first and the close follows
    // later. Checking the flag here is what tells the two apart.
    QVERIFY(comm.getIsConnected());
    QVERIFY(!box->isPending(0x81)); // not submitted again
    QTRY_VERIFY_WITH_TIMEOUT(!comm.getIsConnected(), 4000);
    QTRY_COMPARE(got.shutdowns, 1);
    QVERIFY(box->waitIdle());
    QCOMPARE(box->liveCount(), 0);
}

void TestLibUsbCommunicator::destructionFreesEverything()
{
    auto box = std::make_shared<FakeUsbBox>();
    {
        SeamCommunicator comm(box);
        comm.attach(5);
        box->completeIn(0x84, streamBytes(512, 2, 3));
        comm.setUsbBuff({8});
        QVERIFY(box->waitIdle());
    }
    QVERIFY(box->waitIdle());
    QCOMPARE(box->liveCount(), 0);
    QCOMPARE(box->doubleFrees(), 0);
    // Guards the checks above: with nothing allocated, a live count of zero would prove nothing.
    QVERIFY(box->allocatedCount() >= 5);
}

void TestLibUsbCommunicator::synchronousIoWithoutDevice()
{
    auto box = std::make_shared<FakeUsbBox>();
    // Never attached, so there is no open device. Synchronous sending and reading must then report
    // failure and zero bytes, and the identity strings fall back to a fixed word.
    SeamCommunicator comm(box);
    uchar buffer[65] = {0, 1, 2};
    QVERIFY(!comm.sendToUsb(buffer, 65));
    QCOMPARE(comm.readFromUsb(buffer, 64), short(0));
    QCOMPARE(comm.GetDeviceSerialNumberString(), QStringLiteral("empty"));
    QCOMPARE(comm.GetDeviceID(), QStringLiteral("empty"));
    // Without an identity nothing is opened.
    comm.connectDevice(nullptr, true);
    QVERIFY(!comm.getIsConnected());
}

// Runs the tests under a QCoreApplication, which gives them the event loop that queued signals and
// timers need without requiring a display.
QTEST_GUILESS_MAIN(TestLibUsbCommunicator)
#include "test_libusbcommunicator.moc"
