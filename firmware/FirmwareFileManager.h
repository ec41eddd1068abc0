#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <vector>

// What the bootloader is asked to check after programming: the CRC-16 of the image range and
// where that range lies, in the address unit of the board's bootloader.
struct FirmwareImageInfo
{
    quint16 crc = 0;
    quint32 length = 0;
    quint32 startAddress = 0;
};

// Reads a firmware file (Intel HEX or MCS, the same record syntax) for a communicator: lets the
// user choose it, checks every record (hex digits, length byte, checksum, address range) before
// anything is sent, hands the records one by one to the programming commands and rebuilds the
// whole image to compute the CRC that the bootloader's answer is compared with.
//
// The records sent and the image checked are both taken from one snapshot of the file, taken
// and checked when the file is loaded and again when an update starts, so a file changed on
// disk in between is checked again rather than half-sent.
class FirmwareFileManager : public QObject
{
    Q_OBJECT

public:
    // Size of the rebuilt image: the largest flash of the supported boards.
    static constexpr quint32 IMAGE_SIZE = 0x500000;
    // Decoded record: length, offset (2), type, up to 255 data bytes, checksum.
    static constexpr int MAX_RECORD_BYTES = 5 + 255;

    explicit FirmwareFileManager(QObject *parent = nullptr);
    ~FirmwareFileManager() override;

    // Reads the next record into `record` (at most `maxLineLength` bytes) as length, offset
    // (high byte first), type, data and checksum, and returns its size in bytes; 0 at the end
    // of the file, before the first rewind, or when the record does not fit `record`.
    virtual quint16 readNextRecord(quint8 *record, int maxLineLength);
    // Rebuilds the image from the checked file and returns the range and its CRC (all zero
    // when no checked file is loaded).
    virtual FirmwareImageInfo loadFirmwareFile();
    // Number of 64 KiB segments a channel bootloader erases (MCS files); 0 for HEX files.
    virtual int getNumberOfSegments() = 0;
    virtual void resetImageBuffer() = 0;

    // Asks the user for a file (caption "Open Firmware File", filter mFileFilter) and loads it.
    bool openFirmwareFile();
    // Loads this file: opens it, refuses a name outside the filter, snapshots and checks it.
    bool openFirmwareFile(const QString &path);
    // Reads the loaded file again and checks it; false (with lastError) when it is gone,
    // changed into something unusable, or no file is loaded. Done before every update.
    bool checkFile();
    // Back to the first record; false when no file is loaded or it is gone from disk.
    bool rewindFile();
    // Size in bytes of the record that readNextRecord would return next (0 at the end), so
    // that a command is packed only with records that fit.
    int nextRecordSize();
    // The record that readNextRecord would return next, without taking it; its size (0 at the
    // end or when it does not fit `maxLength`).
    int peekNextRecord(quint8 *record, int maxLength);

    // CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR).
    static quint16 computeCrc16(const char *data, int length);
    // Decodes the hex digit pairs at the start of `text` (up to the first character that is not
    // a hex digit) into `out`, at most `outMax` bytes; returns the number of pairs, or -1 for
    // an odd digit count or too many pairs.
    static int decodeHexPairs(const char *text, int textLength, quint8 *out, int outMax);
    // Whether the file name fits the patterns in the filter's parentheses (any case).
    static bool fitsFilter(const QString &fileName, const QString &filter);

    void setFileFilter(const QString &filter) { mFileFilter = filter; }
    QString fileFilter() const { return mFileFilter; }
    bool isHexFile() const { return mIsHex; }
    int getLinesRead() const { return mLinesRead; }
    int getLineCount() const { return mLineCount; }
    QString filePath() const { return mFilePath; }
    // Why the last load, check or read failed (with the line number where there is one).
    QString lastError() const { return mLastError; }
    // A record read while programming was unreadable (the snapshot is checked, so only an
    // internal fault leads here); programming must then fail, not complete.
    bool hasReadError() const { return mReadError; }
    // One byte of the rebuilt image (tests and diagnostics).
    quint8 imageByte(quint32 index) const;

protected:
    // One record line of the snapshot: its number (1-based) and decoded bytes.
    struct ScanResult
    {
        bool ok = false;
        FirmwareImageInfo info;
        int segments = 0;
        int records = 0;
        QString error;
    };

    // Walks every line of the snapshot: checks each record and, with `fillImage`, copies the
    // used data into the image. Reader kinds differ in the image fill, the skipped HEX
    // configuration area and the result range.
    ScanResult scan(bool fillImage);
    std::vector<quint8> &image();

    // A data record at this address or above is the HEX files' configuration area, which is
    // not programmed; 0 when every record is used.
    virtual quint32 skippedFrom() const { return 0; }
    virtual FirmwareImageInfo rangeOf(quint32 start, quint32 end) = 0;
    // Decodes the next record line of the snapshot from mPosition on; -1 on a damaged line,
    // 0 at the end.
    int nextRecord(quint8 *record, int maxLength, int *lineNumber, QString *error);
    quint16 readNextRecordChecked(quint8 *record, int maxLineLength);
    void setError(const QString &error);
    bool takeSnapshot(const QString &path);

    bool mIsHex = true;
    int mLineCount = 0;
    int mLinesRead = 0;
    QString mLastDirectory;
    QString mFilePath;
    QString mFileFilter;
    QString mLastError;
    bool mReadError = false;
    bool mChecked = false;
    QByteArray mContent; // the snapshot
    int mPosition = -1;  // next byte of the snapshot to read; -1 before the first rewind
    int mLineNumber = 0; // lines read before mPosition
    std::vector<quint8> mImage;
};

class HEXFirmwareFileManager : public FirmwareFileManager
{
    Q_OBJECT

public:
    // HEX data records from here on fill the configuration words, which the bootloader leaves.
    static constexpr quint32 CONFIG_AREA = 0x7FC000;

    explicit HEXFirmwareFileManager(QObject *parent = nullptr);
    int getNumberOfSegments() override { return 0; }
    void resetImageBuffer() override;

protected:
    quint32 skippedFrom() const override { return CONFIG_AREA; }
    FirmwareImageInfo rangeOf(quint32 start, quint32 end) override;
};

class MCSFirmwareFileManager : public FirmwareFileManager
{
    Q_OBJECT

public:
    explicit MCSFirmwareFileManager(QObject *parent = nullptr);
    int getNumberOfSegments() override;
    void resetImageBuffer() override;

protected:
    FirmwareImageInfo rangeOf(quint32 start, quint32 end) override;
};

// The MCS reader of the boards whose files come from the newer FPGA tool chain; its records
// are read like the HEX reader's.
class MCSVivadoFirmwareFileManager : public MCSFirmwareFileManager
{
    Q_OBJECT

public:
    explicit MCSVivadoFirmwareFileManager(QObject *parent = nullptr);
};
