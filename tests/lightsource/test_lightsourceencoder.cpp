// Command bytes of both light-source command sets, checked against tables worked out from the
// command layouts; currents at and beyond the channel's limit; settings that do not fit their
// fields are refused whole; and a seeded run of random settings through both encoders.
#include <QRandomGenerator>
#include <QtTest>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "lightsource/LightSourceUSBEncoder.h"
#include "tests/lightsource/LightSourceRecords.h"

using nsLightSources::PulseSettings;
using nsLightSources::Settings;
using Bytes = QVector<quint8>;
using Report = LightSourceUSBEncoder::Report;


namespace {
// Compares the messages of two light-source encoders, LightSourceUSBEncoder and
// LightSourceUSBEncoderDeprecated, byte by byte with expected values. Settings built here and by
// pulseRow go through an encoder, and slice, littleEndian or bigEndian pick out the fields to
// compare. The current set sends multi-byte fields low byte first and times in milliseconds; the
// deprecated set sends them high byte first, with sequence times in ticks of 60000 per
// millisecond. Two outcomes are kept apart throughout: a current above the limit is cut and noted
// in the Report, while a value that does not fit its field empties the whole result.
Settings channel(int type, int maxCurrent, int current, bool overdrive = false, bool lowPower = false, int index = 2)
{
    Settings s;
    s.lightType = type;
    s.maxCurrent = maxCurrent;
    s.current = current;
    s.overdrive = overdrive;
    s.isLowPower = lowPower;
    s.channelIndex = index;
    return s;
}

Bytes slice(const Bytes& msg, int offset, int size)
{
    // mid() shortens its result at the end of the message, so a message that is too short shows up
    // as a failed comparison and not as an access out of range.
    return msg.mid(offset, size);
}

quint64 littleEndian(const Bytes& msg, int offset, int size)
{
    quint64 v = 0;
    // Starts at the last byte, which is the most significant: E8 03 is read as 0x03E8, or 1000.
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | msg.at(offset + i);
    return v;
}

quint64 bigEndian(const Bytes& msg, int offset, int size)
{
    quint64 v = 0;
    // Starts at the first byte, which is the most significant: 07 D0 is read as 0x07D0, or 2000.
    for (int i = 0; i < size; ++i)
        v = (v << 8) | msg.at(offset + i);
    return v;
}

QList<int> codes(const QList<Bytes>& messages)
{
    QList<int> list;
    // An empty message becomes -1, so it cannot be mistaken for a command code and fails the
    // comparison visibly.
    for (const auto& m : messages)
        list.append(m.isEmpty() ? -1 : m.first());
    return list;
}
} // namespace

class TestLightSourceEncoder : public QObject
{
    Q_OBJECT

private slots:
    // Settings travel through the data tables as QVariant, so the types must be registered before
    // any _data slot runs.
    void initTestCase() { nsLightSources::registerLightSourceMetaTypes(); }

    void currentCommand_data();
    void currentCommand();
    void singleCommands();
    void updateLists_data();
    void updateLists();
    void startLists_data();
    void startLists();

    void squareSequence();
    void complexSequence();
    void complexRowsAreClamped();

    void deprecatedSquareSequence();
    void deprecatedComplexSequence();
    void deprecatedRowCurrents_data();
    void deprecatedRowCurrents();

    void refusals_data();
    void refusals();
    void emptyComplexSequenceSendsNothing();

    void randomSettingsNeverWrap();
};

// ---------------------------------------------------------------------------------------------

void TestLightSourceEncoder::currentCommand_data()
{
    // The expected bytes are the code 5, the channel, the raw current low byte first, and the
    // low-power flag. Raw is current × 4000 / full scale, so 500 mA on 2000 gives 1000 = 0x03E8,
    // sent as E8 03.
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<Bytes>("expected");
    QTest::addColumn<bool>("clamped");

    // LED type 0: full scale 2000 mA; without overdrive the limit is 1000 mA.
    QTest::newRow("500 mA on 2000") << channel(0, 2000, 500) << Bytes{5, 2, 0xE8, 0x03, 0} << false;
    // Low power uses a full scale of 200 mA: 150 × 4000 / 200 = 3000 = 0x0BB8, and the last byte
    // is set.
    QTest::newRow("low power 150 mA") << channel(0, 2000, 150, false, true) << Bytes{5, 2, 0xB8, 0x0B, 1} << false;
    QTest::newRow("type 19 on 1350") << channel(19, 1350, 1350, true) << Bytes{5, 2, 0xA0, 0x0F, 0} << false;
    // 1 × 4000 / 300 is 13.33 and is rounded up to 14. The deprecated row current cuts the same
    // value to 13.
    QTest::newRow("1 mA on 300 rounds up") << channel(2, 300, 1, true) << Bytes{5, 2, 14, 0, 0} << false;
    // For type 20 a requested current is replaced by 0 and counts as clamped. Type 15 below asks
    // for 0 from the start, so nothing is clamped.
    QTest::newRow("type 20 sends 0") << channel(20, 500, 300, true) << Bytes{5, 2, 0, 0, 0} << true;
    QTest::newRow("type 15 sends 0") << channel(15, 1, 0, true) << Bytes{5, 2, 0, 0, 0} << false;
    QTest::newRow("at the limit") << channel(0, 2000, 1000) << Bytes{5, 2, 0xD0, 0x07, 0} << false;
    QTest::newRow("1500 without overdrive") << channel(0, 2000, 1500) << Bytes{5, 2, 0xD0, 0x07, 0} << true;
    QTest::newRow("overdrive at full scale") << channel(0, 2000, 2000, true) << Bytes{5, 2, 0xA0, 0x0F, 0} << false;
    QTest::newRow("overdrive beyond") << channel(0, 2000, 2001, true) << Bytes{5, 2, 0xA0, 0x0F, 0} << true;
    // Unlimited, 60000 mA would be raw 120000, more than two bytes hold, so the limit has to be
    // applied before the conversion.
    QTest::newRow("60000 mA does not wrap") << channel(0, 2000, 60000, true) << Bytes{5, 2, 0xA0, 0x0F, 0} << true;
    QTest::newRow("low power 500") << channel(0, 2000, 500, false, true) << Bytes{5, 2, 0xA0, 0x0F, 1} << true;
    // Low power wins over overdrive: the limit is 200 mA and not 2000, and 200 itself is still
    // within it.
    QTest::newRow("low power at 200") << channel(0, 2000, 200, true, true) << Bytes{5, 2, 0xA0, 0x0F, 1} << false;
    // The smaller of the two limits counts: the head allows 150 mA, so 180 is cut to 150, which is
    // raw 3000 on the 200 mA scale.
    QTest::newRow("low power on a 150 mA head")
        << channel(8, 150, 180, false, true) << Bytes{5, 2, 0xB8, 0x0B, 1} << true;
    // A negative current is raised to 0 and reported as clamped; it is not refused.
    QTest::newRow("negative") << channel(0, 2000, -5) << Bytes{5, 2, 0, 0, 0} << true;
    // The stated maximum of 700 mA lies above the 300 mA full scale of type 2, so the raw value
    // stops at 4000.
    QTest::newRow("laser limit above its full scale")
        << channel(2, 700, 500, true) << Bytes{5, 2, 0xA0, 0x0F, 0} << true;
    // With a maximum of 0 there is no full scale to divide by either, and the raw current is 0.
    QTest::newRow("no limit known") << channel(12, 0, 100) << Bytes{5, 2, 0, 0, 0} << true;
}

void TestLightSourceEncoder::currentCommand()
{
    QFETCH(Settings, settings);
    QFETCH(bool, clamped);
    LightSourceUSBEncoder encoder;
    Report report;
    QTEST(encoder.encodeCurrent(settings, &report), "expected");
    // Clamping is only reported: the command still goes out with the lower current, and
    // isRefused() stays false.
    QCOMPARE(!report.clampedCurrents.isEmpty(), clamped);
    QVERIFY(!report.isRefused());
    // The current-update list is that one command.
    QTEST(encoder.encodeSettingUpdate(settings, nsLightSources::CurrentUpdate).value(0), "expected");
}

void TestLightSourceEncoder::singleCommands()
{
    LightSourceUSBEncoder encoder;
    Settings s = channel(0, 2000, 0, true, false, 3);
    s.mode = 4;
    s.triggerMode = 2;
    s.ttlOutput = true;
    // The bytes are code, channel, mode and trigger mode. The CW and TTL starts give the same
    // command for the same setting.
    QCOMPARE(encoder.encodeMode(s), (Bytes{3, 3, 4, 2}));
    QCOMPARE(encoder.encodeCwStart(s), (Bytes{3, 3, 4, 2}));
    QCOMPARE(encoder.encodeTtlStart(s), (Bytes{3, 3, 4, 2}));
    QCOMPARE(encoder.encodeOverdrive(s), (Bytes{20, 1, 3, 2}));
    // The output flag is sent inverted: true gives 0 and false gives 1.
    QCOMPARE(encoder.encodeTtlOutput(s), (Bytes{30, 3, 0}));
    QCOMPARE(encoder.encodeChannelInfoQuery(s), (Bytes{19, 3}));
    QCOMPARE(LightSourceUSBEncoder::encodeStop(s), (Bytes{16, 3}));
    s.overdrive = false;
    s.ttlOutput = false;
    QCOMPARE(encoder.encodeOverdrive(s), (Bytes{20, 0, 3, 2}));
    QCOMPARE(encoder.encodeTtlOutput(s), (Bytes{30, 3, 1}));
    QCOMPARE(LightSourceUSBEncoder::encodeInterlockQuery(), (Bytes{29, 0}));
    // This command carries its value high byte first, unlike the current: 2520 = 0x09D8 goes out
    // as 09 D8.
    QCOMPARE(LightSourceUSBEncoder::encodeDriverParameter(1, 2520), (Bytes{31, 1, 0x09, 0xD8}));

    // Scope inputs are addressed by their number minus one.
    Settings scope = channel(15, 1, 0, false, false, 1);
    scope.mode = 6;
    QCOMPARE(encoder.encodeMode6Start(scope), (Bytes{6, 0}));
    // For type 15 the stop uses code 7 and the lowered channel number, where other types use code
    // 16 and the index itself.
    QCOMPARE(LightSourceUSBEncoder::encodeStop(scope), (Bytes{7, 0}));
    scope.channelIndex = 0;
    // Index 0 minus one goes out as the byte 255, the low byte of -1, and is not refused.
    QCOMPARE(encoder.encodeMode6Start(scope), (Bytes{6, 255}));
    QCOMPARE(LightSourceUSBEncoder::encodeStop(scope), (Bytes{7, 255}));

    // Values beyond their byte are refused, not wrapped.
    Report report;
    // The two value bytes hold at most 65535, so 70000 yields an empty command and a reason in the
    // report.
    QVERIFY(LightSourceUSBEncoder::encodeDriverParameter(1, 70000, &report).isEmpty());
    QVERIFY(report.isRefused());
    // The parameter number has a single byte, so 256 is the first one refused. The report is
    // optional and the refusal works without it.
    QVERIFY(LightSourceUSBEncoder::encodeDriverParameter(256, 1).isEmpty());
    s.mode = 300;
    QVERIFY(encoder.encodeMode(s).isEmpty());
}

void TestLightSourceEncoder::updateLists_data()
{
    QTest::addColumn<int>("updateType");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("current") << 0 << QList<int>{5};
    // Options leave out command 3, the mode command, so changing them does not set the mode again.
    QTest::newRow("options") << 2 << QList<int>{20, 5, 30};
    QTest::newRow("full") << 1 << QList<int>{30, 3, 20, 5};
    // A value outside the known types is treated like a full update, so nothing is left out.
    QTest::newRow("any other value") << 7 << QList<int>{30, 3, 20, 5};
}

// Both encoders must send the same commands in the same order here; they differ in the sequence
// messages.
void TestLightSourceEncoder::updateLists()
{
    QFETCH(int, updateType);
    Settings s = channel(0, 2000, 500);
    s.mode = 1;
    LightSourceUSBEncoder current;
    LightSourceUSBEncoderDeprecated old;
    QTEST(codes(current.encodeSettingUpdate(s, nsLightSources::UpdateTypes(updateType))), "expected");
    QTEST(codes(old.encodeSettingUpdate(s, nsLightSources::UpdateTypes(updateType))), "expected");

    // A setting refused in one of its commands sends none of them.
    s.channelIndex = 256;
    // 256 does not fit the channel byte. The list is built whole or not at all, so the box never
    // receives half of a setting.
    Report report;
    QVERIFY(current.encodeSettingUpdate(s, nsLightSources::UpdateTypes(updateType), &report).isEmpty());
    QVERIFY(report.isRefused());
}

void TestLightSourceEncoder::startLists_data()
{
    // The last two columns are the length of the first message in the current and the deprecated
    // set: 42 against 64 bytes for a square train, 42 against 32 for a complex row.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("oldLength");
    QTest::newRow("off") << 0 << QList<int>{} << 0 << 0;
    QTest::newRow("CW") << 1 << QList<int>{3} << 4 << 4;
    QTest::newRow("TTL") << 2 << QList<int>{3} << 4 << 4;
    QTest::newRow("analog") << 3 << QList<int>{3} << 4 << 4;
    QTest::newRow("square") << 4 << QList<int>{10} << 42 << 64;
    QTest::newRow("complex, two rows") << 5 << QList<int>{13, 13} << 42 << 32;
    QTest::newRow("scope") << 6 << QList<int>{6} << 2 << 2;
    // Modes without a start command give an empty list. The same holds for off and for external
    // control.
    QTest::newRow("mode 7") << 7 << QList<int>{} << 0 << 0;
    QTest::newRow("external control") << 10 << QList<int>{} << 0 << 0;
}

void TestLightSourceEncoder::startLists()
{
    QFETCH(int, mode);
    QFETCH(int, length);
    QFETCH(int, oldLength);
    Settings s = channel(0, 2000, 500, false, false, 1);
    s.mode = mode;
    // One row is added but two messages are expected in mode 5, because a default Settings already
    // holds a row.
    s.sequences.append(pulseRow(0, 100, 10, 20, 1, 1));
    LightSourceUSBEncoder current;
    LightSourceUSBEncoderDeprecated old;
    const auto messages = current.encodeStart(s);
    const auto oldMessages = old.encodeStart(s);
    QTEST(codes(messages), "expected");
    QTEST(codes(oldMessages), "expected");
    // Modes that send nothing have no first message, and first() on an empty list is not allowed.
    if (!messages.isEmpty()) {
        QCOMPARE(messages.first().size(), length);
        QCOMPARE(oldMessages.first().size(), oldLength);
    }
    // For modes 1 to 3 the start is the plain mode command: code, channel 1, the mode, and trigger
    // mode 0.
    if (mode >= 1 && mode <= 3)
        QCOMPARE(messages.first(), (Bytes{3, 1, quint8(mode), 0}));
}

// ---------------------------------------------------------------------------------------------

void TestLightSourceEncoder::squareSequence()
{
    Settings s = channel(0, 2000, 500);
    s.triggerMode = 1;
    s.pulse = pulseRow(0, 500, 50.0, 100.0, 3, 10, 300, 1000);
    LightSourceUSBEncoder encoder;
    Bytes expected(42, 0);
    // The E8 03 at byte 2 is the 1000 ms starting delay, not the current, although 500 mA would
    // also be raw 1000. Then come the 300 ms between sequences (2C 01), 50 ms on, 50 ms off, both
    // edges, 3 sequences and 10 pulses. The last byte shown, 6, is the trigger code.
    const Bytes head = {10, 2, 0xE8, 0x03, 0, 0, 0x2C, 0x01, 0, 0, 50, 0, 0, 0, 50, 0, 0, 0,
                        0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 10, 0, 6};
    std::copy(head.begin(), head.end(), expected.begin());
    QCOMPARE(encoder.encodeSquareSequence(s), expected);

    // Edges come out of the on-time; the off-time keeps the period.
    s.pulse.risingTimeInMs = 5;
    s.pulse.fallingTimeInMs = 5;
    const Bytes msg = encoder.encodeSquareSequence(s);
    // On time is 50 - (5 + 5) = 40 ms. The off time stays 100 - 50 = 50 ms, so edges and pulse
    // still fill the 100 ms period.
    QCOMPARE(slice(msg, 10, 4), (Bytes{40, 0, 0, 0}));
    QCOMPARE(slice(msg, 14, 4), (Bytes{50, 0, 0, 0}));
    QCOMPARE(slice(msg, 18, 8), (Bytes{5, 0, 0, 0, 5, 0, 0, 0}));

    // Fractions are cut: 50.7 - 10 → 40; 100.2 - (40 + 10) → 50.
    s.pulse.timeOnInMs = 50.7;
    s.pulse.periodInMs = 100.2;
    QCOMPARE(slice(encoder.encodeSquareSequence(s), 10, 8), (Bytes{40, 0, 0, 0, 50, 0, 0, 0}));
}

void TestLightSourceEncoder::complexSequence()
{
    Settings s = channel(0, 2000, 0, true, false, 1);
    s.triggerMode = 2;
    // The two rows differ in almost every field, including the starting delay (1000 and 77), so a
    // byte taken from the wrong row shows up.
    s.sequences = {pulseRow(1, 500, 128.0, 200.0, 2, 3, 20, 1000), pulseRow(5, 1000, 300.9, 400.0, 1, 1, 0, 77)};
    LightSourceUSBEncoder encoder;
    const auto messages = encoder.encodeComplexSequence(s);
    QCOMPARE(messages.size(), 2);

    Bytes first(42, 0);
    // After code, channel, row index and pulse type come raw 1000 for 500 mA, 20 ms between
    // sequences, 128 ms on, 200 - 128 = 72 ms off, 2 sequences and 3 pulses.
    const Bytes firstRow = {13, 1, 0, 1, 0xE8, 0x03, 20, 0, 0, 0, 128, 0, 0, 0, 72, 0, 0, 0, 2, 0, 3, 0};
    std::copy(firstRow.begin(), firstRow.end(), first.begin());
    first[34] = 0xE8; // the first row's starting delay, in every message
    first[35] = 0x03;
    first[38] = 7; // gated
    first[39] = 2; // rows
    QCOMPARE(messages.at(0), first);

    // The second message: the same header, its own row bytes, nothing left of the first row.
    Bytes second = first;
    // 300.9 ms is cut to 300 (2C 01), and the off time is taken from the cut value: 400 - 300 =
    // 100. The row's own starting delay of 77 does not appear anywhere.
    const Bytes secondRow = {1, 5, 0xD0, 0x07, 0, 0, 0, 0, 0x2C, 0x01, 0, 0, 100, 0, 0, 0, 1, 0, 1, 0};
    // Replaces bytes 2 to 21 only, so code and channel before them and the shared bytes from 34 on
    // must equal those of the first message.
    std::copy(secondRow.begin(), secondRow.end(), second.begin() + 2);
    QCOMPARE(messages.at(1), second);
}

// Each row is limited on its own. A row above the limit is cut without affecting its neighbour and
// without refusing the sequence.
void TestLightSourceEncoder::complexRowsAreClamped()
{
    Settings s = channel(0, 2000, 0, true);
    s.sequences = {pulseRow(0, 5000, 10, 20, 1, 1), pulseRow(0, 600, 10, 20, 1, 1)};
    LightSourceUSBEncoder encoder;
    Report report;
    const auto messages = encoder.encodeComplexSequence(s, &report);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(slice(messages.at(0), 4, 2), (Bytes{0xA0, 0x0F})); // the limit, 2000 mA
    QCOMPARE(slice(messages.at(1), 4, 2), (Bytes{0xB0, 0x04})); // 600 mA, raw 1200
    // One entry per row that was cut: 5000 mA is listed, 600 mA is not.
    QCOMPARE(report.clampedCurrents.size(), 1);

    // Without overdrive the limit is half of the maximum.
    s.overdrive = false;
    // The 5000 mA row is now cut to 1000 mA, which is raw 1000 × 4000 / 2000 = 2000.
    QCOMPARE(LightSourceUSBEncoder::rowCurrentToRaw(s, 0), 2000);
    // A row that does not exist stands for the setting's own current.
    s.current = 250;
    QCOMPARE(LightSourceUSBEncoder::rowCurrentToRaw(s, 9), 500);
}

// ---------------------------------------------------------------------------------------------

void TestLightSourceEncoder::deprecatedSquareSequence()
{
    Settings s = channel(0, 2000, 500, false, false, 4);
    s.triggerMode = 1;
    s.pulse = pulseRow(0, 500, 50.0, 100.0, 3, 10, 2, 1);
    s.pulse.isSmoothed = true;
    LightSourceUSBEncoderDeprecated encoder;
    const Bytes msg = encoder.encodeSquareSequence(s);
    QCOMPARE(msg.size(), 64);
    QCOMPARE(slice(msg, 0, 3), (Bytes{10, 4, 6}));
    QCOMPARE(slice(msg, 3, 5), (Bytes{0, 0, 0x01, 0xD4, 0xC0}));   // 2 ms = 120000 ticks
    QCOMPARE(slice(msg, 8, 3), (Bytes{0, 0, 10}));
    QCOMPARE(slice(msg, 11, 5), (Bytes{0, 0, 0x2D, 0xC6, 0xC0})); // off: 3 000 000 ticks
    QCOMPARE(slice(msg, 16, 5), (Bytes{0, 0, 0x2D, 0xC6, 0xC0})); // on: the same
    QCOMPARE(slice(msg, 21, 4), (Bytes{0, 0, 0, 3}));
    QCOMPARE(slice(msg, 25, 5), (Bytes{0, 0, 0, 0xEA, 0x60}));    // 1 ms
    // The smoothed flag has a byte of its own and leaves the times unchanged.
    QCOMPARE(int(msg.at(33)), 1);
    // Nothing follows the fall time, whose three bytes end at 39, so the rest of the 64 bytes must
    // be zero.
    QCOMPARE(msg.mid(40), Bytes(24, 0));

    s.pulse.risingTimeInMs = 5;
    const Bytes edged = encoder.encodeSquareSequence(s);
    QCOMPARE(slice(edged, 34, 3), (Bytes{0x04, 0x93, 0xE0}));     // 300 000 ticks
    // As in the current set, the edge is taken from the on time: 50 - 5 = 45 ms. With 60000 ticks
    // each, that is 2 700 000.
    QCOMPARE(bigEndian(edged, 16, 5), quint64(45 * 60000));
    // The off time keeps fractions of a millisecond.
    s.pulse.periodInMs = 100.5;
    QCOMPARE(bigEndian(encoder.encodeSquareSequence(s), 11, 5), quint64(50.5 * 60000));

    // 279 ms is the longest edge the 24-bit field holds.
    s.pulse.timeOnInMs = 1000;
    s.pulse.periodInMs = 2000;
    s.pulse.risingTimeInMs = 279;
    // 279 × 60000 = 16 740 000 still fits below 2^24 = 16 777 216, while 280 ms would give 16 800
    // 000 and is refused, as the table of refusals shows.
    QCOMPARE(bigEndian(encoder.encodeSquareSequence(s), 34, 3), quint64(279 * 60000));
}

void TestLightSourceEncoder::deprecatedComplexSequence()
{
    Settings s = channel(0, 2000, 0, false, false, 1);
    s.triggerMode = 1;
    // One row for each special case: type 1 with a sequence count of 0, type 4, type 5 with a
    // period of 0, and type 2.
    s.sequences = {pulseRow(1, 1000, 128.0, 200.0, 0, 3, 1, 2), pulseRow(4, 100, 40.0, 100.0, 2, 1),
                   pulseRow(5, 100, 10.0, 0.0, 1, 1), pulseRow(2, 100, 64.0, 100.0, 1, 1)};
    LightSourceUSBEncoderDeprecated encoder;
    const auto messages = encoder.encodeComplexSequence(s);
    QCOMPARE(messages.size(), 4);
    for (const auto& m : messages) {
        QCOMPARE(m.size(), 32);
        QCOMPARE(slice(m, 0, 2), (Bytes{13, 1}));
        // The complex message has its own trigger code: 8 for trigger mode 1, where the square
        // message of the same set uses 6.
        QCOMPARE(int(m.at(24)), 8);                                   // triggered, older code
        QCOMPARE(slice(m, 25, 5), (Bytes{0, 0, 0x01, 0xD4, 0xC0}));   // first row's delay, 2 ms
    }
    const Bytes& tri = messages.at(0);
    // Byte 2 packs two values: the row index in the upper three bits (× 32) and the shape from bit
    // 3 up (× 8).
    QCOMPARE(int(tri.at(2)), 0 * 32 + 1 * 8);
    QCOMPARE(slice(tri, 3, 2), (Bytes{0x07, 0xD0}));                  // 1000 mA on 2000: raw 2000
    // The field holds the sequence count minus one, so a count of 0 becomes 0xFFFF. The next row,
    // with 2 sequences, carries 1.
    QCOMPARE(slice(tri, 5, 2), (Bytes{0xFF, 0xFF}));                  // no sequence count
    QCOMPARE(slice(tri, 7, 5), (Bytes{0, 0, 0, 0xEA, 0x60}));
    QCOMPARE(slice(tri, 12, 2), (Bytes{0, 3}));
    QCOMPARE(slice(tri, 14, 5), (Bytes{0, 0, 0, 0xEA, 0x60}));        // 128 ms / 128 steps
    QCOMPARE(bigEndian(tri, 19, 5), quint64(72 * 60000));
    QCOMPARE(int(tri.at(30)), 0);

    const Bytes& delay = messages.at(1);
    QCOMPARE(int(delay.at(2)), 1 * 32);                               // shape bits 0
    QCOMPARE(bigEndian(delay, 5, 2), quint64(1));
    // A row of type 4 with 40 ms on in a 100 ms period carries 20 ms in both time fields, not the
    // 40 and 60 ms of an ordinary pulse.
    QCOMPARE(bigEndian(delay, 14, 5), quint64(20 * 60000));
    QCOMPARE(bigEndian(delay, 19, 5), quint64(20 * 60000));

    const Bytes& cw = messages.at(2);
    QCOMPARE(int(cw.at(2)), 2 * 32);
    QCOMPARE(bigEndian(cw, 14, 5), quint64(10 * 60000));
    // A period of 0 with 10 ms on would leave a negative off time. For type 5 it is sent as 0, and
    // the row is not refused.
    QCOMPARE(bigEndian(cw, 19, 5), quint64(0));

    const Bytes& ramp = messages.at(3);
    QCOMPARE(int(ramp.at(2)), 3 * 32 + 2 * 8);
    // Type 2 is divided into 64 steps and type 1 into 128, so the field holds the time of one step
    // and not of the whole pulse.
    QCOMPARE(bigEndian(ramp, 14, 5), quint64(60000));                 // 64 ms / 64 steps
    QCOMPARE(int(ramp.at(30)), 1);                                    // the last row

    // Two rows: only the second is marked last.
    s.sequences = {pulseRow(0, 10, 10, 20, 1, 1), pulseRow(0, 10, 10, 20, 1, 1)};
    const auto two = encoder.encodeComplexSequence(s);
    QCOMPARE(two.size(), 2);
    QCOMPARE(int(two.at(0).at(30)), 0);
    QCOMPARE(int(two.at(1).at(30)), 1);
    // Eight rows still fit the three-bit index.
    s.sequences = QList<PulseSettings>() << pulseRow(0, 10, 10, 20, 1, 1);
    while (s.sequences.size() < 8)
        s.sequences.append(s.sequences.first());
    const auto eight = encoder.encodeComplexSequence(s);
    QCOMPARE(eight.size(), 8);
    // Index 7 fills the three bits: 7 × 32 = 224. A ninth row would need index 8, so nine rows are
    // refused.
    QCOMPARE(int(eight.at(7).at(2)), 7 * 32);
}

void TestLightSourceEncoder::deprecatedRowCurrents_data()
{
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<int>("rowCurrent");
    QTest::addColumn<int>("raw");
    QTest::newRow("1000 on 2000") << channel(0, 2000, 0) << 1000 << 2000;
    // 13.33 is cut to 13 here, where the current command of the newer set rounds up to 14.
    QTest::newRow("truncated, not rounded up") << channel(2, 300, 0, true) << 1 << 13;
    QTest::newRow("5000 row at the limit") << channel(0, 2000, 0, true) << 5000 << 4000;
    QTest::newRow("without overdrive, half") << channel(0, 2000, 0) << 5000 << 2000;
    // The limit of 200 mA applies but the scale stays at 2000, so the raw value is 200 × 4000 /
    // 2000 = 400 and not 4000.
    QTest::newRow("low power: no low scale, limit 200") << channel(0, 2000, 0, false, true) << 500 << 400;
    QTest::newRow("type 19 on 1350") << channel(19, 1350, 0, true) << 1350 << 4000;
    QTest::newRow("type 20") << channel(20, 300, 0, true) << 100 << 0;
}

void TestLightSourceEncoder::deprecatedRowCurrents()
{
    QFETCH(Settings, settings);
    QFETCH(int, rowCurrent);
    QFETCH(int, raw);
    settings.sequences = {pulseRow(0, rowCurrent, 10, 20, 1, 1)};
    // The raw value is checked twice, from the static helper and in the encoded message, so the
    // two cannot drift apart.
    QCOMPARE(LightSourceUSBEncoderDeprecated::deprecatedRowCurrentToRaw(settings, 0), raw);
    LightSourceUSBEncoderDeprecated encoder;
    const Bytes msg = encoder.encodeComplexSequence(settings).value(0);
    // The raw current has 12 bits, split between the lower half of byte 3 and all of byte 4. The
    // maximum of 4000 = 0x0FA0 fits.
    QCOMPARE(int((msg.at(3) & 0x0F) << 8 | msg.at(4)), raw);
}

// ---------------------------------------------------------------------------------------------

void TestLightSourceEncoder::refusals_data()
{
    QTest::addColumn<bool>("deprecated");
    QTest::addColumn<Settings>("settings");

    // These helpers set the mode as well, because refusals() goes through encodeStart, which picks
    // the command by mode.
    auto square = [](const PulseSettings& p) {
        Settings s = channel(0, 2000, 100);
        s.mode = 4;
        s.pulse = p;
        return s;
    };
    auto complex = [](const QList<PulseSettings>& rows) {
        Settings s = channel(0, 2000, 100, true);
        s.mode = 5;
        s.sequences = rows;
        return s;
    };
    const PulseSettings ok = pulseRow(0, 100, 50, 100, 1, 1);
    // Copies the valid row and changes a single thing in it, so each refusal can only come from
    // the named field.
    auto with = [&](auto change) {
        PulseSettings p = ok;
        change(p);
        return p;
    };
    QList<PulseSettings> rows300;
    for (int i = 0; i < 300; ++i)
        rows300.append(ok);

    // The current set has two bytes for sequence and pulse counts, so 65535 is the largest value;
    // 65536 and 70000 must be refused and not cut to their low bytes.
    QTest::newRow("square: 70000 sequences") << false << square(with([](auto& p) { p.nbOfSequence = 70000; }));
    QTest::newRow("square: 2147480000 sequences")
        << false << square(with([](auto& p) { p.nbOfSequence = 2147480000; }));
    QTest::newRow("square: 65536 pulses") << false << square(with([](auto& p) { p.nbPulsePerSequence = 65536; }));
    QTest::newRow("square: negative delay") << false << square(with([](auto& p) { p.startingDelayInMs = -1; }));
    // The edges need 40 + 20 = 60 ms but the pulse is on for 50, which would leave a negative on
    // time.
    QTest::newRow("square: edges longer than the pulse")
        << false << square(with([](auto& p) { p.risingTimeInMs = 40; p.fallingTimeInMs = 20; }));
    // With 150 ms on in a period of 100, the off time would be -50 ms.
    QTest::newRow("square: on time longer than the period")
        << false << square(with([](auto& p) { p.timeOnInMs = 150; }));
    // Comparisons with NaN are false, so a plain range check written the wrong way round would let
    // it pass.
    QTest::newRow("square: on time not a number") << false << square(with([](auto& p) { p.timeOnInMs = qQNaN(); }));
    QTest::newRow("complex: 300 rows") << false << complex(rows300);
    // The row count travels in one byte, and 256 is the first count that would turn into 0.
    QTest::newRow("complex: 256 rows") << false << complex(rows300.mid(0, 256));
    // The first row is valid and only the second is not, yet the whole sequence is refused and no
    // message for the first row is returned.
    QTest::newRow("complex: row of 65536 sequences")
        << false << complex({ok, with([](auto& p) { p.nbOfSequence = 65536; })});
    QTest::newRow("complex: row with negative period")
        << false << complex({ok, with([](auto& p) { p.periodInMs = -100; })});
    QTest::newRow("complex: pulse type 300") << false << complex({with([](auto& p) { p.pulseType = 300; })});
    Settings wide = square(ok);
    wide.channelIndex = 300;
    QTest::newRow("channel 300") << false << wide;

    QTest::newRow("old square: rise of 280 ms")
        << true << square(with([](auto& p) { p.risingTimeInMs = 280; p.timeOnInMs = 1000; p.periodInMs = 2000; }));
    QTest::newRow("old square: fall of 280 ms")
        << true << square(with([](auto& p) { p.fallingTimeInMs = 280; p.timeOnInMs = 1000; p.periodInMs = 2000; }));
    // 2^40 is 1 099 511 627 776. This delay × 60000 gives 1 099 511 640 000, just above it, while
    // one millisecond less would still fit.
    QTest::newRow("old square: delay over 40 bits of ticks")
        << true << square(with([](auto& p) { p.delayBetweenSequenceInMs = 18325194; }));
    QTest::newRow("old square: 2^24 pulses") << true << square(with([](auto& p) { p.nbPulsePerSequence = 16777216; }));
    // 2e7 ms × 60000 is 1.2e12 ticks, above the 2^40 (about 1.1e12) that the five-byte off time
    // can hold.
    QTest::newRow("old square: period over 40 bits of ticks")
        << true << square(with([](auto& p) { p.periodInMs = 2e7; }));
    QTest::newRow("old complex: 9 rows") << true << complex(rows300.mid(0, 9));
    QTest::newRow("old complex: pulse type 6") << true << complex({with([](auto& p) { p.pulseType = 6; })});
    // The field stores the count minus one, so 65536 sequences would still fit and 65537 is the
    // first count refused.
    QTest::newRow("old complex: 65537 sequences")
        << true << complex({with([](auto& p) { p.nbOfSequence = 65537; })});
    QTest::newRow("old complex: first delay over 40 bits of ticks")
        << true << complex({with([](auto& p) { p.startingDelayInMs = 2000000000; })});
}

void TestLightSourceEncoder::refusals()
{
    QFETCH(bool, deprecated);
    QFETCH(Settings, settings);
    // Both encoders are used through the base class, so the same calls check either set.
    QScopedPointer<LightSourceUSBEncoder> encoder(deprecated ? new LightSourceUSBEncoderDeprecated
                                                             : new LightSourceUSBEncoder);
    Report report;
    QVERIFY(encoder->encodeStart(settings, &report).isEmpty());
    QVERIFY(report.isRefused());
    QVERIFY(report.refusal.contains(QStringLiteral("nothing was sent")));
    // Calls the encoder of the mode directly and without a report: the refusal must not depend on
    // encodeStart or on somebody asking for the reason.
    if (settings.mode == 4)
        QVERIFY(encoder->encodeSquareSequence(settings).isEmpty());
    else
        QVERIFY(encoder->encodeComplexSequence(settings).isEmpty());
}

void TestLightSourceEncoder::emptyComplexSequenceSendsNothing()
{
    Settings s = channel(0, 2000, 100, true);
    s.mode = 5;
    // A default Settings holds one row, so the list has to be emptied explicitly.
    s.sequences.clear();
    LightSourceUSBEncoder current;
    LightSourceUSBEncoderDeprecated old;
    Report report;
    QVERIFY(current.encodeStart(s, &report).isEmpty());
    // An empty sequence counts as a refusal with a reason, so the caller can tell it from a mode
    // that simply has no start command.
    QVERIFY(report.isRefused());
    QVERIFY(old.encodeComplexSequence(s).isEmpty());
}

// ---------------------------------------------------------------------------------------------

void TestLightSourceEncoder::randomSettingsNeverWrap()
{
    // Random settings, many of them beyond what the fields hold: whatever is sent must carry
    // the values asked (or be refused), and no current above the channel's limit.
    QRandomGenerator rng(20261217);
    const QList<int> types = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15, 19, 20, 12};
    // A value listed twice is drawn twice as often, so pulse types 0 and 1 dominate below, while 7
    // tries a type beyond the known ones.
    auto pick = [&](std::initializer_list<int> choices) {
        return *(choices.begin() + rng.bounded(int(choices.size())));
    };
    // One draw in four comes from the large range and the others from the small one, so both valid
    // and oversized values occur often.
    auto someInt = [&](int small, int huge) { return rng.bounded(4) == 0 ? rng.bounded(huge) : rng.bounded(small); };
    auto randomRow = [&]() {
        PulseSettings p;
        p.pulseType = pick({0, 1, 2, 3, 4, 5, 0, 1, 7});
        p.current = someInt(2500, 70000) - (rng.bounded(50) == 0 ? 100 : 0);
        p.risingTimeInMs = someInt(300, 100000);
        p.fallingTimeInMs = someInt(300, 100000);
        p.timeOnInMs = rng.bounded(2000.0) + (rng.bounded(8) == 0 ? 1e7 : 0.0);
        // One row in ten gets a period 500 ms shorter, which can fall below the on time and must
        // then be refused.
        p.periodInMs = p.timeOnInMs + rng.bounded(3000.0) - (rng.bounded(10) == 0 ? 500 : 0);
        p.nbOfSequence = someInt(70000, 2147480000);
        p.nbPulsePerSequence = someInt(70000, 20000000);
        p.delayBetweenSequenceInMs = someInt(100000, 2000000000);
        p.startingDelayInMs = someInt(100000, 2000000000);
        return p;
    };

    LightSourceUSBEncoder current;
    LightSourceUSBEncoderDeprecated old;
    int sent = 0;
    int refused = 0;
    for (int n = 0; n < 3000; ++n) {
        Settings s = channel(types.at(rng.bounded(types.size())), someInt(2500, 70000), someInt(2500, 70000),
                             rng.bounded(2) == 1, rng.bounded(3) == 0, rng.bounded(8));
        s.triggerMode = rng.bounded(3);
        s.pulse = randomRow();
        s.sequences.clear();
        // One case in five has 0 to 299 rows and the rest 1 to 9. That covers the empty list and
        // counts around the old set's limit of 8 and the new set's limit of 255.
        const int rowCount = rng.bounded(5) == 0 ? rng.bounded(300) : 1 + rng.bounded(9);
        for (int i = 0; i < rowCount; ++i)
            s.sequences.append(randomRow());
        const int limit = LightSourceUSBEncoder::currentLimit(s);
        const int scale = LightSourceUSBEncoder::fullScale(s);
        // Rounded up like the encoder's own conversion; a limit cut down here would fail on
        // correct values. A scale of 0 allows only raw 0 and avoids the division.
        const int rawLimit = scale > 0 ? qMin(4000, int(std::ceil(limit * 4000.0 / scale))) : 0;
        const QString where = QStringLiteral("case %1").arg(n);

        // The current command.
        const Bytes cmd5 = current.encodeCurrent(s);
        QVERIFY2(int(littleEndian(cmd5, 2, 2)) <= rawLimit, qPrintable(where));

        // Square trains.
        s.mode = 4;
        for (LightSourceUSBEncoder* encoder : {static_cast<LightSourceUSBEncoder*>(&current),
                                               static_cast<LightSourceUSBEncoder*>(&old)}) {
            Report report;
            const Bytes msg = encoder->encodeSquareSequence(s, &report);
            // An empty message and a refusal must always come together, so no caller can get an
            // empty message without a reason.
            QCOMPARE(msg.isEmpty(), report.isRefused());
            if (msg.isEmpty()) {
                ++refused;
                continue;
            }
            ++sent;
            const PulseSettings& p = s.pulse;
            if (encoder == &current) {
                QCOMPARE(littleEndian(msg, 2, 4), quint64(p.startingDelayInMs));
                QCOMPARE(littleEndian(msg, 6, 4), quint64(p.delayBetweenSequenceInMs));
                QCOMPARE(littleEndian(msg, 18, 4), quint64(p.risingTimeInMs));
                QCOMPARE(littleEndian(msg, 26, 2), quint64(p.nbOfSequence));
                QCOMPARE(littleEndian(msg, 28, 2), quint64(p.nbPulsePerSequence));
                const qint64 on = qint64(p.timeOnInMs - (p.risingTimeInMs + p.fallingTimeInMs));
                // The on time is cut to whole milliseconds only after the edges have been
                // subtracted, in the same order as the encoder.
                QCOMPARE(littleEndian(msg, 10, 4), quint64(on));
            } else {
                // Widened to 64 bits before multiplying: a delay of 100000 ms already gives 6 000
                // 000 000 ticks, too many for an int.
                QCOMPARE(bigEndian(msg, 3, 5), quint64(p.delayBetweenSequenceInMs) * 60000);
                QCOMPARE(bigEndian(msg, 8, 3), quint64(p.nbPulsePerSequence));
                QCOMPARE(bigEndian(msg, 21, 4), quint64(p.nbOfSequence));
                QCOMPARE(bigEndian(msg, 25, 5), quint64(p.startingDelayInMs) * 60000);
                QCOMPARE(bigEndian(msg, 34, 3), quint64(p.risingTimeInMs) * 60000);
                QCOMPARE(bigEndian(msg, 37, 3), quint64(p.fallingTimeInMs) * 60000);
            }
        }

        // Complex sequences.
        s.mode = 5;
        for (LightSourceUSBEncoder* encoder : {static_cast<LightSourceUSBEncoder*>(&current),
                                               static_cast<LightSourceUSBEncoder*>(&old)}) {
            Report report;
            const auto messages = encoder->encodeStart(s, &report);
            QCOMPARE(messages.isEmpty(), report.isRefused());
            if (messages.isEmpty()) {
                ++refused;
                continue;
            }
            ++sent;
            // One message per row, so none may be dropped when a row's current is cut.
            QCOMPARE(messages.size(), s.sequences.size());
            for (int i = 0; i < messages.size(); ++i) {
                const Bytes& m = messages.at(i);
                const PulseSettings& r = s.sequences.at(i);
                if (encoder == &current) {
                    QCOMPARE(int(m.at(2)), i);
                    QCOMPARE(int(m.at(39)), s.sequences.size());
                    QVERIFY2(int(littleEndian(m, 4, 2)) <= rawLimit, qPrintable(where));
                    QCOMPARE(littleEndian(m, 6, 4), quint64(r.delayBetweenSequenceInMs));
                    QCOMPARE(littleEndian(m, 18, 2), quint64(r.nbOfSequence));
                    QCOMPARE(littleEndian(m, 20, 2), quint64(r.nbPulsePerSequence));
                } else {
                    // The old row currents know no low-power scale, so the scale comes from the
                    // light type alone, with 1350 for type 19.
                    const int oldScale = s.lightType == 19 ? 1350 : nsLightSources::lightTypeFullScale.value(s.lightType);
                    // Cut and not rounded up, unlike rawLimit above, because the old conversion
                    // cuts as well.
                    const int oldRawLimit = oldScale > 0 ? qMin(4000, int(limit * 4000.0 / oldScale)) : 0;
                    QCOMPARE(int(m.at(2)) >> 5, i);
                    QVERIFY2(((m.at(3) & 0x0F) << 8 | m.at(4)) <= oldRawLimit, qPrintable(where));
                    // The upper half of byte 3 must stay empty; a raw current of more than 12 bits
                    // would spill into it.
                    QCOMPARE(int(m.at(3)) & 0xF0, 0);
                    // The mask turns the -1 of a zero count into 0xFFFF, the value the encoder
                    // sends for it.
                    QCOMPARE(bigEndian(m, 5, 2), quint64(r.nbOfSequence - 1) & 0xFFFF);
                    QCOMPARE(bigEndian(m, 7, 5), quint64(r.delayBetweenSequenceInMs) * 60000);
                    QCOMPARE(bigEndian(m, 12, 2), quint64(r.nbPulsePerSequence));
                    QCOMPARE(int(m.at(30)), i == messages.size() - 1 ? 1 : 0);
                }
            }
        }
    }
    // The run covers both outcomes.
    QVERIFY(sent > 500);
    // The loop makes 3000 × 2 × 2 = 12000 attempts. If nearly all were refused, the field
    // comparisons above would hardly run, and if nearly all were sent, the refusals would go
    // untested.
    QVERIFY(refused > 500);
}

QTEST_MAIN(TestLightSourceEncoder)
#include "test_lightsourceencoder.moc"
