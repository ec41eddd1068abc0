/*
 * Runs one box's tab: it wires view, model, encoder and decoder together and carries samples from
 * the box to the plots and to a saver on a second thread. Settings go from view to model and come
 * back here to be encoded as command frames; input messages are decoded, plotted and then queued
 * to the saver. isRecording and isStopped together give the state: a recording runs while the
 * first is true and the second false. When the saver falls behind, samples collect in heldInputs
 * and go out later in time order. Stopping flushes the decoder and the held samples before the end
 * of the recording is queued.
 */
#include "pulsegen/ZEKAController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <limits>

#include "common/Constants.h"
#include "common/Prompt.h"
#include "datafile/DataAsyncSaver.h"
#include "datafile/DiskForecast.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingBacklog.h"
#include "datafile/SavingLag.h"
#include "datafile/SavingMenu.h"
#include "pulsegen/HDF5ZEKAManager.h"
#include "pulsegen/ZEKAChannelWidget.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKAModel.h"
#include "pulsegen/ZEKASaver.h"
#include "pulsegen/ZEKATexts.h"
#include "pulsegen/ZEKAUSBEncoder.h"
#include "pulsegen/ZEKAView.h"
#include "common/HandOver.h"

Q_LOGGING_CATEGORY(lcZekaController, "orvex.pulsegen.controller")

namespace
{
const QString tabIconPath = QStringLiteral(":/images/images/difitalio-normal_Bleu.png");
const QString confirmSaveAsTitle = QStringLiteral("Confirm Save As");
const QString fileExistsText = QStringLiteral("%1 already exists. \n\n Do you want to overwrite it?");
const QString changeNameText = QStringLiteral("Change name");
// %1 is the wanted file, %2 the temporary file that stays on disk.
const QString keptUnderTemporaryName =
    QStringLiteral("%1 already exists: the recording was kept as %2");
// Sample bytes start at this offset; byte 2 of the header holds the announced count and byte 3 is
// passed on to the decoder.
constexpr int inputSamplesHeader = 4;
constexpr int maxSamplesPerMessage = 10;
} // namespace

// The member initialisers create the backlog that this object and the saver share, so it exists
// before createSaver hands it over.
ZEKAController::ZEKAController(ZEKADeviceDescription description, QObject* parent)
    : AbstractChannelController(parent), deviceDescription(description),
      savingBacklog(std::make_shared<SavingBacklog>(savingBacklogFloorSamples, SavingBacklog::defaultMaxBytes))
{
    // Started once and never restarted: the backlog's held-back times and the lag check are both
    // measured on this clock and must share one time base.
    saverClock.start();
    // Queued calls copy their arguments through Qt's meta-type system, so the types must be
    // registered before the first call to the saver; an unregistered type makes the queued call
    // fail.
    registerZEKAMetaTypes();
    ZEKASaver::registerMetaTypes();
    qRegisterMetaType<QCPGraphDataContainer>("QCPGraphDataContainer");

    // Firmware below 4.0 gets 60000 ticks per ms, later firmware 100; 3.9 therefore gives 60000
    // and 4.0 gives 100. The ZEKA4Old encoder is left at its own tick setting.
    const bool firmware3 = deviceDescription.firmwareVersion < 4.0;
    switch (deviceDescription.deviceKind) {
    case ZEKA4Firmware3:
    case ZEKA4Firmware4:
        encoder.reset(new ZEKA4USBEncoder);
        channelCount = 4;
        encoder->setTicksPerMs(firmware3 ? 60000 : 100);
        break;
    case ZEKA4Old:
        encoder.reset(new ZEKA4OldUSBEncoder);
        channelCount = 4;
        break;
    // Any kind not named above is driven as an eight-channel box.
    default:
        encoder.reset(new ZEKA8USBEncoder);
        channelCount = 8;
        encoder->setTicksPerMs(firmware3 ? 60000 : 100);
        break;
    }
    tabName = QStringLiteral("ZEKA_%1").arg(channelCount);
    model.reset(new ZEKAModel(deviceDescription));
    view.reset(new ZEKAView(deviceDescription));
    decoder.reset(new ZEKADecoder(channelCount));
    // The saver comes first because the connections and the saving menu can lead to invokeSaver,
    // which counts a failure while saver is null. The menu comes last because its handler also
    // uses the view.
    createSaver();
    connectComponents();
    createSavingMenu();
}

ZEKAController::~ZEKAController()
{
    // A tab closed during a recording still finishes its file: the last samples and the end of
    // the recording go to the saver before its thread stops.
    if (isRecording && !isStopped)
        onFlushReceived();
    DiskForecast::instance().setFolder(forecastKey, QString());
    if (saverThread) {
        // The thread is asked to stop behind everything already handed to the saver, so no
        // queued block or file operation is dropped.
        QThread* thread = saverThread.data();
        // Calls queued to one object run in the order they were posted, so this quit is reached
        // only after the earlier ones. If there is no saver or the post fails, the thread is told
        // to quit directly, or the wait below would never end.
        if (!saver || !QMetaObject::invokeMethod(saver, handOver::posted([thread] { thread->quit(); }), Qt::QueuedConnection))
            thread->quit();
        // The thread is a child of this controller and is destroyed with it; destroying a QThread
        // that still runs aborts the program, so its end is awaited here.
        saverThread->wait();
        handOver::joined(saverThread.data());
    }
    // Created without a parent, so nothing else deletes it.
    delete savingMenu;
    view.clear();
}

QIcon ZEKAController::getTabIcon()
{
    return QIcon(tabIconPath);
}

// The slot is looked up by name at run time: a misspelt name or an argument type that differs from
// the slot's signature still compiles, but ends in the failure branch. Qt copies the arguments
// when it queues the call, so temporaries may be passed. True means only that the call was queued,
// not that it has run.
bool ZEKAController::invokeSaver(const char* method, QGenericArgument a, QGenericArgument b, QGenericArgument c)
{
    if (saver && QMetaObject::invokeMethod(saver, method, Qt::QueuedConnection, a, b, c))
        return true;
    ++failedInvocations;
    qCCritical(lcZekaController) << "the saver's" << method << "could not be called";
    return false;
}

void ZEKAController::createSaver()
{
    // No parent, since Qt refuses to move an object with a parent to another thread. The finished
    // connection below deletes it.
    saver = new ZEKASaver;
    // Direct calls are fine only here, while the saver still lives in this thread; after the move,
    // work for it goes through invokeSaver.
    saver->setDeviceDescription(deviceDescription);
    saver->setBacklog(savingBacklog);
    // The deleter does nothing because the QObject parent owns the thread; a deleting one would
    // free it twice.
    saverThread.reset(new QThread(this), [](QThread* thread) { Q_UNUSED(thread) });
    handOver::finishedWith(saverThread.data());
    saverThread->setObjectName(QStringLiteral("ZEKASaver"));
    // started is emitted in the new thread before its event loop runs, so initDataModels is done
    // before the first queued call is handled.
    connect(saverThread.data(), &QThread::started, saver, &ZEKASaver::initDataModels);
    connect(saverThread.data(), &QThread::finished, saver, &QObject::deleteLater);
    connect(saver, &ZEKASaver::sendClearGraphDataBefore, this, &ZEKAController::onSendClearGraphReceived);
    connect(saver, &ZEKASaver::sendWarnFileExist, this, &ZEKAController::onWarnFileExistReceived);
    connect(saver, QOverload<QString, int>::of(&ZEKASaver::statusChanged), this, &ZEKAController::sendStatusChanged,
            Qt::QueuedConnection);
    connect(saver, &ZEKASaver::sendSavedAllData, this, &ZEKAController::onSavedAllDataReceived, Qt::QueuedConnection);
    // The signal is queued and may arrive after Stop. The check then ignores it, so the name of an
    // ended recording is not put back into recordingEntry.
    connect(
        saver, &ZEKASaver::recordingRegistered, this,
        [this](const QString& tempFile) {
            if (isRecordingToFile())
                recordingEntry = tempFile;
        },
        Qt::QueuedConnection);
    // Moved before the start, so that the slot connected to started runs in the saver's thread.
    handOver::moveToThread(saver, saverThread.data());
    saverThread->start(QThread::InheritPriority);
}

void ZEKAController::connectComponents()
{
    connect(this, &ZEKAController::sendNewSettingsToModel, model.data(), &ZEKAModel::onNewSettingsReceived);
    connect(this, &ZEKAController::sendNewGlobalSettingsToModel, model.data(), &ZEKAModel::onNewGlobalSettingsReceived);
    connect(encoder.data(), &ZEKAUSBEncoder::sendEncodedUSBMessageSignal, this,
            &ZEKAController::sendEncodedUSBMessageSignal);
    // A refused channel is reported as a status message with timeout 0; the channel number is not
    // passed on.
    connect(encoder.data(), &ZEKAUSBEncoder::channelRefused, this,
            [this](int, QString reason) { emit sendStatusChanged(reason, 0); });
    connect(decoder.data(), &ZEKADecoder::newSamplingValuesAvailable, this,
            &ZEKAController::onNewInputSamplesDataAvailable);
    connect(decoder.data(), &ZEKADecoder::samplesDropped, this, [this](qint64 total) {
        emit sendStatusChanged(zekaTexts::droppedInputSamples.arg(total), 0);
    });

    // The view and the model exchange settings directly. What needs the encoder, the saver or the
    // configuration file passes through a slot of this controller instead.
    ZEKAView* v = view.data();
    ZEKAModel* m = model.data();
    connect(v, &ZEKAView::askForAvailableSettings, m, &ZEKAModel::onAskForAvailableSettingsReceived);
    connect(v, &ZEKAView::askForGlobalSettings, m, &ZEKAModel::onAskForGlobalSettingsReceived);
    connect(v, &ZEKAView::sendNewSettingsToModel, m, &ZEKAModel::onNewSettingsReceived);
    connect(v, &ZEKAView::sendApplySettingsToModel, m, &ZEKAModel::onApplySettingsReceived);
    connect(v, &ZEKAView::sendEditedSettingsToModel, m, &ZEKAModel::onNewSettingsReceived);
    connect(v, &ZEKAView::sendDeleteSettingsToModel, m, &ZEKAModel::onDeleteSettingsReceived);
    connect(v, &ZEKAView::sendDeleteInputDataToModel, m, &ZEKAModel::onDeleteInputDataReceived);
    connect(v, &ZEKAView::sendNewGlobalSettingsToModel, m, &ZEKAModel::onNewGlobalSettingsReceived);
    connect(v, &ZEKAView::askToSaveConfiguration, this, &ZEKAController::saveHDF5Configuration);
    connect(v, &ZEKAView::askToLoadConfiguration, this, &ZEKAController::loadHDF5Configuration);
    connect(v, &ZEKAView::askToLoadConfigurationFromFile, this, &ZEKAController::loadHDF5ConfigurationFromFile);
    connect(v, &ZEKAView::sendStartChannel, this, &ZEKAController::onStartChannelReceived);
    connect(v, &ZEKAView::sendStartAll, this, &ZEKAController::onStartAllReceived);
    connect(v, &ZEKAView::sendStartRecording, this, &ZEKAController::onStartRecording);
    connect(v, &ZEKAView::changeName, this, &ZEKAController::onGraphNameChanged);
    connect(m, &ZEKAModel::sendAvailableSettings, v, &ZEKAView::onAvailableSettingsReceived);
    connect(m, &ZEKAModel::sendGlobalSettingsToView, v, &ZEKAView::onGlobalSettingsReceivedFromModel);
    connect(m, &ZEKAModel::sendUpdateAvailableSettings, v, &ZEKAView::onUpdateAvailableSettingsReceived);
    connect(m, &ZEKAModel::sendUpdateZEKASettingsWidgetViewAfterApply, v,
            &ZEKAView::onUpdateSettingsZEKASettingsViewAfterApplyReceived);
    connect(m, &ZEKAModel::sendNewSettingsToView, v, &ZEKAView::onNewSettingReceived);
    connect(m, &ZEKAModel::sendDeleteChannelWidget, v, &ZEKAView::onDeleteChannelWidgetReceived);
    connect(m, &ZEKAModel::sendApplySettingsToView, v, &ZEKAView::onApplySettingReceived);
    connect(m, &ZEKAModel::setGraphDataContainer, v, &ZEKAView::onSetGraphDataContainerReceived);
    // Routed through the controller because encoding a channel also needs the global settings, and
    // the old box kind needs an extra stop frame.
    connect(m, &ZEKAModel::sendNewSettingsToEncoder, this, &ZEKAController::onSendNewSettingsToEncoderReceived);
    connect(m, &ZEKAModel::setNewChannelForDataModel, this, &ZEKAController::onSetNewChannelForDataModelReceived);
}

void ZEKAController::createSavingMenu()
{
    savingMenu = new SavingMenu(nullptr);
    // Connected before updateProperties below, so that a sendSavingProperties raised by it reaches
    // the saver, the view and the disk forecast.
    connect(savingMenu, &SavingMenu::sendSavingProperties, this, &ZEKAController::onSavingPropertiesReceived);
    connect(view.data(), &ZEKAView::sendSavingMenuClicked, this, &ZEKAController::onSavingMenuClicked);
    savingMenu->updateProperties();
}

QWidget* ZEKAController::getView(QString tabTitle)
{
    // The first target uses file index 0 and the first known extension; later names come from the
    // saving menu.
    const QString target = savingConstants::savingFileNamePattern.arg(
        defaultSavingFolder(), tabTitle, QStringLiteral("0"), savingConstants::savingFileExtensions.value(0));
    savingMenu->setFilePath(target);
    view->setTargetFileText(target);
    savingMenu->setFileName(tabTitle);
    savingMenu->updateProperties();
    // The disk forecast counts this tab's recordings at what its settings write.
    DiskForecast::instance().setFolder(forecastKey, QString());
    // The folder is cleared under the former key before the key changes, so a tab shown under a
    // new title leaves no folder behind under its old one. This has to follow updateProperties,
    // whose handler may still register under the former key.
    forecastKey = tabTitle;
    registerWithForecast();
    // Record asks whether the disk lasts the set hours at the recording's rate.
    view->setRecordStartCheck([self = QPointer<ZEKAController>(this)] {
        // The view is shared and may outlive this controller, hence the QPointer: with the
        // controller gone the check simply allows the start.
        return !self || DiskForecast::instance().confirmStart(self->view.data(), {self->forecastKey});
    });
    return view.data();
}

// ---------------------------------------------------------------------------------------------
// Run control

void ZEKAController::synchronizeDevice()
{
    // Each channel gets its settings first, then its trigger release and its stop; one stop for
    // the whole list closes the sequence. The model's current settings are sent, whatever the box
    // held before.
    const auto list = model->getSettingsList();
    const auto global = model->getGlobalSettings();
    for (const auto& settings : list) {
        encoder->encodeChannelSettings(settings, global);
        encoder->releaseTrigger(settings);
        encoder->stopChannel(settings);
    }
    encoder->stopAll(list);
}

void ZEKAController::start(bool synchro)
{
    // start and stop go through the view's Start All toggle instead of the encoder, so a run
    // started by code takes the same way as one started by the user.
    Q_UNUSED(synchro)
    view->onStartAllToggled(true);
}

void ZEKAController::stop(bool isClosing)
{
    Q_UNUSED(isClosing)
    view->onStartAllToggled(false);
}

bool ZEKAController::isStarted()
{
    return view->isAnyChannelRunning();
}

void ZEKAController::onStartAllReceivedFromSummary(bool isStarted)
{
    view->onStartAllToggled(isStarted);
}

void ZEKAController::onStartChannelReceived(QSharedPointer<ZEKASettings> settings, bool isStarted)
{
    if (!settings)
        return;
    if (isStarted) {
        // The inversion is encoded from the whole channel list even though a single channel
        // starts, and it goes out before the start frame.
        encoder->encodeOutputInversion(model->getSettingsList());
        encoder->startChannel(settings, model->getGlobalSettings());
        emit startSignal(false);
    } else {
        encoder->stopChannel(settings);
        encoder->releaseTrigger(settings);
        emit stopSignal(false);
    }
}

void ZEKAController::onSendNewSettingsToEncoderReceived(QSharedPointer<ZEKASettings> settings)
{
    if (!settings)
        return;
    encoder->encodeChannelSettings(settings, model->getGlobalSettings());
    // On the old four-channel kind, an active channel with a trigger source other than 0 gets a
    // stop frame right after its settings; other kinds get the settings alone.
    if (model->getDeviceDescription().deviceKind == ZEKA4Old && settings->getTriggerSource() != 0
        && settings->isActive())
        encoder->stopChannel(settings);
}

void ZEKAController::onTriggeringSignalReceived(QVector<quint8> msg)
{
    if (msg.size() < 2)
        return;
    // Byte 1 selects the channel, and a value above 9 means every one: 3 marks only widgets with
    // index 3, 12 marks them all. Messages under two bytes are ignored.
    const int channel = msg.at(1);
    for (const auto& dock : view->getChannelWidgets())
        if (channel > 9 || dock->getChannelIndex() == channel)
            dock->showTriggerReceived(true);
}

void ZEKAController::handSettingsToSaver()
{
    // The saver reads its own copies: the GUI may edit these records while a block is written.
    invokeSaver("setZEKASettings",
                Q_ARG(QList<QSharedPointer<ZEKASettings>>, ZEKASaver::copySettings(model->getSettingsList())),
                Q_ARG(int, nsZEKA::channelCount(deviceDescription.deviceKind)));
    invokeSaver("setZEKAGlobalSettings",
                Q_ARG(QSharedPointer<ZEKAGlobalSettings>, ZEKASaver::copyGlobalSettings(model->getGlobalSettings())));
}

void ZEKAController::startOrStopAll(bool isStarted)
{
    // Done on stop as well as on start, and before any sample of the new run can be queued, so the
    // saver has the settings in hand when the blocks arrive.
    handSettingsToSaver();
    const auto list = model->getSettingsList();
    if (isStarted) {
        encoder->encodeOutputInversion(list);
        // Set before the start frames go out, so the decoder already has this run's rate when the
        // first input message comes in.
        decoder->setSamplingFrequency(model->getGlobalSettings()->getSamplingFrequencyHz());
        encoder->startAll(list, model->getGlobalSettings());
        emit startSignal(false);
    } else {
        sendStopAllToBox();
        emit stopSignal(false);
    }
}

void ZEKAController::sendStopAllToBox()
{
    const auto list = model->getSettingsList();
    encoder->stopAll(list);
    for (const auto& settings : list)
        encoder->releaseTrigger(settings);
}

// ---------------------------------------------------------------------------------------------
// Acquisition and recording

void ZEKAController::onStartAllReceived(bool isStarted)
{
    // onStartRecording(false) sends the stop frames itself, hence the return: going on would send
    // them twice and clear isRecording, and the flush would then treat the recording as a plain
    // run.
    if (!isStarted && isRecording && !isStopped) {
        // Stop All, a closing tab or the program's end ends a recording as its own Stop does:
        // the last samples go to the file and the file to its name.
        view->showRecordingStopped();
        onStartRecording(false);
        return;
    }
    startOrStopAll(isStarted);
    // isRecording stays true after a recording has ended, so it is cleared here, before
    // onFlushReceived chooses its branch by it.
    isRecording = false;
    if (isStarted) {
        view->lockForRun(true);
        heldInputs.clear();
        savingBacklog->resetCounts();
        // In global mode 0 the input data of earlier runs stays; in other modes each run starts
        // empty.
        if (model->getGlobalSettings()->getGlobalMode() != 0)
            model->clearAllInputData();
        isStopped = false;
        decoder->setStopped(false);
    } else {
        onFlushReceived();
    }
    // Queued behind the blocks already handed over, so those are handled first. The end of a
    // recording returns above and does not reach this call.
    invokeSaver("resetBuffers");
}

void ZEKAController::onStartRecording(bool isStarted)
{
    startOrStopAll(isStarted);
    // Set on stop too: onFlushReceived needs it to take the recording branch. Whether a recording
    // still runs is told by isStopped, which that flush sets.
    isRecording = true;
    if (!isStarted) {
        onFlushReceived();
        return;
    }
    view->lockForRecording(true);
    DiskForecast::instance().recordingStarted(forecastKey);
    // The former recording's file must not be touched on behalf of this one; the saver reports the
    // new name once it has registered it.
    recordingEntry.clear();
    // Samples held back for a saver that was behind belong to the run before.
    heldInputs.clear();
    savingBacklog->resetCounts();
    endingForLag = false;
    // An invalid timer makes the first hand-over check the lag at once instead of waiting a
    // second.
    sinceLagChecked.invalidate();
    if (model->getGlobalSettings()->getGlobalMode() != 0)
        model->clearAllInputData();
    // From here isRecordingToFile() is true and incoming blocks are no longer dropped.
    isStopped = false;
    decoder->setStopped(false);
}

void ZEKAController::onFlushReceived()
{
    if (isRecording) {
        // The samples of the last, incomplete batch belong to the recording too.
        decoder->flush();
        // What waited for the saver goes before the end, whatever its backlog.
        if (!heldInputs.isEmpty())
            handInputsToSaver({}, true);
        // Keeps hasRecordingInProgress() true until onSavedAllDataReceived. A second flush finds
        // isStopped already set and does not raise the flag again.
        if (!isStopped)
            finishingRecording = true;
        // Must be queued after the decoder flush and the held samples, so that the saver meets the
        // end of the recording behind its last block.
        invokeSaver("saveRemainingData", Q_ARG(QString, savingDeviceText()));
        DiskForecast::instance().recordingStopped(forecastKey);
    } else {
        view->lockForRun(false);
    }
    // Set only after the flush above, because onNewInputSamplesDataAvailable discards whatever
    // arrives once it is true.
    isStopped = true;
    decoder->stop();
}

void ZEKAController::onInputSamplesReceived(QVector<quint8> msg)
{
    if (!decoder || msg.size() < 3)
        return;
    const int announced = msg.at(2);
    // Only whole samples the message carries, at most its 10: a count above them would add
    // samples at time 0 to the plots and the recording.
    const int present = qMax(0, msg.size() - inputSamplesHeader) / ZEKADecoder::bytesPerSample;
    // With 12 announced and 11 carried, n is min(12, min(11, 10)) = 10 and the mismatch is logged.
    // A 3-byte message has no room for samples, so present is 0 and nothing is decoded.
    const int n = qMin(announced, qMin(present, maxSamplesPerMessage));
    if (n != announced)
        qCWarning(lcZekaController) << "input message announces" << announced << "samples but carries" << present
                                    << "(at most" << maxSamplesPerMessage << "per message):" << n << "decoded";
    if (n <= 0)
        return;
    QVector<quint8> samples(n * ZEKADecoder::bytesPerSample, 0);
    // Stays inside the message, because n is at most the number of whole samples found after the
    // header.
    for (int i = 0; i < samples.size(); ++i)
        samples[i] = msg.at(inputSamplesHeader + i);
    decoder->decode(samples, quint8(n), msg.size() > 3 ? msg.at(3) : 0);
}

void ZEKAController::onNewInputSamplesDataAvailable(QVector<QCPGraphDataContainer> newDataVector)
{
    if (isStopped)
        return;
    const bool recordingMode = model->getGlobalSettings()->getGlobalMode() != 0;
    const auto dataModels = model->getDataModels();
    for (const auto& dock : view->getChannelWidgets()) {
        const int c = dock->getChannelIndex();
        // In global mode 0 only channels set to Input are plotted; in any other mode all of them
        // are. This filter concerns the plots alone: the saver gets the complete vector below.
        const bool fed = dock->getSettings()->getMode() == nsZEKA::Input || recordingMode;
        if (!fed || c < 0 || c >= newDataVector.size() || newDataVector.at(c).isEmpty())
            continue;
        if (c < dataModels.size())
            dataModels.at(c)->addData(newDataVector.at(c));
        // The plot is told the time of the block's first new sample. The emptiness check above is
        // what makes constBegin() readable.
        dock->updatePlot(newDataVector.at(c).constBegin()->key);
    }
    handInputsToSaver(newDataVector, false);
}

namespace
{
// Counts over all channels together: four channels of 10 samples make 40. The backlog's item
// counts use this unit.
qint64 sampleCountOf(const GraphDataContainerVector& samples)
{
    qint64 n = 0;
    for (const auto& channel : samples)
        n += channel.size();
    return n;
}
} // namespace

// Called for every decoded block, in plain runs too, and once more with an empty vector and force
// set when a recording ends with samples still held. Force skips the lag check and the backlog's
// bound, so everything held goes out in one call.
void ZEKAController::handInputsToSaver(const GraphDataContainerVector& samples, bool force)
{
    // The recording goes on, whether or not its saver keeps up: after a kill the next start
    // tells how long it ran from this, not from the last rows that reached the file.
    if (isRecordingToFile() && !recordingEntry.isEmpty()
        && (!sinceEntryTouched.isValid() || sinceEntryTouched.elapsed() >= RecordingRecovery::touchIntervalMs)) {
        RecordingRecovery::touchRecording(recordingEntry);
        sinceEntryTouched.start();
    }
    const double rate = model->getGlobalSettings() ? model->getGlobalSettings()->getSamplingFrequencyHz() : 0;
    // Items are counted across channels, so the rate must be too: 1000 Hz on four channels is 4000
    // items a second.
    savingBacklog->setRate(rate * std::max(1, channelCount));
    // At most one check a second. A forced call skips it, as the recording is then already ending.
    if (!force && (!sinceLagChecked.isValid() || sinceLagChecked.elapsed() >= 1000)) {
        sinceLagChecked.start();
        checkSavingLag();
    }
    GraphDataContainerVector handed = samples;
    // Once anything is held, new samples join it even if the backlog has room again; sent
    // directly, they would overtake older ones and reach the saver out of time order.
    if (!heldInputs.isEmpty() || (!force && savingBacklog->isFull())) {
        if (heldInputs.size() < samples.size())
            heldInputs.resize(samples.size());
        for (int c = 0; c < samples.size(); ++c)
            if (!samples.at(c).isEmpty())
                heldInputs[c].add(samples.at(c));
        // Still no room: the block stays in heldInputs and the next call tries again.
        if (!force && savingBacklog->isFull()) {
            savingBacklog->countHeldBack(saverClock.elapsed());
            return;
        }
        // The swap moves the held samples, with the new ones already added, into handed without
        // copying them; what it leaves in heldInputs is the same new block, so it is cleared.
        handed.swap(heldInputs);
        heldInputs.clear();
        if (!force)
            holdWhatDoesNotFit(&handed);
    }
    const qint64 n = sampleCountOf(handed);
    // Booked before the call is queued, because the saver works in another thread and could take
    // the block before a later booking was made. If queuing fails, the same amounts are taken
    // back.
    savingBacklog->add(n, n * qint64(sizeof(QCPGraphData)));
    if (!invokeSaver("saveAndRemoveBufferedData", Q_ARG(GraphDataContainerVector, handed),
                     Q_ARG(QString, savingDeviceText()), Q_ARG(bool, isRecording)))
        savingBacklog->release(n, n * qint64(sizeof(QCPGraphData)));
}

void ZEKAController::holdWhatDoesNotFit(GraphDataContainerVector* handed)
{
    // What waited goes as the saver makes room for it, never past the bound in one hand-over.
    const qint64 room = std::max<qint64>(1, savingBacklog->maxItems() - savingBacklog->queuedItems());
    // Expects heldInputs to be empty, since it is overwritten below. Room is at least 1, so each
    // hand-over moves something even when the backlog is nearly full.
    if (sampleCountOf(*handed) <= room)
        return;
    // Index 0 is valid here: more samples than room means that the vector has at least one
    // channel.
    int longest = 0;
    int channels = 0;
    for (int c = 0; c < handed->size(); ++c) {
        if (handed->at(c).isEmpty())
            continue;
        ++channels;
        if (handed->at(c).size() > handed->at(longest).size() || handed->at(longest).isEmpty())
            longest = c;
    }
    // An equal share for each channel that has samples: room for 1000 and four channels of 500
    // gives fits = 250, so the longest channel sends its samples 0 to 249 and keeps those from 250
    // on.
    const int fits = int(std::max<qint64>(1, room / std::max(1, channels)));
    // Happens when the minimum of 1 applies: with room 1 and four channels of one sample each,
    // fits is 1 and all four go, slightly past the room, instead of waiting forever.
    if (fits >= handed->at(longest).size())
        return;
    // Split at a time: every channel's samples before it go now, the rest waits.
    const double firstKept = (handed->at(longest).constBegin() + fits)->key;
    heldInputs = *handed;
    // The two halves meet without gap or overlap: remove() takes out the sample at firstKept and
    // all later ones, while removeBefore() takes out only earlier ones, so the sample at firstKept
    // is held.
    for (int c = 0; c < handed->size(); ++c) {
        (*handed)[c].remove(firstKept, std::numeric_limits<double>::infinity());
        heldInputs[c].removeBefore(firstKept);
    }
}

void ZEKAController::checkSavingLag()
{
    // A plain run is not ended for lag; its samples are just held back.
    if (!isRecordingToFile())
        return;
    // A slow or hung disk: the samples wait in memory, which grows while it lasts. Said past a
    // few seconds; past the backlog's bound the recording ends as Stop All ends it, rather than
    // take the machine's memory (and every other instrument's recording) with it.
    const qint64 held = heldSampleCount();
    const qint64 heldBytes = held * qint64(sizeof(QCPGraphData));
    // The held samples count in both the waiting time and the total bytes, as the backlog itself
    // knows only what was queued. endingForLag goes in by pointer so that its state lasts from one
    // check to the next.
    const savingLag::Verdict verdict =
        savingLag::check(*savingBacklog, saverClock.elapsed(), savingBacklog->waitingSeconds(held),
                         heldBytes + savingBacklog->queuedBytes(), heldBytes, &endingForLag);
    if (!verdict.notice.isEmpty())
        emit sendStatusChanged(verdict.notice, savingLag::noticeTimeoutMs);
    if (verdict.stopText.isEmpty())
        return;
    const QString said = verdict.stopText;
    qCWarning(lcZekaController).noquote() << said;
    // Deferred to the event loop because this runs inside handInputsToSaver: stopping here would
    // flush and queue the recording's end before the current block was handed over. The user may
    // stop in the meantime, hence the second check, and the timer is dropped if the controller
    // goes away first.
    QTimer::singleShot(0, this, [this, said] {
        // Stopped first: the end never waits on the message.
        if (isRecordingToFile())
            onStartAllReceived(false);
        emit sendStatusChanged(said, 0);
        Prompt::warning(view.data(), savingLag::stopTitle, said);
    });
}

qint64 ZEKAController::heldSampleCount() const
{
    return sampleCountOf(heldInputs);
}

qint64 ZEKAController::estimatedRecordingBytesPerHour() const
{
    const auto global = model ? model->getGlobalSettings() : QSharedPointer<ZEKAGlobalSettings>();
    // Global mode 0 counts as no recording data for the forecast.
    if (!global || global->getGlobalMode() == 0)
        return 0;
    int named = 0;
    // The named channels are recorded, with one time column.
    for (const auto& dataModel : model->getDataModels())
        named += dataModel && !dataModel->getName().isEmpty() ? 1 : 0;
    // With 1000 Hz and three named channels this is 1000 × (3 + 1) = 4000 values a second, which
    // makes 115,200,000 bytes an hour at 8 bytes a value, or 172,800,000 at 12. With no named
    // channel the time column is not counted either and the result is 0.
    const double values = double(std::max(0, global->getSamplingFrequencyHz())) * (named > 0 ? named + 1 : 0);
    const auto properties = savingMenu ? savingMenu->getSavingProperties() : QSharedPointer<SavingProperties>();
    // Doubles in a data file; about twelve characters a value as CSV text.
    const double bytesPerValue = !properties || properties->extension == 0 ? double(sizeof(double)) : 12.0;
    return qint64(values * bytesPerValue * 3600.0);
}

QString ZEKAController::savingDeviceText() const
{
    const QString name = model->getDeviceName();
    return isDemo() ? DataAsyncSaver::demoDeviceText(name) : name;
}

void ZEKAController::onSendClearGraphReceived(double key)
{
    // Requested by the saver but run in this thread, where the widgets may be touched.
    for (const auto& dock : view->getChannelWidgets())
        dock->removeDataBefore(key);
}

void ZEKAController::onSetNewChannelForDataModelReceived(int channelIndex, nsZEKA::Mode mode, QString name)
{
    invokeSaver("setNewChannelForDataModelReceived", Q_ARG(int, channelIndex), Q_ARG(nsZEKA::Mode, mode),
                Q_ARG(QString, name));
}

void ZEKAController::onGraphNameChanged(int channelIndex, QString name)
{
    invokeSaver("setDataModelName", Q_ARG(int, channelIndex), Q_ARG(QString, name));
}

void ZEKAController::onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps)
{
    // A copy, so that the dialog can go on changing its own properties while the saver's thread
    // reads these.
    invokeSaver("setSavingProperties",
                Q_ARG(QSharedPointer<SavingProperties>, SavingProperties::copyOf(savingProps)));
    view->setTargetFileText(savingMenu->getTargetFile());
    view->setSavingDirectory(savingMenu->getSavingProperties() ? savingMenu->getSavingProperties()->folder
                                                                : QString());
    registerWithForecast();
}

void ZEKAController::registerWithForecast()
{
    const auto properties = savingMenu ? savingMenu->getSavingProperties() : QSharedPointer<SavingProperties>();
    DiskForecast::instance().setFolder(forecastKey, properties ? properties->folder : QString());
    // A callback instead of a fixed number, so each estimate uses the rate, mode and channel names
    // of the moment it is asked for.
    DiskForecast::instance().setEstimator(forecastKey, this, [this] { return estimatedRecordingBytesPerHour(); });
}

void ZEKAController::onSavingMenuClicked()
{
    savingMenu->hideDecimationSettings();
    savingMenu->exec();
}

// The common end of a recording, reached by the saver's signal or by an overwrite question closed
// without an answer. It ends hasRecordingInProgress(), moves the file index on for the next
// recording and unlocks the view.
void ZEKAController::onSavedAllDataReceived()
{
    finishingRecording = false;
    recordingEntry.clear();
    savingMenu->incrementFileIndex();
    view->lockForRecording(false);
}

void ZEKAController::onWarnFileExistReceived(QString filePath, QString tempFilePath)
{
    // Repeats only when the file dialog is cancelled; each answer that settles the name returns.
    // The recording counts as in progress while the question is open, because finishingRecording
    // is still set.
    for (;;) {
        QApplication::beep();
        Prompt::Box box;
        box.icon = QMessageBox::Warning;
        box.title = confirmSaveAsTitle;
        box.text = fileExistsText.arg(QFileInfo(filePath).fileName());
        box.buttons = QMessageBox::Save | QMessageBox::Apply;
        // The standard Apply button carries the "Change name" text, so Apply below means that the
        // user wants another name.
        box.buttonTexts = {{QMessageBox::Apply, changeNameText}};
        box.defaultButton = QMessageBox::Save;
        const QMessageBox::StandardButton answer = Prompt::instance().box(nullptr, box);
        if (answer == QMessageBox::Save) {
            // Replaced in one step by the saver: the old file stays whole until the new one
            // takes its name.
            invokeSaver("finalizeFile", Q_ARG(QString, filePath), Q_ARG(QString, tempFilePath), Q_ARG(bool, true));
            return;
        }
        if (answer != QMessageBox::Apply) {
            // Closed without an answer: nothing is replaced; the recording keeps its temporary name.
            emit sendStatusChanged(keptUnderTemporaryName.arg(QDir::toNativeSeparators(filePath),
                                                              QDir::toNativeSeparators(tempFilePath)),
                                   0);
            // No finalizeFile is queued on this path, so the closing steps are run directly;
            // otherwise the view would stay locked for recording.
            onSavedAllDataReceived();
            return;
        }
        const QString chosen = Prompt::instance().saveFileName(nullptr, tr("Save File"), filePath,
                                                                tr(" Spreadsheet(*.csv)"));
        if (chosen.isEmpty())
            continue; // the same question again
        // The base name comes from the chosen file's own name, whatever dots its folders hold.
        const QString baseName = QFileInfo(chosen).fileName().section(QLatin1Char('.'), 0, 0);
        // For /data/v1.2/run.5.csv the file name is run.5.csv and the part before its first dot is
        // run.
        savingMenu->setFileName(baseName);
        savingMenu->updateProperties();
        // Read after updateProperties, so that the target reflects the new name.
        const QString target = savingMenu->getTargetFile();
        // The new name is checked again by the saver (asked again when it is taken too).
        invokeSaver("finalizeFile", Q_ARG(QString, target), Q_ARG(QString, tempFilePath), Q_ARG(bool, false));
        view->setTargetFileText(target);
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Configuration

void ZEKAController::saveHDF5Configuration()
{
    // The settings are taken from the channel widgets on show, not from the model's list.
    QList<QSharedPointer<ZEKASettings>> list;
    for (const auto& dock : view->getChannelWidgets())
        list.append(dock->getSettings());
    HDF5ZEKAManager manager(channelCount);
    manager.saveConfiguration(list, model->getGlobalSettings());
    manager.saveWindowState(view->saveChannelLayout());
}

void ZEKAController::applyLoadedConfiguration(const QList<QSharedPointer<ZEKASettings>>& settings,
                                              const QSharedPointer<ZEKAGlobalSettings>& global)
{
    // Global settings go first: when the model passes a channel on to the encoder, it is encoded
    // with the global settings the model holds at that moment.
    emit sendNewGlobalSettingsToModel(global, false);
    invokeSaver("setZEKAGlobalSettings", Q_ARG(QSharedPointer<ZEKAGlobalSettings>, ZEKASaver::copyGlobalSettings(global)));
    invokeSaver("setZEKASettings", Q_ARG(QList<QSharedPointer<ZEKASettings>>, ZEKASaver::copySettings(settings)),
                Q_ARG(int, channelCount));
    for (const auto& s : settings)
        emit sendNewSettingsToModel(s, false);
}

void ZEKAController::loadHDF5Configuration()
{
    HDF5ZEKAManager manager(channelCount);
    const ZEKAConfiguration loaded = manager.loadConfiguration();
    // The pair holds the global settings first and the channel list second; both must be present,
    // or the current settings stay as they are.
    if (!loaded.second.isEmpty() && loaded.first) {
        applyLoadedConfiguration(loaded.second, loaded.first);
        view->restoreChannelLayout(manager.loadWindowState());
    }
    // Runs even when nothing was loaded, so the available channels always follow the model's list.
    view->refreshAvailableChannels(model->getSettingsList());
}

void ZEKAController::loadHDF5ConfigurationFromFile(QString filename)
{
    HDF5ZEKAManager manager(channelCount);
    const ZEKAConfiguration loaded = manager.loadConfigurationFromFile(filename);
    if (loaded.second.isEmpty() || !loaded.first)
        return;
    applyLoadedConfiguration(loaded.second, loaded.first);
    // The layout comes after the settings, so that it is applied to the channels just loaded, and
    // from the same manager that read the file.
    view->restoreChannelLayout(manager.loadWindowState());
}

void ZEKAController::onStatusChanged(QString message, int timeout)
{
    emit sendStatusChanged(message, timeout);
}

void ZEKAController::onStatusChanged(QString message)
{
    emit sendStatusChanged(message, 0);
}
