#include "image/TiffStackWriter.h"

#include "common/Constants.h"
#include "image/ImageTexts.h"
#include "common/FreeNames.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <tiffio.h>

#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "common/LogCategories.h"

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

// BigTIFF header: byte order (2), version 43 (2), offset size 8 (2), 0 (2), first directory (8).
constexpr quint64 kHeaderSize = 16;
constexpr quint64 kFirstDirectoryField = 8;
constexpr quint16 kBigTiffVersion = 43;
constexpr quint64 kEntrySize = 20;      // one directory entry of a BigTIFF
constexpr quint64 kMaxPlausibleEntries = 4096;

} // namespace

// The file under libtiff, reached through our own I/O functions. While a stack is reopened, the
// header's "first directory" field is read as the offset of the stack's last directory, so
// that libtiff starts its search for the end of the chain there instead of at the first page.
// Nothing of this is written: libtiff only links the new page behind that directory.
struct TiffStackWriter::ClientFile
{
    int fd = -1;
    // The system's reason for the first write that failed (a full disk), 0 while none did.
    int writeError = 0;
    bool bigEndian = false;
    bool patchHeader = false;
    quint64 firstDirectory = 0;

    bool readAt(quint64 offset, void* buffer, size_t size) const
    {
        auto* out = static_cast<char*>(buffer);
        while (size > 0) {
            const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            out += n;
            offset += static_cast<quint64>(n);
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    bool read64At(quint64 offset, quint64& value) const
    {
        uchar bytes[8];
        if (!readAt(offset, bytes, sizeof bytes))
            return false;
        value = bigEndian ? qFromBigEndian<quint64>(bytes) : qFromLittleEndian<quint64>(bytes);
        return true;
    }

    bool readHeader()
    {
        uchar header[kHeaderSize];
        if (!readAt(0, header, sizeof header))
            return false;
        if (header[0] == 'I' && header[1] == 'I')
            bigEndian = false;
        else if (header[0] == 'M' && header[1] == 'M')
            bigEndian = true;
        else
            return false;
        const quint16 version = bigEndian ? qFromBigEndian<quint16>(header + 2) : qFromLittleEndian<quint16>(header + 2);
        return version == kBigTiffVersion;
    }

    static tmsize_t read(thandle_t handle, void* buffer, tmsize_t size)
    {
        auto* file = static_cast<ClientFile*>(handle);
        const off_t start = ::lseek(file->fd, 0, SEEK_CUR);
        tmsize_t done = 0;
        auto* out = static_cast<char*>(buffer);
        while (done < size) {
            const ssize_t n = ::read(file->fd, out + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return -1;
            if (n == 0)
                break;
            done += n;
        }
        if (file->patchHeader && start >= 0 && done > 0) {
            uchar field[8];
            if (file->bigEndian)
                qToBigEndian<quint64>(file->firstDirectory, field);
            else
                qToLittleEndian<quint64>(file->firstDirectory, field);
            for (quint64 i = 0; i < 8; ++i) {
                const quint64 at = kFirstDirectoryField + i;
                if (at >= quint64(start) && at < quint64(start) + quint64(done))
                    out[at - quint64(start)] = static_cast<char>(field[i]);
            }
        }
        return done;
    }

    static tmsize_t write(thandle_t handle, void* buffer, tmsize_t size)
    {
        auto* file = static_cast<ClientFile*>(handle);
        tmsize_t done = 0;
        const auto* in = static_cast<const char*>(buffer);
        while (done < size) {
            const ssize_t n = ::write(file->fd, in + done, static_cast<size_t>(size - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n < 0 && file->writeError == 0)
                    file->writeError = errno;
                return done > 0 ? done : -1;
            }
            done += n;
        }
        return done;
    }

    static toff_t seek(thandle_t handle, toff_t offset, int whence)
    {
        auto* file = static_cast<ClientFile*>(handle);
        if (offset > static_cast<toff_t>(std::numeric_limits<off_t>::max()))
            return static_cast<toff_t>(-1);
        return static_cast<toff_t>(::lseek(file->fd, static_cast<off_t>(offset), whence));
    }

    static int close(thandle_t handle)
    {
        auto* file = static_cast<ClientFile*>(handle);
        const int result = file->fd >= 0 ? ::close(file->fd) : 0;
        file->fd = -1;
        return result;
    }

    static toff_t size(thandle_t handle)
    {
        auto* file = static_cast<ClientFile*>(handle);
        struct stat info {};
        if (::fstat(file->fd, &info) != 0)
            return 0;
        return static_cast<toff_t>(info.st_size);
    }

    static int map(thandle_t, void**, toff_t*)
    {
        return 0; // no memory mapping: libtiff reads through read()
    }

    static void unmap(thandle_t, void*, toff_t)
    {
    }
};

TiffStackWriter::TiffStackWriter(const QString& fileName, bool multiPage, const QString& make)
    : mMultiPage(multiPage), mMake(make.toUtf8())
{
    open(fileName);
}

TiffStackWriter::~TiffStackWriter()
{
    if (mHandle)
        close();
    delete mClientFile;
}

void TiffStackWriter::closeHandle()
{
    if (mHandle) {
        TIFF* tif = mHandle;
        mHandle = nullptr;
        TIFFClose(tif); // also closes the file descriptor through ClientFile::close
    }
    delete mClientFile;
    mClientFile = nullptr;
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
    qCDebug(lcImage).noquote() << "TIFF stack" << (writer ? writer->mFileName : QString()) << "warning:"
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
    auto known = mStacks.find(requested);
    if (known != mStacks.end()) {
        // A later batch of a stack this writer started: append behind its pages. Should the
        // file have gone meanwhile, the stack starts again under the same name.
        Stack& stack = known.value();
        mFileName = stack.file;
        const bool append = QFileInfo(stack.file).isFile();
        if (!append) {
            stack.chainKnown = true;
            stack.lastDirectory = 0;
            stack.lastEntries = 0;
        }
        if (!openClientFile(stack.file, append, stack))
            return false;
        mCurrentStack = requested;
        mPageCount = stack.pages;
        return true;
    }

    // A new stack never appends to (nor replaces) an earlier recording of the same name.
    Stack stack;
    stack.file = freeNames::firstUnused(requested);
    if (stack.file != requested) {
        qCInfo(lcImage).noquote() << "TIFF stack" << requested << "exists already; the new stack is written to" << stack.file;
    }
    mFileName = stack.file;
    stack.chainKnown = true;
    if (!openClientFile(stack.file, false, stack))
        return false;
    mStacks.insert(requested, stack);
    mCurrentStack = requested;
    mPageCount = 0;
    return true;
}

bool TiffStackWriter::hasStack(const QString& fileName) const
{
    return !fileName.isEmpty() && mStacks.contains(QFileInfo(fileName).absoluteFilePath());
}

void TiffStackWriter::forget(const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    const QString requested = QFileInfo(fileName).absoluteFilePath();
    if (mHandle && mCurrentStack == requested)
        close();
    mStacks.remove(requested);
    if (mCurrentStack == requested)
        mCurrentStack.clear();
}

bool TiffStackWriter::openClientFile(const QString& target, bool append, Stack& stack)
{
    const QByteArray encoded = QFile::encodeName(target);
    // A new stack is always a new file: never truncate one that appeared meanwhile.
    const int flags = append ? O_RDWR : (O_RDWR | O_CREAT | O_EXCL);
    int fd = -1;
    do {
        fd = ::open(encoded.constData(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return fail(QStringLiteral("Cannot open the TIFF stack %1: %2.")
                        .arg(target, QString::fromLocal8Bit(std::strerror(errno))));
    }

    auto* file = new ClientFile();
    file->fd = fd;
    if (append && stack.chainKnown && stack.lastDirectory != 0) {
        // Only a file that still looks like the one this writer left is searched from its
        // remembered last directory; anything else is searched from its first page.
        quint64 entries = 0;
        const bool same = file->readHeader() && file->read64At(stack.lastDirectory, entries)
                          && entries == stack.lastEntries && entries > 0 && entries <= kMaxPlausibleEntries;
        if (same) {
            file->patchHeader = true;
            file->firstDirectory = stack.lastDirectory;
        } else {
            stack.chainKnown = false;
        }
    } else if (append && !file->readHeader()) {
        stack.chainKnown = false;
    }
    if (!append)
        file->bigEndian = QSysInfo::ByteOrder == QSysInfo::BigEndian;

    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &TiffStackWriter::onLibTiffError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &TiffStackWriter::onLibTiffWarning, this);
    // "w8": BigTIFF, so a stack may grow past 4 GiB.
    TIFF* tif = TIFFClientOpenExt(encoded.constData(), append ? "a" : "w8", file, &ClientFile::read,
                                  &ClientFile::write, &ClientFile::seek, &ClientFile::close,
                                  &ClientFile::size, &ClientFile::map, &ClientFile::unmap, options);
    TIFFOpenOptionsFree(options);
    file->patchHeader = false;

    if (!tif) {
        const int writeError = file->writeError;
        ClientFile::close(file);
        delete file;
        if (writeError != 0) {
            return fail(QStringLiteral("Cannot open the TIFF stack %1: %2.")
                            .arg(target, QString::fromLocal8Bit(std::strerror(writeError))));
        }
        return fail(QStringLiteral("Cannot open the TIFF stack %1.").arg(target));
    }
    delete mClientFile;
    mClientFile = file;
    mHandle = tif;
    return true;
}

void TiffStackWriter::followChain(Stack& stack)
{
    // The page just written was linked behind the last known directory (or into the header
    // for the first page); remember where it lies for the next batch.
    if (!stack.chainKnown || !mClientFile)
        return;
    const quint64 link = stack.lastDirectory == 0 ? kFirstDirectoryField
                                                  : stack.lastDirectory + 8 + stack.lastEntries * kEntrySize;
    quint64 directory = 0;
    quint64 entries = 0;
    quint64 next = 1;
    if (stack.lastDirectory == 0 && !mClientFile->readHeader()) {
        stack.chainKnown = false;
        return;
    }
    const bool ok = mClientFile->read64At(link, directory) && directory >= kHeaderSize
                    && mClientFile->read64At(directory, entries) && entries > 0
                    && entries <= kMaxPlausibleEntries
                    && mClientFile->read64At(directory + 8 + entries * kEntrySize, next) && next == 0;
    if (!ok) {
        stack.chainKnown = false;
        return;
    }
    stack.lastDirectory = directory;
    stack.lastEntries = entries;
}

QString TiffStackWriter::systemReason() const
{
    if (!mClientFile || mClientFile->writeError == 0)
        return QString();
    return QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(mClientFile->writeError));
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
    if (!mMake.isEmpty())
        ok = ok && TIFFSetField(tif, TIFFTAG_MAKE, mMake.constData());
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
            const QString reason = systemReason();
            // The page is half written; drop the handle so that nothing more goes into a file
            // in an unknown state, and let the next batch find the end of the chain itself.
            closeHandle();
            auto stack = mStacks.find(mCurrentStack);
            if (stack != mStacks.end())
                stack.value().chainKnown = false;
            return fail(QStringLiteral("Row %1 of page %2 could not be written to %3%4.")
                            .arg(row)
                            .arg(mPageCount)
                            .arg(where, reason));
        }
    }
    if (!TIFFWriteDirectory(tif)) {
        const QString reason = systemReason();
        closeHandle();
        return fail(QStringLiteral("Page %1 could not be completed in %2%3.").arg(mPageCount).arg(mFileName, reason));
    }
    auto stack = mStacks.find(mCurrentStack);
    ++mPageCount;
    if (stack != mStacks.end()) {
        followChain(stack.value());
        stack.value().pages = mPageCount;
    }
    return true;
}

bool TiffStackWriter::close()
{
    mError.clear();
    if (!mHandle)
        return true;
    // Closing flushes what libtiff still buffers; its errors arrive through the handler while
    // the handle is still alive.
    closeHandle();
    return mError.isEmpty();
}
