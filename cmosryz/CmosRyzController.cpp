/*
 * Ties the view, model, cameras, output box and saving thread of one photometry tab together.
 * Settings travel from the view through the model to the encoder and the cameras; frames come back
 * through the data feeds to onDataReady, which passes them to the model while recording and then
 * shows them. Chunks from the model are queued by onSaveDataChunk to the saving manager, which
 * lives on its own thread. A recording opens in beginRecording, outlasts a stop by a short drain
 * and is finished once in closeRecording. shutdown has to run before the members are deleted,
 * because it lets the saver finish and joins its thread.
 */
#include "cmosryz/CmosRyzController.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzModel.h"
#include "cmosryz/CmosRyzRecordingTable.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzView.h"
#include "cmosryz/DataFeed.h"
#include "common/ConsoleIcons.h"
#include "common/Constants.h"
#include "common/Prompt.h"
#include "common/WarningBox.h"
#include "datafile/DiskForecast.h"
#include "datafile/RecordingRecovery.h"
#include "pulsegen/ZEKAChannelWidget.h"
#include "pulsegen/ZEKAUSBEncoder.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "common/LogCategories.h"
#include "common/HandOver.h"

Q_LOGGING_CATEGORY(lcCmosController, "orvex.cmosryz.controller")

namespace {
// Sizes both the decoder and sampleCounts, so a channel index from 0 to 7 is valid in either.
constexpr int outputChannels = 8;
constexpr int lightRunAfterConfigurationMs = 100;
constexpr int resetAfterStopMs = 50;
constexpr int resetAfterCycleMs = 500;
// Reply 18: byte 2 the count, byte 3 unused, then 6 bytes per sample.
constexpr int sampleHeaderBytes = 4;
// A full message is therefore 4 + 10 * 6 = 64 bytes long.
constexpr int maxSamplesPerMessage = 10;
} // namespace

// Queued signals and invokeMethod calls carry their arguments across threads by registered type
// name. Without the registration such a call fails at run time, not at compile time, so a type
// newly used as an argument between this thread and the saver belongs here too. Registering a type
// again for a second controller does no harm.
void CmosRyzController::registerMetaTypes()
{
    qRegisterMetaType<QVector<QVector<Contour>>>("QVector<QVector<Contour>>");
    qRegisterMetaType<QSharedPointer<CmosRyzData>>("QSharedPointer<CmosRyzData>");
    qRegisterMetaType<QList<QSharedPointer<CmosRyzData>>>("QList<QSharedPointer<CmosRyzData>>");
    qRegisterMetaType<QSharedPointer<CmosRyzSavingObject>>("QSharedPointer<CmosRyzSavingObject>");
    qRegisterMetaType<QSharedPointer<CmosRyzTraceTag>>("QSharedPointer<CmosRyzTraceTag>");
    qRegisterMetaType<QSharedPointer<CmosRyzSettings>>("QSharedPointer<CmosRyzSettings>");
    qRegisterMetaType<QSharedPointer<SavingProperties>>("QSharedPointer<SavingProperties>");
    qRegisterMetaType<QSharedPointer<TimeSeriesProperties>>("QSharedPointer<TimeSeriesProperties>");
    qRegisterMetaType<Contour>("Contour");
    qRegisterMetaType<cv::Mat>("cv::Mat");
    registerZEKADecoderMetaTypes();
}

// Puts the time down to the millisecond into the name, so that two starts with the same file name
// get different temporary files. Folder /data, name mouse1 and 14:05:09.123 give
// /data/temp_mouse1140509123 plus the extension.
QString CmosRyzController::temporaryFilenameFor(const SavingProperties& p, const QTime& time)
{
    return p.folder + QStringLiteral("/temp_") + p.fileName + time.toString(QStringLiteral("hhmmsszzz"))
        + savingConstants::savingFileExtensions.value(p.extension);
}

// Builds the parts first, then the saving thread, then the connections, and asks the view for its
// saving options last. The order matters: a signal emitted before its connection exists is lost.
CmosRyzController::CmosRyzController(ZEKADeviceDescription info, QObject* parent)
    : AbstractChannelController(parent), firmwareInfo(info)
{
    registerMetaTypes();

    model = new CmosRyzModel();
    view = new CmosRyzView(firmwareInfo);
    cameraServer = new CameraServer();
    timeSeriesProperties.reset(new TimeSeriesProperties());
    decoder.reset(new ZEKADecoder(outputChannels));
    sampleCounts = QVector<int>(outputChannels, 0);

    // Cameras already known now are added by hand, since cameraSerialsReady is connected only
    // further down.
    if (cameraServer->hasCameras())
        view->addCameraSerials(cameraServer->getCameraSerials());

    // The channels' frames would reach no box before the device controller connects us; the
    // configuration applied later sends them.
    encoder.reset(new NQLX8USBEncoder());

    savingThread = new QThread();
    handOver::finishedWith(savingThread);
    savingThread->setObjectName(QStringLiteral("CmosRyzSaver"));
    savingManager = new CmosRyzSavingManager();
    savingManager->setBacklog(savingBacklog);
    handOver::moveToThread(savingManager, savingThread);
    // The manager is deleted on its own thread once that thread ends. Nothing here may delete it
    // directly; shutdown just forgets the pointer.
    connect(savingThread, &QThread::finished, savingManager, &QObject::deleteLater);
    connect(savingThread, &QThread::started, savingManager, &CmosRyzSavingManager::initializeAsynSaver);
    connect(savingManager, &CmosRyzSavingManager::roisLoaded, view, &CmosRyzView::onLoadedRois);
    connect(savingManager, &CmosRyzSavingManager::saveDone, this, &CmosRyzController::saveDone);
    // The manager works on the saving thread, so its signals arrive here as queued events and the
    // dialogs they open run on the GUI thread.
    connect(savingManager, &CmosRyzSavingManager::warnFileExist, this, &CmosRyzController::warnFileExist);
    connect(savingManager, &CmosRyzSavingManager::fileError, this, [this](QString message) {
        // Plain text, shown as written: quotes and angle brackets in names stay what they are.
        Prompt::warning(view, tr("Recording"), Qt::convertFromPlainText(message, Qt::WhiteSpaceNormal));
    });
    savingThread->start(QThread::InheritPriority);
    // setPriority has an effect only on a running thread, so it follows start.
    savingThread->setPriority(QThread::TimeCriticalPriority);

    connect(view, &CmosRyzView::startPressed, this, &CmosRyzController::onStartPressed);
    connect(view, &CmosRyzView::sendTimeSeriesProperties, this, &CmosRyzController::onTimesSeriesPropertiesReceived);
    connect(view, &CmosRyzView::startTimeSeries, this, &CmosRyzController::onStartTimeSeries);
    connect(view, &CmosRyzView::verifyTempFile, this, &CmosRyzController::initTemporaryFilename);
    connect(view, &CmosRyzView::sendSavingProperties, this, &CmosRyzController::onSavingPropertiesReceived);
    connect(view, &CmosRyzView::exposureChanged, this, &CmosRyzController::onExposureChanged);
    connect(view, &CmosRyzView::gainChanged, this, &CmosRyzController::onGainChanged);
    connect(view, &CmosRyzView::partialScanChanged, this, &CmosRyzController::onPartialScanOffsetChanged);
    connect(view, &CmosRyzView::autoCenteredOffsetChanged, this, &CmosRyzController::onAutoCenterOffsetChanged);
    connect(view, &CmosRyzView::newCmosSettings, this, &CmosRyzController::onCmosSettingsChanged);
    connect(view, &CmosRyzView::saveSettingsClicked, this, &CmosRyzController::saveHDF5Configuration);
    connect(view, &CmosRyzView::loadSettingsClicked, this, &CmosRyzController::loadHDF5Configuration);
    connect(view, &CmosRyzView::askForAvailableSettings, this, &CmosRyzController::onAskForAvailableSettings);
    connect(view, &CmosRyzView::clearAllSettings, this, &CmosRyzController::clearSettings);
    connect(view, &CmosRyzView::sendStartChannel, this, &CmosRyzController::onStartChannelReceived);
    connect(view, &CmosRyzView::sendApplySettingsToModel, this, &CmosRyzController::onApplySettingsReceived);
    connect(view, &CmosRyzView::sendDeleteSettingsToModel, model, &CmosRyzModel::onDeleteSettingsReceived);
    connect(view, &CmosRyzView::sendEditedSettingsToModel, model, &CmosRyzModel::onEditedSettingsReceived);
    connect(view, &CmosRyzView::roiSet, this, &CmosRyzController::setRoi);
    connect(view, &CmosRyzView::changeRoi, this, &CmosRyzController::onChangeRoi);
    connect(view, &CmosRyzView::changeRoiScale, this, &CmosRyzController::onChangeRoiScale);
    connect(view, &CmosRyzView::removeRoi, this, &CmosRyzController::onRemoveRoi);
    connect(view, &CmosRyzView::clearRoi, this, &CmosRyzController::onClearRoi);
    connect(view, &CmosRyzView::saveRois, this, &CmosRyzController::onSaveRois);
    connect(view, &CmosRyzView::sendLoadRoisClicked, this, &CmosRyzController::onLoadRois);
    connect(view, &CmosRyzView::roiNameChange, savingManager, &CmosRyzSavingManager::setRoiNames);
    connect(view, &CmosRyzView::newTag, this, &CmosRyzController::onAddTag);
    // Both ways a chunk can come about, a full one from the model and the flush in closeRecording,
    // end in onSaveDataChunk through this connection.
    connect(model, &CmosRyzModel::saveDataChunk, this, &CmosRyzController::onSaveDataChunk);
    connect(model, &CmosRyzModel::translatedSettingsReady, this, &CmosRyzController::onTranslatedSettingsReady);
    connect(model, &CmosRyzModel::sendUptdatedZEKAsetting, this, &CmosRyzController::onUpdatedZEKASettings);
    connect(model, &CmosRyzModel::sendStartingDelayToCamera, cameraServer, &CameraServer::setCameraDelay);
    connect(model, &CmosRyzModel::sendNewSettingsToEncoder, this,
            &CmosRyzController::onSendNewZEKASettingsToEncoderReceived);
    connect(model, &CmosRyzModel::sendNewSettingsToView, view, &CmosRyzView::onNewZEKASettingReceived);
    connect(model, &CmosRyzModel::sendApplySettingsToView, view, &CmosRyzView::onApplySettingReceived);
    connect(model, &CmosRyzModel::enableCameraTwoSettings, view, &CmosRyzView::onSecondCameraSettingsVisible);
    connect(encoder.data(), &ZEKAUSBEncoder::sendEncodedUSBMessageSignal, this,
            &CmosRyzController::sendEncodedUSBMessageSignal);
    connect(cameraServer, &CameraServer::startSignal, this, &CmosRyzController::onStartSignalReceived);
    connect(cameraServer, &CameraServer::cameraSerialsReady, this, &CmosRyzController::onCameraSerialsReady);
    connect(cameraServer, &CameraServer::clearCameraSerials, view, &CmosRyzView::clearSerials);
    // The list is emptied when a camera is lost.
    connect(cameraServer, &CameraServer::clearCameraSerials, this,
            [this]() { onCameraLost(cameraServer->getLostCameraSerial()); });
    // Frames lost for a GUI thread that fell behind are said, not left as holes in the traces.
    connect(cameraServer, &CameraServer::framesDropped, this, [this](QString serial, qint64 total) {
        emit statusChanged(tr("Camera %1: %2 frame(s) dropped because the program fell behind the camera")
                               .arg(serial)
                               .arg(total),
                           5000);
    });
    connect(decoder.data(), &ZEKADecoder::newSamplingValuesAvailable, this,
            &CmosRyzController::onNewInputSamplesDataAvailable);

    if (cameraServer->hasCameras())
        view->setGainRange(cameraServer->getGainProperty());
    // Has to come after the connections: the answer, sendSavingProperties, gives the saver and the
    // model their first saving options.
    view->emitSavingProperties();
}

// Relies on shutdown having joined the saving thread, so that no saver work is left when the
// feeds, the camera server and the model go.
CmosRyzController::~CmosRyzController()
{
    shutdown();
    dataFeeds.clear();
    delete cameraServer;
    cameraServer = nullptr;
    delete model;
    model = nullptr;
    // A view no tab took over goes with the controller; a tab deletes its own.
    if (view && !view->parent())
        delete view.data();
}

// Order of the teardown: outputs off, last chunk queued, saver drained, feeds disconnected,
// cameras stopped, thread joined. The destructor calls it as well, so a second call returns at
// once. The blocking call in the middle needs the saver's event loop still running and must not be
// made from the saving thread, where it would wait for itself.
void CmosRyzController::shutdown()
{
    if (isShutDown)
        return;
    isShutDown = true;
    // There is no drain time here as there is in stopAll: frames still on their way from the
    // cameras are not waited for.
    if (started || timeSeriesRunning) {
        encoder->stopAll(model->getZEKAChannels());
        for (const auto& channel : model->getZEKAChannels())
            encoder->releaseTrigger(channel);
    }
    // What was collected reaches the saver, which closes the file before its thread ends.
    closeRecording();
    // What this thread set on the manager directly (under its lock) happens before the manager's
    // last work and its deletion on its own thread, which reach it as events.
    handOver::release(savingManager);
    // Queued work reaches the saver in order; the blocking call returns once all of it is done.
    QMetaObject::invokeMethod(savingManager, "finishRecording", Qt::BlockingQueuedConnection);
    decoder->stop();
    // A frame delivered during the teardown would otherwise run onDataReady on a half dismantled
    // controller.
    for (const auto& feed : qAsConst(dataFeeds))
        feed->disconnect(this);
    if (cameraServer)
        cameraServer->setLive(false);
    // quit ends the event loop and wait returns when the thread is done, by which time the
    // manager's deferred deletion has run. The thread object may be deleted only after that.
    savingThread->quit();
    savingThread->wait();
    handOver::joined(savingThread);
    delete savingThread;
    savingThread = nullptr;
    // Later calls test this pointer: startAll does nothing from here on, and onSaveDataChunk no
    // longer queues its chunk.
    savingManager = nullptr;
}

// Besides returning the view, takes the tab's name as its key in the disk forecast. The set-up
// runs when the name is new or has changed; an empty or unchanged name just returns the view.
QWidget* CmosRyzController::getView(QString viewName)
{
    // The disk forecast counts this tab's recordings: its frames at the camera's rate, each as
    // large as the camera's frames now.
    if (!viewName.isEmpty() && forecastKey != viewName) {
        // Addresses the entry of the old name, so it must come before forecastKey is overwritten.
        DiskForecast::instance().setFolder(forecastKey, QString());
        forecastKey = viewName;
        // Folder and rate are passed as functions and not as values, so each query sees the saving
        // options, frame rate and frame size of that moment.
        DiskForecast::instance().track(
            forecastKey, this,
            [this] {
                const auto properties = view ? view->getSavingProperties() : QSharedPointer<SavingProperties>();
                return properties ? properties->folder : QString();
            },
            [this] { return estimatedRecordingBytesPerHour(); });
        // Record asks whether the disk lasts the set hours at the recording's rate.
        view->setRecordStartCheck([self = QPointer<CmosRyzController>(this)] {
            // The view can outlive the controller when a tab owns it, hence the guarded pointer.
            // With the controller gone the check answers true and does not hold up the start.
            return !self || DiskForecast::instance().confirmStart(self->view, {self->forecastKey});
        });
    }
    return view.data();
}

// Multiplies frames per second, bytes per frame and 3600. At 100 frames per second with
// 2,000,000-byte frames and video on, that is 100 * 2,000,100 * 3600, about 720 GB an hour; with
// video off only the 100 bytes of the table row count, 36 MB an hour.
qint64 CmosRyzController::estimatedRecordingBytesPerHour() const
{
    const auto properties = view ? view->getSavingProperties() : QSharedPointer<SavingProperties>();
    const double fps = model ? model->getCameraFrameRate() : 0.0;
    // Written as !(fps > 0) so that a rate that is not a number is refused too; isfinite takes
    // care of infinity. A result of 0 means that no estimate can be made.
    if (!properties || !(fps > 0) || !std::isfinite(fps))
        return 0;
    // The stacks' pixels, and a table row of values a frame (about a hundred characters).
    const double frameBytes = (properties->saveVideo ? double(lastFrameBytes) : 0.0) + 100.0;
    // The cap on the rate keeps the product inside 64 bits for frames of up to about 2.5 GB.
    // Converting a larger double to qint64 would be undefined.
    return qint64(std::min(fps, 1e6) * frameBytes * 3600.0);
}

QIcon CmosRyzController::getTabIcon()
{
    return photometryConsoleIcon();
}

// ---- Starting and stopping

void CmosRyzController::onStartAllReceivedFromSummary(bool isStarted)
{
    if (view)
        view->toggleRecording(isStarted);
}

// Only passes the wish to the view. isRecording and started are set in onStartPressed, not here,
// and without a view nothing happens.
void CmosRyzController::start(bool synchro)
{
    Q_UNUSED(synchro)
    if (view)
        view->toggleRecording(true);
}

void CmosRyzController::stop(bool isClosing)
{
    Q_UNUSED(isClosing)
    if (view)
        view->toggleRecording(false);
}

// Also reads recording on a stop: stopAll schedules the end of the recording only while
// isRecording is true, so the caller passes the kind of run that is being stopped.
void CmosRyzController::onStartPressed(bool toggled, bool recording)
{
    // Both flags are set before startAll and stopAll, which read isRecording, and before the
    // delayed reconnectCameras, which reads started.
    isRecording = recording;
    started = toggled;
    if (toggled) {
        startAll();
    } else {
        // Arms the next run: the first start signal after this stop becomes its time zero.
        awaitingStartSignal = true;
        stopAll();
    }
}

// Switches the outputs without touching started or isRecording, so reconnectCameras and
// onCameraLost do not count this as a running acquisition.
void CmosRyzController::startAllToggle(bool isStarted)
{
    if (isStarted)
        startAll();
    else
        stopAll();
}

// Takes a snapshot of file name, base path and channel titles. Chunks are labelled from the
// snapshot, so a new temporary name or changed title in the view does not split a running
// recording over two files.
void CmosRyzController::beginRecording()
{
    // Makes a close timer left over from the previous recording recognisable as stale, see
    // stopAll.
    ++recordingGeneration;
    recordingOpen = true;
    recordingTemporaryFilename = temporaryFilename;
    recordingBasePath = view ? view->getBasePath() : QString();
    recordingChannelTitles = view ? view->getChannelDockTitles() : QStringList();
    const auto properties = view ? view->getSavingProperties() : QSharedPointer<SavingProperties>();
    // Without a temporary file name there is nothing to register for recovery, so the table counts
    // as not written.
    recordingTable = properties && cmosRecording::writesTable(*properties) && !recordingTemporaryFilename.isEmpty();
    // Invalid means that no frame has arrived yet; onDataReady registers the file and starts the
    // timer at the first one.
    sinceTableTouched.invalidate();
    // The drop message speaks of frames dropped in this recording, so the counts start again here,
    // together with the flag that allows one automatic stop per recording.
    savingBacklog->resetCounts();
    endingForDrops = false;
    DiskForecast::instance().recordingStarted(forecastKey);
    if (savingManager)
        savingManager->setDemo(isDemo());
    // Frames and tags left from before the start would otherwise go into this recording's first
    // chunk.
    model->clearPendingData();
    model->clearTags();
}

// May be called from the drain timer and from shutdown; whichever comes first does the work, the
// other finds recordingOpen false.
void CmosRyzController::closeRecording()
{
    if (!recordingOpen)
        return;
    // Cleared before the last chunk is handed over, so that onSaveDataChunk does not schedule
    // another stop if that chunk has to drop its frames.
    recordingOpen = false;
    DiskForecast::instance().recordingStopped(forecastKey);
    // Queued ahead of the last chunk. The saver handles its events in order and so knows the new
    // state when that chunk arrives.
    if (savingManager)
        QMetaObject::invokeMethod(savingManager, "setLastSave", Qt::QueuedConnection, Q_ARG(bool, false));
    // Every stop hands over a last chunk, also right after a full one: it carries the inputs and
    // tags collected since, and it finishes the files.
    if (model->pendingPackageCount() > 0)
        model->flushPendingData();
    else
        onSaveDataChunk({});
}

// Starts the outputs and, when isRecording is set, opens a recording first, so that its snapshot
// and empty buffers are in place before the first triggered frame. Also used for the short light
// run after a configuration.
void CmosRyzController::startAll()
{
    if (!savingManager)
        return;
    // The recording takes the saving options as they are now (the menu edits its record in place):
    // handed over before the start, so the saver's copy is the one the start sees.
    if (isRecording && view)
        savingManager->setSavingProperties(SavingProperties::copyOf(view->getSavingProperties()));
    QMetaObject::invokeMethod(savingManager, "setLastSave", Qt::QueuedConnection, Q_ARG(bool, true));
    if (isRecording) {
        model->startRecordingContainers();
        beginRecording();
    }
    const auto channels = model->getZEKAChannels();
    // The inversion is sent before the channels start; startCycleOutputs and
    // onStartChannelReceived keep the same order.
    encoder->encodeOutputInversion(channels);
    const auto global = view ? view->getGlobalSettings() : QSharedPointer<ZEKAGlobalSettings>();
    // Has to match the rate the box samples at: onNewInputSamplesDataAvailable later divides by it
    // to turn sample counts into seconds.
    if (global)
        decoder->setSamplingFrequency(global->getSamplingFrequencyHz());
    encoder->startAll(channels, global);
    emit startSignal(false);
    // Undoes the decoder->stop() of the previous stopAll.
    decoder->setStopped(false);
}

// Stops the outputs at once but leaves the recording open for recordingDrainMs. Feeds and cameras
// stay connected, so late frames still reach onDataReady and are recorded.
void CmosRyzController::stopAll()
{
    const auto channels = model->getZEKAChannels();
    encoder->stopAll(channels);
    for (const auto& channel : channels)
        encoder->releaseTrigger(channel);
    if (isRecording && recordingOpen) {
        // The frames triggered before the stop are still on their way from the cameras.
        const int generation = recordingGeneration;
        // The generation is compared because a new recording can start within the drain time. If
        // recording 3 is stopped and 4 begins before the timer fires, the timer holds 3, finds 4
        // and leaves the new recording alone.
        QTimer::singleShot(recordingDrainMs, this, [this, generation]() {
            if (generation == recordingGeneration)
                closeRecording();
        });
    }
    emit stopSignal(false);
    decoder->stop();
    stopDataFeeds();
    QTimer::singleShot(resetAfterStopMs, cameraServer, &CameraServer::resetForNewStart);
    // A camera found during the run had to wait for its end. The delay also lets onStartTimeSeries
    // clear timeSeriesRunning, which it does after stopAll returns and which reconnectCameras
    // tests.
    if (camerasToReconnect)
        QTimer::singleShot(resetAfterStopMs, this, &CmosRyzController::reconnectCameras);
}

void CmosRyzController::stopDataFeeds()
{
    for (const auto& feed : qAsConst(dataFeeds))
        feed->resetMasks();
}

void CmosRyzController::onStartSignalReceived()
{
    // Only the first signal after a stop sets the time. Later ones, as from the following cycles
    // of a time series, must not move it, since checkCycleEnd measures the whole series from this
    // point.
    if (awaitingStartSignal)
        startTimeMs = QDateTime::currentMSecsSinceEpoch();
    awaitingStartSignal = false;
}

void CmosRyzController::onTriggeringSignalReceived(QVector<quint8> msg)
{
    Q_UNUSED(msg)
}

// ---- Time series

void CmosRyzController::onTimesSeriesPropertiesReceived(QSharedPointer<TimeSeriesProperties> properties)
{
    if (properties)
        timeSeriesProperties = properties;
}

// Runs a time series as one recording with several cycles: startAll opens the recording for the
// first cycle, and the later ones switch just the outputs through stopCycle and nextCycle.
void CmosRyzController::onStartTimeSeries(bool isStarted)
{
    // Set before startAll and stopAll, so that the series is recorded and its recording closed
    // whatever the last normal run was.
    isRecording = true;
    started = isStarted;
    if (isStarted) {
        startAll();
    } else {
        awaitingStartSignal = true;
        stopAll();
    }
    timeSeriesRunning = isStarted;
    cycleActive = true;
    // The end of the first cycle, counted from the start signal; checkCycleEnd moves it on from
    // cycle to cycle.
    cycleEndMs = timeSeriesProperties->timeOnMs;
    if (!isStarted)
        currentCycle = 1;
}

// Called for frames that arrive in an active cycle, so a cycle ends with the first frame at or
// after its end time, not by a timer of its own.
void CmosRyzController::checkCycleEnd(qint64 elapsedMs)
{
    if (elapsedMs < cycleEndMs)
        return;
    // From here handleTimeSeriesData blanks the frames instead of recording them, until nextCycle
    // sets the flag again. After the last cycle no further one is scheduled.
    cycleActive = false;
    if (currentCycle >= timeSeriesProperties->numberOfSeries)
        return;
    stopCycle();
    // Each end lies one pause and one on-time after the last. With 10,000 ms on and 5,000 ms pause
    // the ends are 10,000, 25,000 and 40,000 ms. Adding to the planned end, not to the elapsed
    // time, keeps a late frame from shifting the following ends.
    cycleEndMs += timeSeriesProperties->timeOnMs + timeSeriesProperties->delayBetweenSeriesMs;
    QTimer::singleShot(resetAfterCycleMs, cameraServer, &CameraServer::resetForNewTimeSeriesSequenze);
    // A timer interval must not be negative, so a delay below zero starts the next cycle at the
    // next chance.
    QTimer::singleShot(qMax(0, timeSeriesProperties->delayBetweenSeriesMs), this, &CmosRyzController::nextCycle);
}

// Unlike stopAll, switches off the outputs alone: recording, decoder, feeds and cameras go on
// through the pause.
void CmosRyzController::stopCycle()
{
    const auto channels = model->getZEKAChannels();
    encoder->stopAll(channels);
    for (const auto& channel : channels)
        encoder->releaseTrigger(channel);
}

// Unlike startAll, opens no recording, so the cycles of a series share one file and one set of
// tags and buffers.
void CmosRyzController::startCycleOutputs()
{
    const auto channels = model->getZEKAChannels();
    encoder->encodeOutputInversion(channels);
    encoder->startAll(channels, view ? view->getGlobalSettings() : QSharedPointer<ZEKAGlobalSettings>());
}

void CmosRyzController::nextCycle()
{
    // The series may have been stopped during the pause while this call was already scheduled;
    // without the test the outputs would come on again after the stop.
    if (!timeSeriesRunning)
        return;
    startCycleOutputs();
    currentCycle += 1;
    cycleActive = true;
}

// ---- Output settings to the box

void CmosRyzController::onUpdatedZEKASettings(QList<QSharedPointer<ZEKASettings>> settingsList)
{
    const auto global = view ? view->getGlobalSettings() : QSharedPointer<ZEKAGlobalSettings>();
    for (const auto& settings : settingsList)
        encoder->encodeChannelSettings(settings, global);
    if (view)
        view->updateChannelStates(settingsList);
}

void CmosRyzController::onSendNewZEKASettingsToEncoderReceived(QSharedPointer<ZEKASettings> settings)
{
    encoder->encodeChannelSettings(settings, view ? view->getGlobalSettings() : QSharedPointer<ZEKAGlobalSettings>());
}

// Runs one channel by hand, outside a recording: neither started nor isRecording changes, and no
// recording is opened or closed.
void CmosRyzController::onStartChannelReceived(QSharedPointer<ZEKASettings> settings, bool isStarted)
{
    if (isStarted) {
        // Sends the inversion of the whole channel list, although a single channel is started.
        encoder->encodeOutputInversion(model->getZEKAChannels());
        encoder->startChannel(settings, view ? view->getGlobalSettings() : QSharedPointer<ZEKAGlobalSettings>());
        emit startSignal(false);
    } else {
        encoder->stopChannel(settings);
        encoder->releaseTrigger(settings);
        emit stopSignal(false);
    }
}

void CmosRyzController::onApplySettingsReceived(QSharedPointer<ZEKASettings> settings)
{
    model->onApplySettingsReceived(settings);
    // Queued, so chunks already waiting for the saver are handled before the flag changes.
    QMetaObject::invokeMethod(savingManager, "setIsCreateHeaders", Qt::QueuedConnection, Q_ARG(bool, true));
}

// With newChannel the configuration is opened, otherwise the states shown are refreshed. With no
// channels configured it does neither.
void CmosRyzController::onAskForAvailableSettings(bool newChannel)
{
    const auto channels = model->getZEKAChannels();
    if (channels.isEmpty() || !view)
        return;
    if (newChannel)
        view->openChannelConfiguration(channels);
    else
        view->updateChannelStates(channels);
}

// Dropping the feeds also keeps reconnectCameras from restarting cameras, as it needs at least one
// feed.
void CmosRyzController::clearSettings()
{
    model->clearSettings();
    dataFeeds.clear();
}

// ---- Input samples of the box

void CmosRyzController::handleInputSamplesMessage(const QVector<quint8>& message)
{
    // A message too short for its header is dropped; a count beyond what the message holds
    // decodes only the samples that are there (never zero-filled samples at time 0).
    if (message.size() < sampleHeaderBytes)
        return;
    // Counts whole samples only. A 22-byte message holds (22 - 4) / 6 = 3, so if it announces 5,
    // three are decoded; a remainder shorter than one sample is ignored.
    const int held = (message.size() - sampleHeaderBytes) / ZEKADecoder::bytesPerSample;
    // The smallest of the announced count, the count held and the maximum. That keeps the copy
    // below inside the message and lets the count fit the quint8 the decoder takes.
    const int n = qMin(qMin(int(message.at(2)), held), maxSamplesPerMessage);
    if (n <= 0)
        return;
    QVector<quint8> samples(n * ZEKADecoder::bytesPerSample);
    std::copy(message.cbegin() + sampleHeaderBytes, message.cbegin() + sampleHeaderBytes + samples.size(),
              samples.begin());
    decoder->decode(samples, quint8(n), message.at(3));
}

void CmosRyzController::onNewInputSamplesDataAvailable(GraphDataContainerVector newDataVector)
{
    if (!view)
        return;
    const auto global = view->getGlobalSettings();
    // At least 1, because it is a divisor below.
    const int divisor = qMax(1, decoder->getSamplingFrequency());
    // Docks and data are matched by the channel index in the dock's settings, not by the dock's
    // position, since the docks need not be in channel order.
    for (ZEKAChannelWidget* dock : view->getChannelDocks()) {
        const auto settings = dock->getSettings();
        if (!settings)
            continue;
        const int c = settings->getChannelIndex();
        // Outside input mode a channel's samples are used only when the global mode is not zero.
        const bool shown = settings->getMode() == nsZEKA::Input || (global && global->getGlobalMode() != 0);
        if (!shown || c < 0 || c >= newDataVector.size() || c >= sampleCounts.size())
            continue;
        const QCPGraphDataContainer& container = newDataVector.at(c);
        if (container.isEmpty())
            continue;
        // A key of zero or less marks the beginning of a new run, so the count of plotted samples
        // starts over with it.
        const double firstKey = container.constBegin()->key;
        if (firstKey <= 0)
            sampleCounts[c] = 0;
        // Samples are handed to the model whether or not they stay in the plot; onSaveDataChunk
        // takes them from there with the next chunk. Trimming the plot below loses nothing of the
        // recording.
        model->addSamples(container, c);
        dock->updatePlot(firstKey);
        sampleCounts[c] += container.size();
        // Trimming in large steps keeps it rare. At 100,000 counted samples and 1,000 samples per
        // second, 80,000 leave and 20,000 stay, so the plot keeps the 20 s before the newest key.
        if (sampleCounts[c] > maxPlottedSamples) {
            // The oldest 80 % leave: the plot keeps the time span of the samples still counted.
            const int m = int(0.8 * sampleCounts[c]);
            sampleCounts[c] -= m;
            const double lastKey = (container.constEnd() - 1)->key;
            dock->removeDataBefore(lastKey - double(sampleCounts[c]) / divisor);
        }
    }
}

// ---- New acquisition settings

void CmosRyzController::onCmosSettingsChanged(QSharedPointer<CmosRyzSettings> settings, bool isFullApply)
{
    // Missing settings are treated like invalid ones. The check comes before anything is changed,
    // so a refusal leaves the view, the bin factor and the model as they were.
    const QString refusal = settings ? settings->validationError() : tr("No acquisition settings.");
    if (!refusal.isEmpty()) {
        // A partial change that is refused is dropped without a message; only a full apply tells
        // the user.
        if (isFullApply)
            showAcquisitionError(QStringLiteral("Not able to apply"), refusal);
        return;
    }
    if (isFullApply) {
        if (view)
            view->applyCmosSettings(settings);
        // Compared before the new factor is stored, otherwise the answer would be true each time.
        // Going from 2 to 4 gives false, 4 to 4 gives true; refreshRois gets the answer once the
        // cameras are set up.
        binFactorUnchanged = settings->getBinFactor() == binFactor;
        binFactor = settings->getBinFactor();
    }
    if (view && savingManager)
        savingManager->setVideoNames(view->getVideoTabNames());
    // The work goes on in onTranslatedSettingsReady when the model signals that its translation is
    // done.
    model->translateSettings(settings, isFullApply);
}

void CmosRyzController::onTranslatedSettingsReady()
{
    if (!cameraServer->hasCameras()) {
        qCDebug(lcCmosRyz).noquote() << Q_FUNC_INFO << "NO CAMERAS DETECTED";
        return;
    }
    // The cameras are halted while settings and feeds are exchanged, so no frame goes to a feed
    // that is being replaced. They go live again only after connectFeeds.
    cameraServer->setLive(false);
    cameraServer->applyCameraSettings(model->getCameraSettings());
    if (isDemo())
        tellDemoCamerasTheirCycle();
    // New feeds come before connectFeeds, which links the cameras to this list. The same list must
    // stay in use until the next rebuild.
    rebuildDataFeeds();
    cameraServer->connectFeeds(dataFeeds, model->getSettingPreset());
    if (view)
        view->refreshRois(binFactorUnchanged);
    cameraServer->setLive(true);
    QMetaObject::invokeMethod(savingManager, "setIsCreateHeaders", Qt::QueuedConnection, Q_ARG(bool, true));
    startAll();
    // A precise timer, because the default coarse one may be off by about five percent. The run
    // lasts 100 ms and ends through the normal stop, which also resets the camera server and the
    // feeds' masks.
    QTimer::singleShot(lightRunAfterConfigurationMs, Qt::PreciseTimer, this, [this]() { stopAll(); });
}

// With 2 excitations per cycle, camera one is told 2 and camera two 1. The position in the serial
// list decides which camera counts as the first.
void CmosRyzController::tellDemoCamerasTheirCycle()
{
    // A real camera is triggered by the box once per excitation of the cycle the box runs; the
    // demo's synthetic camera runs free, so it is told the cycle of the set-up. Camera one takes
    // a frame per excitation of the cycle, camera two one frame per cycle.
    const auto settings = model->getCmosSettings();
    const auto cameraSettings = model->getCameraSettings();
    if (!settings || !cameraSettings)
        return;
    const QStringList serials = cameraSettings->getSerials();
    for (int i = 0; i < serials.size(); ++i) {
        const auto camera = cameraServer->getCamera(serials.at(i));
        if (!camera)
            continue;
        // Looked up by device name; a camera without a registered synthetic counterpart is left
        // alone.
        if (const auto synthetic = DShowLib::Synthetic::registeredCamera(camera->deviceName()))
            synthetic->setCycleLength(i == 0 ? settings->getNbOfCycle() : 1);
    }
}

// Makes one feed per video channel of the model. Regions held by the old feeds go with them, which
// is why onTranslatedSettingsReady has the view refresh its regions afterwards.
void CmosRyzController::rebuildDataFeeds()
{
    dataFeeds.clear();
    for (const auto& channel : model->getVideoChannels()) {
        QSharedPointer<DataFeed> feed(new DataFeed());
        feed->setChannel(channel);
        connect(feed.data(), &DataFeed::dataPackageReady, this, &CmosRyzController::onDataReady);
        dataFeeds.append(feed);
    }
    // Comes after the list is filled: onExposureChanged and onGainChanged can pass a value on only
    // to feeds that exist by then.
    if (view)
        view->emitCameraSettings();
}

// ---- Camera relays

void CmosRyzController::onExposureChanged(double exposure, QString cameraId)
{
    if (!cameraServer->hasCameras())
        return;
    cameraServer->onExposureChanged(exposure, cameraId);
    // No early exit from the loop, since one camera can serve several channels; each of their
    // feeds keeps the exposure.
    for (const auto& feed : qAsConst(dataFeeds))
        if (feed->getChannel() && feed->getChannel()->cameraSerial == cameraId)
            feed->setExposure(exposure);
}

void CmosRyzController::onGainChanged(double gain, QString cameraId)
{
    if (!cameraServer->hasCameras())
        return;
    cameraServer->onGainChanged(gain, cameraId);
    for (const auto& feed : qAsConst(dataFeeds))
        if (feed->getChannel() && feed->getChannel()->cameraSerial == cameraId)
            feed->setGain(gain);
}

void CmosRyzController::onPartialScanOffsetChanged(QPoint offset, QString cameraId)
{
    if (cameraServer->hasCameras())
        cameraServer->setPartialScanOffset(offset, cameraId);
}

void CmosRyzController::onAutoCenterOffsetChanged(bool isAutoCentered, QString cameraId)
{
    if (cameraServer->hasCameras())
        cameraServer->setAutoCenter(isAutoCentered, cameraId);
}

void CmosRyzController::onCameraSerialsReady()
{
    if (view)
        view->addCameraSerials(cameraServer->getCameraSerials());
    // After the discovery pass that announced the camera is done with its own list.
    if (camerasToReconnect)
        QTimer::singleShot(0, this, &CmosRyzController::reconnectCameras);
}

// Tried after a new camera list and after a stop. Needs feeds from an earlier configuration, at
// least one camera and no running acquisition; if one is missing, camerasToReconnect stays set for
// the next attempt.
void CmosRyzController::reconnectCameras()
{
    // Restarting a camera restarts its frame numbers, so a running acquisition is left alone;
    // its stop comes back here.
    if (!camerasToReconnect || dataFeeds.isEmpty() || !cameraServer->hasCameras() || started || timeSeriesRunning)
        return;
    // The cameras found again after a loss take the acquisition's settings and feed its channels.
    const auto settings = model->getCameraSettings();
    // The same sequence as after a configuration, but with the existing feeds, so their regions
    // are kept.
    cameraServer->setLive(false);
    cameraServer->applyCameraSettings(settings);
    cameraServer->connectFeeds(dataFeeds, model->getSettingPreset());
    if (view)
        view->emitCameraSettings();
    cameraServer->setLive(true);
    // True only when there are settings and each of their cameras is present. With one of two
    // cameras back the flag stays set, and the next camera list leads here again.
    bool all = settings != nullptr;
    for (const QString& serial : settings ? settings->getSerials() : QStringList())
        all = all && cameraServer->getCamera(serial);
    if (all) {
        camerasToReconnect = false;
        emit statusChanged(tr("Cameras connected again"), 3000);
    }
}

void CmosRyzController::onCameraLost(const QString& serial)
{
    // Set before the acquisition is stopped below, because stopAll reads it to schedule the
    // reconnection.
    camerasToReconnect = true;
    // Both states are noted before the stop, which clears the flags they are made from; the
    // message at the end needs them.
    const bool wasRunning = started || timeSeriesRunning;
    const bool wasRecording = wasRunning && isRecording && recordingOpen;
    // Without the camera its channels get no frame: the acquisition ends here, and the recording
    // is finished with what arrived before, rather than run on empty.
    if (wasRunning && view) {
        // A time series has to be ended through its own slot, since that path also resets
        // timeSeriesRunning and the cycle count. The direct call has finished before the message
        // is put together.
        if (timeSeriesRunning)
            QMetaObject::invokeMethod(view, "onStartTimeSeries", Qt::DirectConnection, Q_ARG(bool, false));
        else
            view->toggleRecording(false);
    }
    const QString name = serial.isEmpty() ? tr("A camera") : tr("The camera %1").arg(serial);
    emit statusChanged(tr("%1 was disconnected").arg(name), 0);
    // The text contains markup, so the camera's name is escaped before it goes in.
    QString text = tr("<b>%1 was disconnected.</b>").arg(name.toHtmlEscaped());
    if (wasRecording)
        text += tr("<br>The acquisition was stopped; the recording is finished with the frames that arrived before.");
    else if (wasRunning)
        text += tr("<br>The acquisition was stopped.");
    text += tr("<br>It is used again as soon as it is connected.");
    Prompt::warning(view, tr("Camera lost"), text);
}

// ---- Regions

void CmosRyzController::setRoi(Contour roi)
{
    for (const auto& feed : qAsConst(dataFeeds))
        feed->addRoi(roi);
}

void CmosRyzController::onClearRoi()
{
    for (const auto& feed : qAsConst(dataFeeds))
        feed->clearRois();
}

void CmosRyzController::onRemoveRoi(int key)
{
    for (const auto& feed : qAsConst(dataFeeds))
        feed->removeRoi(key);
}

// Synchronised, each feed takes the new shape. Otherwise only the first two do: with three feeds 0
// and 1 change and 2 is left, with a single feed just that one changes.
void CmosRyzController::onChangeRoi(Contour roi, int idx, bool isSynced)
{
    if (isSynced) {
        for (const auto& feed : qAsConst(dataFeeds))
            feed->changeRoi(roi, idx);
        return;
    }
    // Unsynchronised, the last of three feeds keeps its own shape (onChangeRoiScale).
    for (int i = 0; i < qMin(2, dataFeeds.size()); ++i)
        dataFeeds.at(i)->changeRoi(roi, idx);
}

// The counterpart of the unsynchronised onChangeRoi: gives the last feed a shape of its own.
void CmosRyzController::onChangeRoiScale(Contour roi, int idx)
{
    if (!dataFeeds.isEmpty())
        dataFeeds.last()->changeRoi(roi, idx);
}

void CmosRyzController::onSaveRois(QVector<QVector<Contour>> rois)
{
    if (rois.isEmpty())
        return;
    const QString name = Prompt::instance().saveFileName(view, tr("Save Roi File"), QString(),
                                                         QStringLiteral("Roi Files (*.csv)"));
    if (name.isEmpty())
        return;
    // The file is written on the saving thread, in turn with the chunks queued before. The
    // argument type has to be registered under exactly this name, see registerMetaTypes.
    QMetaObject::invokeMethod(savingManager, "saveRois", Qt::QueuedConnection, Q_ARG(QString, name),
                              Q_ARG(QVector<QVector<Contour>>, rois));
}

void CmosRyzController::onLoadRois()
{
    const QString name = Prompt::instance().openFileName(view, tr("Load Roi File"), QString(),
                                                         QStringLiteral("Roi Files (*.csv)"));
    if (name.isEmpty())
        return;
    // Nothing is returned here; the regions come back through roisLoaded, which is connected to
    // the view.
    QMetaObject::invokeMethod(savingManager, "loadRois", Qt::QueuedConnection, Q_ARG(QString, name));
}

// ---- Data to display and recording

void CmosRyzController::onDataReady(QSharedPointer<CmosRyzData> data)
{
    if (!data)
        return;
    // The size of the latest frame that is not empty feeds the disk estimate, which so follows a
    // change of binning or frame size by itself.
    const cv::Mat frame = data->getFrame();
    if (!frame.empty())
        lastFrameBytes = qint64(frame.total() * frame.elemSize());
    // A time series has its own branch, as it records only inside its cycles. Otherwise frames are
    // recorded while the recording is open, which includes the drain after a stop.
    if (timeSeriesRunning)
        handleTimeSeriesData(data);
    else if (isRecording && recordingOpen) {
        model->addDataPackage(data);
        // The table's times count from its first frame: the recording starts with it.
        if (recordingTable && !sinceTableTouched.isValid()) {
            // Registered at the first frame and then touched at intervals for as long as frames
            // keep arriving.
            RecordingRecovery::registerRecording(recordingTemporaryFilename);
            sinceTableTouched.start();
        } else if (recordingTable && sinceTableTouched.elapsed() >= RecordingRecovery::touchIntervalMs) {
            RecordingRecovery::touchRecording(recordingTemporaryFilename);
            sinceTableTouched.restart();
        }
    }
    // Shown last, so a frame blanked between two cycles appears blank.
    if (view)
        view->showData(data);
}

void CmosRyzController::handleTimeSeriesData(const QSharedPointer<CmosRyzData>& data)
{
    if (cycleActive) {
        // The frame that ends a cycle is still recorded, because the test above was made before
        // the check; blanking begins with the next one.
        checkCycleEnd(QDateTime::currentMSecsSinceEpoch() - startTimeMs);
        model->addDataPackage(data);
    } else {
        data->blank();
    }
}

// A tag waits in the model for the next chunk, and onSaveDataChunk clears it after handing it
// over.
void CmosRyzController::onAddTag(QSharedPointer<CmosRyzTraceTag> newTag)
{
    if (isRecording)
        model->addTag(newTag);
}

// Packs frames, input samples and tags into one object for the saver. The list may be empty: the
// last chunk of a recording can consist of samples and tags alone and still has to be sent.
void CmosRyzController::onSaveDataChunk(QList<QSharedPointer<CmosRyzData>> data)
{
    QSharedPointer<CmosRyzSavingObject> chunk(new CmosRyzSavingObject());
    // Only a bounded backlog of frames waits for the saving thread: past it a chunk goes
    // without its pixels (its values still reach the table) and its frames are counted.
    int frames = 0;
    qint64 bytes = 0;
    // Counts just the records with pixels, as those are what fills the memory. Two 1024 x 1024
    // frames of 2 bytes per pixel and one record without a frame give 2 frames and 4,194,304
    // bytes.
    for (const auto& record : qAsConst(data)) {
        const cv::Mat frame = record ? record->getFrame() : cv::Mat();
        if (!frame.empty()) {
            ++frames;
            bytes += qint64(frame.total() * frame.elemSize());
        }
    }
    // A chunk without pixels takes no part in the backlog and can be neither refused nor counted
    // as dropped.
    if (frames > 0) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        savingBacklog->setFrameRate(model->getCameraFrameRate());
        // The admitted amounts travel with the chunk; a refused chunk carries its number of
        // dropped frames instead.
        if (savingBacklog->admit(frames, bytes, now)) {
            chunk->setQueued(frames, bytes);
        } else {
            for (auto& record : data)
                if (record)
                    record = record->withoutFrame();
            chunk->setDroppedFrames(frames);
            qWarning().nospace() << "photometry saving fell behind: " << frames << " frames dropped ("
                                 << savingBacklog->droppedFrames() << " in this recording)";
            if (savingBacklog->dropsPersist(now) && recordingOpen && !endingForDrops) {
                // The disk does not keep up: the recording ends as a Stop would end it, with
                // what was written, rather than dropping frames for as long as it runs.
                endingForDrops = true;
                // Run from the event loop, so that this chunk is queued before the stop begins and
                // the message box does not hold it back.
                QTimer::singleShot(0, this, [this]() {
                    stop(false);
                    Prompt::warning(view, tr("Recording"),
                                    tr("Saving could not keep up with the cameras for %1 s: the recording was "
                                       "stopped. %2 frames were dropped.")
                                        .arg(double(savingBacklog->persistentDropMs()) / 1000.0)
                                        .arg(savingBacklog->droppedFrames()));
                });
            }
        }
    }
    // Taken even when the frames were dropped, so the inputs have no gap where the video has one.
    chunk->setInputSamples(model->takeIoTraces());
    const auto tags = model->getTags();
    if (!tags.isEmpty())
        chunk->setTags(tags);
    chunk->setRecords(data);
    // From the snapshot in beginRecording, not from the current names, which may already belong to
    // the next recording.
    chunk->setTempFilename(recordingTemporaryFilename);
    chunk->setBasePath(recordingBasePath);
    chunk->setChannelTitles(recordingChannelTitles);
    if (savingManager)
        QMetaObject::invokeMethod(savingManager, "saveDataChunk", Qt::QueuedConnection,
                                  Q_ARG(QSharedPointer<CmosRyzSavingObject>, chunk));
    model->clearTags();
}

void CmosRyzController::initTemporaryFilename()
{
    if (!view)
        return;
    // Changes only the name for the next start; a recording in progress keeps the one it copied.
    temporaryFilename = temporaryFilenameFor(*view->getSavingProperties(), QTime::currentTime());
}

void CmosRyzController::onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps)
{
    if (!savingProps)
        return;
    // The saver reads its own copy on its thread.
    if (savingManager)
        savingManager->setSavingProperties(SavingProperties::copyOf(savingProps));
    // The model is given the view's own shared object, not the copy made for the saver.
    model->setSavingProperties(savingProps);
}

void CmosRyzController::saveDone(QString done, double fileSize, QString newName, bool shouldUpdateIndex)
{
    Q_UNUSED(done)
    Q_UNUSED(fileSize)
    Q_UNUSED(newName)
    model->clearPendingData();
    // The index moves on only when the saver asks for it. When the user had to settle the name,
    // renameTemporaryFile does it instead.
    if (shouldUpdateIndex && view)
        emit view->incrementIdxForFileName();
}

// Asks until the finished recording has a final name. Cancelling the file dialog returns to the
// question, and the data stays in tempFile until the rename.
void CmosRyzController::warnFileExist(QString filepath, QString tempFile)
{
    for (;;) {
        QApplication::beep();
        Prompt::Box box;
        box.title = QStringLiteral("Confirm Save As");
        box.text = QStringLiteral("%1 already exists. \n\n Do you want to overwrite it?").arg(QFileInfo(filepath).fileName());
        box.icon = QMessageBox::Warning;
        box.buttons = QMessageBox::Yes | QMessageBox::Apply;
        box.buttonTexts.insert(QMessageBox::Apply, QStringLiteral("Change name"));
        box.defaultButton = QMessageBox::Yes;
        const QMessageBox::StandardButton answer = Prompt::instance().box(nullptr, box);
        if (answer == QMessageBox::Apply) {
            // completeSuffix takes everything after the first dot of the file name, so run.ome.tif
            // gives the filter *.ome.tif.
            const QString chosen = Prompt::instance().saveFileName(
                nullptr, tr("Save File"), filepath, QStringLiteral("File (*.%1)").arg(QFileInfo(filepath).completeSuffix()));
            if (chosen.isEmpty())
                continue;
            renameTemporaryFile(chosen, tempFile);
            return;
        }
        replaceExistingFile(filepath, tempFile);
        return;
    }
}

// The old file has to go first, because QFile::rename does not overwrite. If it cannot be removed
// the rename fails as well, and the recording stays in the temporary file.
void CmosRyzController::replaceExistingFile(const QString& path, const QString& temp)
{
    QFile::remove(path);
    renameTemporaryFile(path, temp);
}

// Gives the temporary file its final name. An existing target makes the rename fail; the message
// then tells the user where the recording is kept.
void CmosRyzController::renameTemporaryFile(const QString& path, const QString& temp)
{
    if (!QFile::rename(temp, path)) {
        qCWarning(lcCmosController) << "could not rename" << temp << "to" << path;
        Prompt::warning(nullptr, tr("Recording"),
                        tr("The recording could not be saved as %1.<br>It is kept in <b>%2</b>.")
                            .arg(path.toHtmlEscaped(), temp.toHtmlEscaped()));
    }
    // Done after a failed rename too: the data is on disk under one of the two names, so the next
    // recording starts clean with a new index.
    model->clearPendingData();
    if (view)
        emit view->incrementIdxForFileName();
}

// ---- Configuration

void CmosRyzController::saveHDF5Configuration()
{
    // This is the model's own settings object, so the values filled in below also remain in the
    // settings in use.
    const auto s = model->getCmosSettings();
    if (!s)
        return;
    if (!dataFeeds.isEmpty() && dataFeeds.first()->getChannel())
        s->setCameraOneSerial(dataFeeds.first()->getChannel()->cameraSerial);
    // Exposure and gain changes go straight to the cameras and feeds without touching the settings
    // object, so the current values are fetched here before storing.
    s->setExposures(cameraServer->getExposures());
    s->setGains(cameraServer->getGains());
    s->setIsCameraOffset(cameraServer->isOffsetManual());
    // Offset and camera are stored only for a manual offset; otherwise the object keeps the values
    // it had.
    if (cameraServer->isOffsetManual()) {
        s->setCameraOffsetId(cameraServer->getOffsetSerial());
        s->setOffset(cameraServer->getPartialScanOffset());
    }
    // Called directly and not queued, so it runs on this thread and not on the saver's.
    savingManager->saveConfiguration(s);
}

void CmosRyzController::loadHDF5Configuration()
{
    // Both camera checks below come before anything is changed, so a configuration that does not
    // fit leaves the present set-up untouched.
    const auto s = savingManager->loadConfiguration();
    if (!s)
        return;
    // More cameras than the configuration needs are accepted, fewer are not.
    if (cameraServer->getCameras().size() < s->getNbOfCamera()) {
        showAcquisitionError(QStringLiteral("Not able to load"), QStringLiteral("The number of connected cameras don't match this configuration"));
        return;
    }
    if (!cameraServer->getCameraSerials().contains(s->getCameraOneSerial())) {
        showAcquisitionError(QStringLiteral("Not able to load"), QStringLiteral("The connected cameras don't match this configuration"));
        return;
    }
    // Camera one is set before the serials are read, because the stored exposures and gains are
    // matched to them by position and the first position has to be the right camera.
    cameraServer->setCameraOne(s->getCameraOneSerial());
    s->setCameraSerials(cameraServer->getCameraSerials());
    if (view)
        view->loadCmosSettings(s);
    const QStringList serials = s->getCameraSerials();
    const QVector<double> exposures = s->getExposures();
    const QVector<double> gains = s->getGains();
    // Stops at the shorter list: two stored exposures and one connected camera set just the first.
    for (int i = 0; i < exposures.size() && i < serials.size(); ++i)
        onExposureChanged(exposures.at(i), serials.at(i));
    for (int i = 0; i < gains.size() && i < serials.size(); ++i)
        onGainChanged(gains.at(i), serials.at(i));
    if (view)
        view->setConfiguring(false);
    // A full apply: the settings are validated again, shown in the view and then take the same way
    // as settings entered by hand.
    onCmosSettingsChanged(s, true);
}

void CmosRyzController::showAcquisitionError(const QString& text, const QString& informativeText)
{
    beepAndWarn(QStringLiteral("Acquisition Error"), text, informativeText);
}
