// Command frames, their checksum and encoders, and the frames the drivers send for each
// operation, checked byte for byte against the microscope's protocol.
#include "tests/driver/DriverTestSupport.h"

#include "driver/DriverV1.h"
#include "driver/DriverV2.h"
#include "driver/EthernetEncoderV1.h"
#include "driver/EthernetEncoderV2.h"
#include "driver/FrameTools.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

using namespace DriverTest;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Each entry of the spy is the argument list of one emission, and sendDatagram carries its frame
// as the first argument. The order of emission is kept, which the tests rely on when they index
// the result.
QList<QByteArray> spiedFrames(const QSignalSpy& spy)
{
    QList<QByteArray> frames;
    for (const QList<QVariant>& call : spy)
        frames.append(call.at(0).toByteArray());
    return frames;
}

// A 28-byte identification reply from the first 20 bytes given.
QByteArray idReply(const QByteArray& head)
{
    // Cutting to 28 bytes first keeps the padding count below from going negative. "LENS1" gives 5
    // bytes and 23 zeros.
    QByteArray reply = head.left(28);
    reply.append(QByteArray(28 - reply.size(), '\0'));
    return reply;
}

} // namespace

// Each test feeds canned identification replies to a driver, or calls an encoder directly, and
// compares the frames that come out with literal bytes. No socket is involved: the driver emits
// sendDatagram, a QSignalSpy records it, and commandsOf() splits the recorded frames into number
// and payload. Qt Test runs the slots in the order declared here, with each _data() slot filling
// the table of the slot it is named after. The drivers are local to their tests, but the serial
// identity count of DriverV1 is static and outlives them, so the tests that count replies reset it
// first.
class TestDriverCodec : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void crc8();
    void commandFrames_data();
    void commandFrames();
    void registerFrames_data();
    void registerFrames();
    void bigEndianAndTicks();
    void encoderGenerationFromFirmware_data();
    void encoderGenerationFromFirmware();
    void driverCommands();
    void destinationAddressIsFourBytes();
    void ledCurrent();
    void lensCodes();
    void sensorStartUp();
    void identityForms();
    void serialIdentityNeedsFourReplies();
    void silentIdentityDropsMicroscopeAtSixth();
};

void TestDriverCodec::initTestCase()
{
    // Test mode moves the standard paths away from the user's real folders. It has to be on before
    // a driver asks for its data folder, and cleanupTestCase() deletes that folder whole.
    QStandardPaths::setTestModeEnabled(true);
    // Mask files go to a folder of this run alone: the suite may run in several build
    // folders at once.
    QCoreApplication::setApplicationName(QStringLiteral("test_drivercodec_%1").arg(QCoreApplication::applicationPid()));
}

void TestDriverCodec::crc8()
{
    FrameTools tools;
    // The published check value of CRC-8/SMBUS over "123456789": framed so that the
    // checksum covers exactly those bytes.
    QCOMPARE(tools.computeCrc8(QByteArray("#123456789") + QByteArray(2, '\0')), quint8(0xF4));
    // The checksum leaves out the start byte and the last two bytes, so a frame of three bytes has
    // nothing to cover and yields the initial value 0.
    QCOMPARE(tools.computeCrc8(hex("23 07 0D")), quint8(0));
}

void TestDriverCodec::commandFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    EthernetEncoderV1 encoder;
    // A command frame is 23, type 07, a length, the number in four big-endian bytes, the payload,
    // the checksum and 0D. The length counts number and payload: 4 + 1 = 05 here, and 4 + 2 = 06
    // for the CAN message, whose number 384 is 00 00 01 80.
    QTest::newRow("start capture") << encoder.encodeCommand(192, 1) << hex("23 07 05 00 00 00 C0 01 74 0D");
    QTest::newRow("stop capture") << encoder.encodeCommand(192, 0) << hex("23 07 05 00 00 00 C0 00 73 0D");
    QTest::newRow("connection request") << encoder.encodeConnectionRequest(0) << hex("23 08 10 00 00 00 00 7D 0D");
    const quint8 can[] = {0x01, 0x02};
    QTest::newRow("CAN message") << encoder.encodeCommand(384, can, 2) << hex("23 07 06 00 00 01 80 01 02 B3 0D");
}

void TestDriverCodec::commandFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TestDriverCodec::registerFrames_data()
{
    // The first encoder needs two frames for an access: command 2 selects the chip (EE for the
    // lens), then a register frame follows. The second puts bus, chip and register into one frame.
    // For the same value AA BB the first sends only AA, the second both bytes.
    QTest::addColumn<int>("generation");
    QTest::addColumn<bool>("write");
    QTest::addColumn<int>("peripheral");
    QTest::addColumn<QList<QByteArray>>("expectedWithoutCrc");

    // Frames are compared without their checksum byte, which crc8() covers.
    QTest::newRow("V1 write lens register") << 1 << true << 3
        << QList<QByteArray>{hex("23 07 05 00 00 00 02 EE"), hex("23 03 03 00 08 AA")};
    QTest::newRow("V2 write lens register") << 2 << true << 3
        << QList<QByteArray>{hex("23 03 04 00 EE 01 08 AA BB")};
    QTest::newRow("V1 read identity") << 1 << false << 2
        << QList<QByteArray>{hex("23 07 05 00 00 00 02 A0"), hex("23 04 1C 00 00")};
    QTest::newRow("V2 read identity") << 2 << false << 2
        << QList<QByteArray>{hex("23 04 03 02 A0 1C 02 00 00")};
    QTest::newRow("V2 read second identity") << 2 << false << 4
        << QList<QByteArray>{hex("23 04 03 02 A8 1C 02 00 00")};
    QTest::newRow("V2 write sensor 1") << 2 << true << 1
        << QList<QByteArray>{hex("23 03 04 01 B0 01 08 AA BB")};
    // A peripheral number without a mapping still yields a frame, with bus and chip both 00.
    QTest::newRow("V2 unknown peripheral") << 2 << true << 9
        << QList<QByteArray>{hex("23 03 04 00 00 01 08 AA BB")};
}

void TestDriverCodec::registerFrames()
{
    QFETCH(int, generation);
    QFETCH(bool, write);
    QFETCH(int, peripheral);
    QFETCH(QList<QByteArray>, expectedWithoutCrc);
    // The cast gives the two branches a common type. Without it the conditional would mix two
    // unrelated pointer types and not compile.
    QScopedPointer<AbstractEthernetEncoder> encoder(generation == 1 ? static_cast<AbstractEthernetEncoder*>(new EthernetEncoderV1)
                                                                    : new EthernetEncoderV2);
    // Writes go to register 8. Reads ask for 28 bytes from register 0, the size of an
    // identification reply, which appears as 1C in the expected frames.
    const QList<QByteArray> frames = write ? encoder->encodeRegisterWrite(peripheral, write ? 8 : 0, hex("AA BB"))
                                           : encoder->encodeRegisterRead(peripheral, 0, 28);
    QCOMPARE(frames.size(), expectedWithoutCrc.size());
    FrameTools tools;
    for (int i = 0; i < frames.size(); ++i) {
        // The last two bytes, checksum and end byte, are taken off here and checked separately
        // below, so the table needs no checksums worked out by hand.
        QCOMPARE(frames.at(i).left(frames.at(i).size() - 2).toHex(' '), expectedWithoutCrc.at(i).toHex(' '));
        QCOMPARE(quint8(frames.at(i).at(frames.at(i).size() - 2)), tools.computeCrc8(frames.at(i)));
        QCOMPARE(frames.at(i).at(frames.at(i).size() - 1), '\x0D');
    }
}

void TestDriverCodec::bigEndianAndTicks()
{
    // Filled with nines so that the leading zeros of the result prove that all four bytes were
    // written.
    quint8 out[4] = {9, 9, 9, 9};
    FrameTools::writeBigEndian(30, out, 4);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 4), hex("00 00 00 1E"));
    // 20 frames per second is a period of 0.05 s, and 1250000 ticks in that time make one tick 40
    // ns.
    QCOMPARE(FrameTools::toPeriodTicks(20.0), quint32(1250000));
    EthernetEncoderV1 encoder;
    const QByteArray empty = encoder.encodeCommand(5, nullptr, 0);
    // With no payload the frame is start, type, length, four number bytes, checksum and end: 9
    // bytes. The length byte then counts the number alone.
    QCOMPARE(empty.size(), 9);
    QCOMPARE(empty.at(2), '\x04');
}

void TestDriverCodec::encoderGenerationFromFirmware_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("second");
    // The rows sit on both sides of each switch: 1.14 and 3.4 are the first minors with the second
    // encoder. A higher major alone does not select it, as 2.0 and 4.0 show.
    QTest::newRow("1.13") << 1 << 13 << false;
    QTest::newRow("1.14") << 1 << 14 << true;
    QTest::newRow("3.3") << 3 << 3 << false;
    QTest::newRow("3.4") << 3 << 4 << true;
    QTest::newRow("2.0") << 2 << 0 << false;
    QTest::newRow("4.0") << 4 << 0 << false;
}

void TestDriverCodec::encoderGenerationFromFirmware()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, second);
    DriverV2 driver(major, minor, 0);
    driver.initialize();
    // The encoder is there after initialize(), before any identity has arrived. The dynamic cast
    // gives null for any other encoder type, so a non-null result means the second generation.
    QCOMPARE(!qSharedPointerDynamicCast<EthernetEncoderV2>(driver.encoder()).isNull(), second);
}

void TestDriverCodec::driverCommands()
{
    // Start mode 1: the microscope object is ready at once, without a mask archive.
    DriverV2 driver(2, 0, 1);
    driver.initialize();
    QSignalSpy sent(&driver, &AbstractEthernetDriver::sendDatagram);
    QSignalSpy polling(&driver, &AbstractEthernetDriver::toggleConnectionTimer);

    driver.setCameraFPS(20.0); // no microscope object yet: nothing is sent
    QCOMPARE(sent.count(), 0);

    driver.handleId(idReply("SCOPE2"));
    QVERIFY(driver.isMicroscopeReady());
    // Drops what the identity itself set off, such as the sensor register writes, so that the
    // indexes below count only the frames of the call under test.
    sent.clear();
    polling.clear();

    driver.setCameraFPS(20.0);
    QList<Command> commands = commandsOf(spiedFrames(sent));
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.at(0).number, 64);
    // 00 13 12 D0 is 1250000, the tick count bigEndianAndTicks() expects for 20 frames per second.
    QCOMPARE(commands.at(0).payload.toHex(' '), QByteArray("00 13 12 d0"));
    sent.clear();

    // Turning the trigger on sends the switch (201) and then the frames per trigger (202) in two
    // big-endian bytes: 300 is 01 2C. It also stops the connection polling.
    driver.setExternalTrigger(true, 300);
    commands = commandsOf(spiedFrames(sent));
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0).number, 201);
    QCOMPARE(commands.at(0).payload, hex("01"));
    QCOMPARE(commands.at(1).number, 202);
    QCOMPARE(commands.at(1).payload, hex("01 2C"));
    QCOMPARE(polling.takeLast().at(0).toBool(), false);
    sent.clear();

    // Turning the trigger off sends both settings again, then command 192 with 00 to stop
    // capturing, and lets the polling resume.
    driver.setExternalTrigger(false, 1);
    commands = commandsOf(spiedFrames(sent));
    QCOMPARE(commands.size(), 3);
    QCOMPARE(commands.at(0).payload, hex("00"));
    QCOMPARE(commands.at(1).payload, hex("00 01"));
    QCOMPARE(commands.at(2).number, 192);
    QCOMPARE(commands.at(2).payload, hex("00"));
    QCOMPARE(polling.takeLast().at(0).toBool(), true);
    sent.clear();

    // More frames per trigger than 16 bits hold are held at the largest count, never wrapped.
    driver.setExternalTrigger(true, 70000);
    QCOMPARE(commandsOf(spiedFrames(sent)).at(1).payload, hex("FF FF"));
    sent.clear();

    driver.setDestinationIpAddress(hex("C0 A8 01 0A"));
    commands = commandsOf(spiedFrames(sent));
    QCOMPARE(commands.size(), 1);
    QCOMPARE(commands.at(0).number, 261);
    // The four address bytes come first, then six zeros and a closing 03, 11 bytes in all.
    QCOMPARE(commands.at(0).payload.toHex(' '), QByteArray("c0 a8 01 0a 00 00 00 00 00 00 03"));
    sent.clear();

    // A trigger report other than 11 00 changes nothing.
    driver.setExternalTrigger(true, 1);
    driver.trigMessageReceived(hex("11 01") + QByteArray(18, '\0'));
    QCOMPARE(driver.microscope()->imagesStillExpected(), 0);
    driver.trigMessageReceived(hex("11 00") + QByteArray(18, '\0'));
    // With one frame per trigger, a single valid report leaves two images expected. The report
    // before it, 11 01, left the count at 0.
    QCOMPARE(driver.microscope()->imagesStillExpected(), 2);
}

void TestDriverCodec::destinationAddressIsFourBytes()
{
    DriverV2 driver(2, 0, 1);
    driver.initialize();
    driver.handleId(idReply("SCOPE2"));
    QSignalSpy sent(&driver, &AbstractEthernetDriver::sendDatagram);
    // The expected warning must be registered before the call that prints it. The test fails if
    // the warning does not come, so this also checks that the wrong length is reported and not
    // just dropped.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("destination address of 3 bytes"));
    driver.setDestinationIpAddress(hex("C0 A8 01"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("destination address of 5 bytes"));
    driver.setDestinationIpAddress(hex("C0 A8 01 0A 0B"));
    QCOMPARE(sent.count(), 0);
}

void TestDriverCodec::ledCurrent()
{
    DriverV1 driver(1, 17, 1);
    driver.initialize();
    QSignalSpy sent(&driver, &AbstractEthernetDriver::sendDatagram);
    driver.setLedCurrent(50); // no microscope: nothing
    QCOMPARE(sent.count(), 0);
    driver.handleId(idReply("LENS"));
    QVERIFY(driver.isMicroscopeReady());
    sent.clear();

    driver.setLedCurrent(50);
    QList<Command> commands = commandsOf(spiedFrames(sent));
    QCOMPARE(commands.size(), 2);
    QCOMPARE(commands.at(0).number, 195);
    // The current is scaled to 12 bits: 50 % of 4095 is 2047.5, cut to 2047 = 07 FF, and 100 % is
    // 0F FF.
    QCOMPARE(commands.at(0).payload, hex("07 FF"));
    QCOMPARE(commands.at(1).number, 192);
    // Command 192 carries bits: 01 is capturing, and 02 goes with a change of the LED current.
    // Idle gives 02, and capturing gives 03 further down, so a new current does not stop a running
    // capture.
    QCOMPARE(commands.at(1).payload, hex("02"));
    sent.clear();

    driver.setLedCurrent(100);
    commands = commandsOf(spiedFrames(sent));
    QCOMPARE(commands.at(0).payload, hex("0F FF"));
    sent.clear();

    // Sets the state on the microscope object directly, so no start command lands in the spy ahead
    // of the LED frames.
    driver.microscope()->setCapturing(true);
    driver.setLedCurrent(0);
    commands = commandsOf(spiedFrames(sent));
    QCOMPARE(commands.at(0).payload, hex("00 00"));
    QCOMPARE(commands.at(1).payload, hex("03"));
}

void TestDriverCodec::lensCodes()
{
    DriverV1 driver(1, 17, 1);
    driver.initialize();
    driver.handleId(idReply("LENS"));
    // The scale runs backwards: -45 to 45 maps onto 255 to 0. The middle, 127.5, is cut to 127,
    // which is the 7F in the register frame below.
    QCOMPARE(driver.lensCode(-45), 255);
    QCOMPARE(driver.lensCode(0), 127);
    QCOMPARE(driver.lensCode(45), 0);
    // Beyond the limits the code is held at its ends, never wrapped.
    QCOMPARE(driver.lensCode(-60), 255);
    QCOMPARE(driver.lensCode(60), 0);

    QSignalSpy sent(&driver, &AbstractEthernetDriver::sendDatagram);
    driver.setLensValueFromMicrons(0);
    // Firmware 1.17 writes registers in one frame: bus 0, lens chip EE, register 8, 7F 02.
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toByteArray().left(9).toHex(' '), QByteArray("23 03 04 00 ee 01 08 7f 02"));
}

void TestDriverCodec::sensorStartUp()
{
    // Firmware 1.13: the first register addressing, two frames per write.
    DriverV2 driver(3, 3, 1);
    driver.initialize();
    QSignalSpy sent(&driver, &AbstractEthernetDriver::sendDatagram);
    driver.handleId(idReply("TWO"));
    // Expected, per sensor: select B0, then 1=39, 2=04, 5=00, 6=00, 11=42 on that sensor's bus.
    QList<QByteArray> writes;
    for (const QList<QVariant>& call : sent) {
        const QByteArray f = call.at(0).toByteArray();
        // A register write with one value byte is 8 bytes long: 23, 03, length, bus, register,
        // value, checksum, 0D. The selecting commands have type 07 and are passed over. The three
        // bytes from index 3 are bus, register and value.
        if (f.size() == 8 && f.at(1) == 0x03)
            writes.append(f.mid(3, 3));
    }
    QCOMPARE(writes.size(), 10);
    const QList<QByteArray> expected{hex("00 01 39"), hex("00 02 04"), hex("00 05 00"), hex("00 06 00"), hex("00 0B 42"),
                                     hex("01 01 39"), hex("01 02 04"), hex("01 05 00"), hex("01 06 00"), hex("01 0B 42")};
    // Comparing the lists fixes the order as well: all five writes on bus 00, then the same five
    // on bus 01.
    QCOMPARE(writes, expected);
}

void TestDriverCodec::identityForms()
{
    DriverV1::resetSharedIdentityCount();
    {
        DriverV1 driver(1, 17, 1);
        driver.initialize();
        QSignalSpy polling(&driver, &AbstractEthernetDriver::toggleConnectionTimer);
        // Serial form: "20ba5" and seventeen "0"; the identity is the last 8 characters.
        driver.handleId(idReply(hex("20 BA 05")));
        QVERIFY(!driver.isMicroscopeConnected());
        QCOMPARE(DriverV1::sharedIdentityCount(), 1);
        // Polling resumes so that the next identity can arrive.
        QCOMPARE(polling.count(), 1);
        QCOMPARE(polling.at(0).at(0).toBool(), true);
        // Three more replies make four, the number a serial identity needs before the microscope
        // object is created.
        for (int i = 0; i < 3; ++i)
            driver.handleId(idReply(hex("20 BA 05")));
        QVERIFY(driver.isMicroscopeConnected());
        QCOMPARE(driver.getUid(), QByteArray("00000000"));
        QVERIFY(!driver.isVorin());
    }
    {
        DriverV1 driver(1, 17, 1);
        driver.initialize();
        // Name form: created at once with the lens.
        driver.handleId(idReply("ABC"));
        QVERIFY(driver.isMicroscopeConnected());
        QCOMPARE(driver.getUid(), QByteArray("ABC"));
        QVERIFY(driver.isVorin());
    }
    {
        DriverV2 driver(2, 0, 1);
        driver.initialize();
        // A reply that starts with a zero byte is not taken as a name, even though letters follow.
        driver.handleId(idReply(QByteArray(1, '\0') + "ABC"));
        QVERIFY(!driver.isMicroscopeConnected());
    }
}

void TestDriverCodec::serialIdentityNeedsFourReplies()
{
    // The count is shared by every first-generation driver.
    DriverV1::resetSharedIdentityCount();
    {
        // The inner scope destroys the first driver after two replies. The count stays at 2, so
        // the second driver connects on its own second reply, the fourth in total.
        DriverV1 first(1, 17, 1);
        first.initialize();
        first.handleId(idReply(hex("20 BB 12 34")));
        first.handleId(idReply(hex("20 BB 12 34")));
    }
    DriverV1 second(1, 17, 1);
    second.initialize();
    second.handleId(idReply(hex("20 BB 12 34")));
    QVERIFY(!second.isMicroscopeConnected());
    second.handleId(idReply(hex("20 BB 12 34")));
    QVERIFY(second.isMicroscopeConnected());
    // Connecting sets the count back to zero, so the next serial identity again needs four
    // replies.
    QCOMPARE(DriverV1::sharedIdentityCount(), 0);
}

void TestDriverCodec::silentIdentityDropsMicroscopeAtSixth()
{
    DriverV2 driver(2, 0, 1);
    driver.initialize();
    driver.handleId(idReply("TWO"));
    QVERIFY(driver.isMicroscopeConnected());
    QSignalSpy sent(&driver, &AbstractEthernetDriver::sendDatagram);
    // Five replies of this kind in a row are tolerated and the sixth drops the microscope. Both
    // sides of the limit are checked.
    for (int i = 0; i < 5; ++i)
        driver.handleId(idReply(QByteArray(20, 'x')));
    QVERIFY(driver.isMicroscopeConnected());
    driver.handleId(idReply(QByteArray(20, 'x')));
    QVERIFY(!driver.isMicroscopeConnected());
    // The shutdown frame went out first.
    const QList<Command> commands = commandsOf(spiedFrames(sent));
    QVERIFY(!commands.isEmpty());
    QCOMPARE(commands.last().number, 194);
    QCOMPARE(commands.last().payload, hex("02"));
}

void TestDriverCodec::cleanupTestCase()
{
    // The path depends on the test mode and application name set in initTestCase(). Without them
    // this would delete a different folder.
    QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).removeRecursively();
}

// Runs with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(TestDriverCodec)
#include "test_drivercodec.moc"
