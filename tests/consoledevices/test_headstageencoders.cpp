// Command bytes of the wireless-headstage and Intan encoders against golden tables, the choice
// of the headstage's block layout, and the values both refuse rather than wrap.
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <limits>

#include "consoledevices/IntanConsoleEncoder.h"
#include "consoledevices/TaVoConsoleUSBEncoder.h"
#include "signals/AInGlobalSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"

using Message = QVector<quint8>;
using Messages = QVector<Message>;
using TavoSetup = std::function<void(TavoSettings&)>;
using TavoCall = std::function<void(TaVoConsoleUSBEncoder&, QSharedPointer<TavoSettings>)>;
using IntanSetup = std::function<void(IntanSettings&, AInGlobalSettings&, TimeSeriesProperties&)>;

// Runs the two command encoders on settings records and checks what they emit, without a device.
// Table rows carry their setup and their encoder call as function objects, which is why these
// types are declared to Qt's meta-type system: QFETCH has to get them back out of a QVariant. A
// row's setup changes a fresh settings record, the call makes the encoder emit signals, and a
// Recorder attached beforehand keeps messages and refusals apart. Golden rows demand exact bytes
// and no refusal; refusal rows demand one refusal and no bytes at all.
Q_DECLARE_METATYPE(TavoSetup)
Q_DECLARE_METATYPE(TavoCall)
Q_DECLARE_METATYPE(IntanSetup)

namespace
{
// Turns "81 04" into {0x81, 0x04}. Repeated spaces are skipped, but text that is not hexadecimal
// becomes 00 and a number above FF loses its high bits, so a typing error in a table shows up as a
// byte mismatch and not as a parse error.
Message bytes(const QString& hexText)
{
    Message m;
    for (const QString& b : hexText.split(' ', Qt::SkipEmptyParts))
        m << quint8(b.toUInt(nullptr, 16));
    return m;
}

// One string makes one message. Where a long message is split over two adjacent literals, the
// space at the end of the first half is needed: without it "00 " and "01" would join into "0001"
// and be read as a single byte.
Messages list(std::initializer_list<const char*> hexTexts)
{
    Messages ms;
    for (const char* t : hexTexts)
        ms << bytes(QString::fromLatin1(t));
    return ms;
}

// The reverse of bytes(), for failure texts: one bracketed message per line, two upper-case digits
// per byte, so it can be compared by eye with the tables.
QString hex(const Messages& ms)
{
    QStringList out;
    for (const Message& m : ms)
    {
        QStringList one;
        for (quint8 b : m)
            one << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        out << QLatin1Char('[') + one.join(' ') + QLatin1Char(']');
    }
    return out.join('\n');
}

// The connections capture this and have no context object, so they last until the encoder is
// destroyed. Declare the Recorder after its encoder, do not copy it, and let the encoder emit
// nothing once the Recorder is gone.
struct Recorder
{
    explicit Recorder(ConsoleUSBEncoder& encoder)
    {
        QObject::connect(&encoder, &ConsoleUSBEncoder::sendEncodedUSBMessageSignal, [this](QVector<quint8> m) { sent << m; });
        QObject::connect(&encoder, &ConsoleUSBEncoder::commandRefusedSignal, [this](const QString& why) { refusals << why; });
    }
    Messages sent;
    QStringList refusals;
};

// Any number other than 1 gives antenna 2. In the expected messages the antenna is the second
// byte: 04 for the first, 05 for the second.
QSharedPointer<TavoSettings> antenna(int number)
{
    auto s = QSharedPointer<TavoSettings>::create();
    s->setDeviceIdentifier(number == 1 ? nsConsoleDevices::Antenna1 : nsConsoleDevices::Antenna2);
    return s;
}

TavoCall ledStart = [](TaVoConsoleUSBEncoder& e, QSharedPointer<TavoSettings> s) { e.sendLedStart(s); };
TavoCall ledStop = [](TaVoConsoleUSBEncoder& e, QSharedPointer<TavoSettings> s) { e.sendLedStop(s); };
TavoCall pair = [](TaVoConsoleUSBEncoder& e, QSharedPointer<TavoSettings> s) { e.sendPairing(s); };
TavoCall unpair = [](TaVoConsoleUSBEncoder& e, QSharedPointer<TavoSettings> s) { e.sendUnpairing(s); };
TavoCall stopAcq = [](TaVoConsoleUSBEncoder& e, QSharedPointer<TavoSettings> s) { e.sendStopAcquisition(s); };
// The block layout follows from the version, so it must be set before the configuration is sent.
// 2.4.9 lies just below the change of layout and 2.5.0, used by configureV2, just on it.
TavoCall configureV1 = [](TaVoConsoleUSBEncoder& e, QSharedPointer<TavoSettings> s) {
    e.setHeadstageVersion(QByteArray("\x02\x04\x09", 3));
    e.sendHeadstageConfiguration(s);
};
TavoCall configureV2 = [](TaVoConsoleUSBEncoder& e, QSharedPointer<TavoSettings> s) {
    // The explicit length of 3 matters: the version ends in a zero byte, and a QByteArray built
    // from the literal alone would stop there and hold two bytes.
    e.setHeadstageVersion(QByteArray("\x02\x05\x00", 3));
    e.sendHeadstageConfiguration(s);
};
// Rows without changes need a callable that does nothing, because the tests call setup
// unconditionally and an empty std::function would throw.
TavoSetup none = [](TavoSettings&) {};
} // namespace

// Qt Test runs the private slots as tests and pairs a test with its table by the _data suffix, so
// both names must change together.
class TestHeadstageEncoders : public QObject
{
    Q_OBJECT

private slots:
    void tavoGoldenBytes_data();
    void tavoGoldenBytes();
    void tavoRefusals_data();
    void tavoRefusals();
    void blockLayoutFromVersion_data();
    void blockLayoutFromVersion();
    void noConfigurationWithoutVersion();
    void intanGoldenBytes_data();
    void intanGoldenBytes();
    void intanRefusals_data();
    void intanRefusals();
    void intanMaskAndTables();
    void intanD6ThenC6();
};

void TestHeadstageEncoders::tavoGoldenBytes_data()
{
    // Column names and types must match the QFETCH lines of tavoGoldenBytes(); a mismatch is found
    // at run time, not by the compiler.
    QTest::addColumn<int>("antennaNumber");
    QTest::addColumn<TavoSetup>("setup");
    QTest::addColumn<TavoCall>("call");
    QTest::addColumn<Messages>("expected");

    QTest::newRow("LED start, defaults") << 1 << none << ledStart << list({"81 04 00 00 20 00"});
    // The threshold goes out high byte first: 04 01 is 1025, which is 200 / 0.195 with the
    // fraction dropped. The other trigger types send 00 00 there. The next byte marks the type: 40
    // for type 0, 20 for the default, 80 for type 2.
    QTest::newRow("LED start, type 2: threshold 200 and bit 7")
        << 1 << TavoSetup([](TavoSettings& s) { s.setLedTriggerType(2); }) << ledStart << list({"81 04 04 01 80 00"});
    QTest::newRow("LED start, type 0") << 1 << TavoSetup([](TavoSettings& s) { s.setLedTriggerType(0); }) << ledStart
                                       << list({"81 04 00 00 40 00"});
    // A5 is 80 + 20 + 05: the marks of both the threshold and the default trigger, plus bits 0 and
    // 2 for the probes set to 1.
    QTest::newRow("LED start, probes 1 0 1 0")
        << 1 << TavoSetup([](TavoSettings& s) { s.setProbesUsedAsTrigger(QByteArray("\x01\x00\x01\x00", 4)); })
        << ledStart << list({"81 04 04 01 A5 00"});
    // The last byte joins source and mode. Source 9 is sent as 05, and gating adds 80, which gives
    // 85.
    QTest::newRow("LED start, manual source gated") << 1 << TavoSetup([](TavoSettings& s) {
        s.setTriggerSource(nsConsoleDevices::TriggerSource(9));
        s.setTriggerMode(nsConsoleDevices::GatedTrigger);
    }) << ledStart << list({"81 04 00 00 20 85"});
    QTest::newRow("LED stop, manual source")
        << 1 << TavoSetup([](TavoSettings& s) { s.setTriggerSource(nsConsoleDevices::TriggerSource(9)); }) << ledStop
        << list({"81 04 00 00 00 05"});
    QTest::newRow("LED start, source 2 gated") << 1 << TavoSetup([](TavoSettings& s) {
        s.setTriggerSource(nsConsoleDevices::DigitalIOTrigger2);
        s.setTriggerMode(nsConsoleDevices::GatedTrigger);
    }) << ledStart << list({"81 04 00 00 20 82"});
    // Same settings as the row before, but a stop clears the trigger byte and leaves out the gate
    // mark: 82 becomes 02, while the source itself is still sent.
    QTest::newRow("LED stop, source 2 gated") << 1 << TavoSetup([](TavoSettings& s) {
        s.setTriggerSource(nsConsoleDevices::DigitalIOTrigger2);
        s.setTriggerMode(nsConsoleDevices::GatedTrigger);
    }) << ledStop << list({"81 04 00 00 00 02"});
    // Pairing sends the channel as one byte, 100 (64) for antenna 1 and 110 (6E) for antenna 2.
    // Unpairing is the same command with channel 0.
    QTest::newRow("pair, antenna 1") << 1 << none << pair << list({"54 04 64"});
    QTest::newRow("pair, antenna 2") << 2 << none << pair << list({"54 05 6E"});
    QTest::newRow("unpair, antenna 2") << 2 << none << unpair << list({"54 05 00"});
    QTest::newRow("stop acquisition, antenna 2") << 2 << none << stopAcq << list({"47 05 00"});
    QTest::newRow("LED start, antenna 2") << 2 << none << ledStart << list({"81 05 00 00 20 00"});

    // First layout: total time, rate mark in the low-pass byte, off time 100 - 50 = 50 ms.
    QTest::newRow("first layout, defaults at 14000 Hz")
        << 1 << none << configureV1
        << list({"81 04 00 00 20 00", "56 04 DE 01 00 00 00 00 83 01 32 00 00 00 00 00 00 00 00 00 00 00 "
                                      "01 00 00 00 32 00 00 00 00 6E 01 00"});
    // Numbers in the block go out low byte first: 300 is 2C 01 00 00, 70000 is 70 11 01 00 and 500
    // pulses are F4 01. The total time is sent times four, 1000 becoming 4000 (A0 0F). At 20000 Hz
    // the low-pass byte is 03, without the 80 that marks the lower rate in the row above.
    QTest::newRow("first layout, 20000 Hz and a programme") << 2 << TavoSetup([](TavoSettings& s) {
        s.setSamplingRate(20000);
        s.setTotalTime(1000.0);
        s.setStartingDelayInMs(300.0);
        s.setDelayBetweenSequenceInMs(70000.0);
        s.setNbOfSequence(3);
        s.setNbPulsePerSequence(500);
        s.setMaxCurrent(255.0);
    }) << configureV1
        << list({"81 05 00 00 20 00", "56 05 DE 01 A0 0F 00 00 03 01 32 00 00 00 2C 01 00 00 70 11 01 00 "
                                      "03 00 00 00 32 00 00 00 00 FF F4 01"});
    // Second layout: zeros of the delay between sequences and the on time go out as 1, and the
    // off time is counted from the on time sent (100 - 1 = 99).
    QTest::newRow("second layout, zero times sent as 1") << 1 << TavoSetup([](TavoSettings& s) {
        s.setTimeOnInMs(0.0);
        s.setDelayBetweenSequenceInMs(0.0);
    }) << configureV2
        << list({"81 04 00 00 20 00", "56 04 DE 6E 03 01 00 00 00 00 01 00 01 00 01 00 00 00 01 00 00 00 "
                                      "63 00 00 00 00 00 00 00 00 00 00 00"});
    QTest::newRow("second layout, edges and minimum current") << 2 << TavoSetup([](TavoSettings& s) {
        s.setRisingEdgeMs(5);
        s.setFallingEdgeMs(300);
        // The fraction is dropped, not rounded: 12.7 goes out as 0C, which is 12.
        s.setMinCurrent(12.7);
        // The period is 1000 / 20 = 50 ms and the on time takes the whole of it. The off time left
        // is 0, and that too is sent as 1.
        s.setFrequencyInHz(20.0);
        s.setTimeOnInMs(50.0);
        // 70000 does not fit 16 bits, so the bytes 70 11 01 00 show that this delay has a 32-bit
        // field in the second layout as well.
        s.setStartingDelayInMs(70000.0);
    }) << configureV2
        << list({"81 05 00 00 20 00", "56 05 DE 6E 03 01 70 11 01 00 01 00 01 00 01 00 00 00 32 00 00 00 "
                                      "01 00 00 00 05 00 2C 01 0C 00 00 00"});
}

void TestHeadstageEncoders::tavoGoldenBytes()
{
    QFETCH(int, antennaNumber);
    QFETCH(TavoSetup, setup);
    QFETCH(TavoCall, call);
    QFETCH(Messages, expected);

    // A new encoder for each row, so a headstage version set by one row cannot choose the layout
    // in the next.
    TaVoConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    auto s = antenna(antennaNumber);
    setup(*s);
    call(encoder, s);
    // Checked before the bytes, so that an unexpected refusal fails with its own reason and not as
    // an empty list of messages.
    QVERIFY2(rec.refusals.isEmpty(), qPrintable(rec.refusals.join('\n')));
    QVERIFY2(rec.sent == expected, qPrintable(hex(rec.sent) + "\n--- expected\n" + hex(expected)));
}

void TestHeadstageEncoders::tavoRefusals_data()
{
    QTest::addColumn<TavoSetup>("setup");
    QTest::addColumn<TavoCall>("call");

    // NaN compares false with everything, so a range check written as "below minimum or above
    // maximum" would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Cast to a byte, 300 would become 44, a plausible but wrong current. The wrapped value is
    // what these rows guard against; 256 in the minimum current would likewise turn into 0.
    QTest::newRow("300 mA, first layout") << TavoSetup([](TavoSettings& s) { s.setMaxCurrent(300.0); }) << configureV1;
    QTest::newRow("300 mA, second layout") << TavoSetup([](TavoSettings& s) { s.setMaxCurrent(300.0); }) << configureV2;
    QTest::newRow("negative current") << TavoSetup([](TavoSettings& s) { s.setMaxCurrent(-1.0); }) << configureV2;
    QTest::newRow("minimum current 256") << TavoSetup([](TavoSettings& s) { s.setMinCurrent(256.0); }) << configureV2;
    QTest::newRow("frequency 0, first layout") << TavoSetup([](TavoSettings& s) { s.setFrequencyInHz(0.0); })
                                               << configureV1;
    QTest::newRow("frequency 0, second layout") << TavoSetup([](TavoSettings& s) { s.setFrequencyInHz(0.0); })
                                                << configureV2;
    QTest::newRow("frequency NaN") << TavoSetup([nan](TavoSettings& s) { s.setFrequencyInHz(nan); }) << configureV1;
    // The default period is 100 ms, so an on time of 150 would leave an off time of -50.
    QTest::newRow("on time longer than the period")
        << TavoSetup([](TavoSettings& s) { s.setTimeOnInMs(150.0); }) << configureV1;
    QTest::newRow("70000 pulses") << TavoSetup([](TavoSettings& s) { s.setNbPulsePerSequence(70000); }) << configureV1;
    // For the second layout only: its field has 16 bits, where 70000 would wrap to 4464. The first
    // layout sends the number of sequences in 32 bits.
    QTest::newRow("70000 sequences, 16-bit field")
        << TavoSetup([](TavoSettings& s) { s.setNbOfSequence(70000); }) << configureV2;
    QTest::newRow("negative starting delay")
        << TavoSetup([](TavoSettings& s) { s.setStartingDelayInMs(-5.0); }) << configureV2;
    // 2.0e9 itself would fit an unsigned 32-bit field, but the value sent is four times that,
    // 8.0e9, so the check has to come after the scaling.
    QTest::newRow("total time beyond 32 bits")
        << TavoSetup([](TavoSettings& s) { s.setTotalTime(2.0e9); }) << configureV1;
    // 200 is C8 and has bit 7 set, the bit that carries the rate mark in this byte.
    QTest::newRow("low-pass index over the rate mark")
        << TavoSetup([](TavoSettings& s) { s.setLowPassIdx(200); }) << configureV1;
    QTest::newRow("rising edge beyond 16 bits")
        << TavoSetup([](TavoSettings& s) { s.setRisingEdgeMs(70000); }) << configureV2;
    // Type 2 is needed to reach the check, since the default type sends no threshold. 20000 /
    // 0.195 is about 102564, above 65535.
    QTest::newRow("threshold beyond 16 bits") << TavoSetup([](TavoSettings& s) {
        s.setLedTriggerType(2);
        s.setVoltThreshold(20000.0);
    }) << ledStart;
    QTest::newRow("threshold negative") << TavoSetup([](TavoSettings& s) {
        s.setLedTriggerType(2);
        s.setVoltThreshold(-1.0);
    }) << configureV1;
    // 200 would set bit 7 of the source byte, which is the gate mark. The stop command carries the
    // source too, hence the row after this one.
    QTest::newRow("trigger source 200") << TavoSetup([](TavoSettings& s) {
        s.setTriggerSource(nsConsoleDevices::TriggerSource(200));
    }) << ledStart;
    QTest::newRow("trigger source 200 at stop") << TavoSetup([](TavoSettings& s) {
        s.setTriggerSource(nsConsoleDevices::TriggerSource(200));
    }) << ledStop;
    QTest::newRow("pairing channel 300") << TavoSetup([](TavoSettings& s) { s.setPairingChannel(300); }) << pair;
    QTest::newRow("no antenna") << TavoSetup([](TavoSettings& s) { s.setChannelIndex(2); }) << stopAcq;
}

void TestHeadstageEncoders::tavoRefusals()
{
    QFETCH(TavoSetup, setup);
    QFETCH(TavoCall, call);

    TaVoConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    auto s = antenna(1);
    setup(*s);
    call(encoder, s);
    // A configuration is an LED message followed by the block. For rows whose fault lies in the
    // block, this also demands that the LED message was held back until the block had been
    // checked.
    QVERIFY2(rec.sent.isEmpty(), qPrintable(hex(rec.sent)));
    QCOMPARE(rec.refusals.size(), 1);
    // The wording is part of what is tested: the user must be told that the device received
    // nothing.
    QVERIFY(rec.refusals.first().contains(QStringLiteral("nothing was sent")));
}

void TestHeadstageEncoders::blockLayoutFromVersion_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QString>("layout");

    QTest::newRow("2.5.0") << QByteArray("\x02\x05\x00", 3) << "HeadstageEncoderV2";
    QTest::newRow("3.0.0") << QByteArray("\x03\x00\x00", 3) << "HeadstageEncoderV2";
    QTest::newRow("2.4.9") << QByteArray("\x02\x04\x09", 3) << "HeadstageEncoder";
    // A minor number of 9 must not outweigh the major number 1; comparing the minor number alone
    // would choose the second layout here.
    QTest::newRow("1.9.0") << QByteArray("\x01\x09\x00", 3) << "HeadstageEncoder";
    QTest::newRow("0.1.0: none") << QByteArray("\x00\x01\x00", 3) << "";
    // As a signed byte FF is -1 and gives no layout. Read as 255 it would count as newer than 2.5
    // and select the second one.
    QTest::newRow("major read signed: none") << QByteArray("\xFF\x05\x00", 3) << "";
    QTest::newRow("short reply: none") << QByteArray("\x02", 1) << "";
}

void TestHeadstageEncoders::blockLayoutFromVersion()
{
    QFETCH(QByteArray, version);
    QFETCH(QString, layout);

    TaVoConsoleUSBEncoder encoder;
    // Starts from a version that has a layout, so the rows expecting none prove that an unusable
    // version clears the earlier choice and does not merely leave it in place.
    encoder.setHeadstageVersion(QByteArray("\x02\x05\x00", 3));
    encoder.setHeadstageVersion(version);
    const auto block = encoder.getHeadstageEncoder();
    // The layout is told by the run-time class name, so renaming an encoder class means changing
    // the table.
    QCOMPARE(block ? QString::fromLatin1(block->metaObject()->className()) : QString(), layout);
}

// Covers the cases that stay silent: no version, a version without a layout, and a settings record
// of another kind. The two checks at the end cover all these calls together, so any single message
// or refusal fails the test.
void TestHeadstageEncoders::noConfigurationWithoutVersion()
{
    TaVoConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    encoder.sendHeadstageConfiguration(antenna(1));
    encoder.setHeadstageVersion(QByteArray("\x00\x01\x00", 3));
    encoder.sendHeadstageConfiguration(antenna(1));
    // Not a headstage record: nothing, without a message.
    encoder.setHeadstageVersion(QByteArray("\x02\x05\x00", 3));
    encoder.sendHeadstageConfiguration(QSharedPointer<IntanSettings>::create());
    encoder.sendLedStop(QSharedPointer<IntanSettings>::create());
    QVERIFY(rec.sent.isEmpty());
    QVERIFY(rec.refusals.isEmpty());
}

void TestHeadstageEncoders::intanGoldenBytes_data()
{
    QTest::addColumn<IntanSetup>("setup");
    QTest::addColumn<int>("startingMethod");
    QTest::addColumn<Messages>("expected");

    // Shared by rows that leave the other settings at their defaults; the generic IntanSetup
    // signature is kept so that it converts directly.
    const auto rate20k = [](IntanSettings&, AInGlobalSettings& g, TimeSeriesProperties&) { g.setAcquisitionRate(20000); };
    // The D5 messages are register writes, number then value: 12 and 13 for the lower cut-off, 8
    // to 11 for the upper. D4 holds the conversion period and the electrode count: 25000000 /
    // (20000 x 8) = 156.25, sent as 156 (00 9C), then 08. The 82 message ends with the electrode
    // mask.
    QTest::newRow("defaults at 20000 Hz: nine messages")
        << IntanSetup(rate20k) << int(nsConsoleDevices::LiveStart)
        << list({"D5 01 0C 19", "D5 01 0D 00", "D5 01 08 11", "D5 01 09 00", "D5 01 0A 10", "D5 01 0B 00",
                 "D4 01 28 00 9C 08 00", "82 01 00 01 00 00 03 E8 00 01 00 00 00 00 00 FF 00 00"});
    QTest::newRow("one electrode (9) at 30000 Hz")
        << IntanSetup([](IntanSettings& s, AInGlobalSettings& g, TimeSeriesProperties&) {
               // One electrode at 30000 Hz: 25000000 / 30000 = 833.3, sent as 833 (03 41).
               g.setAcquisitionRate(30000);
               s.setElectrodes({9});
           })
        << int(nsConsoleDevices::RecordStart)
        << list({"D5 01 0C 19", "D5 01 0D 00", "D5 01 08 11", "D5 01 09 00", "D5 01 0A 10", "D5 01 0B 00",
                 "D4 01 28 03 41 01 00", "82 01 00 01 00 00 03 E8 00 01 00 00 00 00 00 00 02 00"});
    QTest::newRow("time series with time ON 0, gated on line 3, 0.1 Hz and 20000 Hz")
        << IntanSetup([](IntanSettings& s, AInGlobalSettings& g, TimeSeriesProperties& t) {
               g.setAcquisitionRate(20000);
               g.setTriggerMode(nsConsoleDevices::GatedTrigger);
               g.setTriggerSource(nsConsoleDevices::DigitalIOTrigger3);
               s.setElectrodes({0, 9});
               s.setLowCutoffFreqPre(0.1);
               s.setHighCutoffFreqPre(20000.0);
               // A time series sends the 0 as it is; the last row shows a live start replacing the
               // same 0 by 1.
               t.timeOnMs = 0;
               t.numberOfSeries = 3;
               t.delayBetweenSeriesMs = 70000;
           })
        << int(nsConsoleDevices::TimeSeriesStart)
        << list({"D5 01 0C 10", "D5 01 0D 7C", "D5 01 08 08", "D5 01 09 00", "D5 01 0A 04", "D5 01 0B 00",
                 "D4 01 28 02 71 02 00", "82 01 83 00 00 00 00 00 00 03 00 01 11 70 00 01 02 00"});
    QTest::newRow("live start with time ON 0 sends 1")
        << IntanSetup([](IntanSettings&, AInGlobalSettings& g, TimeSeriesProperties& t) {
               g.setAcquisitionRate(20000);
               t.timeOnMs = 0;
           })
        << int(nsConsoleDevices::LiveStart)
        << list({"D5 01 0C 19", "D5 01 0D 00", "D5 01 08 11", "D5 01 09 00", "D5 01 0A 10", "D5 01 0B 00",
                 "D4 01 28 00 9C 08 00", "82 01 00 01 00 00 00 01 00 01 00 00 00 00 00 FF 00 00"});
}

void TestHeadstageEncoders::intanGoldenBytes()
{
    QFETCH(IntanSetup, setup);
    QFETCH(int, startingMethod);
    QFETCH(Messages, expected);

    IntanConsoleEncoder encoder;
    Recorder rec(encoder);
    auto series = QSharedPointer<TimeSeriesProperties>::create();
    encoder.setTimeSeriesProperties(series);
    auto s = QSharedPointer<IntanSettings>::create();
    // The encoder already holds the series and the global settings when they are changed here, so
    // the rows also rely on both being read when the command is encoded and not when they were
    // handed over.
    setup(*s, *encoder.globalSettings().intan(), *series);
    encoder.encodeProgramCommand(s, startingMethod);
    QVERIFY2(rec.refusals.isEmpty(), qPrintable(rec.refusals.join('\n')));
    QVERIFY2(rec.sent == expected, qPrintable(hex(rec.sent) + "\n--- expected\n" + hex(expected)));

    // Cleared so that the stop command is compared alone; it is the same three bytes whatever the
    // row set up.
    rec.sent.clear();
    encoder.sendStopCommand(s);
    QVERIFY(rec.sent == list({"47 01 00"}));
}

void TestHeadstageEncoders::intanRefusals_data()
{
    QTest::addColumn<IntanSetup>("setup");

    QTest::newRow("no electrode") << IntanSetup([](IntanSettings& s, AInGlobalSettings&, TimeSeriesProperties&) {
        s.setElectrodes({});
    });
    QTest::newRow("electrode 16") << IntanSetup([](IntanSettings& s, AInGlobalSettings&, TimeSeriesProperties&) {
        s.setElectrodes({0, 16});
    });
    // The mask cannot reveal a repeat: {1, 1} sets one bit, while the electrode count sent beside
    // it would be 2.
    QTest::newRow("electrode twice") << IntanSetup([](IntanSettings& s, AInGlobalSettings&, TimeSeriesProperties&) {
        s.setElectrodes({1, 1});
    });
    QTest::newRow("lower cut-off not in the table")
        << IntanSetup([](IntanSettings& s, AInGlobalSettings&, TimeSeriesProperties&) { s.setLowCutoffFreqPre(42.0); });
    QTest::newRow("upper cut-off not in the table")
        << IntanSetup([](IntanSettings& s, AInGlobalSettings&, TimeSeriesProperties&) { s.setHighCutoffFreqPre(750.0); });
    QTest::newRow("rate 0") << IntanSetup([](IntanSettings&, AInGlobalSettings& g, TimeSeriesProperties&) {
        g.setAcquisitionRate(0);
    });
    // 25000000 / 300 is about 83333, which does not fit the 16-bit period. One electrode gives the
    // longest period at a given rate.
    QTest::newRow("conversion period beyond 16 bits")
        << IntanSetup([](IntanSettings& s, AInGlobalSettings& g, TimeSeriesProperties&) {
               g.setAcquisitionRate(300);
               s.setElectrodes({3});
           });
    QTest::newRow("70000 series") << IntanSetup([](IntanSettings&, AInGlobalSettings&, TimeSeriesProperties& t) {
        t.numberOfSeries = 70000;
    });
    QTest::newRow("negative series time") << IntanSetup([](IntanSettings&, AInGlobalSettings&, TimeSeriesProperties& t) {
        t.timeOnMs = -1;
    });
    QTest::newRow("trigger source 200") << IntanSetup([](IntanSettings&, AInGlobalSettings& g, TimeSeriesProperties&) {
        g.setTriggerSource(nsConsoleDevices::TriggerSource(200));
    });
}

void TestHeadstageEncoders::intanRefusals()
{
    QFETCH(IntanSetup, setup);

    IntanConsoleEncoder encoder;
    Recorder rec(encoder);
    auto series = QSharedPointer<TimeSeriesProperties>::create();
    encoder.setTimeSeriesProperties(series);
    // Set before the row's setup runs, so the rows about the rate can still replace it.
    encoder.globalSettings().intan()->setAcquisitionRate(20000);
    auto s = QSharedPointer<IntanSettings>::create();
    setup(*s, *encoder.globalSettings().intan(), *series);
    encoder.encodeProgramCommand(s, nsConsoleDevices::LiveStart);
    QVERIFY2(rec.sent.isEmpty(), qPrintable(hex(rec.sent)));
    QCOMPARE(rec.refusals.size(), 1);
}

void TestHeadstageEncoders::intanMaskAndTables()
{
    // Electrodes 0 to 7 fill bits 16 to 23, and 8 to 15 fill bits 8 to 15. So {0, 9} is 0x00010000
    // + 0x00000200.
    QCOMPARE(IntanConsoleEncoder::electrodeMask({0, 1, 2, 3, 4, 5, 6, 7}), 0x00FF0000);
    QCOMPARE(IntanConsoleEncoder::electrodeMask({0, 9}), 0x00010200);
    QCOMPARE(IntanConsoleEncoder::electrodeMask({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}), 0x00FFFF00);
    // Listed twice, an electrode still sets one bit.
    QCOMPARE(IntanConsoleEncoder::electrodeMask({9, 9}), 0x00000200);

    IntanConsoleEncoder encoder;
    QCOMPARE(encoder.lowerBandwidthRegisters(0.1), QVector<int>({16, 124}));
    QCOMPARE(encoder.lowerBandwidthRegisters(7.5), QVector<int>({18, 1}));
    QCOMPARE(encoder.upperBandwidthRegisters(1000), QVector<int>({46, 2, 30, 3}));
    // A cut-off missing from the table gives an empty list and no nearest match; callers must
    // check for that before using the registers.
    QVERIFY(encoder.upperBandwidthRegisters(200).isEmpty());

    Recorder rec(encoder);
    // Register 13 is listed first but 12 goes out first: writes leave in ascending register order,
    // not in the order given.
    encoder.writeRegisters({{13, 124}, {12, 16}});
    QVERIFY(rec.sent == list({"D5 01 0C 10", "D5 01 0D 7C"}));
    rec.sent.clear();
    // 256 does not fit the value byte, and the valid write to register 9 is withheld with it: a
    // set goes out whole or not at all. The next call does the same for a register number over
    // 255. Each call adds one refusal, hence the 2 below.
    encoder.writeRegisters({{8, 256}, {9, 1}});
    encoder.writeRegisters({{300, 1}});
    QVERIFY(rec.sent.isEmpty());
    QCOMPARE(rec.refusals.size(), 2);
}

void TestHeadstageEncoders::intanD6ThenC6()
{
    IntanConsoleEncoder encoder;
    Recorder rec(encoder);
    encoder.setParameterByte(0x2A);
    encoder.send_D6();
    // On return from send_D6() only the first message is out. The second comes later from the
    // event loop, which QTRY_COMPARE keeps running while it waits, and carries the same parameter
    // byte.
    QVERIFY(rec.sent == list({"D6 01 2A"}));
    QTRY_COMPARE(rec.sent.size(), 2);
    QVERIFY(rec.sent.last() == bytes("C6 01 2A"));
}

// Runs without a GUI but still creates the application object, which the delayed message in
// intanD6ThenC6() needs for its event loop.
QTEST_GUILESS_MAIN(TestHeadstageEncoders)
#include "test_headstageencoders.moc"
