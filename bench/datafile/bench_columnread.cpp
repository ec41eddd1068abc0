// A long console recording written through the saving thread's writer at full speed (not in
// real time), then one of its columns read back cold through the HDF5 library and through the
// program's reader (Hdf5Reader, which reads the column's chunks in file order), against a plain
// sequential read of the whole file (what dd does), each with the file's pages dropped from the
// page cache first. The column's figures count its values' bytes (8 per row), the sequential
// read's the file's bytes; the ratio is of the two rates. The program's reader is timed three
// times: into storage it allocates itself (Hdf5Reader::readDoubles, as the loaders read: the
// headline figure), into new storage the caller allocated and cleared (readDataset into a zeroed
// vector), both with the allocation in the timing, and into storage already there (the read
// alone).
//
//   bench_columnread [seconds=3600] [rate=10000] [electrodes=16] [folder=/tmp] [--keep]
//   bench_columnread --read <file>      (only the reads, of a file written before)
//
// The console hands the saver a block of rate x 0.034 rows at a time, as the electrophysiology
// console does at 10 kHz (342 rows).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <hdf5.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/Constants.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/Hdf5Reader.h"
#include "datafile/RecordingRecovery.h"

namespace
{
// The process's anonymous resident memory, in MB (0 when unknown).
double rssAnonMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("RssAnon:"))
            return line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The file's pages leave the page cache (written out first, so that they can).
void dropFromCache(const QString& path)
{
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

double sequentialReadSeconds(const QString& path, qint64* bytes)
{
    dropFromCache(path);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(path.toUtf8().constData(), O_RDONLY);
    std::vector<char> buffer(8 << 20);
    *bytes = 0;
    ssize_t got = 0;
    while (fd >= 0 && (got = ::read(fd, buffer.data(), buffer.size())) > 0)
        *bytes += got;
    if (fd >= 0)
        ::close(fd);
    return timer.nsecsElapsed() / 1e9;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool keep = args.removeAll(QStringLiteral("--keep")) > 0;
    const bool readOnly = args.value(0) == QStringLiteral("--read");
    const QString givenFile = readOnly ? args.value(1) : QString();
    if (readOnly)
        args.clear();
    const double seconds = args.value(0, QStringLiteral("3600")).toDouble();
    const double rate = args.value(1, QStringLiteral("10000")).toDouble();
    const int electrodes = args.value(2, QStringLiteral("16")).toInt();
    const QString folder = args.value(3, QDir::tempPath());
    const int columns = electrodes + 1;
    const int blockRows = int(rate * 0.0342);
    const qint64 totalRows = qint64(rate * seconds);

    QTemporaryDir dir(folder + QStringLiteral("/columnread-XXXXXX"));
    dir.setAutoRemove(!keep);
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    auto properties = QSharedPointer<SavingProperties>::create();
    properties->folder = dir.path();
    properties->fileName = QStringLiteral("long");
    properties->fileIndex = -1;
    properties->extension = 0;
    const QString temp = dir.filePath(QStringLiteral("temp_long_000000000.orvex"));

    DataAsyncSaver::savingHeaders h;
    h.labelRow << "---";
    h.nameRow << "Time(s)";
    for (int c = 1; c < columns; ++c) {
        h.labelRow << QStringLiteral("Electrode-%1").arg(c);
        h.nameRow << QStringLiteral("Electrode-%1").arg(c);
    }
    h.sourceRow << "Console";

    double earlyMs = 0, lateMs = 0, rssEarly = 0, rssLate = 0;
    qint64 earlyBlocks = 0, lateBlocks = 0;
    QElapsedTimer writing;
    writing.start();
    if (!readOnly) {
        DataAsyncSaver saver;
        saver.resetForNewAcquisition();
        cv::Mat block(blockRows, columns, CV_64F);
        const qint64 tenth = totalRows / 10;
        for (qint64 written = 0; written < totalRows;) {
            const bool early = written < tenth;
            const bool late = written >= totalRows - tenth;
            QElapsedTimer blockTimer;
            blockTimer.start();
            const int rows = int(std::min<qint64>(blockRows, totalRows - written));
            cv::Mat part = block.rowRange(0, rows).clone();
            for (int r = 0; r < rows; ++r) {
                double* row = part.ptr<double>(r);
                const double t = double(written + r) / rate;
                row[0] = t;
                for (int c = 1; c < columns; ++c)
                    row[c] = std::sin(t * c);
            }
            if (written + rows < totalRows)
                saver.saveDataOverflowed(part, h, temp, QStringLiteral("VORuzuroz"));
            else
                saver.saveOrvexData(part, temp, h, properties, true, QStringLiteral("VORuzuroz"));
            const double ms = blockTimer.nsecsElapsed() / 1e6;
            if (early) {
                earlyMs += ms;
                ++earlyBlocks;
            } else if (late && written + rows < totalRows) {
                lateMs += ms;
                ++lateBlocks;
            }
            written += rows;
            if (early && written >= tenth)
                rssEarly = rssAnonMB();
        }
        rssLate = rssAnonMB();
    }
    const double writeSeconds = writing.nsecsElapsed() / 1e9;
    const QString path = readOnly ? givenFile : dir.filePath(QStringLiteral("long.orvex"));
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "no file %s\n", qPrintable(path));
        return 1;
    }

    using namespace dataFileVocabulary;
    const QByteArray dataset = QStringLiteral("/%1/Console/Electrode-1/Electrode-1").arg(tracesGroup).toUtf8();
    dropFromCache(path);
    QElapsedTimer reading;
    reading.start();
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = file >= 0 ? H5Dopen2(file, dataset.constData(), H5P_DEFAULT) : -1;
    if (set < 0) {
        std::fprintf(stderr, "no dataset %s\n", dataset.constData());
        return 1;
    }
    const hid_t space = H5Dget_space(set);
    hsize_t length = 0;
    H5Sget_simple_extent_dims(space, &length, nullptr);
    std::vector<double> values(length);
    const herr_t status = H5Dread(set, H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data());
    const double readSeconds = reading.nsecsElapsed() / 1e9;
    hsize_t chunks = 0;
    H5Dget_num_chunks(set, space, &chunks);
    const hid_t create = H5Dget_create_plist(set);
    hsize_t chunk = 0;
    H5Pget_chunk(create, 1, &chunk);
    H5Pclose(create);
    H5Sclose(space);
    H5Dclose(set);
    H5Fclose(file);

    // The same column through the program's reader, into new storage as the library's read
    // above (and the program's loader) has it.
    // The program's reader into storage the caller hands it.
    const auto readInto = [&](double* into) {
        const hid_t reopened = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        Hdf5Reader reader;
        const bool read = reopened >= 0
            && reader.readDataset(into, H5T_NATIVE_DOUBLE, QString::fromUtf8(dataset), reopened, length);
        if (reopened >= 0)
            H5Fclose(reopened);
        return read;
    };
    dropFromCache(path);
    QElapsedTimer programReading;
    programReading.start();
    double ownSeconds = 0;
    std::vector<double> again(length);
    bool programRead = readInto(again.data());
    const double programSeconds = programReading.nsecsElapsed() / 1e9;
    programRead = programRead && again == values;

    // The loaders' road: the reader allocates the storage itself and does not clear it first.
    dropFromCache(path);
    QElapsedTimer ownReading;
    ownReading.start();
    bool ownRead = false;
    {
        const hid_t reopened = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        Hdf5Reader reader;
        QVector<double> own;
        if (reopened >= 0)
            own = reader.readDoubles(QString::fromUtf8(dataset), reopened, length, &ownRead);
        ownSeconds = ownReading.nsecsElapsed() / 1e9;
        ownRead = ownRead && own.size() == qint64(length)
                  && std::equal(own.constBegin(), own.constEnd(), values.begin());
        if (reopened >= 0)
            H5Fclose(reopened);
    }

    // The same read alone, into storage already there (the zeroing of new storage, a page fault
    // a page, is about half of the figure above).
    std::vector<double> ready(length, -1.0);
    dropFromCache(path);
    QElapsedTimer readyReading;
    readyReading.start();
    bool readyRead = readInto(ready.data());
    const double readySeconds = readyReading.nsecsElapsed() / 1e9;
    readyRead = readyRead && ready == values;

    qint64 fileBytes = 0;
    const double ddSeconds = sequentialReadSeconds(path, &fileBytes);
    const double columnMB = double(length) * 8 / 1e6;
    std::printf("recording %.0f s at %.0f Hz, %d electrodes, blocks of %d rows: written in %.1f s\n", seconds, rate,
                electrodes, blockRows, writeSeconds);
    std::printf("file %s: %.1f MB\n", qPrintable(path), fileBytes / 1e6);
    if (!readOnly)
        std::printf("saving a block: %.3f ms in the first tenth, %.3f ms in the last; RssAnon %.1f MB after the "
                    "first tenth, %.1f MB at the end\n",
                    earlyBlocks ? earlyMs / earlyBlocks : 0.0, lateBlocks ? lateMs / lateBlocks : 0.0, rssEarly, rssLate);
    std::printf("column %s: %llu values (%.1f MB) in %llu chunks of %llu rows\n", dataset.constData(),
                (unsigned long long)length, columnMB, (unsigned long long)chunks, (unsigned long long)chunk);
    std::printf("column read cold by the HDF5 library: %.2f s, %.1f MB/s%s\n", readSeconds, columnMB / readSeconds,
                status < 0 ? " (read failed)" : "");
    std::printf("column read cold by the program's reader into storage of its own (the loaders' road): %.2f s, "
                "%.1f MB/s%s\n",
                ownSeconds, columnMB / ownSeconds, ownRead ? "" : " (read failed or differs)");
    std::printf("column read cold by the program's reader into new storage the caller cleared: %.2f s, %.1f MB/s%s\n",
                programSeconds, columnMB / programSeconds, programRead ? "" : " (read failed or differs)");
    std::printf("column read cold by the program's reader into storage already there: %.2f s, %.1f MB/s%s\n",
                readySeconds, columnMB / readySeconds, readyRead ? "" : " (read failed or differs)");
    const double ddRate = fileBytes / 1e6 / ddSeconds;
    std::printf("whole file read cold sequentially: %.2f s, %.1f MB/s\n", ddSeconds, ddRate);
    std::printf("column rate / sequential rate: library %.2f, program's reader %.2f (into new storage the caller "
                "cleared %.2f, into storage already there %.2f)\n",
                columnMB / readSeconds / ddRate, columnMB / ownSeconds / ddRate, columnMB / programSeconds / ddRate,
                columnMB / readySeconds / ddRate);
    return status < 0 || !programRead || !ownRead || !readyRead ? 1 : 0;
}
