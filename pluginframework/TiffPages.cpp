/*
 * Reads and writes 16-bit grey TIFF pages through libtiff, one page at a time on an open handle. A
 * reader opens the file, takes the current page as a matrix and then steps to the next, while a
 * writer sets a page's tags, writes its rows and closes its directory. A page's declared size is
 * checked against the file and the available memory before its matrix is allocated. Failures come
 * back as an empty matrix or false, with a text for callers that pass a place for it. The tag
 * extender is process-wide state and applies to files opened after it is installed.
 */
#include "pluginframework/TiffPages.h"

#include "common/SystemMemory.h"
#include "image/TiffStackWriter.h"

#include <QFile>

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <limits>
#include <mutex>

namespace {

// Field descriptions merged into every file: read and write count 1, custom field bit, not
// changeable after writing, no count passed.
TIFFFieldInfo gPrivateFields[] = {
    {TiffPages::ExposureTag, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, const_cast<char*>("ExposureTime(ms)")},
    {TiffPages::GainTag, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, const_cast<char*>("Gain")},
    {TiffPages::TimestampTag, 1, 1, TIFF_ASCII, FIELD_CUSTOM, 0, 0, const_cast<char*>("Timestamp(ms)")},
    {TiffPages::SensorIdTag, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, const_cast<char*>("SensorID")},
    {TiffPages::LedPowerTag, 1, 1, TIFF_SHORT, FIELD_CUSTOM, 0, 0, const_cast<char*>("LedPower")},
};

// The extender that was installed before ours, kept so that its tags are still added; null when
// there was none.
TIFFExtendProc gParentExtender = nullptr;

void tagExtender(TIFF* tif)
{
    // Zero means the fields were merged; on failure the earlier extender is not called.
    const int merged = TIFFMergeFieldInfo(tif, gPrivateFields, sizeof gPrivateFields / sizeof gPrivateFields[0]);
    if (merged == 0 && gParentExtender)
        gParentExtender(tif);
}

// Classic TIFF offsets are 32-bit; leave room for the directories and descriptions.
constexpr quint64 kClassicTiffLimit = (quint64(1) << 32) - (quint64(64) << 20);

void setReason(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
}

// No compression of a TIFF page (LZW at its best) unpacks one stored byte to more than this.
constexpr quint64 kMostUnpackedPerStoredByte = 4096;
// Pages this small are never refused for the memory figure (partitioned loads read page by page).
constexpr quint64 kAlwaysInMemory = 64ULL << 20;

// Why the page's pixels may not be read into memory: more bytes than the file holds (or,
// compressed, than its strips can unpack to), or than the memory available. Empty when
// the page fits.
QString overCeiling(TIFF* tif, quint64 pageBytes)
{
    // The size comes from the open descriptor, so it belongs to the very file being read even if
    // the path now names another.
    struct stat info;
    if (fstat(TIFFFileno(tif), &info) != 0)
        return QStringLiteral("the file's size cannot be read");
    const quint64 fileBytes = quint64(info.st_size);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    quint64 ceiling = fileBytes;
    if (compression != COMPRESSION_NONE) {
        uint64_t* counts = nullptr;
        quint64 stored = 0;
        // Each strip's count is capped at the file size, so absurd counts cannot wrap the sum. If
        // the counts are absent the sum stays 0, and the compressed page is refused.
        if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && counts) {
            for (uint32_t strip = 0; strip < TIFFNumberOfStrips(tif); ++strip)
                stored += std::min<quint64>(counts[strip], fileBytes);
        }
        // Strips of 500,000 bytes in total, in a larger file, allow up to 2,048,000,000 bytes of
        // pixels.
        ceiling = std::min(stored, fileBytes) * kMostUnpackedPerStoredByte;
    }
    // An uncompressed 1000 x 1000 page needs 2,000,000 bytes, so a file of 1,500,000 bytes is
    // refused here.
    if (pageBytes > ceiling)
        return QStringLiteral("the page declares %1 bytes of pixels, more than the file of %2 bytes holds")
            .arg(pageBytes)
            .arg(fileBytes);
    const qint64 available = SystemMemory::availableBytes();
    // A negative figure skips the memory check, and the sign is tested before the cast because it
    // would otherwise become a huge number.
    if (pageBytes > kAlwaysInMemory && available >= 0 && pageBytes > quint64(available))
        return QStringLiteral("the page's %1 bytes of pixels are more than the %2 bytes of memory available")
            .arg(pageBytes)
            .arg(available);
    return QString();
}

} // namespace

namespace TiffPages
{

void installTagExtender()
{
    static std::once_flag once;
    // Installing twice would make tagExtender its own parent, and it would then call itself
    // without end.
    std::call_once(once, [] { gParentExtender = TIFFSetTagExtender(tagExtender); });
}

// Gives null when the file cannot be opened; otherwise the caller closes the handle with
// TIFFClose. The handle starts on the first page, so read that page before calling readNextPage.
TIFF* openForReading(const QString& path)
{
    if (path.isEmpty())
        return nullptr;
    return TIFFOpen(QFile::encodeName(path).constData(), "r");
}

TIFF* openForWriting(const QString& path, quint64 pixelBytes)
{
    if (path.isEmpty())
        return nullptr;
    // "w8" writes BigTIFF with 64-bit offsets. The limit is 4,227,858,432 bytes: 504 pages of 2048
    // x 2048 pixels reach it exactly and stay classic, while 505 switch. The format is fixed at
    // opening, so pixelBytes must cover all pages to come.
    return TIFFOpen(QFile::encodeName(path).constData(), pixelBytes > kClassicTiffLimit ? "w8" : "w");
}

bool readNextPage(TIFF* tif, bool* broken)
{
    if (!tif || TIFFLastDirectory(tif))
        return false;
    // The current page names a next one: failing to read it is a break, not the end.
    if (TIFFReadDirectory(tif))
        return true;
    // The flag is only ever set, never cleared, so the caller starts it at false and tests it once
    // the loop ends.
    if (broken)
        *broken = true;
    return false;
}

QString pagesAfterBreak(int pagesRead)
{
    return QStringLiteral("Pages after page %1: the file is cut short or its page list is damaged").arg(pagesRead);
}

// Reads the handle's current page without moving to another. All checks come before the
// allocation, so a damaged header costs no pixel memory.
cv::Mat readPage(TIFF* tif, QString* reason)
{
    if (!tif) {
        setReason(reason, QStringLiteral("no file"));
        return cv::Mat();
    }
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t bits = 1;
    uint16_t samples = 1;
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    // Tags missing from the page take the TIFF defaults, among them 1 bit per sample, so a page
    // without a bit depth is refused below.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (width == 0 || height == 0) {
        setReason(reason, QStringLiteral("the page has no pixels"));
        return cv::Mat();
    }
    // The product is formed in 64 bits, since 70,000 x 70,000 would overflow 32. Each side must
    // also fit the int that cv::Mat takes.
    if (quint64(width) * height > maxPagePixels || height > uint32_t(std::numeric_limits<int>::max())
        || width > uint32_t(std::numeric_limits<int>::max())) {
        setReason(reason, QStringLiteral("the page of %1 x %2 pixels is too large").arg(width).arg(height));
        return cv::Mat();
    }
    if (bits != 16 || samples != 1 || format != SAMPLEFORMAT_UINT) {
        setReason(reason, QStringLiteral("the page has %1 sample(s) of %2 bits, not one 16-bit grey value")
                              .arg(samples)
                              .arg(bits));
        return cv::Mat();
    }
    // Scanline reading works on strips only.
    if (TIFFIsTiled(tif)) {
        setReason(reason, QStringLiteral("the page is stored in tiles"));
        return cv::Mat();
    }
    // The row length libtiff will write into each row of the matrix.
    if (TIFFScanlineSize64(tif) != quint64(width) * 2u) {
        setReason(reason, QStringLiteral("the page's rows do not hold %1 16-bit values").arg(width));
        return cv::Mat();
    }
    const QString over = overCeiling(tif, quint64(width) * height * 2u);
    if (!over.isEmpty()) {
        setReason(reason, over);
        return cv::Mat();
    }
    cv::Mat pixels(int(height), int(width), CV_16UC1);
    // Rows are read in rising order because compressed strips can only be unpacked from their
    // start onwards.
    for (uint32_t row = 0; row < height; ++row) {
        if (TIFFReadScanline(tif, pixels.ptr(int(row)), row, 0) < 0) {
            setReason(reason, QStringLiteral("row %1 could not be read").arg(row));
            // One unreadable row discards the whole page, so a caller never gets a partly filled
            // matrix.
            return cv::Mat();
        }
    }
    return pixels;
}

QString pageDescription(const Image& frame)
{
    return TiffStackWriter::pageDescription(frame);
}

// Appends one page to the handle. After a failure the page is left incomplete, and pages completed
// earlier are not touched.
bool writePage(TIFF* tif, const Image& frame, int pageIndex, int pageTotal, QString* reason)
{
    if (!tif) {
        setReason(reason, QStringLiteral("no file"));
        return false;
    }
    const cv::Mat mat = frame.getMat();
    if (mat.empty() || mat.dims != 2 || mat.type() != CV_16UC1) {
        setReason(reason, QStringLiteral("the frame is not a 16-bit grey image"));
        return false;
    }
    // The page number tag holds 16-bit values: 70,000 is stored as 65,535 and -1 as 0 instead of
    // wrapping.
    const auto clampPage = [](int value) {
        return static_cast<uint16_t>(std::clamp(value, 0, int(std::numeric_limits<uint16_t>::max())));
    };
    const QByteArray description = pageDescription(frame).toUtf8();
    // All tags must be set before the first row is written. The chain stops at the first one
    // libtiff rejects.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(mat.cols)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(mat.rows)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK)) == 1;
    // The default strip size is worked out from the row length, so width, samples and bits have to
    // be set before this.
    ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_SUBFILETYPE, uint32_t(FILETYPE_PAGE)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_PAGENUMBER, clampPage(pageIndex), clampPage(pageTotal)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.constData()) == 1;
    if (!ok) {
        setReason(reason, QStringLiteral("the page's tags could not be set"));
        return false;
    }
    for (int row = 0; row < mat.rows; ++row) {
        // libtiff does not change the buffer of an uncompressed native-order write.
        if (TIFFWriteScanline(tif, const_cast<uchar*>(mat.ptr(row)), uint32_t(row), 0) < 0) {
            setReason(reason, QStringLiteral("row %1 could not be written").arg(row));
            return false;
        }
    }
    // Completes the page and leaves an empty directory for the next one, which is why every call
    // sets the full set of tags again.
    if (!TIFFWriteDirectory(tif)) {
        setReason(reason, QStringLiteral("the page could not be completed"));
        return false;
    }
    return true;
}

} // namespace TiffPages
