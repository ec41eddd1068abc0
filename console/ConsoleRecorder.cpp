#include "console/ConsoleRecorder.h"

#include <QDebug>
#include <QFileInfo>
#include <QLocale>
#include <QMetaObject>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/HandOver.h"
#include "common/LogCategories.h"
#include "common/Prompt.h"
#include "common/TraceKinds.h"
#include "common/constants/ConsoleConstants.h"
#include "console/AbstractConsole.h"
#include "console/AbstractConsoleView.h"
#include "console/ConsoleWindowConstants.h"
#include "console/ConsoleWindowTexts.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/NoteViewer.h"
#include "datafile/HDF5ConsoleManager.h"
#include "datafile/RecordingJournal.h"
#include "datafile/SavingBacklog.h"
#include "datafile/SavingLag.h"
#include "datafile/SavingManager.h"
#include "datafile/SavingMenu.h"
#include "signals/AInGlobalSettings.h"
#include "usb/DataPingPong.h"
#include "usb/DataUSBStreamReceiver.h"

namespace
{
// The rows of a block that carry a time; a row without one holds no sample.
cv::Mat rowsWithTime(const cv::Mat& block)
{
    if (block.empty() || block.cols < 1)
        return cv::Mat(0, block.cols, CV_64F);
    int kept = 0;
    for (int r = 0; r < block.rows; ++r)
        kept += std::isnan(block.at<double>(r, 0)) ? 0 : 1;
    if (kept == block.rows)
        return block;
    cv::Mat result(kept, block.cols, CV_64F);
    int out = 0;
    for (int r = 0; r < block.rows; ++r)
        if (!std::isnan(block.at<double>(r, 0)))
            block.row(r).copyTo(result.row(out++));
    return result;
}

// The console block decimated by whole blocks of f rows: rows 0, f, 2f, ... of the first
// rows - rows mod f rows. The rows left over belong to no whole block and are not saved.
cv::Mat decimateWholeBlocks(const SavingManager& manager, const cv::Mat& block, int f)
{
    if (f <= 1)
        return block;
    const int whole = block.rows - block.rows % f;
    if (whole <= 0)
        return cv::Mat(0, block.cols, CV_64F);
    return manager.decimateMatrix(f, block.rowRange(0, whole));
}
} // namespace

int ConsoleRecorder::pointCount(const QSharedPointer<DataModel>& model)
{
    return model && model->getData() ? model->getData()->size() : 0;
}

double ConsoleRecorder::keyAt(const QSharedPointer<DataModel>& model, int index)
{
    return (model->getData()->constBegin() + index)->key;
}

// A child of its console, so that it follows the console to its thread; the console deletes it
// before its own end.
ConsoleRecorder::ConsoleRecorder(AbstractConsole& console)
    : QObject(&console), mConsole(console), mSavingBacklog(std::make_shared<SavingBacklog>(savingBacklogFloorValues))
{
    DataAsyncSaver::registerMetaTypes();
    initSavingManager();
    // Every block of a running recording counts until the saver takes it.
    connect(this, &ConsoleRecorder::sendSaveDataOverflowed, this,
            [this](cv::Mat data, DataAsyncSaver::savingHeaders, QString, QString) {
                mSavingBacklog->add(qint64(data.total()), DataAsyncSaver::backlogBytesOf(data));
                mHandedBlocks.push_back({qint64(data.total()), mSaverClock.elapsed()});
                mHandedItems += qint64(data.total());
            });
    mSaverClock.start();
}

ConsoleRecorder::~ConsoleRecorder()
{
    // The owner built it with a deleteLater deleter: releasing it schedules its deletion.
    mSavingManager.reset();
    // A saver on a saving thread goes with the thread's end; one without a thread is ours.
    if (mAsyncSaver && !mConsole.getSavingThread())
        mAsyncSaver->deleteLater();
}

AbstractConsoleView* ConsoleRecorder::view() const
{
    return mConsole.getConsoleView().data();
}

AbstractConsoleModel* ConsoleRecorder::consoleModel() const
{
    return mConsole.getModel().data();
}

void ConsoleRecorder::initSavingManager()
{
    mSavingManager = QSharedPointer<SavingManager>(new SavingManager(nullptr), &QObject::deleteLater);
    connect(mSavingManager.data(), &SavingManager::statusChanged, this,
            [this](const QString& message, int timeout) { emit mConsole.statusChanged(message, timeout); });
}

QStringList ConsoleRecorder::getTemporaryFilenames() const
{
    return {mTempFilename, mTempHDMIFilename, mTempAntenna1Filename, mTempAntenna2Filename};
}

void ConsoleRecorder::noteDroppedPackets(const QString& device, quint64 count, const QString& reason)
{
    const QString text = streamPacketsDroppedText.arg(device).arg(count).arg(reason);
    qWarning().noquote() << mConsole.getTabName() << text;
    mStreamDropNotes.insert(device, text);
    emit mConsole.statusChanged(text, 0);
}

void ConsoleRecorder::connectParts(AbstractConsoleView* view, AbstractConsoleModel* model)
{
    connect(view, &AbstractConsoleView::verifyTempFile, this, &ConsoleRecorder::initTemporaryFilename);
    connect(view, &AbstractConsoleView::exportData, this, &ConsoleRecorder::onExportAsked);
    connect(model, &AbstractConsoleModel::flushReceived, this, &ConsoleRecorder::onFlushReceived);
    connect(model, &AbstractConsoleModel::streamPacketsDropped, this, &ConsoleRecorder::noteDroppedPackets);
    connect(model, &AbstractConsoleModel::streamStartOffset, this, &ConsoleRecorder::noteStreamStartOffset);
}

void ConsoleRecorder::onExportAsked(const QString& filename)
{
    if (filename.isEmpty())
        mFinalExportQueued = true;
}

bool ConsoleRecorder::anyReceiverStreaming() const
{
    for (const auto& device : consoleModel()->getConsoleDevices()) {
        const auto receiver = device->getReceiver();
        if (receiver && !receiver->isFlushed())
            return true;
    }
    return false;
}


// ---- saver ---------------------------------------------------------------------------------

void ConsoleRecorder::initAsyncSaver()
{
    if (mAsyncSaver)
        return;
    mAsyncSaver = new DataAsyncSaver(nullptr);
    DataAsyncSaver* saver = mAsyncSaver.data();
    connect(saver, &DataAsyncSaver::saveConfig, &mConsole, &AbstractConsole::saveConfigurationToFile,
            Qt::QueuedConnection);
    connect(saver, &DataAsyncSaver::saveDone, this, &ConsoleRecorder::saveDone, Qt::QueuedConnection);
    // Every file a recording ends with is counted from its final block until the saver reports
    // it finished (done, failed or waiting for space, each reported once), so that a close waits
    // for it instead of ending the event loop under the queued blocks.
    connect(this, &ConsoleRecorder::saveData, this, [this] { ++mFinalSavesPending; });
    saver->setBacklog(mSavingBacklog);
    connect(this, &ConsoleRecorder::saveOrvexData, this,
            [this](cv::Mat, QString, DataAsyncSaver::savingHeaders, QSharedPointer<SavingProperties>, bool last,
                   QString) {
                if (last)
                    ++mFinalSavesPending;
            });
    connect(
        saver, &DataAsyncSaver::reactivateAcquisition, this,
        [this] {
            if (mFinalSavesPending > 0)
                --mFinalSavesPending;
            reactivateAcquisition();
        },
        Qt::QueuedConnection);
    connect(
        saver, &DataAsyncSaver::statusChanged, this,
        [this](const QString& message, int timeout) { emit mConsole.statusChanged(message, timeout); }, Qt::QueuedConnection);
    connect(this, &ConsoleRecorder::saveData, saver, &DataAsyncSaver::saveData, Qt::QueuedConnection);
    connect(this, &ConsoleRecorder::saveOrvexData, saver, &DataAsyncSaver::saveOrvexData, Qt::QueuedConnection);
    connect(this, &ConsoleRecorder::sendSaveDataOverflowed, saver, &DataAsyncSaver::saveDataOverflowed,
            Qt::QueuedConnection);
    if (const QSharedPointer<QThread> thread = mConsole.getSavingThread()) {
        connect(thread.data(), &QThread::finished, saver, &QObject::deleteLater);
        handOver::moveToThread(saver, thread.data());
    } else {
        saver->moveToThread(QObject::thread());
    }
}

QStringList ConsoleRecorder::makeTemporaryFilenames(const SavingProperties& properties, const QTime& time)
{
    const QString stamp = time.toString(QStringLiteral("hhmmsszzz"));
    const QString extension = savingConstants::savingFileExtensions.value(properties.extension);
    QStringList names;
    for (const char* prefix : {"temp_", "tempHDMI_", "tempAntenna1_", "tempAntenna2_"})
        names << properties.folder + QLatin1Char('/') + QLatin1String(prefix) + properties.fileName + stamp + extension;
    return names;
}

namespace
{
// The temporary names of a recording that starts now. Two recordings never write one file: the
// consoles of a Start All start in the same millisecond with the same folder and name, and
// a file of that name (or its journal) may be left from an earlier run. A name is taken once
// in this program's life, and the program runs once per account, so what is on disk and what
// this set holds are every name in use. A start time that is taken moves on by a millisecond,
// so the name keeps its form (the recovery reads the name and the time back out of it).
QStringList takeFreeTemporaryFilenames(const SavingProperties& properties, const QTime& time)
{
    static QMutex lock;
    static QSet<QString> taken;
    const QMutexLocker locker(&lock);
    const auto inUse = [](const QString& name) {
        return taken.contains(name) || QFileInfo::exists(name) || QFileInfo::exists(RecordingJournal::journalPathFor(name));
    };
    for (int ms = 0;; ++ms) {
        const QStringList names = ConsoleRecorder::makeTemporaryFilenames(properties, time.addMSecs(ms));
        if (std::none_of(names.cbegin(), names.cend(), inUse)) {
            for (const QString& name : names)
                taken.insert(name);
            return names;
        }
    }
}
} // namespace

void ConsoleRecorder::initTemporaryFilename()
{
    const auto properties = view()->getSavingProperties();
    const QStringList names = takeFreeTemporaryFilenames(properties ? *properties : SavingProperties(), QTime::currentTime());
    mTempFilename = names.at(0);
    mTempHDMIFilename = names.at(1);
    mTempAntenna1Filename = names.at(2);
    mTempAntenna2Filename = names.at(3);
}

void ConsoleRecorder::prepareAcquisition(bool record)
{
    mStreamStartOffsets.clear();
    mStreamSamplingRates.clear();
    mStreamDropNotes.clear();
    mTempFilename.clear();
    mTempHDMIFilename.clear();
    mTempAntenna1Filename.clear();
    mTempAntenna2Filename.clear();
    for (const auto& device : consoleModel()->getConsoleDevices())
        device->resetAcquisition();
    mIsRecording = false;
    mSavedUpTo.clear();
    mBlocksSentThisRecording = false;
    mSavingBacklog->resetCounts();
    if (record) {
        // Queued like every block after it: the saver may still be busy with the last file.
        if (mAsyncSaver)
            QMetaObject::invokeMethod(mAsyncSaver.data(), "resetForNewAcquisition", Qt::QueuedConnection);
        mIsRecording = true;
        mEndingForLag = false;
        // Samples go to the file (and its journal) as they arrive, not when they leave the
        // display: a recording cut short loses at most the last interval.
        if (!mArrivalTimer) {
            mArrivalTimer = new QTimer(this);
            mArrivalTimer->setInterval(arrivalSaveIntervalMs);
            connect(mArrivalTimer, &QTimer::timeout, this, [this] {
                if (!mIsRecording)
                    mArrivalTimer->stop();
                else
                    saveArrivedSamples();
            });
        }
        mArrivalTimer->start();
        mRecordingTime.start();
        if (!mRecordingClock) {
            mRecordingClock = new QTimer(this);
            mRecordingClock->setInterval(1000);
            connect(mRecordingClock, &QTimer::timeout, this, &ConsoleRecorder::updateRecordingStatus);
        }
        mRecordingClock->start();
    }
    updateRecordingStatus();
}

void ConsoleRecorder::updateRecordingStatus()
{
    // The recording clock may tick once more after the window deleted the view with its widgets.
    if (!mConsole.hasLiveView()) {
        if (mRecordingClock)
            mRecordingClock->stop();
        return;
    }
    if (!mIsRecording) {
        if (mRecordingClock)
            mRecordingClock->stop();
        view()->showRecordingStatus(QString());
        return;
    }
    // What reached the files, and the samples still held for the next block (a value each).
    qint64 bytes = 0;
    for (const QString& file : getTemporaryFilenames())
        if (!file.isEmpty())
            bytes += QFileInfo(file).size();
    for (const auto& model : getSavingDataModels())
        if (model && model->getData())
            bytes += qint64(model->getData()->size()) * qint64(sizeof(double));
    const qint64 seconds = mRecordingTime.elapsed() / 1000;
    const QString elapsed = QStringLiteral("%1:%2:%3")
                                .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                                .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                                .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    QString status =
        consoleWindowTexts::recordingStatusText.arg(elapsed, QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat));

    // A slow or hung disk: the samples wait in memory, which grows while it lasts. Said past a
    // few seconds; past the backlog's bound the recording ends as a Stop would end it, rather
    // than take the machine's memory (and every other instrument's recording) with it.
    const SavingLag lag = savingLag();
    const ::savingLag::Verdict verdict =
        ::savingLag::check(*mSavingBacklog, mSaverClock.elapsed(), lag.seconds, lag.bytes, lag.heldBytes, &mEndingForLag);
    if (!verdict.notice.isEmpty()) {
        status += QStringLiteral("; ") + verdict.notice;
        // Refreshed each second; gone by itself once saving caught up.
        emit mConsole.statusChanged(verdict.notice, ::savingLag::noticeTimeoutMs);
    }
    view()->showRecordingStatus(status);
    if (!verdict.stopText.isEmpty()) {
        const QString said = verdict.stopText;
        qCWarning(lcConsole) << said;
        QTimer::singleShot(0, this, [this, said] {
            // Stopped first: the end never waits on the message.
            if (mIsRecording)
                mConsole.stop(false);
            emit mConsole.statusChanged(said, 0);
            Prompt::warning(view(), ::savingLag::stopTitle, said);
        });
    }
}

ConsoleRecorder::SavingLag ConsoleRecorder::savingLag()
{
    SavingLag lag;
    Models models = getSavingDataModels();
    const int consoleModels = models.size();
    // The headstages' streams wait in their traces as well, from their first saved block on.
    for (const auto& model : consoleModel()->getDataModels())
        if (model && isHeadstageModel(model) && mSavedUpTo.contains(model.data()) && !models.contains(model))
            models << model;
    const QVector<int> from = unsavedPositions(models);
    for (int i = 0; i < models.size(); ++i) {
        const qint64 waiting = qint64(pointCount(models.at(i))) - from.at(i);
        if (waiting > 0)
            lag.heldBytes += waiting * qint64(sizeof(QCPGraphData));
    }
    if (consoleModels > 0) {
        const auto& reference = models.first();
        const int count = pointCount(reference);
        if (count > from.first()) {
            const auto saved = mSavedUpTo.constFind(reference.data());
            const double since = saved != mSavedUpTo.constEnd() ? saved.value() : keyAt(reference, from.first());
            lag.seconds = std::max(0.0, keyAt(reference, count - 1) - since);
        }
    }
    // The blocks the saver took are the oldest handed over: what is left is the newest blocks
    // of the values still queued.
    const qint64 queued = mSavingBacklog->queuedItems();
    while (!mHandedBlocks.empty() && mHandedItems - mHandedBlocks.front().items >= queued) {
        mHandedItems -= mHandedBlocks.front().items;
        mHandedBlocks.pop_front();
    }
    if (queued > 0 && !mHandedBlocks.empty())
        lag.seconds = std::max(lag.seconds, double(mSaverClock.elapsed() - mHandedBlocks.front().atMs) / 1000.0);
    lag.bytes = lag.heldBytes + mSavingBacklog->queuedBytes();
    return lag;
}

// ---- recording -----------------------------------------------------------------------------

ConsoleRecorder::Models ConsoleRecorder::getSavingDataModels() const
{
    Models list;
    list << sortDataModels(consoleModel()->getDataModelsForDevice(nsConsoleDevices::AnalogIn));
    list << consoleModel()->getDataModelsForDevice(nsConsoleDevices::DigitalIO);
    list << consoleModel()->getDataModelsForDevice(nsConsoleDevices::AnalogOut);
    return list;
}

bool ConsoleRecorder::dataModelLessThan(const QSharedPointer<DataModel>& a, const QSharedPointer<DataModel>& b)
{
    using namespace nsTraceKinds;
    static const QList<int> order{Lockin, Arithmetic, Mean, Sequential, Physical};
    const int ra = order.indexOf(a->getGraphType());
    const int rb = order.indexOf(b->getGraphType());
    if (ra != rb)
        return ra < rb;
    const int type = a->getGraphType();
    if (type == Sequential || type == Arithmetic || type == Mean || type == Lockin)
        return a->getReferenceIndex() < b->getReferenceIndex();
    return false;
}

ConsoleRecorder::Models ConsoleRecorder::sortDataModels(const Models& models)
{
    QMap<int, Models> groups;
    for (const auto& model : models) {
        if (!model || model->getGraphType() == nsTraceKinds::Filtered)
            continue;
        groups[model->getChannelIndex()].prepend(model); // newest first
    }
    Models sorted;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        std::stable_sort(it->begin(), it->end(), &ConsoleRecorder::dataModelLessThan);
        sorted << *it;
    }
    return sorted;
}

cv::Mat ConsoleRecorder::buildSavingMatrix(const QMap<int, cv::Mat>& matrices, const Models& models)
{
    int rows = 0;
    for (const cv::Mat& block : matrices)
        rows += block.rows;
    cv::Mat result(rows, models.size() + 1, CV_64F, cv::Scalar(std::numeric_limits<double>::quiet_NaN()));
    int next = 0;
    const cv::Mat console = matrices.value(-1);
    if (!console.empty()) {
        // Value column k of the console block belongs to the k-th model that is not
        // de-interleaved.
        QVector<int> columns;
        for (int i = 0; i < models.size(); ++i)
            if (models.at(i)->getGraphType() != nsTraceKinds::Mean)
                columns << i + 1;
        for (int r = 0; r < console.rows; ++r) {
            result.at<double>(r, 0) = console.at<double>(r, 0);
            for (int k = 1; k < console.cols && k - 1 < columns.size(); ++k)
                result.at<double>(r, columns.at(k - 1)) = console.at<double>(r, k);
        }
        next = console.rows;
    }
    for (auto it = matrices.cbegin(); it != matrices.cend(); ++it) {
        if (it.key() < 0)
            continue;
        const int column = it.key(); // 1-based position in the list
        const cv::Mat& block = it.value();
        for (int r = 0; r < block.rows; ++r) {
            result.at<double>(next + r, 0) = block.at<double>(r, 0);
            if (column < result.cols && block.cols > 1)
                result.at<double>(next + r, column) = block.at<double>(r, 1);
        }
        next += block.rows;
    }
    return result;
}

double ConsoleRecorder::latestTimeOfFirstPoints(const Models& models, int m)
{
    double latest = 0.0;
    for (const auto& model : models) {
        if (!model || model->getGraphType() == nsTraceKinds::Mean)
            continue;
        const int n = std::min(m, pointCount(model));
        if (n > 0)
            latest = std::max(latest, keyAt(model, n - 1));
    }
    return latest;
}

int ConsoleRecorder::removalState() const
{
    return (mIsRecording ? 1 : 0) | (mShouldSaveData ? 2 : 0) | (mConsole.isStarted() ? 4 : 0);
}

void ConsoleRecorder::requestRemoval(int n)
{
    const int state = removalState();
    if (!mRemovalTimer) {
        mRemovalTimer = new QTimer(this);
        mRemovalTimer->setSingleShot(true);
        mRemovalTimer->setInterval(removalIntervalMs);
        connect(mRemovalTimer, &QTimer::timeout, this, [this] {
            const int pending = std::exchange(mPendingRemoval, 0);
            if (pending <= 0 || mPendingRemovalState != removalState())
                return;
            removeData(pending);
            mRemovalTimer->start();
        });
    }
    if (mRemovalTimer->isActive()) {
        if (mPendingRemovalState != state)
            mPendingRemoval = 0;
        mPendingRemoval = std::max(mPendingRemoval, n);
        mPendingRemovalState = state;
        return;
    }
    removeData(n);
    mRemovalTimer->start();
}

void ConsoleRecorder::removeData(int nbOfDataToRemove)
{
    if (shouldSaveData()) {
        const auto properties = view()->getSavingProperties();
        if (properties && properties->decimationEnabled && nbOfDataToRemove < properties->decimationFactor)
            return;
        // The saved samples leave their buffers with the block (saveDataAndRemove).
        saveDataAndRemove(nbOfDataToRemove);
        return;
    }
    removeProcessedData(nbOfDataToRemove);
}

QString ConsoleRecorder::savingDeviceText() const
{
    const QString name = nsHDF5::deviceTypeNames.value(mConsole.getSavingDeviceType());
    return mConsole.isDemo() ? DataAsyncSaver::demoDeviceText(name) : name;
}

void ConsoleRecorder::emitRecordedBlocks(const QMap<int, cv::Mat>& matrices, const Models& models)
{
    mBlocksSentThisRecording = true;
    const QString consoleType = savingDeviceText();
    if (mTempFilename.contains(savingConstants::orvexExtension)) {
        for (auto it = matrices.cbegin(); it != matrices.cend(); ++it) {
            const cv::Mat block = rowsWithTime(mSavingManager->sortRowsByTime(it.value()));
            if (block.rows == 0)
                continue;
            emit sendSaveDataOverflowed(block, dataFileHeaders(models, it.key()), mTempFilename, consoleType);
        }
        return;
    }
    cv::Mat matrix = buildSavingMatrix(matrices, models);
    matrix = mSavingManager->mergeRowsWithSameTime(mSavingManager->sortRowsByTime(matrix));
    emit sendSaveDataOverflowed(matrix, csvHeaders(models), mTempFilename, consoleType);
}

void ConsoleRecorder::saveDataAndRemove(int n)
{
    if (!mSavingManager)
        initSavingManager();
    if (mTempFilename.isEmpty())
        initTemporaryFilename();
    if (savingBacklogFull()) {
        // Nothing new is taken; the display lets only saved samples go.
        trimSavedSamples(getSavingDataModels(), n);
        return;
    }
    const RecordedBlock block = takeRecordedBlock(n);
    if (block.nothingBuffered) {
        reactivateAcquisition();
        return;
    }
    if (!block.matrices.isEmpty())
        emitRecordedBlocks(block.matrices, block.models);
}

QVector<int> ConsoleRecorder::unsavedPositions(const Models& models) const
{
    // By time, not by count: whatever trims a buffer's front, the first unsaved point is the
    // first one after the last saved time.
    QVector<int> from(models.size(), 0);
    for (int i = 0; i < models.size(); ++i) {
        const auto& model = models.at(i);
        const auto saved = mSavedUpTo.constFind(model.data());
        if (!model || !model->getData() || saved == mSavedUpTo.constEnd())
            continue;
        const auto data = model->getData();
        const auto first = std::upper_bound(data->constBegin(), data->constEnd(), QCPGraphData(saved.value(), 0.0),
                                            [](const QCPGraphData& a, const QCPGraphData& b) { return a.key < b.key; });
        from[i] = int(first - data->constBegin());
    }
    return from;
}

ConsoleRecorder::RecordedBlock ConsoleRecorder::takeRecordedBlock(int n)
{
    RecordedBlock result;
    if (!mSavingManager)
        initSavingManager();
    result.models = getSavingDataModels();
    const Models& models = result.models;
    const auto properties = view()->getSavingProperties();
    const bool decimation = properties && properties->decimationEnabled;
    const int f = decimation ? std::max(1, properties->decimationFactor) : 1;

    // Every sample that arrived since the last block goes to the file now; the buffers keep
    // them for the display, which lets its oldest n go below.
    const QVector<int> from = unsavedPositions(models);
    QVector<int> taken;
    QMap<int, cv::Mat> matrices =
        mSavingManager->getSavingMatrices(models, std::numeric_limits<int>::max(), &taken, &from);
    if (matrices.isEmpty()) {
        bool empty = true;
        for (const auto& model : models)
            empty = empty && pointCount(model) == 0;
        result.nothingBuffered = empty;
        trimSavedSamples(models, n);
        return result;
    }
    // A block shorter than whole decimation blocks (a trace that lags, as a demodulation does)
    // is cut to whole blocks; what is left waits for the next one.
    const int rows = matrices.value(-1).rows;
    if (decimation && rows % f != 0) {
        if (rows < f) {
            trimSavedSamples(models, n);
            return result;
        }
        matrices = mSavingManager->getSavingMatrices(models, rows - rows % f, &taken, &from);
    }
    if (decimation)
        matrices[-1] = mSavingManager->decimateMatrix(f, matrices.value(-1));

    // Exactly the samples the block covers count as saved.
    for (int i = 0; i < models.size() && i < taken.size(); ++i) {
        if (taken.at(i) > 0)
            mSavedUpTo.insert(models.at(i).data(), keyAt(models.at(i), from.at(i) + taken.at(i) - 1));
    }
    trimSavedSamples(models, n);
    result.matrices = matrices;
    return result;
}

void ConsoleRecorder::trimSavedSamples(const Models& models, int n)
{
    if (n <= 0 || models.isEmpty())
        return;
    // The display's oldest n samples go, by the time of the first plain trace's n-th one; a
    // sample not yet in the file never leaves its buffer.
    QSharedPointer<DataModel> reference = models.first();
    for (const auto& model : models)
        if (model && model->getGraphType() == nsTraceKinds::Physical) {
            reference = model;
            break;
        }
    const int count = std::min(n, pointCount(reference));
    if (count <= 0)
        return;
    const double cut = std::min(keyAt(reference, count - 1), keptHistoryBound(reference));
    if (!std::isfinite(cut))
        return;
    for (const auto& model : models) {
        const auto saved = mSavedUpTo.constFind(model.data());
        if (model && saved != mSavedUpTo.constEnd())
            model->removeDataBefore(std::min(cut, saved.value()));
    }
    // Traces of the console channels that are shown but never saved (filtered ones) follow.
    // The headstages' traces have clocks of their own and are cut with their own streams.
    const double savedCut = std::min(cut, mSavedUpTo.value(reference.data(), -1.0));
    for (const auto& model : consoleModel()->getDataModels()) {
        if (!model || models.contains(model) || isHeadstageModel(model))
            continue;
        model->removeDataBefore(savedCut);
    }
}

void ConsoleRecorder::saveArrivedSamples()
{
    if (!mIsRecording || !shouldSaveData())
        return;
    if (!mSavingManager)
        initSavingManager();
    if (mTempFilename.isEmpty())
        initTemporaryFilename();
    if (savingBacklogFull())
        return;
    const RecordedBlock block = takeRecordedBlock(0);
    if (!block.matrices.isEmpty())
        emitRecordedBlocks(block.matrices, block.models);
}

bool ConsoleRecorder::savingBacklogFull()
{
    mSavingBacklog->setRate(recordedValuesPerSecond());
    if (!mSavingBacklog->isFull())
        return false;
    if (mSavingBacklog->heldBack() == 0)
        qCWarning(lcConsole) << "the saver is behind (at least" << mSavingBacklog->maxItems() << "values or"
                             << mSavingBacklog->maxBytes() << "bytes wait): the samples stay in their traces";
    mSavingBacklog->countHeldBack(mSaverClock.elapsed());
    return true;
}

double ConsoleRecorder::traceRate(const QSharedPointer<DataModel>& model, double fallback)
{
    const int n = pointCount(model);
    if (n >= 2) {
        const double span = keyAt(model, n - 1) - keyAt(model, 0);
        if (span >= 1.0)
            return double(n - 1) / span;
    }
    return fallback;
}

double ConsoleRecorder::recordedValuesPerSecond() const
{
    const Models models = getSavingDataModels();
    if (models.isEmpty())
        return 0.0;
    const double boxRate = mConsole.globalSettings().analogIn()->getAcquisitionRate();
    const auto properties = view()->getSavingProperties();
    const double f = properties && properties->decimationEnabled ? std::max(1, properties->decimationFactor) : 1;
    double values = boxRate / f; // the console's time column
    for (const auto& model : models) {
        if (!model)
            continue;
        // A de-interleaved trace keeps its own time column and is never decimated; it has a
        // value per phase of at least two, so at most half the box's rate.
        if (model->getGraphType() == nsTraceKinds::Mean)
            values += 2.0 * traceRate(model, boxRate / 2.0);
        else
            values += traceRate(model, boxRate) / f;
    }
    return values;
}

qint64 ConsoleRecorder::estimatedRecordingBytesPerHour() const
{
    const auto properties = view()->getSavingProperties();
    const bool dataFile = !properties || properties->extension == 0;
    // A data file stores doubles and journals them until the end; CSV text takes about
    // twelve characters a value.
    const double bytesPerValue = dataFile ? 2.0 * sizeof(double) : 12.0;
    return qint64(recordedValuesPerSecond() * bytesPerValue * 3600.0);
}

double ConsoleRecorder::keptHistoryBound(const QSharedPointer<DataModel>& model) const
{
    // A device asks for its oldest n points to go when it takes in a block, and the request is
    // handled after the blocks queued behind it: after a stall, a run of requests, each counted
    // before the next blocks came, would together take far more than n, down into the history
    // the device keeps. What the model holds beyond that history now bounds every cut.
    if (!model)
        return std::numeric_limits<double>::infinity();
    for (const auto& device : consoleModel()->getConsoleDevices()) {
        const auto streaming = qSharedPointerDynamicCast<StreamingConsoleDevice>(device);
        if (!streaming || !streaming->getDataPingPong() || !streaming->getDataModels().contains(model))
            continue;
        const int beyond = pointCount(model) - streaming->getDataPingPong()->getPointsToKeep();
        if (beyond < 1)
            return -std::numeric_limits<double>::infinity();
        return keyAt(model, beyond - 1);
    }
    return std::numeric_limits<double>::infinity();
}

bool ConsoleRecorder::isHeadstageModel(const QSharedPointer<DataModel>& model)
{
    const int device = model ? model->getDeviceIdentifier() : -1;
    return device == nsConsoleDevices::Hdmi || device == nsConsoleDevices::Antenna1
           || device == nsConsoleDevices::Antenna2;
}

void ConsoleRecorder::removeProcessedData(int n)
{
    const Models stream = consoleModel()->getDataModels();
    if (stream.isEmpty() || !stream.first())
        return;
    const int m = std::min(n, pointCount(stream.first()));
    const double t = std::min(latestTimeOfFirstPoints(stream, m), keptHistoryBound(stream.first()));
    if (!(t > 0.0) || !std::isfinite(t))
        return;
    for (const auto& model : stream)
        if (model && model->getDeviceIdentifier() != nsConsoleDevices::Hdmi)
            model->removeDataBefore(t);
}

// ---- end of a recording --------------------------------------------------------------------

void ConsoleRecorder::onFlushReceived()
{
    view()->replotAll();
    for (const auto& device : consoleModel()->getConsoleDevices()) {
        const auto receiver = device->getReceiver();
        if (!receiver || receiver->isFlushed())
            continue;
        if (device->getDeviceIdentifier() == nsConsoleDevices::Hdmi)
            receiver->startFinalFlushTimer();
        return;
    }
    if (std::exchange(mEndAfterFlush, false))
        endClosing();
    else if (mIsRecording)
        end();
    else
        reactivateAcquisition();
}

void ConsoleRecorder::end()
{
    if (!mIsRecording)
        return;
    mIsRecording = false;
    updateRecordingStatus();
    view()->saveDataForRecord();
}

void ConsoleRecorder::endForClose(std::function<void()> released)
{
    mReleasedAtClose = std::move(released);
    // Ended now, the streams still arriving would be cut short; the close waits for the end
    // (the recording is in progress until then), never for ever.
    if (mIsRecording && anyReceiverStreaming()) {
        mEndAfterFlush = true;
        QTimer::singleShot(closeFlushWaitMs, this, [this] {
            if (std::exchange(mEndAfterFlush, false))
                endClosing();
        });
        return;
    }
    endClosing();
}

void ConsoleRecorder::endClosing()
{
    if (const auto released = std::exchange(mReleasedAtClose, nullptr))
        released();
    end();
}

void ConsoleRecorder::reactivateAcquisition()
{
    view()->blockView(false, nullptr);
}

void ConsoleRecorder::saveDone(QString done, double fileSize, QString newName, bool shouldUpdateFileIdx)
{
    bool streamRecordWritten = true;
    if (newName.contains(QStringLiteral(".csv"))) {
        writeNotesFile(newName);
    } else {
        HDF5ConsoleManager manager(mConsole.getSavingDeviceType(), mConsole.globalSettings());
        const bool writable = manager.isWritableDataFile(newName);
        if (!view()->getNoteViewer()->getNotes().isEmpty()) {
            if (writable)
                manager.writeNotes(newName, view()->getNoteViewer()->getNotes());
            else
                writeNotesFile(newName);
        }
        if (writable)
            streamRecordWritten = manager.saveStreamRecordToDataFile(newName, mStreamStartOffsets, mStreamSamplingRates,
                                                                     mStreamDropNotes.values());
        else
            streamRecordWritten = mStreamStartOffsets.isEmpty() && mStreamSamplingRates.isEmpty()
                                  && mStreamDropNotes.isEmpty();
    }
    emit mConsole.statusChanged(done.arg(newName, QString::number(fileSize, 'f', 3)), 3000);
    // The samples are whole; what places or qualifies them is not, and the user is told so.
    if (!streamRecordWritten)
        emit mConsole.statusChanged(streamRecordNotWrittenText.arg(newName), 0);
    if (shouldUpdateFileIdx)
        emit view()->changeIdxForFileName();
}

void ConsoleRecorder::writeNotesFile(const QString& fileName)
{
    if (view()->getNoteViewer()->getNotes().isEmpty())
        return;
    const QFileInfo info(fileName);
    const QString noteFile = QStringLiteral("%1/%2_note.orvex").arg(info.absolutePath(), info.completeBaseName());
    HDF5ConsoleManager manager(mConsole.getSavingDeviceType(), mConsole.globalSettings());
    manager.writeNotesFile(noteFile, view()->getNoteViewer()->getNotes());
}

// ---- export and final save -----------------------------------------------------------------

ConsoleRecorder::ExportTarget ConsoleRecorder::makeExportTarget(const QString& filename) const
{
    ExportTarget target;
    // The saver reads a record of its own.
    target.properties = SavingProperties::copyOf(view()->getSavingProperties());
    SavingProperties& properties = *target.properties;
    target.temporaryFiles = getTemporaryFilenames();
    target.dataFile = properties.extension == 0 || mTempFilename.contains(savingConstants::orvexExtension);
    if (!filename.isEmpty()) {
        // An export goes to the file the user named, in the format of its suffix; the
        // recording settings stay as they are.
        const QFileInfo chosen(filename);
        const QString suffix = chosen.suffix().toLower();
        properties.folder = chosen.absolutePath();
        if (suffix == QStringLiteral("orvex") || suffix == QStringLiteral("csv")) {
            properties.fileName = chosen.completeBaseName();
            properties.extension = suffix == QStringLiteral("csv") ? 1 : 0;
        } else {
            properties.fileName = chosen.fileName();
        }
        properties.fileIndex = -1;
        properties.replaceExisting = true;
        target.dataFile = properties.extension == 0;
        target.temporaryFiles = takeFreeTemporaryFilenames(properties, QTime::currentTime());
    } else if (target.dataFile) {
        // A recording that began as a data file ends as one, under the data file's extension.
        properties.extension = 0;
    }
    return target;
}

QList<QPair<int, cv::Mat>> ConsoleRecorder::getExportBlocks(const Models& models, const SavingProperties& properties,
                                                           bool unsavedOnly)
{
    if (!mSavingManager)
        initSavingManager();
    const QVector<int> from = unsavedOnly ? unsavedPositions(models) : QVector<int>();
    QMap<int, cv::Mat> matrices = mSavingManager->getExportMatrices(models, unsavedOnly ? &from : nullptr);
    if (properties.decimationEnabled && matrices.contains(-1))
        matrices[-1] = decimateWholeBlocks(*mSavingManager, matrices.value(-1), properties.decimationFactor);
    QList<QPair<int, cv::Mat>> blocks;
    for (auto it = matrices.cbegin(); it != matrices.cend(); ++it) {
        const cv::Mat block = rowsWithTime(it.value());
        if (block.rows > 0)
            blocks.append({it.key(), block});
    }
    return blocks;
}

DataAsyncSaver::savingHeaders ConsoleRecorder::dataFileHeaders(const Models& models, int key) const
{
    if (key >= 0)
        return {mSavingManager->buildDeinterleavedLabelRow(models, key),
                mSavingManager->buildDeinterleavedTimeHeaderRow(models, key),
                mSavingManager->buildDeinterleavedSourceRow()};
    Models consoleColumns;
    for (const auto& model : models)
        if (model->getGraphType() != nsTraceKinds::Mean)
            consoleColumns << model;
    return {mSavingManager->buildGraphNamesRow(consoleColumns), mSavingManager->buildConsoleTimeHeaderRow(models),
            mSavingManager->buildSourceRow(models)};
}

cv::Mat ConsoleRecorder::buildCsvMatrix(const QList<QPair<int, cv::Mat>>& blocks, const Models& models) const
{
    QMap<int, cv::Mat> laid;
    for (const auto& block : blocks)
        laid.insert(block.first, block.second);
    const cv::Mat matrix = buildSavingMatrix(laid, models);
    return mSavingManager->mergeRowsWithSameTime(mSavingManager->sortRowsByTime(matrix));
}

DataAsyncSaver::savingHeaders ConsoleRecorder::csvHeaders(const Models& models) const
{
    return {mSavingManager->buildChannelLabelsRow(models), mSavingManager->buildTimeHeaderRow(models), QStringList()};
}

void ConsoleRecorder::exportData(QString filename)
{
    if (filename.isEmpty())
        mFinalExportQueued = false;
    if (mTempFilename.isEmpty())
        initTemporaryFilename();
    mIsRecording = false;
    updateRecordingStatus();
    view()->blockView(true, nullptr);
    emit mConsole.statusChanged(savingDataPleaseWaitText, 0);

    const Models models = getSavingDataModels();
    const ExportTarget target = makeExportTarget(filename);
    const QString tempFile = target.temporaryFiles.value(0);
    // The end of a recording takes what is not in its file yet; an export takes every sample.
    const bool recordingEnd = filename.isEmpty();
    QList<QPair<int, cv::Mat>> blocks = getExportBlocks(models, *target.properties, recordingEnd);
    const bool blocksSent = recordingEnd && mBlocksSentThisRecording;
    mBlocksSentThisRecording = false;
    if (blocks.isEmpty() && !blocksSent) {
        reactivateAcquisition();
        emit mConsole.statusChanged(noDataToSaveText, 0);
        return;
    }

    const QString consoleType = savingDeviceText();
    if (target.dataFile) {
        // A recording whose samples all went out with its blocks still has its file finished.
        if (blocks.isEmpty())
            blocks.append({-1, cv::Mat(0, 1, CV_64F)});
        for (int i = 0; i < blocks.size(); ++i)
            emit saveOrvexData(mSavingManager->sortRowsByTime(blocks.at(i).second), tempFile,
                               dataFileHeaders(models, blocks.at(i).first), target.properties,
                               i + 1 == blocks.size(), consoleType);
    } else {
        emit saveData(buildCsvMatrix(blocks, models), tempFile, csvHeaders(models), target.properties);
    }
    mSavingManager.reset();
}
