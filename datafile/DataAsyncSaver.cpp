/*
 * Writes blocks of samples to temporary CSV or HDF5 files on a saving thread and gives a finished
 * recording its final name. The save slots look up the state kept per temporary file and pass the
 * block to writeInOrder, which writes the waiting blocks before the new one and keeps in memory
 * what could not be written. When the closing block has been tried, finishFile either moves the
 * file to its final path, lets it wait for the retry timer, or reports the failure and leaves the
 * temporary file in place. HDF5 blocks pass through a journal first, and their columns are checked
 * for length before the move. The budget of kept bytes is shared by the recordings, so code that
 * drops pending blocks must also lower mPendingBytes. After a closing save, overflow blocks are
 * ignored until resetForNewAcquisition is called.
 */
#include "datafile/DataAsyncSaver.h"

#include "common/CsvTime.h"
#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "common/FreeNames.h"
#include "common/RecentFolders.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/SavingBacklog.h"
#include "datafile/Hdf5GroupList.h"
#include "datafile/Hdf5Writer.h"
#include "datafile/RecordingFileDriver.h"
#include "datafile/RecordingJournal.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SaverConstants.h"
#include "datafile/SavingMenu.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

namespace
{
// Used for the size in the final report: a megabyte here is 1024 * 1024 bytes.
constexpr double bytesPerMegabyte = 1048576.0;
// CSV text is gathered up to 1 MiB before it goes to the file, so memory use stays bounded however
// many rows a block has.
constexpr int csvChunkBytes = 1 << 20;

// Size of the matrix elements in bytes: 1000 rows by 5 columns of doubles give 5000 * 8 = 40000,
// an empty matrix gives 0. The pending budget is raised and lowered with this same function, so
// the two sides cancel out.
qint64 bytesOf(const cv::Mat& data)
{
    return qint64(data.total() * data.elemSize());
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

DataAsyncSaver::DataAsyncSaver(QObject* parent) : QObject(parent)
{
    mSavingProperties = QSharedPointer<SavingProperties>::create();
    // A negative index selects the file name pattern without an index until a sender provides its
    // own properties.
    mSavingProperties->fileIndex = -1;
    // Children move to the saving thread with the saver.
    mWriter = new Hdf5Writer(this);
    mRetryTimer = new QTimer(this);
    // One shot per round: retryWaitingRecordings starts the timer again only while a recording
    // still waits, so a slow retry cannot pile up timeouts.
    mRetryTimer->setSingleShot(true);
    mRetryTimer->setInterval(retryIntervalMs);
    connect(mRetryTimer, &QTimer::timeout, this, &DataAsyncSaver::retryWaitingRecordings);
}

DataAsyncSaver::~DataAsyncSaver()
{
    // Recordings still in the map were not finished. Their temporary files are neither moved nor
    // unregistered here, so they stay known to the next start.
    for (auto& entry : mRecordings) {
        Recording& recording = *entry.second;
        // A last try: space may have returned since the last block.
        if (recording.kind == Kind::DataFile && !recording.pending.isEmpty())
            writeInOrder(recording, nullptr);
        // The count must be reported before release, which empties the pending list.
        if (!recording.pending.isEmpty()) {
            qWarning().noquote() << QStringLiteral("Recording %1: %2 blocks could not be written (%3).")
                                        .arg(nativePath(recording.tempFile))
                                        .arg(recording.pending.size())
                                        .arg(recording.lastError);
        }
        release(recording);
    }
    // The entries go only after release has closed their HDF5 files and journals.
    mRecordings.clear();
    removeFinishedJournals();
}

// Queued connections copy their arguments through the meta type system, which looks types up by
// name. The strings therefore have to match the spelling in the signal and slot signatures.
void DataAsyncSaver::registerMetaTypes()
{
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<DataAsyncSaver::savingHeaders>("DataAsyncSaver::savingHeaders");
    qRegisterMetaType<QSharedPointer<SavingProperties>>("QSharedPointer<SavingProperties>");
}

// Index 0 counts as an index; only negative values leave it out of the name.
QString DataAsyncSaver::finalPathFor(const SavingProperties& properties, const QString& baseName)
{
    const QString extension = savingConstants::savingFileExtensions.value(properties.extension);
    // One substitution pass: a "%1" inside a folder or name stays as it is.
    if (properties.fileIndex < 0)
        return savingConstants::savingFileNameNoIndexPattern.arg(properties.folder, baseName, extension);
    return savingConstants::savingFileNamePattern.arg(properties.folder, baseName,
                                                      SavingMenu::formatFileIndex(properties.fileIndex), extension);
}

QString DataAsyncSaver::freePathFor(const QString& path)
{
    return freeNames::firstUnused(path, freeNames::Scheme::Parenthesised);
}

// Counts blocks held in memory over all recordings, whether or not the recording is already
// waiting to be finished.
int DataAsyncSaver::pendingBlockCount() const
{
    int count = 0;
    for (const auto& entry : mRecordings)
        count += entry.second->pending.size();
    return count;
}

int DataAsyncSaver::waitingRecordingCount() const
{
    int count = 0;
    for (const auto& entry : mRecordings)
        count += entry.second->waiting ? 1 : 0;
    return count;
}

// Finds the state of a temporary file or creates it on first use. The kind is fixed by the first
// call; a later call with another kind gets the existing entry unchanged.
DataAsyncSaver::Recording& DataAsyncSaver::recordingFor(const QString& tempFile, Kind kind)
{
    // The map holds pointers, so a returned reference stays valid while other recordings are
    // added. It ends when finishFile erases the entry.
    std::unique_ptr<Recording>& slot = mRecordings[tempFile];
    if (!slot) {
        slot = std::make_unique<Recording>();
        slot->kind = kind;
        slot->tempFile = tempFile;
    }
    return *slot;
}

// Marks the start of the closing save. From here saveDataOverflowed no longer writes its blocks,
// while a null pointer leaves the earlier properties in force.
void DataAsyncSaver::takeProperties(const QSharedPointer<SavingProperties>& savingProperties)
{
    // The sender hands over its own copy; the saver never changes it.
    if (savingProperties)
        mSavingProperties = savingProperties;
    mFinalSaveStarted = true;
}

// Lifts the block on overflow data that takeProperties set, and lets the next CSV recording ask
// for an index update again.
void DataAsyncSaver::resetForNewAcquisition()
{
    mIsFinalBlock = true;
    mFinalSaveStarted = false;
    mIndexUpdateSent = false;
    mHeaderPending = true;
}

// Closing save of a CSV recording: one last block is written after those still pending, then the
// file is finished at once. The final path is worked out before writing, as finishFile needs it
// even when the write fails.
void DataAsyncSaver::saveData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                              QSharedPointer<SavingProperties> savingProperties)
{
    takeProperties(savingProperties);
    QString baseName = mSavingProperties->fileName;
    using namespace savingConstants;
    // Recordings made side by side share one base name, so a suffix keeps their final paths apart.
    // It is left out when the name already contains the matching word, and only the first matching
    // marker counts.
    if (tempfilename.contains(hdmiTempMarker) && !baseName.contains(hdmiName))
        baseName += hdmiSuffix;
    else if (tempfilename.contains(antenna1TempMarker) && !baseName.contains(antenna1Name))
        baseName += antenna1Suffix;
    else if (tempfilename.contains(antenna2TempMarker) && !baseName.contains(antenna2Name))
        baseName += antenna2Suffix;
    mFinalPath = finalPathFor(*mSavingProperties, baseName);
    mIsFinalBlock = true;

    Recording& recording = recordingFor(tempfilename, Kind::Csv);
    recording.finalPath = mFinalPath;
    recording.replaceExisting = mSavingProperties->replaceExisting;
    // Only an indexed name can ask for a new index, and not once a CSV recording of this
    // acquisition has already asked for it.
    recording.shouldUpdateFileIdx = mSavingProperties->fileIndex >= 0 && !mIndexUpdateSent;
    const Block block{Kind::Csv, data, headers, tempfilename, QString()};
    const bool complete = writeInOrder(recording, &block);
    finishFile(recording, complete);
}

// Closing save of an HDF5 recording, which may come in several blocks. Each is written at once,
// but only the one flagged last sets the final path and finishes the file.
void DataAsyncSaver::saveOrvexData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                                   QSharedPointer<SavingProperties> savingProperties, bool last, QString consoleType)
{
    takeProperties(savingProperties);
    mFinalPath = finalPathFor(*mSavingProperties, mSavingProperties->fileName);
    mIsFinalBlock = true;
    mIsLastDataBlock = last;

    Recording& recording = recordingFor(tempfilename, Kind::DataFile);
    const Block block{Kind::DataFile, data, headers, tempfilename, consoleType};
    const bool complete = writeInOrder(recording, &block);
    if (mIsLastDataBlock) {
        mIsLastDataBlock = false;
        recording.finalPath = mFinalPath;
        recording.replaceExisting = mSavingProperties->replaceExisting;
        recording.shouldUpdateFileIdx = mSavingProperties->fileIndex >= 0;
        finishFile(recording, complete);
    }
}

// Takes a block while the acquisition is still running. It never finishes the file; a failed write
// only leaves the block pending for a later call.
void DataAsyncSaver::saveDataOverflowed(cv::Mat data, DataAsyncSaver::savingHeaders headers, QString tempfilename,
                                        QString consoleType)
{
    // Off the queue: the producer may hand over the next block (a block that cannot be written
    // is kept below, within maxPendingBytes).
    if (mBacklog)
        mBacklog->release(qint64(data.total()), backlogBytesOf(data));
    mIsFinalBlock = false;
    mIsLastDataBlock = false;
    // A late block would otherwise reopen or recreate a recording whose closing save has already
    // begun.
    if (mFinalSaveStarted)
        return;
    // No kind is passed along with the block, so it is read from the temporary file name.
    const Kind kind = tempfilename.contains(savingConstants::orvexExtension) ? Kind::DataFile : Kind::Csv;
    Recording& recording = recordingFor(tempfilename, kind);
    const Block block{kind, data, headers, tempfilename, consoleType};
    writeInOrder(recording, &block);
}

qint64 DataAsyncSaver::backlogBytesOf(const cv::Mat& data)
{
    return bytesOf(data);
}

// Writes pending blocks and then the given one, and returns true only when nothing is left over. A
// null block means that only the pending ones are tried, as the retry timer and the destructor do.
// On failure the new block goes to the end of the pending list, which preserves the time order.
bool DataAsyncSaver::writeInOrder(Recording& recording, const Block* block)
{
    if (!recording.registered) {
        // Known to the next start until it is finished, in case the program dies meanwhile.
        RecordingRecovery::registerRecording(recording.tempFile);
        recording.registered = true;
        // The settings records of the recording go beside it at once (written by its console):
        // a recording rebuilt after a kill takes them, as a finished one does.
        if (recording.kind == Kind::DataFile)
            emit saveConfig(RecordingRecovery::settingsPathFor(recording.tempFile));
    }
    // The closing blocks (the user stopped the recording) are always tried at once.
    if (block && !mIsFinalBlock && !recording.pending.isEmpty() && recording.lastFailure.isValid()
        && recording.lastFailure.elapsed() < mRetryBackoffMs) {
        // During the backoff the block is stored without touching the disk. Trying on each block
        // would repeat a failing write at the pace of the acquisition.
        keep(recording, *block);
        return false;
    }
    bool ok = true;
    if (recording.kind == Kind::DataFile) {
        // Blocks that failed before go first, in one go with this one, so the file keeps time order.
        QList<Block*> blocks;
        for (Block& kept : recording.pending)
            blocks.append(&kept);
        // A local copy, because writeDataFileBlocks sets the journaled flag on it. The matrix data
        // is shared, not duplicated.
        Block current;
        if (block) {
            current = *block;
            blocks.append(&current);
        }
        // The blocks succeed or fail together: after a failure the columns are cut back, so all of
        // them stay pending.
        ok = blocks.isEmpty() || writeDataFileBlocks(recording, blocks);
        if (ok) {
            for (const Block& kept : recording.pending)
                mPendingBytes -= bytesOf(kept.data);
            recording.pending.clear();
        } else if (block) {
            // The copy is kept rather than the caller's block: if it already reached the journal,
            // its flag stops the next attempt from adding it a second time.
            keep(recording, current);
        }
    } else {
        // CSV blocks are independent appends, so each is removed as soon as it is written. If the
        // second of three fails, the first is gone from the list and the other two wait.
        while (ok && !recording.pending.isEmpty()) {
            const Block& kept = recording.pending.first();
            ok = appendCsvBlock(recording, kept.data, kept.headers);
            if (ok) {
                mPendingBytes -= bytesOf(kept.data);
                recording.pending.removeFirst();
            }
        }
        // Skipped when an older block failed, since appending the new one now would put later
        // samples before earlier ones.
        if (ok && block)
            ok = appendCsvBlock(recording, block->data, block->headers);
        if (!ok && block)
            keep(recording, *block);
    }
    // An invalid timer switches the backoff off, so the next block is tried at once; a failure
    // starts the period anew.
    if (ok)
        recording.lastFailure.invalidate();
    else
        recording.lastFailure.start();
    // Retries pass no block and waiting recordings have had their own message, so neither repeats
    // this status.
    if (!ok && block && !recording.waiting) {
        emit statusChanged(
            savingConstants::blockNotSavedStatus.arg(nativePath(recording.tempFile), recording.lastError), 0);
    }
    return ok;
}

// Writes a non-empty list of blocks as one step: journal, columns, flush, close. On success the
// HDF5 file is closed again until the next call. On failure the columns return to their former
// lengths and the file stays open, held in recording.file for the next attempt.
bool DataAsyncSaver::writeDataFileBlocks(Recording& recording, QList<Block*> blocks)
{
    // The journal first: whatever reaches the data file is in the journal before.
    if (!recording.journal) {
        recording.journal = std::make_unique<RecordingJournal>();
        if (!recording.journal->open(RecordingJournal::journalPathFor(recording.tempFile))) {
            recording.lastError = recording.journal->error();
            // Without the reset, the next attempt would take the unopened journal for a working
            // one.
            recording.journal.reset();
            return false;
        }
    }
    for (Block* block : blocks) {
        // Set by an earlier attempt that reached the journal but failed at the data file.
        if (block->journaled)
            continue;
        // Checked before the append, so a block of the wrong type enters neither the journal nor
        // the data file.
        if (!block->data.empty() && block->data.type() != CV_64FC1) {
            recording.lastError = QStringLiteral("the block is not a matrix of 64-bit numbers");
            return false;
        }
        const RecordingJournal::Entry entry{block->consoleType, block->headers.labelRow, block->headers.nameRow,
                                            block->headers.sourceRow, block->data};
        if (!recording.journal->append(entry)) {
            recording.lastError = recording.journal->error();
            return false;
        }
        block->journaled = true;
    }

    mDataFile.setFileName(recording.tempFile);
    // True for the first block and again after each success, as the file is closed then. After a
    // failed attempt the open handle is used again.
    if (recording.file < 0) {
        const hid_t access = recordingfile::createAccessList();
        recording.file = mWriter->createFile(recording.tempFile, access);
        if (access >= 0)
            H5Pclose(access);
        if (recording.file < 0) {
            recording.lastError = mWriter->lastError();
            return false;
        }
    }
    mDataFileId = recording.file;

    bool ok = true;
    bool headerWritten = false;
    QList<GrownColumn> grown;
    // The flag is cleared only after a complete flush, so a header from a failed attempt is
    // written again.
    if (recording.headerPending) {
        ok = writeDataFileHeader(*mWriter, recording.file, blocks.first()->consoleType);
        headerWritten = ok;
    }
    for (int i = 0; ok && i < blocks.size(); ++i)
        ok = appendDataFileColumns(*mWriter, recording.file, blocks.at(i)->data, blocks.at(i)->headers, &grown);
    QString error = ok ? QString() : mWriter->lastError();

    // Everything the library holds goes to disk now; only then is the file closed (a failed
    // close would leave the library with a file it can neither use nor let go).
    if (ok && H5Fflush(recording.file, H5F_SCOPE_LOCAL) < 0) {
        ok = false;
        error = hdf5errors::lastErrorText();
    }
    QString systemReason;
    // A write failure noted by the file driver counts even when the HDF5 calls reported success,
    // and the system's reason replaces the library's text.
    if (recordingfile::takeWriteFailure(recording.file, &systemReason)) {
        ok = false;
        error = systemReason;
    }
    if (ok) {
        if (headerWritten)
            recording.headerPending = false;
        // Later entries overwrite earlier ones. A column grown from 0 to 100 and then from 100 to
        // 200 is recorded with 200, the length verifyDataFile expects.
        for (const GrownColumn& column : grown)
            recording.committed[column.path] = column.newSize;
        // The flush has already put the contents on disk, so a failed close is only logged and the
        // blocks still count as written.
        if (H5Fclose(recording.file) < 0)
            qWarning() << Q_FUNC_INFO << "closing" << recording.tempFile << "failed after a complete flush";
        recording.file = -1;
        mDataFileId = -1;
        return true;
    }

    // Keep every column at the rows known written; the blocks are written again later, through
    // the file still held open.
    cutBack(recording.file, grown);
    // The result is ignored on purpose: the message to show is the one from the attempt itself,
    // not one from cutting back.
    recordingfile::takeWriteFailure(recording.file, nullptr);
    recording.lastError = error.isEmpty() ? QStringLiteral("the data file could not be written") : error;
    return false;
}

namespace {
const QString demoMark = QStringLiteral(" (Demo)");
} // namespace

QString DataAsyncSaver::demoDeviceText(const QString& deviceName)
{
    return deviceName + demoMark;
}

bool DataAsyncSaver::isDemoDeviceText(const QString& deviceText)
{
    return deviceText.endsWith(demoMark);
}

// Splits the demo mark off the device text: "Console A (Demo)" is stored as device "Console A"
// plus a demo attribute, while plain "Console A" gets no demo attribute. The first failing
// attribute ends the chain.
bool DataAsyncSaver::writeDataFileHeader(Hdf5Writer& writer, hid_t file, const QString& consoleType)
{
    using namespace dataFileVocabulary;
    const bool demo = isDemoDeviceText(consoleType);
    const QString device = demo ? consoleType.left(consoleType.size() - demoMark.size()) : consoleType;
    return writer.writeStringAttribute(fileTypeAttribute, dataFileTypeName, file)
           && writer.writeStringAttribute(deviceAttribute, device, file)
           && (!demo || writer.writeStringAttribute(demoAttribute, demoDeviceAttributeText, file));
}

// Appends a block whose column 0 is time and whose other columns are channels, each to its own
// dataset under source and label. Datasets that grew are listed in grown, also when a later column
// fails, so that the caller can undo them.
bool DataAsyncSaver::appendDataFileColumns(Hdf5Writer& writer, hid_t file, const cv::Mat& data,
                                           const savingHeaders& headers, QList<GrownColumn>* grown)
{
    using namespace dataFileVocabulary;
    if (!data.empty() && data.type() != CV_64FC1)
        return false;
    const hid_t traces = writer.createGroup(tracesGroup, file);
    if (traces < 0)
        return false;
    Hdf5GroupList tracesCloser;
    tracesCloser.ids << traces;

    bool ok = true;
    QMap<QString, bool> timeWritten;
    const QString source = headers.sourceRow.value(0);
    const QString sourcePath = QStringLiteral("/%1/%2").arg(tracesGroup, Hdf5Writer::escapeName(source));
    const auto appendTracked = [&](hid_t group, const QString& groupPath, const QString& name, const cv::Mat& column,
                                   const QString& header) {
        // The size before the append is what cutBack needs to restore the dataset. Columns without
        // rows change nothing and are not listed.
        hsize_t formerSize = 0;
        const bool appended = writer.appendData(group, name, column, header, &formerSize);
        if (appended && column.rows > 0 && grown)
            grown->append({(groupPath + QLatin1Char('/') + name).toUtf8(), formerSize, formerSize + hsize_t(column.rows)});
        return appended;
    };

    // Starts at 1 because column 0 is the time column. Missing labels or names fall back to the
    // column number, such as "Column 3".
    for (int f = 1; ok && f < data.cols; ++f) {
        const QString label = Hdf5Writer::escapeName(headers.labelRow.value(f, QStringLiteral("Column %1").arg(f)));
        const QString name = Hdf5Writer::escapeName(headers.nameRow.value(f, QStringLiteral("Column %1").arg(f)));
        Hdf5GroupList groups;
        const hid_t sourceGroup = writer.createEscapedGroup(source, traces);
        groups.ids << sourceGroup;
        const hid_t labelGroup = sourceGroup >= 0 ? writer.createEscapedGroup(label, sourceGroup) : -1;
        groups.ids << labelGroup;
        const hid_t timeGroupId = sourceGroup >= 0 ? writer.createEscapedGroup(timeGroup, sourceGroup) : -1;
        groups.ids << timeGroupId;
        if (labelGroup < 0 || timeGroupId < 0)
            return false;

        // Cloned because the NaN replacement below must not alter the caller's matrix, which may
        // still be needed for a retry or the journal.
        cv::Mat column = data.col(f).clone();
        if (label.contains(savingConstants::interleaveMarker)) {
            for (int r = 0; r < column.rows; ++r)
                if (std::isnan(column.at<double>(r)))
                    column.at<double>(r) = 0.0;
        }
        const QString timeName = Hdf5Writer::escapeName(label.contains(savingConstants::interleavedMarker)
                                                            ? source + QLatin1Char('_') + label + timeDatasetSuffix
                                                            : source + timeDatasetSuffix);
        // Channels that share a time column append it once per block. Antenna channels reset the
        // flag each time: three of them with 100 rows add 300 time values when they use the same
        // time name.
        if (label.contains(savingConstants::antennaMarker))
            timeWritten[timeName] = false;
        else if (!timeWritten.contains(timeName))
            timeWritten.insert(timeName, false);

        ok = appendTracked(labelGroup, sourcePath + QLatin1Char('/') + label, name, column, timeName);
        // Time follows its channel, and only if that append succeeded; otherwise the loop ends and
        // the caller cuts the file back.
        if (ok && !timeWritten.value(timeName)) {
            ok = appendTracked(timeGroupId, sourcePath + QLatin1Char('/') + timeGroup, timeName, data.col(0), timeName);
            timeWritten[timeName] = ok;
        }
    }
    return ok;
}

// Undoes the growth of a failed attempt. With entries 0 to 100 and 100 to 200 for one column, the
// reverse order sets 100 first and then 0; forward order would end at 100.
void DataAsyncSaver::cutBack(hid_t file, const QList<GrownColumn>& grown)
{
    // Latest first: a column grown twice in one attempt ends at its first former size.
    for (auto it = grown.crbegin(); it != grown.crend(); ++it) {
        const hid_t dataset = H5Dopen2(file, it->path.constData(), H5P_DEFAULT);
        if (dataset < 0)
            continue;
        const hsize_t size[1] = {it->formerSize};
        H5Dset_extent(dataset, size);
        H5Dclose(dataset);
    }
}

namespace
{
// Gives the number of values of a one-dimensional dataset, or -1 if it cannot be opened or has
// another shape. A real length is never negative, so -1 cannot be mistaken for one.
qint64 datasetLength(hid_t file, const QByteArray& path)
{
    hdf5errors::QuietErrors quiet;
    const hid_t dataset = H5Dopen2(file, path.constData(), H5P_DEFAULT);
    if (dataset < 0)
        return -1;
    qint64 length = -1;
    const hid_t space = H5Dget_space(dataset);
    if (space >= 0) {
        if (H5Sget_simple_extent_ndims(space) == 1)
            length = H5Sget_simple_extent_npoints(space);
        H5Sclose(space);
    }
    H5Dclose(dataset);
    return length;
}

// Callback of H5Literate; returning 0 tells the library to go on with the next link.
herr_t collectName(hid_t, const char* name, const H5L_info_t*, void* data)
{
    static_cast<QStringList*>(data)->append(QString::fromUtf8(name));
    return 0;
}

// Lists the links of a group in name order. A group that cannot be opened gives an empty list, so
// loops over the result simply do not run.
QStringList membersOf(hid_t file, const QString& path)
{
    QStringList names;
    hdf5errors::QuietErrors quiet;
    const hid_t group = H5Gopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
    if (group < 0)
        return names;
    hsize_t index = 0;
    H5Literate(group, H5_INDEX_NAME, H5_ITER_INC, &index, collectName, &names);
    H5Gclose(group);
    return names;
}
} // namespace

// Reopens the file read-only and compares it with the lengths noted after each flush, then
// compares channels with their time columns. It stops at the first mismatch and puts it in reason,
// which must not be null.
bool DataAsyncSaver::verifyDataFile(const QString& path, const QHash<QByteArray, hsize_t>& expected, QString* reason)
{
    using namespace dataFileVocabulary;
    hdf5errors::QuietErrors quiet;
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) {
        *reason = QStringLiteral("the file cannot be read back");
        return false;
    }
    bool ok = true;
    // A column that is missing altogether shows up with length -1 and fails the comparison as
    // well.
    for (auto it = expected.cbegin(); ok && it != expected.cend(); ++it) {
        const qint64 length = datasetLength(file, it.key());
        if (length != qint64(it.value())) {
            *reason = QStringLiteral("%1 holds %2 values instead of %3")
                          .arg(QString::fromUtf8(it.key()))
                          .arg(length)
                          .arg(it.value());
            ok = false;
        }
    }
    // Every channel column as long as its time column (antenna channels append their time
    // column once per channel, so theirs is a multiple).
    const QString tracesPath = QLatin1Char('/') + tracesGroup;
    for (const QString& source : membersOf(file, tracesPath)) {
        const QString sourcePath = tracesPath + QLatin1Char('/') + source;
        for (const QString& label : membersOf(file, sourcePath)) {
            if (!ok)
                break;
            if (label == timeGroup || label.contains(savingConstants::antennaMarker))
                continue;
            const QString labelPath = sourcePath + QLatin1Char('/') + label;
            // Stays empty when the label group has no readable time attribute; such a group is
            // then left out of the comparison.
            QString timeName;
            {
                const hid_t group = H5Gopen2(file, labelPath.toUtf8().constData(), H5P_DEFAULT);
                if (group >= 0) {
                    if (H5Aexists(group, timeAxisHeaderAttribute.toUtf8().constData()) > 0) {
                        const hid_t attribute = H5Aopen(group, timeAxisHeaderAttribute.toUtf8().constData(), H5P_DEFAULT);
                        const hid_t type = attribute >= 0 ? H5Aget_type(attribute) : -1;
                        char* text = nullptr;
                        if (type >= 0 && H5Tis_variable_str(type) > 0 && H5Aread(attribute, type, &text) >= 0 && text) {
                            timeName = QString::fromUtf8(text);
                            // For a variable-length string the library allocates the text, so the
                            // library's own function has to free it.
                            H5free_memory(text);
                        }
                        if (type >= 0)
                            H5Tclose(type);
                        if (attribute >= 0)
                            H5Aclose(attribute);
                    }
                    H5Gclose(group);
                }
            }
            if (timeName.isEmpty())
                continue;
            // A missing time column gives -1, so a readable channel that refers to it fails the
            // check.
            const qint64 timeLength =
                datasetLength(file, (sourcePath + QLatin1Char('/') + timeGroup + QLatin1Char('/') + timeName).toUtf8());
            for (const QString& name : membersOf(file, labelPath)) {
                const qint64 length = datasetLength(file, (labelPath + QLatin1Char('/') + name).toUtf8());
                if (length != timeLength) {
                    *reason = QStringLiteral("%1/%2 holds %3 values, its time column %4")
                                  .arg(labelPath, name)
                                  .arg(length)
                                  .arg(timeLength);
                    ok = false;
                    break;
                }
            }
        }
    }
    H5Fclose(file);
    return ok;
}

// Stores a block for a later attempt if it fits the budget shared by all recordings; a block that
// fills it exactly is still accepted. One that does not fit is dropped, its rows are counted and
// the user is told, while the blocks kept earlier stay.
void DataAsyncSaver::keep(Recording& recording, const Block& block)
{
    const qint64 bytes = bytesOf(block.data);
    if (mPendingBytes + bytes > maxPendingBytes) {
        recording.lostRows += block.data.rows;
        emit statusChanged(savingConstants::blocksLostStatus.arg(nativePath(block.tempFile), recording.lastError)
                               .arg(block.data.rows),
                           0);
        return;
    }
    // The caller's matrix may be reused: keep a copy of our own.
    Block kept = block;
    kept.data = block.data.clone();
    recording.pending.append(kept);
    mPendingBytes += bytes;
}

// Appends one block as CSV text, all or nothing: after a failure the file is cut back to its
// former size, so a retry cannot duplicate rows.
bool DataAsyncSaver::appendCsvBlock(Recording& recording, const cv::Mat& data, const savingHeaders& headers)
{
    // Only a closing save shows its progress; retries of a waiting recording run silently.
    const bool showProgress = mIsFinalBlock && !recording.waiting;
    if (mCsvFile.isOpen())
        mCsvFile.close();
    mCsvFile.setFileName(recording.tempFile);
    // Unbuffered: a failing write is seen at once, with the system's reason.
    if (!mCsvFile.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered)) {
        recording.lastError = mCsvFile.errorString();
        return false;
    }
    // Serves as the point to cut back to and as the test for a new file. If the very first block
    // fails, the size returns to 0 and the next attempt writes the header lines again.
    const qint64 startSize = mCsvFile.size();
    QByteArray text;
    // The text is flushed only after a whole row, so it can pass the chunk size; the spare 4096
    // bytes usually spare a reallocation.
    text.reserve(csvChunkBytes + 4096);
    bool ok = true;
    const auto flush = [&]() {
        if (!ok || text.isEmpty())
            return;
        // Straight to the file: the system's reason of a failure is kept (the file class
        // reports some failures as "Unknown error").
        const char* data = text.constData();
        qint64 left = text.size();
        // write() may accept only part of the text, so the loop goes on with the rest. An
        // interrupted call is repeated, and a call that writes nothing is reported as a full disk.
        while (left > 0) {
            const ssize_t n = ::write(mCsvFile.handle(), data, size_t(left));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                recording.lastError = QString::fromLocal8Bit(std::strerror(n < 0 ? errno : ENOSPC));
                ok = false;
                break;
            }
            data += n;
            left -= n;
        }
        text.clear();
    };

    using namespace savingConstants;
    if (startSize == 0) {
        text += (headers.labelRow.join(csvSeparator) + csvLineEnd).toUtf8();
        text += (headers.nameRow.join(csvSeparator) + csvLineEnd).toUtf8();
    }

    const int rows = data.rows;
    const int columns = data.cols;
    const double fields = double(rows) * double(columns);
    double written = 0;
    mLastPercent = -1;
    if (!data.empty() && data.type() != CV_64FC1) {
        recording.lastError = QStringLiteral("the block is not a matrix of 64-bit numbers");
        ok = false;
    }
    for (int r = 0; ok && r < rows; ++r) {
        const double* row = data.ptr<double>(r);
        // A row without a time is left out of the file. It does not count as progress either: with
        // 200 such rows out of 1000, the last percentage shown is 80.
        if (std::isnan(row[0]))
            continue;
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += ',';
            // A missing value leaves its field empty so that later values keep their column: a
            // time, NaN and 1.5 become the time text followed by ",,1.5,". Values other than time
            // keep nine significant digits.
            if (!std::isnan(row[c]))
                text += c == 0 ? csvTime::field(row[c]) : QByteArray::number(row[c], 'g', 9);
        }
        text += ",\n";
        if (showProgress) {
            written += columns;
            // Once per percent, not once per value: a large file would flood the GUI thread.
            const int percent = int(std::lround(100.0 * written / fields));
            // With 1000 rows of 5 columns each row adds 0.1 percent, so about ten rows pass
            // between signals, and there are at most 101 of them.
            if (percent != mLastPercent) {
                mLastPercent = percent;
                emit statusChanged(savingProgressStatus.arg(percent), 0);
            }
        }
        if (text.size() >= csvChunkBytes)
            flush();
    }
    flush();
    if (!ok) {
        // Leave only whole blocks in the file: the block is written again later. (Resizing
        // clears the file's error, which was taken above.)
        mCsvFile.resize(startSize);
    }
    mCsvFile.close();
    return ok;
}

// Gives the temporary file its final name and reports the name really used in movedTo. On failure
// movedTo is left alone and lastError holds the reason.
bool DataAsyncSaver::moveToFinalPath(Recording& recording, QString* movedTo)
{
    QString target = recording.finalPath;
    if (recording.replaceExisting && QFileInfo::exists(target)) {
        // A confirmed replacement: the complete file takes the old one's place in one step, so
        // the old file stays whole until the new one is there.
        RecordingRecovery::markMoving(recording.tempFile, target);
        // rename() replaces an existing target in one step, which QFile::rename refuses to do.
        if (::rename(QFile::encodeName(recording.tempFile).constData(), QFile::encodeName(target).constData()) != 0) {
            recording.lastError = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        *movedTo = target;
        return true;
    }
    if (QFileInfo::exists(target)) {
        // Never delete a file already there: the recording takes a free name beside it.
        target = freePathFor(recording.finalPath);
        emit statusChanged(
            savingConstants::freeNameStatus.arg(nativePath(recording.finalPath), nativePath(target)), 0);
    }
    // The next start must not rebuild a recording that reached its final name.
    RecordingRecovery::markMoving(recording.tempFile, target);
    QFile file(recording.tempFile);
    if (!file.rename(target)) {
        recording.lastError = file.errorString();
        return false;
    }
    *movedTo = target;
    return true;
}

// Ends a recording in one of three ways: it waits while blocks are pending, it is given up when
// the write failed with nothing left to retry, or it is checked and moved. In the last two cases
// the entry is erased, so the caller's reference is invalid afterwards.
void DataAsyncSaver::finishFile(Recording& recording, bool complete)
{
    const bool dataFile = recording.kind == Kind::DataFile;
    // A copy, because the name is still used after release and as the key that erases the
    // recording owning the original.
    const QString tempFile = recording.tempFile;
    if (!complete && !recording.pending.isEmpty()) {
        // Waiting for space: nothing is given up; the recording is finished once it can be written.
        int waitingRows = 0;
        for (const Block& block : recording.pending)
            waitingRows += block.data.rows;
        // A folder that is gone is said as such: freeing space would not help.
        const QString folder = QFileInfo(tempFile).absolutePath();
        if (!recording.waiting && !QFileInfo(folder).isDir())
            emit statusChanged(recordingTexts::savingWaitsFolderStatus
                                   .arg(nativePath(tempFile), recording.lastError, nativePath(folder))
                                   .arg(waitingRows),
                               0);
        else if (!recording.waiting)
            emit statusChanged(recordingTexts::savingWaitsStatus.arg(nativePath(tempFile), recording.lastError)
                                   .arg(waitingRows),
                               0);
        // Set after the messages, so a recording that is already waiting does not announce it
        // again.
        recording.waiting = true;
        if (!mRetryTimer->isActive())
            mRetryTimer->start();
        // The acquisition may go on while this recording waits; the wasWaiting tests below keep it
        // from being signalled a second time when the recording ends.
        emit reactivateAcquisition();
        return;
    }

    const bool wasWaiting = recording.waiting;
    recording.waiting = false;
    QString movedTo;
    QString reason;
    if (recording.journal)
        recording.journal->close();
    // Reached with an empty pending list, for example when the closing block did not fit the
    // memory budget and was dropped.
    if (!complete) {
        QString text = savingConstants::finishFailedStatus.arg(nativePath(recording.finalPath), recording.lastError,
                                                               nativePath(tempFile));
        if (recording.lostRows > 0)
            text += savingConstants::unsavedSamplesText.arg(recording.lostRows);
        emit statusChanged(text, 0);
        release(recording);
        if (dataFile)
            mHeaderPending = true;
        if (!wasWaiting)
            emit reactivateAcquisition();
        // The temporary file (and the journal) stay for the next start's recovery.
        mRecordings.erase(tempFile);
        return;
    }
    // A data file that fails the check keeps its temporary name, and its registration and journal
    // stay too.
    if (dataFile && !verifyDataFile(tempFile, recording.committed, &reason)) {
        recording.lastError = reason;
        emit statusChanged(savingConstants::finishFailedStatus.arg(nativePath(recording.finalPath), reason,
                                                                   nativePath(tempFile)),
                           0);
    } else if (!moveToFinalPath(recording, &movedTo)) {
        // The failed move had already noted a target, so that note is replaced while the file
        // still has its temporary name.
        RecordingRecovery::markMoving(tempFile, QString());
        emit statusChanged(
            savingConstants::renameFailedStatus.arg(nativePath(recording.finalPath), nativePath(tempFile)), 0);
    } else {
        const double megabytes = double(QFileInfo(movedTo).size()) / bytesPerMegabyte;
        // A finished data file takes its console's configuration before the report.
        if (dataFile)
            emit saveConfig(movedTo);
        emit saveDone(savingConstants::savingDoneStatus, megabytes, movedTo, recording.shouldUpdateFileIdx);
        // The analyzers' file dialogs open beside the recording just finished.
        recentFolders::recordingFinished(movedTo);
        if (!dataFile)
            mIndexUpdateSent = recording.shouldUpdateFileIdx;
        // Only after a successful move; until then the next start has to know about the recording.
        RecordingRecovery::unregisterRecording(tempFile);
        // Deleting a large journal takes a while on a busy disk: after the report, when the
        // saving thread is free (or at the latest when the saver goes).
        mJournalsToRemove << RecordingJournal::journalPathFor(tempFile) << RecordingRecovery::settingsPathFor(tempFile);
        QTimer::singleShot(0, this, &DataAsyncSaver::removeFinishedJournals);
    }
    if (dataFile)
        mHeaderPending = true;
    if (!wasWaiting)
        emit reactivateAcquisition();
    // Must stay last: it destroys the object that recording refers to.
    mRecordings.erase(tempFile);
}

// Tries the waiting recordings again and finishes those whose blocks all got written. The others
// stay waiting and keep the timer going.
void DataAsyncSaver::retryWaitingRecordings()
{
    // The names are collected first because finishFile erases entries, which would upset a loop
    // running over the map itself.
    QStringList waiting;
    for (const auto& entry : mRecordings)
        if (entry.second->waiting)
            waiting << entry.first;
    for (const QString& tempFile : waiting) {
        auto it = mRecordings.find(tempFile);
        if (it == mRecordings.end())
            continue;
        Recording& recording = *it->second;
        if (writeInOrder(recording, nullptr))
            finishFile(recording, true);
    }
    if (waitingRecordingCount() > 0)
        mRetryTimer->start();
}

// Runs from the event loop after a finished recording and once more in the destructor, which
// catches files queued when no event loop turn followed.
void DataAsyncSaver::removeFinishedJournals()
{
    for (const QString& journal : qAsConst(mJournalsToRemove))
        QFile::remove(journal);
    mJournalsToRemove.clear();
}

// Closes what a recording holds open and gives its pending bytes back to the shared budget.
// Recordings that finish normally do not need it, since a successful write has already closed the
// file and emptied the list.
void DataAsyncSaver::release(Recording& recording)
{
    if (recording.file >= 0) {
        // Closing needs everything written; when that cannot be, drop what is left (the
        // journal holds the blocks) rather than leave the library a file it cannot let go.
        if (H5Fflush(recording.file, H5F_SCOPE_LOCAL) < 0 || recordingfile::takeWriteFailure(recording.file, nullptr))
            recordingfile::discardWrites(recording.file);
        H5Fclose(recording.file);
        recording.file = -1;
    }
    // Without this the budget would stay charged for blocks that no longer exist, and other
    // recordings could keep fewer of theirs.
    for (const Block& block : recording.pending)
        mPendingBytes -= bytesOf(block.data);
    recording.pending.clear();
    if (recording.journal)
        recording.journal->close();
}
