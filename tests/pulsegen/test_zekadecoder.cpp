// The input decoder on generated sample streams: bit layout of both boxes, the 40-bit counter,
// batching, stopping, and short or damaged blocks.
#include <QtTest>

#include "pulsegen/ZEKADecoder.h"

namespace {

// One 6-byte sample: a 40-bit little-endian counter and the input bits.
void appendSample(QVector<quint8>& block, quint64 counter, quint8 bits)
{
    for (int b = 0; b < 5; ++b)
        block << quint8((counter >> (8 * b)) & 0xFF);
    block << bits;
}

QVector<quint8> block(quint64 firstCounter, int samples, quint8 bits = 0)
{
    QVector<quint8> b;
    for (int i = 0; i < samples; ++i)
        appendSample(b, firstCounter + quint64(i), bits);
    return b;
}

struct Batches
{
    QList<GraphDataContainerVector> received;
    explicit Batches(ZEKADecoder& decoder)
    {
        QObject::connect(&decoder, &ZEKADecoder::newSamplingValuesAvailable,
                         [this](GraphDataContainerVector v) { received << v; });
    }
};

} // namespace

class TestZekaDecoder : public QObject
{
    Q_OBJECT

private slots:
    void inputBits_data();
    void inputBits();
    void counterToSeconds_data();
    void counterToSeconds();
    void batching_data();
    void batching();
    void stopDropsPending();
    void startsStopped();
    void shortAndDamagedBlocks();
    void batchesTravelQueued();
};

void TestZekaDecoder::inputBits_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QVector<double>>("expected");
    QTest::newRow("4 channels: high nibble, low nibble ignored") << 4 << 0x3F << QVector<double>{1, 1, 0, 0};
    QTest::newRow("4 channels: all high") << 4 << 0xF0 << QVector<double>{1, 1, 1, 1};
    QTest::newRow("8 channels: 0x81") << 8 << 0x81 << QVector<double>{1, 0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("8 channels: 0x5A") << 8 << 0x5A << QVector<double>{0, 1, 0, 1, 1, 0, 1, 0};
}

void TestZekaDecoder::inputBits()
{
    QFETCH(int, channels);
    QFETCH(int, bits);
    QFETCH(QVector<double>, expected);
    ZEKADecoder decoder(channels);
    decoder.setStopped(false);
    Batches batches(decoder);
    decoder.decode(block(0, 40, quint8(bits)), 40, 0);
    QCOMPARE(batches.received.size(), 1);
    const GraphDataContainerVector v = batches.received.first();
    QCOMPARE(v.size(), channels);
    for (int j = 0; j < channels; ++j) {
        QCOMPARE(v[j].size(), 40);
        QCOMPARE(v[j].at(39)->value, expected[j]);
    }
}

// A run's time starts at 0 with its first sample, whatever the box's counter read then; the
// counter is 40 bits wide, unsigned, and wraps.
void TestZekaDecoder::counterToSeconds_data()
{
    QTest::addColumn<quint64>("first");
    QTest::addColumn<int>("rate");
    QTest::newRow("from 10000 at 1000 Hz") << quint64(10000) << 1000;
    QTest::newRow("from 10000 at 10000 Hz") << quint64(10000) << 10000;
    QTest::newRow("across all ones, no sign") << quint64(0xFFFFFFFFFFULL - 20) << 1000;
}

void TestZekaDecoder::counterToSeconds()
{
    QFETCH(quint64, first);
    QFETCH(int, rate);
    ZEKADecoder decoder(8);
    QVERIFY(decoder.setSamplingFrequency(rate));
    decoder.setStopped(false);
    Batches batches(decoder);
    QVector<quint8> b;
    for (int i = 0; i < 40; ++i)
        appendSample(b, (first + quint64(i)) & ZEKADecoder::counterMask, 0);
    decoder.decode(b, 40);
    QCOMPARE(batches.received.size(), 1);
    const QCPGraphDataContainer& series = batches.received.first()[0];
    QCOMPARE(series.size(), 40);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(series.at(i)->key, double(i) / rate);
    QCOMPARE(decoder.droppedSamples(), qint64(0));
}

void TestZekaDecoder::batching_data()
{
    QTest::addColumn<int>("perMessage");
    QTest::addColumn<int>("messagesToBatch");
    QTest::addColumn<int>("pointsPerBatch");
    QTest::newRow("4 x 10") << 10 << 4 << 40;
    QTest::newRow("6 x 7") << 7 << 6 << 42;
    QTest::newRow("1 x 45") << 45 << 1 << 45;
}

void TestZekaDecoder::batching()
{
    QFETCH(int, perMessage);
    QFETCH(int, messagesToBatch);
    QFETCH(int, pointsPerBatch);
    ZEKADecoder decoder(4);
    decoder.setStopped(false);
    Batches batches(decoder);
    quint64 counter = 0;
    for (int m = 0; m < messagesToBatch; ++m) {
        QCOMPARE(batches.received.size(), 0);
        decoder.decode(block(counter, perMessage, 0x10), quint8(perMessage));
        counter += quint64(perMessage);
    }
    QCOMPARE(batches.received.size(), 1);
    const GraphDataContainerVector v = batches.received.first();
    for (const auto& container : v) {
        QCOMPARE(container.size(), pointsPerBatch);
        // Every sample once, in order, all channels on the same keys.
        for (int i = 0; i < pointsPerBatch; ++i)
            QCOMPARE(container.at(i)->key, i / 1000.0);
    }
    QCOMPARE(decoder.pendingSamples(), 0);
    // The receiver's copy survives the decoder clearing its own buffers.
    decoder.decode(block(counter, perMessage), quint8(perMessage));
    QCOMPARE(v[0].size(), pointsPerBatch);
}

void TestZekaDecoder::stopDropsPending()
{
    ZEKADecoder decoder(8);
    decoder.setStopped(false);
    Batches batches(decoder);
    decoder.decode(block(0, 25), 25);
    decoder.stop();
    QVERIFY(decoder.stopped());
    decoder.decode(block(25, 30), 30); // ignored while stopped
    decoder.setStopped(false);
    decoder.decode(block(100, 14), 14);
    QCOMPARE(batches.received.size(), 0);
    decoder.decode(block(114, 1), 1);
    QCOMPARE(batches.received.size(), 1);
    // Only the 15 new samples: the 25 pending ones went with the stop. The new run starts at 0.
    QCOMPARE(batches.received.first()[0].size(), 15);
    QCOMPARE(batches.received.first()[0].at(0)->key, 0.0);
    QCOMPARE(batches.received.first()[0].at(14)->key, 0.014);
}

void TestZekaDecoder::startsStopped()
{
    ZEKADecoder decoder(4);
    Batches batches(decoder);
    QVERIFY(decoder.stopped());
    decoder.decode(block(0, 50), 50);
    QCOMPARE(batches.received.size(), 0);
    QCOMPARE(decoder.pendingSamples(), 0);

    // A zero rate would divide by zero: refused, the previous one kept.
    QVERIFY(!decoder.setSamplingFrequency(0));
    QVERIFY(!decoder.setSamplingFrequency(-10));
    QCOMPARE(decoder.getSamplingFrequency(), 1000);

    // Boxes of no known kind decode no channel.
    ZEKADecoder none(0);
    none.setStopped(false);
    Batches noneBatches(none);
    none.decode(block(0, 40), 40);
    QCOMPARE(noneBatches.received.size(), 1);
    QVERIFY(noneBatches.received.first().isEmpty());
}

void TestZekaDecoder::shortAndDamagedBlocks()
{
    ZEKADecoder decoder(4);
    decoder.setStopped(false);
    Batches batches(decoder);

    // A block that announces more samples than it holds: the whole samples are decoded.
    QVector<quint8> shortBlock = block(0, 10);
    shortBlock.resize(6 * 10 - 3);
    decoder.decode(shortBlock, 12);
    QCOMPARE(decoder.pendingSamples(), 9);
    decoder.decode({}, 5);
    decoder.decode(block(9, 0), 0);
    QCOMPARE(decoder.pendingSamples(), 9);

    // Samples whose counter goes back inside a block are dropped and counted; each series
    // stays sorted, every sample taken at its own time.
    QVector<quint8> shuffled;
    for (quint64 c : {12, 10, 11, 9, 13})
        appendSample(shuffled, c, 0xF0);
    decoder.decode(shuffled, 5);
    QCOMPARE(decoder.droppedSamples(), qint64(3));
    decoder.decode(block(14, 29), 29);
    QCOMPARE(batches.received.size(), 1);
    const auto& series = batches.received.first()[2];
    QCOMPARE(series.size(), 40);
    for (int i = 1; i < series.size(); ++i)
        QVERIFY(series.at(i - 1)->key < series.at(i)->key);
    QCOMPARE(series.at(9)->key, 0.012);
}

void TestZekaDecoder::batchesTravelQueued()
{
    ZEKADecoder decoder(8);
    decoder.setStopped(false);
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    QAtomicInt points;
    connect(&decoder, &ZEKADecoder::newSamplingValuesAvailable, &receiver,
            [&](GraphDataContainerVector v) { points.fetchAndAddOrdered(v.value(7).size()); }, Qt::QueuedConnection);
    thread.start();
    for (int m = 0; m < 8; ++m)
        decoder.decode(block(quint64(m) * 10, 10), 10);
    QTRY_COMPARE(points.loadAcquire(), 80);
    thread.quit();
    thread.wait();
}

QTEST_GUILESS_MAIN(TestZekaDecoder)
#include "test_zekadecoder.moc"
