// Firmware files: CRC, record decoding whatever the line end, image ranges, segments, and
// damaged files refused with their line before anything could be erased.
#include "tests/firmware/fakes/FakeFirmwareBoards.h"
#include "tests/support/ScriptedPrompt.h"

#include "firmware/FirmwareFileManager.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Takes int so that values above 0x7F can be listed without a cast at each call; only the low
// eight bits are kept.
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
    // A refused or missing file cannot be rewound, so the caller gets an empty list and its size
    // check fails.
    if (!manager.rewindFile())
        return records;
    quint8 buffer[FirmwareFileManager::MAX_RECORD_BYTES];
    for (;;) {
        const int n = manager.readNextRecord(buffer, 995);
        if (n == 0)
            break;
        // The constructor copies the bytes, which matters because the next read overwrites the
        // buffer.
        records << QByteArray(reinterpret_cast<const char *>(buffer), n);
    }
    return records;
}

} // namespace

// Each test writes generated text into the shared temporary folder and opens it with a manager of
// its own, so no parser state passes between tests. Qt Test pairs a function with the _data
// function of the same name and runs it once per row; a new row needs no other change.
class TestFirmwareFiles : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and each data row; without a usable folder the test body is skipped
    // rather than failing on its file writes.
    void init() { QVERIFY(mDir.isValid()); }

    void crc_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("crc");
        // The standard check value of CRC-16/XMODEM. The next two rows pin the parameters: no
        // input leaves the start value 0, and the single byte 0x01 yields the polynomial 0x1021
        // itself.
        QTest::newRow("check value") << QByteArray("123456789") << 0x31C3;
        QTest::newRow("nothing") << QByteArray() << 0x0000;
        QTest::newRow("READ_BOOT_INFO code") << bytes({0x01}) << 0x1021;
        // Long enough to exercise many table entries; the expected value comes from the bit-by-bit
        // routine, so an error in the program's table cannot hide in both.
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
        // 200 bytes in records of 16 make 12 full records and one of 8. With the address record in
        // front and the end record behind, 15 records are expected.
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
            // The length byte counts data only; the other five are itself, two offset bytes, the
            // type and the checksum. A stray CR or LF in the payload would break this sum.
            for (const QByteArray &r : records)
                QCOMPARE(r.size(), quint8(r.at(0)) + 5);
            // A last line without a newline must still be counted, which the third and fourth
            // texts check.
            QCOMPARE(manager.getLineCount(), records.size());
            const FirmwareImageInfo info = manager.loadFirmwareFile();
            // The LF text serves as the baseline for the three other forms.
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
        // The range grows to whole groups of four bytes: 0x6 goes down to 0x4 and 0xD up to 0xF,
        // which makes 12 bytes. The start address counts 16-bit words, so byte 4 is expected as 2.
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
        // A byte address, unlike the startAddress column, which counts words.
        const int start = from & ~3;
        // For 0x6 to 0xD this runs from 4 to 15: FF FF, the eight data bytes, then FF at 14 and 00
        // at 15, since only every fourth byte is filled with 00.
        for (int i = start; i < start + length; ++i)
            expected.append(i >= from && i <= to ? data.at(i - from) : char((i + 1) % 4 == 0 ? 0x00 : 0xFF));
        QCOMPARE(info.crc, referenceCrc16(reinterpret_cast<const quint8 *>(expected.constData()), size_t(expected.size())));
    }

    void configurationAreaSkippedInHexRefusedInMcs()
    {
        const QByteArray body = FirmwareFiles::record(0x00, 0x0000, FirmwareFiles::pattern(16, 5));
        // The upper half 0x007F and the offset 0xC000 place these four bytes at 0x7FC000, far
        // behind the 16 bytes of the body.
        const QByteArray config = FirmwareFiles::record(0x04, 0, bytes({0x00, 0x7F}))
                                  + FirmwareFiles::record(0x00, 0xC000, bytes({1, 2, 3, 4}));
        const QByteArray end = FirmwareFiles::record(0x01, 0, {});

        // The same file without the configuration record gives the reference: skipping must leave
        // CRC, length and start address as they are here.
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
        // No file is opened: the fill must be in place before any record is written, because gaps
        // between records enter the CRC. HEX images repeat FF FF FF 00, while an MCS image holds
        // FF at address 3 too.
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
        // Two address records but three segments: the expected count runs up to the highest upper
        // address, so the empty segment 1 is included.
        QTest::newRow("linear 0x0000 and 0x0002")
            << FirmwareFiles::record(0x04, 0, bytes({0, 0})) + data + FirmwareFiles::record(0x04, 0, bytes({0, 2})) + data + end
            << 3;
        // The data bytes 00 07 look like the content of an address record. If the type were
        // ignored, they would raise the count from 1 to 8.
        QTest::newRow("two-byte data record not counted")
            << FirmwareFiles::record(0x04, 0, bytes({0, 0})) + data + FirmwareFiles::record(0x00, 0x0100, bytes({0x00, 0x07})) + end
            << 1;
        // Only address records count, so data alone gives 0 segments.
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
        // Opening checks the whole file, yet the count of lines read must start from 0 for the
        // pass that follows.
        QCOMPARE(manager.getLinesRead(), 0);
    }

    void damagedFilesRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray good = FirmwareFiles::record(0x00, 0x0000, FirmwareFiles::pattern(16, 9));
        const QByteArray end = FirmwareFiles::record(0x01, 0, {});
        QByteArray badSum = good;
        // The record ends in CR LF, so the third character from the end is the last checksum
        // digit. Swapping in 0 or 1 keeps it a valid digit, so only the sum is wrong.
        badSum[badSum.size() - 3] = badSum.at(badSum.size() - 3) == '0' ? '1' : '0';
        QTest::newRow("bad checksum") << good + badSum + end << "Line 2: checksum error";
        QByteArray badDigit = good;
        // After the colon and eight header digits the data starts at index 9, so index 12 is the
        // second digit of the second data byte.
        badDigit[12] = 'G';
        QTest::newRow("bad hex digit")
            << good + FirmwareFiles::record(0x00, 0x0010, FirmwareFiles::pattern(16, 9)) + badDigit + end << "Line 3: bad hexadecimal digit";
        // Seven digits cannot form whole bytes.
        QTest::newRow("odd digit count") << good + ":1000000\r\n" + end << "Line 2: bad hexadecimal digit";
        // Two bytes are fewer than the five that even a record without data needs.
        QTest::newRow("short record") << QByteArray(":0000\r\n") + good + end << "Line 1: short record";
        // Cutting six characters removes the line end, the checksum and one data byte. The digit
        // count stays even, so the length check has to catch it.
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
        // After a refusal no record may be handed out and no image length reported, even though
        // the first lines of most of these files are valid.
        QVERIFY(!manager.rewindFile());
        quint8 buffer[FirmwareFileManager::MAX_RECORD_BYTES];
        QCOMPARE(int(manager.readNextRecord(buffer, 995)), 0);
        QCOMPARE(manager.loadFirmwareFile().length, 0u);
    }

    // Only a whole file is flashed: a file cut at a line end reads as whole records, so the
    // end record, the record types and the addresses are what tell it apart. HEX and MCS alike.
    void onlyWholeFilesAccepted_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        // Splitting at LF leaves the CR on each line, so firstLines only has to add the LF to
        // restore the text exactly.
        const QByteArray whole = FirmwareFiles::hexText(FirmwareFiles::pattern(96, 4), 0, 16);
        const QList<QByteArray> lines = whole.split('\n');
        // 1 address record, 6 data records, the end record, the empty rest after the last LF.
        QCOMPARE(lines.size(), 9);
        auto firstLines = [&](int n) {
            QByteArray text;
            for (int i = 0; i < n; ++i)
                text += lines.at(i) + '\n';
            return text;
        };
        const QByteArray end = FirmwareFiles::record(0x01, 0, {});
        QTest::newRow("cut at a line end") << firstLines(4) << "Line 4: the file ends here without its end-of-file record";
        QTest::newRow("end record removed") << firstLines(7) << "Line 7: the file ends here without its end-of-file record";
        QTest::newRow("end record removed, blank lines after")
            << firstLines(7) + "\r\n\r\n" << "Line 9: the file ends here without its end-of-file record";
        // The offset 0x0100 is clear of the image, which ends at 0x5F, so only the position after
        // the end record can be the reason for refusal.
        QTest::newRow("data after the end record")
            << whole + FirmwareFiles::record(0x00, 0x0100, FirmwareFiles::pattern(16, 8))
            << "Line 9: record after the end-of-file record of line 8";
        QTest::newRow("two end records") << whole + end << "Line 9: record after the end-of-file record of line 8";
        QTest::newRow("end record in the middle")
            << firstLines(3) + end + firstLines(8).mid(firstLines(3).size())
            << "Line 5: record after the end-of-file record of line 4";
        QTest::newRow("end record with data")
            << firstLines(7) + FirmwareFiles::record(0x01, 0, QByteArray(1, char(0))) << "Line 8: end-of-file record with 1 data bytes";
        QTest::newRow("unknown record type")
            << firstLines(3) + FirmwareFiles::record(0x06, 0, QByteArray(2, char(0))) + firstLines(8).mid(firstLines(3).size())
            << "Line 4: record of unknown type 0x06";
        QTest::newRow("type 0xFF") << FirmwareFiles::record(0xFF, 0, {}) + whole << "Line 1: record of unknown type 0xff";
        // A start address record carries four bytes; the last row shows that form accepted.
        QTest::newRow("start address record of 2 bytes")
            << firstLines(7) + FirmwareFiles::record(0x05, 0, QByteArray(2, char(0))) + end
            << "Line 8: start address record with 2 data bytes";
        // The four bytes at 0x28 to 0x2B fall inside the record at 0x20 to 0x2F. Overlap is
        // refused whichever record comes later.
        QTest::newRow("later record overwriting an earlier one")
            << firstLines(7) + FirmwareFiles::record(0x00, 0x0028, FirmwareFiles::pattern(4, 9)) + end
            << "Line 8: data at address 0x28 overlaps an earlier record";
        // Index 2 is the second data record, at 0x10. Repeating it is refused although the bytes
        // are identical.
        QTest::newRow("the same record twice")
            << firstLines(3) + lines.at(2) + '\n' + firstLines(8).mid(firstLines(3).size())
            << "Line 4: data at address 0x10 overlaps an earlier record";
        // Another upper address brings the same offsets into another place: no overlap.
        QTest::newRow("whole file") << whole << QString();
        QTest::newRow("whole file, start address record before the end")
            << firstLines(7) + FirmwareFiles::record(0x05, 0, QByteArray(4, char(0))) + end << QString();
    }

    void onlyWholeFilesAccepted()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        HEXFirmwareFileManager hex;
        MCSFirmwareFileManager mcs;
        for (FirmwareFileManager *manager : {static_cast<FirmwareFileManager *>(&hex), static_cast<FirmwareFileManager *>(&mcs)}) {
            const QString name = manager->isHexFile() ? "file.hex" : "file.mcs";
            const bool opened = manager->openFirmwareFile(FirmwareFiles::write(mDir.path(), name, text));
            // An empty error text marks a row whose file must open; all other rows must fail with
            // that text at the start of the message.
            if (error.isEmpty()) {
                QVERIFY2(opened, qPrintable(manager->lastError()));
                QVERIFY(manager->loadFirmwareFile().length > 0);
                continue;
            }
            QVERIFY2(!opened, qPrintable(name));
            QVERIFY2(manager->lastError().startsWith(error), qPrintable(manager->lastError()));
            // Nothing can be handed to a bootloader, and no image is checked.
            QVERIFY(!manager->rewindFile());
            quint8 buffer[FirmwareFileManager::MAX_RECORD_BYTES];
            QCOMPARE(int(manager->readNextRecord(buffer, 995)), 0);
            QCOMPARE(manager->loadFirmwareFile().length, 0u);
            // The segment count drives erasing, so it too must be 0 after a refusal, although the
            // address record was read.
            QCOMPARE(manager->getNumberOfSegments(), 0);
        }
    }

    void fileNameMustFitTheBoardsFilter()
    {
        const QByteArray text = FirmwareFiles::hexText(FirmwareFiles::pattern(32), 0, 16);
        HEXFirmwareFileManager manager;
        manager.setFileFilter(".HEX File (Quillmount*.hex)");
        // The content is a valid file, so the refusal can come only from the name. The next file
        // then opens in the same manager, and its upper-case name shows that case is ignored.
        QVERIFY(!manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), "Quillstrand_2.1.hex", text)));
        QVERIFY(manager.lastError().contains("not a firmware file of this board"));
        QVERIFY(manager.openFirmwareFile(FirmwareFiles::write(mDir.path(), "QUILLMOUNT_3.0.HEX", text)));
        // A filter of several kinds: the name fits one of them, and only a whole pattern counts.
        const QString kinds = ".HEX File (ZEKA4_V4*.hex) ;; .HEX File (ZEKA4_V3*.hex)";
        QVERIFY(FirmwareFileManager::fitsFilter("ZEKA4_V3.2.hex", kinds));
        QVERIFY(FirmwareFileManager::fitsFilter("ZEKA4_V4.0.hex", kinds));
        QVERIFY(!FirmwareFileManager::fitsFilter("ZEKA8_V2.0.hex", kinds));
        // The word File occurs in the description of both kinds, so a plain text search in the
        // filter would wrongly accept it.
        QVERIFY(!FirmwareFileManager::fitsFilter("File", kinds));
    }

    void chosenThroughThePrompt()
    {
        const QString path = FirmwareFiles::write(mDir.path(), "QXE_1.mcs", FirmwareFiles::hexText(FirmwareFiles::pattern(32), 0, 16));
        MCSVivadoFirmwareFileManager manager;
        manager.setFileFilter(".MCS File (QXE*.mcs)");
        ScriptedPrompt prompt;
        prompt.queuePath(path);
        // The overload without a path asks the prompt, and the filter set above must reach the
        // dialog unchanged.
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
        // The manager has to read the file from disk again; a result kept from opening would still
        // say it is good.
        QVERIFY(!manager.checkFile());
        QVERIFY(manager.lastError().startsWith("Line 2:"));
        FirmwareFiles::write(mDir.path(), "change.hex", text);
        // A failed check is not final: once the old content is back, the same manager accepts the
        // file without opening it anew.
        QVERIFY(manager.checkFile());
        QVERIFY(QFile::remove(path));
        QVERIFY(!manager.rewindFile());
        QVERIFY(!manager.checkFile());
    }

private:
    // One folder serves all tests, and rows that reuse a name overwrite the file of the row
    // before. It is removed with its files when the test object goes.
    QTemporaryDir mDir;
};

QTEST_MAIN(TestFirmwareFiles)
#include "test_firmwarefiles.moc"
