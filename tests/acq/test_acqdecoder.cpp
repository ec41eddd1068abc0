/*
 * Decodes packets built by AcqPacket and compares the result with values worked out by hand. A
 * decoded packet is a list of series, first one per analog channel and then nine for the digital
 * lines, each with as many samples as the 16 words give per channel. The tests take the parts in
 * turn: voltage conversion, order of the words, digital bits, packet timestamp, sample times and
 * channel settings. Each function ending in _data supplies the rows for the test of the same name.
 */
#include <QtTest>

#include "tests/acq/AcqPacketBuilder.h"
#include "usb/AcquisitionUSBFrameDecoder.h"

namespace {
// Volts per step: word 32767 gives 5 V, which the decoder's shift of -5 V turns into 0 V.
const double consoleScale = 5.0 / 32767.0;
}

class TestAcqDecoder : public QObject
{
    Q_OBJECT

private slots:
    void analogConversion_data();
    void analogConversion();
    void wordOrder_data();
    void wordOrder();
    void digitalLines_data();
    void digitalLines();
    void timestamps_data();
    void timestamps();
    void sampleTimes();
    void channelSettings();
};

// In mode 1 a sample is word * scale - 5, and a set flag bit adds 10 V, or takes 10 V away if the
// sign bit of the same word is set. Mode 2 adds the 5 V back and doubles: the full-scale word
// gives (5.00015 + 5) * 2 = 20.0003. Bit k of flags and signs belongs to word k.
void TestAcqDecoder::analogConversion_data()
{
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("mode");
    QTest::addColumn<quint16>("word");
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<quint16>("signs");
    QTest::addColumn<int>("flaggedChannel");
    QTest::addColumn<int>("flaggedSample");
    QTest::addColumn<double>("flaggedVolts");
    QTest::addColumn<double>("otherVolts");

    // Every word of the packet holds `word`; flags and signs pick out one sample.
    QTest::newRow("full scale, 2 channels") << 2 << 1 << quint16(0xFFFF) << quint16(0) << quint16(0) << 0 << 0
                                            << 5.00015259254738 << 5.00015259254738;
    QTest::newRow("full scale, mode 2") << 2 << 2 << quint16(0xFFFF) << quint16(0) << quint16(0) << 0 << 0
                                        << 20.00030518509476 << 20.00030518509476;
    QTest::newRow("mid scale") << 4 << 1 << quint16(0x8000) << quint16(0) << quint16(0) << 0 << 0
                               << 0.00015259254737998 << 0.00015259254737998;
    QTest::newRow("zero") << 4 << 1 << quint16(0) << quint16(0) << quint16(0) << 0 << 0 << -5.0 << -5.0;
    QTest::newRow("zero, +10 V on word 0") << 4 << 1 << quint16(0) << quint16(0x0001) << quint16(0) << 0 << 0
                                           << 5.0 << -5.0;
    QTest::newRow("zero, -10 V on word 0") << 4 << 1 << quint16(0) << quint16(0x0001) << quint16(0x0001) << 0 << 0
                                           << -15.0 << -5.0;
    // The sign bit counts only together with its flag bit, so here nothing is shifted.
    QTest::newRow("sign without flag") << 4 << 1 << quint16(0) << quint16(0) << quint16(0x0001) << 0 << 0
                                       << -5.0 << -5.0;
    // Word 5 of 4 channels is sample 1 of channel 1, as 5 = 1 * 4 + 1.
    QTest::newRow("flag on word 5, 4 channels") << 4 << 1 << quint16(0) << quint16(0x0020) << quint16(0) << 1 << 1
                                                << 5.0 << -5.0;
    // The same word with 2 channels is sample 2 of channel 1, as 5 = 2 * 2 + 1. Its sign bit is
    // set too, so -5 V becomes -15 V.
    QTest::newRow("flag on word 5, 2 channels") << 2 << 1 << quint16(0) << quint16(0x0020) << quint16(0x0020)
                                                << 1 << 2 << -15.0 << -5.0;
    QTest::newRow("flag on word 15, 1 channel") << 1 << 1 << quint16(0) << quint16(0x8000) << quint16(0) << 0 << 15
                                                << 5.0 << -5.0;
    // Bit 2 is word 2, the first sample of channel 2. The 10 V are taken off after the doubling,
    // giving about 0.0003 V; taken off before it, the result would be about -9.9997 V.
    QTest::newRow("mode 2 with offset") << 4 << 2 << quint16(0x8000) << quint16(0x0004) << quint16(0x0004) << 2 << 0
                                        << (32768 * consoleScale - 5.0 + 5.0) * 2 - 10.0
                                        << (32768 * consoleScale - 5.0 + 5.0) * 2;
}

void TestAcqDecoder::analogConversion()
{
    QFETCH(int, channelCount);
    QFETCH(int, mode);
    QFETCH(quint16, word);
    QFETCH(quint16, flags);
    QFETCH(quint16, signs);
    QFETCH(int, flaggedChannel);
    QFETCH(int, flaggedSample);
    QFETCH(double, flaggedVolts);
    QFETCH(double, otherVolts);

    AcquisitionUSBFrameDecoder decoder(channelCount);
    decoder.setScale(consoleScale);
    // The mode is held per channel, so each one has to be set for the expected values to apply
    // throughout.
    for (int c = 0; c < channelCount; ++c)
        decoder.setChannelMode(mode, c);
    AcqPacket packet;
    std::fill(std::begin(packet.words), std::end(packet.words), word);
    packet.flags = flags;
    packet.signs = signs;
    const QVector<quint8> bytes = packet.bytes();

    const auto series = decoder.decodeFrame(bytes.constData(), 0, 0, 0.001);
    const int samples = decoder.getSamplesPerPacket();
    // Nine digital series follow the analog ones whatever the channel count.
    QCOMPARE(series.size(), channelCount + 9);
    for (const auto &s : series)
        QCOMPARE(s.size(), samples);
    for (int c = 0; c < channelCount; ++c) {
        for (int m = 0; m < samples; ++m) {
            const double expected = (c == flaggedChannel && m == flaggedSample) ? flaggedVolts : otherVolts;
            // An absolute limit is used because QCOMPARE compares doubles relatively. Near 0 V, as
            // in the mid-scale rows, the rounding left by subtracting 5 could exceed such a
            // relative limit.
            if (qAbs(series[c][m].y() - expected) > 1e-12)
                QFAIL(qPrintable(QString("channel %1 sample %2: %3 V, expected %4 V")
                                     .arg(c).arg(m).arg(series[c][m].y(), 0, 'g', 17).arg(expected, 0, 'g', 17)));
        }
    }
}

void TestAcqDecoder::wordOrder_data()
{
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("samples");
    QTest::newRow("1 channel") << 1 << 16;
    QTest::newRow("2 channels") << 2 << 8;
    QTest::newRow("3 channels, word 15 unread") << 3 << 5;
    QTest::newRow("4 channels") << 4 << 4;
}

void TestAcqDecoder::wordOrder()
{
    QFETCH(int, channelCount);
    QFETCH(int, samples);

    AcquisitionUSBFrameDecoder decoder(channelCount);
    // With a scale of 1 each word stays readable in the result: word k holds 100 + k and decodes
    // to 95 + k.
    decoder.setScale(1.0);
    QCOMPARE(decoder.getSamplesPerPacket(), samples);
    AcqPacket packet;
    for (int k = 0; k < 16; ++k)
        packet.words[k] = quint16(100 + k);
    const QVector<quint8> bytes = packet.bytes();
    const auto series = decoder.decodeFrame(bytes.constData(), 0, 0, 0.001);
    QCOMPARE(series.size(), channelCount + 9);
    for (int c = 0; c < channelCount; ++c) {
        QCOMPARE(series[c].size(), samples);
        // Words are interleaved by sample, so channel c at sample m is word m * channelCount + c.
        // With 3 channels the last one read is 4 * 3 + 2 = 14, as 16 / 3 leaves room for 5 whole
        // samples.
        for (int m = 0; m < samples; ++m)
            QCOMPARE(series[c][m].y(), double(100 + m * channelCount + c) - 5.0);
    }
}

// Each line has one byte per packet, read from the low bit upwards. With 2 channels, samples 0 to
// 7 are bits 0 to 7; with 4 channels, the four samples are bits 4 to 7.
void TestAcqDecoder::digitalLines_data()
{
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<int>("line");
    QTest::addColumn<quint8>("byte");
    QTest::addColumn<QVector<double>>("values");

    QTest::newRow("2 channels, bits 0 and 7") << 2 << 0 << quint8(0b10000001)
                                              << QVector<double>{1, 0, 0, 0, 0, 0, 0, 1};
    QTest::newRow("2 channels, line 8") << 2 << 8 << quint8(0b00000110) << QVector<double>{0, 1, 1, 0, 0, 0, 0, 0};
    QTest::newRow("4 channels read bits 4 to 7") << 4 << 3 << quint8(0b10101111) << QVector<double>{0, 1, 0, 1};
    QTest::newRow("4 channels ignore bits 0 to 3") << 4 << 0 << quint8(0b00001111) << QVector<double>{0, 0, 0, 0};
    // One channel has 16 samples but a line has only 8 bits: the first four samples are bits 4 to
    // 7, here 1, 0, 1, 1, and the other twelve are expected to be 0.
    QTest::newRow("1 channel") << 1 << 5 << quint8(0b11010000)
                               << QVector<double>{1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

void TestAcqDecoder::digitalLines()
{
    QFETCH(int, channelCount);
    QFETCH(int, line);
    QFETCH(quint8, byte);
    QFETCH(QVector<double>, values);

    AcquisitionUSBFrameDecoder decoder(channelCount);
    AcqPacket packet;
    packet.digital[line] = byte;
    // Neighbouring lines hold other bits, which must not leak into this one.
    for (int j = 0; j < 9; ++j) {
        // The complement differs in each bit, so taking a sample from another line gives the wrong
        // value.
        if (j != line)
            packet.digital[j] = quint8(~byte);
    }
    const QVector<quint8> bytes = packet.bytes();
    const auto series = decoder.decodeFrame(bytes.constData(), 0, 0, 0.001);
    QVector<double> got;
    // The digital series start after the analog ones, hence the offset by channelCount.
    for (const QPointF &p : series[channelCount + line])
        got << p.y();
    QCOMPARE(got, values);
}

// The timestamp takes bytes 2 to 6 with the highest first, which makes 40 bits. A packet that ends
// before byte 6 must give 0 and not be read past its end.
void TestAcqDecoder::timestamps_data()
{
    QTest::addColumn<QVector<quint8>>("packet");
    QTest::addColumn<quint64>("timestamp");

    AcqPacket p;
    p.timestamp = 0x0102030405ull;
    QTest::newRow("big-endian") << p.bytes() << quint64(0x0102030405ull);
    p.timestamp = 0xFFFFFFFFFFull;
    QTest::newRow("40-bit maximum") << p.bytes() << quint64(0xFFFFFFFFFFull);
    QVector<quint8> extra = p.bytes();
    extra[7] = 0xFF; // the reserved byte is not part of the timestamp
    extra[1] = 0xFF;
    QTest::newRow("neighbours ignored") << extra << quint64(0xFFFFFFFFFFull);
    QTest::newRow("too short") << QVector<quint8>{9, 3, 1, 2} << quint64(0);
    QTest::newRow("empty") << QVector<quint8>{} << quint64(0);
}

void TestAcqDecoder::timestamps()
{
    QFETCH(QVector<quint8>, packet);
    QFETCH(quint64, timestamp);
    QCOMPARE(AcquisitionUSBFrameDecoder::readPacketTimestamp(packet), timestamp);
}

void TestAcqDecoder::sampleTimes()
{
    AcquisitionUSBFrameDecoder decoder(4);
    const QVector<quint8> bytes = AcqPacket().bytes();
    // The time 1000000 must come out as x = 1.0, with the samples 0.001 apart: 1.0, 1.001, 1.002,
    // 1.003. The 7 has no effect on the times.
    const auto series = decoder.decodeFrame(bytes.constData(), 7, 1000000, 0.001);
    // Covers the digital series as well, which must share the times of the analog ones.
    for (const auto &s : series) {
        QCOMPARE(s.size(), 4);
        for (int m = 0; m < 4; ++m)
            QCOMPARE(s[m].x(), 1.0 + m * 0.001);
    }
}

void TestAcqDecoder::channelSettings()
{
    AcquisitionUSBFrameDecoder decoder(2);
    // Channels 5 and -1 do not exist in a decoder for two, so both calls must leave the modes at
    // their initial 1.
    decoder.setChannelMode(2, 5);
    decoder.setChannelMode(2, -1);
    QCOMPARE(decoder.getChannelMode(0), 1);
    QCOMPARE(decoder.getChannelMode(1), 1);
    decoder.setChannelMode(2, 1);
    QCOMPARE(decoder.getChannelMode(1), 2);

    // No channel is raised to one, so that there is always a sample to decode.
    AcquisitionUSBFrameDecoder none(0);
    QCOMPARE(none.getChannelCount(), 1);
    QCOMPARE(none.getSamplesPerPacket(), 16);
}

// The decoder needs no window, so a QCoreApplication is enough and the test runs without a
// display.
QTEST_GUILESS_MAIN(TestAcqDecoder)
#include "test_acqdecoder.moc"
