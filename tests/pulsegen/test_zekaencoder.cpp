// Command frames of the four pulse-generator encoders, byte for byte against tables worked out
// from the frame layouts (the golden frames the boxes are known to accept), the addressing at
// 60000 ticks per ms, and values that do not fit their fields: clamped, or nothing sent.
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

#include "pulsegen/ZEKAUSBEncoder.h"

using Settings = QSharedPointer<ZEKASettings>;
using Global = QSharedPointer<ZEKAGlobalSettings>;

namespace {

// Writes a frame as upper-case two-digit hex bytes with single spaces between them, the same form
// expectedFrames() gives the tables. Frames therefore compare as text and a mismatch prints
// readably: the bytes 0x40 and 5 become "40 05".
QString hex(const QVector<quint8>& frame)
{
    QStringList bytes;
    for (quint8 b : frame)
        bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return bytes.join(QLatin1Char(' '));
}

// Turns the encoder column of a row into a model. A kind other than "4", "8" and "nqlx" falls
// through to the old model, so a new model needs its own branch. The tick rate is set before use
// because it decides channel addressing as well as times. The caller owns the result.
std::unique_ptr<ZEKAUSBEncoder> makeEncoder(const QString& kind, int ticks)
{
    std::unique_ptr<ZEKAUSBEncoder> encoder;
    if (kind == "4")
        encoder.reset(new ZEKA4USBEncoder);
    else if (kind == "8")
        encoder.reset(new ZEKA8USBEncoder);
    else if (kind == "nqlx")
        encoder.reset(new NQLX8USBEncoder);
    else
        encoder.reset(new ZEKA4OldUSBEncoder);
    encoder->setTicksPerMs(ticks);
    return encoder;
}

double number(const QString& text)
{
    if (text == "nan")
        return std::nan("");
    if (text == "inf")
        return INFINITY;
    return text.toDouble();
}

// "ch=2 mode=1 f=10 on=20 ..." on an active default record.
Settings channel(const QString& fields)
{
    // The record starts from the constructor's defaults, so a row names just the fields it cares
    // about, and an empty string yields the plain default channel, active.
    Settings s(new ZEKASettings);
    s->setIsActive(true);
    for (const QString& item : fields.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        const QString value = item.section(QLatin1Char('='), 1);
        // Values of every kind pass through double first; counts are cut to int below, and a flag
        // is true for any value but 0.
        const double v = number(value);
        if (key == "ch") s->setChannelIndex(int(v));
        else if (key == "active") s->setIsActive(v != 0);
        else if (key == "mode") s->setMode(nsZEKA::Mode(int(v)));
        else if (key == "f") s->setFrequencyInHz(v);
        else if (key == "isf") s->setIsFrequency(v != 0);
        else if (key == "period") s->setPeriodInMs(v);
        else if (key == "on") s->setTimeOnInMs(v);
        else if (key == "pulses") s->setNbPulsePerSequence(int(v));
        else if (key == "seq") s->setNbOfSequence(int(v));
        else if (key == "between") s->setDelayBetweenSequenceInMs(v);
        else if (key == "start") s->setStartingDelayInMs(v);
        else if (key == "src") s->setTriggerSource(int(v));
        else if (key == "gated") s->setTriggerMode(int(v));
        else if (key == "inv") s->setIsInverted(v != 0);
        else qFatal("unknown key %s", qPrintable(key));
    }
    return s;
}

// Builds the global settings of a row in the same key=value form as channel(), with integer
// values. An empty string leaves the constructor's defaults, and an unknown key aborts the run so
// that a typing error cannot pass as a default.
Global global(const QString& fields)
{
    Global g(new ZEKAGlobalSettings);
    for (const QString& item : fields.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString key = item.section(QLatin1Char('='), 0, 0);
        const int v = item.section(QLatin1Char('='), 1).toInt();
        if (key == "rate") g->setSamplingFrequencyHz(v);
        else if (key == "gmode") g->setGlobalMode(v);
        else if (key == "trig") g->setGlobalTriggerSourceIndex(v);
        else if (key == "all") g->setStartAllOnTrigger(v != 0);
        else qFatal("unknown key %s", qPrintable(key));
    }
    return g;
}

// Runs the action and returns the frames the encoder emitted meanwhile, in order of emission. An
// empty list means that nothing was sent, which many rows expect.
QStringList record(ZEKAUSBEncoder& encoder, const std::function<void()>& action)
{
    QStringList frames;
    // A connection to a lambda without a receiver object is direct, so each frame is already in
    // the list when action() returns and no event loop is needed.
    auto connection = QObject::connect(&encoder, &ZEKAUSBEncoder::sendEncodedUSBMessageSignal,
                                       [&](QVector<quint8> frame) { frames << hex(frame); });
    action();
    // The lambda holds a reference to the local list, so it must be cut off before this function
    // returns; a later emission would write to a dead object.
    QObject::disconnect(connection);
    return frames;
}

// Splits the expected column at '|' into frames and brings each to the form hex() produces. An
// empty column gives an empty list, which is how a row says that nothing may be sent.
QStringList expectedFrames(const QString& text)
{
    QStringList frames;
    for (const QString& f : text.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        frames << f.simplified().toUpper();
    return frames;
}

} // namespace

// Each slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The class is declared in a .cpp file, so the .moc include at the end is needed for
// its slots to be found.
class TestZekaEncoder : public QObject
{
    Q_OBJECT

private slots:
    void configurationFrame_data();
    void configurationFrame();
    void commandFrames_data();
    void commandFrames();
    void trainWithoutPauseIsNeverSent_data();
    void trainWithoutPauseIsNeverSent();
    void oldTimeField_data();
    void oldTimeField();
    void ticks();
    void frameTravelsQueued();
};

// Fields are sent high byte first. The 32-byte frame holds the command, the pause between
// sequences (5 bytes), pulse count (3), off time (5), on time (5), sequence count (4), trigger,
// starting delay (5), rate code, global trigger byte and a closing 0. The old model's 25 bytes
// share the first 23, then carry the trigger and a 0.
void TestZekaEncoder::configurationFrame_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("globals");
    QTest::addColumn<QString>("expected");

    // Worked at 100 ticks per ms: the 1000 ms pause is 100000 = 0x0186A0, the on time 2000 =
    // 0x07D0, the off time 100 - 20 = 80 ms or 8000 = 0x1F40, the starting delay 50000 = 0xC350.
    // Source 2 gated gives the trigger byte 2 × 2 + 2 = 6.
    const QString pulse2 = "ch=2 mode=1 f=10 on=20 pulses=5 seq=3 between=1000 start=500 src=2 gated=1";
    // The on time goes out as 0xFFFFFFFF. The period of 100 s is 10,000,000 ticks, so the off
    // time, period minus on time, is negative; its low 40 bits are 0xFF00989681.
    QTest::newRow("4: default channel 0, off time cut to 40 bits")
        << "4" << 100 << "" << ""
        << "40 00 00 00 00 01 00 00 01 FF 00 98 96 81 00 FF FF FF FF 00 00 00 01 00 00 00 00 00 00 03 00 00";
    // The byte 0x93 combines 0x80 for recording mode, 0x10 for start all and the channel index 3.
    // The rate 5000 has code 4.
    QTest::newRow("4: pulse train, recording mode, start all on channel 3")
        << "4" << 100 << pulse2 << "rate=5000 gmode=1 all=1 trig=3"
        << "42 00 00 01 86 A0 00 00 05 00 00 00 1F 40 00 00 00 07 D0 00 00 00 03 06 00 00 00 C3 50 04 93 00";
    // 100 s at 60000 ticks per ms is 6,000,000,000 = 0x165A0BC00. Less the on time 0xFFFFFFFF this
    // leaves 0x65A0BC01, so here the off time does not go below zero.
    QTest::newRow("4: 60000 ticks per ms addresses channel 0 as 4")
        << "4" << 60000 << "" << ""
        << "44 00 00 00 00 01 00 00 01 00 65 A0 BC 01 00 FF FF FF FF 00 00 00 01 00 00 00 00 00 00 03 00 00";
    // The frequency of 1 Hz would mean 1000 ms; the frame shows that the 50 ms period counts
    // instead: 50 - 10 = 40 ms, or 4000 = 0x0FA0 ticks off.
    QTest::newRow("4: period from periodInMs when isFrequency is off")
        << "4" << 100 << "mode=1 isf=0 period=50 f=1 on=10 pulses=2 seq=1" << ""
        << "40 00 00 00 00 01 00 00 02 00 00 00 0F A0 00 00 00 03 E8 00 00 00 01 00 00 00 00 00 00 03 00 00";
    // A single pulse (CW) may be longer than the period: one pulse, the shortest pause after it.
    QTest::newRow("4: CW on time beyond the period is not wrapped")
        << "4" << 100 << "mode=0 f=10 on=150 pulses=1" << ""
        << "40 00 00 00 00 01 00 00 01 00 00 00 00 01 00 00 00 3A 98 00 00 00 01 00 00 00 00 00 00 03 00 00";
    // Source 3 gated would otherwise give 8. An input also gets a pulse count of 0.
    QTest::newRow("4: input channel has trigger 0x20 whatever its trigger")
        << "4" << 100 << "mode=2 src=3 gated=1" << ""
        << "40 00 00 00 00 01 00 00 00 FF 00 98 96 81 00 FF FF FF FF 00 00 00 01 20 00 00 00 00 00 03 00 00";
    // An ungated source gives 2 × source + 1, so source 4 gives 9. In standard mode the global
    // trigger byte stays 0 although start all and a source are set.
    QTest::newRow("4: unknown rate code 0, standard mode ignores start all")
        << "4" << 100 << "src=4" << "rate=2000 gmode=0 all=1 trig=2"
        << "40 00 00 00 00 01 00 00 01 FF 00 98 96 81 00 FF FF FF FF 00 00 00 01 09 00 00 00 00 00 00 00 00";
    QTest::newRow("4: recording mode without start all; no global trigger")
        << "4" << 100 << "src=1" << "gmode=1 all=0 trig=2"
        << "40 00 00 00 00 01 00 00 01 FF 00 98 96 81 00 FF FF FF FF 00 00 00 01 03 00 00 00 00 00 03 80 00";
    // The index -1 as a byte has every bit set, so joining it with the mode bits gives 0xFF.
    QTest::newRow("4: start all on no trigger channel")
        << "4" << 100 << "" << "gmode=1 all=1 trig=-1"
        << "40 00 00 00 00 01 00 00 01 FF 00 98 96 81 00 FF FF FF FF 00 00 00 01 00 00 00 00 00 00 03 FF 00";
    // 16777300 is more than the 24-bit limit of 16777215 and becomes FF FF FF. The negative
    // sequence count becomes 0, but the negative pause becomes 1 tick, the least that field takes
    // here.
    QTest::newRow("4: counts and times clamped to their fields")
        << "4" << 100 << "mode=1 f=10 on=20 pulses=16777300 seq=-4 between=-3 start=1e15" << ""
        << "40 00 00 00 00 01 FF FF FF 00 00 00 1F 40 00 00 00 07 D0 00 00 00 00 00 FF FF FF FF FF 03 00 00";
    // With an on time of zero a continuous channel sends 0xFFFFFFFF. The off time is the largest
    // 40-bit period less that value, 0xFF00000000.
    QTest::newRow("4: NaN times become zero, zero frequency the longest period")
        << "4" << 100 << "mode=0 f=0 on=nan start=nan between=nan pulses=1" << ""
        << "40 00 00 00 00 01 00 00 01 FF 00 00 00 00 00 FF FF FF FF 00 00 00 01 00 00 00 00 00 00 03 00 00";
    // A pulse train whose on time is not a whole tick or more is never sent as "on for ever".
    const QList<QPair<QString, QString>> noTrain = {{"4", "100"}, {"8", "100"}, {"4", "60000"}, {"8", "60000"},
                                                   {"nqlx", "100"}, {"old", "100"}};
    for (const auto& e : noTrain) {
        // Each value is under half a tick and rounds to 0: 0.004 × 100 = 0.4, 5e-06 × 60000 = 0.3,
        // and 5e-05 × 6000 = 0.3 for the old model, whose times run at 6000 ticks per ms whatever
        // the ticks column says.
        const QString below = e.second == "60000" ? "5e-06" : e.first == "old" ? "5e-05" : "0.004";
        for (const QString& on : {QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("nan"),
                                  QStringLiteral("inf"), below})
            QTest::newRow(qPrintable(QStringLiteral("%1/%2: train with on time %3 sends nothing")
                                         .arg(e.first, e.second, on)))
                << e.first << e.second.toInt() << "mode=1 f=10 pulses=1 on=" + on << "" << "";
    }
    // The on time fills all 40 bits here, so the off time wraps to the period plus one: 10,000,001
    // = 0x989681.
    QTest::newRow("8: default channel 0, all-ones on time")
        << "8" << 100 << "" << ""
        << "40 00 00 00 00 01 00 00 01 00 00 98 96 81 FF FF FF FF FF 00 00 00 01 00 00 00 00 00 00 03 00 00";
    // The period is 1 ms and the on time half of it, so both fields hold 30000 = 0x7530. The
    // command byte is 0x40 + 5, without the offset of 4 that the four-channel model adds at this
    // rate.
    QTest::newRow("8: channel 5 at 60000 ticks keeps its number")
        << "8" << 60000 << "ch=5 on=0.5 mode=1 f=1000 pulses=1" << ""
        << "45 00 00 00 00 01 00 00 01 00 00 00 75 30 00 00 00 75 30 00 00 00 01 00 00 00 00 00 00 03 00 00";
    QTest::newRow("8: sources 5 to 8 share the codes of 1 to 4")
        << "8" << 100 << "ch=1 src=7 gated=1" << ""
        << "41 00 00 00 00 01 00 00 01 00 00 98 96 81 FF FF FF FF FF 00 00 00 01 08 00 00 00 00 00 03 00 00";
    QTest::newRow("nqlx: same frame as the 8-channel model")
        << "nqlx" << 100 << "" << ""
        << "40 00 00 00 00 01 00 00 01 00 00 98 96 81 FF FF FF FF FF 00 00 00 01 00 00 00 00 00 00 03 00 00";
    QTest::newRow("old: default channel 0")
        << "old" << 100 << "" << ""
        << "40 00 00 00 00 01 00 00 01 00 00 00 00 01 6F E8 90 00 00 00 00 00 01 00 00";
    // At 6000 ticks per ms the 1000 ms pause is 6,000,000 = 0x5B8D80, the on time 120000 =
    // 0x01D4C0 and the off time of 80 ms 480000 = 0x075300.
    QTest::newRow("old: channel 1, pulse train, source 4 gated")
        << "old" << 100 << "ch=1 mode=1 f=10 on=20 pulses=5 seq=3 between=1000 src=4 gated=1" << ""
        << "41 00 00 5B 8D 80 00 00 05 00 00 07 53 00 00 00 01 D4 C0 00 00 00 03 04 00";
    QTest::newRow("old: sources 1 and 2 give 0, also gated")
        << "old" << 100 << "src=2 gated=1" << ""
        << "40 00 00 00 00 01 00 00 01 00 00 00 00 01 6F E8 90 00 00 00 00 00 01 00 00";
    QTest::newRow("old: source 1 gated, pulse train")
        << "old" << 100 << "src=1 gated=1 mode=1 f=10 on=20 pulses=1" << ""
        << "40 00 00 00 00 01 00 00 01 00 00 07 53 00 00 00 01 D4 C0 00 00 00 01 00 00";
    QTest::newRow("old: source 3 ungated")
        << "old" << 100 << "src=3 mode=1 f=10 on=20 pulses=1" << ""
        << "40 00 00 00 00 01 00 00 01 00 00 07 53 00 00 00 01 D4 C0 00 00 00 01 01 00";
    QTest::newRow("old: input channel sends nothing") << "old" << 100 << "mode=2" << "" << "";
    QTest::newRow("4: channel beyond the frames sends nothing") << "4" << 60000 << "ch=4" << "" << "";
    QTest::newRow("8: channel 8 sends nothing") << "8" << 100 << "ch=8" << "" << "";
    QTest::newRow("8: negative channel sends nothing") << "8" << 100 << "ch=-1" << "" << "";
    QTest::newRow("old: channel 4 sends nothing") << "old" << 100 << "ch=4" << "" << "";
}

void TestZekaEncoder::trainWithoutPauseIsNeverSent_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("rule"); // in the report
    const QList<QPair<QString, int>> encoders = {{"4", 100}, {"8", 100}, {"4", 60000}, {"8", 60000}, {"nqlx", 100},
                                                 {"old", 100}};
    // Pairs of channel fields and a piece of the refusal text that must appear for them. The text
    // names the broken rule, so a row also fails when the right channel is refused for the wrong
    // reason.
    const QList<QPair<QString, QString>> shapes = {
        {"mode=1 isf=0 period=0 on=10 pulses=3", "period is 0 ms"},
        {"mode=1 isf=0 period=100 on=100 pulses=3", "as long as the period of 100 ms"},
        {"mode=1 isf=0 period=100 on=200 pulses=3", "longer than the period of 100 ms"},
        {"mode=1 f=10 on=100 pulses=3", "as long as the period of 100 ms (10 Hz)"},
        {"mode=1 f=0 on=10 pulses=3", "period is 0 ms"},
        {"mode=1 isf=0 period=0.011 on=0.01 pulses=3", "leaves no pause"}};
    // The last shape depends on rounding: at 100 ticks per ms, 0.011 ms and 0.01 ms both become 1
    // tick, while 60000 gives 660 against 600 and the old model 66 against 60, a real pause.
    for (const auto& e : encoders) {
        for (const auto& shape : shapes) {
            // Below a tick of difference only at the coarse rates.
            if (shape.second == QLatin1String("leaves no pause") && (e.second == 60000 || e.first == "old"))
                continue;
            QTest::newRow(qPrintable(QStringLiteral("%1/%2: %3").arg(e.first).arg(e.second).arg(shape.first)))
                << e.first << e.second << "ch=1 " + shape.first << shape.second;
        }
    }
}

void TestZekaEncoder::trainWithoutPauseIsNeverSent()
{
    QFETCH(QString, encoder);
    QFETCH(int, ticks);
    QFETCH(QString, channel);
    QFETCH(QString, rule);
    auto e = makeEncoder(encoder, ticks);
    // The local string hides the helper of the same name; the leading :: still finds it, because
    // names in an unnamed namespace are visible from the enclosing global one.
    const Settings s = ::channel(channel);
    const Global g = global(QString());
    QSignalSpy refused(e.get(), &ZEKAUSBEncoder::channelRefused);
    // Neither its configuration nor a start: the box keeps nothing it could run continuously.
    QCOMPARE(record(*e, [&] { e->encodeChannelSettings(s, g); }), QStringList());
    QCOMPARE(record(*e, [&] { e->startChannel(s, g); }), QStringList());
    // One refusal per attempt: the configuration and the start each report, so a refused start is
    // not silent.
    QCOMPARE(refused.count(), 2);
    const QString reason = refused.first().at(1).toString();
    // Channel index 1 is shown as Ch.2, since texts count channels from one.
    QVERIFY2(reason.startsWith(QStringLiteral("ZEKA | Ch.2: ")), qPrintable(reason));
    QVERIFY2(reason.contains(rule), qPrintable(reason));
}

void TestZekaEncoder::configurationFrame()
{
    QFETCH(QString, encoder);
    QFETCH(int, ticks);
    QFETCH(QString, channel);
    QFETCH(QString, globals);
    QFETCH(QString, expected);

    auto e = makeEncoder(encoder, ticks);
    const Settings s = ::channel(channel);
    const Global g = global(globals);
    // The configuration frame goes out whatever the channel's activity.
    s->setIsActive(false);
    QCOMPARE(record(*e, [&] { e->encodeChannelSettings(s, g); }), expectedFrames(expected));
}

void TestZekaEncoder::commandFrames_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("channels"); // ';'-separated; single-channel operations use the first
    QTest::addColumn<QString>("expected"); // '|'-separated frames

    // Channel 0 is addressed as 4 at this rate, so the start flag sits at byte 1 + 4 = 5 and the
    // stop command is 0x50 + 4 = 0x54.
    const QString cfg4ch0at60000 =
        "44 00 00 00 00 01 00 00 01 00 65 A0 BC 01 00 FF FF FF FF 00 00 00 01 00 00 00 00 00 00 03 00 00";
    QTest::newRow("4/60000: start channel 0 = configuration, flag at byte 5")
        << "4" << 60000 << "start" << "" << cfg4ch0at60000 + "|81 00 00 00 00 01 00 00 00";
    QTest::newRow("4/60000: stop channel 0") << "4" << 60000 << "stop" << "" << "54 00 00 00 00 00 00 00 00";
    // Byte 1 is the addressed channel, here 0 + 4, not the source. The source matters only in that
    // a manual channel has nothing to release.
    QTest::newRow("4/60000: trigger release") << "4" << 60000 << "release" << "src=2" << "80 04 00 00";
    // Also a channel whose record is no longer active (a removed dock's): the box may run it.
    QTest::newRow("4/60000: stop all, one frame per output the box may run")
        << "4" << 60000 << "stopAll" << "ch=0;ch=1;ch=2 mode=2;ch=3 active=0"
        << "54 00 00 00 00 00 00 00 00|55 00 00 00 00 00 00 00 00|57 00 00 00 00 00 00 00 00";
    QTest::newRow("4/100: stop all is one frame") << "4" << 100 << "stopAll" << "ch=0;ch=1"
                                                  << "59 00 00 00 00 00 00 00 00";
    QTest::newRow("4/100: start all with nothing active")
        << "4" << 100 << "startAll" << "ch=0 active=0;ch=1 mode=2" << "81 00 00 00 00 00 00 00 00";
    // At 500 Hz the period is 2 ms, so on and off are both 100 = 0x64 ticks. The configuration of
    // each channel to be started comes first, then a single start frame with the flag at byte 1 +
    // 3.
    QTest::newRow("4/100: start all configures active outputs")
        << "4" << 100 << "startAll" << "ch=0 active=0;ch=3 on=1 mode=1 f=500 pulses=1"
        << "43 00 00 00 00 01 00 00 01 00 00 00 00 64 00 00 00 00 64 00 00 00 01 00 00 00 00 00 00 03 00 00"
           "|81 00 00 00 01 00 00 00 00";
    QTest::newRow("4/100: inversion of active inverted outputs only")
        << "4" << 100 << "invert" << "ch=0 inv=1;ch=1 inv=1 mode=2;ch=2 inv=1 active=0;ch=3 inv=1"
        << "39 01 00 00 01 00 00 00 00";
    QTest::newRow("4/100: release of a manual channel sends nothing") << "4" << 100 << "release" << "" << "";
    QTest::newRow("4/100: input channel is never started") << "4" << 100 << "start" << "mode=2" << "";
    QTest::newRow("4/100: input channel is never stopped") << "4" << 100 << "stop" << "mode=2" << "";
    QTest::newRow("4/100: inactive channel is never started") << "4" << 100 << "start" << "active=0" << "";
    QTest::newRow("4/60000: channel 4 is not started")
        << "4" << 60000 << "start" << "ch=4 src=1" << "";
    // The start frame still goes out with no flag set, as it does when no channel is active.
    QTest::newRow("4/60000: start all skips a channel beyond the frame")
        << "4" << 60000 << "startAll" << "ch=5" << "81 00 00 00 00 00 00 00 00";
    QTest::newRow("8/60000: stop channel 5") << "8" << 60000 << "stop" << "ch=5" << "55 00 00 00";
    QTest::newRow("8/60000: stop all per active output")
        << "8" << 60000 << "stopAll" << "ch=5;ch=7 mode=2;ch=6" << "55 00 00 00|56 00 00 00";
    QTest::newRow("8/100: stop all is 4 bytes") << "8" << 100 << "stopAll" << "ch=5" << "59 00 00 00";
    QTest::newRow("8/100: release channel 7") << "8" << 100 << "release" << "ch=7 src=5" << "80 07 00 00";
    QTest::newRow("8/100: inversion of channel 7") << "8" << 100 << "invert" << "ch=7 inv=1"
                                                   << "39 00 00 00 00 00 00 00 01";
    QTest::newRow("nqlx/100: start channel 6")
        << "nqlx" << 100 << "start" << "ch=6 on=1 mode=1 f=500 pulses=1"
        << "46 00 00 00 00 01 00 00 01 00 00 00 00 64 00 00 00 00 64 00 00 00 01 00 00 00 00 00 00 03 00 00"
           "|81 00 00 00 00 00 00 01 00";
    QTest::newRow("old: start channel 2 = configuration, 5-byte start")
        << "old" << 100 << "start" << "ch=2"
        << "42 00 00 00 00 01 00 00 01 00 00 00 00 01 6F E8 90 00 00 00 00 00 01 00 00|81 00 00 01 00";
    QTest::newRow("old: stop channel 3") << "old" << 100 << "stop" << "ch=3" << "53 00 00 00";
    QTest::newRow("old: stop all per output the box may run, no stop-all frame")
        << "old" << 100 << "stopAll" << "ch=0;ch=1 mode=2;ch=2 active=0;ch=3" << "50 00 00 00|52 00 00 00|53 00 00 00";
    // Being an input spares a channel from the stop only while its record is active: an inactive
    // input is stopped here, but the active input 7 in the earlier row gets no frame.
    QTest::newRow("8/60000: stop all also stops an inactive record")
        << "8" << 60000 << "stopAll" << "ch=5 active=0;ch=6 mode=2 active=0" << "55 00 00 00|56 00 00 00";
    QTest::newRow("4/100: a refused train is not started")
        << "4" << 100 << "start" << "mode=1 f=10 on=0.004" << "";
    QTest::newRow("old: a refused train is not started") << "old" << 100 << "start" << "mode=1 f=10 on=-2" << "";
    // The refused channel 0 gets neither a configuration nor a flag, while channel 1 still starts.
    QTest::newRow("4/100: start all leaves a refused train out")
        << "4" << 100 << "startAll" << "ch=0 mode=1 f=10 on=nan;ch=1 mode=0"
        << "41 00 00 00 00 01 00 00 01 FF 00 98 96 81 00 FF FF FF FF 00 00 00 01 00 00 00 00 00 00 03 00 00"
           "|81 00 01 00 00 00 00 00 00";
    QTest::newRow("old: inversion is 5 bytes") << "old" << 100 << "invert" << "ch=1 inv=1;ch=3 inv=1"
                                               << "39 00 01 00 01";
    QTest::newRow("old: start all sends nothing") << "old" << 100 << "startAll" << "ch=0;ch=1" << "";
    QTest::newRow("old: trigger release sends nothing") << "old" << 100 << "release" << "src=3" << "";
}

void TestZekaEncoder::commandFrames()
{
    QFETCH(QString, encoder);
    QFETCH(int, ticks);
    QFETCH(QString, operation);
    QFETCH(QString, channels);
    QFETCH(QString, expected);

    auto e = makeEncoder(encoder, ticks);
    QList<Settings> list;
    // Empty parts are kept, so an empty column gives one default channel and list.first() is valid
    // for the single-channel operations.
    for (const QString& fields : channels.split(QLatin1Char(';')))
        list << channel(fields);
    const Global g(new ZEKAGlobalSettings);

    const QStringList frames = record(*e, [&] {
        if (operation == "start") e->startChannel(list.first(), g);
        else if (operation == "stop") e->stopChannel(list.first());
        else if (operation == "release") e->releaseTrigger(list.first());
        else if (operation == "startAll") e->startAll(list, g);
        else if (operation == "stopAll") e->stopAll(list);
        else if (operation == "invert") e->encodeOutputInversion(list);
        else QFAIL("unknown operation");
    });
    QCOMPARE(frames, expectedFrames(expected));
}

void TestZekaEncoder::oldTimeField_data()
{
    QTest::addColumn<double>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ten minutes, fine") << 600000.0 << "00 D6 93 A4 00";
    QTest::newRow("400 s") << 400000.0 << "00 8F 0D 18 00";
    // Up to ten minutes the five bytes hold ms × 6000. Beyond that the last two bytes are 0 and
    // the upper three a multiple of 6000, one step being 65536 ms: 700000 / 65536 = 10.68, cut to
    // 10, gives 60000 = 0xEA60.
    QTest::newRow("beyond ten minutes, coarse") << 700000.0 << "00 EA 60 00 00";
    QTest::newRow("zero is one tick") << 0.0 << "00 00 00 00 01";
    QTest::newRow("negative is one tick") << -5.0 << "00 00 00 00 01";
    QTest::newRow("NaN is one tick") << double(std::nan("")) << "00 00 00 00 01";
    // Largest multiple of 6000 in 24 bits: 2796 × 6000 = 16 776 000 = 0xFFFB40.
    QTest::newRow("beyond the field clamps, never wraps") << 1e12 << "FF FB 40 00 00";
    QTest::newRow("infinity clamps") << double(INFINITY) << "FF FB 40 00 00";
}

void TestZekaEncoder::oldTimeField()
{
    QFETCH(double, ms);
    QFETCH(QString, expected);
    QCOMPARE(hex(ZEKA4OldUSBEncoder::encodeTime(ms)), expected);
}

void TestZekaEncoder::ticks()
{
    ZEKA4USBEncoder four;
    QCOMPARE(four.toTicks(1.0), qint64(100));
    QCOMPARE(four.toTicks(0.005), qint64(1)); // half a tick rounds away from zero
    QCOMPARE(four.toTicks(-1.0), qint64(0));
    QCOMPARE(four.toTicks(std::nan("")), qint64(0));
    // Values too large for the field stop at the 40-bit maximum.
    QCOMPARE(four.toTicks(1e300), qint64(0xFFFFFFFFFFLL));
    Settings s = channel("ch=1");
    QCOMPARE(four.channelCommandByte(s), quint8(0x41));
    // The same encoder and record now give another address: the offset follows the current tick
    // rate.
    four.setTicksPerMs(60000);
    QCOMPARE(four.toTicks(1.0), qint64(60000));
    QCOMPARE(four.channelCommandByte(s), quint8(0x45));

    ZEKA8USBEncoder eight;
    eight.setTicksPerMs(60000);
    QCOMPARE(eight.channelCommandByte(s), quint8(0x41));
    QCOMPARE(eight.samplingFrequencyCode(10000), quint8(5));
    QCOMPARE(eight.samplingFrequencyCode(2000), quint8(0));

    ZEKA4OldUSBEncoder old;
    old.setTicksPerMs(100);
    // 100 ticks per ms would make 12300; this model answers 1. Its encodeTime() takes milliseconds
    // and no tick rate.
    QCOMPARE(old.toTicks(123.0), qint64(1));
    QCOMPARE(old.channelCommandByte(s), quint8(0x41));
}

void TestZekaEncoder::frameTravelsQueued()
{
    // The frames reach the transport's thread through a queued connection.
    qRegisterMetaType<QVector<quint8>>("QVector<quint8>");
    // The encoder stays in the test's thread while the receiver lives in another. The queued call
    // copies the frame into an event, which is why its type must be registered first.
    ZEKA8USBEncoder encoder;
    QThread thread;
    QObject receiver;
    receiver.moveToThread(&thread);
    QStringList frames;
    // The lambda appends in the worker thread while the test polls the list from its own, so both
    // sides take the lock.
    QMutex mutex;
    connect(&encoder, &ZEKAUSBEncoder::sendEncodedUSBMessageSignal, &receiver, [&](QVector<quint8> f) {
        QMutexLocker lock(&mutex);
        frames << hex(f);
    }, Qt::QueuedConnection);
    thread.start();
    // Even with no channels, the stop-all frame goes out at the default tick rate.
    encoder.stopAll({});
    QTRY_COMPARE([&] { QMutexLocker lock(&mutex); return frames; }(), QStringList{"59 00 00 00"});
    // The loop must have ended before the receiver, list and mutex are destroyed, since the lambda
    // refers to them.
    thread.quit();
    thread.wait();
}

QTEST_GUILESS_MAIN(TestZekaEncoder)
#include "test_zekaencoder.moc"
