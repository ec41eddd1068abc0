// The communicators of a box on the microscope's Ethernet link and of demo mode (a box of the
// chosen kind speaking its protocol).
#include "usb/AcquisitionUSBFrameDecoder.h"
#include "demo/DemoUsbCommunicator.h"
#include "usb/EthernetFakeUsbCommunicator.h"
#include "devices/UsbProperties.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cmath>

namespace {

QExplicitlySharedDataPointer<UsbProperties> boxRecord()
{
    UsbProperties::libusb_device_info info;
    info.product = QStringLiteral("Photometry Console 4");
    info.serialNumber = QStringLiteral("SN-7");
    return QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(info));
}

QByteArray canMessage(quint8 code, quint8 byte1, int size = 64)
{
    QByteArray m(size, char(0x5A));
    if (size > 0)
        m[0] = char(code);
    if (size > 1)
        m[1] = char(byte1);
    return m;
}

} // namespace

// What a demo box emits on its own thread, taken on the test's thread by queued connections as
// the program's receivers take it: spies watch these signals.
class Received : public QObject
{
    Q_OBJECT

public:
    explicit Received(UsbCommunicator* box)
    {
        connect(box, &UsbCommunicator::newStreamDataReceived, this, &Received::frame, Qt::QueuedConnection);
        connect(box, &UsbCommunicator::newMessageReceived, this, &Received::message, Qt::QueuedConnection);
    }

signals:
    void frame(UsbCommFrame frame, quint8 stream);
    void message(QVector<quint8> message);
};

namespace {
// Whether the frames taken end with the transfer that closes a stream (its last packet is not data).
bool streamClosed(const QSignalSpy& frames)
{
    if (frames.isEmpty())
        return false;
    const UsbCommFrame last = frames.last().at(0).value<UsbCommFrame>();
    return last.packetCount > 0 && last.packets.at(last.packetCount - 1).at(0) != 0x09;
}

// A pulse-generator input sample: its 40-bit counter and the byte of its inputs.
struct PulseSample
{
    quint64 counter;
    quint8 inputs;
};

// The input samples of the pulse generator's input messages (code 18) a spy took, in order.
QVector<PulseSample> pulseSamples(const QSignalSpy& messages)
{
    QVector<PulseSample> samples;
    for (const auto& args : messages) {
        const QVector<quint8> m = args.at(0).value<QVector<quint8>>();
        if (m.value(0) != 18)
            continue;
        for (int i = 0; i < m.value(2); ++i) {
            quint64 counter = 0;
            for (int b = 4; b >= 0; --b)
                counter = (counter << 8) | m.value(4 + 6 * i + b);
            samples.append({counter, m.value(4 + 6 * i + 5)});
        }
    }
    return samples;
}
} // namespace

class TestEthernetDemoCommunicators : public QObject
{
    Q_OBJECT

private slots:
    void ethernetSendsOneCanMessagePerCommand();
    void ethernetWrapsTheRing();
    void ethernetSendsNothingUntilConnected();
    void ethernetIncoming_data();
    void ethernetIncoming();
    void ethernetQueryRetriesOnItsTimer();
    void ethernetConnection();

    void demoAnswersTheHandshake_data();
    void demoAnswersTheHandshake();
    void demoStreamsAnalogInputs();
    void demoPulseInputsAtTheRateSent_data();
    void demoPulseInputsAtTheRateSent();
    void demoPulseRateChangesWhenTheCommandArrives();
    void demoModulatesTheCarriers();
    void demoHeadstagePairsAndStreams();
    void demoStartsArmedStreamsWithTheBlock_data();
    void demoStartsArmedStreamsWithTheBlock();
    void demoHoldsWhatIsNotTakenAndSkipsNothing();
    void demoClosesAfterTheCommandsSentBefore();
};

void TestEthernetDemoCommunicators::ethernetSendsOneCanMessagePerCommand()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy can(&comm, &EthernetFakeUsbCommunicator::sendEthernetCanMsg);
    QSignalSpy usbCommand(&comm, &EthernetFakeUsbCommunicator::sendUsbCommand);
    comm.connectDevice();
    comm.setUsbBuff({30, 1, 2});
    comm.setUsbBuff({31});
    comm.setUsbBuff(QVector<quint8>(64, 32));
    QCOMPARE(can.size(), 3);
    const quint8 codes[3] = {30, 31, 32};
    for (int i = 0; i < 3; ++i) {
        const QByteArray m = can.at(i).at(0).toByteArray();
        QCOMPARE(m.size(), 64);
        QCOMPARE(quint8(m.at(0)), codes[i]);
    }
    QCOMPARE(can.at(0).at(0).toByteArray().left(4), QByteArray("\x1e\x01\x02\x00", 4));
    QCOMPARE(usbCommand.size(), 0);
    QCOMPARE(comm.GetDeviceSerialNumberString(), QStringLiteral("Photometry Console 4"));
}

void TestEthernetDemoCommunicators::ethernetWrapsTheRing()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy can(&comm, &EthernetFakeUsbCommunicator::sendEthernetCanMsg);
    comm.connectDevice();
    for (int i = 0; i < 150; ++i)
        comm.setUsbBuff({quint8(i + 1), quint8(i)});
    QCOMPARE(can.size(), 150);
    for (int i = 0; i < 150; ++i) {
        const QByteArray m = can.at(i).at(0).toByteArray();
        QCOMPARE(quint8(m.at(0)), quint8(i + 1));
        QCOMPARE(quint8(m.at(1)), quint8(i));
    }
}

void TestEthernetDemoCommunicators::ethernetSendsNothingUntilConnected()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy can(&comm, &EthernetFakeUsbCommunicator::sendEthernetCanMsg);
    comm.setUsbBuff({40});
    comm.setUsbBuff({41});
    QCOMPARE(can.size(), 0);
    comm.connectDevice();
    // Messages queued before go out one per later message, oldest first.
    comm.setUsbBuff({42});
    QCOMPARE(can.size(), 1);
    QCOMPARE(quint8(can.at(0).at(0).toByteArray().at(0)), quint8(40));
    QCOMPARE(comm.unsentMessageCount(), 2);
    uchar buffer[4] = {};
    QVERIFY(comm.sendToUsb(buffer, 4));
    QCOMPARE(comm.readFromUsb(buffer, 4), short(1));
}

void TestEthernetDemoCommunicators::ethernetIncoming_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("isReply");
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<quint8>("byte1");
    QTest::newRow("reply to the pending query") << canMessage(21, 0x35) << true << true << quint8(5);
    QTest::newRow("other message, byte 1 masked") << canMessage(50, 0x35) << false << true
                                                  << quint8(5);
    QTest::newRow("longer CAN message: first 64 bytes") << canMessage(51, 0x02, 80) << false
                                                        << true << quint8(2);
    QTest::newRow("short CAN message dropped") << canMessage(52, 0x01, 10) << false << false
                                               << quint8(0);
    QTest::newRow("empty CAN message dropped") << QByteArray() << false << false << quint8(0);
}

void TestEthernetDemoCommunicators::ethernetIncoming()
{
    QFETCH(QByteArray, message);
    QFETCH(bool, isReply);
    QFETCH(bool, delivered);
    QFETCH(quint8, byte1);
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy responses(&comm, &UsbCommunicator::responseReceived);
    QSignalSpy messages(&comm, &UsbCommunicator::newMessageReceived);
    comm.connectDevice();
    comm.sendQuery({21, 0, 0}, 500, 10);
    comm.handleIncommingMessage(message);
    QCOMPARE(responses.size(), delivered && isReply ? 1 : 0);
    QCOMPARE(messages.size(), delivered && !isReply ? 1 : 0);
    if (delivered) {
        const QVector<quint8> got = (isReply ? responses : messages).at(0).at(0).value<QVector<quint8>>();
        QCOMPARE(got.size(), 64);
        QCOMPARE(got.at(0), quint8(message.at(0)));
        QCOMPARE(got.at(1), byte1);
    }
    QCOMPARE(comm.getQueryState(),
             quint16(isReply ? UsbCommunicator::QueryIdle : UsbCommunicator::QueryWaiting));

    QSignalSpy relayed(&comm, &UsbCommunicator::responseReceived);
    comm.relayResponse({9, 9});
    QCOMPARE(relayed.size(), 1);
}

void TestEthernetDemoCommunicators::ethernetQueryRetriesOnItsTimer()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy can(&comm, &EthernetFakeUsbCommunicator::sendEthernetCanMsg);
    QSignalSpy noResponse(&comm, &UsbCommunicator::noResponseReceived);
    comm.connectDevice();
    QElapsedTimer clock;
    clock.start();
    comm.sendQuery({23, 0}, 100, 4);
    QCOMPARE(can.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(noResponse.size(), 1, 3000);
    QCOMPARE(noResponse.at(0).at(0).value<quint8>(), quint8(23));
    QCOMPARE(can.size(), 4);
    // Four sends about 100 ms apart, given up at the step after the last one.
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(400);
    QCOMPARE(can.size(), 4);
    QCOMPARE(noResponse.size(), 1);
}

void TestEthernetDemoCommunicators::ethernetConnection()
{
    EthernetFakeUsbCommunicator comm(boxRecord());
    QSignalSpy changed(&comm, &UsbCommunicator::deviceConnectionChangedSignal);
    comm.closeDevice();
    QCOMPARE(changed.size(), 0);
    comm.connectDevice();
    QVERIFY(comm.getIsConnected());
    comm.closeDevice();
    QVERIFY(!comm.getIsConnected());
    QCOMPARE(changed.size(), 2);
}

// What the demo box sends back: replies are 64-byte packets, a query's reply ends the query.
namespace {
QList<QVector<quint8>> repliesTo(DemoUsbCommunicator& demo, const QList<QVector<quint8>>& queries)
{
    QList<QVector<quint8>> replies;
    // The box answers on its own thread; its replies are taken here, on the test's.
    QObject context;
    const auto take = [&replies](const QVector<quint8>& m) { replies << m; };
    QObject::connect(&demo, &UsbCommunicator::responseReceived, &context, take, Qt::QueuedConnection);
    QObject::connect(&demo, &UsbCommunicator::newMessageReceived, &context, take, Qt::QueuedConnection);
    for (const auto& q : queries) {
        const int before = replies.size();
        demo.sendQuery(q, 500, 1);
        // Its reply, or none within the query's delay (the box stays silent for what it lacks).
        (void)QTest::qWaitFor([&] { return replies.size() > before; }, 500);
    }
    return replies;
}

// Decoded analog-input samples of the frames of stream 3: (time in s, volts) of channel c.
QVector<QPointF> decodedChannel(const QList<QList<QVariant>>& frames, int channels, int c, double rate)
{
    AcquisitionUSBFrameDecoder decoder(channels);
    decoder.setScale(5.0 / 32767.0);
    QVector<QPointF> points;
    for (const auto& args : frames) {
        const UsbCommFrame frame = args.at(0).value<UsbCommFrame>();
        for (int p = 0; p < frame.packetCount; ++p) {
            const QVector<quint8>& packet = frame.packets.at(p);
            if (packet.at(0) != 0x09 || packet.at(1) != 3)
                continue;
            const auto series = decoder.decodeFrame(packet.constData(), p,
                                                    AcquisitionUSBFrameDecoder::readPacketTimestamp(packet), 1.0 / rate);
            points += series.at(c);
        }
    }
    return points;
}

// Amplitude of the component at f Hz (a lock-in's product with sine and cosine, averaged).
double amplitudeAt(const QVector<QPointF>& points, double f)
{
    double i = 0, q = 0;
    for (const QPointF& p : points) {
        i += p.y() * std::sin(2 * M_PI * f * p.x());
        q += p.y() * std::cos(2 * M_PI * f * p.x());
    }
    return 2.0 * std::hypot(i, q) / qMax(1, int(points.size()));
}
} // namespace

void TestEthernetDemoCommunicators::demoAnswersTheHandshake_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QVector<int>>("kinds");
    QTest::addColumn<int>("firstLimit"); // current limit of the first head; 0 for a console

    QTest::newRow("photometry") << "Fiber Photometry Console" << "None" << QVector<int>{12, 11, 13, 11} << 0;
    QTest::newRow("electrophysiology") << "Electrophysiology Console" << "None" << QVector<int>{12, 17, 13, 11, 10, 10}
                                       << 0;
    QTest::newRow("light source") << "Light Sources Driver" << "None" << QVector<int>{1, 2} << 1000;
    QTest::newRow("laser") << "Laser" << "Laser (x1)" << QVector<int>{2} << 300;
    QTest::newRow("LED x4") << "LED" << "LED (x4)" << QVector<int>{1, 1, 1, 1} << 1000;
}

void TestEthernetDemoCommunicators::demoAnswersTheHandshake()
{
    QFETCH(QString, device);
    QFETCH(QString, option);
    QFETCH(QVector<int>, kinds);
    QFETCH(int, firstLimit);
    const auto box = DemoUsbCommunicator::boxOfDemo(device);
    DemoUsbCommunicator demo(box, DemoUsbCommunicator::channelsOfDemo(box, option));
    demo.connectDevice();
    QVERIFY(demo.getIsConnected());

    QList<QVector<quint8>> queries{{21, 0, 0}, {73, 0}};
    for (int i = 0; i <= kinds.size(); ++i)
        queries << QVector<quint8>{19, quint8(i)};
    const auto replies = repliesTo(demo, queries);
    // No reply for the index the box does not have.
    QCOMPARE(replies.size(), 2 + kinds.size());
    for (const auto& r : replies)
        QCOMPARE(r.size(), 64);
    QCOMPARE(int(replies.at(0).at(0)), 21);
    QCOMPARE(int(replies.at(0).at(1)), kinds.size());
    QVERIFY(replies.at(0).at(2) != 255);
    QCOMPARE(replies.at(1).mid(0, 5), (QVector<quint8>{73, 0, 5, 7, 0}));
    for (int i = 0; i < kinds.size(); ++i) {
        const auto& r = replies.at(2 + i);
        QCOMPARE(int(r.at(0)), 19);
        QCOMPARE(int(r.at(1)), i);
        QCOMPARE(int(r.at(2)), kinds.at(i));
        QVERIFY(r.at(3) > 0);
    }
    if (firstLimit > 0)
        QCOMPARE(int(replies.at(2).at(8)) | int(replies.at(2).at(9)) << 8, firstLimit);
    // The hardware version follows the seventh character of the serial-number string.
    QCOMPARE(demo.GetDeviceSerialNumberString().mid(7), QStringLiteral("2.18.0"));
    // A box asked for another id gives another.
    const auto again = repliesTo(demo, {{21, 0, 1}});
    QCOMPARE(again.size(), 1);
    QVERIFY(again.at(0).at(2) != replies.at(0).at(2));
}

// Between the analog inputs' start and stop the box streams well-formed packets at the set rate:
// a clock that advances by the samples each packet holds, a plausible fluorescence-like signal
// that a decoder reads, and a last transfer that closes the stream.
void TestEthernetDemoCommunicators::demoStreamsAnalogInputs()
{
    DemoUsbCommunicator demo(DemoUsbCommunicator::Box::Photometry);
    demo.connectDevice();
    Received received(&demo);
    QSignalSpy frames(&received, &Received::frame);
    demo.setUsbBuff({0x8A, 3, 0, 134}); // 6041 Hz
    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY), 3});
    QTest::qWait(1000);
    demo.setUsbBuff({quint8(DemoUsbCommunicator::STOP_PHOTOMETRY), 3, 0});
    QTRY_VERIFY(!demo.isStreaming());
    QTRY_VERIFY(streamClosed(frames));
    const int count = frames.size();
    QTest::qWait(100);
    QCOMPARE(frames.size(), count);

    qint64 packets = 0;
    quint64 lastClock = 0;
    for (int f = 0; f + 1 < frames.size(); ++f) {
        const UsbCommFrame frame = frames.at(f).at(0).value<UsbCommFrame>();
        QCOMPARE(frames.at(f).at(1).value<quint8>(), quint8(3));
        QVERIFY(frame.packetCount >= 1 && frame.packetCount <= 16);
        for (int p = 0; p < frame.packetCount; ++p) {
            const QVector<quint8>& packet = frame.packets.at(p);
            QCOMPARE(int(packet.at(0)), 0x09);
            QCOMPARE(int(packet.at(1)), 3);
            const quint64 clock = AcquisitionUSBFrameDecoder::readPacketTimestamp(packet);
            if (packets > 0) {
                // Four samples of four channels per packet at 6041 Hz: 662 µs apart.
                QVERIFY2(std::abs(double(clock - lastClock) - 4e6 / 6041) < 2, qPrintable(QString::number(clock - lastClock)));
            }
            lastClock = clock;
            ++packets;
        }
    }
    // About a second of packets.
    QVERIFY2(packets > 0.8 * 6041 / 4 && packets < 1.3 * 6041 / 4, qPrintable(QString::number(packets)));
    // The last transfer ends on a packet that is not data.
    const UsbCommFrame last = frames.last().at(0).value<UsbCommFrame>();
    QVERIFY(last.packets.at(last.packetCount - 1).at(0) != 0x09);

    const QVector<QPointF> points = decodedChannel(frames, 4, 0, 6041);
    double sum = 0, squares = 0;
    for (const QPointF& p : points) {
        QVERIFY(p.y() > 0.0 && p.y() < 5.0);
        sum += p.y();
        squares += p.y() * p.y();
    }
    const double mean = sum / points.size();
    const double sd = std::sqrt(squares / points.size() - mean * mean);
    QVERIFY2(mean > 0.4 && mean < 2.0, qPrintable(QString::number(mean)));
    QVERIFY2(sd > 0.005 && sd < 0.5, qPrintable(QString::number(sd)));
}

// The pulse generator samples its inputs at the rate its channel settings carry (byte 29):
// the sample counter of its input messages, divided by that rate, is the time since it took
// the rate, as the program reads it.
void TestEthernetDemoCommunicators::demoPulseInputsAtTheRateSent_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("rate");
    QTest::newRow("500 Hz, as the camera-photometry tab sends") << 2 << 500.0;
    QTest::newRow("5000 Hz") << 4 << 5000.0;
}

void TestEthernetDemoCommunicators::demoPulseInputsAtTheRateSent()
{
    QFETCH(int, code);
    QFETCH(double, rate);
    DemoUsbCommunicator demo(DemoUsbCommunicator::Box::PulseGenerator,
                             DemoUsbCommunicator::channelsOfDemo(DemoUsbCommunicator::Box::PulseGenerator,
                                                                 QStringLiteral("ZEKA-4")));
    demo.connectDevice();
    QVector<quint8> settings(64, 0);
    settings[0] = 0x41;
    settings[29] = quint8(code);
    demo.setUsbBuff(settings);
    QTest::qWait(50);
    Received received(&demo);
    QSignalSpy messages(&received, &Received::message);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(1500);
    const double elapsed = clock.elapsed() / 1000.0;
    demo.closeDevice();
    quint64 first = 0;
    quint64 last = 0;
    int samples = 0;
    int highs = 0;
    for (const PulseSample& sample : pulseSamples(messages)) {
        if (samples++ == 0)
            first = sample.counter;
        last = sample.counter;
        // The 4-channel box's input j is bit j + 4 of the sample's last byte; bits 0-3 carry no
        // channel.
        QVERIFY2((sample.inputs & 0x0F) == 0, qPrintable(QString::number(sample.inputs, 16)));
        highs += (sample.inputs >> 4) & 1;
    }
    QVERIFY(samples > 0);
    // Input 1 is a 1 Hz square wave: high about half the time.
    QVERIFY2(highs > samples / 4 && highs < samples * 3 / 4, qPrintable(QStringLiteral("%1 of %2").arg(highs).arg(samples)));
    const double span = double(last - first) / rate;
    QVERIFY2(span > 0.7 * elapsed && span < 1.15 * elapsed,
             qPrintable(QStringLiteral("%1 s of samples in %2 s").arg(span).arg(elapsed)));
}

// A rate change takes effect when the command reaches the box, however late the box's thread
// gets to it: the test starves that thread (a receiver on it that sleeps) across the command.
// Every sample made before keeps the old rate: the counter at the end is what the box made at
// the old rate until the command and at the new one since, and input 1 (a 1 Hz square wave of
// the box's time) turns every 500 samples before and every 50 after.
void TestEthernetDemoCommunicators::demoPulseRateChangesWhenTheCommandArrives()
{
    DemoUsbCommunicator demo(DemoUsbCommunicator::Box::PulseGenerator,
                             DemoUsbCommunicator::channelsOfDemo(DemoUsbCommunicator::Box::PulseGenerator,
                                                                 QStringLiteral("ZEKA-4")));
    QElapsedTimer sinceOpen;
    std::atomic<bool> starve{false};
    std::atomic<bool> starving{false};
    // Runs on the box's thread, as a receiver connected directly would.
    connect(&demo, &UsbCommunicator::newMessageReceived, &demo, [&](QVector<quint8>) {
        if (!starve.exchange(false))
            return;
        starving = true;
        QThread::msleep(1200);
    }, Qt::DirectConnection);
    Received received(&demo);
    QSignalSpy messages(&received, &Received::message);
    demo.connectDevice();
    sinceOpen.start();
    QTest::qWait(1000);
    starve = true;
    QTRY_VERIFY(starving.load());
    QVector<quint8> settings(64, 0);
    settings[0] = 0x41;
    settings[29] = 1; // 100 Hz
    demo.setUsbBuff(settings);
    const double commandAt = sinceOpen.elapsed() / 1000.0;
    QTest::qWait(2500);
    const double endAt = sinceOpen.elapsed() / 1000.0;
    QTest::qWait(100);
    demo.closeDevice();
    QCoreApplication::processEvents();

    QVector<quint64> counters;
    QVector<int> line;
    for (const PulseSample& sample : pulseSamples(messages)) {
        counters << sample.counter;
        line << ((sample.inputs >> 4) & 1);
    }
    QVERIFY(counters.size() > 100);
    for (int i = 0; i < counters.size(); ++i)
        QCOMPARE(counters.at(i), quint64(i));
    // Made by the end: 1000 a second until the command, 100 a second since.
    const double expected = commandAt * 1000 + (endAt - commandAt) * 100;
    QVERIFY2(std::abs(double(counters.size()) - expected) < 60,
             qPrintable(QStringLiteral("%1 samples where %2 were made (command at %3 s, end at %4 s)")
                            .arg(counters.size())
                            .arg(expected)
                            .arg(commandAt)
                            .arg(endAt)));
    // Input 1's runs: 500 samples at the old rate, 50 at the new (the first, the last and the
    // one across the change aside).
    QVector<int> runs;
    int run = 1;
    for (int i = 1; i < line.size(); ++i) {
        if (line.at(i) == line.at(i - 1)) {
            ++run;
        } else {
            runs << run;
            run = 1;
        }
    }
    QVERIFY2(runs.size() >= 5, qPrintable(QString::number(runs.size())));
    int old = 0;
    for (int r = 1; r < runs.size(); ++r) {
        if (runs.at(r) == 500 && r == old + 1) {
            old = r;
            continue;
        }
        if (r == old + 1)
            continue; // across the change
        QVERIFY2(runs.at(r) == 50, qPrintable(QStringLiteral("run %1 of %2 samples").arg(r).arg(runs.at(r))));
    }
}

// A lock-in carrier played on an analog output modulates the inputs at its frequency, and its
// stop takes it away.
void TestEthernetDemoCommunicators::demoModulatesTheCarriers()
{
    DemoUsbCommunicator demo(DemoUsbCommunicator::Box::Photometry);
    demo.connectDevice();
    QVector<quint8> timing(32, 0);
    timing[0] = 0x88;
    timing[1] = 2;
    timing[2] = 1;
    const quint32 steps = 35; // 35 × 5.96 Hz = 208.6 Hz
    timing[12] = quint8(steps >> 24);
    timing[13] = quint8(steps >> 16);
    timing[14] = quint8(steps >> 8);
    timing[15] = quint8(steps);
    timing[25] = 2;
    demo.setUsbBuff(timing);
    QTRY_COMPARE(demo.carrierFrequencies().size(), 1);
    QCOMPARE(demo.carrierFrequencies().first(), steps * 5.9604644775390625);

    Received received(&demo);
    QSignalSpy frames(&received, &Received::frame);
    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY), 3});
    QTest::qWait(700);
    demo.setUsbBuff({quint8(DemoUsbCommunicator::STOP_PHOTOMETRY), 3, 0});
    QTRY_VERIFY(!demo.isStreaming());
    QTRY_VERIFY(streamClosed(frames));
    const QVector<QPointF> points = decodedChannel(frames, 4, 2, 12166);
    QVERIFY(points.size() > 3000);
    const double carrier = amplitudeAt(points, steps * 5.9604644775390625);
    const double elsewhere = amplitudeAt(points, 333.0);
    QVERIFY2(carrier > 0.1 && carrier > 10 * elsewhere,
             qPrintable(QStringLiteral("%1 at the carrier, %2 at 333 Hz").arg(carrier).arg(elsewhere)));

    demo.setUsbBuff({quint8(DemoUsbCommunicator::STOP_PHOTOMETRY), 2, 1});
    QTRY_VERIFY(demo.carrierFrequencies().isEmpty());
}

// The electrophysiology console pairs a headstage (identity 0x52 with its id and firmware),
// reports its status (0x51), streams antenna packets once configured, and unpairs.
void TestEthernetDemoCommunicators::demoHeadstagePairsAndStreams()
{
    DemoUsbCommunicator demo(DemoUsbCommunicator::Box::Electrophysiology);
    demo.connectDevice();
    Received received(&demo);
    QSignalSpy messages(&received, &Received::message);
    QSignalSpy frames(&received, &Received::frame);
    demo.setUsbBuff({0x54, 4, 100});
    QTRY_VERIFY(messages.size() >= 1);
    const auto identity = messages.first().at(0).value<QVector<quint8>>();
    QCOMPARE(int(identity.at(0)), 0x52);
    QCOMPARE(int(identity.at(1)), 4);
    QVERIFY((identity.at(3) | identity.at(4) | identity.at(5) | identity.at(6)) != 0);
    QCOMPARE(identity.mid(7, 3), (QVector<quint8>{2, 5, 0}));
    QVERIFY(demo.isPaired(4));
    QTRY_VERIFY_WITH_TIMEOUT(messages.last().at(0).value<QVector<quint8>>().at(0) == 0x51, 2000);

    // Configured: antenna packets with a sequence counter and a 40-bit clock, a sound check byte.
    demo.setUsbBuff({0x56, 4});
    QTest::qWait(300);
    demo.setUsbBuff({0x47, 4, 0});
    QTRY_VERIFY(!demo.isStreaming());
    QTRY_VERIFY(streamClosed(frames));
    int packets = 0;
    quint8 counter = 0;
    quint64 clock = 0;
    for (int f = 0; f + 1 < frames.size(); ++f) {
        const UsbCommFrame frame = frames.at(f).at(0).value<UsbCommFrame>();
        for (int p = 0; p < frame.packetCount; ++p) {
            const auto& packet = frame.packets.at(p);
            QCOMPARE(int(packet.at(0)), 0x09);
            QCOMPARE(int(packet.at(1)), 4);
            QVERIFY(packet.at(36) <= 2);
            const quint64 t = AcquisitionUSBFrameDecoder::readPacketTimestamp(packet);
            if (packets > 0) {
                QCOMPARE(packet.at(7), quint8(counter + 1));
                QVERIFY(t > clock);
            }
            counter = packet.at(7);
            clock = t;
            ++packets;
        }
    }
    QVERIFY2(packets > 0.2 * 14222 / 3, qPrintable(QString::number(packets)));

    messages.clear();
    demo.setUsbBuff({0x54, 4, 0});
    QTRY_VERIFY(!messages.isEmpty());
    const auto unpaired = messages.first().at(0).value<QVector<quint8>>();
    QCOMPARE(int(unpaired.at(0)), 0x52);
    QCOMPARE(unpaired.mid(3, 4), (QVector<quint8>{0, 0, 0, 0}));
    QVERIFY(!demo.isPaired(4));
}

void TestEthernetDemoCommunicators::demoStartsArmedStreamsWithTheBlock_data()
{
    using Commands = QVector<QVector<quint8>>;
    QTest::addColumn<Commands>("commands");
    // Streams running before the analog-input block starts, and those that start with it.
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("together");
    const QVector<quint8> intanProgramme{0x82, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0x00, 0xFF, 0x00, 0x00};
    const QVector<quint8> pair{0x54, 4, 100};
    const QVector<quint8> configure{0x56, 4};
    QTest::newRow("Intan programme") << Commands{intanProgramme} << QList<int>{} << QList<int>{1, 3};
    QTest::newRow("headstage on the console's trigger")
        << Commands{pair, {0x81, 4, 0, 0, 0, 5}, {0x81, 4, 0, 0, 0x20, 0x85}, configure} << QList<int>{}
        << QList<int>{3, 4};
    QTest::newRow("headstage on its own trigger")
        << Commands{pair, {0x81, 4, 0, 0, 0x20, 0x00}, configure} << QList<int>{4} << QList<int>{};
    QTest::newRow("both, with the Intan programme")
        << Commands{pair, {0x81, 4, 0, 0, 0x20, 0x85}, configure, intanProgramme} << QList<int>{}
        << QList<int>{1, 3, 4};
}

// The Intan programme and a headstage on the console's trigger are armed: they start with the
// analog-input block, at the same instant of the box clock; a headstage on its own trigger
// starts when configured.
void TestEthernetDemoCommunicators::demoStartsArmedStreamsWithTheBlock()
{
    using Commands = QVector<QVector<quint8>>;
    QFETCH(Commands, commands);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, together);
    DemoUsbCommunicator demo(DemoUsbCommunicator::Box::Electrophysiology);
    demo.connectDevice();
    Received received(&demo);
    QSignalSpy frames(&received, &Received::frame);
    for (const auto& command : commands)
        demo.setUsbBuff(command);
    QTest::qWait(150);
    for (int stream : {1, 3, 4})
        QCOMPARE(demo.isStreaming(quint8(stream)), before.contains(stream));
    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY), 3});
    QTest::qWait(150);
    for (int stream : {1, 3, 4})
        demo.setUsbBuff({quint8(DemoUsbCommunicator::STOP_PHOTOMETRY), quint8(stream), 0});
    QTRY_VERIFY(!demo.isStreaming());
    QTest::qWait(50);
    // The box clock of each stream's first data packet.
    QMap<int, quint64> first;
    for (const auto& args : frames) {
        const UsbCommFrame frame = args.at(0).value<UsbCommFrame>();
        for (int p = 0; p < frame.packetCount; ++p) {
            const auto& packet = frame.packets.at(p);
            if (packet.at(0) == 0x09 && !first.contains(packet.at(1)))
                first.insert(packet.at(1), AcquisitionUSBFrameDecoder::readPacketTimestamp(packet));
        }
    }
    for (int stream : together + before)
        QVERIFY2(first.contains(stream), qPrintable(QString::number(stream)));
    for (int stream : together)
        QCOMPARE(first.value(stream), first.value(together.first()));
    for (int stream : before)
        QVERIFY2(first.value(stream) + 100000 < first.value(3), qPrintable(QString::number(stream)));
}

// The box streams on its own thread and what the program has not taken yet is bounded: while
// the test's thread takes nothing the box holds at the bound, and once the thread takes again
// every packet comes, each at its time (the box never skips).
void TestEthernetDemoCommunicators::demoHoldsWhatIsNotTakenAndSkipsNothing()
{
    constexpr int boundFrames = 64;
    std::atomic<int> handed{0};
    DemoUsbCommunicator demo(DemoUsbCommunicator::Box::Photometry);
    demo.setUntakenBound(qint64(boundFrames) * 2 * UsbCommFrame::FRAME_SIZE);
    demo.connectDevice();
    // Counted on the box's thread, as it hands them over.
    QObject::connect(&demo, &UsbCommunicator::newStreamDataReceived, [&handed](const UsbCommFrame&, quint8) { ++handed; });
    Received received(&demo);
    QSignalSpy frames(&received, &Received::frame);
    demo.setUsbBuff({0x8A, 3, 0, 130}); // 12166 Hz: about 190 frames a second
    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY), 3});
    QElapsedTimer clock;
    clock.start();
    QThread::msleep(1000);
    QVERIFY2(handed <= boundFrames, qPrintable(QStringLiteral("%1 frames handed over untaken").arg(int(handed))));
    QVERIFY(handed >= boundFrames / 2);
    QTest::qWait(1000);
    demo.setUsbBuff({quint8(DemoUsbCommunicator::STOP_PHOTOMETRY), 3, 0});
    QTRY_VERIFY(streamClosed(frames));
    const double elapsed = clock.elapsed() / 1000.0;

    qint64 packets = 0;
    quint64 first = 0;
    quint64 last = 0;
    for (int f = 0; f + 1 < frames.size(); ++f) {
        const UsbCommFrame frame = frames.at(f).at(0).value<UsbCommFrame>();
        for (int p = 0; p < frame.packetCount; ++p) {
            const quint64 t = AcquisitionUSBFrameDecoder::readPacketTimestamp(frame.packets.at(p));
            if (packets == 0)
                first = t;
            else
                QVERIFY2(std::abs(double(t - last) - 4e6 / 12166) < 2,
                         qPrintable(QStringLiteral("packet %1: %2 µs after the one before").arg(packets).arg(t - last)));
            last = t;
            ++packets;
        }
    }
    // Every packet of the time streamed.
    QVERIFY2((last - first) / 1e6 > elapsed - 0.1,
             qPrintable(QStringLiteral("%1 s of packets in %2 s").arg((last - first) / 1e6).arg(elapsed)));
}

// Closing the box (as the program does at its end, right after its stop commands) joins the
// box's thread once it has taken the commands sent before: the stream's last packets and its
// closing transfer come; a later command switches the box on again.
void TestEthernetDemoCommunicators::demoClosesAfterTheCommandsSentBefore()
{
    DemoUsbCommunicator demo(DemoUsbCommunicator::Box::Photometry);
    demo.connectDevice();
    QVERIFY(demo.isRunning());
    Received received(&demo);
    QSignalSpy frames(&received, &Received::frame);
    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY), 3});
    QTest::qWait(300);
    demo.setUsbBuff({quint8(DemoUsbCommunicator::STOP_PHOTOMETRY), 3, 0});
    demo.closeDevice();
    QVERIFY(!demo.isRunning());
    QVERIFY(!demo.isStreaming());
    QTRY_VERIFY(streamClosed(frames));
    QVERIFY(frames.size() > 2);

    demo.setUsbBuff({quint8(DemoUsbCommunicator::START_PHOTOMETRY), 3});
    QVERIFY(demo.isRunning());
    QTRY_VERIFY(demo.isStreaming());
}

QTEST_GUILESS_MAIN(TestEthernetDemoCommunicators)
#include "test_ethernetdemocommunicators.moc"
