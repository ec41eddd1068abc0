#include "datafile/RecordingJournal.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const QByteArray fileMagic("ORVXJRN1");
const QByteArray entryMagic("BLK1");
constexpr int entryHeaderBytes = 12;
// The largest entry either side handles: the writer splits a longer block (one taken after the
// disk hung for minutes holds all of them) into entries of whole rows, the reader takes every
// entry up to it; a longer length is damage. Entries stay far below what a byte array holds.
std::atomic<qint64> entryLimit{RecordingJournal::defaultEntryLimitBytes};

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

quint32 checksum(const QByteArray& bytes)
{
    return quint32(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size())));
}

void putU32(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

quint32 getU32(const char* p)
{
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(quint8(p[i])) << (8 * i);
    return value;
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}
} // namespace

QString RecordingJournal::journalPathFor(const QString& tempFile)
{
    return tempFile + QStringLiteral(".journal");
}

RecordingJournal::~RecordingJournal()
{
    close();
}

bool RecordingJournal::open(const QString& journalPath)
{
    close();
    const QByteArray path = QFile::encodeName(journalPath);
    mFd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (mFd < 0) {
        mError = systemError();
        return false;
    }
    struct stat info;
    if (::fstat(mFd, &info) < 0) {
        mError = systemError();
        close();
        return false;
    }
    mSize = info.st_size;
    if (mSize < fileMagic.size()) {
        // New (or cut before its magic was whole): start it afresh. A new file is not
        // truncated: the system would then write all of it out when it is closed.
        if ((mSize > 0 && ::ftruncate(mFd, 0) < 0) || !writeAll(mFd, fileMagic.constData(), fileMagic.size())) {
            mError = systemError();
            if (::ftruncate(mFd, 0) < 0) {
                // Nothing more to do: the journal is empty either way.
            }
            close();
            return false;
        }
        mSize = fileMagic.size();
    }
    return true;
}

bool RecordingJournal::append(const Entry& entry)
{
    if (mFd < 0) {
        mError = QStringLiteral("the journal is not open");
        return false;
    }
    cv::Mat data = entry.data;
    if (!data.empty() && (data.type() != CV_64FC1)) {
        mError = QStringLiteral("the block is not a matrix of 64-bit numbers");
        return false;
    }
    if (!data.empty() && !data.isContinuous())
        data = data.clone();

    // The rows of each entry: as many as fit the limit with the header rows.
    QByteArray prefix;
    {
        QDataStream out(&prefix, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        out.setByteOrder(QDataStream::LittleEndian);
        out << entry.consoleType << entry.labelRow << entry.nameRow << entry.sourceRow << qint32(0) << qint32(0);
    }
    const qint64 limit = entryLimit.load();
    const qint64 rowBytes = qint64(std::max(data.cols, 0)) * qint64(sizeof(double));
    const qint64 room = limit - prefix.size();
    if (room < rowBytes || room <= 0) {
        mError = QStringLiteral("a row of the block is longer than a journal entry holds");
        return false;
    }
    const int rowsPerEntry = rowBytes > 0 ? int(std::min<qint64>(room / rowBytes, std::numeric_limits<int>::max()))
                                          : std::max(1, data.rows);
    const qint64 before = mSize;
    int row = 0;
    do {
        const int rows = std::min(rowsPerEntry, data.rows - row);
        QByteArray payload;
        {
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_15);
            out.setByteOrder(QDataStream::LittleEndian);
            out << entry.consoleType << entry.labelRow << entry.nameRow << entry.sourceRow << qint32(rows)
                << qint32(data.cols);
            if (rows > 0 && data.cols > 0)
                out.writeRawData(reinterpret_cast<const char*>(data.ptr<double>(row)), int(qint64(rows) * rowBytes));
        }
        QByteArray header = entryMagic;
        putU32(header, quint32(payload.size()));
        putU32(header, checksum(payload));

        if (!writeAll(mFd, header.constData(), header.size()) || !writeAll(mFd, payload.constData(), payload.size())) {
            mError = systemError();
            // Leave no part of this block behind: it is journaled again later.
            if (::ftruncate(mFd, off_t(before)) < 0)
                mError += QStringLiteral(" (the journal could not be cut back)");
            mSize = before;
            return false;
        }
        mSize += header.size() + payload.size();
        row += rows;
    } while (row < data.rows);
    return true;
}

void RecordingJournal::close()
{
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

bool RecordingJournal::Reader::open(const QString& journalPath)
{
    mFile.setFileName(journalPath);
    if (!mFile.open(QIODevice::ReadOnly)) {
        mError = mFile.errorString();
        return false;
    }
    if (mFile.read(fileMagic.size()) != fileMagic) {
        mError = QStringLiteral("%1 is not a recording journal").arg(journalPath);
        return false;
    }
    mSize = mFile.size();
    mPosition = fileMagic.size();
    return true;
}

bool RecordingJournal::Reader::next(Entry* entry)
{
    if (!mFile.isOpen() || mSize - mPosition < entryHeaderBytes)
        return false;
    const QByteArray header = mFile.read(entryHeaderBytes);
    if (header.size() != entryHeaderBytes)
        return false;
    if (!header.startsWith(entryMagic)) {
        mDamaged = true;
        return false;
    }
    const quint32 length = getU32(header.constData() + 4);
    const quint32 sum = getU32(header.constData() + 8);
    // No writer makes a longer entry: damage (or a journal from before entries were bounded).
    if (qint64(length) > entryLimit.load()) {
        mDamaged = true;
        return false;
    }
    // The program ended while it wrote this entry.
    if (qint64(length) > mSize - mPosition - entryHeaderBytes)
        return false;
    const QByteArray payload = mFile.read(length);
    if (payload.size() != int(length))
        return false;
    // A last entry whose bytes are all there but wrong was cut by a power cut (its pages not
    // written); a wrong one with entries after it is damage.
    const bool last = mPosition + entryHeaderBytes + qint64(length) >= mSize;
    if (checksum(payload) != sum) {
        mDamaged = !last;
        return false;
    }

    Entry read;
    qint32 rows = 0;
    qint32 cols = 0;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_15);
    in.setByteOrder(QDataStream::LittleEndian);
    in >> read.consoleType >> read.labelRow >> read.nameRow >> read.sourceRow >> rows >> cols;
    const qint64 cells = qint64(rows) * qint64(cols);
    if (in.status() != QDataStream::Ok || rows < 0 || cols < 0
        || cells * qint64(sizeof(double)) != qint64(payload.size()) - in.device()->pos()) {
        mDamaged = true;
        return false;
    }
    if (cells > 0) {
        read.data = cv::Mat(rows, cols, CV_64F);
        if (in.readRawData(reinterpret_cast<char*>(read.data.ptr<double>()), int(cells * sizeof(double)))
            != int(cells * sizeof(double))) {
            mDamaged = true;
            return false;
        }
    }
    *entry = read;
    mPosition += entryHeaderBytes + length;
    return true;
}

void RecordingJournal::setEntryLimit(qint64 bytes)
{
    entryLimit.store(bytes > 0 ? bytes : defaultEntryLimitBytes);
}

qint64 RecordingJournal::entryLimitBytes()
{
    return entryLimit.load();
}

bool RecordingJournal::readAll(const QString& journalPath, QList<Entry>* entries, QString* error, qint64* tornBytes)
{
    Reader reader;
    if (!reader.open(journalPath)) {
        if (error)
            *error = reader.error();
        return false;
    }
    Entry entry;
    while (reader.next(&entry))
        entries->append(entry);
    if (tornBytes)
        *tornBytes = reader.tornBytes();
    return true;
}
