// Firmware files: CRC, record decoding whatever the line end, image ranges, segments, and
// damaged files refused with their line before anything could be erased.
#include "tests/firmware/fakes/FakeFirmwareBoards.h"
#include "tests/support/ScriptedPrompt.h"

#include "firmware/FirmwareFileManager.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// Every record that readNextRecord hands out, in order.
QList<QByteArray> allRecords(FirmwareFileManager &manager)
{
    QList<QByteArray> records;
    if (!manager.rewindFile())
        return records;
    quint8 buffer[FirmwareFileManager::MAX_RECORD_BYTES];
    for (;;) {
        const int n = manager.readNextRecord(buffer, 995);
        if (n == 0)
            break;
        records << QByteArray(reinterpret_cast<const char *>(buffer), n);
    }
    return records;
}

} // namespace

class TestFirmwareFiles : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(mDir.isValid()); }

    void crc_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
        QTest::newRow("nothing") << QByteArray() << 0x0000;
        QTest::newRow("READ_BOOT_INFO code") << bytes({0x01}) << 0x1021;
        const QByteArray random = FirmwareFiles::pattern(4096, 7);
        QTest::newRow("4 KiB against bitwise reference")
            << random << int(referenceCrc16(reinterpret_cast<const quint8 *>(random.constData()), size_t(random.size())));
    }

    void crc()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, crc);
        QCOMPARE(int(FirmwareFileManager::computeCrc16(data.constData(), data.size())), crc);
    }

    void lineEndsGiveTheSamePayloads()
    {
        const QByteArray image = FirmwareFiles::pattern(200, 3);
        const QList<QByteArray> texts = {FirmwareFiles::hexText(image, 0x100, 16, "\n"),
                                         FirmwareFiles::hexText(image, 0x100, 16, "\r\n"),
                                         FirmwareFiles::hexText(image, 0x100, 16, "\n", false),
                                         FirmwareFiles::hexText(image, 0x100, 16, "\r\n", false)};
        QList<QByteArray> first;
        FirmwareImageInfo firstInfo;
        for (int i = 0; i < texts.size(); ++i) {
            HEXFirmwareFileManager manager;
            QVERIFY2(manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), QStringLiteral("f%1.hex").arg(i), texts[i])),
                     qPrintable(manager.lastError()));
            const QList<QByteArray> records = allRecords(manager);
            // Each record is its length byte + 5 bytes, whatever the line end.
            QCOMPARE(records.size(), 1 + 13 + 1);
            for (const QByteArray &r : records)
                QCOMPARE(r.size(), quint8(r.at(0)) + 5);
            QCOMPARE(manager.getLineCount(), records.size());
            const FirmwareImageInfo info = manager.loadFirmwareFile();
            if (i == 0) {
                first = records;
                firstInfo = info;
            } else {
                QCOMPARE(records, first);
                QCOMPARE(info.crc, firstInfo.crc);
                QCOMPARE(info.length, firstInfo.length);
            }
        }
    }

    void hexRanges_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to"); // last byte
        QTest::addColumn<int>("startAddress");
        QTest::addColumn<int>("length");
        QTest::newRow("0x0-0xF") << 0x0 << 0xF << 0 << 16;
        QTest::newRow("0x6-0xD") << 0x6 << 0xD << 2 << 12;
    }

    void hexRanges()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, startAddress);
        QFETCH(int, length);
        const QByteArray data = FirmwareFiles::pattern(to - from + 1, 11);
        const QByteArray text = FirmwareFiles::record(0x00, quint16(from), data) + FirmwareFiles::record(0x01, 0, {});
        HEXFirmwareFileManager manager;
        QVERIFY(manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), "range.hex", text)));
        const FirmwareImageInfo info = manager.loadFirmwareFile();
        QCOMPARE(int(info.startAddress), startAddress);
        QCOMPARE(int(info.length), length);
        // The CRC covers the image as the bootloader sees it: FF FF FF 00 around the data.
        QByteArray expected;
        const int start = from & ~3;
        for (int i = start; i < start + length; ++i)
            expected.append(i >= from && i <= to ? data.at(i - from) : char((i + 1) % 4 == 0 ? 0x00 : 0xFF));
        QCOMPARE(info.crc, referenceCrc16(reinterpret_cast<const quint8 *>(expected.constData()), size_t(expected.size())));
    }

    void configurationAreaSkippedInHexRefusedInMcs()
    {
        const QByteArray body = FirmwareFiles::record(0x00, 0x0000, FirmwareFiles::pattern(16, 5));
        const QByteArray config = FirmwareFiles::record(0x04, 0, bytes({0x00, 0x7F}))
                                  + FirmwareFiles::record(0x00, 0xC000, bytes({1, 2, 3, 4}));
        const QByteArray end = FirmwareFiles::record(0x01, 0, {});

        HEXFirmwareFileManager plain;
        QVERIFY(plain.openFirmwareFile(FirmwareFiles::write(mDir.path(), "plain.hex", body + end)));
        const FirmwareImageInfo without = plain.loadFirmwareFile();
        HEXFirmwareFileManager hex;
        QVERIFY2(hex.openFirmwareFile(FirmwareFiles::write(mDir.path(), "config.hex", body + config + end)),
                 qPrintable(hex.lastError()));
        const FirmwareImageInfo with = hex.loadFirmwareFile();
        QCOMPARE(with.crc, without.crc);
        QCOMPARE(with.length, without.length);
        QCOMPARE(with.startAddress, without.startAddress);

        // In an MCS file every data record is used: this one lies beyond the image.
        MCSFirmwareFileManager mcs;
        QVERIFY(!mcs.openFirmwareFile(FirmwareFiles::write(mDir.path(), "config.mcs", body + config + end)));
        QVERIFY2(mcs.lastError().startsWith("Line 2:"), qPrintable(mcs.lastError()));
        QVERIFY(mcs.lastError().contains("beyond"));
        QCOMPARE(mcs.loadFirmwareFile().length, 0u);
    }

    void imageFill()
    {
        HEXFirmwareFileManager hex;
        hex.resetImageBuffer();
        QCOMPARE(int(hex.imageByte(3)), 0x00);
        QCOMPARE(int(hex.imageByte(4)), 0xFF);
        QCOMPARE(int(hex.imageByte(7)), 0x00);
        MCSFirmwareFileManager mcs;
        mcs.resetImageBuffer();
        QCOMPARE(int(mcs.imageByte(3)), 0xFF);
    }

    void segments_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("segments");
        const QByteArray data = FirmwareFiles::record(0x00, 0x0000, FirmwareFiles::pattern(16, 2));
        const QByteArray end = FirmwareFiles::record(0x01, 0, {});
        QTest::newRow("linear 0x0000 and 0x0002")
            << FirmwareFiles::record(0x04, 0, bytes({0, 0})) + data + FirmwareFiles::record(0x04, 0, bytes({0, 2})) + data + end
            << 3;
        QTest::newRow("two-byte data record not counted")
            << FirmwareFiles::record(0x04, 0, bytes({0, 0})) + data + FirmwareFiles::record(0x00, 0x0100, bytes({0x00, 0x07})) + end
            << 1;
        QTest::newRow("no linear address record") << data + end << 0;
    }

    void mcsSegmentBeyondTheImageRefused()
    {
        // Erase indexes are one byte: a segment past the image is refused, never wrapped.
        const QByteArray text = FirmwareFiles::record(0x00, 0, FirmwareFiles::pattern(16))
                                + FirmwareFiles::record(0x04, 0, QByteArray::fromHex("0100"))
                                + FirmwareFiles::record(0x01, 0, {});
        MCSFirmwareFileManager manager;
        QVERIFY(!manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), "far.mcs", text)));
        QVERIFY2(manager.lastError().startsWith("Line 2: address 0x1000000 lies beyond"), qPrintable(manager.lastError()));
    }

    void segments()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, segments);
        MCSVivadoFirmwareFileManager manager;
        QVERIFY2(manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), "seg.mcs", text)), qPrintable(manager.lastError()));
        QCOMPARE(manager.getNumberOfSegments(), segments);
        QCOMPARE(manager.getLinesRead(), 0);
    }

    void damagedFilesRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray good = FirmwareFiles::record(0x00, 0x0000, FirmwareFiles::pattern(16, 9));
        const QByteArray end = FirmwareFiles::record(0x01, 0, {});
        QByteArray badSum = good;
        badSum[badSum.size() - 3] = badSum.at(badSum.size() - 3) == '0' ? '1' : '0';
        QTest::newRow("bad checksum") << good + badSum + end << "Line 2: checksum error";
        QByteArray badDigit = good;
        badDigit[12] = 'G';
        QTest::newRow("bad hex digit") << good + good + badDigit + end << "Line 3: bad hexadecimal digit";
        QTest::newRow("odd digit count") << good + ":1000000\r\n" + end << "Line 2: bad hexadecimal digit";
        QTest::newRow("short record") << QByteArray(":0000\r\n") + good + end << "Line 1: short record";
        QTest::newRow("fewer data bytes than its length")
            << good + good.left(good.size() - 6) + "\r\n" + end << "Line 2: short record";
        QTest::newRow("beyond the image")
            << good + FirmwareFiles::record(0x04, 0, bytes({0x00, 0x50})) + FirmwareFiles::record(0x00, 0, bytes({1}))
                   + end
            << "Line 3: data at address 0x500000 lies beyond";
        QTest::newRow("not a record") << good + "hello\r\n" + good + end << "Line 2: not a record";
        QTest::newRow("no data") << end << "The file holds no firmware data.";
        QTest::newRow("empty file") << QByteArray() << "The file holds no firmware data.";
    }

    void damagedFilesRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        HEXFirmwareFileManager manager;
        QVERIFY(!manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), "damaged.hex", text)));
        QVERIFY2(manager.lastError().startsWith(error), qPrintable(manager.lastError()));
        QVERIFY(!manager.rewindFile());
        quint8 buffer[FirmwareFileManager::MAX_RECORD_BYTES];
        QCOMPARE(int(manager.readNextRecord(buffer, 995)), 0);
        QCOMPARE(manager.loadFirmwareFile().length, 0u);
    }

    void fileNameMustFitTheBoardsFilter()
    {
        const QByteArray text = FirmwareFiles::hexText(FirmwareFiles::pattern(32), 0, 16);
        HEXFirmwareFileManager manager;
        manager.setFileFilter(".HEX File (Quillmount*.hex)");
        QVERIFY(!manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), "Quillstrand_2.1.hex", text)));
        QVERIFY(manager.lastError().contains("not a firmware file of this board"));
        QVERIFY(manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), "QUILLMOUNT_3.0.HEX", text)));
        // A filter of several kinds: the name fits one of them, and only a whole pattern counts.
        const QString kinds = ".HEX File (ZEKA4_V4*.hex) ;; .HEX File (ZEKA4_V3*.hex)";
        QVERIFY(FirmwareFileManager::fitsFilter("ZEKA4_V3.2.hex", kinds));
        QVERIFY(FirmwareFileManager::fitsFilter("ZEKA4_V4.0.hex", kinds));
        QVERIFY(!FirmwareFileManager::fitsFilter("ZEKA8_V2.0.hex", kinds));
        QVERIFY(!FirmwareFileManager::fitsFilter("File", kinds));
    }

    void chosenThroughThePrompt()
    {
        const QString path = FirmwareFiles::write(mDir.path(), "QXE_1.mcs", FirmwareFiles::hexText(FirmwareFiles::pattern(32), 0, 16));
        MCSVivadoFirmwareFileManager manager;
        manager.setFileFilter(".MCS File (QXE*.mcs)");
        ScriptedPrompt prompt;
        prompt.queuePath(path);
        QVERIFY(manager.openFirmwareFile());
        QCOMPARE(prompt.asked().size(), 1);
        QCOMPARE(prompt.asked().first().text, QString(".MCS File (QXE*.mcs)"));
        // The next dialog opens in the folder of the last file; a cancelled one loads nothing.
        QVERIFY(!manager.openFirmwareFile());
        QCOMPARE(prompt.asked().at(1).dir, QFileInfo(path).absolutePath());
    }

    void changedOrVanishedFileIsCheckedAgain()
    {
        const QByteArray text = FirmwareFiles::hexText(FirmwareFiles::pattern(64), 0, 16);
        const QString path = FirmwareFiles::write(mDir.path(), "change.hex", text);
        HEXFirmwareFileManager manager;
        QVERIFY(manager.openFirmwareFile(path));
        QByteArray damaged = text;
        damaged[20] = 'Z';
        FirmwareFiles::write(mDir.path(), "change.hex", damaged);
        QVERIFY(!manager.checkFile());
        QVERIFY(manager.lastError().startsWith("Line 2:"));
        FirmwareFiles::write(mDir.path(), "change.hex", text);
        QVERIFY(manager.checkFile());
        QVERIFY(QFile::remove(path));
        QVERIFY(!manager.rewindFile());
        QVERIFY(!manager.checkFile());
    }

private:
    QTemporaryDir mDir;
};

QTEST_MAIN(TestFirmwareFiles)
#include "test_firmwarefiles.moc"
