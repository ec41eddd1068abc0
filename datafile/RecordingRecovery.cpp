#include "datafile/RecordingRecovery.h"

#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "common/Prompt.h"
#include "datafile/SaverConstants.h"
#include "common/constants/SignalConstants.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/DataFileCheck.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5Writer.h"
#include "datafile/RecordingFileDriver.h"
#include "datafile/RecordingJournal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QStandardPaths>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include "common/LogCategories.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace
{
QMutex folderLock;
QString overriddenFolder;
QMap<QString, RecordingRecovery::FileRecoverer> fileRecoverers;

const RecordingRecovery::FileRecoverer* recovererOf(const QString& tempFile)
{
    QMutexLocker lock(&folderLock);
    for (auto it = fileRecoverers.constBegin(); it != fileRecoverers.constEnd(); ++it)
        if (it->owns && it->recover && it->owns(tempFile))
            return &it.value();
    return nullptr;
}

const QString entrySuffix = QStringLiteral(".recording");
const QByteArray movingPrefix("moving:");
const QByteArray startedPrefix("started:");
const QByteArray imagesLine("kind:images");

// The start of the recording an entry holds (milliseconds since the epoch), 0 when unknown.
qint64 startedOf(const QList<QByteArray>& lines)
{
    for (const QByteArray& line : lines)
        if (line.startsWith(startedPrefix)) {
            bool ok = false;
            const qint64 value = line.mid(startedPrefix.size()).toLongLong(&ok);
            return ok && value > 0 ? value : 0;
        }
    return 0;
}

QString entryPathFor(const QString& tempFile)
{
    const QByteArray key = QCryptographicHash::hash(QFileInfo(tempFile).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha1)
                               .toHex();
    return RecordingRecovery::registryFolder() + QLatin1Char('/') + QString::fromLatin1(key) + entrySuffix;
}

// An entry is written from the thread that writes its recording and from its instrument's
// (the start, the touches): one at a time, as each goes through one file beside the entry.
QMutex entryLock;

bool writeEntry(const QString& tempFile, const QString& movingTo, bool images = false)
{
    QMutexLocker lock(&entryLock);
    const QString folder = RecordingRecovery::registryFolder();
    if (!QDir().mkpath(folder))
        return false;
    // Written beside, then renamed over the entry: a reader sees the old or the new entry,
    // never half of one. Not synced to disk: the entry must outlive a killed program (the
    // system still writes it), and a sync here would stall a block on a busy disk.
    const QString path = entryPathFor(tempFile);
    const QString fresh = path + QStringLiteral(".new");
    QFile entry(fresh);
    if (!entry.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The start of the recording stays in its entry through every rewrite.
    qint64 started = QDateTime::currentMSecsSinceEpoch();
    {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly)) {
            const qint64 known = startedOf(old.read(64 * 1024).split('\n'));
            if (known > 0)
                started = known;
        }
    }
    QByteArray text = QFileInfo(tempFile).absoluteFilePath().toUtf8() + '\n';
    text += startedPrefix + QByteArray::number(started) + '\n';
    if (!movingTo.isEmpty())
        text += movingPrefix + movingTo.toUtf8() + '\n';
    if (images)
        text += imagesLine + '\n';
    const bool written = entry.write(text) == text.size();
    entry.close();
    if (!written || std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(fresh);
        return false;
    }
    return true;
}

// Copies the settings records (/Configurations) of a recording's settings file into a rebuilt
// file; the reason when they cannot be, empty when they are. The settings file was left by a
// process that was killed, perhaps while writing it: the checker reads it through first, as a
// damaged one could crash the library in the copy.
QString copySettings(const QString& settingsFile, const QString& output)
{
    if (!QFileInfo::exists(settingsFile))
        return QStringLiteral("its settings were not written before the end");
    QString refused;
    if (!dataFileCheck::checkBeforeOpening(settingsFile, &refused, QString::fromLatin1(dataFileCheck::recordingMode)))
        return QStringLiteral("its settings file %1 is damaged and was not read: %2")
            .arg(QDir::toNativeSeparators(settingsFile), refused);
    hdf5errors::QuietErrors quiet;
    const QByteArray from = QFile::encodeName(settingsFile);
    const QByteArray to = QFile::encodeName(output);
    const hid_t source = H5Fopen(from.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (source < 0)
        return QStringLiteral("its settings file %1 cannot be read").arg(QDir::toNativeSeparators(settingsFile));
    QString reason;
    const QByteArray group = (QLatin1Char('/') + dataFileVocabulary::configurationsGroup).toUtf8();
    if (H5Lexists(source, group.constData(), H5P_DEFAULT) <= 0) {
        reason = QStringLiteral("its settings file %1 holds no settings").arg(QDir::toNativeSeparators(settingsFile));
    } else {
        const hid_t target = H5Fopen(to.constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        if (target < 0 || H5Ocopy(source, group.constData(), target, group.constData(), H5P_DEFAULT, H5P_DEFAULT) < 0
            || H5Fflush(target, H5F_SCOPE_LOCAL) < 0)
            reason = QStringLiteral("its settings could not be added: %1").arg(hdf5errors::lastErrorText());
        if (target >= 0 && H5Fclose(target) < 0 && reason.isEmpty())
            reason = QStringLiteral("its settings could not be added: %1").arg(hdf5errors::lastErrorText());
    }
    H5Fclose(source);
    return reason;
}

bool isDataFile(const QString& tempFile)
{
    return tempFile.contains(savingConstants::orvexExtension);
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A CSV file cut to its last whole line, then moved.
bool recoverCsv(const QString& tempFile, const QString& output, RecordingRecovery::Result* result)
{
    QFile file(tempFile);
    if (!file.open(QIODevice::ReadWrite)) {
        result->error = file.errorString();
        return false;
    }
    const qint64 size = file.size();
    qint64 keep = size;
    // Look back for the last line end (a line is short; the tail cut by a kill is shorter).
    const qint64 window = qMin<qint64>(size, 1 << 20);
    file.seek(size - window);
    const QByteArray tail = file.read(window);
    const int lastEnd = tail.lastIndexOf('\n');
    keep = lastEnd < 0 ? 0 : size - window + lastEnd + 1;
    if (keep != size && !file.resize(keep)) {
        result->error = file.errorString();
        return false;
    }
    file.seek(0);
    qint64 lines = 0;
    QByteArray head;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (head.isEmpty())
            head = chunk;
        lines += chunk.count('\n');
    }
    file.close();
    const auto timeOf = [](const QByteArray& line, double* time) {
        bool ok = false;
        *time = line.left(line.indexOf(',')).trimmed().toDouble(&ok);
        return ok && std::isfinite(*time);
    };
    // The header: the lines before the first whose first cell is a number (a console's CSV has
    // a label row above its name row, the scope's a name row only).
    const QList<QByteArray> headLines = head.split('\n');
    constexpr int longestHeader = 25;
    int headerLines = 0;
    double probe = 0;
    while (headerLines + 1 < headLines.size() && headerLines < longestHeader
           && !timeOf(headLines.at(headerLines), &probe))
        ++headerLines;
    result->rows = qMax<qint64>(0, lines - headerLines);
    // The span of the first column's times (the first data row and the last whole one), when
    // it holds times: the report then says how much of the recording came back.
    const QByteArray kept = tail.left(lastEnd < 0 ? 0 : lastEnd);
    const QByteArray lastLine = kept.mid(kept.lastIndexOf('\n') + 1);
    double first = 0, last = 0;
    if (result->rows > 0 && headLines.size() > headerLines + 1 && timeOf(headLines.at(headerLines), &first)
        && timeOf(lastLine, &last) && last >= first) {
        result->firstTime = first;
        result->lastTime = last;
    }
    if (!QFile::rename(tempFile, output)) {
        result->error = QStringLiteral("it cannot be moved to %1").arg(output);
        return false;
    }
    return true;
}
// The "Timestamp" of a TIFF page description, in seconds; NaN when the page has none.
double pageSeconds(TIFF* tif)
{
    char* description = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) != 1 || !description)
        return std::nan("");
    const QByteArray text = QByteArray(description).left(4096);
    const int at = text.indexOf("Timestamp: ");
    const int end = text.indexOf(" ms", at);
    bool ok = false;
    const double ms = at < 0 || end < 0 ? 0.0 : text.mid(at + 11, end - at - 11).toDouble(&ok);
    return ok ? ms / 1000.0 : std::nan("");
}

void takeFrameTime(double seconds, RecordingRecovery::Result* result)
{
    if (!std::isfinite(seconds))
        return;
    result->firstTime = std::min(result->firstTime, seconds);
    result->lastTime = std::max(result->lastTime, seconds);
}

// The pages of a TIFF stack that read, up to where its chain of pages breaks off.
bool readTiffFrames(const QString& path, RecordingRecovery::Result* result)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) {
        result->error = QStringLiteral("it cannot be read as a TIFF file");
        return false;
    }
    // libtiff stops at a chain that loops; the count is bounded all the same.
    constexpr qint64 maxPages = 10000000;
    do {
        ++result->rows;
        takeFrameTime(pageSeconds(tif), result);
    } while (result->rows < maxPages && TIFFReadDirectory(tif) == 1);
    TIFFClose(tif);
    return true;
}

herr_t collectName(hid_t, const char* name, const H5L_info_t*, void* data)
{
    static_cast<QList<QByteArray>*>(data)->append(QByteArray(name));
    return 0;
}

// The frames of a microscope data file, once the checker has read it through in a process of
// its own (a file cut by a kill may hold what crashes the library).
bool readDataFileFrames(const QString& path, RecordingRecovery::Result* result)
{
    QString reason;
    if (!dataFileCheck::checkBeforeOpening(path, &reason, QString::fromLatin1(dataFileCheck::recordingMode))) {
        result->error = reason;
        return false;
    }
    hdf5errors::QuietErrors quiet;
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) {
        result->error = QStringLiteral("it cannot be read as a data file: %1").arg(hdf5errors::lastErrorText());
        return false;
    }
    QList<QByteArray> names;
    const hid_t images = H5Lexists(file, "Images", H5P_DEFAULT) > 0 ? H5Gopen2(file, "Images", H5P_DEFAULT) : -1;
    if (images >= 0) {
        H5Literate(images, H5_INDEX_NAME, H5_ITER_INC, nullptr, collectName, &names);
        for (const QByteArray& name : qAsConst(names)) {
            ++result->rows;
            if (H5Aexists_by_name(images, name.constData(), "Timestamp", H5P_DEFAULT) <= 0)
                continue;
            const hid_t attribute = H5Aopen_by_name(images, name.constData(), "Timestamp", H5P_DEFAULT, H5P_DEFAULT);
            const hid_t type = attribute >= 0 ? H5Aget_type(attribute) : -1;
            if (type >= 0 && H5Tget_class(type) == H5T_STRING && H5Tis_variable_str(type) > 0) {
                const hid_t memory = H5Tcopy(H5T_C_S1);
                H5Tset_size(memory, H5T_VARIABLE);
                char* text = nullptr;
                if (H5Aread(attribute, memory, &text) >= 0 && text) {
                    bool ok = false;
                    const double ms = QByteArray(text).left(64).toDouble(&ok);
                    if (ok)
                        takeFrameTime(ms / 1000.0, result);
                    H5free_memory(text);
                }
                H5Tclose(memory);
            }
            if (type >= 0)
                H5Tclose(type);
            if (attribute >= 0)
                H5Aclose(attribute);
        }
        H5Gclose(images);
    }
    H5Fclose(file);
    return true;
}
} // namespace

QString RecordingRecovery::registryFolder()
{
    QMutexLocker lock(&folderLock);
    if (!overriddenFolder.isEmpty())
        return overriddenFolder;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/unfinished-recordings");
}

void RecordingRecovery::setRegistryFolder(const QString& folder)
{
    QMutexLocker lock(&folderLock);
    overriddenFolder = folder;
}

void RecordingRecovery::addFileRecoverer(const QString& name, FileRecoverer recoverer)
{
    QMutexLocker lock(&folderLock);
    fileRecoverers.insert(name, std::move(recoverer));
}

void RecordingRecovery::registerRecording(const QString& tempFile)
{
    if (!writeEntry(tempFile, QString()))
        qWarning() << Q_FUNC_INFO << "the recording" << tempFile << "cannot be registered in" << registryFolder();
}

void RecordingRecovery::registerImageRecording(const QString& file)
{
    if (!writeEntry(file, QString(), true))
        qWarning() << Q_FUNC_INFO << "the recording" << file << "cannot be registered in" << registryFolder();
}

void RecordingRecovery::unregisterRecording(const QString& tempFile)
{
    QFile::remove(entryPathFor(tempFile));
}

void RecordingRecovery::touchRecording(const QString& tempFile)
{
    // Only the time changes: a missing entry (the recording finished meanwhile) is not
    // written again.
    const QByteArray path = QFile::encodeName(entryPathFor(tempFile));
    QMutexLocker lock(&entryLock);
    ::utimensat(AT_FDCWD, path.constData(), nullptr, 0);
}

void RecordingRecovery::markMoving(const QString& tempFile, const QString& finalPath)
{
    writeEntry(tempFile, finalPath);
}

QList<RecordingRecovery::LeftOver> RecordingRecovery::findLeftOvers()
{
    QList<LeftOver> found;
    const QDir folder(registryFolder());
    for (const QFileInfo& info : folder.entryInfoList({QStringLiteral("*") + entrySuffix}, QDir::Files, QDir::Name)) {
        QFile entry(info.absoluteFilePath());
        if (!entry.open(QIODevice::ReadOnly))
            continue;
        // Outside input: a register entry is a couple of short lines.
        const QList<QByteArray> lines = entry.read(64 * 1024).split('\n');
        LeftOver leftOver;
        leftOver.entryFile = info.absoluteFilePath();
        leftOver.tempFile = QString::fromUtf8(lines.value(0));
        for (const QByteArray& line : lines) {
            if (line.startsWith(movingPrefix))
                leftOver.movedTo = QString::fromUtf8(line.mid(movingPrefix.size()));
            leftOver.images = leftOver.images || line == imagesLine;
        }
        leftOver.startedMs = startedOf(lines);
        if (leftOver.tempFile.isEmpty()) {
            QFile::remove(leftOver.entryFile);
            continue;
        }
        if (isDataFile(leftOver.tempFile) && !leftOver.images)
            leftOver.journalFile = RecordingJournal::journalPathFor(leftOver.tempFile);
        found.append(leftOver);
    }
    return found;
}

QString RecordingRecovery::recoveredPathFor(const QString& tempFile)
{
    const QFileInfo info(tempFile);
    QString base = info.completeBaseName();
    // The consoles name temporary files "temp_", "tempHDMI_", "tempAntenna1_"... + name + time.
    // The recovered file takes the name the user chose: without the prefix and without the
    // nine digits of the start time (hhmmsszzz) the consoles append.
    if (base.startsWith(QLatin1String("temp"))) {
        const int underscore = base.indexOf(QLatin1Char('_'));
        if (underscore >= 0 && underscore + 1 < base.size()) {
            // A headstage stream's file keeps its stream in the name, as its final name would.
            using namespace savingConstants;
            QString stream;
            if (base.startsWith(hdmiTempMarker + QLatin1Char('_')))
                stream = hdmiSuffix;
            else if (base.startsWith(antenna1TempMarker + QLatin1Char('_')))
                stream = antenna1Suffix;
            else if (base.startsWith(antenna2TempMarker + QLatin1Char('_')))
                stream = antenna2Suffix;
            base = base.mid(underscore + 1);
            constexpr int stampDigits = 9;
            int digits = 0;
            while (digits < base.size() && base.at(base.size() - 1 - digits).isDigit())
                ++digits;
            if (digits >= stampDigits && base.size() > stampDigits) {
                base.chop(stampDigits);
                if (base.size() > 1 && base.endsWith(QLatin1Char('_')))
                    base.chop(1);
            } else {
                // The pulse generator's: name, start time, then the file index ("_0003").
                static const QRegularExpression indexed(QStringLiteral("^(.+)\\d{9}(_\\d{4})$"));
                const QRegularExpressionMatch match = indexed.match(base);
                if (match.hasMatch())
                    base = match.captured(1) + match.captured(2);
            }
            base += stream;
        }
    }
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    return DataAsyncSaver::freePathFor(info.path() + QLatin1Char('/') + base + QStringLiteral("_recovered") + suffix);
}

QString RecordingRecovery::settingsPathFor(const QString& tempFile)
{
    return tempFile + QStringLiteral(".settings");
}

QString RecordingRecovery::rebuildingPathFor(const QString& tempFile)
{
    return tempFile + QStringLiteral(".rebuilding");
}

bool RecordingRecovery::rebuildDataFile(const QString& journalPath, const QString& outputPath, Result* result)
{
    RecordingJournal::Reader reader;
    if (!reader.open(journalPath)) {
        result->error = reader.error();
        return false;
    }
    RecordingJournal::Entry entry;
    const bool any = reader.next(&entry);

    Hdf5Writer writer;
    const hid_t access = recordingfile::createAccessList();
    const hid_t file = writer.createFile(outputPath, access);
    if (access >= 0)
        H5Pclose(access);
    if (file < 0) {
        result->error = writer.lastError();
        return false;
    }
    bool ok = DataAsyncSaver::writeDataFileHeader(writer, file, any ? entry.consoleType : QString());
    QHash<QByteArray, hsize_t> expected;
    QList<DataAsyncSaver::GrownColumn> grown;
    for (bool more = any; ok && more; more = reader.next(&entry)) {
        const DataAsyncSaver::savingHeaders headers{entry.labelRow, entry.nameRow, entry.sourceRow};
        grown.clear();
        ok = DataAsyncSaver::appendDataFileColumns(writer, file, entry.data, headers, &grown);
        for (const DataAsyncSaver::GrownColumn& column : grown)
            expected[column.path] = column.newSize;
        result->rows += entry.data.rows;
        ++result->blocks;
        Result::Span& stream = result->streams[entry.sourceRow.value(0)];
        for (int r = 0; r < entry.data.rows && entry.data.cols > 0; ++r) {
            const double t = entry.data.at<double>(r, 0);
            if (!std::isfinite(t))
                continue;
            result->firstTime = std::min(result->firstTime, t);
            result->lastTime = std::max(result->lastTime, t);
            stream.first = std::min(stream.first, t);
            stream.last = std::max(stream.last, t);
        }
    }
    if (ok && reader.stoppedAtDamage()) {
        result->stoppedShort = true;
        result->damagedAt = reader.position();
        result->unreadBytes = reader.tornBytes();
    } else if (ok && reader.tornBytes() > 0)
        qCDebug(lcDataFile) << Q_FUNC_INFO << journalPath << ":" << reader.tornBytes()
                 << "bytes of a block cut short by the end of the program";
    if (!ok)
        result->error = writer.lastError();
    if (ok && H5Fflush(file, H5F_SCOPE_LOCAL) < 0) {
        ok = false;
        result->error = hdf5errors::lastErrorText();
    }
    QString reason;
    if (recordingfile::takeWriteFailure(file, &reason)) {
        ok = false;
        result->error = reason;
    }
    if (!ok)
        recordingfile::discardWrites(file);
    H5Fclose(file);
    if (ok && !DataAsyncSaver::verifyDataFile(outputPath, expected, &reason)) {
        ok = false;
        result->error = reason;
    }
    if (!ok)
        QFile::remove(outputPath);
    return ok;
}

RecordingRecovery::Result RecordingRecovery::recover(const LeftOver& leftOver)
{
    Result result;
    result.leftOver = leftOver;
    const bool tempExists = QFileInfo::exists(leftOver.tempFile);
    const bool journalExists = !leftOver.journalFile.isEmpty() && QFileInfo::exists(leftOver.journalFile);

    // Finished, but the program ended before the register was cleaned.
    if (!tempExists && !leftOver.movedTo.isEmpty() && QFileInfo::exists(leftOver.movedTo)) {
        if (journalExists)
            QFile::remove(leftOver.journalFile);
        QFile::remove(settingsPathFor(leftOver.tempFile));
        QFile::remove(leftOver.entryFile);
        result.nothingToDo = true;
        return result;
    }
    if (!tempExists && !journalExists && !QFileInfo(leftOver.tempFile).dir().exists()) {
        // A disk that is not there now (unplugged, not mounted): ask again at the next start.
        result.error = QStringLiteral("its folder %1 cannot be found").arg(nativePath(QFileInfo(leftOver.tempFile).path()));
        return result;
    }
    if (!tempExists && !journalExists) {
        QFile::remove(leftOver.entryFile);
        result.nothingToDo = true;
        return result;
    }

    // The recording ran until it was last known to go on: its files were last written (blocks
    // go out as samples arrive) or its instrument last touched its entry, whichever came later.
    if (leftOver.startedMs > 0) {
        QDateTime last = QFileInfo(leftOver.tempFile).lastModified();
        if (journalExists)
            last = std::max(last, QFileInfo(leftOver.journalFile).lastModified());
        const QDateTime touched = QFileInfo(leftOver.entryFile).lastModified();
        if (touched.isValid())
            last = std::max(last, touched);
        if (last.isValid())
            result.recordingSeconds = std::max<qint64>(0, last.toMSecsSinceEpoch() - leftOver.startedMs) / 1000.0;
    }
    if (leftOver.images) {
        // Written under its own name: it is read back as far as it is whole, and named.
        result.file = leftOver.tempFile;
        const QString suffix = QFileInfo(leftOver.tempFile).suffix().toLower();
        const bool tiff = suffix == QLatin1String("tif") || suffix == QLatin1String("tiff");
        // Another kind (a camera's video) is read by its instrument, where it is.
        const FileRecoverer* own = tiff || isDataFile(leftOver.tempFile) ? nullptr : recovererOf(leftOver.tempFile);
        const bool read = tiff  ? readTiffFrames(leftOver.tempFile, &result)
                          : own ? own->recover(leftOver.tempFile, leftOver.tempFile, &result.firstTime,
                                               &result.lastTime, &result.rows, &result.error)
                                : readDataFileFrames(leftOver.tempFile, &result);
        // A file that cannot be read is told once; it stays as it is.
        QFile::remove(leftOver.entryFile);
        result.recovered = read;
        return result;
    }
    const QString output = recoveredPathFor(leftOver.tempFile);
    bool ok = false;
    if (!isDataFile(leftOver.tempFile)) {
        ok = recoverCsv(leftOver.tempFile, output, &result);
    } else if (journalExists) {
        // Built beside under a name of its own and given its name only when whole: a recovery
        // that is itself cut short leaves no unreadable file under the recovered name, and the
        // next start builds it again from the journal, which stays until then.
        const QString building = rebuildingPathFor(leftOver.tempFile);
        QFile::remove(building);
        ok = rebuildDataFile(leftOver.journalFile, building, &result);
        if (ok)
            result.settingsError = copySettings(settingsPathFor(leftOver.tempFile), building);
        if (ok && !QFile::rename(building, output)) {
            ok = false;
            result.error = QStringLiteral("the rebuilt file cannot be moved to %1").arg(nativePath(output));
            QFile::remove(building);
        }
        if (ok && result.stoppedShort) {
            // What could be read is in the file; the rest stays where it is, said once.
            result.file = output;
            QFile::remove(leftOver.entryFile);
            return result;
        }
        if (ok)
            QFile::remove(leftOver.tempFile);
    } else if (const FileRecoverer* own = tempExists ? recovererOf(leftOver.tempFile) : nullptr) {
        ok = own->recover(leftOver.tempFile, output, &result.firstTime, &result.lastTime, &result.rows, &result.error);
        if (!ok)
            QFile::remove(leftOver.entryFile); // told once, the file stays as it is
    } else {
        // Nothing to rebuild it from: told once, the file stays as it is.
        result.error = QStringLiteral("its journal is missing");
        QFile::remove(leftOver.entryFile);
    }
    if (!ok)
        return result;
    result.recovered = true;
    result.file = output;
    if (journalExists)
        QFile::remove(leftOver.journalFile);
    QFile::remove(settingsPathFor(leftOver.tempFile));
    QFile::remove(leftOver.entryFile);
    return result;
}

QString RecordingRecovery::recoveredItem(const Result& result)
{
    const double seconds = result.recoveredSeconds();
    const QString file = nativePath(result.file);
    if (result.leftOver.images) {
        if (seconds < 0 || result.recordingSeconds < 0)
            return recordingTexts::recoveredFramesText.arg(file).arg(result.rows);
        const double lost = std::max(0.0, result.recordingSeconds - seconds);
        return recordingTexts::recoveredFramesOfText
            .arg(file, QString::number(seconds, 'f', 1), QString::number(std::max(result.recordingSeconds, seconds), 'f', 1),
                 QString::number(lost, 'f', 1))
            .arg(result.rows);
    }
    if (seconds < 0)
        return recordingTexts::recoveredItemText.arg(file).arg(result.rows);
    if (result.recordingSeconds < 0)
        return recordingTexts::recoveredSpanText.arg(file, QString::number(seconds, 'f', 1)).arg(result.rows);
    // The last blocks before the end may not have reached the file: the gap is said, for
    // each stream of its own when the file holds several.
    const double lost = std::max(0.0, result.recordingSeconds - seconds);
    const double total = std::max(result.recordingSeconds, seconds);
    QString text = recordingTexts::recoveredOfText.arg(file, QString::number(seconds, 'f', 1),
                                                       QString::number(total, 'f', 1),
                                                       QString::number(lost, 'f', 1))
                       .arg(result.rows);
    QStringList streams;
    for (auto it = result.streams.cbegin(); result.streams.size() > 1 && it != result.streams.cend(); ++it) {
        if (it.value().last < it.value().first)
            continue;
        const double span = it.value().last - it.value().first;
        streams << recordingTexts::recoveredStreamText.arg(it.key(), QString::number(span, 'f', 1),
                                                           QString::number(std::max(0.0, total - span), 'f', 1));
    }
    if (!streams.isEmpty())
        text += QStringLiteral(": ") + streams.join(QStringLiteral(", "));
    return text;
}

QList<RecordingRecovery::Result> RecordingRecovery::recoverLeftOvers(QWidget* parent)
{
    QList<Result> results;
    const QList<LeftOver> leftOvers = findLeftOvers();
    QStringList recovered;
    QStringList failed;
    for (const LeftOver& leftOver : leftOvers) {
        const Result result = recover(leftOver);
        results.append(result);
        if (result.nothingToDo)
            continue;
        if (result.recovered && !result.settingsError.isEmpty())
            recovered << recordingTexts::recoveredWithoutSettingsText.arg(recoveredItem(result), result.settingsError);
        else if (result.recovered)
            recovered << recoveredItem(result);
        else if (result.stoppedShort)
            failed << recordingTexts::partlyRecoveredItemText.arg(nativePath(leftOver.tempFile))
                          .arg(result.rows)
                          .arg(nativePath(result.file), nativePath(leftOver.journalFile))
                          .arg(result.damagedAt)
                          .arg(result.unreadBytes);
        else
            failed << recordingTexts::notRecoveredItemText.arg(nativePath(leftOver.tempFile), result.error);
    }
    if (!recovered.isEmpty())
        Prompt::information(parent, recordingTexts::recoveryTitle,
                            recordingTexts::recoveredText.arg(recovered.join(QStringLiteral("<br>"))));
    if (!failed.isEmpty())
        Prompt::warning(parent, recordingTexts::recoveryTitle,
                        recordingTexts::notRecoveredText.arg(failed.join(QStringLiteral("<br>"))));
    return results;
}
