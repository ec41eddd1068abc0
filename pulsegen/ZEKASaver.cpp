/*
 * Buffers the samples of the named channels in dataModels and writes them to a CSV or HDF5 file
 * while a recording runs. saveAndRemoveBufferedData adds each batch, hands new rows to the file
 * through writeNewRows, buildBlock and writeInOrder, then trims the buffers to the window. Blocks
 * that fail stay in the recording's pending list and are retried by a timer. saveRemainingData
 * flushes the rest, and finishRecording and finalizeFile rename the temporary file to its final
 * name. A recording is found by its temporary path and can outlive the next setSavingProperties
 * call. initDataModels must run before channels are named.
 */
#include "pulsegen/ZEKASaver.h"

#include <algorithm>

#include "common/CsvTime.h"
#include "common/Constants.h"
#include "common/constants/RecordingConstants.h"
#include "datafile/Hdf5GroupList.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/DataFileCheck.h"
#include "datafile/FileRename.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5Writer.h"
#include "datafile/SavingBacklog.h"
#include "datafile/RecordingFileDriver.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingMenu.h"
#include "pulsegen/HDF5ZEKAManager.h"
#include "pulsegen/ZEKAModel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcZekaSaver, "orvex.pulsegen.saver")

namespace
{
const QString timeHeader = QStringLiteral("Time(s)");
const QString dataGroup = QStringLiteral("Data");
const QString nothingRecordedStatus =
    QStringLiteral("Nothing was recorded: no named input channel delivered a sample, so no file was written (%1).");
const QString savingResumedStatus = QStringLiteral("Saving resumed: %1 is written again.");
const QString noFileChosenReason = QStringLiteral("no recording file was chosen");

// Size of the cell data: 1000 rows of 5 doubles give 40000 bytes. pendingBytes is counted with it
// on keeping and on removal, so both sides must use the same measure.
qint64 bytesOf(const cv::Mat& matrix)
{
    return qint64(matrix.total()) * qint64(matrix.elemSize());
}

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// Queued signals look argument types up by name, so the shared pointer is registered under two
// names. The constructor calls this for each saver; registering the same type again changes
// nothing.
void ZEKASaver::registerMetaTypes()
{
    registerZEKAMetaTypes();
    qRegisterMetaType<QSharedPointer<SavingProperties>>("SavingProperties");
    qRegisterMetaType<QSharedPointer<SavingProperties>>("QSharedPointer<SavingProperties>");
    qRegisterMetaType<nsZEKA::Mode>("nsZEKA::Mode");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    registerZEKADecoderMetaTypes();
}

QList<QSharedPointer<ZEKASettings>> ZEKASaver::copySettings(const QList<QSharedPointer<ZEKASettings>>& settings)
{
    QList<QSharedPointer<ZEKASettings>> copies;
    for (const auto& record : settings) {
        // An empty entry stays in the list, because buildBlock looks settings up by channel number
        // and dropping one would shift the later channels.
        if (!record) {
            copies.append(QSharedPointer<ZEKASettings>());
            continue;
        }
        QSharedPointer<ZEKASettings> copy(new ZEKASettings(*record));
        // With no parent, the shared pointer is the copy's only owner; a parent would delete it a
        // second time.
        copy->setParent(nullptr);
        copies.append(copy);
    }
    return copies;
}

QSharedPointer<ZEKAGlobalSettings> ZEKASaver::copyGlobalSettings(const QSharedPointer<ZEKAGlobalSettings>& settings)
{
    if (!settings)
        return QSharedPointer<ZEKAGlobalSettings>();
    QSharedPointer<ZEKAGlobalSettings> copy(new ZEKAGlobalSettings(*settings));
    copy->setParent(nullptr);
    return copy;
}

ZEKASaver::ZEKASaver(QObject* parent) : QObject(parent), writer(new Hdf5Writer)
{
    registerMetaTypes();
    writer->setMinimumChunkRows(minimumChunkRows);
}

ZEKASaver::~ZEKASaver()
{
    for (auto& entry : recordings) {
        Recording& recording = *entry.second;
        if (!recording.pending.isEmpty()) {
            int rows = 0;
            for (const Block& block : recording.pending)
                rows += block.matrix.rows;
            qCCritical(lcZekaSaver) << rows << "recorded rows could not be written to" << recording.tempPath
                                    << "before the saver ended:" << recording.lastError;
        }
        releaseFile(recording);
    }
}

void ZEKASaver::initDataModels()
{
    const int n = nsZEKA::channelCount(deviceDescription.deviceKind);
    channelCount = n;
    dataModels.clear();
    for (int i = 0; i < n; ++i)
        dataModels.append(QSharedPointer<ZEKADataModel>(new ZEKADataModel));
    pointsToSave = 0;
    savedPoints = 0;
}

double ZEKASaver::samplingFrequency() const
{
    const int f = globalSettings ? globalSettings->getSamplingFrequencyHz() : 1000;
    if (f <= 0) {
        // A rate of 0 would make every block "full" and an empty window; keep the default.
        qCWarning(lcZekaSaver) << "sampling frequency" << f << "ignored, 1000 Hz used";
        return 1000.0;
    }
    return f;
}

// The window less 25 ms of rows, 25 rows at 1000 Hz. Trimming starts at a full window but cuts to
// this smaller count, so one trim makes room for about 25 ms of samples instead of recurring with
// each one.
double ZEKASaver::windowRows() const
{
    const double f = samplingFrequency();
    return windowSeconds * f - 0.025 * f;
}

int ZEKASaver::pendingRowCount() const
{
    int rows = 0;
    for (const auto& entry : recordings)
        for (const Block& block : entry.second->pending)
            rows += block.matrix.rows;
    return rows;
}

// A channel takes part in a recording when it has a name. The result keeps the order of
// dataModels, which buildBlock and buildHeaders both rely on to match columns with headers.
QList<QSharedPointer<ZEKADataModel>> ZEKASaver::namedModels(bool withPoints) const
{
    QList<QSharedPointer<ZEKADataModel>> named;
    for (const auto& model : dataModels)
        if (model && !model->getName().isEmpty() && (!withPoints || !model->getDataContainer()->isEmpty()))
            named.append(model);
    return named;
}

// ---------------------------------------------------------------------------------------------
// Hand-overs

void ZEKASaver::setSavingProperties(QSharedPointer<SavingProperties> savingProp)
{
    savingProperties = SavingProperties::copyOf(savingProp);
    // A recording that never got a row is forgotten; one that did stays until it is finished.
    if (Recording* previous = findRecording(tempFilePath)) {
        if (previous->rowsWritten == 0 && previous->pending.isEmpty() && !previous->finishing && previous->file < 0)
            forget(previous->tempPath);
    }
    updateFilePaths();
    pointsToSave = 0;
    savedPoints = 0;
}

void ZEKASaver::updateFilePaths()
{
    using namespace savingConstants;
    if (!savingProperties) {
        finalFilePath.clear();
        tempFilePath.clear();
        return;
    }
    const SavingProperties& p = *savingProperties;
    const QString extension = savingFileExtensions.value(p.extension);
    // The time down to milliseconds keeps temporary names, and so the keys of recordings, apart:
    // "run" at 14:05:09.123 becomes temp_run140509123. Both paths use the same folder, so
    // finishing is a rename within it.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("hhmmsszzz"));
    const QString tempName = QStringLiteral("temp_") + p.fileName + stamp;
    if (p.fileIndex < 0) {
        finalFilePath = savingFileNameNoIndexPattern.arg(p.folder, p.fileName, extension);
        tempFilePath = savingFileNameNoIndexPattern.arg(p.folder, tempName, extension);
    } else {
        const QString index = SavingMenu::formatFileIndex(p.fileIndex);
        finalFilePath = savingFileNamePattern.arg(p.folder, p.fileName, index, extension);
        tempFilePath = savingFileNamePattern.arg(p.folder, tempName, index, extension);
    }
}

void ZEKASaver::setZEKASettings(QList<QSharedPointer<ZEKASettings>> list, int nrOfChannels)
{
    settingsList = list;
    if (nrOfChannels >= 0)
        channelCount = nrOfChannels;
}

void ZEKASaver::setZEKAGlobalSettings(QSharedPointer<ZEKAGlobalSettings> settings)
{
    globalSettings = settings;
}

void ZEKASaver::setNewChannelForDataModelReceived(int channelIndex, nsZEKA::Mode mode, QString name)
{
    if (channelIndex < 0 || channelIndex >= dataModels.size()) {
        qCWarning(lcZekaSaver) << "channel" << channelIndex << "outside the" << dataModels.size() << "data models ignored";
        return;
    }
    const auto& model = dataModels.at(channelIndex);
    if (keepNameDuringRecording(channelIndex, name))
        return;
    model->setChannel(quint8(channelIndex));
    model->setMode(mode);
    model->setName(name);
    // A channel that lost its name keeps no samples: named again later, it starts afresh
    // instead of holding points from before that no longer line up with the others.
    if (name.isEmpty())
        model->clearData();
}

void ZEKASaver::setDataModelName(int channelIndex, QString name)
{
    if (channelIndex < 0 || channelIndex >= dataModels.size()) {
        qCWarning(lcZekaSaver) << "channel" << channelIndex << "outside the" << dataModels.size() << "data models ignored";
        return;
    }
    if (keepNameDuringRecording(channelIndex, name))
        return;
    dataModels.at(channelIndex)->setName(name);
    if (name.isEmpty())
        dataModels.at(channelIndex)->clearData();
}

bool ZEKASaver::keepNameDuringRecording(int channelIndex, const QString& name)
{
    // Taken off the list first: a new name cancels a removal put off earlier, and a repeated empty
    // name does not enter the channel twice. Returning true tells the caller to leave the model
    // alone.
    unnamedAtRecordingEnd.removeAll(channelIndex);
    // A dock closed during a recording takes its channel out of the display only: the file
    // keeps the columns it started with (a CSV file's rows keep the width of its header) and
    // the box's samples of that channel are still recorded. The name goes when the recording ends.
    if (!name.isEmpty() || !recordingRunning || dataModels.at(channelIndex)->getName().isEmpty())
        return false;
    unnamedAtRecordingEnd.append(channelIndex);
    qCInfo(lcZekaSaver) << "channel" << channelIndex + 1 << "stays in the recording until it ends";
    return true;
}

// Carries out the removals put off by keepNameDuringRecording. It must run after the last block is
// built, since buildBlock skips models without a name or points.
void ZEKASaver::endOfRecordingNames()
{
    recordingRunning = false;
    const QList<int> channels = unnamedAtRecordingEnd;
    unnamedAtRecordingEnd.clear();
    for (int c : channels) {
        dataModels.at(c)->setName(QString());
        dataModels.at(c)->clearData();
    }
}

void ZEKASaver::resetBuffers()
{
    endOfRecordingNames();
    for (const auto& model : dataModels)
        model->clearData();
    // While no row has been written, the next block counts as the first again, so the channel
    // configurations go into the data file with it.
    if (Recording* recording = findRecording(tempFilePath))
        if (recording->rowsWritten == 0)
            recording->isFirstBlock = true;
    pointsToSave = 0;
    savedPoints = 0;
}

// ---------------------------------------------------------------------------------------------
// Blocks

void ZEKASaver::saveAndRemoveBufferedData(GraphDataContainerVector dataVector, QString name, bool isRecording)
{
    // Releases the whole batch, counted over all channels, before any return: 4 channels of 50
    // samples are 200 points of 16 bytes, 3200 bytes.
    if (backlog) {
        qint64 n = 0;
        for (const auto& channel : dataVector)
            n += channel.size();
        backlog->release(n, n * qint64(sizeof(QCPGraphData)));
    }
    deviceName = name;
    if (isRecording)
        recordingRunning = true;
    const double f = samplingFrequency();
    const qint64 full = qint64(windowSeconds) * qint64(f);

    int counted = 0;
    int fullCount = 0;
    const int models = dataModels.size();
    for (const auto& model : dataModels) {
        if (model->getName().isEmpty())
            continue;
        const int c = model->getChannel();
        // Each channel's buffer drops what left the window at a moment of its own (a copy of
        // its window), never all of them in one batch.
        const int window = int(std::min<qint64>(full, 1 << 28));
        // For a window of 10000 and 4 models the second argument is 5000, 6250, 7500 and 8750 for
        // channels 0 to 3. The cap of 1 << 28 on the window keeps the sum within int, and the
        // product is formed in 64 bits.
        model->setWindow(window, window / 2 + int(qint64(window) * std::min<int>(c, models) / (2 * std::max(models, 1))));
        if (c < dataVector.size())
            model->addData(dataVector.at(c));
        ++counted;
        // A channel named late is short for a while, and the trim below waits until each named
        // channel holds a full window.
        if (model->getDataContainer()->size() >= full)
            ++fullCount;
    }
    // A recording's samples go to its file as they come (not once they leave the window), so
    // that a kill loses at most the last moment of it.
    if (isRecording && counted > 0)
        writeNewRows(currentRecording(), false);
    if (counted == 0 || fullCount != counted)
        return; // the block stays buffered

    // Rows that could not be written are kept with their file (writeInOrder), so the window
    // moves on and the plots stay bounded either way. Rows about to leave the window that were
    // not handed to the file yet (samples came faster than the writes) go to it first.
    if (isRecording) {
        Recording& recording = currentRecording();
        const auto models = namedModels(true);
        if (!models.isEmpty()) {
            const auto points = models.first()->getDataContainer();
            // k points are about to leave, and index k is the first that stays. If its key is
            // later than writtenUpTo, unwritten rows may be among those leaving, so the write is
            // forced; the bound keeps the index valid when k reaches the size.
            const qint64 k = qint64(double(points->size()) - windowRows());
            if (k >= 1 && (points->constBegin() + std::min<qint64>(k, points->size() - 1))->key > recording.writtenUpTo)
                writeNewRows(recording, true);
        }
    }
    removeSavedPoints(true);
}

void ZEKASaver::saveRemainingData(QString name)
{
    deviceName = name;
    Recording& recording = currentRecording();
    // Built before the models are cleared and the put-off names removed below; after that there is
    // nothing left to build from.
    Block block = buildBlock(recording.writtenUpTo);
    // Set before writing: if the write fails, retryPendingBlocks finishes only recordings marked
    // this way once their rows are out.
    recording.finishing = true;
    recording.finalPath = finalFilePath;
    if (block.matrix.rows > 0 && block.matrix.cols > 1) {
        // Progress counts cells without the time column: 500 rows of 5 columns are 2000 points.
        // lastPercent at -1 lets the first figure through.
        pointsToSave = double(block.matrix.rows) * double(block.matrix.cols - 1);
        savedPoints = 0;
        lastPercent = -1;
        block.finalFlush = true;
        writeInOrder(recording, &block);
    } else if (!recording.pending.isEmpty()) {
        writeInOrder(recording, nullptr);
    }
    removeSavedPoints(false);
    endOfRecordingNames();
    finishRecording(recording);
}

void ZEKASaver::removeSavedPoints(bool isBuffering)
{
    const double window = windowRows();
    bool trimmed = false;
    double cut = 0;
    for (const auto& model : namedModels(true)) {
        const auto container = model->getDataContainer();
        if (!isBuffering) {
            model->clearData();
            continue;
        }
        const int s = container->size();
        // With 10000 points and a window of 9975, k is 25: points 0 to 24 go and the key of point
        // 25 becomes the cut. A buffer shorter than the window gives k below 1 and loses nothing.
        const qint64 k = qint64(double(s) - window);
        qint64 i = qMin<qint64>(s, k);
        if (i < 1)
            i = 0;
        if (i >= s) {
            // Nothing of this model is inside the window.
            cut = (container->constEnd() - 1)->key + 1.0;
            model->clearData();
        } else {
            cut = (container->constBegin() + i)->key;
            model->removeDataBefore(cut);
        }
        trimmed = true;
    }
    if (isBuffering && trimmed)
        emit sendClearGraphDataBefore(cut);
}

// The first rows go out at once, without waiting for the interval. Later ones wait until a full
// write interval has gathered, which at 1000 Hz means 1000 rows per second of interval, unless now
// is set.
void ZEKASaver::writeNewRows(Recording& recording, bool now)
{
    const bool first = !std::isfinite(recording.writtenUpTo);
    if (!now && !first) {
        // Counted on the time column before any row is copied: this runs with every batch.
        const auto models = namedModels(true);
        int waiting = 0;
        for (const auto& model : models) {
            const QCPGraphDataContainer& times = *model->getDataContainer();
            // findBegin without range expansion gives the first key not below writtenUpTo, and the
            // loop passes keys equal to it: after 2.000 the count starts at 2.001. The longest
            // wait among the channels decides.
            auto from = times.findBegin(recording.writtenUpTo, false);
            while (from != times.constEnd() && !(from->key > recording.writtenUpTo))
                ++from;
            waiting = std::max(waiting, int(times.constEnd() - from));
        }
        if (double(waiting) < std::ceil(writeIntervalSeconds * samplingFrequency()))
            return;
    }
    const Block block = buildBlock(recording.writtenUpTo);
    if (block.matrix.rows <= 0 || block.matrix.cols <= 1)
        return;
    // Written, or kept with the file and written in order later: handed over either way.
    recording.writtenUpTo = block.matrix.at<double>(block.matrix.rows - 1, 0);
    writeInOrder(recording, &block);
}

// first + rows must stay within the points. The matrix is not initialized, so cells beyond the
// last point would hold arbitrary values.
cv::Mat ZEKASaver::makeColumn(const QCPGraphDataContainer& points, int first, int rows, bool keys) const
{
    cv::Mat column(rows, 1, CV_64F);
    auto it = points.constBegin() + first;
    for (int r = 0; r < rows && it != points.constEnd(); ++r, ++it)
        column.at<double>(r) = keys ? it->key : it->value;
    return column;
}

QStringList ZEKASaver::buildHeaders() const
{
    QStringList headers{timeHeader};
    for (const auto& model : namedModels(true))
        headers.append(model->getName());
    return headers;
}

// Returns the rows later than after, with the time in column 0 and one column per named model that
// has points; without such rows the matrix is empty, which callers test. headers, channels and
// configurations follow the same model order, the last two without an entry for the time.
ZEKASaver::Block ZEKASaver::buildBlock(double after) const
{
    Block block;
    block.deviceName = deviceName;
    const auto models = namedModels(true);
    if (models.isEmpty())
        return block;

    // The time column comes from the model holding the most points (all named models hold
    // the same keys once they have been named for a while; a channel named later holds only
    // the latest of them and gets empty cells before its first point).
    auto timeSource = models.first();
    for (const auto& model : models)
        if (model->getDataContainer()->size() > timeSource->getDataContainer()->size())
            timeSource = model;
    const QCPGraphDataContainer& times = *timeSource->getDataContainer();
    const int s = times.size();
    auto from = times.findBegin(after, false);
    while (from != times.constEnd() && !(from->key > after))
        ++from;
    const int first = int(from - times.constBegin());
    const int rows = s - first;
    if (rows <= 0)
        return block;

    block.matrix = cv::Mat(rows, models.size() + 1, CV_64F);
    makeColumn(times, first, rows, true).copyTo(block.matrix.col(0));
    for (int j = 0; j < models.size(); ++j) {
        const auto& model = models.at(j);
        const QCPGraphDataContainer& points = *model->getDataContainer();
        if (model == timeSource || points.size() == s) {
            makeColumn(points, first, rows, false).copyTo(block.matrix.col(j + 1));
        } else {
            // Aligned by key: a row whose time the model does not hold stays empty (NaN).
            auto it = points.findBegin(block.matrix.at<double>(0, 0), false);
            // Both key lists ascend, so the iterator moves forward only and one pass is enough.
            // With times 1.0, 1.1 and 1.2 and a channel holding only 1.2, the cells are NaN, NaN
            // and the value. The match is exact, so a sample needs the identical key in each
            // channel.
            for (int r = 0; r < rows; ++r) {
                const double key = block.matrix.at<double>(r, 0);
                while (it != points.constEnd() && it->key < key)
                    ++it;
                block.matrix.at<double>(r, j + 1) =
                    (it != points.constEnd() && it->key == key) ? it->value : std::numeric_limits<double>::quiet_NaN();
            }
        }
        const int channel = model->getChannel();
        block.channels.append(channel);
        // A channel beyond the settings list gets an empty pointer, so the positions still match
        // and its configuration is left out of the file.
        block.configurations.append(channel < settingsList.size() ? settingsList.at(channel)
                                                                  : QSharedPointer<ZEKASettings>());
    }
    block.headers = buildHeaders();
    return block;
}

// ---------------------------------------------------------------------------------------------
// Files

ZEKASaver::Recording* ZEKASaver::findRecording(const QString& tempPath)
{
    const auto it = recordings.find(tempPath);
    return it == recordings.end() ? nullptr : it->second.get();
}

ZEKASaver::Recording& ZEKASaver::currentRecording()
{
    if (Recording* existing = findRecording(tempFilePath))
        return *existing;
    auto recording = std::make_unique<Recording>();
    // The file's kind is fixed when it is started, so one file never mixes the two formats.
    recording->kind = (savingProperties && savingProperties->extension == 0) ? Kind::DataFile : Kind::Csv;
    recording->tempPath = tempFilePath;
    recording->finalPath = finalFilePath;
    // The map owns the recording through a pointer, so this reference stays valid when other
    // recordings are added; it ends with forget.
    Recording& reference = *recording;
    recordings[tempFilePath] = std::move(recording);
    return reference;
}

void ZEKASaver::forget(const QString& tempPath)
{
    const auto it = recordings.find(tempPath);
    if (it == recordings.end())
        return;
    // Bytes of dropped blocks leave the total too; otherwise the limit in keep would be reached
    // with less data held.
    for (const Block& block : it->second->pending)
        pendingBytes -= bytesOf(block.matrix);
    releaseFile(*it->second);
    // Callers pass the recording's own tempPath, which dies here, so the argument must not be used
    // after this line.
    recordings.erase(it);
}

// Rows must reach the file in time order, so older pending blocks go first and the first failure
// stops the run. With A and B pending and C new, a failure at B leaves B and C pending. The result
// is true when everything up to and including the new block was written.
bool ZEKASaver::writeInOrder(Recording& recording, const Block* block)
{
    const auto write = [this, &recording](const Block& b) {
        if (!recording.registered && !recording.tempPath.isEmpty()) {
            // Before its first row: a recording the program does not finish is found at the
            // next start.
            RecordingRecovery::registerRecording(recording.tempPath);
            recording.registered = true;
            emit recordingRegistered(recording.tempPath);
        }
        const bool ok = recording.kind == Kind::DataFile ? writeDataFileBlock(recording, b) : writeCsvBlock(recording, b);
        if (ok)
            recording.rowsWritten += b.matrix.rows;
        return ok;
    };

    bool ok = true;
    while (ok && !recording.pending.isEmpty()) {
        ok = write(recording.pending.first());
        if (ok) {
            pendingBytes -= bytesOf(recording.pending.first().matrix);
            recording.pending.removeFirst();
        }
    }
    if (block) {
        if (ok)
            ok = write(*block);
        if (!ok)
            keep(recording, *block);
    }

    // Only the change between working and failing is announced, not each failed retry.
    if (!ok && !recording.failing) {
        recording.failing = true;
        emit statusChanged(savingConstants::blockNotSavedStatus.arg(nativePath(recording.tempPath), recording.lastError), 0);
        emit sendSavingFailed(recording.tempPath, recording.lastError);
    } else if (ok && recording.failing) {
        recording.failing = false;
        emit statusChanged(savingResumedStatus.arg(nativePath(recording.tempPath)), 3000);
    }
    if (!recording.pending.isEmpty())
        scheduleRetry();
    return ok;
}

void ZEKASaver::keep(Recording& recording, const Block& block)
{
    const qint64 bytes = bytesOf(block.matrix);
    // A block that would exceed the limit is dropped as a whole and counted in lostRows; blocks
    // kept earlier stay.
    if (pendingBytes + bytes > maxPendingBytes) {
        recording.lostRows += block.matrix.rows;
        qCCritical(lcZekaSaver) << block.matrix.rows << "rows of" << recording.tempPath << "could not be kept";
        emit statusChanged(savingConstants::blocksLostStatus.arg(nativePath(recording.tempPath), recording.lastError,
                                                                 QString::number(recording.lostRows)),
                           0);
        return;
    }
    Block kept = block;
    // Copying a cv::Mat shares its data, so the clone gives the kept block cells of its own.
    kept.matrix = block.matrix.clone();
    recording.pending.append(kept);
    pendingBytes += bytes;
}

void ZEKASaver::scheduleRetry()
{
    if (!retryTimer) {
        retryTimer = new QTimer(this);
        retryTimer->setInterval(retryIntervalMs);
        connect(retryTimer, &QTimer::timeout, this, &ZEKASaver::retryPendingBlocks);
    }
    // Calling start on a running timer begins its interval anew; failing batches that come faster
    // than the interval would then put the retry off again and again.
    if (!retryTimer->isActive())
        retryTimer->start();
}

void ZEKASaver::retryPendingBlocks()
{
    // Paths are collected first because finishRecording can erase an entry from recordings, which
    // the loop below is still walking.
    QStringList finished;
    for (auto& entry : recordings) {
        Recording& recording = *entry.second;
        if (recording.pending.isEmpty())
            continue;
        if (writeInOrder(recording, nullptr) && recording.finishing)
            finished.append(recording.tempPath);
    }
    for (const QString& path : finished)
        if (Recording* recording = findRecording(path))
            finishRecording(*recording);
    if (retryTimer && pendingRowCount() == 0)
        retryTimer->stop();
}

void ZEKASaver::reportProgress()
{
    // The total is set for the final flush only, so blocks written while recording report nothing
    // and the division has a non-zero divisor. 500 of 2000 points give 25, and a repeated
    // percentage is not sent.
    if (pointsToSave <= 0)
        return;
    const int percent = int(std::lround(savedPoints / pointsToSave * 100.0));
    if (percent == lastPercent)
        return;
    lastPercent = percent;
    emit statusChanged(savingConstants::savingProgressStatus.arg(savedPoints / pointsToSave * 100.0, 0, 'f', 0), 0);
}

bool ZEKASaver::writeCsvBlock(Recording& recording, const Block& block)
{
    // Without a temporary name the final one is written directly.
    const QString path = recording.tempPath.isEmpty() ? recording.finalPath : recording.tempPath;
    if (path.isEmpty()) {
        recording.lastError = noFileChosenReason;
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append)) {
        recording.lastError = file.errorString();
        return false;
    }
    // The size before writing serves twice: 0 asks for the header line, and after a failure the
    // file is cut back to it. A failed first block therefore writes its header again next time.
    const qint64 former = file.size();

    QByteArray text;
    text.reserve(block.matrix.rows * block.matrix.cols * 12 + 64);
    if (former == 0) {
        text += (block.headers.join(savingConstants::csvSeparator) + savingConstants::csvLineEnd).toUtf8();
        recording.csvChannels = block.channels;
    } else if (recording.csvChannels.isEmpty()) {
        recording.csvChannels = block.channels;
    }
    // The header's channels, in its order, wherever the block holds them: a channel renamed
    // keeps its column, one named after the file began is not in it.
    QVector<int> columns;
    for (int channel : qAsConst(recording.csvChannels)) {
        // Column 0 is the time, hence the + 1. With a header for channels 0 and 2 and a block
        // holding 2 and 3, columns becomes -1 and 1: channel 0 stays empty, channel 2 is read from
        // column 1 and channel 3 is left out.
        const int j = block.channels.indexOf(channel);
        columns.append(j < 0 ? -1 : j + 1);
    }
    qint64 cells = 0;
    for (int r = 0; r < block.matrix.rows; ++r) {
        const double* row = block.matrix.ptr<double>(r);
        if (std::isnan(row[0]))
            continue;
        text += csvTime::field(row[0]);
        text += ',';
        for (int c : qAsConst(columns)) {
            if (c > 0 && c < block.matrix.cols && !std::isnan(row[c]))
                text += QByteArray::number(row[c], 'g', 9);
            // Empty cells still get their comma and their count, so later fields stay in their
            // column and gaps do not hold the progress back.
            text += ',';
            ++cells;
        }
        text += '\n';
    }

    const bool ok = file.write(text) == text.size() && file.flush();
    if (!ok) {
        // Taken before the resize, which can replace the file's error text.
        recording.lastError = file.errorString();
        // Back to the last whole line, so the block can be written again as a whole.
        file.resize(former);
        file.close();
        return false;
    }
    file.close();
    if (block.finalFlush)
        savedPoints += double(cells);
    reportProgress();
    return true;
}

bool ZEKASaver::writeDataFileBlock(Recording& recording, const Block& block)
{
    using namespace dataFileVocabulary;
    if (recording.tempPath.isEmpty()) {
        recording.lastError = noFileChosenReason;
        return false;
    }
    // After a good block the file is closed and the handle is -1, so the next block asks for it
    // again; after a failed one it is still open and the retry goes on through the same handle.
    if (recording.file < 0) {
        const hid_t access = recordingfile::createAccessList();
        recording.file = writer->createFile(recording.tempPath, access);
        if (access >= 0)
            H5Pclose(access);
        if (recording.file < 0) {
            recording.lastError = writer->lastError();
            return false;
        }
    }
    const hid_t file = recording.file;

    QList<DataAsyncSaver::GrownColumn> grown;
    // A demo device's name carries its mark, which becomes the root attribute "Demo".
    bool ok = DataAsyncSaver::writeDataFileHeader(*writer, file, block.deviceName);
    Hdf5GroupList closer;
    const hid_t data = ok ? writer->createGroup(dataGroup, file) : -1;
    closer.ids << data;
    ok = ok && data >= 0;

    const auto append = [&](hid_t group, const QByteArray& path, const QString& name, const cv::Mat& column,
                            const QString& header) {
        DataAsyncSaver::GrownColumn column_;
        column_.path = path;
        if (!writer->appendData(group, name, column, header, &column_.formerSize))
            return false;
        // The sizes before and after are noted per column for cutBack: a column of 5000 rows that
        // got 250 more is listed as 5000 and 5250, so a later failure can take it back to 5000.
        column_.newSize = column_.formerSize + hsize_t(column.rows);
        grown.append(column_);
        return true;
    };

    for (int i = 0; ok && i < block.matrix.cols; ++i) {
        const QString name = Hdf5Writer::escapeName(block.headers.value(i));
        const cv::Mat column = block.matrix.col(i).clone();
        if (i == 0) {
            const hid_t time = writer->createEscapedGroup(timeGroup, data);
            closer.ids << time;
            ok = time >= 0
                 && append(time, QStringLiteral("/%1/%2/%2").arg(dataGroup, timeGroup).toUtf8(), timeGroup, column,
                           timeGroup);
            continue;
        }
        const hid_t channel = writer->createEscapedGroup(name, data);
        closer.ids << channel;
        const hid_t traces = channel >= 0 ? writer->createGroup(tracesGroup, channel) : -1;
        closer.ids << traces;
        ok = channel >= 0 && traces >= 0;
        // The configuration goes in with the first good block, and a failure to write it is logged
        // without failing the block. Entry i - 1 belongs to column i, since the time column has
        // none.
        if (ok && recording.isFirstBlock) {
            const auto settings = block.configurations.value(i - 1);
            if (settings) {
                HDF5ZEKAManager manager(channelCount);
                if (!manager.saveChannelSettings(settings, channel))
                    qCWarning(lcZekaSaver) << "the configuration of" << name << "could not be written to"
                                           << recording.tempPath;
            }
        }
        // Passing the names to arg in one call substitutes them together, so a percent sign and
        // digit within a name are not taken for a further place.
        ok = ok && append(traces, QStringLiteral("/%1/%2/%3/%2").arg(dataGroup, name, tracesGroup).toUtf8(), name,
                          column, name);
    }
    QString error = ok ? QString() : writer->lastError();

    // Everything goes to disk before the file is closed: a close that fails leaves the library
    // with a file it can neither use nor let go.
    if (ok && H5Fflush(file, H5F_SCOPE_LOCAL) < 0) {
        ok = false;
        error = hdf5errors::lastErrorText();
    }
    QString systemReason;
    // Asked even after a successful flush: a failure noted here makes the block fail too, and its
    // reason replaces the HDF5 text.
    if (recordingfile::takeWriteFailure(file, &systemReason)) {
        ok = false;
        error = systemReason;
    }
    if (!ok) {
        // Every column back at the rows known written; the block is written again later through
        // the file still held open.
        DataAsyncSaver::cutBack(file, grown);
        recordingfile::takeWriteFailure(file, nullptr);
        recording.lastError = error.isEmpty() ? QStringLiteral("the data file could not be written") : error;
        return false;
    }
    // The groups go first: by default HDF5 keeps a file open as long as ids of objects in it are
    // open, even after H5Fclose.
    closer.close();
    if (H5Fclose(file) < 0)
        qCWarning(lcZekaSaver) << "closing" << recording.tempPath << "failed after a complete flush";
    recording.file = -1;
    // Cleared only after a complete write, so a failed first block offers the configuration again.
    recording.isFirstBlock = false;
    if (block.finalFlush)
        savedPoints += double(block.matrix.rows) * double(block.matrix.cols - 1);
    reportProgress();
    return true;
}

void ZEKASaver::releaseFile(Recording& recording)
{
    if (recording.file < 0)
        return;
    // When the flush fails or a write failure is on record, discardWrites is called ahead of the
    // close, in view of the failing close described in writeDataFileBlock.
    if (H5Fflush(recording.file, H5F_SCOPE_LOCAL) < 0 || recordingfile::takeWriteFailure(recording.file, nullptr))
        recordingfile::discardWrites(recording.file);
    H5Fclose(recording.file);
    recording.file = -1;
}

// ---------------------------------------------------------------------------------------------
// The end of a recording

void ZEKASaver::finishRecording(Recording& recording)
{
    if (!recording.pending.isEmpty()) {
        // Kept in memory and retried; the user learns where things stand now.
        emit statusChanged(recordingTexts::savingWaitsStatus.arg(nativePath(recording.tempPath), recording.lastError,
                                                                 QString::number(pendingRowCount())),
                           0);
        emit sendSavingFailed(recording.tempPath, recording.lastError);
        // endReported makes sendSavedAllData go out once per recording: here when rows are still
        // waiting, and then not again when the retry completes the file.
        if (!recording.endReported) {
            recording.endReported = true;
            emit sendSavedAllData();
        }
        return;
    }
    releaseFile(recording);
    if (recording.rowsWritten == 0 && !QFileInfo::exists(recording.tempPath)) {
        if (recording.registered)
            RecordingRecovery::unregisterRecording(recording.tempPath);
        emit statusChanged(nothingRecordedStatus.arg(nativePath(recording.finalPath)), 3000);
        // Read before forget destroys the recording.
        const bool reported = recording.endReported;
        forget(recording.tempPath);
        pointsToSave = 0;
        savedPoints = 0;
        if (!reported)
            emit sendSavedAllData();
        return;
    }
    // When the final name is taken, the recording stays in the map and the next step is a
    // finalizeFile call with the chosen name and answer.
    if (warnIfFinalFileExists(recording))
        return;
    finalizeFile(recording.finalPath, recording.tempPath, recording.replaceApproved);
}

bool ZEKASaver::warnIfFinalFileExists(Recording& recording)
{
    if (recording.finalPath.isEmpty() || !QFileInfo::exists(recording.finalPath))
        return false;
    recording.askedForFinalName = true;
    emit sendWarnFileExist(recording.finalPath, recording.tempPath);
    return true;
}

namespace
{
const char* const leftOverTimePath = "/Data/Time(s)/Time(s)";

// The columns of a recording's file: its time and every channel's values (not the
// configuration records).
herr_t collectDataset(hid_t, const char* name, const H5O_info_t* info, void* paths)
{
    // HDF5 gives the name relative to the visited group, so /Data/ is put in front. Returning 0
    // continues the visit.
    const QByteArray path = QByteArray("/Data/") + name;
    if (info->type == H5O_TYPE_DATASET && (path == leftOverTimePath || path.contains("/Traces/")))
        static_cast<QList<QByteArray>*>(paths)->append(path);
    return 0;
}

// One value of a one-dimensional double dataset.
bool readValueAt(hid_t dataset, hsize_t index, double* value)
{
    // The hyperslab limits the read to one cell, whatever the column's length. index must be below
    // the length; recoverLeftOver asks only when rows exist.
    const hid_t space = H5Dget_space(dataset);
    const hsize_t start[1] = {index};
    const hsize_t count[1] = {1};
    const hid_t memory = H5Screate_simple(1, count, nullptr);
    const bool ok = space >= 0 && memory >= 0 && H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr) >= 0
                    && H5Dread(dataset, H5T_NATIVE_DOUBLE, memory, space, H5P_DEFAULT, value) >= 0;
    if (memory >= 0)
        H5Sclose(memory);
    if (space >= 0)
        H5Sclose(space);
    return ok;
}

qint64 lengthOf(hid_t dataset)
{
    const hid_t space = H5Dget_space(dataset);
    if (space < 0)
        return -1;
    hsize_t size[1] = {0};
    // The dimension count is tested first, since size has room for one entry and a dataset of
    // higher rank would write past it. An empty column gives 0, an unreadable or other one -1.
    const bool oneDimension = H5Sget_simple_extent_ndims(space) == 1 && H5Sget_simple_extent_dims(space, size, nullptr) == 1;
    H5Sclose(space);
    return oneDimension ? qint64(size[0]) : -1;
}
} // namespace

bool ZEKASaver::isOwnLeftOver(const QString& tempFile)
{
    if (!tempFile.endsWith(savingConstants::orvexExtension) || !QFileInfo::exists(tempFile))
        return false;
    // A file left by a killed program is outside input: opened only once the checker read it.
    QString reason;
    if (!dataFileCheck::checkBeforeOpening(tempFile, &reason, QString::fromLatin1(dataFileCheck::recordingMode)))
        return false;
    hdf5errors::QuietErrors quiet;
    const hid_t file = H5Fopen(QFile::encodeName(tempFile).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return false;
    // H5Lexists needs each parent link to exist, so the path is tested step by step and && stops
    // at the first gap.
    const bool own = H5Lexists(file, "/Data", H5P_DEFAULT) > 0 && H5Lexists(file, "/Data/Time(s)", H5P_DEFAULT) > 0
                     && H5Lexists(file, leftOverTimePath, H5P_DEFAULT) > 0;
    H5Fclose(file);
    return own;
}

// Cuts all columns to a common length, reads the time span and moves the file to output. On
// failure error is set and the file stays at tempFile, where a second try can run: columns already
// of equal length are not touched. With no rows, firstTime and lastTime are not written.
bool ZEKASaver::recoverLeftOver(const QString& tempFile, const QString& output, double* firstTime, double* lastTime,
                                qint64* rows, QString* error)
{
    QString reason;
    if (!dataFileCheck::checkBeforeOpening(tempFile, &reason, QString::fromLatin1(dataFileCheck::recordingMode))) {
        *error = reason;
        return false;
    }
    hdf5errors::QuietErrors quiet;
    const hid_t file = H5Fopen(QFile::encodeName(tempFile).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (file < 0) {
        *error = QStringLiteral("it cannot be opened (%1)").arg(hdf5errors::lastErrorText());
        return false;
    }
    QList<QByteArray> paths;
    const hid_t data = H5Gopen2(file, "/Data", H5P_DEFAULT);
    if (data >= 0) {
        H5Ovisit(data, H5_INDEX_NAME, H5_ITER_NATIVE, collectDataset, &paths);
        H5Gclose(data);
    }
    // A kill between the columns of one block leaves some a block longer than the others:
    // every column is cut to the rows all of them hold.
    qint64 common = -1;
    bool ok = paths.contains(QByteArray(leftOverTimePath));
    for (const QByteArray& path : paths) {
        const hid_t dataset = H5Dopen2(file, path.constData(), H5P_DEFAULT);
        const qint64 length = dataset >= 0 ? lengthOf(dataset) : -1;
        if (dataset >= 0)
            H5Dclose(dataset);
        ok = ok && length >= 0;
        // With columns of 5250, 5250 and 5000 rows, common ends at 5000. One column without a
        // readable length makes the whole recovery fail.
        if (length >= 0)
            common = common < 0 ? length : std::min(common, length);
    }
    for (int i = 0; ok && i < paths.size(); ++i) {
        const hid_t dataset = H5Dopen2(file, paths.at(i).constData(), H5P_DEFAULT);
        const hsize_t size[1] = {hsize_t(common)};
        ok = dataset >= 0 && (lengthOf(dataset) == common || H5Dset_extent(dataset, size) >= 0);
        if (dataset >= 0)
            H5Dclose(dataset);
    }
    if (ok && common > 0) {
        const hid_t time = H5Dopen2(file, leftOverTimePath, H5P_DEFAULT);
        ok = time >= 0 && readValueAt(time, 0, firstTime) && readValueAt(time, hsize_t(common - 1), lastTime);
        if (time >= 0)
            H5Dclose(time);
    }
    ok = ok && H5Fflush(file, H5F_SCOPE_LOCAL) >= 0;
    if (!ok)
        *error = QStringLiteral("its columns cannot be read (%1)").arg(hdf5errors::lastErrorText());
    if (H5Fclose(file) < 0 && ok) {
        ok = false;
        *error = hdf5errors::lastErrorText();
    }
    if (!ok)
        return false;
    *rows = std::max<qint64>(0, common);
    int code = 0;
    if (!moveFile(tempFile, output, false, &reason, &code)) {
        *error = QStringLiteral("it cannot be moved to %1 (%2)").arg(nativePath(output), reason);
        return false;
    }
    return true;
}

// reason and code are set only on failure; code holds the system error number, which finalizeFile
// compares with EEXIST.
bool ZEKASaver::moveFile(const QString& from, const QString& to, bool replace, QString* reason, int* code)
{
    int error = 0;
    if (renameInOneStep(QFile::encodeName(from), QFile::encodeName(to), replace, &error))
        return true;
    *code = error;
    *reason = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

// Moves the temporary file to its final name, also for a path without an entry in recordings. The
// paths must stay by value: finishRecording passes members of the recording that forget destroys
// below.
void ZEKASaver::finalizeFile(QString finalPath, QString tempPath, bool replaceExisting)
{
    Recording* recording = findRecording(tempPath);
    if (recording) {
        recording->finalPath = finalPath;
        recording->replaceApproved = replaceExisting;
        recording->finishing = true;
        if (!recording->pending.isEmpty() && !writeInOrder(*recording, nullptr)) {
            finishRecording(*recording); // reports and waits for the retry
            return;
        }
        releaseFile(*recording);
    }
    if (!QFileInfo::exists(tempPath)) {
        const QString reason = QStringLiteral("%1 does not exist").arg(nativePath(tempPath));
        emit statusChanged(savingConstants::finishFailedStatus.arg(nativePath(finalPath), reason, nativePath(tempPath)),
                           0);
        emit sendSavingFailed(tempPath, reason);
    } else if (!replaceExisting && QFileInfo::exists(finalPath)) {
        // A new name that is taken too: ask again, nothing is moved.
        if (recording)
            recording->askedForFinalName = true;
        emit sendWarnFileExist(finalPath, tempPath);
        return;
    } else {
        // Read before the rename, after which nothing is left at tempPath. 5242880 bytes are shown
        // as 5.000.
        const qint64 size = QFileInfo(tempPath).size();
        QString reason;
        int code = 0;
        // Told of both paths before the rename; unregisterRecording follows only a successful one,
        // and both failing branches call this again with an empty name.
        RecordingRecovery::markMoving(tempPath, finalPath);
        if (moveFile(tempPath, finalPath, replaceExisting, &reason, &code)) {
            RecordingRecovery::unregisterRecording(tempPath);
            emit statusChanged(savingConstants::savingDoneStatus.arg(finalPath, QString::number(size / 1048576.0, 'f', 3)),
                               3000);
        } else if (code == EEXIST && !replaceExisting) {
            // A file of that name can appear between the test above and the rename. The question
            // goes out as above, and the recording stays in the map for the next call.
            RecordingRecovery::markMoving(tempPath, QString());
            if (recording)
                recording->askedForFinalName = true;
            emit sendWarnFileExist(finalPath, tempPath);
            return;
        } else {
            RecordingRecovery::markMoving(tempPath, QString());
            emit statusChanged(savingConstants::renameFailedStatus.arg(nativePath(finalPath), nativePath(tempPath)) +
                                   QStringLiteral(" (%1)").arg(reason),
                               0);
            emit sendSavingFailed(tempPath, reason);
        }
    }

    const bool reported = recording && recording->endReported;
    if (recording)
        forget(tempPath);
    pointsToSave = 0;
    savedPoints = 0;
    lastPercent = -1;
    // Also sent after a missing file or a failed move, so it marks the end of the recording, not
    // its success.
    if (!reported)
        emit sendSavedAllData();
}
