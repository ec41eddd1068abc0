// The encoder of the microscope's built-in light source: its two own commands, and the
// inherited ones reaching the microscope through the replaced mode message.
#include <QtTest>

#include "microscope/MicroscopeLightSourceEncoder.h"

using Message = LightSourceUSBEncoder::Message;
using MessageList = LightSourceUSBEncoder::MessageList;
// QFETCH and addColumn carry values through QVariant, so both types have to be declared as
// metatypes before a table can hold them.
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(MessageList)

class TestMicroscopeLightSourceEncoder : public QObject
{
    Q_OBJECT

private:
    // Sets just the three fields these tests vary; the rest of Settings keeps whatever its default
    // construction gives.
    static nsLightSources::Settings setting(int channel, int mode, int trigger = 1)
    {
        nsLightSources::Settings s;
        s.channelIndex = channel;
        s.mode = mode;
        s.triggerMode = trigger;
        return s;
    }

private slots:
    void modeMessage_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("mode");
        QTest::addColumn<Message>("expected");
        // A mode message is {3, channel, mode}. Mode 1 is the exception, sent as 0, while 2 and 10
        // pass unchanged.
        QTest::newRow("continuous wave goes as 0") << 1 << 1 << Message{3, 1, 0};
        QTest::newRow("ttl") << 1 << 2 << Message{3, 1, 2};
        QTest::newRow("external control") << 2 << 10 << Message{3, 2, 10};
        QTest::newRow("off") << 0 << 0 << Message{3, 0, 0};
        QTest::newRow("channel too big refused") << 256 << 1 << Message{};
        QTest::newRow("negative channel refused") << -1 << 1 << Message{};
        QTest::newRow("mode too big refused") << 1 << 300 << Message{};
    }
    void modeMessage()
    {
        QFETCH(int, channel);
        QFETCH(int, mode);
        QFETCH(Message, expected);
        MicroscopeLightSourceEncoder encoder;
        LightSourceUSBEncoder::Report report;
        QCOMPARE(encoder.encodeMode(setting(channel, mode), &report), expected);
        // An empty expected message doubles as the mark of a refusal, so one column checks both
        // the bytes and the report.
        QCOMPARE(report.isRefused(), expected.isEmpty());
        // Through the base pointer, as the light-source controller holds it.
        LightSourceUSBEncoder* base = &encoder;
        QCOMPARE(base->encodeMode(setting(channel, mode)), expected);
    }

    void start_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<MessageList>("expected");
        // Unlike the mode message, the start message carries mode 1 as 1, and the whole message is
        // sent twice.
        QTest::newRow("mode 1 twice") << 1 << MessageList{Message{3, 1, 1, 1}, Message{3, 1, 1, 1}};
        QTest::newRow("mode 2 once") << 2 << MessageList{Message{3, 1, 2, 1}};
        QTest::newRow("mode 3 nothing") << 3 << MessageList{};
        QTest::newRow("mode 10 nothing") << 10 << MessageList{};
        QTest::newRow("off nothing") << 0 << MessageList{};
        QTest::newRow("mode 6 scope start") << 6 << MessageList{Message{6, 0}};
    }
    void start()
    {
        QFETCH(int, mode);
        QFETCH(MessageList, expected);
        MicroscopeLightSourceEncoder encoder;
        LightSourceUSBEncoder* base = &encoder;
        QCOMPARE(base->encodeStart(setting(1, mode)), expected);
    }

    void refusedStartSendsNothing()
    {
        MicroscopeLightSourceEncoder encoder;
        LightSourceUSBEncoder::Report report;
        // Channel 1 with the same mode gives two messages, so the empty list comes from channel
        // 400 being refused, and the report tells it from a mode with nothing to send.
        QVERIFY(encoder.encodeStart(setting(400, 1), &report).isEmpty());
        QVERIFY(report.isRefused());
    }

    void inheritsDeprecatedSequences()
    {
        MicroscopeLightSourceEncoder encoder;
        QVERIFY(encoder.isDeprecated());
        LightSourceUSBEncoderDeprecated older;
        auto s = setting(1, 4);
        // The older encoder itself supplies the expected bytes, so this holds inheritance in place
        // without repeating the sequence.
        QCOMPARE(encoder.encodeSquareSequence(s), older.encodeSquareSequence(s));
        const Message square = older.encodeSquareSequence(s);
        // An empty sequence must become an empty list, not a list holding one empty message.
        QCOMPARE(encoder.encodeStart(s), square.isEmpty() ? MessageList{} : MessageList{square});
    }
};

QTEST_GUILESS_MAIN(TestMicroscopeLightSourceEncoder)
#include "test_microscopelightsourceencoder.moc"
