// The wireless-headstage and Intan stream decoders and receivers against hand-built packets
// and generated streams: packet checks, decoding, battery, counters, signal strength, timing,
// the end of a stream, and a shuffled, duplicated and gapped radio stream on a worker thread.
#include <QSignalSpy>
#include <QThread>
#include <QTime>
#include <QtTest>

#include <set>

#include "consoledevices/IntanDataStreamReceiver.h"
#include "consoledevices/IntanFrameDecoder.h"
#include "consoledevices/TaVoDataUsbStreamReceiver.h"
#include "consoledevices/TavoUsbFrameDecoder.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "tests/consoledevices/DeviceFixtures.h"
#include "tests/consoledevices/HeadstageStreams.h"
#include "tests/support/DamagedPackets.h"
#include "tests/support/StreamFixture.h"

using Batch = QVector<QVector<QPointF>>;

namespace
{
// Gathers the receiver's batches per buffer channel, in arrival order.
struct Collector : QObject
{
    QVector<QVector<QPointF>> channels = QVector<QVector<QPointF>>(16);
    int batches = 0;
    void take(const Batch& batch)
    {
        ++batches;
        for (int c = 0; c < qMin(16, batch.size()); ++c)
            channels[c] += batch[c];
    }
};

struct TavoRig
{
    QSharedPointer<TavoUsbFrameDecoder> decoder = QSharedPointer<TavoUsbFrameDecoder>::create(4);
    QSharedPointer<TaVoDataUsbStreamReceiver> receiver;
    Collector collector;
    explicit TavoRig(int streamId = 4)
    {
        receiver = QSharedPointer<TaVoDataUsbStreamReceiver>::create(4, decoder, streamId);
        receiver->initTimers();
        receiver->setPacingEnabled(false);
        QObject::connect(receiver.data(), &DataUSBStreamReceiver::sendNewData, &collector,
                         [this](Batch b) { collector.take(b); });
    }
    void feed(const QVector<UsbCommFrame>& frames)
    {
        for (const auto& f : frames)
            receiver->handleNewData(f);
    }
};

QVector<UsbCommFrame> framesOf(const QVector<TavoPacket>& packets, bool endMarker = true)
{
    QVector<QVector<quint8>> bytes;
    for (const auto& p : packets)
        bytes.append(p.bytes());
    return toFrames(bytes, endMarker);
}
} // namespace

class TestHeadstageStreams : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { registerConsoleDeviceMetaTypes(); }

    void tavoPacketCheck_data();
    void tavoPacketCheck();
    void tavoDecodesFiveSeries();
    void batteryLevel_data();
    void batteryLevel();
    void counterWrapIsOneStep();
    void duplicateDroppedAndTimesRise();
    void signalStrength();
    void firstPacketGetsStartOffset();
    void analogInStartSetsOffset();
    void nonDataSixteenthProcessesAtOnceAndFlushesLater();
    void longGapAnchorsWithOffset();
    void edgeStreams_data();
    void edgeStreams();
    void resetRestartsTimeBase();
    void generatedStreamOnThread();
    void evenTimesFromTheFirstSample_data();
    void evenTimesFromTheFirstSample();

    void intanElectrodesOnTheirChannels();
    void intanPacketInterval();
    void intanEndOfStreamFlushesOnce();
    void intanOtherStreamAndShortFrames();
    void intanNewRateRemeasures();
    void intanWithoutSelection();
    void intanSelectionChecks();

    void damagedHeadstageStreams_data();
    void damagedHeadstageStreams();
    void damagedIntanStreams_data();
    void damagedIntanStreams();
};

namespace
{
// The packets in frames of 16 as the transport hands them over: each entry as it is (short or
// long), the frame stamped on arrival half a millisecond after its last packet's clock.
QVector<UsbCommFrame> stampedFrames(const QVector<QVector<quint8>>& packets, const QVector<quint64>& clocks,
                                    bool endMarker)
{
    QVector<UsbCommFrame> frames = toFrames(packets, endMarker);
    const qint64 firstArrival = 9000000000;
    for (int f = 0; f < frames.size(); ++f)
    {
        const int first = f * UsbCommFrame::PACKETS_PER_FRAME;
        for (int p = 0; p < UsbCommFrame::PACKETS_PER_FRAME && first + p < packets.size(); ++p)
            frames[f].packets[p] = packets[first + p];
        const int last = qMin(packets.size(), first + UsbCommFrame::PACKETS_PER_FRAME) - 1;
        frames[f].arrivalUs = firstArrival + qint64(clocks[qMax(0, last)] - clocks[0]) + 500;
    }
    return frames;
}
} // namespace

void TestHeadstageStreams::tavoPacketCheck_data()
{
    QTest::addColumn<QVector<quint8>>("packet");
    QTest::addColumn<bool>("accepted");

    TavoPacket good;
    QTest::newRow("data packet of antenna 1") << good.bytes() << true;
    TavoPacket check2 = good;
    check2.check = 2;
    QTest::newRow("check byte 2") << check2.bytes() << true;
    TavoPacket check3 = good;
    check3.check = 3;
    QTest::newRow("check byte 3") << check3.bytes() << false;
    TavoPacket other = good;
    other.streamId = 5;
    QTest::newRow("other antenna") << other.bytes() << false;
    TavoPacket reply = good;
    reply.kind = 0x13;
    QTest::newRow("not a data packet") << reply.bytes() << false;
    QTest::newRow("short packet") << good.bytes().mid(0, 36) << false;
    QTest::newRow("empty packet") << QVector<quint8>() << false;
}

void TestHeadstageStreams::tavoPacketCheck()
{
    QFETCH(QVector<quint8>, packet);
    QFETCH(bool, accepted);
    TavoUsbFrameDecoder decoder(4);
    QCOMPARE(decoder.isValidPacket(packet, 4), accepted);

    // A rejected packet is never collected by the receiver.
    TavoRig rig;
    QVector<QVector<quint8>> packets{packet.size() == 64 ? packet : fillerPacket(0x09)};
    TavoPacket second;
    second.timestamp = 1000;
    second.counter = 1;
    packets.append(second.bytes());
    rig.feed(toFrames(packets, false));
    QCOMPARE(rig.receiver->pendingPacketCount(), accepted ? 2 : 1);
}

void TestHeadstageStreams::tavoDecodesFiveSeries()
{
    TavoPacket p;
    p.timestamp = 123456;
    p.samples[0][0] = 1000;
    p.samples[1][2] = -2000;
    p.samples[2][3] = 32767;
    p.led[0] = 0;
    p.led[1] = 110;
    p.led[2] = 255;
    TavoUsbFrameDecoder decoder(4);
    const QVector<quint8> bytes = p.bytes();
    const Batch series = decoder.decodeFrame(bytes.constData(), 0, 2000000, 0.001);
    QCOMPARE(series.size(), 5);
    for (const auto& s : series)
        QCOMPARE(s.size(), 3);
    QCOMPARE(series[0][1], QPointF(2.001, 110.0));
    QCOMPARE(series[0][2].y(), 255.0);
    QCOMPARE(series[1][0], QPointF(2.0, 1000 * 0.000195));
    QCOMPARE(series[3][1].y(), -2000 * 0.000195);
    QCOMPARE(series[4][2], QPointF(2.002, 32767 * 0.000195));
    QCOMPARE(decoder.getSamplesPerPacket(), 3);
}

void TestHeadstageStreams::batteryLevel_data()
{
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("level");

    QTest::newRow("210: full") << 210 << 100;
    QTest::newRow("255: full") << 255 << 100;
    QTest::newRow("166: empty") << 166 << 0;
    QTest::newRow("0: empty") << 0 << 0;
    QTest::newRow("204") << 204 << 93;
    QTest::newRow("209") << 209 << 97;
    QTest::newRow("180") << 180 << 5;
}

void TestHeadstageStreams::batteryLevel()
{
    QFETCH(int, raw);
    QFETCH(int, level);

    TavoUsbFrameDecoder decoder(4);
    QSignalSpy spy(&decoder, &TavoUsbFrameDecoder::sendBatteryLevelToView);
    TavoPacket p;
    p.battery = quint8(raw);
    const QVector<quint8> off = p.bytes();
    p.led[2] = 1;
    const QVector<quint8> on = p.bytes();

    // The first level comes with the 102nd packet; a packet with the LED on reports nothing,
    // but is counted.
    for (int i = 0; i < 101; ++i)
        decoder.decodeFrame(off.constData(), 0, 0, 0.0001);
    QCOMPARE(spy.count(), 0);
    decoder.decodeFrame(on.constData(), 0, 0, 0.0001);
    QCOMPARE(spy.count(), 0);
    decoder.decodeFrame(off.constData(), 0, 0, 0.0001);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(int(spy.at(0).at(0).value<uchar>()), level);
    QCOMPARE(int(decoder.getBatteryLevel()), level);
    // Then again only after another 101 packets.
    for (int i = 0; i < 100; ++i)
        decoder.decodeFrame(off.constData(), 0, 0, 0.0001);
    QCOMPARE(spy.count(), 1);
    decoder.decodeFrame(off.constData(), 0, 0, 0.0001);
    QCOMPARE(spy.count(), 2);
}

void TestHeadstageStreams::counterWrapIsOneStep()
{
    RadioStreamOptions o;
    o.packetCount = 6;
    o.firstCounter = 253; // 253, 254, 255, 0, 1, 2
    const RadioStream stream = makeRadioStream(o);
    TavoRig rig;
    rig.feed(radioFrames(stream));
    QTRY_VERIFY(rig.receiver->isFlushed());
    const auto& led = rig.collector.channels[0];
    QCOMPARE(led.size(), 18);
    const double p = 1.0 / rig.receiver->getSamplingRate();
    for (int i = 1; i < led.size(); ++i)
        QVERIFY2(qAbs(led[i].x() - led[i - 1].x() - p) < 1e-9, qPrintable(QString::number(i)));
}

void TestHeadstageStreams::duplicateDroppedAndTimesRise()
{
    // Packets 0..9 with packet 3 sent twice (same counter, same clock) and packet 6 lost.
    RadioStreamOptions o;
    o.packetCount = 10;
    QVector<TavoPacket> packets;
    for (int k = 0; k < 10; ++k)
    {
        if (k == 6)
            continue;
        packets.append(radioPacket(o, k));
        if (k == 3)
            packets.append(radioPacket(o, k));
    }
    TavoRig rig;
    rig.feed(framesOf(packets));
    QTRY_VERIFY(rig.receiver->isFlushed());
    const auto& e1 = rig.collector.channels[1];
    const auto& e2 = rig.collector.channels[2];
    QCOMPARE(e1.size(), 27);
    std::set<qint64> numbers;
    const double p = 1.0 / rig.receiver->getSamplingRate();
    for (int i = 0; i < e1.size(); ++i)
    {
        numbers.insert(sampleNumberOf(e1[i].y(), e2[i].y()));
        if (i > 0)
        {
            // Whole sample periods: the lost packet leaves a hole of three periods.
            const qint64 dn = sampleNumberOf(e1[i].y(), e2[i].y()) - sampleNumberOf(e1[i - 1].y(), e2[i - 1].y());
            QVERIFY(qAbs(e1[i].x() - e1[i - 1].x() - dn * p) < 1e-9);
        }
    }
    QCOMPARE(int(numbers.size()), 27);
}

void TestHeadstageStreams::signalStrength()
{
    TavoRig rig;
    QSignalSpy spy(rig.receiver.data(), &TaVoDataUsbStreamReceiver::signalStrengthUpdated);
    // Over a second's worth of frames of the other antenna: frames counted, no packet collected.
    TavoPacket other;
    other.streamId = 5;
    const QVector<UsbCommFrame> idle = toFrames(QVector<QVector<quint8>>(16, other.bytes()), false);
    for (int i = 0; i < 400; ++i)
        rig.feed(idle);
    RadioStreamOptions o;
    QVector<TavoPacket> packets;
    for (int counter : {1, 2, 4})
    {
        TavoPacket p = radioPacket(o, counter);
        p.counter = quint8(counter);
        packets.append(p);
    }
    rig.feed(framesOf(packets));
    QCOMPARE(spy.count(), 1);
    QVERIFY(qAbs(spy.at(0).at(0).toDouble() - 200.0 / 3.0) < 1e-9);
}

void TestHeadstageStreams::firstPacketGetsStartOffset()
{
    // No analog inputs running: nothing to be placed after, the headstage starts at 0.
    RadioStreamOptions o;
    o.packetCount = 40;
    TavoRig rig;
    rig.feed(radioFrames(makeRadioStream(o)));
    QTRY_VERIFY(rig.receiver->isFlushed());
    QCOMPARE(rig.receiver->getStartOffset(), 0.0);
    QCOMPARE(rig.collector.channels[0].first().x(), 0.0);
}

void TestHeadstageStreams::analogInStartSetsOffset()
{
    // Frames stamped on arrival as the transport does, on one clock for both streams.
    auto stamped = [](QVector<UsbCommFrame> frames, qint64 arrivalUs) {
        for (UsbCommFrame& f : frames)
            f.arrivalUs = arrivalUs;
        return frames;
    };
    const qint64 inputsArrival = 5000000000;
    RadioStreamOptions o;
    o.packetCount = 4;

    // The headstage's first frame came 5.25 ms after the inputs': its first sample lies there.
    TavoRig rig;
    rig.receiver->setAnalogInFirstFrameArrival(inputsArrival);
    rig.feed(stamped(radioFrames(makeRadioStream(o)), inputsArrival + 5250));
    QCOMPARE(rig.receiver->getStartOffset(), 5250.0);

    // A headstage whose first frame came before the inputs' starts with them, at 0.
    rig.receiver->resetAll();
    rig.receiver->setAnalogInFirstFrameArrival(inputsArrival);
    rig.feed(stamped(radioFrames(makeRadioStream(o)), inputsArrival - 3000));
    QCOMPARE(rig.receiver->getStartOffset(), 0.0);

    // The inputs' stamp comes from their own thread, after this acquisition's first frame (they
    // arrived 3 ms before it): it still places the first sample; the stamp of the acquisition
    // before does not survive the reset.
    TavoRig late;
    late.receiver->setAnalogInFirstFrameArrival(inputsArrival - 60000000);
    late.receiver->resetAll();
    o.packetCount = 40;
    const QVector<UsbCommFrame> frames = stamped(radioFrames(makeRadioStream(o)), inputsArrival + 3000);
    late.receiver->handleNewData(frames.first());
    late.receiver->setAnalogInFirstFrameArrival(inputsArrival);
    late.feed(frames.mid(1));
    QTRY_VERIFY(late.receiver->isFlushed());
    QCOMPARE(late.receiver->getStartOffset(), 3000.0);
    QCOMPARE(late.collector.channels[0].first().x(), 0.003);
}

void TestHeadstageStreams::nonDataSixteenthProcessesAtOnceAndFlushesLater()
{
    RadioStreamOptions o;
    o.packetCount = 15;
    TavoRig rig;
    QSignalSpy flushes(rig.receiver.data(), &DataUSBStreamReceiver::flushReceived);
    const QVector<UsbCommFrame> frames = radioFrames(makeRadioStream(o));
    QCOMPARE(frames.size(), 1);
    rig.receiver->handleNewData(frames.first());
    // Every pending packet was processed at once (none held back at the end of the stream).
    QCOMPARE(rig.receiver->pendingPacketCount(), 0);
    QCOMPARE(flushes.count(), 0);
    QVERIFY(!rig.receiver->isFlushed());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(flushes.wait(3000));
    QVERIFY(clock.elapsed() >= 900);
    QCOMPARE(flushes.count(), 1);
    QVERIFY(rig.receiver->isFlushed());
    QCOMPARE(rig.collector.channels[0].size(), 45);
}

void TestHeadstageStreams::longGapAnchorsWithOffset()
{
    // 600 packets of silence: the packet after it is placed by the headstage clock, with the
    // start offset, after everything before it.
    RadioStreamOptions o;
    o.packetCount = 1000;
    o.gaps = {{300, 600}};
    TavoRig rig;
    rig.feed(radioFrames(makeRadioStream(o)));
    QTRY_VERIFY(rig.receiver->isFlushed());
    const auto& led = rig.collector.channels[0];
    QCOMPARE(led.size(), 3 * 400);
    for (int i = 1; i < led.size(); ++i)
        QVERIFY2(led[i].x() > led[i - 1].x(), qPrintable(QString::number(i)));
    const double expected = (radioPacket(o, 900).timestamp - radioPacket(o, 0).timestamp) / 1e6;
    QVERIFY2(qAbs(led[900].x() - expected) < 1e-6, qPrintable(QString::number(led[900].x(), 'f', 7)));
}

void TestHeadstageStreams::edgeStreams_data()
{
    QTest::addColumn<QVector<QVector<quint8>>>("packets");
    QTest::addColumn<int>("points");

    RadioStreamOptions o;
    QTest::newRow("one packet: no rate from a span of zero") << QVector<QVector<quint8>>{radioPacket(o, 0).bytes()} << 3;
    QTest::newRow("a reply first: the first data packet is the reference")
        << QVector<QVector<quint8>>{fillerPacket(0x13), radioPacket(o, 0).bytes(), radioPacket(o, 1).bytes(),
                                    radioPacket(o, 2).bytes()}
        << 9;
    TavoPacket same = radioPacket(o, 1);
    QTest::newRow("only duplicates after the first")
        << QVector<QVector<quint8>>{radioPacket(o, 0).bytes(), same.bytes(), same.bytes(), same.bytes()} << 6;
    TavoPacket earlier = radioPacket(o, 1);
    earlier.timestamp = radioPacket(o, 0).timestamp - 100000;
    QTest::newRow("clock going back") << QVector<QVector<quint8>>{radioPacket(o, 0).bytes(), earlier.bytes()} << 6;
}

void TestHeadstageStreams::edgeStreams()
{
    QFETCH(QVector<QVector<quint8>>, packets);
    QFETCH(int, points);
    TavoRig rig;
    rig.feed(toFrames(packets, true));
    QTRY_VERIFY(rig.receiver->isFlushed());
    const double rate = rig.receiver->getSamplingRate();
    QVERIFY(std::isfinite(rate) && rate > 0.0);
    const auto& led = rig.collector.channels[0];
    QCOMPARE(led.size(), points);
    QCOMPARE(led.first().x(), 0.0);
    for (int i = 1; i < led.size(); ++i)
        QVERIFY(led[i].x() > led[i - 1].x());
}

void TestHeadstageStreams::resetRestartsTimeBase()
{
    RadioStreamOptions o;
    o.packetCount = 100;
    TavoRig rig;
    rig.feed(radioFrames(makeRadioStream(o)));
    QTRY_VERIFY(rig.receiver->isFlushed());
    QSignalSpy resets(rig.receiver.data(), &DataUSBStreamReceiver::resetAllUSBMsg);
    rig.receiver->resetAll();
    QCOMPARE(resets.count(), 1);
    QCOMPARE(rig.receiver->getSamplingRate(), 14222.0);
    rig.collector.channels = QVector<QVector<QPointF>>(16);
    o.startTime = 90000000;
    o.firstCounter = 17;
    rig.feed(radioFrames(makeRadioStream(o)));
    QTRY_VERIFY(rig.receiver->isFlushed());
    QCOMPARE(rig.collector.channels[0].size(), 300);
    QCOMPARE(rig.collector.channels[0].first().x(), 0.0);
}

void TestHeadstageStreams::generatedStreamOnThread()
{
    RadioStreamOptions o;
    o.rate = 14100.0;
    o.packetCount = 16000;
    o.shuffleWindow = 8;
    o.duplicateProbability = 0.02;
    o.dropProbability = 0.01;
    o.gaps = {{5000, 700}, {11000, 300}};
    const RadioStream stream = makeRadioStream(o);

    auto decoder = QSharedPointer<TavoUsbFrameDecoder>::create(4);
    auto receiver = QSharedPointer<TaVoDataUsbStreamReceiver>::create(4, decoder, 4);
    Collector collector;
    connect(receiver.data(), &DataUSBStreamReceiver::sendNewData, &collector, [&collector](Batch b) { collector.take(b); });
    // Counted on this thread: a QSignalSpy would append on the receiver's thread while this
    // one reads it, and be destroyed here.
    int flushes = 0;
    QObject counter;
    connect(receiver.data(), &DataUSBStreamReceiver::flushReceived, &counter, [&flushes] { ++flushes; },
            Qt::QueuedConnection);
    QThread thread;
    receiver->moveToThread(&thread);
    connect(&thread, &QThread::finished, receiver.data(), &TaVoDataUsbStreamReceiver::releaseTimers, Qt::DirectConnection);
    thread.start();
    QMetaObject::invokeMethod(receiver.data(), "initTimers", Qt::QueuedConnection);
    feedQueued(receiver, radioFrames(stream));
    QTRY_COMPARE_WITH_TIMEOUT(flushes, 1, 30000);
    thread.quit();
    thread.wait();

    // The last batch left with the flush and is still queued to this thread.
    const auto& led = collector.channels[0];
    const auto& e1 = collector.channels[1];
    const auto& e2 = collector.channels[2];
    QTRY_COMPARE(led.size(), 3 * stream.delivered.size());
    QCOMPARE(e1.size(), led.size());

    // Every accepted packet decoded once.
    std::set<qint64> numbers;
    for (int i = 0; i < e1.size(); ++i)
        numbers.insert(sampleNumberOf(e1[i].y(), e2[i].y()));
    QCOMPARE(int(numbers.size()), e1.size());
    for (int k : stream.delivered)
        QVERIFY(numbers.count(3LL * k) == 1);

    // Times rise; within a batch they advance in whole sample periods of that batch's rate, and
    // from the second batch on that rate is within 0.1 % of the generated one.
    int anchors = 0;
    for (int i = 1; i < e1.size(); ++i)
    {
        const double dt = e1[i].x() - e1[i - 1].x();
        QVERIFY2(dt > 0.0, qPrintable(QString("point %1").arg(i)));
        const qint64 n = sampleNumberOf(e1[i].y(), e2[i].y());
        const qint64 dn = n - sampleNumberOf(e1[i - 1].y(), e2[i - 1].y());
        if (dn == 1 && n % 3 != 0 && n >= 3 * 3200)
        {
            // Two samples of one packet lie one period apart.
            const double measured = 1.0 / dt;
            QVERIFY2(qAbs(measured / o.rate - 1.0) < 0.001, qPrintable(QString("rate %1 at %2").arg(measured).arg(n)));
        }
        if (n % 3 == 0 && i >= 2)
        {
            const double period = e1[i - 1].x() - e1[i - 2].x();
            if (qAbs(dt - dn * period) > 1e-7)
                ++anchors;
        }
    }
    // Only batch starts and the two long silences re-anchor.
    const int batches = stream.sent.size() / 1600 + 3;
    QVERIFY2(anchors <= batches + 2, qPrintable(QString("%1 re-anchored packets").arg(anchors)));
}

void TestHeadstageStreams::evenTimesFromTheFirstSample_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("toleranceUs");
    // The headstage's own rate: every step within a microsecond of its period.
    QTest::newRow("nominal clock") << 14222.0 << 1.0;
    // A clock off its nominal rate is measured from the first batch on, to what a span of
    // whole microseconds tells.
    QTest::newRow("clock 0.1 % slow") << 14207.8 << 2.0;
    QTest::newRow("clock 1 % fast") << 14364.2 << 2.0;
}

// A clean stream of 5 s: the times step by one period of the stream's rate from the very
// first sample, through every re-anchoring at a batch start.
void TestHeadstageStreams::evenTimesFromTheFirstSample()
{
    QFETCH(double, rate);
    QFETCH(double, toleranceUs);
    RadioStreamOptions o;
    o.rate = rate;
    o.packetCount = int(5.0 * rate / 3);
    TavoRig rig;
    rig.feed(radioFrames(makeRadioStream(o)));
    QTRY_VERIFY(rig.receiver->isFlushed());
    const auto& e1 = rig.collector.channels[1];
    QCOMPARE(e1.size(), 3 * o.packetCount);
    QCOMPARE(e1.first().x(), 0.0);
    const double period = 1.0 / rate;
    double worst = 0.0;
    int worstAt = 0;
    for (int i = 1; i < e1.size(); ++i) {
        const double off = std::abs(e1[i].x() - e1[i - 1].x() - period);
        if (off > worst) {
            worst = off;
            worstAt = i;
        }
    }
    QVERIFY2(worst * 1e6 <= toleranceUs,
             qPrintable(QStringLiteral("step %1 off by %2 us").arg(worstAt).arg(worst * 1e6)));
}

// ---- Intan -----------------------------------------------------------------------------------

namespace
{
struct IntanRig
{
    QSharedPointer<IntanFrameDecoder> decoder = QSharedPointer<IntanFrameDecoder>::create(16);
    QSharedPointer<IntanDataStreamReceiver> receiver;
    Collector collector;
    IntanRig()
    {
        receiver = QSharedPointer<IntanDataStreamReceiver>::create(16, decoder, 1);
        QObject::connect(receiver.data(), &DataUSBStreamReceiver::sendNewData, &collector,
                         [this](Batch b) { collector.take(b); });
    }
};
} // namespace

void TestHeadstageStreams::intanElectrodesOnTheirChannels()
{
    IntanRig rig;
    QVERIFY(rig.decoder->setElectrodes({0, 9}));
    QCOMPARE(rig.decoder->getSamplesPerPacket(), 8);
    const QVector<QVector<quint8>> packets = intanStream(2, 15, 1000, 400.0);
    const QVector<UsbCommFrame> frames = toFrames(packets, true);
    rig.receiver->handleNewData(frames.first());
    // 15 packets of 8 samples each, flushed at the end of the stream.
    QCOMPARE(rig.collector.channels[8].size(), 15 * 8);
    QCOMPARE(rig.collector.channels[1].size(), 15 * 8);
    for (int c = 0; c < 16; ++c)
        if (c != 8 && c != 1)
            QVERIFY(rig.collector.channels[c].isEmpty());
    // Electrode 0 carries 0, 1, 2 ...; electrode 9 carries 100, 101 ...
    QCOMPARE(rig.collector.channels[8][5].y(), 5 * 0.000195);
    QCOMPARE(rig.collector.channels[1][5].y(), 105 * 0.000195);
    // Samples spaced by the packet interval over the samples of a packet: 400 µs / 8.
    QVERIFY(qAbs(rig.collector.channels[8][1].x() - rig.collector.channels[8][0].x() - 50e-6) < 1e-12);
    QVERIFY(qAbs(rig.collector.channels[8][8].x() - 400e-6) < 1e-12);
    QCOMPARE(rig.collector.channels[8][0].x(), 0.0);
}

void TestHeadstageStreams::intanPacketInterval()
{
    IntanRig rig;
    rig.decoder->setElectrodes({0, 1, 2, 3, 4, 5, 6, 7});
    QVector<QVector<quint8>> packets = intanStream(8, 16, 1000, 400.0);
    // Packets 0 and 1 lie 25000 µs apart, then 400 µs between the others.
    for (int p = 1; p < 16; ++p)
        packets[p] = intanStream(8, 16, 1000 + 25000 - 400, 400.0)[p];
    rig.receiver->handleNewData(toFrames(packets, false).first());
    QCOMPARE(rig.receiver->getPacketInterval(), 400.0);
    QVERIFY(!rig.receiver->isRateChanged());
}

void TestHeadstageStreams::intanEndOfStreamFlushesOnce()
{
    IntanRig rig;
    rig.decoder->setElectrodes({3});
    QSignalSpy flushes(rig.receiver.data(), &DataUSBStreamReceiver::flushReceived);
    const QVector<UsbCommFrame> frames = toFrames(intanStream(1, 15, 1000, 1600.0), true);
    QCOMPARE(frames.size(), 1);
    rig.receiver->handleNewData(frames.first());
    QCOMPARE(flushes.count(), 1);
    QVERIFY(rig.receiver->isFlushed());
    // Nothing stays behind: the 240 samples are out although fewer than the flush size.
    QCOMPARE(rig.collector.channels[11].size(), 15 * 16);
}

void TestHeadstageStreams::intanOtherStreamAndShortFrames()
{
    IntanRig rig;
    rig.decoder->setElectrodes({0, 1, 2, 3});
    // Another stream id is ignored.
    rig.receiver->handleNewData(toFrames(intanStream(4, 15, 1000, 400.0, 3), true).first());
    QCOMPARE(rig.collector.channels[8].size(), 0);

    // A frame whose transfer filled 5 packets: only those are read, whatever its entries after.
    rig.receiver->resetAll();
    UsbCommFrame frame = toFrames(intanStream(4, 16, 1000, 400.0), false).first();
    frame.packetCount = 5;
    rig.receiver->handleNewData(frame);
    // A frame claiming more packets than it holds is read as far as it goes (two whole packets);
    // its short third packet is not read. Its packets follow the first frame's five.
    UsbCommFrame broken = toFrames(intanStream(4, 16, 1000 + 5 * 400, 400.0), false).first();
    broken.packetCount = 16;
    broken.packets.resize(3);
    broken.packets[2].resize(20);
    rig.receiver->handleNewData(broken);
    UsbCommFrame empty;
    rig.receiver->handleNewData(empty);
    rig.receiver->finalFlush();
    QCOMPARE(rig.collector.channels[8].size(), 5 * 4 + 2 * 4);
}

void TestHeadstageStreams::intanNewRateRemeasures()
{
    IntanRig rig;
    rig.decoder->setElectrodes({0, 1});
    rig.receiver->handleNewData(toFrames(intanStream(2, 16, 1000, 400.0), false).first());
    QCOMPARE(rig.receiver->getPacketInterval(), 400.0);
    rig.receiver->handleNewData(toFrames(intanStream(2, 16, 1000 + 16 * 400, 800.0), false).first());
    QCOMPARE(rig.receiver->getPacketInterval(), 400.0);
    rig.receiver->setSamplingRate(20000.0);
    QVERIFY(rig.receiver->isRateChanged());
    rig.receiver->handleNewData(toFrames(intanStream(2, 16, 1000 + 32 * 400, 800.0), false).first());
    QCOMPARE(rig.receiver->getPacketInterval(), 800.0);
    // A reset keeps the interval.
    rig.receiver->resetAll();
    QCOMPARE(rig.receiver->getPacketInterval(), 800.0);
    QVERIFY(!rig.receiver->isRateChanged());
}

void TestHeadstageStreams::intanWithoutSelection()
{
    IntanRig rig;
    QCOMPARE(rig.decoder->getSamplesPerPacket(), 0);
    const QVector<quint8> packet = intanStream(1, 1, 1000, 400.0).first();
    QVERIFY(rig.decoder->decodeFrame(packet.constData(), 0, 0, 0.001).isEmpty());
    QSignalSpy flushes(rig.receiver.data(), &DataUSBStreamReceiver::flushReceived);
    rig.receiver->handleNewData(toFrames(intanStream(1, 15, 1000, 400.0), true).first());
    QCOMPARE(flushes.count(), 1);
    for (const auto& c : rig.collector.channels)
        QVERIFY(c.isEmpty());
}

void TestHeadstageStreams::intanSelectionChecks()
{
    IntanFrameDecoder decoder(16);
    QVERIFY(decoder.setElectrodes({0, 1, 2}));
    QCOMPARE(decoder.getSamplesPerPacket(), 5);
    QVERIFY(!decoder.setElectrodes({}));
    QVERIFY(!decoder.setElectrodes({4, 16}));
    QVERIFY(!decoder.setElectrodes({-1}));
    QVERIFY(!decoder.setElectrodes({2, 2}));
    QCOMPARE(decoder.getElectrodes(), QList<int>({0, 1, 2}));
    // Three electrodes: five samples each, fifteen words used.
    QVector<qint16> words(16);
    for (int w = 0; w < 16; ++w)
        words[w] = qint16(w + 1);
    const QVector<quint8> packet = intanPacket(0, words);
    const Batch series = decoder.decodeFrame(packet.constData(), 0, 1000000, 0.0001);
    QCOMPARE(series.size(), 3);
    QCOMPARE(series[2].size(), 5);
    QCOMPARE(series[2][4].y(), 15 * 0.000195);
    QCOMPARE(series[1][0].x(), 1.0);
}

void TestHeadstageStreams::damagedHeadstageStreams_data()
{
    using damagedPackets::Damage;
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("damaged");
    damagedPackets::addCommonRows("an analog input's packet");
    QTest::newRow("check byte out of range") << Damage::BadCheckByte << 87;
}

// A headstage stream whose clock reads 100 s at the acquisition's start, with one packet
// damaged (kept as the row's fixture in tests/consoledevices/data/streams): every sound sample at its own time from 0, the damaged packet dropped and counted.
void TestHeadstageStreams::damagedHeadstageStreams()
{
    QFETCH(damagedPackets::Damage, damage);
    QFETCH(int, damaged);

    RadioStreamOptions o;
    o.packetCount = 8 * 16;
    o.startTime = 100000000;
    const RadioStream stream = makeRadioStream(o);
    QVector<QVector<quint8>> packets;
    QVector<quint64> clocks;
    for (const TavoPacket& p : stream.sent)
    {
        packets.append(p.bytes());
        clocks.append(p.timestamp);
    }
    damagedPackets::damage(packets[damaged], damage, o.startTime, 3);

    QVector<UsbCommFrame> frames;
    QString why;
    QVERIFY2(streamfixture::keep(QStringLiteral("consoledevices"),
                                 streamfixture::nameOf(QStringLiteral("headstage"), QTest::currentDataTag()),
                                 stampedFrames(packets, clocks, true), &frames, &why),
             qPrintable(why));
    TavoRig rig;
    QSignalSpy drops(rig.receiver.data(), &DataUSBStreamReceiver::packetsDropped);
    rig.feed(frames);
    QTRY_VERIFY(rig.receiver->isFlushed());

    const auto& e1 = rig.collector.channels[1];
    const auto& e2 = rig.collector.channels[2];
    QCOMPARE(e1.size(), 3 * (o.packetCount - 1));
    QCOMPARE(e2.size(), e1.size());
    for (int i = 0; i < e1.size(); ++i)
    {
        const qint64 n = sampleNumberOf(e1[i].y(), e2[i].y());
        const double expected = double(n) / o.rate;
        if (n / 3 == damaged || qAbs(e1[i].x() - expected) > 1e-5)
            QFAIL(qPrintable(QString("sample %1 at %2 s, expected at %3 s").arg(n).arg(e1[i].x(), 0, 'f', 6)
                                 .arg(expected, 0, 'f', 6)));
    }
    QVERIFY2(!drops.isEmpty(), "the dropped packet was not told");
    QCOMPARE(drops.last().at(0).value<quint64>(), quint64(1));
}

void TestHeadstageStreams::damagedIntanStreams_data()
{
    using damagedPackets::Damage;
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("damaged");
    damagedPackets::addCommonRows("a headstage's packet");
    QTest::newRow("bit 12 of the clock, beside the measured pair") << Damage::Bit12 << 2;
}

// An Intan stream of four electrodes whose clock reads 100 s at the acquisition's start, with
// one packet damaged (kept as the row's fixture in tests/consoledevices/data/streams): every sound packet at its own time, the damaged one dropped and counted.
void TestHeadstageStreams::damagedIntanStreams()
{
    QFETCH(damagedPackets::Damage, damage);
    QFETCH(int, damaged);

    const quint64 start = 100000000;
    const double interval = 400.0;
    const int packetCount = 8 * 16;
    QVector<QVector<quint8>> packets = intanStream(4, packetCount, start, interval);
    QVector<quint64> clocks;
    for (int p = 0; p < packetCount; ++p)
        clocks.append(start + quint64(p * interval));
    damagedPackets::damage(packets[damaged], damage, start, 4);

    QVector<UsbCommFrame> frames;
    QString why;
    QVERIFY2(streamfixture::keep(QStringLiteral("consoledevices"),
                                 streamfixture::nameOf(QStringLiteral("intan"), QTest::currentDataTag()),
                                 stampedFrames(packets, clocks, true), &frames, &why),
             qPrintable(why));
    IntanRig rig;
    QVERIFY(rig.decoder->setElectrodes({0, 1, 2, 3}));
    QSignalSpy drops(rig.receiver.data(), &DataUSBStreamReceiver::packetsDropped);
    for (const UsbCommFrame& f : frames)
        rig.receiver->handleNewData(f);

    const auto& electrode0 = rig.collector.channels[IntanFrameDecoder::electrodeChannel(0)];
    QCOMPARE(electrode0.size(), 4 * (packetCount - 1));
    int k = 0;
    for (int p = 0; p < packetCount; ++p)
    {
        if (p == damaged)
            continue;
        for (int j = 0; j < 4; ++j)
        {
            const QPointF point = electrode0[4 * k + j];
            const double expected = (p * interval + j * interval / 4) / 1e6;
            const double value = ((p * 4 + j) % 30000) * IntanFrameDecoder::MILLIVOLTS_PER_COUNT;
            if (qAbs(point.x() - expected) > 1e-9 || qAbs(point.y() - value) > 1e-9)
                QFAIL(qPrintable(QString("packet %1 sample %2 at %3 s (%4 mV), expected at %5 s (%6 mV)")
                                     .arg(p).arg(j).arg(point.x(), 0, 'f', 6).arg(point.y()).arg(expected, 0, 'f', 6)
                                     .arg(value)));
        }
        ++k;
    }
    QVERIFY2(!drops.isEmpty(), "the dropped packet was not told");
    QCOMPARE(drops.last().at(0).value<quint64>(), quint64(1));
}

QTEST_GUILESS_MAIN(TestHeadstageStreams)
#include "test_headstagestreams.moc"
