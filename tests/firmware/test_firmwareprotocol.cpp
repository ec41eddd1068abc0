// The bootloader protocol on the wire: command frames, packets, reply assembly, packing of the
// programming commands, resends and what an unanswered or short reply does.
#include "tests/firmware/fakes/FakeFirmwareBoards.h"

#include "firmware/ConsoleFirmwareCommunicators.h"
#include "firmware/LightSourceFirmwareCommunicators.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Captures what the communicator writes, and answers from a queue.
class CaptureLink : public FirmwareLink
{
public:
    // The communicator takes ownership of the link, so what it records lives in a separate object
    // that the test holds too. The test can then queue replies and read reports while the link is
    // hidden inside the communicator.
    struct Shared
    {
        QList<QByteArray> reports;
        QList<qint64> times;
        QList<QByteArray> replies;
        QElapsedTimer clock;
        QString serial = QStringLiteral("ZuredaR-1");
    };
    explicit CaptureLink(std::shared_ptr<Shared> shared) : mShared(std::move(shared)) {}
    WriteResult write(const quint8 *report, int length) override
    {
        // Copies the bytes, because the pointer belongs to the caller and its buffer may be filled
        // again for the next packet.
        mShared->reports << QByteArray(reinterpret_cast<const char *>(report), length);
        mShared->times << mShared->clock.elapsed();
        return WriteResult::Sent;
    }
    int read(quint8 *data, int maxLength) override
    {
        // Zero stands for "nothing has arrived yet", so a test that queues no reply plays a silent
        // board.
        if (mShared->replies.isEmpty())
            return 0;
        const QByteArray r = mShared->replies.takeFirst();
        // One queue entry answers one read. The entry is already off the queue here, so bytes
        // beyond maxLength are dropped and do not turn up in the next read.
        const int n = qMin(maxLength, r.size());
        memcpy(data, r.constData(), size_t(n));
        return n;
    }
    QString serialNumber() override { return mShared->serial; }

private:
    std::shared_ptr<Shared> mShared;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Builds the expected wire form independently of the communicator: start byte, escaped payload and
// CRC, end byte. The CRC covers the unescaped payload and goes low byte first. Payload 01 has CRC
// 0x1021, so the wire reads 01 10 01 21 10 10 04.
QByteArray frame(const QByteArray &payload)
{
    QByteArray body = payload;
    const quint16 crc = referenceCrc16(reinterpret_cast<const quint8 *>(payload.constData()), size_t(payload.size()));
    body.append(char(crc & 0xFF)).append(char(crc >> 8));
    QByteArray out(1, 0x01);
    for (char c : body) {
        // The CRC bytes pass through here as well, since either of them can happen to equal a
        // control byte.
        if (c == 0x01 || c == 0x04 || c == 0x10)
            out.append(char(0x10));
        out.append(c);
    }
    out.append(char(0x04));
    return out;
}

// Decodes one frame back into its payload (without CRC); empty when not a valid frame.
QByteArray unframe(const QByteArray &wire)
{
    QByteArray body;
    bool escape = false;
    // Steps over the start and end bytes by position; only what lies between them is decoded.
    for (int i = 1; i < wire.size() - 1; ++i) {
        const char c = wire.at(i);
        // An escape byte that follows another one is data, so 10 10 yields a single 10.
        if (!escape && c == 0x10) {
            escape = true;
            continue;
        }
        escape = false;
        body.append(c);
    }
    // The smallest payload is one byte, which with its two CRC bytes makes three.
    if (body.size() < 3)
        return {};
    const QByteArray payload = body.left(body.size() - 2);
    const quint16 crc = quint16(quint8(body.at(body.size() - 2)) | quint8(body.at(body.size() - 1)) << 8);
    return crc == referenceCrc16(reinterpret_cast<const quint8 *>(payload.constData()), size_t(payload.size())) ? payload
                                                                                                               : QByteArray();
}

// Opens the protected state of a communicator to the tests. The inherited constructors let Channel
// take its channel number, and members are reached through this-> because the base depends on the
// template parameter.
template <class Base>
class Probe : public Base
{
public:
    using Base::Base;
    // Puts a CaptureLink in place of a real connection. The clock has to run before the first
    // write, as each report is stamped with the time elapsed since this call.
    std::shared_ptr<CaptureLink::Shared> attach(int hidMode = 0)
    {
        auto shared = std::make_shared<CaptureLink::Shared>();
        shared->clock.start();
        this->mLink = std::make_unique<CaptureLink>(shared);
        this->mHidMode = hidMode;
        return shared;
    }
    void setVersion(int major, int minor)
    {
        this->mVersionMajor = major;
        this->mVersionMinor = minor;
    }
    // True makes the next programming command start at the first record of the file. The packing
    // test clears it after the first command, or every command would repeat the same records.
    void setRewind(bool rewind) { this->mRewindFile = rewind; }
    bool frameValid() const { return this->mRxFrameValid; }
    int rxLength() const { return this->mRxLength; }
    // For a framed reply the length still includes the two CRC bytes; replyAssembly() takes them
    // off before it compares.
    QByteArray rx() const { return QByteArray(reinterpret_cast<const char *>(this->mRxBuffer), this->mRxLength); }
    // Replies and resends are handled from this timer, so nothing happens until an event loop
    // runs. The QTRY_ macros in the tests provide it.
    void startPolling() { this->mPollTimer->start(1); }
    void markUpdating() { this->mUpdateInProgress = true; }
};

using Motherboard = Probe<ConsoleFirmwareMotherboardCommunicator>;
using Channel = Probe<ConsoleFirmwareChannelCommunicator>;
using LightChannel = Probe<LightSourceFirmwareChannelCommunicator>;

QStringList messagesOf(const QSignalSpy &spy)
{
    QStringList list;
    for (const QList<QVariant> &args : spy)
        list << args.at(0).toString();
    return list;
}

} // namespace

// Each case builds its own communicators and links. What outlives a case is the global timings,
// reset in init(), and the installed bus, which systemBusWithoutABoard() puts back itself.
class TestFirmwareProtocol : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row. Restoring the defaults first keeps one
    // case's timings out of the next; the scale then turns a 1000 ms retry delay into 50 ms.
    void init()
    {
        FirmwareTimings::current() = FirmwareTimings();
        FirmwareTimings::current().retryDelayScale = 0.05;
    }

    void wireBytes_data()
    {
        QTest::addColumn<QString>("board");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("wire");
        // Both the payload 01 and the high CRC byte 10 equal control bytes, so each is preceded by
        // 10.
        QTest::newRow("READ_BOOT_INFO") << "mother" << 1 << bytes({0x01, 0x10, 0x01, 0x21, 0x10, 0x10, 0x04});
        QTest::newRow("ERASE_FLASH") << "mother" << 2 << bytes({0x01, 0x02, 0x42, 0x20, 0x04});
        QTest::newRow("JMP_TO_APP") << "mother" << 5 << bytes({0x01, 0x05, 0xA5, 0x50, 0x04});
        // This command has no start byte, end byte or escaping: the four bytes go out as they
        // stand, led by the code 21 (0x15).
        QTest::newRow("version query, raw") << "mother" << 21 << bytes({0x15, 0x00, 0x86, 0xFC});
        QTest::newRow("relayed READ_BOOT_INFO (23)") << "light" << 23 << bytes({0x01, 0x17, 0xD6, 0x62, 0x04});
        // The same code 2 gives different frames by bootloader version. From this row's 2.2 the
        // payload has an extra 00, which changes the CRC to 0x6662; the 2.1 row below sends the
        // bare code with CRC 0x2042.
        QTest::newRow("segment-0 erase, bootloader 2.2") << "channel22" << 2 << bytes({0x01, 0x02, 0x00, 0x62, 0x66, 0x04});
        QTest::newRow("whole erase, bootloader 2.1") << "channel21" << 2 << bytes({0x01, 0x02, 0x42, 0x20, 0x04});
    }

    void wireBytes()
    {
        QFETCH(QString, board);
        QFETCH(int, code);
        QFETCH(QByteArray, wire);
        std::unique_ptr<FirmwareCommunicator> communicator;
        if (board == "mother") {
            communicator = std::make_unique<Motherboard>();
        } else if (board == "light") {
            communicator = std::make_unique<LightChannel>();
        } else {
            auto channel = std::make_unique<Channel>(1);
            // The version must be known before the command is built, and it is set here because
            // the base pointer below no longer offers setVersion().
            channel->setVersion(2, board == "channel22" ? 2 : 1);
            communicator = std::move(channel);
        }
        // No link is attached: the frame is built and can be read from txFrame() without a board.
        QVERIFY(communicator->sendBootloaderCommand(quint8(code), 3, 1000));
        QCOMPARE(communicator->txFrame().toHex(' '), wire.toHex(' '));
    }

    // Each kind of communicator accepts its own set of codes. Code 21 is valid for the motherboard
    // but refused by a channel, and 1 and 5 are valid for the motherboard but refused by a light
    // source.
    void unknownCodesRefused()
    {
        Motherboard mother;
        for (int code : {0, 6, 20, 22, 28, 255})
            QVERIFY2(!mother.sendBootloaderCommand(quint8(code), 1, 10), qPrintable(QString::number(code)));
        Channel channel(0);
        for (int code : {0, 6, 21, 23})
            QVERIFY(!channel.sendBootloaderCommand(quint8(code), 1, 10));
        LightChannel light;
        for (int code : {1, 5, 22, 28})
            QVERIFY(!light.sendBootloaderCommand(quint8(code), 1, 10));
    }

    void longFrameGoesAsTwoPackets()
    {
        Motherboard mother;
        auto shared = mother.attach();
        QByteArray block(70, '\0');
        // Values 1 to 70 differ from both the leading zero and the 0xFF filler, so a shifted or
        // lost byte shows up.
        for (int i = 0; i < 70; ++i)
            block[i] = char(i + 1);
        mother.writeToDevice(reinterpret_cast<const quint8 *>(block.constData()), block.size());
        QCOMPARE(shared->reports.size(), 2);
        // Each report is a zero byte plus 64 bytes of data. The 70 bytes split into 64 and 6, and
        // the second report is filled up with 58 bytes of 0xFF.
        QCOMPARE(shared->reports.at(0).size(), 65);
        QCOMPARE(int(shared->reports.at(0).at(0)), 0);
        QCOMPARE(shared->reports.at(0).mid(1), block.left(64));
        QCOMPARE(shared->reports.at(1).mid(1, 6), block.mid(64));
        QCOMPARE(shared->reports.at(1).mid(7), QByteArray(58, char(0xFF)));
    }

    void replyAssembly_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QByteArray>("expected"); // empty: no valid reply
        // A version answer is eight bytes starting with 0x15, without frame or CRC. The rows below
        // show that surplus bytes are cut off and that seven bytes are not enough.
        const QByteArray version = bytes({0x15, 0x00, 0x00, 2, 17, 8, 'l', 'm'});
        QTest::newRow("version answer, unframed") << QList<QByteArray>{version + bytes({1, 2, 3})} << version;
        QTest::newRow("version answer too short") << QList<QByteArray>{version.left(7)} << QByteArray();
        // The payload holds an end byte, the version code and an escape byte, so each would be
        // misread if the assembler ignored the framing.
        const QByteArray withData = frame(bytes({0x04, 0x15, 0x10}));
        QTest::newRow("0x15 inside a frame is data") << QList<QByteArray>{withData} << bytes({0x04, 0x15, 0x10});
        // The split is the awkward one: the first read ends in an escaped 04, which must not close
        // the frame, and the second begins with 0x15, which must not be taken for a version
        // answer.
        QTest::newRow("frame over two reads")
            << QList<QByteArray>{withData.left(3), withData.mid(3)} << bytes({0x04, 0x15, 0x10});
        // The CRC here is 0x7110, so its low byte 10 arrives escaped and has to be unescaped
        // before the check.
        QTest::newRow("escaped CRC bytes") << QList<QByteArray>{frame(bytes({0x01, 0x02, 0x02}))} << bytes({0x01, 0x02, 0x02});
        QByteArray badCrc = frame(bytes({0x03}));
        // Payload 03 needs no escape, so index 2 is the low CRC byte. Flipping one bit of it
        // leaves the framing intact and spoils only the checksum.
        badCrc[2] = char(badCrc.at(2) ^ 0x40);
        QTest::newRow("bad CRC ignored") << QList<QByteArray>{badCrc} << QByteArray();
        // Zero is the CRC of an empty payload, so the checksum alone would accept this frame; it
        // is refused because no command code is left.
        QTest::newRow("two-byte frame never valid") << QList<QByteArray>{bytes({0x01, 0x00, 0x00, 0x04})} << QByteArray();
    }

    void replyAssembly()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QByteArray, expected);
        Motherboard mother;
        // The reads are handed over one at a time, so a frame begun in one call has to be kept
        // until the next.
        for (const QByteArray &read : reads)
            mother.assembleReply(reinterpret_cast<const quint8 *>(read.constData()), quint16(read.size()));
        QCOMPARE(mother.frameValid(), !expected.isEmpty());
        if (!expected.isEmpty()) {
            const bool framed = expected.at(0) != 0x15;
            QCOMPARE(mother.rx().left(mother.rxLength() - (framed ? 2 : 0)), expected);
        }
    }

    void programmingCommandsFitTheirBuffers()
    {
        // Records of 255 bytes that all need escaping: a frame holds one of them, and every
        // record goes out once, in order.
        QTemporaryDir dir;
        QByteArray text;
        // Every data byte doubles on the wire, so one record already takes 510 bytes for its data
        // alone.
        QByteArray data(255, char(0x10));
        for (int i = 0; i < 30; ++i)
            text += FirmwareFiles::record(0x00, quint16(i * 255), data);
        text += FirmwareFiles::record(0x01, 0, {});
        LightChannel light;
        QVERIFY(light.fileManager()->openFirmwareFile(FirmwareFiles::write(dir.path(), "Quillstrand_x.hex", text)));
        int records = 0;
        int commands = 0;
        light.setRewind(true);
        // The call returns false once the file has no records left, and that ends the loop.
        while (light.sendBootloaderCommand(25, 5, 2000)) {
            light.setRewind(false);
            const QByteArray wire = light.txFrame();
            QVERIFY(wire.size() <= FirmwareCommunicator::TX_SIZE);
            const QByteArray payload = unframe(wire);
            QVERIFY(!payload.isEmpty());
            // Index 0 is the command code; the records follow it back to back in binary form.
            int i = 1;
            while (i < payload.size()) {
                // Without the cast a length of 255 would be negative where char is signed.
                const int n = quint8(payload.at(i));
                // Addresses rise by 255 per record, so comparing with the running count catches a
                // skipped, repeated or reordered record. The 31st is the end record, at address 0.
                QCOMPARE(quint16(quint8(payload.at(i + 1)) << 8 | quint8(payload.at(i + 2))),
                         records < 30 ? quint16(records * 255) : quint16(0));
                // Besides its data a record has five bytes: length, two for the address, type and
                // checksum.
                i += n + 5;
                ++records;
            }
            // Landing exactly on the end proves that no record was cut in two between commands.
            QCOMPARE(i, payload.size());
            ++commands;
        }
        QCOMPARE(records, 31);
        QVERIFY(commands >= 30);

        // Small records: eleven to a command.
        QByteArray small;
        for (int i = 0; i < 23; ++i)
            small += FirmwareFiles::record(0x00, quint16(i * 16), FirmwareFiles::pattern(16, quint32(i)));
        small += FirmwareFiles::record(0x01, 0, {}); // only a whole file is taken
        QVERIFY(light.fileManager()->openFirmwareFile(FirmwareFiles::write(dir.path(), "Quillstrand_y.hex", small)));
        light.setRewind(true);
        QVector<int> perCommand;
        while (light.sendBootloaderCommand(25, 5, 2000)) {
            light.setRewind(false);
            // A record with 16 data bytes takes 21, so a payload of 232 gives (232 - 1) / 21 = 11.
            // The end record's five bytes divide to 0.
            perCommand << (unframe(light.txFrame()).size() - 1) / 21;
        }
        // The end record goes in a command of its own (no data record in it).
        QCOMPARE(perCommand, QVector<int>({11, 11, 1, 0}));

        // Address and end records open a command of their own, so that a resent command sets
        // its address base again before its data.
        QByteArray based = FirmwareFiles::record(0x04, 0, QByteArray::fromHex("0000"));
        // The last of these records starts at 0xFFF0 and fills the range up to 0xFFFF, so the data
        // after it needs a new address base.
        for (int i = 0; i < 5; ++i)
            based += FirmwareFiles::record(0x00, quint16(0xFFB0 + i * 16), FirmwareFiles::pattern(16, quint32(i)));
        based += FirmwareFiles::record(0x04, 0, QByteArray::fromHex("0001"));
        for (int i = 0; i < 3; ++i)
            based += FirmwareFiles::record(0x00, quint16(i * 16), FirmwareFiles::pattern(16, quint32(i)));
        based += FirmwareFiles::record(0x01, 0, {});
        QVERIFY(light.fileManager()->openFirmwareFile(FirmwareFiles::write(dir.path(), "Quillstrand_z.hex", based)));
        light.setRewind(true);
        QVector<int> firstTypes;
        QVector<int> sizes;
        while (light.sendBootloaderCommand(25, 5, 2000)) {
            light.setRewind(false);
            const QByteArray payload = unframe(light.txFrame());
            // Index 4 is the type of the first record, after the command code, the length and the
            // two address bytes.
            firstTypes << quint8(payload.at(4));
            sizes << payload.size() - 1;
        }
        QCOMPARE(firstTypes, QVector<int>({4, 4, 1}));
        // An address record has two data bytes and so takes 7. The commands hold the base with
        // five data records, the next base with three, and the lone end record of 5 bytes.
        QCOMPARE(sizes, QVector<int>({7 + 5 * 21, 7 + 3 * 21, 5}));
    }

    void resendsThenReportsTheFailure()
    {
        // ERASE with three tries: sent three times, each try waits its full delay, then the
        // update is reported as failed (never as done) and may be tried again.
        Motherboard mother;
        auto shared = mother.attach(1);
        // The flag is set by hand because the erase is sent directly here, without starting a
        // whole update; the last check expects the failure to clear it.
        mother.markUpdating();
        QSignalSpy messages(&mother, &FirmwareCommunicator::sendInformationToView);
        QSignalSpy steps(&mother, &FirmwareCommunicator::sendChangeUpdateStep);
        QVERIFY(mother.sendBootloaderCommand(2, 3, 1000)); // 50 ms with the test's scale
        mother.startPolling();
        QTRY_VERIFY_WITH_TIMEOUT(!steps.isEmpty(), 3000);
        // The erase frame fits in one packet, so the number of reports equals the number of tries.
        QCOMPARE(shared->reports.size(), 3);
        // The delay is 50 ms; 45 leaves room for millisecond rounding and timer jitter.
        QVERIFY(shared->times.at(1) - shared->times.at(0) >= 45);
        QVERIFY(shared->times.at(2) - shared->times.at(1) >= 45);
        const QString all = messagesOf(messages).join('\n');
        QVERIFY(all.contains("Firmware update failed"));
        QVERIFY(all.contains("bootloader"));
        QVERIFY(!all.contains("successfully done"));
        // The step goes back to the one where the file is loaded, from which the update can be
        // started again.
        QCOMPARE(steps.last().at(0).value<nsFirmware::UpdateSteps>(), nsFirmware::MotherboardFileLoaded);
        QVERIFY(!mother.updateInProgress());
    }

    void shortAndStaleRepliesAreDropped()
    {
        QTemporaryDir dir;
        Motherboard mother;
        // The file has to be loaded first, since the board's CRC is compared with the one computed
        // from it.
        QVERIFY(mother.fileManager()->openFirmwareFile(
            FirmwareFiles::write(dir.path(), "Quillmount_1.hex", FirmwareFiles::hexText(FirmwareFiles::pattern(64), 0, 16))));
        auto shared = mother.attach(1);
        QSignalSpy messages(&mother, &FirmwareCommunicator::sendInformationToView);
        QVERIFY(mother.sendBootloaderCommand(4, 3, 1000));
        // A READ_CRC reply without its CRC bytes, then a late erase reply: both dropped, the
        // command is sent again; the full reply then verifies.
        shared->replies << frame(bytes({0x04})) << frame(bytes({0x02}));
        mother.startPolling();
        // A second report proves the resend: had either reply been accepted, the command would not
        // have gone out again.
        QTRY_VERIFY(shared->reports.size() >= 2);
        QVERIFY(messagesOf(messages).filter("CRC verification").isEmpty());
        const quint16 crc = mother.fileManager()->loadFirmwareFile().crc;
        // The CRC value travels as data, low byte first, inside a frame that has its own CRC.
        shared->replies << frame(bytes({0x04, crc & 0xFF, crc >> 8}));
        QTRY_VERIFY(!messagesOf(messages).filter("CRC verification successful").isEmpty());
        // A verified CRC moves straight on to command 5, the jump to the application.
        QCOMPARE(mother.currentCommand(), 5);
    }

    void systemBusWithoutABoard()
    {
        // The computer's own bus (libusb and hidraw): no board of an unused product ID is
        // listed, and connecting through it fails with the user's message.
        SystemFirmwareBus bus;
        QVERIFY(bus.devices(0x04D8, 0xFFFE).isEmpty());
        FirmwareDevice nowhere;
        nowhere.identity.vendorId = 0x04D8;
        nowhere.identity.productId = 0xFFFE;
        nowhere.hidPath = "/dev/null-hidraw";
        // Both values of the flag are tried, so neither way of opening may return a link for a
        // missing device.
        QVERIFY(bus.open(nowhere, true) == nullptr);
        QVERIFY(bus.open(nowhere, false) == nullptr);

        // A bus that lists nothing makes the connection attempt independent of what is plugged
        // into the computer running the test.
        struct NoBoards : FirmwareBus
        {
            QVector<FirmwareDevice> devices(quint16, quint16) override { return {}; }
            std::unique_ptr<FirmwareLink> open(const FirmwareDevice &, bool) override { return nullptr; }
        };
        FirmwareBus::install(std::make_shared<NoBoards>());
        Motherboard mother;
        QSignalSpy messages(&mother, &FirmwareCommunicator::sendInformationToView);
        QVERIFY(!mother.connectAndIdentify());
        QVERIFY(!mother.isConnected());
        QVERIFY(messagesOf(messages).contains("<font color=red><b>Unable to connect to any device!</b></font>"));
        // Takes the fake bus out again, as the installed bus is global and later cases would
        // otherwise see it.
        FirmwareBus::install(nullptr);
    }

    void lightSourceVersionFFReadsTwoSeven()
    {
        LightChannel light;
        auto shared = light.attach();
        QSignalSpy messages(&light, &FirmwareCommunicator::sendInformationToView);
        QSignalSpy steps(&light, &FirmwareCommunicator::sendChangeUpdateStep);
        QVERIFY(light.sendBootloaderCommand(23, 3, 5000));
        // The reply repeats the command code, followed by two version bytes. FF FF is shown as 2.7
        // and not as 255.255.
        shared->replies << frame(bytes({23, 0xFF, 0xFF}));
        light.startPolling();
        QTRY_COMPARE(steps.size(), 1);
        QCOMPARE(steps.first().at(0).value<nsFirmware::UpdateSteps>(), nsFirmware::ChannelsConnected);
        QVERIFY(messagesOf(messages).contains("<b>Bootloader (channel(s)) connected : </b><br>Version 2.7<br></b>"));
    }

    void applicationVersionTexts()
    {
        Motherboard mother;
        auto shared = mother.attach(0);
        QSignalSpy messages(&mother, &FirmwareCommunicator::sendInformationToView);
        QVERIFY(mother.sendBootloaderCommand(21, 500, 10));
        // Bytes 3 to 5 hold the version, 2.17.8. With 'l' and 'm' at the end the text is built
        // from these bytes and not from the serial number.
        shared->replies << bytes({0x15, 0, 0, 2, 17, 8, 'l', 'm'});
        mother.startPolling();
        QTRY_VERIFY(messagesOf(messages).contains("<b>Firmware (motherboard) connected : </b><br>Version 2.17.8<br>"));

        // Other last two bytes: the old-firmware text and the version from the serial number.
        shared->serial = QStringLiteral("ZuredaR2.16.1");
        // The poll timer is still running from the first part, so sending the command is enough.
        // The reply is queued afterwards, and reads return nothing until then.
        QVERIFY(mother.sendBootloaderCommand(21, 500, 10));
        shared->replies << bytes({0x15, 0, 0, 2, 16, 1, 0, 0});
        QTRY_VERIFY(messagesOf(messages).contains("<b>Firmware (motherboard) connected : </b><br>Version 2.16.1<br>"));
        QVERIFY(!messagesOf(messages).filter("Old firmware version detected").isEmpty());

        // The board's string reaches the dialog's rich text escaped.
        shared->serial = QStringLiteral("ZuredaR<a href=x>1</a>");
        QVERIFY(mother.sendBootloaderCommand(21, 500, 10));
        shared->replies << bytes({0x15, 0, 0, 2, 16, 1, 0, 0});
        QTRY_VERIFY(messagesOf(messages).contains(
            "<b>Firmware (motherboard) connected : </b><br>Version &lt;a href=x&gt;1&lt;/a&gt;<br>"));
    }
};

// Supplies main() with the application object that the poll timers need. The moc include has to
// follow, because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFirmwareProtocol)
#include "test_firmwareprotocol.moc"
