#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include "tests/acq/AcqPacketBuilder.h"
#include "tests/support/DamagedPackets.h"
#include "tests/support/StreamFixture.h"
#include "usb/AcquisitionUSBFrameDecoder.h"
#include "usb/DataUSBStreamReceiver.h"
#include "usb/USBDataBuffer.h"

using Batch = QVector<QVector<QPointF>>;
Q_DECLARE_METATYPE(Batch)

namespace {

const double consoleScale = 5.0 / 32767.0;
// Buffer channel of analog channel 0 and of digital line 0.
const int analogChannel0 = 8;
const int digitalLine0 = 12;

// Gives the tests a look at the receiver's timer.
class ProbeReceiver : public DataUSBStreamReceiver
{
public:
    using DataUSBStreamReceiver::DataUSBStreamReceiver;
    bool finalFlushPending() const { return mFinalFlushTimer->isActive(); }
    int flushSize() const { return mBuffer->getFlushSize(); }
};

// Collects what a receiver emits, on the thread it lives in.
class Collector : public QObject
{
    Q_OBJECT
public:
    QVector<Batch> batches;
    int flushes = 0;
    int resets = 0;
    int firstTimestamps = 0;

    void watch(DataUSBStreamReceiver *receiver)
    {
        connect(receiver, &DataUSBStreamReceiver::sendNewData, this, &Collector::onData);
        connect(receiver, &DataUSBStreamReceiver::flushReceived, this, &Collector::onFlush);
        connect(receiver, &DataUSBStreamReceiver::resetAllUSBMsg, this, &Collector::onReset);
        connect(receiver, &DataUSBStreamReceiver::sendFirstPacketTimestamps, this, &Collector::onFirstTimestamp);
    }

    QVector<QPointF> channel(int c) const
    {
        QVector<QPointF> all;
        for (const Batch &b : batches)
            all += b.value(c);
        return all;
    }

public slots:
    void onData(Batch batch) { batches << batch; }
    void onFlush() { ++flushes; }
    void onReset() { ++resets; }
    void onFirstTimestamp(int) { ++firstTimestamps; }
};

QSharedPointer<AcquisitionUSBFrameDecoder> makeDecoder(int channels)
{
    QSharedPointer<AcquisitionUSBFrameDecoder> decoder(new AcquisitionUSBFrameDecoder(channels));
    decoder->setScale(consoleScale);
    return decoder;
}

// Data packets of stream 3 whose first word is the packet's number, timestamps `first`,
// `first + interval`, ...
QVector<QVector<quint8>> dataPackets(int count, quint64 first, quint64 interval, int number = 0)
{
    QVector<QVector<quint8>> packets;
    for (int i = 0; i < count; ++i) {
        AcqPacket p;
        p.timestamp = first + quint64(i) * interval;
        p.words[0] = quint16(number + i);
        packets << p.bytes();
    }
    return packets;
}

QVector<double> times(const QVector<QPointF> &points)
{
    QVector<double> t;
    for (const QPointF &p : points)
        t << p.x();
    return t;
}

} // namespace

class TestStreamReceiver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameEntries_data();
    void frameEntries();
    void samplePeriod_data();
    void samplePeriod();
    void timeBase_data();
    void timeBase();
    void resetRestartsTimeBase();
    void gapIsNoPacketInterval();
    void batchesFollowTheRate();
    void generatedStreamOnItsOwnThread();
    void damagedStreams_data();
    void damagedStreams();
};

void TestStreamReceiver::initTestCase()
{
    qRegisterMetaType<Batch>("QVector<QVector<QPointF> >");
    registerUsbCommFrameMetaType();
}

void TestStreamReceiver::frameEntries_data()
{
    QTest::addColumn<QVector<QVector<quint8>>>("previous");
    QTest::addColumn<QVector<QVector<quint8>>>("entries");
    QTest::addColumn<int>("decodedPackets");
    QTest::addColumn<bool>("endOfStream");

    const quint64 t0 = 1000;
    const quint64 dt = 329;
    const auto earlier = dataPackets(16, t0, dt);
    const auto later = dataPackets(16, t0 + 16 * dt, dt, 16);

    QTest::newRow("sixteen data packets") << earlier << later << 16 << false;
    auto ending = later;
    ending[15] = nonDataPacket();
    QTest::newRow("entry 15 ends the stream") << earlier << ending << 15 << true;
    QTest::newRow("short frame, old packets after it") << earlier << later.mid(0, 5) << 5 << false;
    auto shortEnding = later.mid(0, 3);
    shortEnding[2] = nonDataPacket(0x00);
    QTest::newRow("short frame ends the stream") << earlier << shortEnding << 2 << true;
    auto staleEnd = earlier;
    staleEnd[15] = nonDataPacket();
    QTest::newRow("old end marker after a short frame") << staleEnd << later.mid(0, 4) << 4 << false;
    auto mixed = later;
    mixed[1][1] = 4;            // another stream of the box
    mixed[2] = nonDataPacket(); // a reply between data packets
    mixed[3].resize(10);        // a truncated entry
    QTest::newRow("other streams and replies skipped") << earlier << mixed << 13 << false;
}

void TestStreamReceiver::frameEntries()
{
    QFETCH(QVector<QVector<quint8>>, previous);
    QFETCH(QVector<QVector<quint8>>, entries);
    QFETCH(int, decodedPackets);
    QFETCH(bool, endOfStream);

    ProbeReceiver receiver(4, makeDecoder(4), 3);
    receiver.setSamplingRate(12166.0);
    Collector collector;
    collector.watch(&receiver);

    const UsbCommFrame first = makeFrame(previous);
    receiver.handleNewData(first);
    QCoreApplication::processEvents();
    const bool firstEnds = receiver.finalFlushPending();
    UsbCommFrame second = makeFrame(entries, &first);
    // An entry that is not a full packet can only come from a faulty producer; keep it as given.
    for (int i = 0; i < entries.size(); ++i)
        second.packets[i] = entries[i];
    receiver.handleNewData(second);
    QCoreApplication::processEvents();
    QVERIFY(!receiver.isFlushed());
    QCOMPARE(receiver.finalFlushPending(), endOfStream || firstEnds);

    receiver.finalFlush();
    QVERIFY(receiver.isFlushed());
    const int firstPackets = first.packets.last().at(0) == 0x09 ? 16 : 15;
    QCOMPARE(collector.channel(analogChannel0).size(), 4 * (firstPackets + decodedPackets));
    // No sample appears twice: the points run forward in time.
    const QVector<double> t = times(collector.channel(analogChannel0));
    for (int i = 1; i < t.size(); ++i)
        QVERIFY2(t[i] > t[i - 1], qPrintable(QString("point %1 goes back in time").arg(i)));
}

void TestStreamReceiver::samplePeriod_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("rate");
    QTest::addColumn<quint64>("interval");

    QTest::newRow("4 channels") << 4 << 12166.0 << quint64(329);
    QTest::newRow("2 channels") << 2 << 24332.0 << quint64(329);
    QTest::newRow("2 channels, same rate") << 2 << 12166.0 << quint64(658);
    QTest::newRow("1 channel") << 1 << 48664.0 << quint64(329);
    QTest::newRow("1 channel, same rate") << 1 << 12166.0 << quint64(1315);
}

// Samples of consecutive packets must be evenly spaced: the sample period is the packet interval
// spread over the samples of one packet, whatever the channel count; and the first frame of a
// gap-free stream loses no packet.
void TestStreamReceiver::samplePeriod()
{
    QFETCH(int, channels);
    QFETCH(double, rate);
    QFETCH(quint64, interval);

    ProbeReceiver receiver(channels, makeDecoder(channels), 3);
    receiver.setSamplingRate(rate);
    Collector collector;
    collector.watch(&receiver);

    quint64 t0 = 5000000;
    for (int frame = 0; frame < 4; ++frame) {
        receiver.handleNewData(makeFrame(dataPackets(16, t0, interval)));
        t0 += 16 * interval;
    }
    receiver.finalFlush();

    const int samples = 16 / channels;
    const double period = double(interval) / 1000000.0 / samples;
    QCOMPARE(receiver.getSamplePeriod(), period);
    const QVector<double> t = times(collector.channel(analogChannel0));
    QCOMPARE(t.size(), 4 * 16 * samples);
    QCOMPARE(t.first(), 0.0);
    for (int i = 1; i < t.size(); ++i) {
        if (qAbs(t[i] - t[i - 1] - period) > 1e-9)
            QFAIL(qPrintable(QString("samples %1 and %2 are %3 s apart, expected %4 s")
                                 .arg(i - 1).arg(i).arg(t[i] - t[i - 1]).arg(period)));
    }
}

void TestStreamReceiver::timeBase_data()
{
    QTest::addColumn<QVector<quint64>>("timestamps");
    QTest::addColumn<QVector<double>>("packetTimes");

    QVector<quint64> regular;
    for (int i = 0; i < 16; ++i)
        regular << 1000 + 250 * quint64(i);
    QVector<double> regularTimes;
    for (int i = 0; i < 16; ++i)
        regularTimes << 250e-6 * i;
    QTest::newRow("no gap: time 0 is the first packet") << regular << regularTimes;

    QVector<quint64> gap = regular;
    for (int i = 4; i < 16; ++i)
        gap[i] += 5000;
    QTest::newRow("gap after packet 3: packets 0-3 dropped") << gap << regularTimes.mid(0, 12);

    // The early packet comes in a later frame: it is dropped and the stream keeps its time base.
    QVector<quint64> early;
    QVector<double> earlyTimes;
    for (int i = 0; i < 32; ++i)
        early << 1000 + 250 * quint64(i);
    early[22] = 500;
    for (int i = 0; i < 32; ++i)
        if (i != 22)
            earlyTimes << 250e-6 * i;
    QTest::newRow("early packet dropped, time base kept") << early << earlyTimes;
}

void TestStreamReceiver::timeBase()
{
    QFETCH(QVector<quint64>, timestamps);
    QFETCH(QVector<double>, packetTimes);

    ProbeReceiver receiver(4, makeDecoder(4), 3);
    receiver.setSamplingRate(12166.0);
    Collector collector;
    collector.watch(&receiver);
    // Sixteen packets a frame.
    QVector<QVector<quint8>> packets;
    for (quint64 ts : timestamps) {
        AcqPacket p;
        p.timestamp = ts;
        packets << p.bytes();
        if (packets.size() == 16) {
            receiver.handleNewData(makeFrame(packets));
            packets.clear();
        }
    }
    receiver.finalFlush();

    const QVector<QPointF> points = collector.channel(analogChannel0);
    QCOMPARE(points.size(), 4 * packetTimes.size());
    for (int k = 0; k < packetTimes.size(); ++k)
        QVERIFY2(qAbs(points[4 * k].x() - packetTimes[k]) < 1e-12,
                 qPrintable(QString("packet %1 at %2 s, expected %3 s").arg(k).arg(points[4 * k].x()).arg(packetTimes[k])));
}

void TestStreamReceiver::resetRestartsTimeBase()
{
    ProbeReceiver receiver(4, makeDecoder(4), 3);
    receiver.setSamplingRate(12166.0);
    Collector collector;
    collector.watch(&receiver);

    receiver.handleNewData(makeFrame(dataPackets(16, 1000, 329)));
    QCOMPARE(receiver.getPacketInterval(), 329.0);
    QCOMPARE(collector.firstTimestamps, 1);

    receiver.resetAll();
    QCOMPARE(collector.resets, 1);
    QVERIFY(receiver.isFlushed());
    // Nothing decoded before the reset survives it.
    receiver.finalFlush();
    QVERIFY(collector.channel(analogChannel0).isEmpty());
    collector.batches.clear();

    receiver.resetAll();
    receiver.handleNewData(makeFrame(dataPackets(16, 900000, 300)));
    QCOMPARE(receiver.getPacketInterval(), 300.0);
    QCOMPARE(collector.firstTimestamps, 2);
    receiver.finalFlush();
    const QVector<QPointF> points = collector.channel(analogChannel0);
    QCOMPARE(points.size(), 64);
    QCOMPARE(points.first().x(), 0.0);
    QCOMPARE(points.last().x(), 15 * 300e-6 + 3 * 75e-6);
}

// A first frame with a gap between packets 9 and 10 must not give its gap as the packet
// interval: until a frame measures it, samples are spaced by the nominal period.
void TestStreamReceiver::gapIsNoPacketInterval()
{
    ProbeReceiver receiver(4, makeDecoder(4), 3);
    receiver.setSamplingRate(12166.0);
    Collector collector;
    collector.watch(&receiver);

    auto first = dataPackets(16, 1000, 250);
    for (int i = 10; i < 16; ++i) {
        AcqPacket p;
        p.timestamp = 1000 + 250 * quint64(i) + 5000;
        first[i] = p.bytes();
    }
    receiver.handleNewData(makeFrame(first));
    QCOMPARE(receiver.getPacketInterval(), 0.0);
    QCOMPARE(receiver.getSamplePeriod(), 1.0 / 12166.0);
    receiver.handleNewData(makeFrame(dataPackets(16, 1000 + 250 * 16 + 5000, 250)));
    QCOMPARE(receiver.getPacketInterval(), 250.0);
    QCOMPARE(receiver.getSamplePeriod(), 250e-6 / 4);

    receiver.finalFlush();
    const QVector<double> t = times(collector.channel(analogChannel0));
    // Packets 10 to 15 of the first frame and all of the second, from time 0.
    QCOMPARE(t.size(), 4 * (6 + 16));
    QCOMPARE(t.first(), 0.0);
    QCOMPARE(t[1], 1.0 / 12166.0);
    QCOMPARE(t[4 * 6], 6 * 250e-6);
    QCOMPARE(t[4 * 6 + 1], 6 * 250e-6 + 250e-6 / 4);
}

void TestStreamReceiver::batchesFollowTheRate()
{
    ProbeReceiver receiver(4, makeDecoder(4), 3);
    QCOMPARE(receiver.flushSize(), 500);
    receiver.setSamplingRate(1000.0);
    QCOMPARE(receiver.flushSize(), 10);
    receiver.setSamplingRate(-1.0);
    QCOMPARE(receiver.getSamplingRate(), 1000.0);

    Collector collector;
    collector.watch(&receiver);
    receiver.handleNewData(makeFrame(dataPackets(16, 1000, 4000)));
    // 10 points make a batch: one every three packets of four samples.
    QCOMPARE(collector.batches.size(), 5);
    for (const Batch &b : collector.batches) {
        QCOMPARE(b.size(), 16);
        QCOMPARE(b[analogChannel0].size(), 12);
        QCOMPARE(b[digitalLine0].size(), 12);
        for (int c = 13; c < 16; ++c)
            QVERIFY(b[c].isEmpty());
    }
}

// A generated console stream, decoded point by point through a receiver on its own thread:
// stale packets before a gap, one early packet (dropped, the time base kept), batches of a hundredth of the rate and the final
// flush one second after the stream ends.
void TestStreamReceiver::generatedStreamOnItsOwnThread()
{
    const int channels = 4;
    const double rate = 12166.0;
    const quint64 interval = 329; // four samples at 12166 Hz, in whole microseconds
    const int frames = 60;

    // Packets in the order the box sends them, with what each must become.
    struct Sent
    {
        AcqPacket packet;
        bool decoded = true;
        quint64 base = 0;
    };
    QVector<Sent> sent;
    quint32 seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return quint16(seed >> 8);
    };
    quint64 ts = 70000;
    for (int i = 0; i < 16 * frames; ++i) {
        Sent s;
        s.packet.timestamp = ts;
        for (quint16 &w : s.packet.words)
            w = next();
        s.packet.flags = next();
        s.packet.signs = next();
        for (quint8 &d : s.packet.digital)
            d = quint8(next());
        sent << s;
        ts += interval;
        if (i == 2)
            ts += 12 * interval; // a gap of more than ten sample periods after three stale packets
    }
    const int early = 16 * 20 + 7;
    sent[early].packet.timestamp = 1000; // before the time base
    quint64 base = sent[3].packet.timestamp;
    for (int i = 0; i < sent.size(); ++i) {
        if (i < 3 || i == early) {
            sent[i].decoded = false;
            continue;
        }
        sent[i].base = base;
    }

    auto decoder = makeDecoder(channels);
    auto *receiver = new DataUSBStreamReceiver(channels, decoder, 3);
    QThread thread;
    // Stops the thread however the test ends, before the receiver goes.
    struct ThreadStop
    {
        QThread &thread;
        DataUSBStreamReceiver *receiver;
        ~ThreadStop()
        {
            thread.quit();
            thread.wait(5000);
            delete receiver;
        }
    } stop{thread, receiver};
    receiver->moveToThread(&thread);
    Collector collector;
    collector.watch(receiver);
    thread.start(QThread::InheritPriority);
    thread.setPriority(QThread::TimeCriticalPriority);
    QMetaObject::invokeMethod(receiver, "setSamplingRate", Qt::QueuedConnection, Q_ARG(double, rate));

    UsbCommFrame previous;
    for (int f = 0; f < frames; ++f) {
        QVector<QVector<quint8>> packets;
        for (int i = 0; i < 16; ++i)
            packets << sent[16 * f + i].packet.bytes();
        previous = makeFrame(packets, &previous);
        QMetaObject::invokeMethod(receiver, "handleNewData", Qt::QueuedConnection, Q_ARG(UsbCommFrame, previous));
    }
    // The last transfer: two more data packets and the end marker; the old entries after it
    // must not be read.
    AcqPacket tail1 = sent.last().packet;
    tail1.timestamp += interval;
    AcqPacket tail2 = tail1;
    tail2.timestamp += interval;
    sent << Sent{tail1, true, base} << Sent{tail2, true, base};
    const UsbCommFrame last = makeFrame({tail1.bytes(), tail2.bytes(), nonDataPacket()}, &previous);
    QElapsedTimer sinceEnd;
    sinceEnd.start();
    QMetaObject::invokeMethod(receiver, "handleNewData", Qt::QueuedConnection, Q_ARG(UsbCommFrame, last));

    QTRY_COMPARE_WITH_TIMEOUT(collector.flushes, 1, 5000);
    QVERIFY2(sinceEnd.elapsed() >= 950, qPrintable(QString("flushed after %1 ms").arg(sinceEnd.elapsed())));
    QVERIFY(receiver->isFlushed());
    QVERIFY(receiver->isEndOfStream());

    thread.quit();
    QVERIFY(thread.wait(5000));

    // Batches: every one but the final flush holds 121 to 124 points per channel.
    const int samples = 4;
    for (int b = 0; b + 1 < collector.batches.size(); ++b) {
        const int size = collector.batches[b][analogChannel0].size();
        QVERIFY2(size >= 121 && size < 121 + samples, qPrintable(QString("batch %1 holds %2 points").arg(b).arg(size)));
    }

    // Point by point.
    const double period = double(interval) / 1000000.0 / samples;
    QVector<QPointF> expected[13];
    for (const Sent &s : qAsConst(sent)) {
        if (!s.decoded)
            continue;
        quint16 flags = s.packet.flags;
        quint16 signs = s.packet.signs;
        const double packetTime = double(s.packet.timestamp - s.base) / 1000000.0;
        for (int m = 0; m < samples; ++m) {
            const double t = m * period + packetTime;
            for (int c = 0; c < channels; ++c) {
                double v = s.packet.words[m * channels + c] * consoleScale - 5.0;
                if (flags & 1)
                    v += (signs & 1) ? -10.0 : 10.0;
                flags >>= 1;
                signs >>= 1;
                expected[c] << QPointF(t, v);
            }
            for (int j = 0; j < 9; ++j)
                expected[channels + j] << QPointF(t, (s.packet.digital[j] >> (4 + m)) & 1);
        }
    }
    const int bufferChannel[13] = {8, 9, 10, 11, 12, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int series = 0; series < 13; ++series) {
        const QVector<QPointF> got = collector.channel(bufferChannel[series]);
        QCOMPARE(got.size(), expected[series].size());
        for (int i = 0; i < got.size(); ++i) {
            if (got[i] != expected[series][i] || got[i].x() != expected[series][i].x())
                QFAIL(qPrintable(QString("series %1 point %2: (%3, %4), expected (%5, %6)")
                                     .arg(series).arg(i)
                                     .arg(got[i].x(), 0, 'g', 17).arg(got[i].y(), 0, 'g', 17)
                                     .arg(expected[series][i].x(), 0, 'g', 17)
                                     .arg(expected[series][i].y(), 0, 'g', 17)));
        }
    }
}

void TestStreamReceiver::damagedStreams_data()
{
    using damagedPackets::Damage;
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("damaged");

    // Packet 111 ends the seventh frame. Each row's stream is kept in tests/acq/data/streams.
    damagedPackets::addCommonRows("a headstage's packet");
    QTest::newRow("bit 39 of the clock, last of a frame") << Damage::Bit39 << 111;
    QTest::newRow("bit 12 of the clock, first frame") << Damage::Bit12 << 5;
}

// A stream of four analog inputs whose box clock reads 100 s at the acquisition's start, with
// one packet damaged (kept as the row's fixture), fed as the transport hands it over (frames stamped on arrival): every
// sound packet keeps its own time, the damaged one is dropped and counted, and the count goes
// out.
void TestStreamReceiver::damagedStreams()
{
    QFETCH(damagedPackets::Damage, damage);
    QFETCH(int, damaged);

    const quint64 start = 100000000; // µs
    const quint64 interval = 329;
    const int packetCount = 8 * 16;
    QVector<QVector<quint8>> packets = dataPackets(packetCount, start, interval);
    damagedPackets::damage(packets[damaged], damage, start, 4);
    // The transport receives each frame about half a millisecond after its last packet's time.
    const qint64 firstArrival = 9000000000;
    QVector<UsbCommFrame> recipe;
    for (int f = 0; f < packetCount / 16; ++f) {
        UsbCommFrame frame = makeFrame(packets.mid(16 * f, 16));
        for (int p = 0; p < 16; ++p)
            frame.packets[p] = packets[16 * f + p]; // as they are, short or long
        frame.arrivalUs = firstArrival + qint64((16 * f + 15) * interval) + 500;
        recipe.append(frame);
    }
    QVector<UsbCommFrame> frames;
    QString why;
    QVERIFY2(streamfixture::keep(QStringLiteral("acq"), streamfixture::nameOf(QStringLiteral("analogin"), QTest::currentDataTag()),
                                 recipe, &frames, &why),
             qPrintable(why));

    ProbeReceiver receiver(4, makeDecoder(4), 3);
    receiver.setSamplingRate(12166.0);
    Collector collector;
    collector.watch(&receiver);
    QSignalSpy drops(&receiver, &DataUSBStreamReceiver::packetsDropped);
    for (const UsbCommFrame& frame : frames)
        receiver.handleNewData(frame);
    receiver.finalFlush();

    const QVector<QPointF> points = collector.channel(analogChannel0);
    QCOMPARE(points.size(), 4 * (packetCount - 1));
    int k = 0;
    for (int i = 0; i < packetCount; ++i) {
        if (i == damaged)
            continue;
        const QPointF first = points[4 * k++];
        const double expected = double(i) * interval / 1e6;
        if (qAbs(first.x() - expected) > 1e-9 || qAbs(first.y() - (i * consoleScale - 5.0)) > 1e-9)
            QFAIL(qPrintable(QString("packet %1 at %2 s (value %3), expected at %4 s")
                                 .arg(i).arg(first.x(), 0, 'f', 6).arg(first.y()).arg(expected, 0, 'f', 6)));
    }
    QVERIFY2(!drops.isEmpty(), "the dropped packet was not told");
    QCOMPARE(drops.last().at(0).value<quint64>(), quint64(1));
    QVERIFY(!drops.last().at(1).toString().isEmpty());
}

QTEST_GUILESS_MAIN(TestStreamReceiver)
#include "test_streamreceiver.moc"
