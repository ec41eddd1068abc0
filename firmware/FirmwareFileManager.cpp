/*
 * Turns the text of a firmware file, made of ':' records, into checked binary records for the
 * bootloader commands and into a flat image with its start, length and CRC. checkFile() takes a
 * snapshot of the file and scans it whole; mChecked then opens the way to the record readers and
 * to loadFirmwareFile(). Scanning and record reading share one cursor, mPosition, and a scan
 * leaves it at -1, so rewindFile() has to come before records are read. The HEX and MCS subclasses
 * supply the name filter, the erased pattern of the image and the way its range is computed.
 */
#include "firmware/FirmwareFileManager.h"

#include "common/Prompt.h"

#include <QFile>
#include <QDebug>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <limits>
#include "common/LogCategories.h"

namespace {

// A firmware file of a 5 MiB image is about 14 MiB of text; anything far larger is not one.
constexpr qint64 MAX_FILE_SIZE = 64 * 1024 * 1024;

// Returns -1 for a character that is no hexadecimal digit, which decodeHexPairs() uses both to
// stop and to detect a lone digit.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString lineError(int line, const QString &what)
{
    return QObject::tr("Line %1: %2").arg(line).arg(what);
}

} // namespace

FirmwareFileManager::FirmwareFileManager(QObject *parent) : QObject(parent) {}

FirmwareFileManager::~FirmwareFileManager() = default;

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no final inversion. The single byte 0x01
// gives index 0 for its high nibble, then index 1 for its low nibble, hence 0x1021. Null data or a
// length of 0 gives 0.
quint16 FirmwareFileManager::computeCrc16(const char *data, int length)
{
    // The table of 0x1021 times each nibble; the CRC is shifted four bits at a time, the high
    // nibble of each byte first.
    static const quint16 table[16] = {0x0000, 0x1021, 0x2042, 0x3063, 0x4084, 0x50A5,
                                      0x60C6, 0x70E7, 0x8108, 0x9129, 0xA14A, 0xB16B,
                                      0xC18C, 0xD1AD, 0xE1CE, 0xF1EF};
    quint16 crc = 0;
    for (int i = 0; data && i < length; ++i) {
        const quint8 byte = quint8(data[i]);
        quint8 index = quint8((crc >> 12) ^ (byte >> 4));
        crc = quint16(table[index & 0x0F] ^ (crc << 4));
        index = quint8((crc >> 12) ^ (byte & 0x0F));
        crc = quint16(table[index & 0x0F] ^ (crc << 4));
    }
    return crc;
}

// Decodes up to the first character that is not a digit and returns the number of bytes, or -1 for
// a lone digit or more than outMax bytes. Trailing rubbish is not an error here: "10ZZ" returns 1,
// so the caller must compare the count with the text length.
int FirmwareFileManager::decodeHexPairs(const char *text, int textLength, quint8 *out, int outMax)
{
    int pairs = 0;
    int i = 0;
    while (i < textLength && hexValue(text[i]) >= 0) {
        if (i + 1 >= textLength || hexValue(text[i + 1]) < 0)
            return -1; // a lone digit
        if (pairs >= outMax)
            return -1;
        out[pairs++] = quint8(hexValue(text[i]) << 4 | hexValue(text[i + 1]));
        i += 2;
    }
    return pairs;
}

bool FirmwareFileManager::fitsFilter(const QString &fileName, const QString &filter)
{
    // A filter may list several kinds of file, separated by ";;", each with its patterns in
    // parentheses; the name fits when it fits one of them.
    const QStringList kinds = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    // An empty filter, or a kind without a pattern in parentheses, restricts nothing and accepts
    // every name.
    if (kinds.isEmpty())
        return true;
    for (const QString &kind : kinds) {
        const int open = kind.indexOf(QLatin1Char('('));
        const int close = kind.lastIndexOf(QLatin1Char(')'));
        if (open < 0 || close <= open)
            return true;
        // For "HEX File (*.hex)" the parentheses are at 9 and 15, so the five characters from 10
        // are taken: "*.hex". Several patterns are separated by spaces.
        const QStringList patterns =
            kind.mid(open + 1, close - open - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (patterns.isEmpty())
            return true;
        for (const QString &pattern : patterns) {
            // The converted wildcard has to match the whole name, and case is ignored: "BOARD.HEX"
            // fits "*.hex", "board.hex.bak" does not.
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.match(fileName).hasMatch())
                return true;
        }
    }
    return false;
}

// An index past the buffer reads as 0, as does any index before the image was first allocated.
quint8 FirmwareFileManager::imageByte(quint32 index) const
{
    return index < mImage.size() ? mImage[index] : 0;
}

// Allocated on first use; later calls return the same buffer with its contents, so a fresh load
// has to go through resetImageBuffer() first.
std::vector<quint8> &FirmwareFileManager::image()
{
    // Four bytes more than the image: the HEX range may end up to three bytes past its data.
    if (mImage.size() != IMAGE_SIZE + 4)
        mImage.assign(IMAGE_SIZE + 4, 0xFF);
    return mImage;
}

// An empty text clears the last error and logs nothing; checkFile() does this after a success.
void FirmwareFileManager::setError(const QString &error)
{
    mLastError = error;
    if (!error.isEmpty())
        qCDebug(lcFirmware) << "firmware file:" << error;
}

bool FirmwareFileManager::openFirmwareFile()
{
    const QString path = Prompt::instance().openFileName(nullptr, tr("Open Firmware File"),
                                                         mLastDirectory, mFileFilter);
    // Cancelling the dialog returns before any state is touched, so a file loaded earlier stays
    // usable.
    if (path.isEmpty()) {
        setError(tr("No file was chosen."));
        return false;
    }
    return openFirmwareFile(path);
}

bool FirmwareFileManager::openFirmwareFile(const QString &path)
{
    // The old file is forgotten before the new one is checked: if the check fails, no record of
    // the former file can be read by mistake. The path is kept even then, so checkFile() can try
    // it again.
    mChecked = false;
    mContent.clear();
    mPosition = -1;
    mLineCount = 0;
    mLinesRead = 0;
    mFilePath = path;
    mLastDirectory = QFileInfo(path).absolutePath();
    return checkFile();
}

// Reads the whole file into mContent. Records are later taken from this copy, so a change on disk
// between the check and the programming cannot alter what is sent.
bool FirmwareFileManager::takeSnapshot(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(tr("Cannot open %1: %2").arg(path, file.errorString()));
        return false;
    }
    // Tested before readAll(), so that a huge file is never pulled into memory.
    if (file.size() > MAX_FILE_SIZE) {
        setError(tr("%1 is too large to be a firmware file.").arg(path));
        return false;
    }
    mContent = file.readAll();
    return true;
}

// Reads the file from disk again at each call, so it also serves to recheck a file just before an
// update. mChecked is set only after name, reading and scan have all succeeded; until then the
// readers return 0.
bool FirmwareFileManager::checkFile()
{
    mChecked = false;
    mPosition = -1;
    mReadError = false;
    if (mFilePath.isEmpty()) {
        setError(tr("No firmware file is loaded."));
        return false;
    }
    const QString name = QFileInfo(mFilePath).fileName();
    if (!fitsFilter(name, mFileFilter)) {
        setError(tr("%1 is not a firmware file of this board (expected %2).").arg(name, mFileFilter));
        return false;
    }
    if (!takeSnapshot(mFilePath))
        return false;
    // Only the verdict and the record count are used here. Without filling, the CRC in the result
    // covers whatever the image buffer happened to hold.
    const ScanResult result = scan(false);
    if (!result.ok) {
        setError(result.error);
        mContent.clear();
        return false;
    }
    mLineCount = result.records;
    mChecked = true;
    setError(QString());
    return true;
}

bool FirmwareFileManager::rewindFile()
{
    // The records come from the snapshot, yet a file that has since been removed is refused.
    if (!mChecked || !QFileInfo::exists(mFilePath))
        return false;
    mPosition = 0;
    mLineNumber = 0;
    mLinesRead = 0;
    mReadError = false;
    return true;
}

// Returns the size of the next valid record in bytes, 0 at the end of the text or with the cursor
// at -1, and -1 with a text in `error` for a bad line. The cursor has already moved past a bad
// line by then, so callers that want to keep it there must restore it themselves.
int FirmwareFileManager::nextRecord(quint8 *record, int maxLength, int *lineNumber, QString *error)
{
    while (mPosition >= 0 && mPosition < mContent.size()) {
        const int eol = mContent.indexOf('\n', mPosition);
        const int lineEnd = eol < 0 ? mContent.size() : eol;
        const char *text = mContent.constData() + mPosition;
        int length = lineEnd - mPosition;
        mPosition = eol < 0 ? mContent.size() : eol + 1;
        *lineNumber = ++mLineNumber;
        // Whatever the line end (LF, CR LF, none), the record is decoded by its length byte.
        while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == ' '
                              || text[length - 1] == '\t'))
            --length;
        // Blank lines are skipped but still counted, so that error messages give the line number
        // an editor shows.
        if (length == 0)
            continue;
        if (text[0] != ':') {
            *error = lineError(*lineNumber, tr("not a record (it does not begin with ':')"));
            return -1;
        }
        quint8 decoded[MAX_RECORD_BYTES];
        const int pairs = decodeHexPairs(text + 1, length - 1, decoded, MAX_RECORD_BYTES);
        // Every character after the ':' must have been decoded; a decoder that stopped early at a
        // foreign character is caught by the count.
        if (pairs < 0 || pairs * 2 != length - 1) {
            *error = pairs < 0 && length - 1 > MAX_RECORD_BYTES * 2
                         ? lineError(*lineNumber, tr("record too long"))
                         : lineError(*lineNumber, tr("bad hexadecimal digit"));
            return -1;
        }
        // The smallest record has a length byte, two address bytes, a type and a checksum. This
        // test also guarantees that decoded[0] was filled before it is read below.
        if (pairs < 5) {
            *error = lineError(*lineNumber, tr("short record"));
            return -1;
        }
        if (pairs != decoded[0] + 5) {
            *error = lineError(*lineNumber, pairs < decoded[0] + 5
                                                ? tr("short record (fewer data bytes than its length byte says)")
                                                : tr("record longer than its length byte says"));
            return -1;
        }
        // All bytes including the checksum add up to 0 modulo 256: for ":00000001FF", 0x01 + 0xFF
        // = 0x100, which is 0 in eight bits.
        quint8 sum = 0;
        for (int i = 0; i < pairs; ++i)
            sum = quint8(sum + decoded[i]);
        if (sum != 0) {
            *error = lineError(*lineNumber, tr("checksum error"));
            return -1;
        }
        // Checked last, so this error means a sound record for which the caller's buffer is too
        // small. Nothing has been written to `record` yet.
        if (pairs > maxLength) {
            *error = lineError(*lineNumber, tr("record does not fit the command"));
            return -1;
        }
        std::memcpy(record, decoded, size_t(pairs));
        return pairs;
    }
    return 0;
}

int FirmwareFileManager::nextRecordSize()
{
    quint8 record[MAX_RECORD_BYTES];
    return peekNextRecord(record, MAX_RECORD_BYTES);
}

// Reads ahead without consuming: cursor and line number are put back whatever the outcome, and
// mLinesRead is left alone. A bad record returns 0 like the end of the file, but sets mReadError,
// which stays set until rewindFile() or checkFile().
int FirmwareFileManager::peekNextRecord(quint8 *record, int maxLength)
{
    if (!mChecked || mPosition < 0 || !record)
        return 0;
    const int position = mPosition;
    const int lineNumber = mLineNumber;
    int line = 0;
    QString error;
    const int size = nextRecord(record, maxLength, &line, &error);
    mPosition = position;
    mLineNumber = lineNumber;
    if (size < 0) {
        mReadError = true;
        setError(error);
        return 0;
    }
    return size;
}

quint16 FirmwareFileManager::readNextRecord(quint8 *record, int maxLineLength)
{
    return readNextRecordChecked(record, maxLineLength);
}

// Rebuilds the image from the snapshot and returns its range and CRC, or a default-constructed
// result on failure. The buffer is reset first because gaps between records keep the erased
// pattern and count in the CRC. The record cursor is lost, so rewindFile() must follow before
// programming.
FirmwareImageInfo FirmwareFileManager::loadFirmwareFile()
{
    resetImageBuffer();
    if (!mChecked)
        return {};
    const ScanResult result = scan(true);
    if (!result.ok) {
        setError(result.error);
        return {};
    }
    return result.info;
}

// Consumes one record and returns its size. The end of the file and a failure both return 0;
// mReadError tells them apart.
quint16 FirmwareFileManager::readNextRecordChecked(quint8 *record, int maxLineLength)
{
    if (!mChecked || mPosition < 0 || !record)
        return 0;
    int line = 0;
    QString error;
    const int position = mPosition;
    const int lineNumber = mLineNumber;
    const int size = nextRecord(record, qMin(maxLineLength, int(MAX_RECORD_BYTES)), &line, &error);
    if (size < 0) {
        // Leave the record for a caller with more room; a damaged one fails the programming.
        mPosition = position;
        mLineNumber = lineNumber;
        mReadError = true;
        setError(error);
        return 0;
    }
    // Only records really delivered count as read, so a refused record does not advance the count.
    if (size > 0)
        ++mLinesRead;
    return quint16(size);
}

// Walks through all records, checking addresses and structure, and copies the data into the image
// when fillImage is set. Every way out leaves mPosition at -1.
FirmwareFileManager::ScanResult FirmwareFileManager::scan(bool fillImage)
{
    ScanResult result;
    mPosition = 0;
    mLineNumber = 0;
    quint8 record[MAX_RECORD_BYTES];
    quint64 segmentBase = 0;
    quint64 linearBase = 0;
    // `start` and `end` bound the data seen so far, with `end` one past the last byte; `start`
    // begins at the maximum so that the first record replaces it.
    quint64 start = std::numeric_limits<quint32>::max();
    quint64 end = 0;
    int lastLinear = -1;
    bool anyData = false;
    int endLine = 0;
    const quint32 skipFrom = skippedFrom();
    std::vector<quint8> *img = fillImage ? &image() : nullptr;
    // Which image bytes a record has filled: a later record writing them again means the file
    // is not one image (two files pasted together, a damaged address), and the bootloader would
    // program what the CRC never covered.
    std::vector<bool> filled(IMAGE_SIZE, false);
    const auto refuse = [&](int line, const QString &what) {
        result.error = lineError(line, what);
        mPosition = -1;
        return result;
    };
    for (;;) {
        int line = 0;
        QString error;
        const int size = nextRecord(record, MAX_RECORD_BYTES, &line, &error);
        if (size < 0) {
            result.error = error;
            mPosition = -1;
            return result;
        }
        if (size == 0)
            break;
        ++result.records;
        const int dataLength = record[0];
        // The upper address part, high byte first. It is used only by types 0x02 and 0x04, after
        // their length has been checked to be 2.
        const quint16 value = quint16(record[4] << 8 | record[5]);
        // Line numbers begin at 1, so 0 means that no end record was seen. A second end record is
        // refused here too.
        if (endLine > 0)
            return refuse(line, tr("record after the end-of-file record of line %1").arg(endLine));
        switch (record[3]) {
        case 0x00: {
            // At most one base is non-zero, since each address record clears the other. After a
            // type 0x04 record with value 0x0001, offset 0x0200 lands at 0x10200.
            const quint64 address = segmentBase + linearBase + (quint64(record[1]) << 8 | record[2]);
            // A non-zero skipFrom drops data at or above it: such records neither widen the range
            // nor count as data, and are exempt from the image limit below.
            if (skipFrom && address >= skipFrom)
                break;
            if (dataLength == 0)
                break;
            // This must precede the use of filled[] and the copy, which both index by address. The
            // sum is in 64 bits and cannot wrap.
            if (address + quint64(dataLength) > IMAGE_SIZE)
                return refuse(line, tr("data at address 0x%1 lies beyond the %2 MiB image")
                    .arg(address, 0, 16)
                    .arg(IMAGE_SIZE / (1024 * 1024)));
            for (quint64 i = address; i < address + quint64(dataLength); ++i) {
                if (filled[size_t(i)])
                    return refuse(line, tr("data at address 0x%1 overlaps an earlier record")
                        .arg(i, 0, 16));
                filled[size_t(i)] = true;
            }
            if (img)
                std::memcpy(img->data() + address, record + 4, size_t(dataLength));
            start = std::min(start, address);
            end = std::max(end, address + quint64(dataLength));
            anyData = true;
            break;
        }
        case 0x02:
        case 0x04:
            if (dataLength != 2)
                return refuse(line, tr("address record with %1 data bytes").arg(dataLength));
            if (record[3] == 0x02) {
                segmentBase = quint64(value) * 16;
                linearBase = 0;
            } else {
                // Segments are erased by index (one byte on the wire): an MCS address record
                // beyond the image would name a segment no board has.
                if (!skipFrom && (quint64(value) << 16) >= IMAGE_SIZE)
                    return refuse(line, tr("address 0x%1 lies beyond the %2 MiB image")
                        .arg(quint64(value) << 16, 0, 16)
                        .arg(IMAGE_SIZE / (1024 * 1024)));
                linearBase = quint64(value) << 16;
                segmentBase = 0;
                lastLinear = value;
            }
            break;
        case 0x01:
            if (dataLength != 0)
                return refuse(line, tr("end-of-file record with %1 data bytes").arg(dataLength));
            endLine = line;
            segmentBase = 0;
            linearBase = 0;
            break;
        // Start addresses are checked for length but not used; both bases return to zero, so data
        // that follows is placed from address 0 until another address record.
        case 0x03:
        case 0x05:
            if (dataLength != 4)
                return refuse(line, tr("start address record with %1 data bytes").arg(dataLength));
            segmentBase = 0;
            linearBase = 0;
            break;
        default:
            return refuse(line, tr("record of unknown type 0x%1")
                .arg(int(record[3]), 2, 16, QLatin1Char('0')));
        }
    }
    const int lastLine = mLineNumber;
    mPosition = -1;
    if (!anyData) {
        result.error = tr("The file holds no firmware data.");
        return result;
    }
    if (endLine == 0) {
        // A file cut at a line end reads as whole records: only the end record tells it apart.
        result.error = lineError(lastLine, tr("the file ends here without its end-of-file record "
                                              "(it is cut short or not whole)"));
        return result;
    }
    // If the last type 0x04 record holds 0x0012, this gives 19 segments; without any such record
    // it gives 0.
    result.segments = lastLinear + 1;
    result.info = rangeOf(quint32(start), quint32(end));
    result.ok = true;
    return result;
}

HEXFirmwareFileManager::HEXFirmwareFileManager(QObject *parent) : FirmwareFileManager(parent)
{
    mIsHex = true;
    mFileFilter = QStringLiteral("HEX File (*.hex)");
}

// The bytes at 3, 7, 11 and so on become 0x00, the others 0xFF.
void HEXFirmwareFileManager::resetImageBuffer()
{
    // The bootloader reads erased program words as FF FF FF 00.
    std::vector<quint8> &img = image();
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = (i + 1) % 4 == 0 ? 0x00 : 0xFF;
}

FirmwareImageInfo HEXFirmwareFileManager::rangeOf(quint32 start, quint32 end)
{
    // The bootloader counts two file bytes per address unit and checks whole words; the end is
    // raised by its own remainder modulo 4, as the bootloader computes its range.
    FirmwareImageInfo info;
    // Rounds down to a whole four-byte word. With data from 6 up to 18, start becomes 4,
    // startAddress 2 and length 18 + 2 - 4 = 16.
    start &= ~quint32(3);
    info.startAddress = start / 2;
    info.length = end + (end % 4) - start;
    info.crc = computeCrc16(reinterpret_cast<const char *>(image().data() + start), int(info.length));
    return info;
}

MCSFirmwareFileManager::MCSFirmwareFileManager(QObject *parent) : FirmwareFileManager(parent)
{
    mIsHex = false;
    mFileFilter = QStringLiteral("MCS File (*.mcs)");
}

void MCSFirmwareFileManager::resetImageBuffer()
{
    std::vector<quint8> &img = image();
    std::fill(img.begin(), img.end(), quint8(0xFF));
}

// Needs a checked file that still exists, otherwise returns 0. It scans, so the cursor is lost and
// rewindFile() must be called before records are read.
int MCSFirmwareFileManager::getNumberOfSegments()
{
    // Only extended linear address records start a segment; the last one's upper address
    // bits + 1 is the number of 64 KiB segments to erase.
    if (!rewindFile())
        return 0;
    const ScanResult result = scan(false);
    mLinesRead = 0;
    return result.ok ? result.segments : 0;
}

// Byte addresses are used as they are, without rounding: data from 0x10000 up to 0x10010 gives a
// length of 16.
FirmwareImageInfo MCSFirmwareFileManager::rangeOf(quint32 start, quint32 end)
{
    FirmwareImageInfo info;
    info.startAddress = start;
    info.length = end - start;
    info.crc = computeCrc16(reinterpret_cast<const char *>(image().data() + start), int(info.length));
    return info;
}

MCSVivadoFirmwareFileManager::MCSVivadoFirmwareFileManager(QObject *parent)
    : MCSFirmwareFileManager(parent)
{
}
