#include "TiffStackWriter.h"

#include "Constants.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

namespace {

QString formatLibTiffMessage(const char* module, const char* format, va_list args)
{
    char buffer[1024];
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(buffer, sizeof buffer, format, copy);
    va_end(copy);
    const QString text = QString::fromLocal8Bit(buffer);
    if (module && *module)
        return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(module), text);
    return text;
}

} // namespace

TiffStackWriter::TiffStackWriter(const QString& fileName, bool multiPage)
    : mMultiPage(multiPage)
{
    open(fileName);
}

TiffStackWriter::~TiffStackWriter()
{
    if (mHandle)
        close();
}

int TiffStackWriter::onLibTiffError(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* writer = static_cast<TiffStackWriter*>(userData);
    const QString message = formatLibTiffMessage(module, format, args);
    qWarning().noquote() << "TIFF stack" << (writer ? writer->mFileName : QString()) << ":" << message;
    if (writer) {
        if (!writer->mError.isEmpty())
            writer->mError += QLatin1Char('\n');
        writer->mError += message;
    }
    return 1; // handled: libtiff must not call the process-wide handler as well
}

int TiffStackWriter::onLibTiffWarning(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* writer = static_cast<TiffStackWriter*>(userData);
    qDebug().noquote() << "TIFF stack" << (writer ? writer->mFileName : QString()) << "warning:"
                       << formatLibTiffMessage(module, format, args);
    return 1;
}

bool TiffStackWriter::fail(const QString& message)
{
    if (mError.isEmpty())
        mError = message;
    else
        mError = message + QLatin1Char('\n') + mError;
    qWarning().noquote() << "TIFF stack" << mFileName << ":" << message;
    return false;
}

QString TiffStackWriter::freeNameFor(const QString& absoluteName) const
{
    const QFileInfo info(absoluteName);
    const QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool TiffStackWriter::open(const QString& fileName)
{
    if (mHandle)
        close();
    mError.clear();

    if (fileName.isEmpty()) {
        mFileName.clear();
        return fail(QStringLiteral("No file name was given for the TIFF stack."));
    }

    const QString requested = QFileInfo(fileName).absoluteFilePath();
    QString target;
    const char* mode = "w8"; // BigTIFF: no 4 GiB limit
    const auto known = mStacks.constFind(requested);
    if (known != mStacks.constEnd()) {
        // A later batch of a stack this writer started: append behind its pages.
        target = known.value();
        if (QFileInfo(target).isFile())
            mode = "a";
    } else {
        // A new stack never appends to (nor replaces) an earlier recording of the same name.
        target = QFileInfo::exists(requested) ? freeNameFor(requested) : requested;
        if (target != requested) {
            qInfo().noquote() << "TIFF stack" << requested << "exists already; the new stack is written to"
                              << target;
        }
    }
    mFileName = target;

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffStackWriter::onLibTiffError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffStackWriter::onLibTiffWarning, this);
    mHandle = TIFFOpenExt(QFile::encodeName(target).constData(), mode, options);
    TIFFOpenOptionsFree(options);

    if (!mHandle)
        return fail(QStringLiteral("Cannot open the TIFF stack %1.").arg(target));
    if (known == mStacks.constEnd())
        mStacks.insert(requested, target);
    return true;
}

bool TiffStackWriter::isOpen() const
{
    return mHandle != nullptr;
}

int TiffStackWriter::pageCount() const
{
    return mPageCount;
}

QString TiffStackWriter::fileName() const
{
    return mFileName;
}

QString TiffStackWriter::errorString() const
{
    return mError;
}

QString TiffStackWriter::pageDescription(const Image& image)
{
    // One pass over the template, so that a marker inside a substituted text (a timestamp
    // holding "%1", say) is never substituted again.
    const QString values[6] = {
        QString::number(image.getSensorId()), QString::number(image.getExposure()),
        QString::number(image.getGain()),     image.getTimestamp(),
        QString::number(image.getLedPower()), image.getSystemTimestamp()};
    const QString& pattern = tiffPageDescriptionTemplate;
    QString text;
    text.reserve(pattern.size() + 64);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('%') && i + 1 < pattern.size()) {
            const int marker = pattern.at(i + 1).digitValue();
            if (marker >= 0 && marker < 6) {
                text += values[marker];
                ++i;
                continue;
            }
        }
        text += c;
    }
    return text;
}

bool TiffStackWriter::writeImage(QSharedPointer<Image> image)
{
    mError.clear();
    if (!mHandle)
        return fail(QStringLiteral("The TIFF stack is not open; the frame was not written."));
    if (!image)
        return fail(QStringLiteral("No frame was given."));

    // Refuse before any tag is set, so a refused frame leaves the stack as it was.
    const cv::Mat mat = image->getMat();
    const int width = image->getWidth();
    const int height = image->getHeight();
    if (mat.dims != 2 || mat.type() != CV_16UC1)
        return fail(QStringLiteral("Frame refused: its pixels are not a single-channel 16-bit matrix."));
    if (width <= 0 || height <= 0)
        return fail(QStringLiteral("Frame refused: its size %1 x %2 is empty.").arg(width).arg(height));
    if (width > mat.cols || height > mat.rows) {
        return fail(QStringLiteral("Frame refused: its size %1 x %2 exceeds its %3 x %4 matrix.")
                        .arg(width)
                        .arg(height)
                        .arg(mat.cols)
                        .arg(mat.rows));
    }

    TIFF* tif = mHandle;
    bool ok = true;
    if (mMultiPage) {
        // The tag holds 16-bit numbers; pages beyond that keep the largest one.
        const auto page = static_cast<uint16_t>(std::min(mPageCount, int(std::numeric_limits<uint16_t>::max())));
        ok = ok && TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, page);
        ok = ok && TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    }
    ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    ok = ok && TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
    ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    if (ok) {
        // Asked for while bits per sample is still libtiff's default of 1, so the default strip
        // is 8192 bytes of one-bit rows (64 rows at 1024 pixels). Stacks depend on this layout.
        const uint32_t defaultRows = TIFFDefaultStripSize(tif, 0);
        uint32_t rows = defaultRows;
        if (static_cast<uint32_t>(height) < defaultRows)
            rows = std::max<uint32_t>(1u, static_cast<uint32_t>(height) / 2u); // libtiff refuses 0
        ok = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    }
    ok = ok && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    const QByteArray description = pageDescription(*image).toUtf8();
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.constData());
    if (!ok) {
        TIFFFreeDirectory(tif);
        TIFFCreateDirectory(tif);
        return fail(QStringLiteral("The tags of page %1 could not be set.").arg(mPageCount));
    }

    for (int row = 0; row < height; ++row) {
        // libtiff takes a non-const buffer but does not change it when writing uncompressed
        // native-order samples.
        void* line = const_cast<uchar*>(mat.ptr(row));
        if (TIFFWriteScanline(tif, line, static_cast<uint32_t>(row), 0) < 0) {
            const QString where = mFileName;
            // The page is half written; drop the handle so that nothing more goes into a file
            // in an unknown state.
            TIFFClose(mHandle);
            mHandle = nullptr;
            return fail(QStringLiteral("Row %1 of page %2 could not be written to %3.")
                            .arg(row)
                            .arg(mPageCount)
                            .arg(where));
        }
    }
    if (!TIFFWriteDirectory(tif)) {
        TIFFClose(mHandle);
        mHandle = nullptr;
        return fail(QStringLiteral("Page %1 could not be completed in %2.").arg(mPageCount).arg(mFileName));
    }
    ++mPageCount;
    return true;
}

bool TiffStackWriter::close()
{
    mError.clear();
    if (!mHandle)
        return true;
    TIFF* tif = mHandle;
    mHandle = nullptr;
    // Closing flushes what libtiff still buffers; its errors arrive through the handler while
    // the handle is still alive.
    TIFFClose(tif);
    return mError.isEmpty();
}
