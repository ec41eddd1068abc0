// Command bytes of the console encoder against golden tables, the waveform upload, and the
// values the encoder refuses rather than wraps.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <initializer_list>
#include <limits>
#include <utility>

#include "consoledevices/ConsoleUSBEncoder.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/TTLSettings.h"

using Message = QVector<quint8>;
using Messages = QVector<Message>;

namespace
{
// A message of `length` zero bytes with the listed bytes set.
Message msg(int length, std::initializer_list<std::pair<int, int>> bytes)
{
    // Bytes left out of the list are zero and are compared like the rest, so an expected message
    // also states where nothing may be set. The pairs may come in any order, but each index must
    // be below the length.
    Message m(length, 0);
    for (const auto& b : bytes)
        m[b.first] = quint8(b.second);
    return m;
}

// Two upper-case digits per byte, separated by spaces: 0x8A and 3 become "8A 03". It serves the
// failure texts.
QString hex(const Message& m)
{
    QStringList out;
    for (quint8 b : m)
        out << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return out.join(' ');
}

// One bracketed message per line, so that a missing or extra message stands out when two lists are
// printed.
QString hex(const Messages& ms)
{
    QStringList out;
    for (const Message& m : ms)
        out << QStringLiteral("[%1]").arg(hex(m));
    return out.join('\n');
}

// Collects what an encoder sends and refuses, in order. The connected functions run during the
// emit, so both lists are complete when the encoder call returns. They capture this object's
// address and have no context object to end the connection, so a Recorder must stay where it was
// built and must exist for as long as its encoder emits.
struct Recorder
{
    explicit Recorder(ConsoleUSBEncoder& encoder)
    {
        QObject::connect(&encoder, &ConsoleUSBEncoder::sendEncodedUSBMessageSignal,
                         [this](QVector<quint8> m) { sent << m; });
        QObject::connect(&encoder, &ConsoleUSBEncoder::commandRefusedSignal,
                         [this](const QString& why) { refusals << why; });
    }
    Messages sent;
    QStringList refusals;
};

// A record with nothing but its channel set; the rows built on it rely on the defaults of
// AInSettings for the rest.
QSharedPointer<AInSettings> analogIn(int channel)
{
    auto s = QSharedPointer<AInSettings>::create();
    s->setChannelIndex(channel);
    return s;
}

QSharedPointer<TTLSettings> digitalLine(int channel)
{
    auto s = QSharedPointer<TTLSettings>::create();
    s->setChannelIndex(channel);
    return s;
}

// Mode and mode name are separate fields, and the caller has to pass a matching pair. The stop
// rows pass "Sine" with every mode on purpose of the loop there, since stopping sends the same
// bytes for each.
QSharedPointer<AOutSettings> analogOut(int channel, nsConsoleDevices::ChannelModes mode, const QString& modeName)
{
    auto s = QSharedPointer<AOutSettings>::create();
    s->setChannelIndex(channel);
    s->setMode(mode);
    s->setModeName(modeName);
    return s;
}

// Source 9 is the manual trigger. It is cast from the number, and the encoder puts it on the wire
// as 5.
auto sourceNine = nsConsoleDevices::TriggerSource(9);
} // namespace

// The first slots are table driven; the later ones cover voltage codes, pauses, wave tables and
// uploads, where the expected result is more than a fixed list of bytes. Each test or row uses a
// new encoder, so settings made by one cannot leak into another.
class TestConsoleEncoder : public QObject
{
    Q_OBJECT

private slots:
    void goldenMessages_data();
    void goldenMessages();
    void lockinFrequencyCodes_data();
    void lockinFrequencyCodes();
    void voltageCodesSaturate();
    void refusals_data();
    void refusals();
    void everyMessagePauses();
    void sineTable();
    void squareTables();
    void uploadPackets();
    void uploadOfContinuousWave();
    void uploadRefusedOrIgnored();
};

using Action = std::function<void(ConsoleUSBEncoder&)>;
// A data column stores its values as QVariant, which needs std::function registered as a metatype.
// The alias gives the macro a single name without template arguments.
Q_DECLARE_METATYPE(Action)

void TestConsoleEncoder::goldenMessages_data()
{
    // Each row pairs calls on a fresh encoder with the complete list of messages they must
    // produce. Numbers wider than one byte go out with the high byte first, and byte 1 names the
    // block: 0 digital lines, 2 analog outputs, 3 analog inputs.
    QTest::addColumn<Action>("action");
    QTest::addColumn<Messages>("expected");
    using namespace nsConsoleDevices;

    // Analog input block.
    QTest::newRow("analog input settings: rate 130, hardware lock-in")
        << Action([](ConsoleUSBEncoder& e) {
               // The settings take two messages: 8A with the rate code 130 in byte 3, which is the
               // default, and 8B for the channel. Byte 2 of 8B equals the channel index in both
               // rows, and byte 3 is 1 for the hardware lock-in.
               auto s = analogIn(2);
               s->setAcquisitionMode(2);
               s->setIsLockinSoftware(false);
               e.sendChannelSettings(s);
           })
        << Messages{msg(4, {{0, 0x8A}, {1, 3}, {3, 130}}), msg(5, {{0, 0x8B}, {1, 3}, {2, 2}, {3, 1}})};
    QTest::newRow("analog input settings: software lock-in")
        << Action([](ConsoleUSBEncoder& e) {
               // With the software lock-in byte 3 of 8B stays 0, although the acquisition mode is
               // 2 as before.
               auto s = analogIn(1);
               s->setAcquisitionMode(2);
               s->setIsLockinSoftware(true);
               e.sendChannelSettings(s);
           })
        << Messages{msg(4, {{0, 0x8A}, {1, 3}, {3, 130}}), msg(5, {{0, 0x8B}, {1, 3}, {2, 1}})};
    // The default series: 03 E8 in bytes 6 and 7 is a time on of 1000 ms, and byte 9 is one
    // series. Byte 15 is 1 for live and record runs and 0 for a time series. The channel does not
    // appear, since starting channel 3 or channel 0 gives the same bytes.
    const Message defaultStart =
        msg(32, {{0, 0x82}, {1, 3}, {6, 0x03}, {7, 0xE8}, {9, 1}, {15, 1}, {16, 1}});
    QTest::newRow("analog input start, live, default series")
        << Action([](ConsoleUSBEncoder& e) { e.startChannel(analogIn(3), Live); }) << Messages{defaultStart};
    QTest::newRow("analog input start, record, time on 0 sent as 1")
        << Action([](ConsoleUSBEncoder& e) {
               // The properties are edited through the encoder's own object, so the change must be
               // made before the start that reads it.
               e.getTimeSeriesProperties()->timeOnMs = 0;
               e.startChannel(analogIn(0), Record);
           })
        << Messages{msg(32, {{0, 0x82}, {1, 3}, {7, 1}, {9, 1}, {15, 1}, {16, 1}})};
    QTest::newRow("analog input start, time series, time on 0 kept, delay and count")
        << Action([](ConsoleUSBEncoder& e) {
               // In a time series run a time on of 0 is passed on as 0, unlike in the record run
               // above. The count 0x1234 fills bytes 8 and 9, and the delay 0x01020304 fills bytes
               // 11 to 14; values with four different bytes would expose a swapped order.
               auto series = QSharedPointer<TimeSeriesProperties>::create();
               series->timeOnMs = 0;
               series->numberOfSeries = 0x1234;
               series->delayBetweenSeriesMs = 0x01020304;
               e.setTimeSeriesProperties(series);
               e.startChannel(analogIn(0), TimeSeriesRun);
           })
        << Messages{msg(32, {{0, 0x82}, {1, 3}, {8, 0x12}, {9, 0x34}, {11, 1}, {12, 2}, {13, 3}, {14, 4}, {16, 1}})};
    QTest::newRow("analog input start, gated on line 2")
        << Action([](ConsoleUSBEncoder& e) {
               // The trigger of the analog inputs comes from the global settings and not from the
               // channel record. Byte 3 holds the line number 2 with bit 7 added for gating, hence
               // 0x82.
               e.globalSettings().analogIn()->setTriggerSource(DigitalIOTrigger2);
               e.globalSettings().analogIn()->setTriggerMode(GatedTrigger);
               e.startChannel(analogIn(0), Live);
           })
        << Messages{msg(32, {{0, 0x82}, {1, 3}, {3, 0x82}, {6, 0x03}, {7, 0xE8}, {9, 1}, {15, 1}, {16, 1}})};
    // Byte 2 remains 0 although channel 2 is stopped: the stop addresses the whole analog input
    // block, in contrast to the stops of digital lines and analog outputs.
    QTest::newRow("analog input stop") << Action([](ConsoleUSBEncoder& e) { e.stopChannel(analogIn(2)); })
                                       << Messages{msg(3, {{0, 0x47}, {1, 3}})};

    // Digital lines: 10 Hz, 50 ms on, manual trigger (9), gated.
    auto tenHz = [](int channel) {
        // 10 Hz is a period of 100 ms, so 50 ms on leaves 50 ms off. Both are sent in µs, 50000 =
        // C3 50, the time on ending at byte 15 and the time off at byte 20.
        auto s = digitalLine(channel);
        s->setIsFrequency(true);
        s->setFrequencyInHz(10.0);
        s->setTimeOnInMs(50.0);
        s->setTriggerSource(sourceNine);
        s->setTriggerMode(GatedTrigger);
        return s;
    };
    // The channel is repeated in bytes 2, 10, 18 and 26, so it splits some numbers in two. Byte 3
    // is 0x85: the manual source sent as 5, plus bit 7 for gating.
    QTest::newRow("digital line settings, 10 Hz 50 ms, manual gated")
        << Action([tenHz](ConsoleUSBEncoder& e) { e.sendChannelSettings(tenHz(1)); })
        << Messages{msg(64, {{0, 0x84}, {1, 0}, {2, 1}, {3, 0x85}, {7, 1}, {10, 1}, {14, 0xC3}, {15, 0x50},
                             {18, 1}, {19, 0xC3}, {20, 0x50}, {26, 1}, {28, 1}, {29, 1}, {30, 1}})};
    // The start repeats the settings message except for byte 30, which goes from 1 to 0.
    QTest::newRow("digital line start, 10 Hz 50 ms, manual gated")
        << Action([tenHz](ConsoleUSBEncoder& e) { e.startChannel(tenHz(1), Live); })
        << Messages{msg(64, {{0, 0x84}, {1, 0}, {2, 1}, {3, 0x85}, {7, 1}, {10, 1}, {14, 0xC3}, {15, 0x50},
                             {18, 1}, {19, 0xC3}, {20, 0x50}, {26, 1}, {28, 1}, {29, 1}, {30, 0}})};
    // Reuses the timing of the lambda above and changes only the source, so the rows differ from
    // the manual ones just in the trigger and the channel bytes.
    auto lineTwoGated = [tenHz]() {
        auto s = tenHz(2);
        s->setTriggerSource(DigitalIOTrigger2);
        return s;
    };
    // For a line as source, bit 7 must wait for the start: the settings carry 0x02 and the start
    // 0x82. The manual source has the bit in both messages.
    QTest::newRow("digital line settings, source 2 gated: T without bit 7")
        << Action([lineTwoGated](ConsoleUSBEncoder& e) { e.sendChannelSettings(lineTwoGated()); })
        << Messages{msg(64, {{0, 0x84}, {2, 2}, {3, 0x02}, {7, 1}, {10, 2}, {14, 0xC3}, {15, 0x50}, {18, 2},
                             {19, 0xC3}, {20, 0x50}, {26, 2}, {28, 1}, {29, 1}, {30, 1}})};
    QTest::newRow("digital line start, source 2 gated: T with bit 7")
        << Action([lineTwoGated](ConsoleUSBEncoder& e) { e.startChannel(lineTwoGated(), Record); })
        << Messages{msg(64, {{0, 0x84}, {2, 2}, {3, 0x82}, {7, 1}, {10, 2}, {14, 0xC3}, {15, 0x50}, {18, 2},
                             {19, 0xC3}, {20, 0x50}, {26, 2}, {28, 1}, {29, 1}, {30, 0}})};
    QTest::newRow("digital line, on-time 0 in 100 ms: FF FF FF FF and its time off 00 01 87 00")
        << Action([](ConsoleUSBEncoder& e) {
               // A time on of zero has its own pattern, all ones in bytes 12 to 15. A continuous
               // wave output with the same time on sends plain zeros there instead, as its row
               // below shows.
               auto s = digitalLine(0);
               s->setIsFrequency(false);
               s->setPeriodInMs(100.0);
               s->setTimeOnInMs(0.0);
               e.sendChannelSettings(s);
           })
        << Messages{msg(64, {{0, 0x84}, {7, 1}, {12, 0xFF}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}, {17, 0x01},
                             {19, 0x87}, {20, 0x00}, {28, 1}, {29, 1}})};
    QTest::newRow("digital line, 0 sequences, wide pulse count, delays")
        << Action([](ConsoleUSBEncoder& e) {
               // Sets each field to a different value to show where it lands. The pulse count 04
               // 93 E0 is split around the channel, in bytes 8, 9 and 11. The time off, 90000 µs =
               // 00 01 5F 90, is split around the channel in byte 18. The delay between sequences
               // ends at byte 7, where rows that set no delay expect 1.
               auto s = digitalLine(3);
               s->setIsFrequency(false);
               s->setPeriodInMs(100.0);
               s->setTimeOnInMs(10.0);
               s->setNbOfSequence(0);
               s->setNbPulsePerSequence(300000); // 04 93 E0
               s->setStartingDelayInMs(1.5);     // 1500 us = 05 DC
               s->setDelayBetweenSequenceInMs(2.0); // 2000 us = 07 D0
               e.sendChannelSettings(s);
           })
        << Messages{msg(64, {{0, 0x84}, {2, 3}, {6, 0x07}, {7, 0xD0}, {8, 0x04}, {9, 0x93}, {10, 3}, {11, 0xE0},
                             {14, 0x27}, {15, 0x10}, {17, 0x01}, {18, 3}, {19, 0x5F}, {20, 0x90},
                             {23, 0x05}, {24, 0xDC}, {26, 3}, {28, 1}, {29, 1}})};
    QTest::newRow("digital input line: settings byte 30 = 1, no start, stop of zeros")
        << Action([](ConsoleUSBEncoder& e) {
               // An input line has nothing to start, so three calls give two messages. Its stop is
               // still sent, but as three zeros instead of the 47 command.
               auto s = digitalLine(0);
               s->setIsInput(true);
               s->setMode(InputMode);
               s->setIsFrequency(false);
               s->setPeriodInMs(100.0);
               s->setTimeOnInMs(50.0);
               e.sendChannelSettings(s);
               e.startChannel(s, Live);
               e.stopChannel(s);
           })
        << Messages{msg(64, {{0, 0x84}, {7, 1}, {14, 0xC3}, {15, 0x50}, {19, 0xC3}, {20, 0x50}, {28, 1}, {29, 1},
                             {30, 1}}),
                    Message(3, 0)};
    // Byte 2 holds the line, so one digital line can be stopped while the others go on.
    QTest::newRow("digital line stop") << Action([](ConsoleUSBEncoder& e) { e.stopChannel(digitalLine(2)); })
                                       << Messages{msg(3, {{0, 0x47}, {1, 0}, {2, 2}})};

    // Analog outputs.
    QTest::newRow("CW 2.5 ms at +4.75 V, manual")
        << Action([](ConsoleUSBEncoder& e) {
               // 2.5 ms is 2500 µs = 09 C4. The voltage goes in a second message, 8E, where +4.75
               // V is the top code FF FF. The settings call before the start adds nothing to the
               // list, because outputs are configured by their start.
               auto s = analogOut(3, ContinuousWaveMode, "CW (Continuous Wave)");
               s->setTimeOnInMs(2.5);
               s->setMaxVoltage(4.75);
               s->setTriggerSource(sourceNine);
               s->setTriggerMode(GatedTrigger);
               e.sendChannelSettings(s); // nothing for outputs
               e.startChannel(s, Live);
           })
        << Messages{msg(32, {{0, 0x88}, {1, 2}, {2, 3}, {3, 0x85}, {7, 1}, {11, 1}, {10, 3}, {14, 0x09}, {15, 0xC4},
                             {18, 3}, {24, 1}, {25, 1}}),
                    msg(16, {{0, 0x8E}, {1, 2}, {2, 3}, {3, 0x85}, {4, 1}, {5, 0xFF}, {6, 0xFF}, {9, 1}})};
    QTest::newRow("CW on-time 0 at 0 V, line 1 gated")
        << Action([](ConsoleUSBEncoder& e) {
               auto s = analogOut(0, ContinuousWaveMode, "CW (Continuous Wave)");
               s->setTimeOnInMs(0.0);
               s->setMaxVoltage(0.0);
               s->setTriggerSource(DigitalIOTrigger1);
               s->setTriggerMode(GatedTrigger);
               e.startChannel(s, Live);
           })
        << Messages{msg(32, {{0, 0x88}, {1, 2}, {3, 0x81}, {7, 1}, {24, 1}, {25, 1}}),
                    msg(16, {{0, 0x8E}, {1, 2}, {3, 0x81}, {4, 1}, {5, 0x7F}, {6, 0xFF}, {9, 1}})};
    QTest::newRow("sine 10 Hz: length then timing value 1000")
        << Action([](ConsoleUSBEncoder& e) {
               // A sine start sends the table length first, 2500 = 09 C4, and then the timing.
               // There is no voltage message: the levels are already in the uploaded table. Pulses
               // per sequence sit in byte 11 and sequences in byte 23.
               auto s = analogOut(1, SineMode, "Sine");
               s->setIsFrequency(true);
               s->setFrequencyInHz(10.0);
               s->setNbPulsePerSequence(5);
               s->setNbOfSequence(3);
               e.startChannel(s, Live);
           })
        << Messages{msg(64, {{0, 0x8D}, {1, 2}, {2, 1}, {4, 0x09}, {5, 0xC4}}),
                    msg(32, {{0, 0x88}, {1, 2}, {2, 1}, {7, 1}, {10, 1}, {11, 5}, {14, 0x03}, {15, 0xE8}, {18, 1},
                             {23, 3}, {24, 1}, {25, 0}})};
    QTest::newRow("square 100 ms period: timing value 1000, delay in us")
        << Action([](ConsoleUSBEncoder& e) {
               // A period of 100 ms must give the same timing value as 10 Hz in the row above. The
               // delay of 1 ms becomes 1000 µs = 03 E8 in bytes 6 and 7.
               auto s = analogOut(2, SquareMode, "Square");
               s->setIsFrequency(false);
               s->setPeriodInMs(100.0);
               s->setDelayBetweenSequenceInMs(1.0);
               e.startChannel(s, Live);
           })
        << Messages{msg(64, {{0, 0x8D}, {1, 2}, {2, 2}, {4, 0x09}, {5, 0xC4}}),
                    msg(32, {{0, 0x88}, {1, 2}, {2, 2}, {6, 0x03}, {7, 0xE8}, {10, 2}, {14, 0x03}, {15, 0xE8},
                             {18, 2}, {23, 1}, {24, 1}})};
    QTest::newRow("lock-in carrier 208.616 Hz, full swing, delay in ms unscaled")
        << Action([](ConsoleUSBEncoder& e) {
               // The carrier treats the delay differently from the other modes: 2.7 ms is cut to 2
               // and not multiplied by 1000. Byte 15 holds a frequency code, 35, in place of a
               // time, and byte 25 is 2, against 1 for the continuous wave and 0 for sine and
               // square.
               auto s = analogOut(0, LockinCarrierMode, "Sine");
               s->setFrequencyInHz(208.616);
               s->setMinVoltage(-4.75);
               s->setMaxVoltage(4.75);
               s->setDelayBetweenSequenceInMs(2.7);
               s->setNbPulsePerSequence(7);
               e.startChannel(s, Live);
           })
        << Messages{msg(32, {{0, 0x88}, {1, 2}, {7, 2}, {11, 7}, {15, 35}, {23, 1}, {24, 1}, {25, 2}}),
                    msg(16, {{0, 0x8E}, {1, 2}, {4, 2}, {5, 0xFF}, {6, 0xFF}, {9, 1}})};
    QTest::newRow("lock-in carrier 0..4.75 V: amplitude and offset")
        << Action([](ConsoleUSBEncoder& e) {
               // The second message holds the amplitude in bytes 5 and 6 and the offset in bytes 7
               // and 8. The offset is the code of the minimum voltage, which is why the full swing
               // row, with its minimum at code 0, has zeros there.
               auto s = analogOut(1, LockinCarrierMode, "Sine");
               s->setFrequencyInHz(1000.0);
               s->setMinVoltage(0.0);
               s->setMaxVoltage(4.75);
               e.startChannel(s, Live);
           })
        // codes 65535 and 32767.5: amplitude 32767 (7F FF), offset 32767 (7F FF)
        << Messages{msg(32, {{0, 0x88}, {1, 2}, {2, 1}, {7, 1}, {10, 1}, {15, 168}, {18, 1}, {23, 1}, {24, 1}, {25, 2}}),
                    msg(16, {{0, 0x8E}, {1, 2}, {2, 1}, {4, 2}, {5, 0x7F}, {6, 0xFF}, {7, 0x7F}, {8, 0xFF}, {9, 1}})};
    QTest::newRow("analog output in input mode: no start")
        << Action([](ConsoleUSBEncoder& e) { e.startChannel(analogOut(0, InputMode, "Input"), Live); })
        << Messages{};
    // One row per mode, with the number in the name to keep the rows apart. The mode is captured
    // by value, since the action runs long after the loop has ended. Each stop resends the table
    // length before the 47.
    for (auto mode : {ContinuousWaveMode, SineMode, LockinCarrierMode, InputMode})
        QTest::addRow("analog output stop, mode %d: 8D before 47", int(mode))
            << Action([mode](ConsoleUSBEncoder& e) { e.stopChannel(analogOut(3, mode, "Sine")); })
            << Messages{msg(64, {{0, 0x8D}, {1, 2}, {2, 3}, {4, 0x09}, {5, 0xC4}}), msg(3, {{0, 0x47}, {1, 2}, {2, 3}})};
    // Settings and start send nothing at all, while the stop still emits one message of length
    // zero. A receiver of the signal must therefore cope with an empty vector.
    QTest::newRow("HDMI port: nothing but an empty stop")
        << Action([](ConsoleUSBEncoder& e) {
               auto s = QSharedPointer<HdmiSettings>::create();
               e.sendChannelSettings(s);
               e.startChannel(s, Live);
               e.stopChannel(s);
           })
        << Messages{Message()};
}

void TestConsoleEncoder::goldenMessages()
{
    QFETCH(Action, action);
    QFETCH(Messages, expected);
    ConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    action(encoder);
    // Refusals come first, because a refused command also leaves the list short, and its reason
    // explains more than a difference in bytes. The comparison after it covers the number, order,
    // length and content of the messages.
    QVERIFY2(rec.refusals.isEmpty(), qPrintable(rec.refusals.join('\n')));
    QVERIFY2(rec.sent == expected, qPrintable(QStringLiteral("sent:\n%1\nexpected:\n%2").arg(hex(rec.sent), hex(expected))));
}

// The codes fit a step of about 5.96 Hz: 208.616 / 5.96 is 35.0, and 1000 / 5.96 is 167.8, rounded
// to 168. The last two rows lie just below and just above half a step, so they would catch cutting
// off in place of rounding.
void TestConsoleEncoder::lockinFrequencyCodes_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<int>("code");
    QTest::newRow("208.616 Hz") << 208.616 << 35;
    QTest::newRow("1000 Hz") << 1000.0 << 168;
    QTest::newRow("2.98 Hz rounds down") << 2.98 << 0;
    QTest::newRow("2.9803 Hz rounds up") << 2.9803 << 1;
}

void TestConsoleEncoder::lockinFrequencyCodes()
{
    QFETCH(double, frequency);
    QFETCH(int, code);
    ConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    auto s = analogOut(0, nsConsoleDevices::LockinCarrierMode, "Sine");
    s->setFrequencyInHz(frequency);
    encoder.startChannel(s, nsConsoleDevices::Live);
    // A carrier start gives the timing message and the voltage message; the code is in the first.
    QCOMPARE(rec.sent.size(), 2);
    const Message& m = rec.sent.first();
    // Joins bytes 12 to 15, high byte first. Checking all four also catches a code that strays
    // into the upper bytes.
    QCOMPARE((m[12] << 24) | (m[13] << 16) | (m[14] << 8) | m[15], code);
}

void TestConsoleEncoder::voltageCodesSaturate()
{
    // The scale runs from -4.75 V to +4.75 V over 0 to 65535, and the fraction is cut off, so 0 V
    // at 32767.5 gives 32767.
    QCOMPARE(ConsoleUSBEncoder::voltageCode(-4.75), quint16(0));
    QCOMPARE(ConsoleUSBEncoder::voltageCode(0.0), quint16(32767));
    QCOMPARE(ConsoleUSBEncoder::voltageCode(4.75), quint16(65535));
    // Outside the range the code stays at the end, never wraps (-5 V would wrap to 63812).
    QCOMPARE(ConsoleUSBEncoder::voltageCode(-5.0), quint16(0));
    QCOMPARE(ConsoleUSBEncoder::voltageCode(5.0), quint16(65535));
    // NaN compares false with every limit, so a plain range check could let it through to the
    // integer conversion; it must end at code 0.
    QCOMPARE(ConsoleUSBEncoder::voltageCode(std::numeric_limits<double>::quiet_NaN()), quint16(0));

    // Repeats the lower limit through a real start. A voltage out of range is held at the end of
    // the scale and the command still goes out, whereas the times and counts in the next table are
    // refused.
    ConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    auto s = analogOut(0, nsConsoleDevices::ContinuousWaveMode, "CW (Continuous Wave)");
    s->setMaxVoltage(-5.0);
    encoder.startChannel(s, nsConsoleDevices::Live);
    QCOMPARE(rec.sent.size(), 2);
    QCOMPARE(rec.sent[1][5], quint8(0));
    QCOMPARE(rec.sent[1][6], quint8(0));
}

void TestConsoleEncoder::refusals_data()
{
    // There is no column for expected bytes, as each action must send nothing. The values were
    // chosen to break one limit each.
    QTest::addColumn<Action>("action");
    using namespace nsConsoleDevices;
    // Starts from a line that the encoder accepts, 10 Hz with 50 ms on, and lets the row spoil it.
    // The refusal can then be put down to the edited value. The rows capture this helper by value
    // because they run after this function has returned.
    auto line = [](std::function<void(TTLSettings&)> edit) {
        auto s = digitalLine(1);
        s->setIsFrequency(true);
        s->setFrequencyInHz(10.0);
        s->setTimeOnInMs(50.0);
        edit(*s);
        return s;
    };
    QTest::newRow("digital line at 0 Hz")
        << Action([line](ConsoleUSBEncoder& e) { e.sendChannelSettings(line([](TTLSettings& s) { s.setFrequencyInHz(0.0); })); });
    QTest::newRow("digital line at -5 Hz")
        << Action([line](ConsoleUSBEncoder& e) { e.startChannel(line([](TTLSettings& s) { s.setFrequencyInHz(-5.0); }), Live); });
    // NaN is neither below nor equal to zero, so a check written only as "refuse if <= 0" would
    // miss it.
    QTest::newRow("digital line at NaN Hz")
        << Action([line](ConsoleUSBEncoder& e) {
               e.sendChannelSettings(line([](TTLSettings& s) { s.setFrequencyInHz(std::numeric_limits<double>::quiet_NaN()); }));
           });
    // The period path needs its own row, since it does not go through the frequency checked above.
    QTest::newRow("digital line with a 0 ms period")
        << Action([line](ConsoleUSBEncoder& e) {
               e.sendChannelSettings(line([](TTLSettings& s) {
                   s.setIsFrequency(false);
                   s.setPeriodInMs(0.0);
               }));
           });
    // 150 ms on within the 100 ms period of 10 Hz would make the time off negative.
    QTest::newRow("digital line on longer than its period")
        << Action([line](ConsoleUSBEncoder& e) { e.sendChannelSettings(line([](TTLSettings& s) { s.setTimeOnInMs(150.0); })); });
    // 0x1000000 is the first value that does not fit the three bytes 8, 9 and 11 of the message.
    QTest::newRow("digital line pulse count wider than 24 bits")
        << Action([line](ConsoleUSBEncoder& e) { e.sendChannelSettings(line([](TTLSettings& s) { s.setNbPulsePerSequence(0x1000000); })); });
    QTest::newRow("digital line negative sequence count")
        << Action([line](ConsoleUSBEncoder& e) { e.sendChannelSettings(line([](TTLSettings& s) { s.setNbOfSequence(-1); })); });
    QTest::newRow("digital line negative starting delay")
        << Action([line](ConsoleUSBEncoder& e) { e.sendChannelSettings(line([](TTLSettings& s) { s.setStartingDelayInMs(-1.0); })); });
    // 5e6 ms are 5,000,000,000 µs, above the 32-bit limit of 4,294,967,295.
    QTest::newRow("digital line delay beyond 32 bits of us")
        << Action([line](ConsoleUSBEncoder& e) { e.sendChannelSettings(line([](TTLSettings& s) { s.setDelayBetweenSequenceInMs(5e6); })); });
    // The channel is sent as a single byte, where 300 would wrap to 44 and address another line.
    QTest::newRow("digital line index 300")
        << Action([line](ConsoleUSBEncoder& e) { e.sendChannelSettings(line([](TTLSettings& s) { s.setChannelIndex(300); })); });
    QTest::newRow("sine at 0.001 Hz")
        << Action([](ConsoleUSBEncoder& e) {
               auto s = analogOut(0, SineMode, "Sine");
               s->setFrequencyInHz(0.001);
               e.startChannel(s, Live);
           });
    QTest::newRow("square with a negative period")
        << Action([](ConsoleUSBEncoder& e) {
               auto s = analogOut(0, SquareMode, "Square");
               s->setIsFrequency(false);
               s->setPeriodInMs(-100.0);
               e.startChannel(s, Live);
           });
    // A minimum above the maximum would give a negative amplitude. The square table accepts the
    // same order of voltages and exchanges the levels, so the two modes must not share one check.
    QTest::newRow("lock-in carrier with minimum above maximum")
        << Action([](ConsoleUSBEncoder& e) {
               auto s = analogOut(0, LockinCarrierMode, "Sine");
               s->setFrequencyInHz(1000.0);
               s->setMinVoltage(2.0);
               s->setMaxVoltage(1.0);
               e.startChannel(s, Live);
           });
    // The pulse count of an analog output has the same limit as that of a digital line.
    QTest::newRow("CW pulse count wider than 24 bits")
        << Action([](ConsoleUSBEncoder& e) {
               auto s = analogOut(0, ContinuousWaveMode, "CW (Continuous Wave)");
               s->setNbPulsePerSequence(0x1000000);
               e.startChannel(s, Live);
           });
    // The rate code goes into one byte of the first of two messages. The second must be held back
    // as well, or the box would get half of the settings.
    QTest::newRow("analog input rate code above 255")
        << Action([](ConsoleUSBEncoder& e) {
               e.globalSettings().analogIn()->setAcquisitionRateCode(300);
               e.sendChannelSettings(analogIn(0));
           });
    // 65536 is one more than the two bytes for the number of series can hold.
    QTest::newRow("65536 series")
        << Action([](ConsoleUSBEncoder& e) {
               e.getTimeSeriesProperties()->numberOfSeries = 65536;
               e.startChannel(analogIn(0), TimeSeriesRun);
           });
    // Zero is accepted in a live run and raised to 1, so the limit lies between 0 and -1.
    QTest::newRow("negative time on of the series")
        << Action([](ConsoleUSBEncoder& e) {
               e.getTimeSeriesProperties()->timeOnMs = -1;
               e.startChannel(analogIn(0), Live);
           });
}

void TestConsoleEncoder::refusals()
{
    QFETCH(Action, action);
    ConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    action(encoder);
    // An empty list also rules out a command that sends its first message and then finds the fault
    // in a later one. Exactly one refusal must be reported, however many messages were due.
    QVERIFY2(rec.sent.isEmpty(), qPrintable(hex(rec.sent)));
    QCOMPARE(rec.refusals.size(), 1);
    QVERIFY(rec.refusals.first().contains(QStringLiteral("nothing was sent")));
}

// Every message is followed by a request for the box's 5 ms, asked of the communicator (which
// holds the next message back) instead of slept by the sender: the sender is the GUI thread.
void TestConsoleEncoder::everyMessagePauses()
{
    ConsoleUSBEncoder encoder;
    // Both signals write to one list, so their order relative to each other can be checked; two
    // separate spies would lose it.
    QStringList events;
    QObject::connect(&encoder, &ConsoleUSBEncoder::sendEncodedUSBMessageSignal,
                     [&events](QVector<quint8> m) { events << QStringLiteral("message %1").arg(m.value(0)); });
    QObject::connect(&encoder, &ConsoleUSBEncoder::pauseRequestedSignal,
                     [&events](int ms) { events << QStringLiteral("pause %1").arg(ms); });
    encoder.sendChannelSettings(analogIn(0));
    encoder.stopChannel(analogOut(0, nsConsoleDevices::SineMode, "Sine"));
    // The settings send two messages and the output's stop two more, and with a pause after each
    // that makes eight events. The loop below steps in pairs.
    QCOMPARE(events.size(), 8);
    for (int i = 0; i < events.size(); i += 2) {
        QVERIFY2(events.at(i).startsWith(QStringLiteral("message")), qPrintable(events.join(", ")));
        QCOMPARE(events.at(i + 1), QStringLiteral("pause 5"));
    }
    // A test that only logs messages asks for none.
    encoder.setMessagePauseMs(0);
    // The list is cleared so that earlier pauses are not counted, and then just the pauses are
    // filtered out, because the messages themselves still arrive.
    events.clear();
    encoder.sendChannelSettings(analogIn(0));
    QCOMPARE(events.filter(QStringLiteral("pause")).size(), 0);
}

// The table holds one period in 2500 samples, so a quarter period is 625 samples and the extremes
// fall exactly on an index.
void TestConsoleEncoder::sineTable()
{
    ConsoleUSBEncoder encoder;
    auto s = analogOut(0, nsConsoleDevices::SineMode, "Sine");
    s->setMinVoltage(-4.75);
    s->setMaxVoltage(4.75);
    s->setIsFrequency(true);
    s->setFrequencyInHz(10.0);
    QVector<quint16> w = encoder.generateWaveform(s);
    QCOMPARE(w.size(), 2500);
    // Zero crossing, top, zero crossing and bottom. The middle is 32767 because 32767.5 is cut
    // off.
    QCOMPARE(w[0], quint16(32767));
    QCOMPARE(w[625], quint16(65535));
    QCOMPARE(w[1250], quint16(32767));
    QCOMPARE(w[1875], quint16(0));

    // The phase is in degrees: 90 moves the curve forward by 625 samples, so the top now stands at
    // index 0.
    s->setPhase(90);
    w = encoder.generateWaveform(s);
    QCOMPARE(w[0], quint16(65535));
    QCOMPARE(w[625], quint16(32767));
    QCOMPARE(w[1250], quint16(0));

    // Period mode gives the same table as the matching frequency, whatever the period.
    s->setPhase(0);
    s->setIsFrequency(false);
    // 1 ms is far from the 100 ms used before, yet the peaks keep their places. The table
    // describes the shape, and the speed goes into the start message.
    s->setPeriodInMs(1.0);
    w = encoder.generateWaveform(s);
    QCOMPARE(w[625], quint16(65535));
    QCOMPARE(w[1875], quint16(0));
}

// Covers the two ways of giving the on part, duty cycle and time on, and then reversed voltages.
void TestConsoleEncoder::squareTables()
{
    ConsoleUSBEncoder encoder;
    auto s = analogOut(0, nsConsoleDevices::SquareMode, "Square");
    s->setMinVoltage(-4.75);
    s->setMaxVoltage(4.75);
    s->setIsFrequency(true);
    s->setFrequencyInHz(10.0);
    s->setDutyCycle(50.0);
    QVector<quint16> w = encoder.generateWaveform(s);
    QCOMPARE(w.size(), 2500);
    // Half of 2500 is 1250, and the sample at index 1250 still counts as on. That makes 1251 high
    // samples, from 0 to 1250, and 1249 low ones.
    QCOMPARE(w.indexOf(0), 1251);
    QCOMPARE(w.count(65535), 1251);
    QCOMPARE(w.count(0), 2500 - 1251);

    s->setIsFrequency(false);
    s->setPeriodInMs(100.0);
    // From here the time on counts, although the duty cycle of 50 is still set in the record. 25
    // ms of 100 ms is a quarter, 625 samples, plus the one at the boundary: 626.
    s->setIsTimeOn(true);
    s->setTimeOnInMs(25.0);
    w = encoder.generateWaveform(s);
    QCOMPARE(w.indexOf(0), 626);
    QCOMPARE(w.count(65535), 626);

    // Minimum above maximum swaps the levels.
    s->setMinVoltage(4.75);
    s->setMaxVoltage(-4.75);
    w = encoder.generateWaveform(s);
    // The on part takes the maximum voltage whatever its value, here -4.75 V = code 0, and the
    // rest takes the minimum, here code 65535.
    QCOMPARE(w[0], quint16(0));
    QCOMPARE(w[2499], quint16(65535));
}

// Takes an upload apart and joins the table together again to compare it with what
// generateWaveform returns for the same record.
void TestConsoleEncoder::uploadPackets()
{
    ConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    auto s = analogOut(2, nsConsoleDevices::SineMode, "Sine");
    s->setMinVoltage(-4.75);
    s->setMaxVoltage(4.75);
    s->setFrequencyInHz(10.0);
    const QVector<quint16> table = encoder.generateWaveform(s);
    encoder.uploadWaveform(s);
    QVERIFY(rec.refusals.isEmpty());
    // One length message, one opening message and 90 data packets. Each packet has room for 28
    // samples, and 2500 / 28 is 89.3, rounded up to 90.
    QCOMPARE(rec.sent.size(), 92);
    QCOMPARE(rec.sent[0], msg(64, {{0, 0x8D}, {1, 2}, {2, 2}, {4, 0x09}, {5, 0xC4}}));
    // 8B also begins the settings of an analog input; byte 1, here 2, and the length of 64 bytes
    // tell the two apart.
    QCOMPARE(rec.sent[1], msg(64, {{0, 0x8B}, {1, 2}, {2, 2}}));

    // The packets carry the table in order; the last ends with 20 pairs FF FF.
    QVector<quint16> carried;
    for (int p = 2; p < 92; ++p)
    {
        const Message& m = rec.sent[p];
        QCOMPARE(m.size(), 64);
        QCOMPARE(m[0], quint8(0x8C));
        QCOMPARE(m[1], quint8(2));
        // The samples end at byte 57, and the last six bytes of each packet must be zero.
        for (int b = 58; b < 64; ++b)
            QCOMPARE(m[b], quint8(0));
        // Pairs start at the even bytes 2 to 56, high byte first, which gives the 28 samples per
        // packet.
        for (int pair = 2; pair <= 56; pair += 2)
            carried << quint16((m[pair] << 8) | m[pair + 1]);
    }
    // 90 × 28 gives 2520 places for 2500 samples, so 20 are filler. FF FF is also the code of
    // +4.75 V, so the filler cannot be told from samples by its value; the length sent in the
    // first message gives the real count.
    QCOMPARE(carried.size(), 90 * 28);
    QCOMPARE(carried.mid(0, 2500), table);
    QCOMPARE(carried.mid(2500), QVector<quint16>(20, 0xFFFF));
}

// A continuous wave has no table to carry, so the upload ends after the length and opening
// messages, with no data packet.
void TestConsoleEncoder::uploadOfContinuousWave()
{
    ConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    encoder.uploadWaveform(analogOut(1, nsConsoleDevices::ContinuousWaveMode, "CW (Continuous Wave)"));
    QCOMPARE(rec.sent, (Messages{msg(64, {{0, 0x8D}, {1, 2}, {2, 1}, {4, 0x09}, {5, 0xC4}}),
                                 msg(64, {{0, 0x8B}, {1, 2}, {2, 1}})}));
}

// Separates two ways of sending nothing: a record that is no analog output is passed over in
// silence, while an analog output with an unusable value is reported once.
void TestConsoleEncoder::uploadRefusedOrIgnored()
{
    ConsoleUSBEncoder encoder;
    Recorder rec(encoder);
    encoder.uploadWaveform(digitalLine(0));
    QVERIFY(rec.sent.isEmpty());
    QVERIFY(rec.refusals.isEmpty());

    auto s = analogOut(0, nsConsoleDevices::SquareMode, "Square");
    s->setFrequencyInHz(0.001);
    encoder.uploadWaveform(s);
    // Not even the length message may have gone out, so the values have to be checked before the
    // first send.
    QVERIFY(rec.sent.isEmpty());
    QCOMPARE(rec.refusals.size(), 1);
}

// The encoder tests use no widgets, so the variant without a GUI application is enough and the
// test can run where there is no display.
QTEST_GUILESS_MAIN(TestConsoleEncoder)
#include "test_consoleencoder.moc"
