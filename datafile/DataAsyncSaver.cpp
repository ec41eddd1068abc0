#include "datafile/DataAsyncSaver.h"

#include "common/Constants.h"
#include "datafile/Hdf5Writer.h"
#include "datafile/SavingMenu.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaType>

#include <cmath>

namespace
{
constexpr double bytesPerMegabyte = 1048576.0;
constexpr int csvChunkBytes = 1 << 20;

// Closes the groups of one column when they leave scope.
struct GroupCloser
{
    QList<hid_t> ids;
    ~GroupCloser()
    {
        for (auto it = ids.crbegin(); it != ids.crend(); ++it)
            if (*it >= 0)
                H5Gclose(*it);
    }
};
} // namespace

DataAsyncSaver::DataAsyncSaver(QObject* parent) : QObject(parent)
{
    mSavingProperties = QSharedPointer<SavingProperties>::create();
    mSavingProperties->fileIndex = -1;
    // A child moves to the saving thread with the saver.
    mWriter = new Hdf5Writer(this);
}

DataAsyncSaver::~DataAsyncSaver()
{
    if (!mPending.isEmpty())
        qDebug() << Q_FUNC_INFO << mPending.size() << "blocks could not be written";
}

void DataAsyncSaver::registerMetaTypes()
{
    qRegisterMetaType<cv::Mat>("cv::Mat");
    qRegisterMetaType<DataAsyncSaver::savingHeaders>("DataAsyncSaver::savingHeaders");
    qRegisterMetaType<QSharedPointer<SavingProperties>>("QSharedPointer<SavingProperties>");
}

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
    const QFileInfo info(path);
    const QString suffix = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
    QString candidate = path;
    for (int n = 1; QFileInfo::exists(candidate); ++n)
        candidate = savingConstants::freeNamePattern.arg(info.path(), info.completeBaseName(), QString::number(n), suffix);
    return candidate;
}

void DataAsyncSaver::takeProperties(const QSharedPointer<SavingProperties>& savingProperties)
{
    // A copy: the dialog's record may change on the GUI thread while this one is in use.
    if (savingProperties)
        mSavingProperties = SavingProperties::copyOf(savingProperties);
    mFinalSaveStarted = true;
}

void DataAsyncSaver::resetForNewAcquisition()
{
    mIsFinalBlock = true;
    mFinalSaveStarted = false;
    mIndexUpdateSent = false;
    mHeaderPending = true;
}

void DataAsyncSaver::saveData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                              QSharedPointer<SavingProperties> savingProperties)
{
    takeProperties(savingProperties);
    QString baseName = mSavingProperties->fileName;
    using namespace savingConstants;
    if (tempfilename.contains(hdmiTempMarker) && !baseName.contains(hdmiName))
        baseName += hdmiSuffix;
    else if (tempfilename.contains(antenna1TempMarker) && !baseName.contains(antenna1Name))
        baseName += antenna1Suffix;
    else if (tempfilename.contains(antenna2TempMarker) && !baseName.contains(antenna2Name))
        baseName += antenna2Suffix;
    mFinalPath = finalPathFor(*mSavingProperties, baseName);
    mIsFinalBlock = true;

    const bool complete = writeInOrder({Kind::Csv, data, headers, tempfilename, QString()});
    const bool shouldUpdate = mSavingProperties->fileIndex >= 0 && !mIndexUpdateSent;
    finishFile(tempfilename, complete, shouldUpdate);
}

void DataAsyncSaver::saveOrvexData(cv::Mat data, QString tempfilename, DataAsyncSaver::savingHeaders headers,
                                   QSharedPointer<SavingProperties> savingProperties, bool last, QString consoleType)
{
    takeProperties(savingProperties);
    mFinalPath = finalPathFor(*mSavingProperties, mSavingProperties->fileName);
    mIsFinalBlock = true;
    mIsLastDataBlock = last;

    const bool complete = writeInOrder({Kind::DataFile, data, headers, tempfilename, consoleType});
    if (mIsLastDataBlock) {
        mIsLastDataBlock = false;
        finishFile(tempfilename, complete, mSavingProperties->fileIndex >= 0);
    }
}

void DataAsyncSaver::saveDataOverflowed(cv::Mat data, DataAsyncSaver::savingHeaders headers, QString tempfilename,
                                        QString consoleType)
{
    mIsFinalBlock = false;
    mIsLastDataBlock = false;
    if (mFinalSaveStarted)
        return;
    const Kind kind = tempfilename.contains(savingConstants::orvexExtension) ? Kind::DataFile : Kind::Csv;
    writeInOrder({kind, data, headers, tempfilename, consoleType});
}

bool DataAsyncSaver::writeInOrder(const Block& block)
{
    // Blocks of this file that failed before go first, so that the file keeps time order.
    for (int i = 0; i < mPending.size();) {
        if (mPending.at(i).tempFile != block.tempFile) {
            ++i;
            continue;
        }
        if (!writeBlock(mPending.at(i))) {
            emit statusChanged(savingConstants::blockNotSavedStatus.arg(QDir::toNativeSeparators(block.tempFile),
                                                                         mLastError),
                               0);
            keep(block);
            return false;
        }
        mPendingBytes -= qint64(mPending.at(i).data.total() * mPending.at(i).data.elemSize());
        mPending.removeAt(i);
    }
    if (!writeBlock(block)) {
        emit statusChanged(
            savingConstants::blockNotSavedStatus.arg(QDir::toNativeSeparators(block.tempFile), mLastError), 0);
        keep(block);
        return false;
    }
    return true;
}

bool DataAsyncSaver::writeBlock(const Block& block)
{
    if (block.kind == Kind::Csv)
        return appendCsvBlock(block.data, block.headers, block.tempFile);
    return appendDataFileBlock(block.data, block.headers, block.tempFile, block.consoleType);
}

void DataAsyncSaver::keep(const Block& block)
{
    const qint64 bytes = qint64(block.data.total() * block.data.elemSize());
    if (mPendingBytes + bytes > maxPendingBytes) {
        emit statusChanged(savingConstants::blocksLostStatus.arg(QDir::toNativeSeparators(block.tempFile), mLastError)
                               .arg(block.data.rows),
                           0);
        return;
    }
    // The caller's matrix may be reused: keep a copy of our own.
    Block kept = block;
    kept.data = block.data.clone();
    mPending.append(kept);
    mPendingBytes += bytes;
}

bool DataAsyncSaver::appendCsvBlock(const cv::Mat& data, const savingHeaders& headers, const QString& tempfilename)
{
    const bool showProgress = mIsFinalBlock;
    if (mCsvFile.isOpen())
        mCsvFile.close();
    mCsvFile.setFileName(tempfilename);
    if (!mCsvFile.open(QIODevice::ReadWrite | QIODevice::Append)) {
        mLastError = mCsvFile.errorString();
        return false;
    }
    const qint64 startSize = mCsvFile.size();
    QByteArray text;
    text.reserve(csvChunkBytes + 4096);
    bool ok = true;
    const auto flush = [&]() {
        if (!ok || text.isEmpty())
            return;
        if (mCsvFile.write(text) != text.size()) {
            mLastError = mCsvFile.errorString();
            ok = false;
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
    const bool usable = data.empty() || (data.type() == CV_64FC1);
    if (!usable) {
        mLastError = QStringLiteral("the block is not a matrix of 64-bit numbers");
        ok = false;
    }
    for (int r = 0; ok && usable && r < rows; ++r) {
        const double* row = data.ptr<double>(r);
        if (std::isnan(row[0]))
            continue;
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += ',';
            if (!std::isnan(row[c]))
                text += QByteArray::number(row[c], 'g', 9);
        }
        text += ",\n";
        if (showProgress) {
            written += columns;
            // Once per percent, not once per value: a large file would flood the GUI thread.
            const int percent = int(std::lround(100.0 * written / fields));
            if (percent != mLastPercent) {
                mLastPercent = percent;
                emit statusChanged(savingProgressStatus.arg(percent), 0);
            }
        }
        if (text.size() >= csvChunkBytes)
            flush();
    }
    flush();
    if (ok && !mCsvFile.flush()) {
        mLastError = mCsvFile.errorString();
        ok = false;
    }
    if (!ok) {
        // Leave only whole blocks in the file: the block is written again later.
        mCsvFile.resize(startSize);
    }
    mCsvFile.close();
    if (ok && mCsvFile.error() != QFileDevice::NoError) {
        mLastError = mCsvFile.errorString();
        ok = false;
    }
    return ok;
}

bool DataAsyncSaver::appendDataFileBlock(const cv::Mat& data, const savingHeaders& headers,
                                         const QString& tempfilename, const QString& consoleType)
{
    using namespace dataFileVocabulary;
    if (mDataFile.isOpen())
        mDataFile.close();
    mDataFile.setFileName(tempfilename);
    if (!data.empty() && data.type() != CV_64FC1) {
        mLastError = QStringLiteral("the block is not a matrix of 64-bit numbers");
        return false;
    }

    mDataFileId = mWriter->createFile(tempfilename);
    if (mDataFileId < 0) {
        mLastError = mWriter->lastError();
        return false;
    }
    bool ok = true;
    if (mHeaderPending) {
        ok = mWriter->writeStringAttribute(fileTypeAttribute, dataFileTypeName, mDataFileId)
             && mWriter->writeStringAttribute(deviceAttribute, consoleType, mDataFileId);
        if (ok)
            mHeaderPending = false;
    }
    const hid_t traces = ok ? mWriter->createGroup(tracesGroup, mDataFileId) : -1;
    ok = ok && traces >= 0;

    // Columns already grown by this block, to be cut back if a later one fails.
    struct Grown
    {
        QByteArray path;
        hsize_t formerSize;
    };
    QList<Grown> grown;
    QMap<QString, bool> timeWritten;
    const QString source = headers.sourceRow.value(0);
    const QString sourceGroupName = Hdf5Writer::escapeName(source);
    const auto appendTracked = [&](hid_t group, const QString& groupPath, const QString& name, const cv::Mat& column,
                                   const QString& header) {
        hsize_t formerSize = 0;
        const bool appended = mWriter->appendData(group, name, column, header, &formerSize);
        if (appended)
            grown.append({(groupPath + QLatin1Char('/') + name).toUtf8(), formerSize});
        return appended;
    };

    for (int f = 1; ok && f < data.cols; ++f) {
        const QString label = Hdf5Writer::escapeName(headers.labelRow.value(f, QStringLiteral("Column %1").arg(f)));
        const QString name = Hdf5Writer::escapeName(headers.nameRow.value(f, QStringLiteral("Column %1").arg(f)));
        GroupCloser groups;
        const hid_t sourceGroup = mWriter->createEscapedGroup(source, traces);
        groups.ids << sourceGroup;
        const hid_t labelGroup = sourceGroup >= 0 ? mWriter->createEscapedGroup(label, sourceGroup) : -1;
        groups.ids << labelGroup;
        const hid_t timeGroupId = sourceGroup >= 0 ? mWriter->createEscapedGroup(timeGroup, sourceGroup) : -1;
        groups.ids << timeGroupId;
        if (labelGroup < 0 || timeGroupId < 0) {
            ok = false;
            break;
        }

        cv::Mat column = data.col(f).clone();
        if (label.contains(savingConstants::interleaveMarker)) {
            for (int r = 0; r < column.rows; ++r)
                if (std::isnan(column.at<double>(r)))
                    column.at<double>(r) = 0.0;
        }
        const QString timeName = Hdf5Writer::escapeName(
            label.contains(savingConstants::interleavedMarker)
                ? source + QLatin1Char('_') + label + timeDatasetSuffix
                : source + timeDatasetSuffix);
        if (label.contains(savingConstants::antennaMarker))
            timeWritten[timeName] = false;
        else if (!timeWritten.contains(timeName))
            timeWritten.insert(timeName, false);

        const QString sourcePath = QStringLiteral("/%1/%2").arg(tracesGroup, sourceGroupName);
        ok = appendTracked(labelGroup, sourcePath + QLatin1Char('/') + label, name, column, timeName);
        if (ok && !timeWritten.value(timeName)) {
            ok = appendTracked(timeGroupId, sourcePath + QLatin1Char('/') + timeGroup, timeName, data.col(0), timeName);
            timeWritten[timeName] = ok;
        }
    }
    if (!ok) {
        mLastError = mWriter->lastError();
        // Keep every column of the file at the same length: this block is written again later.
        for (const Grown& g : grown) {
            const hid_t dataset = H5Dopen2(mDataFileId, g.path.constData(), H5P_DEFAULT);
            if (dataset >= 0) {
                const hsize_t size[1] = {g.formerSize};
                H5Dset_extent(dataset, size);
                H5Dclose(dataset);
            }
        }
    }
    if (traces >= 0)
        H5Gclose(traces);
    // Closing writes what the library still holds: a failure here means the block is not on disk.
    if (H5Fclose(mDataFileId) < 0 && ok) {
        mLastError = QStringLiteral("the file could not be closed");
        ok = false;
    }
    mDataFileId = -1;
    return ok;
}

bool DataAsyncSaver::moveToFinalPath(const QString& tempFile, QString* movedTo)
{
    QString target = mFinalPath;
    if (QFileInfo::exists(target)) {
        // Never delete a file already there: the recording takes a free name beside it.
        target = freePathFor(mFinalPath);
        emit statusChanged(savingConstants::freeNameStatus.arg(QDir::toNativeSeparators(mFinalPath),
                                                               QDir::toNativeSeparators(target)),
                           0);
    }
    QFile file(tempFile);
    if (!file.rename(target)) {
        mLastError = file.errorString();
        return false;
    }
    *movedTo = target;
    return true;
}

void DataAsyncSaver::finishFile(const QString& tempFile, bool complete, bool shouldUpdateFileIdx)
{
    const bool dataFile = tempFile.contains(savingConstants::orvexExtension);
    QString movedTo;
    if (!complete) {
        int unsaved = 0;
        for (int i = mPending.size() - 1; i >= 0; --i) {
            if (mPending.at(i).tempFile != tempFile)
                continue;
            unsaved += mPending.at(i).data.rows;
            mPendingBytes -= qint64(mPending.at(i).data.total() * mPending.at(i).data.elemSize());
            mPending.removeAt(i);
        }
        QString text = savingConstants::finishFailedStatus.arg(QDir::toNativeSeparators(mFinalPath), mLastError,
                                                               QDir::toNativeSeparators(tempFile));
        if (unsaved > 0)
            text += savingConstants::unsavedSamplesText.arg(unsaved);
        emit statusChanged(text, 0);
    } else if (!moveToFinalPath(tempFile, &movedTo)) {
        emit statusChanged(savingConstants::renameFailedStatus.arg(QDir::toNativeSeparators(mFinalPath),
                                                                   QDir::toNativeSeparators(tempFile)),
                           0);
    } else {
        const double megabytes = double(QFileInfo(movedTo).size()) / bytesPerMegabyte;
        emit saveDone(savingConstants::savingDoneStatus, megabytes, movedTo, shouldUpdateFileIdx);
        if (!dataFile)
            mIndexUpdateSent = shouldUpdateFileIdx;
    }
    if (dataFile)
        mHeaderPending = true;
    emit reactivateAcquisition();
}
