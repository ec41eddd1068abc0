/*
 * Writes scope traces, pairs of time and voltage, to CSV or HDF5 files in two separate ways. A
 * recording starts with resetForNewAcquisition, grows through addData, which gathers rows in
 * mBuffer and appends them to mRecordFile, and ends with saveDataOverflowed, which writes the rest
 * and moves the file to its final name. An export writes one finished container to a temporary
 * file and moves that over the target. Both share writeDataFile and moveInto. A failed write keeps
 * the rows in mBuffer for a later attempt, up to a limit beyond which they are dropped and counted
 * in mLostRows.
 */
#include "lightsource/ScopeAsyncSaver.h"

#include "common/CsvTime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryFile>
#include <QTime>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "lightsource/LightSourceTexts.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/FileRename.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingBacklog.h"
#include "datafile/Hdf5GroupList.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5Writer.h"

Q_LOGGING_CATEGORY(lcScopeSaver, "orvex.lightsource.scopesaver")

using namespace scopeTexts;

namespace
{
// Attempts at a free temporary name within one millisecond.
constexpr int maxNameAttempts = 1000;

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The name alone decides between the HDF5 and the CSV form. Writing and final naming both use this
// test, so they agree on the kind of a recording.
bool isDataFileName(const QString& path)
{
    return path.contains(orvexMarker);
}

QString timeDatasetName()
{
    return voltageHeader + timeSuffix;
}

} // namespace

// Qt needs these types registered by name before it can carry them as arguments through queued
// signals.
void ScopeAsyncSaver::registerMetaTypes()
{
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<QCPGraphDataContainer>("QCPGraphDataContainer");
    qRegisterMetaType<QCPDataContainer<QCPGraphData>>("QCPDataContainer<QCPGraphData>");
}

ScopeAsyncSaver::ScopeAsyncSaver(QObject* parent) : QObject(parent), mWriter(new Hdf5Writer(this))
{
    registerMetaTypes();
}

// Writes nothing; it leaves a trace in the log of rows that a failing disk kept in memory until
// the end.
ScopeAsyncSaver::~ScopeAsyncSaver()
{
    if (!mBuffer.empty() && mFailing)
        qCCritical(lcScopeSaver) << mBuffer.rows << "scope rows of" << mRecordFile
                                 << "could not be written before the saver ended";
}

// With no chosen name the result equals the recording's own file, and the caller then skips the
// move. A name with another ending gets the suffix added behind it; the ending is not replaced.
QString ScopeAsyncSaver::finalNameFor(const QString& chosen, const QString& recordFile)
{
    if (chosen.isEmpty())
        return recordFile;
    // A recording keeps the kind of its file: its rows are already written in that form.
    const QString suffix = isDataFileName(recordFile) ? orvexMarker : csvSuffix;
    if (chosen.endsWith(suffix, Qt::CaseInsensitive))
        return chosen;
    return chosen + suffix;
}

// ---------------------------------------------------------------------------------------------
// Recording

QString ScopeAsyncSaver::createRecordFile(const QString& folder, QString* reason)
{
    const QString base = tempFilePrefix + QTime::currentTime().toString(tempFileStamp);
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        // A second recording within the same millisecond gets a name of its own; a file that
        // is there (another day's unfinished recording) is never touched.
        const QString name = attempt == 0 ? base : QStringLiteral("%1_%2").arg(base).arg(attempt);
        const QString path = QDir(folder).filePath(name + csvSuffix);
        // O_EXCL makes the check for an existing file and its creation one step, so two recordings
        // cannot take the same name. The empty file reserves the name, and appendCsv later sees
        // its size of 0 and writes the header.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another attempt; an error such as a missing folder would meet
        // the next name just the same.
        if (errno != EEXIST) {
            *reason = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path),
                                                   QString::fromLocal8Bit(std::strerror(errno)));
            return QString();
        }
    }
    *reason = QStringLiteral("no free name in %1").arg(QDir::toNativeSeparators(folder));
    return QString();
}

void ScopeAsyncSaver::resetForNewAcquisition()
{
    // Must come before the clearing below, which wipes the file name and the row counts the
    // message is made of. Rows still waiting from a failed write are given up here.
    if (mFailing && !mBuffer.empty())
        emit statusChanged(recordingIncompleteStatus.arg(nativePath(mRecordFile), QStringLiteral("a new recording began"),
                                                         QString::number(mBuffer.rows + mLostRows)),
                           0);
    mFinalSave = true;
    mBuffer = cv::Mat();
    mRecordFile.clear();
    mFailing = false;
    mLostRows = 0;
    mNextAttemptRows = sliceRows + 1;
}

// The plain reset runs first because it clears the file name. Starting the clock here puts the
// first timed write one interval after the start of the recording.
void ScopeAsyncSaver::resetForNewAcquisition(QString recordFile)
{
    resetForNewAcquisition();
    mRecordFile = recordFile;
    // A recording the program does not finish (killed, a power cut) is found and named at the
    // next start from this entry; its rows reach the file as they come.
    if (!recordFile.isEmpty())
        RecordingRecovery::registerRecording(recordFile);
    mSinceWrite.start();
}

void ScopeAsyncSaver::addData(cv::Mat data, QString recordFile)
{
    // Done before the early returns, so a refused block is released too, and before the conversion
    // below, which changes the element size and with it the byte count.
    if (mBacklog)
        mBacklog->release(data.rows, qint64(data.total() * data.elemSize()));
    if (data.empty())
        return;
    // Column 0 is the time and column 1 the voltage; the writers rely on this layout.
    if (data.cols != 2 || data.channels() != 1) {
        qCWarning(lcScopeSaver) << "a scope block of" << data.cols << "columns was refused";
        return;
    }
    // cv::Mat appends only rows of the same type and width, and the writers read the cells as
    // double.
    if (data.type() != CV_64F)
        data.convertTo(data, CV_64F);
    if (!recordFile.isEmpty() && recordFile != mRecordFile) {
        // Rows of an earlier file go there first.
        if (!mBuffer.empty() && !mRecordFile.isEmpty())
            writeBuffer(false);
        // The name changes only once the buffer is empty, so rows kept after a failed write still
        // go to their own file.
        if (mBuffer.empty())
            mRecordFile = recordFile;
    }
    mFinalSave = false;
    mBuffer.push_back(data);
    // Rows reach the disk within a fraction of a second, so that a kill loses at most about
    // that; a failing disk is tried again only after a slice more.
    const bool due = !mFailing && !mRecordFile.isEmpty() && (!mSinceWrite.isValid() || mSinceWrite.elapsed() >= diskIntervalMs);
    // There are two ways to a write: the clock, while writing works, and the row count, which also
    // serves while it fails. After a failure at 5000 rows, the next attempt waits for 5000 +
    // sliceRows.
    if (due || (mBuffer.rows > sliceRows && mBuffer.rows >= mNextAttemptRows))
        writeBuffer(false);
}

// The name means two things. Without finalSave it is the recording's file, taken only if none is
// known yet, and the call just writes the buffer. With finalSave it is the user's target: the rest
// is written, the file moved, its register entry removed and the result announced, in that order,
// and a failing step ends the call.
void ScopeAsyncSaver::saveDataOverflowed(QString tempfilename, bool finalSave)
{
    mFinalSave = finalSave;
    if (!finalSave) {
        if (mRecordFile.isEmpty())
            mRecordFile = tempfilename;
        if (!mRecordFile.isEmpty())
            writeBuffer(false);
        return;
    }

    // The end of the recording: tempfilename is the name the user chose for it.
    if (mRecordFile.isEmpty() && tempfilename.isEmpty())
        return;
    if (mRecordFile.isEmpty()) {
        // No file was named for this recording: a new one beside the target, moved there.
        QString reason;
        // The file is made in the target's folder, so the later move can be a plain rename.
        mRecordFile = createRecordFile(QFileInfo(tempfilename).absolutePath(), &reason);
        if (mRecordFile.isEmpty()) {
            emit statusChanged(recordingIncompleteStatus.arg(nativePath(tempfilename), reason,
                                                             QString::number(mBuffer.rows)),
                               0);
            return;
        }
    }
    const QString source = mRecordFile;
    QString target = finalNameFor(tempfilename, source);
    // Counts cells, the unit appendCsv reports in. The last percentage starts at -1 so that 0 % is
    // shown as well.
    mProgressTotal = double(mBuffer.rows) * double(mBuffer.cols);
    mLastPercent = -1;

    // Called even with an empty buffer: a CSV recording that received no rows still gets its
    // header line. On failure the register entry, the file name and the rows still in the buffer
    // stay as they are.
    if (!writeBuffer(true)) {
        emit statusChanged(recordingMoveFailedStatus.arg(nativePath(target),
                                                         QStringLiteral("%1 rows could not be written").arg(mBuffer.rows),
                                                         nativePath(source)),
                           0);
        return;
    }
    if (target != source) {
        QString reason;
        // Nobody is asked at the end: a file that is there (another recording's) is never
        // replaced, the recording takes the first free name beside it.
        bool moved = false;
        // The first round tries the chosen name if it is free, later rounds ask for another.
        // Should a file appear between the check and the move, the move refuses, the target now
        // exists and the loop goes on; a failure without a file at the target has another cause
        // and ends it.
        for (int attempt = 0; attempt < maxNameAttempts && !moved; ++attempt) {
            if (attempt > 0 || QFileInfo::exists(target))
                target = DataAsyncSaver::freePathFor(target);
            // The register names the file it goes to: a kill meanwhile finds it there.
            RecordingRecovery::markMoving(source, target);
            reason.clear();
            moved = moveInto(source, target, false, &reason);
            if (!moved && !QFileInfo::exists(target))
                break; // failed for another reason than the name
        }
        if (!moved) {
            // Takes back the announced target: the recording is still complete under its source
            // name and stays registered there.
            RecordingRecovery::markMoving(source, QString());
            emit statusChanged(recordingMoveFailedStatus.arg(nativePath(target), reason, nativePath(source)), 0);
            return;
        }
    }
    // Only after the move, so that an interruption before this point still leaves an entry for the
    // recording.
    RecordingRecovery::unregisterRecording(source);
    mRecordFile.clear();
    // The file has its final name by now, but rows were dropped on the way, so the user is told
    // the number missing instead of a finished save.
    if (mLostRows > 0) {
        emit statusChanged(recordingIncompleteStatus.arg(nativePath(target), QStringLiteral("memory ran out"),
                                                         QString::number(mLostRows)),
                           0);
        return;
    }
    // 1048576 is 1024 * 1024, so a file of 3,145,728 bytes is shown as 3.000.
    const double megabytes = double(QFileInfo(target).size()) / 1048576.0;
    emit saveDone(savingDone, megabytes, target);
    emit statusChanged(savingDone.arg(nativePath(target), QString::number(megabytes, 'f', 3)), 3000);
    emit reactivateAcquisition();
}

// Takes the buffer as a whole: it is emptied on success and kept on failure, and the next attempt
// writes all of it again. That is why both writers restore the file's former length when a write
// fails; rows left behind would appear twice.
bool ScopeAsyncSaver::writeBuffer(bool finalSave)
{
    QString reason;
    bool ok = false;
    if (mRecordFile.isEmpty())
        reason = QStringLiteral("no recording file was named");
    else if (isDataFileName(mRecordFile))
        ok = writeDataFile(mBuffer, mRecordFile, false, &reason);
    else
        ok = appendCsv(mBuffer, mRecordFile, &reason);

    if (ok) {
        mSinceWrite.start();
        if (mFailing)
            qCInfo(lcScopeSaver) << "writing" << mRecordFile << "resumed";
        mFailing = false;
        mBuffer = cv::Mat();
        mNextAttemptRows = sliceRows + 1;
        return true;
    }
    qCWarning(lcScopeSaver) << mBuffer.rows << "rows could not be written to" << mRecordFile << reason;
    // Bounds the memory a failing disk can cost. The whole buffer is dropped, and the count lets
    // the end of the recording report the gap.
    if (mBuffer.rows > maxKeptRows) {
        mLostRows += mBuffer.rows;
        mBuffer = cv::Mat();
    }
    // A run of failures is announced once, at its start; repeats go to the log. The final attempt
    // speaks up in either case, since no later one would.
    if (!mFailing || finalSave)
        emit statusChanged(recordingFailedStatus.arg(nativePath(mRecordFile), reason, QString::number(mBuffer.rows)), 0);
    mFailing = true;
    mNextAttemptRows = mBuffer.rows + sliceRows;
    return false;
}

// Silent except during the final save. With 1000 rows of 2 cells the total is 2000: after 500 rows
// 1000 / 2000 gives 50, and row 501 rounds to 50 again and sends nothing.
void ScopeAsyncSaver::reportProgress(double done)
{
    if (!mFinalSave || mProgressTotal <= 0)
        return;
    const int percent = int(std::lround(done / mProgressTotal * 100.0));
    if (percent == mLastPercent)
        return;
    mLastPercent = percent;
    emit statusChanged(savingProgressStatus.arg(percent), 0);
}

bool ScopeAsyncSaver::appendCsv(const cv::Mat& rows, const QString& path, QString* reason)
{
    if (path.isEmpty())
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        *reason = file.errorString();
        return false;
    }
    // Serves twice: 0 means a new file that needs the header, and after a failed write it is the
    // length to return to.
    const qint64 former = file.size();
    QByteArray text;
    text.reserve(rows.rows * 32 + 32);
    if (former == 0)
        text += (timeHeader + QLatin1Char(',') + voltageHeader + QStringLiteral(",\n")).toLatin1();
    double cells = 0;
    for (int r = 0; r < rows.rows; ++r) {
        const double* row = rows.ptr<double>(r);
        // A row without a time is left out. A missing voltage keeps its row, with an empty field
        // between the commas.
        if (std::isnan(row[0]))
            continue;
        for (int c = 0; c < rows.cols; ++c) {
            if (c > 0)
                text += ',';
            if (!std::isnan(row[c]))
                text += c == 0 ? csvTime::field(row[c]) : QByteArray::number(row[c], 'g', 9);
        }
        text += ",\n";
        cells += rows.cols;
        reportProgress(cells);
    }
    // The text goes out in one piece. The flush belongs to the check, because QFile buffers and a
    // full disk may show only there.
    if (file.write(text) != text.size() || !file.flush()) {
        *reason = file.errorString();
        // Back to the last whole line: the rows are written again as a whole.
        file.resize(former);
        return false;
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

// Appends the rows as two HDF5 datasets below the traces and device groups: column 1 under the
// voltage group, column 0 under the time group. With create set, as for an export, the file at the
// path is emptied first; a recording goes through mWriter and grows with each call.
bool ScopeAsyncSaver::writeDataFile(const cv::Mat& rows, const QString& path, bool create, QString* reason)
{
    if (path.isEmpty())
        return true;
    hid_t file = -1;
    if (create) {
        file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        if (file < 0)
            *reason = hdf5errors::lastErrorText();
    } else {
        file = mWriter->createFile(path);
        if (file < 0)
            *reason = mWriter->lastError();
    }
    if (file < 0) {
        if (reason->isEmpty())
            *reason = QStringLiteral("the data file cannot be opened");
        return false;
    }

    QList<DataAsyncSaver::GrownColumn> grown;
    Hdf5GroupList groups;
    // A demo device's file says so in its root attribute "Demo", as the consoles' files do.
    bool ok = DataAsyncSaver::writeDataFileHeader(
        *mWriter, file, mDemoDevice ? DataAsyncSaver::demoDeviceText(deviceName) : deviceName);
    // Each group is created only if its parent was, so one failure turns the ids below it into -1
    // and the check after the last group catches them all.
    const hid_t traces = ok ? mWriter->createGroup(tracesGroup, file) : -1;
    groups.ids << traces;
    const hid_t device = traces >= 0 ? mWriter->createEscapedGroup(deviceName, traces) : -1;
    groups.ids << device;
    const hid_t voltage = device >= 0 ? mWriter->createEscapedGroup(voltageHeader, device) : -1;
    groups.ids << voltage;
    const hid_t time = device >= 0 ? mWriter->createEscapedGroup(timeHeader, device) : -1;
    groups.ids << time;
    ok = ok && voltage >= 0 && time >= 0;

    // Appends one column and notes its length before and after. If the voltage grew from 1000 to
    // 1050 and the time then fails, the list holds the voltage with 1000, and cutBack can return
    // it there; without that the two columns would no longer match row by row.
    const auto append = [&](hid_t group, const QString& groupName, const QString& name, int column) {
        DataAsyncSaver::GrownColumn grownColumn;
        grownColumn.path = QStringLiteral("/%1/%2/%3/%4").arg(tracesGroup, deviceName, groupName, name).toUtf8();
        // A column of a two-column matrix is a view with gaps between its values; the clone lays
        // them out side by side.
        const cv::Mat values = rows.col(column).clone();
        if (!mWriter->appendData(group, name, values, timeDatasetName(), &grownColumn.formerSize))
            return false;
        grownColumn.newSize = grownColumn.formerSize + hsize_t(values.rows);
        grown.append(grownColumn);
        return true;
    };
    if (ok && rows.rows > 0)
        ok = append(voltage, voltageHeader, voltageHeader, 1) && append(time, timeHeader, timeDatasetName(), 0);
    if (!ok)
        *reason = mWriter->lastError();
    // Asks for the data to be written out while the file is still open, when the columns can still
    // be cut back.
    if (ok && H5Fflush(file, H5F_SCOPE_LOCAL) < 0) {
        ok = false;
        *reason = hdf5errors::lastErrorText();
    }
    if (!ok)
        DataAsyncSaver::cutBack(file, grown); // both columns back at their former length
    // By default HDF5 keeps a file open as long as one of its objects is, so the groups must go
    // before H5Fclose.
    groups.close();
    if (H5Fclose(file) < 0 && ok) {
        ok = false;
        *reason = hdf5errors::lastErrorText();
    }
    if (!ok && reason->isEmpty())
        *reason = QStringLiteral("the data file could not be written");
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Export

void ScopeAsyncSaver::exportData(QCPGraphDataContainer data, QString filepath, bool replaceExisting)
{
    if (filepath.isEmpty())
        return;
    QString reason;
    // An empty reason with a false result means the target exists and may not be replaced, which
    // gets a message of its own.
    if (!writeExport(data, filepath, replaceExisting, &reason)) {
        qCWarning(lcScopeSaver) << "export to" << filepath << "failed:" << reason;
        if (reason.isEmpty())
            emit statusChanged(exportExistsStatus.arg(nativePath(filepath)), 0);
        else
            emit statusChanged(exportFailedStatus.arg(nativePath(filepath), reason), 0);
        return;
    }
    emit sendEndMessage(saveCompleted, data.size());
}

bool ScopeAsyncSaver::writeExport(const QCPGraphDataContainer& data, const QString& path, bool replaceExisting,
                                  QString* reason)
{
    // Spares the work of writing when the answer is known already. The deciding check is in the
    // move, which refuses as well if the file turns up later.
    if (!replaceExisting && QFileInfo::exists(path))
        return false; // reason empty: refused, not failed

    // The new file is written whole beside the target, then moved over it in one step.
    const QFileInfo target(path);
    // Lies in the target's folder so that a rename can put it in place. Until auto-removal is
    // switched off at the end, each early return deletes it.
    QTemporaryFile temp(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())));
    temp.setAutoRemove(true);
    if (!temp.open()) {
        *reason = temp.errorString();
        return false;
    }
    bool ok = true;
    if (isDataFileName(path)) {
        cv::Mat rows(data.size(), 2, CV_64F);
        int r = 0;
        for (auto it = data.constBegin(); it != data.constEnd(); ++it, ++r) {
            rows.at<double>(r, 0) = it->key;
            rows.at<double>(r, 1) = it->value;
        }
        // Closing leaves the file on disk; it is removed when the object ends. HDF5 then opens it
        // by its name and replaces its content.
        temp.close();
        ok = writeDataFile(rows, temp.fileName(), true, reason);
    } else {
        QByteArray text = (timeHeader + QLatin1Char(',') + voltageHeader + QLatin1Char('\n')).toLatin1();
        text.reserve(data.size() * 24 + text.size());
        for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
            text += csvTime::field(it->key);
            text += ',';
            text += QByteArray::number(it->value, 'g', 6);
            text += '\n';
        }
        ok = temp.write(text) == text.size() && temp.flush();
        if (!ok)
            *reason = temp.errorString();
        temp.close();
    }
    if (!ok)
        return false;
    if (!moveInto(temp.fileName(), path, replaceExisting, reason)) {
        if (!replaceExisting && QFileInfo::exists(path))
            reason->clear(); // the target appeared meanwhile: refused, not failed
        return false;
    }
    // The file now bears the target's name, so nothing is left under the temporary one to delete.
    temp.setAutoRemove(false);
    return true;
}

// Tries a rename first and copies only if that reports EXDEV, meaning source and target lie on
// different file systems. On a false result the source is still there, so the caller can name it
// to the user.
bool ScopeAsyncSaver::moveInto(const QString& from, const QString& to, bool replace, QString* reason)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    if (renameInOneStep(source, target, replace, &error))
        return true;
    if (error != EXDEV) {
        *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    // Another file system: a whole copy beside the target first, then the same one-step move.
    const QFileInfo info(to);
    QTemporaryFile copy(info.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(info.fileName())));
    QFile in(from);
    if (!copy.open() || !in.open(QIODevice::ReadOnly)) {
        *reason = copy.isOpen() ? in.errorString() : copy.errorString();
        return false;
    }
    // Copies in pieces of 1 MiB, so a long recording is not loaded into memory at once. An empty
    // piece is a failure only together with an error.
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *reason = in.errorString();
            return false;
        }
        if (copy.write(chunk) != chunk.size()) {
            *reason = copy.errorString();
            return false;
        }
    }
    // Forces out what is still buffered before the rename, so that a full disk is noticed while
    // the target is untouched.
    if (!copy.flush()) {
        *reason = copy.errorString();
        return false;
    }
    copy.close();
    if (!renameInOneStep(QFile::encodeName(copy.fileName()), target, replace, &error)) {
        *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    }
    copy.setAutoRemove(false);
    in.close();
    // The source goes last, once the copy holds the target's name; a complete file exists at each
    // moment of the move.
    QFile::remove(from);
    return true;
}
