#include "console/AbstractConsole.h"
#include "datafile/DataAsyncSaver.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "common/Constants.h"
#include "console/ConsoleWindowConstants.h"
#include "common/HandOver.h"
#include "common/Prompt.h"
#include "common/constants/ConsoleConstants.h"
#include "console/ConsoleWindowTexts.h"
#include "console/AbstractConsoleView.h"
#include "datafile/SavingMenu.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/ConsoleUSBEncoder.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/NoteViewer.h"
#include "widgets/AbstractSettingsWidget.h"
#include "datafile/HDF5ConsoleManager.h"
#include "datafile/RecordingJournal.h"
#include "datafile/SavingBacklog.h"
#include "datafile/SavingLag.h"
#include "datafile/SavingManager.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/ReferenceOutputs.h"
#include "signals/LockinSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/OutputSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "usb/DataPingPong.h"
#include "usb/DataUSBStreamReceiver.h"
#include "common/LogCategories.h"
#include "common/HandOver.h"
#include "common/TraceKinds.h"


namespace
{
int pointCount(const QSharedPointer<DataModel>& model)
{
    return model && model->getData() ? model->getData()->size() : 0;
}

double keyAt(const QSharedPointer<DataModel>& model, int index)
{
    return (model->getData()->constBegin() + index)->key;
}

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

// An antenna holds one headstage record, at its index 0, whatever the headstage's own channel
// index says (antenna 2's headstage has 1).
int recordIndexOn(nsConsoleDevices::ConsoleDeviceIdentifier device, int channelIndex)
{
    const bool antenna = device == nsConsoleDevices::Antenna1 || device == nsConsoleDevices::Antenna2;
    return antenna ? 0 : channelIndex;
}
} // namespace

AbstractConsole::AbstractConsole(QObject* parent)
    : AbstractOptogenChannelController(parent), mSavingBacklog(std::make_shared<SavingBacklog>(savingBacklogFloorValues))
{
    registerUsbCommFrameMetaType();
    DataAsyncSaver::registerMetaTypes();
    qRegisterMetaType<QList<QSharedPointer<DataModel>>>("QList<QSharedPointer<DataModel>>");
    qRegisterMetaType<QSharedPointer<TimeSeriesProperties>>("QSharedPointer<TimeSeriesProperties>");
    initSavingManager();
    // Every block of a running recording counts until the saver takes it.
    connect(this, &AbstractConsole::sendSaveDataOverflowed, this,
            [this](cv::Mat data, DataAsyncSaver::savingHeaders, QString, QString) {
                mSavingBacklog->add(qint64(data.total()), DataAsyncSaver::backlogBytesOf(data));
                mHandedBlocks.push_back({qint64(data.total()), mSaverClock.elapsed()});
                mHandedItems += qint64(data.total());
            });
    mSaverClock.start();
}

AbstractConsole::~AbstractConsole()
{
    // The owners built these with a deleteLater deleter: releasing them schedules their
    // deletion.
    mView.reset();
    mModel.reset();
    mUSBEncoder.reset();
    mAuxUSBEncoder.reset();
    mSavingManager.reset();
    // A saver on a saving thread goes with the thread's end; one without a thread is ours.
    if (mAsyncSaver && !getSavingThread())
        mAsyncSaver->deleteLater();
}

void AbstractConsole::initSavingManager()
{
    mSavingManager = QSharedPointer<SavingManager>(new SavingManager(nullptr), &QObject::deleteLater);
    connect(mSavingManager.data(), &SavingManager::statusChanged, this,
            [this](const QString& message, int timeout) { emit statusChanged(message, timeout); });
}

bool AbstractConsole::shouldSaveData() const
{
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return false;
    }
    return mShouldSaveData;
}

QStringList AbstractConsole::getTemporaryFilenames() const
{
    return {mTempFilename, mTempHDMIFilename, mTempAntenna1Filename, mTempAntenna2Filename};
}

// ---- wiring --------------------------------------------------------------------------------

void AbstractConsole::initAbstractConnections()
{
    if (!mModel) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " Model.isNull -> initAbstractConnections must be called after Model initialization";
        return;
    }
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull -> initAbstractConnections must be called after View initialization";
        return;
    }
    AbstractConsoleView* view = mView.data();
    AbstractConsoleModel* model = mModel.data();
    view->setRecordingEstimator([this] { return estimatedRecordingBytesPerHour(); });
    connect(view, &AbstractConsoleView::askForSettingWidget, this, &AbstractConsole::onAskForSettingWidgetReceived);
    connect(view, &AbstractConsoleView::addChannelClicked, this, &AbstractConsole::onAddChannelClicked);
    connect(view, &AbstractConsoleView::sendTimeSeriesProperties, this,
            &AbstractConsole::onTimesSeriesPropertiesReceived);
    connect(view, &AbstractConsoleView::askSaveHDF5Configuration, this, &AbstractConsole::saveHDF5Configuration);
    connect(view, &AbstractConsoleView::askLoadHDF5Configuration, this, &AbstractConsole::loadHDF5Configuration);
    connect(view, &AbstractConsoleView::askLoadHDF5ConfigurationFromFile, this,
            &AbstractConsole::loadHDF5ConfigurationFromFile);
    connect(model, &AbstractConsoleModel::sendNewSignalSettingsToCreateChannelView, view,
            &AbstractConsoleView::onNewSignalSettingsToCreateChannelViewReceived);
    connect(view, &AbstractConsoleView::sendDataModelToDevice, model, &AbstractConsoleModel::sendDataModelToDevice);
    connect(view, &AbstractConsoleView::sendRemoveDataModelToDevice, model,
            &AbstractConsoleModel::sendRemoveDataModelToDevice);
    connect(view, &AbstractConsoleView::sendInvalidateSetting, model, &AbstractConsoleModel::sendInvalidataSetting);
    connect(view, &AbstractConsoleView::sendRemoveTriggerAssociated, this, &AbstractConsole::removeTriggerAssociated);
    connect(view, &AbstractConsoleView::verifyTempFile, this, &AbstractConsole::initTemporaryFilename);
    connect(view, &AbstractConsoleView::exportData, this, [this](const QString& filename) {
        if (filename.isEmpty())
            mFinalExportQueued = true;
    });
    connect(view, &AbstractConsoleView::sendSavingProperties, this, &AbstractConsole::onSavingPropertiesReceived);
    connect(model, &AbstractConsoleModel::flushReceived, this, &AbstractConsole::onFlushReceived);
    connect(model, &AbstractConsoleModel::streamPacketsDropped, this,
            [this](const QString& device, quint64 count, const QString& reason) {
                const QString text = streamPacketsDroppedText.arg(device).arg(count).arg(reason);
                qWarning().noquote() << mConsoleName << text;
                mStreamDropNotes.insert(device, text);
                emit statusChanged(text, 0);
            });
    connect(model, &AbstractConsoleModel::streamStartOffset, this,
            [this](const QString& device, double offsetUs) { mStreamStartOffsets.insert(device, offsetUs); });
    connect(model, &AbstractConsoleModel::resetAllUSBMsg, this, &AbstractConsole::resetAllUSBMsg, Qt::DirectConnection);
    connect(this, &AbstractConsole::requestConsoleDevices, model, &AbstractConsoleModel::onRequestConsoleDevicesReceived);

    if (!mUSBEncoder) {
        qCDebug(lcConsole) << Q_FUNC_INFO
                 << " mUSBEncoder.isNull -> initAbstractConnections must be called after USBEncoder initialization";
        return;
    }
    connect(mUSBEncoder.data(), &ConsoleUSBEncoder::sendEncodedUSBMessageSignal, this,
            &AbstractOptogenChannelController::writeUsbSignal);
    connect(mUSBEncoder.data(), &ConsoleUSBEncoder::pauseRequestedSignal, this,
            &AbstractOptogenChannelController::usbPauseSignal, Qt::DirectConnection);
    connect(mUSBEncoder.data(), &ConsoleUSBEncoder::commandRefusedSignal, this, &AbstractConsole::onCommandRefused,
            Qt::UniqueConnection);
    if (mAuxUSBEncoder) {
        connect(mAuxUSBEncoder.data(), &ConsoleUSBEncoder::sendEncodedUSBMessageSignal, this,
                &AbstractOptogenChannelController::writeUsbSignal, Qt::DirectConnection);
        connect(mAuxUSBEncoder.data(), &ConsoleUSBEncoder::pauseRequestedSignal, this,
                &AbstractOptogenChannelController::usbPauseSignal, Qt::DirectConnection);
        connect(mAuxUSBEncoder.data(), &ConsoleUSBEncoder::commandRefusedSignal, this,
                &AbstractConsole::onCommandRefused, Qt::UniqueConnection);
    }
}

void AbstractConsole::onCommandRefused(const QString& reason)
{
    qWarning().noquote() << mConsoleName << reason;
    emit statusChanged(reason, 0);
    if (mGatheringStartRefusals && !mStartRefusals.contains(reason))
        mStartRefusals << reason;
}

void AbstractConsole::reportStartRefusals()
{
    mGatheringStartRefusals = false;
    if (mStartRefusals.isEmpty())
        return;
    const QStringList refused = mStartRefusals;
    mStartRefusals.clear();
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = consoleWindowTexts::startRefusedTitle;
    box.text = consoleWindowTexts::startRefusedText;
    box.informativeText = refused.join(QStringLiteral("<br>"));
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    Prompt::instance().box(nullptr, box);
}

void AbstractConsole::onAddConsoleDevice(const QVector<unsigned char>& msg)
{
    if (msg.size() >= 4)
        mConnectors.append({msg.at(1), msg.at(2), msg.at(3)});
    if (!mModel) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " Model.isNull";
        return;
    }
    mModel->addConsoleDevice(QVector<quint8>(msg.cbegin(), msg.cend()));
    // Every streaming device's removal requests reach removeData once, however many
    // identification replies follow.
    const auto flags = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    for (const auto& device : mModel->getConsoleDevices()) {
        if (auto* input = qobject_cast<AnalogInDevice*>(device.data()))
            connect(input, &AnalogInDevice::removeData, this, &AbstractConsole::requestRemoval, flags);
        else if (auto* antenna = qobject_cast<TavoDevice*>(device.data()))
            connect(antenna, &TavoDevice::removeData, this, &AbstractConsole::requestRemoval, flags);
        else if (auto* intan = qobject_cast<IntanDevice*>(device.data()))
            connect(intan, &IntanDevice::removeData, this, &AbstractConsole::requestRemoval, flags);
    }
}

void AbstractConsole::onAddChannelClicked()
{
    if (!mModel || !mView)
        return;
    QList<QSharedPointer<AbstractConsoleDevice>> devices = mModel->getConsoleDevices();
    mView->onConsoleDevicesReceived(devices, mModel->getTriggerSources());
}

void AbstractConsole::onAskForSettingWidgetReceived(AbstractChannelWidget* channelWidgetSender)
{
    if (!channelWidgetSender || !mModel)
        return;
    const int index = channelWidgetSender->getChannelIndex();
    for (const auto& device : mModel->getConsoleDevices()) {
        if (device->getDeviceIdentifier() != channelWidgetSender->getDeviceIdentifier())
            continue;
        AbstractSettingsWidget* page = device->createEditSettingWidget(index);
        if (!page)
            continue;
        page->setTriggerSources(mModel->getTriggerSources());
        page->setEditMode(true);
        channelWidgetSender->editSettings(page);
    }
}

void AbstractConsole::removeTriggerAssociated(int index)
{
    if (!mView)
        return;
    for (const auto& widget : mView->getChannelWidgets())
        if (widget->getTriggerSource() == index + 1)
            widget->resetTrigger();
}

void AbstractConsole::onTimesSeriesPropertiesReceived(QSharedPointer<TimeSeriesProperties> timeSeriesProp)
{
    if (mUSBEncoder)
        mUSBEncoder->setTimeSeriesProperties(timeSeriesProp);
    if (mAuxUSBEncoder)
        mAuxUSBEncoder->setTimeSeriesProperties(timeSeriesProp);
}

nsHDF5::HDF5_DeviceType AbstractConsole::getSavingDeviceType() const
{
    return mConsoleName.contains(QStringLiteral("DAReruzoz").left(3)) ? nsHDF5::DAReruzoz : nsHDF5::VORuzuroz;
}

// ---- tab -----------------------------------------------------------------------------------

QWidget* AbstractConsole::getView(QString viewName)
{
    if (!mView)
        return nullptr;
    mView->setTabName(viewName);
    return mView.data();
}

QWidget* AbstractConsole::getSummaryView(QString viewName)
{
    Q_UNUSED(viewName)
    return nullptr;
}

QIcon AbstractConsole::getTabIcon()
{
    QtAwesome* awesome = getQtAwesome();
    return awesome ? awesome->icon(0xF201) : QIcon();
}

// ---- start and stop ------------------------------------------------------------------------

void AbstractConsole::start(bool synchro)
{
    if (!mView) {
        // A console kind without its window yet still counts as started, and passes the start
        // on itself.
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        emit startSignal(synchro);
        mIsStarted = true;
        return;
    }
    // The window's record start reaches onStartStopReceived, which tells the followers once; a
    // second start signal here would make them toggle their recording back off.
    mView->onRecordToggledFromSummary();
}

void AbstractConsole::stop(bool isClosing)
{
    if (!mView)
        emit stopSignal(isClosing);
    // The window's stop reaches onStartStopReceived; the console is stopped here only when
    // the window did not (nothing was running there) or the tab closes, so a stop from the
    // master stops this console and its followers once.
    onStopAllFromSummaryReceived();
    if (mIsStarted || isClosing)
        onStartStopReceived(false, nsConsoleDevices::LiveStart);
    if (!isClosing)
        return;
    // The window's stop above ends the recording as a Stop does, once every receiver has
    // handed over its last batch: ended now, the streams still arriving would be cut short.
    // The close waits for it (the recording is in progress until then), never for ever.
    if (mIsRecording && anyReceiverStreaming()) {
        mEndAfterFlush = true;
        QTimer::singleShot(closeFlushWaitMs, this, [this] {
            if (std::exchange(mEndAfterFlush, false))
                prepareRecording();
        });
        return;
    }
    prepareRecording();
}

bool AbstractConsole::anyReceiverStreaming() const
{
    if (!mModel)
        return false;
    for (const auto& device : mModel->getConsoleDevices()) {
        const auto receiver = device->getReceiver();
        if (receiver && !receiver->isFlushed())
            return true;
    }
    return false;
}

void AbstractConsole::onStopAllFromSummaryReceived()
{
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return;
    }
    mView->setViewAfterSummaryStopAll();
}

void AbstractConsole::onStartStopReceived(bool isStart, nsConsoleDevices::StartingMethod startMethod)
{
    mIsStarted = isStart;
    if (isStart) {
        mStartRefusals.clear();
        mGatheringStartRefusals = true;
    }
    // Whether the run is saved is decided at its start. A stop keeps it: the receivers' last
    // batches still arrive after the stop (whatever method the stop names), and a recording's
    // must go to its file, never be trimmed away unsaved.
    if (isStart)
        mShouldSaveData = startMethod != nsConsoleDevices::LiveStart;
}

void AbstractConsole::prepareRecording()
{
    if (!mIsRecording || !mView)
        return;
    mView->saveDataForRecord();
    // Without a target nothing would ever finish the recording: a close must not wait for it.
    if (!mView->getSavingMenu() || mView->getSavingMenu()->getTargetFile().isEmpty())
        mIsRecording = false;
}

void AbstractConsole::handleReceivedMessage(const quint8* msg, uchar length)
{
    // The photometry console reads none of its replies; they are only told.
    if (!msg)
        return;
    QVector<quint8> copy(length);
    std::copy(msg, msg + length, copy.begin());
    emit replyReceived(copy);
}

// ---- settings ------------------------------------------------------------------------------

void AbstractConsole::onNewSignalSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    handleNewSettings(settings);
}

bool AbstractConsole::hasChannelWidgetFor(const QSharedPointer<SignalSettings>& settings) const
{
    return mView && settings && mView->findChannelWidget(settings);
}

void AbstractConsole::applyAnalogOutSettings(QSharedPointer<SignalSettings> settings)
{
    const auto output = qSharedPointerDynamicCast<AOutSettings>(settings);
    if (!output)
        return;
    settings->setNeedToAddView(!hasChannelWidgetFor(settings));
    // The box makes a lock-in carrier's sine itself; every other output plays the table.
    if (mUSBEncoder && output->getMode() != nsConsoleDevices::LockinCarrierMode)
        mUSBEncoder->uploadWaveform(settings);
    if (mModel)
        emit mModel->sendNewSignalSettingsToDevices(settings);
}

void AbstractConsole::applyPlainChannelSettings(QSharedPointer<SignalSettings> settings)
{
    settings->setNeedToAddView(!hasChannelWidgetFor(settings));
    if (mUSBEncoder)
        mUSBEncoder->sendChannelSettings(settings);
    if (mModel)
        emit mModel->sendNewSignalSettingsToDevices(settings);
}

void AbstractConsole::finishChannelSettings(const QSharedPointer<SignalSettings>& settings)
{
    ensureTriggerInputChannel(settings);
    if (!mView)
        return;
    mView->setDecimation(settings->getDecimationFactor(), settings->isUsingDecimation());
    mView->updateConfig();
}

void AbstractConsole::handleNewSettings(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    settings->setNeedToAddView(!hasChannelWidgetFor(settings));
    const auto output = qSharedPointerDynamicCast<OutputSettings>(settings);
    const bool derivedCarrier = output && output->getMode() == nsConsoleDevices::LockinCarrierMode;
    if (mUSBEncoder && !derivedCarrier)
        mUSBEncoder->sendChannelSettings(settings);
    if (mModel)
        emit mModel->sendNewSignalSettingsToDevices(settings);
}

void AbstractConsole::ensureTriggerInputChannel(const QSharedPointer<SignalSettings>& settings)
{
    int source = 0;
    if (qSharedPointerDynamicCast<AInSettings>(settings)) {
        source = int(mGlobals.analogIn()->getTriggerSource());
    } else if (qSharedPointerDynamicCast<IntanSettings>(settings)) {
        source = int(mGlobals.intan()->getTriggerSource());
    } else if (const auto output = qSharedPointerDynamicCast<OutputSettings>(settings)) {
        source = int(output->getTriggerSource());
    } else if (const auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings)) {
        source = int(tavo->getTriggerSource());
    }
    if (source < 1 || source > 4 || !mModel)
        return;
    const auto existing = mModel->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::DigitalIO, source - 1);
    if (!existing || !existing->isValid())
        onNewSignalSettingsReceived(makeTriggerInputSettings(source - 1));
}

QSharedPointer<TTLSettings> AbstractConsole::makeTriggerInputSettings(int channelIndex)
{
    auto settings = QSharedPointer<TTLSettings>::create();
    settings->setIsValid(true);
    settings->setIsInput(true);
    settings->setChannelIndex(channelIndex);
    settings->setMode(nsConsoleDevices::InputMode);
    settings->setModeName(QStringLiteral("Input"));
    return settings;
}

QSharedPointer<SignalSettings> AbstractConsole::acquisitionSettings()
{
    const auto input = mModel ? mModel->getAnalogInDevice() : QSharedPointer<AnalogInDevice>();
    if (input) {
        const auto valid = input->getValidSettings();
        if (!valid.isEmpty())
            return valid.first();
    }
    // No input configured: settings that only run the acquisition clock (12166 Hz, manual).
    return makeDefaultAnalogInSettings();
}

void AbstractConsole::stopAcquisition()
{
    const auto acquisition = acquisitionSettings();
    if (mUSBEncoder && acquisition)
        mUSBEncoder->stopChannel(acquisition);
}

void AbstractConsole::adoptView(AbstractConsoleView* view)
{
    const QPointer<AbstractConsoleView> guard(view);
    mView = QSharedPointer<AbstractConsoleView>(view, [guard](AbstractConsoleView*) {
        if (guard)
            guard->deleteLater();
    });
    mViewAlive = view;
}

void AbstractConsole::connectCommonViewSignals(AbstractConsoleView* view)
{
    connect(view, &AbstractConsoleView::sendStartStopAcquisition, this, &AbstractConsole::onStartStopReceived,
            Qt::UniqueConnection);
    connect(view, &AbstractConsoleView::sendNewSignalSettingsToDevices, this,
            &AbstractConsole::onNewSignalSettingsReceived, Qt::UniqueConnection);
    connect(view, &AbstractConsoleView::sendSetAssociatedChannelAsNormal, this,
            &AbstractConsole::setAssociatedChannelsAsNormal, Qt::UniqueConnection);
    // Queued: an export starts once the window's slot that asked for it has returned.
    connect(view, &AbstractConsoleView::exportData, this, &AbstractConsole::exportData,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

QSharedPointer<AInSettings> AbstractConsole::makeDefaultAnalogInSettings()
{
    auto settings = QSharedPointer<AInSettings>::create();
    settings->setIsFakeSettings(true);
    settings->setIsValid(true);
    settings->setNeedToAddView(false);
    settings->setChannelIndex(0);
    {
        const auto& global = mGlobals.analogIn();
        // Value and code together: the box samples at the code, the program computes with
        // the value.
        global->setAcquisitionRate(12166);
        global->setAcquisitionRateCode(130);
        global->setTriggerSource(nsConsoleDevices::ManualTrigger);
        global->setTriggerMode(nsConsoleDevices::NormalTrigger);
    }
    if (mModel)
        emit mModel->sendNewSignalSettingsToDevices(settings);
    return settings;
}

bool AbstractConsole::hasAnalogInputChannel() const
{
    const auto input = mModel ? mModel->getAnalogInDevice() : QSharedPointer<AnalogInDevice>();
    return input && !input->getValidSettings().isEmpty();
}

// ---- analog inputs and their reference outputs ----------------------------------------------

namespace
{
constexpr int interleavedMode = 1;
constexpr int lockInMode = 2;
// Interleaving references 0-3 are digital lines, 4-7 the analog outputs 1-4.
constexpr int lastDigitalReference = 3;
constexpr int firstAnalogReference = 4;
constexpr int lastAnalogReference = 7;

bool isReferenceNumber(int number)
{
    return number >= 0 && number <= lastAnalogReference;
}
} // namespace

bool AbstractConsole::refuseUnknownInterleavingCode(const QSharedPointer<AInSettings>& ain)
{
    if (!ain)
        return false;
    const int code = ain->getInterleavedPreconfiguration();
    if (ain->getAcquisitionMode() != interleavedMode || code == customInterleavingCode
        || interleavingFrequencies().contains(code))
        return false;
    QApplication::beep();
    Prompt::Box box;
    box.icon = QMessageBox::Warning;
    box.title = consoleWindowTexts::unknownInterleavingTitle;
    box.text = consoleWindowTexts::unknownInterleavingText.arg(code);
    box.informativeText = consoleWindowTexts::unknownInterleavingInfo.arg(ain->getChannelIndex() + 1);
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    Prompt::instance().box(nullptr, box);
    return true;
}

void AbstractConsole::applyAnalogInChannel(const QSharedPointer<AInSettings>& ain)
{
    if (!ain || !mView || !mModel)
        return;
    ain->setNeedToAddView(true);
    const QByteArray state = mView->saveWindowState();
    const auto savedGlobal = QSharedPointer<AInGlobalSettings>::create(*mGlobals.analogIn());
    QList<QSharedPointer<GraphProperties>> properties;
    bool removed = false;
    if (hasChannelWidgetFor(ain)) {
        properties = mView->getGraphsPropertiesForSettings(ain);
        mView->deleteChannelWidgetForSettings(ain);
        // Removing the dock invalidates its record, which may reset the acquisition settings
        // that the console's analog inputs share; they belong to the console, not to the dock.
        mGlobals.analogIn()->copyFrom(savedGlobal);
        removed = true;
    }
    if (mUSBEncoder)
        mUSBEncoder->sendChannelSettings(ain);
    emit mModel->sendNewSignalSettingsToDevices(ain);
    if (removed)
        mView->restoreWindowState(state);
    switch (ain->getAcquisitionMode()) {
    case interleavedMode:
        applyInterleavedReferences(ain);
        break;
    case lockInMode:
        for (int k = 0; k < ain->getLockinSettings().size(); ++k)
            applyLockInCarrier(ain, k);
        break;
    default:
        break;
    }
    if (!properties.isEmpty())
        mView->updateGraphsPropertiesForSettings(properties, ain);
}

QList<QSharedPointer<SignalSettings>> AbstractConsole::createInterleavedReferenceSettings(
    const QSharedPointer<AInSettings>& ain)
{
    if (!ain)
        return {};
    const int first = ain->getInterleavedChannel1();
    const int second = ain->getInterleavedChannel2();
    if (!isReferenceNumber(first) || !isReferenceNumber(second))
        return {};
    const int code = ain->getInterleavedPreconfiguration();
    if (first <= lastDigitalReference)
        return createInterleavedDigitalReferences(code, first, second);
    QList<QSharedPointer<SignalSettings>> references = createInterleavedAnalogOutReferences(code);
    if (references.size() == 2) {
        references.at(0)->setChannelIndex(first - firstAnalogReference);
        references.at(1)->setChannelIndex(second - firstAnalogReference);
    }
    return references;
}

void AbstractConsole::applyReference(const QSharedPointer<SignalSettings>& reference, bool tabifyFirst)
{
    if (!reference || !mView)
        return;
    QList<QSharedPointer<GraphProperties>> properties;
    if (hasChannelWidgetFor(reference)) {
        properties = mView->getGraphsPropertiesForSettings(reference);
        mView->deleteChannelWidgetForSettings(reference);
    }
    onNewSignalSettingsReceived(reference);
    if (tabifyFirst)
        tabifyAllAssociatedChannels();
    // Each reference keeps its own trace appearance.
    if (!properties.isEmpty())
        mView->updateGraphsPropertiesForSettings(properties, reference);
}

void AbstractConsole::applyInterleavedReferences(const QSharedPointer<AInSettings>& ain)
{
    for (const auto& reference : createInterleavedReferenceSettings(ain)) {
        // The references carry the input's decimation: the window shows the decimation of
        // every record applied.
        reference->setDecimationFactor(ain->getDecimationFactor());
        reference->setIsUsingDecimation(ain->isUsingDecimation());
        applyReference(reference, false);
    }
    tabifyAllAssociatedChannels();
}

void AbstractConsole::applyLockInCarrier(const QSharedPointer<AInSettings>& ain, int k)
{
    const QSharedPointer<AOutSettings> carrier = createLockInCarrierSettings(ain, k);
    if (!carrier)
        return;
    carrier->setDecimationFactor(ain->getDecimationFactor());
    carrier->setIsUsingDecimation(ain->isUsingDecimation());
    applyReference(carrier, true);
}

QList<QSharedPointer<AbstractChannelWidget>> AbstractConsole::getAssociatedChannelWidgets(
    const QSharedPointer<AInSettings>& ain) const
{
    QList<QSharedPointer<AbstractChannelWidget>> associated;
    if (!ain || !mView)
        return associated;
    nsConsoleDevices::ConsoleDeviceIdentifier identifier = nsConsoleDevices::Uninitialized;
    QList<int> indexes;
    if (ain->getAcquisitionMode() == interleavedMode) {
        const int first = ain->getInterleavedChannel1();
        const int second = ain->getInterleavedChannel2();
        if (first >= 0 && first <= lastDigitalReference) {
            identifier = nsConsoleDevices::DigitalIO;
            indexes = {first, second};
        } else {
            identifier = nsConsoleDevices::AnalogOut;
            indexes = {first - firstAnalogReference, second - firstAnalogReference};
        }
    } else if (ain->getAcquisitionMode() == lockInMode) {
        identifier = nsConsoleDevices::AnalogOut;
        for (const auto& lock : ain->getLockinSettings())
            if (lock)
                indexes << lock->getCarrierChannel();
    }
    if (indexes.isEmpty())
        return associated;
    for (const auto& widget : mView->getChannelWidgets())
        if (widget->getDeviceIdentifier() == identifier && indexes.contains(widget->getChannelIndex()))
            associated << widget;
    return associated;
}

void AbstractConsole::tabifyAllAssociatedChannels()
{
    const auto input = mModel ? mModel->getAnalogInDevice() : QSharedPointer<AnalogInDevice>();
    if (!input)
        return;
    for (const auto& settings : input->getSettingsList())
        if (const auto ain = qSharedPointerDynamicCast<AInSettings>(settings))
            tabifyAssociatedChannels(ain);
}

void AbstractConsole::tabifyAssociatedChannels(const QSharedPointer<AInSettings>& ain)
{
    if (!mView)
        return;
    QMainWindow* dockWindow = mView->getDockWindow();
    const auto own = mView->findChannelWidget(ain);
    for (const auto& widget : getAssociatedChannelWidgets(ain)) {
        if (ain->getAcquisitionMode() == interleavedMode)
            widget->setAsInterleavedFor(ain->getChannelIndex());
        else if (ain->getAcquisitionMode() == lockInMode)
            widget->setAsLockInFor(ain->getChannelIndex());
        if (!own || !dockWindow || own == widget)
            continue;
        if (!dockWindow->tabifiedDockWidgets(own.data()).contains(widget.data()))
            dockWindow->tabifyDockWidget(own.data(), widget.data());
    }
}

void AbstractConsole::setAssociatedChannelsAsNormal(int index)
{
    if (!mModel)
        return;
    const auto ain = qSharedPointerDynamicCast<AInSettings>(
        mModel->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::AnalogIn, index));
    for (const auto& widget : getAssociatedChannelWidgets(ain))
        widget->setAsNormal();
}

// ---- stream --------------------------------------------------------------------------------

bool AbstractConsole::isValidStreamIndex(int chIdx) const
{
    if (!mModel)
        return false;
    const auto devices = mModel->getConsoleDevices();
    return chIdx >= 0 && chIdx < devices.size() && devices.at(chIdx);
}

void AbstractConsole::handleDataStream(UsbCommFrame inMsg, uchar chIdx)
{
    emit streamFrameReceived(chIdx);
    if (!isValidStreamIndex(chIdx)) {
        qCDebug(lcConsole) << Q_FUNC_INFO << "is not ValidDevice at " << int(chIdx);
        return;
    }
    const auto receiver = mModel->getConsoleDevices().at(chIdx)->getReceiver();
    if (!receiver) {
        qCDebug(lcConsole) << Q_FUNC_INFO << "isNull at " << int(chIdx);
        return;
    }
    // Queued to the receiver's thread as a call, not by the method's name: every frame of
    // every connector passes here, and a call by name looks the method and its argument type
    // up each time. The call reads its captured target and frame on the receiver's thread after
    // Qt's event queue handed it over, which the thread sanitizer cannot see: the posted wrapper
    // states that hand-over.
    DataUSBStreamReceiver* const target = receiver.data();
    QMetaObject::invokeMethod(
        target,
        handOver::posted([target, frame = std::move(inMsg)]() mutable { target->handleNewData(std::move(frame)); }),
        Qt::QueuedConnection);
}

// ---- saver ---------------------------------------------------------------------------------

void AbstractConsole::initAsyncSaver()
{
    if (mAsyncSaver)
        return;
    mAsyncSaver = new DataAsyncSaver(nullptr);
    DataAsyncSaver* saver = mAsyncSaver.data();
    connect(saver, &DataAsyncSaver::saveConfig, this, &AbstractConsole::saveConfigurationToFile, Qt::QueuedConnection);
    connect(saver, &DataAsyncSaver::saveDone, this, &AbstractConsole::saveDone, Qt::QueuedConnection);
    // Every file a recording ends with is counted from its final block until the saver reports
    // it finished (done, failed or waiting for space, each reported once), so that a close waits
    // for it instead of ending the event loop under the queued blocks.
    connect(this, &AbstractConsole::saveData, this, [this] { ++mFinalSavesPending; });
    saver->setBacklog(mSavingBacklog);
    connect(this, &AbstractConsole::saveOrvexData, this,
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
        [this](const QString& message, int timeout) { emit statusChanged(message, timeout); }, Qt::QueuedConnection);
    connect(this, &AbstractConsole::saveData, saver, &DataAsyncSaver::saveData, Qt::QueuedConnection);
    connect(this, &AbstractConsole::saveOrvexData, saver, &DataAsyncSaver::saveOrvexData, Qt::QueuedConnection);
    connect(this, &AbstractConsole::sendSaveDataOverflowed, saver, &DataAsyncSaver::saveDataOverflowed,
            Qt::QueuedConnection);
    if (const QSharedPointer<QThread> thread = getSavingThread()) {
        connect(thread.data(), &QThread::finished, saver, &QObject::deleteLater);
        handOver::moveToThread(saver, thread.data());
    } else {
        saver->moveToThread(QObject::thread());
    }
}

QStringList AbstractConsole::makeTemporaryFilenames(const SavingProperties& properties, const QTime& time)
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
        const QStringList names = AbstractConsole::makeTemporaryFilenames(properties, time.addMSecs(ms));
        if (std::none_of(names.cbegin(), names.cend(), inUse)) {
            for (const QString& name : names)
                taken.insert(name);
            return names;
        }
    }
}
} // namespace

void AbstractConsole::initTemporaryFilename()
{
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return;
    }
    const auto properties = mView->getSavingProperties();
    const QStringList names = takeFreeTemporaryFilenames(properties ? *properties : SavingProperties(), QTime::currentTime());
    mTempFilename = names.at(0);
    mTempHDMIFilename = names.at(1);
    mTempAntenna1Filename = names.at(2);
    mTempAntenna2Filename = names.at(3);
}

void AbstractConsole::onSavingPropertiesReceived(QSharedPointer<SavingProperties> savingProps)
{
    Q_UNUSED(savingProps)
}

void AbstractConsole::resetDevicesForAcquisition()
{
    mTempFilename.clear();
    mTempHDMIFilename.clear();
    mTempAntenna1Filename.clear();
    mTempAntenna2Filename.clear();
    if (!mModel)
        return;
    for (const auto& device : mModel->getConsoleDevices())
        device->resetAcquisition();
}

void AbstractConsole::prepareAcquisition(bool record)
{
    mStreamStartOffsets.clear();
    mStreamSamplingRates.clear();
    mStreamDropNotes.clear();
    resetDevicesForAcquisition();
    mIsRecording = false;
    // Rows held back by the last recording's decimation belong to that recording.
    mDecimationRemainder = cv::Mat(0, 0, CV_64F);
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
            connect(mRecordingClock, &QTimer::timeout, this, &AbstractConsole::updateRecordingStatus);
        }
        mRecordingClock->start();
    }
    updateRecordingStatus();
}

void AbstractConsole::updateRecordingStatus()
{
    // The recording clock may tick once more after the window deleted the view with its widgets.
    if (!mViewAlive) {
        if (mRecordingClock)
            mRecordingClock->stop();
        return;
    }
    if (!mIsRecording) {
        if (mRecordingClock)
            mRecordingClock->stop();
        mView->showRecordingStatus(QString());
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
        emit statusChanged(verdict.notice, ::savingLag::noticeTimeoutMs);
    }
    mView->showRecordingStatus(status);
    if (!verdict.stopText.isEmpty()) {
        const QString said = verdict.stopText;
        qCWarning(lcConsole) << said;
        QTimer::singleShot(0, this, [this, said] {
            // Stopped first: the end never waits on the message.
            if (mIsRecording)
                stop(false);
            emit statusChanged(said, 0);
            Prompt::warning(mView.data(), ::savingLag::stopTitle, said);
        });
    }
}

AbstractConsole::SavingLag AbstractConsole::savingLag()
{
    SavingLag lag;
    if (!mModel)
        return lag;
    Models models = getSavingDataModels();
    const int consoleModels = models.size();
    // The headstages' streams wait in their traces as well, from their first saved block on.
    for (const auto& model : mModel->getDataModels())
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

AbstractConsole::Models AbstractConsole::getSavingDataModels() const
{
    Models list;
    if (!mModel)
        return list;
    list << sortDataModels(mModel->getDataModelsForDevice(nsConsoleDevices::AnalogIn));
    list << mModel->getDataModelsForDevice(nsConsoleDevices::DigitalIO);
    list << mModel->getDataModelsForDevice(nsConsoleDevices::AnalogOut);
    return list;
}

bool AbstractConsole::dataModelLessThan(const QSharedPointer<DataModel>& a, const QSharedPointer<DataModel>& b)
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

AbstractConsole::Models AbstractConsole::sortDataModels(const Models& models)
{
    QMap<int, Models> groups;
    for (const auto& model : models) {
        if (!model || model->getGraphType() == nsTraceKinds::Filtered)
            continue;
        groups[model->getChannelIndex()].prepend(model); // newest first
    }
    Models sorted;
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        std::stable_sort(it->begin(), it->end(), &AbstractConsole::dataModelLessThan);
        sorted << *it;
    }
    return sorted;
}

cv::Mat AbstractConsole::buildSavingMatrix(const QMap<int, cv::Mat>& matrices, const Models& models)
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

double AbstractConsole::latestTimeOfFirstPoints(const Models& models, int m)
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

int AbstractConsole::removalState() const
{
    return (mIsRecording ? 1 : 0) | (mShouldSaveData ? 2 : 0) | (mIsStarted ? 4 : 0);
}

void AbstractConsole::requestRemoval(int n)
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

void AbstractConsole::removeData(int nbOfDataToRemove)
{
    if (shouldSaveData()) {
        const auto properties = mView->getSavingProperties();
        if (properties && properties->decimationEnabled && nbOfDataToRemove < properties->decimationFactor)
            return;
        // The saved samples leave their buffers with the block (saveDataAndRemove).
        saveDataAndRemove(nbOfDataToRemove);
        return;
    }
    removeProcessedData(nbOfDataToRemove);
}

QString AbstractConsole::savingDeviceText() const
{
    const QString name = nsHDF5::deviceTypeNames.value(getSavingDeviceType());
    return isDemo() ? DataAsyncSaver::demoDeviceText(name) : name;
}

void AbstractConsole::emitRecordedBlocks(const QMap<int, cv::Mat>& matrices, const Models& models)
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

void AbstractConsole::saveDataAndRemove(int n)
{
    if (!mModel) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mModel.isNull";
        return;
    }
    if (!mSavingManager)
        initSavingManager();
    if (mTempFilename.isEmpty())
        initTemporaryFilename();
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return;
    }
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

QVector<int> AbstractConsole::unsavedPositions(const Models& models) const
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

AbstractConsole::RecordedBlock AbstractConsole::takeRecordedBlock(int n)
{
    RecordedBlock result;
    if (!mModel || !mView)
        return result;
    if (!mSavingManager)
        initSavingManager();
    result.models = getSavingDataModels();
    const Models& models = result.models;
    const auto properties = mView->getSavingProperties();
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

void AbstractConsole::trimSavedSamples(const Models& models, int n)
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
    for (const auto& model : mModel->getDataModels()) {
        if (!model || models.contains(model) || isHeadstageModel(model))
            continue;
        model->removeDataBefore(savedCut);
    }
}

void AbstractConsole::saveArrivedSamples()
{
    if (!mIsRecording || !mModel || !mView || !shouldSaveData())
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

bool AbstractConsole::savingBacklogFull()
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

double AbstractConsole::traceRate(const QSharedPointer<DataModel>& model, double fallback)
{
    const int n = pointCount(model);
    if (n >= 2) {
        const double span = keyAt(model, n - 1) - keyAt(model, 0);
        if (span >= 1.0)
            return double(n - 1) / span;
    }
    return fallback;
}

double AbstractConsole::recordedValuesPerSecond() const
{
    const Models models = getSavingDataModels();
    if (models.isEmpty())
        return 0.0;
    const double boxRate = mGlobals.analogIn()->getAcquisitionRate();
    const auto properties = mView ? mView->getSavingProperties() : QSharedPointer<SavingProperties>();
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

qint64 AbstractConsole::estimatedRecordingBytesPerHour() const
{
    const auto properties = mView ? mView->getSavingProperties() : QSharedPointer<SavingProperties>();
    const bool dataFile = !properties || properties->extension == 0;
    // A data file stores doubles and journals them until the end; CSV text takes about
    // twelve characters a value.
    const double bytesPerValue = dataFile ? 2.0 * sizeof(double) : 12.0;
    return qint64(recordedValuesPerSecond() * bytesPerValue * 3600.0);
}

double AbstractConsole::keptHistoryBound(const QSharedPointer<DataModel>& model) const
{
    // A device asks for its oldest n points to go when it takes in a block, and the request is
    // handled after the blocks queued behind it: after a stall, a run of requests, each counted
    // before the next blocks came, would together take far more than n, down into the history
    // the device keeps. What the model holds beyond that history now bounds every cut.
    if (!model || !mModel)
        return std::numeric_limits<double>::infinity();
    for (const auto& device : mModel->getConsoleDevices()) {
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

bool AbstractConsole::isHeadstageModel(const QSharedPointer<DataModel>& model)
{
    const int device = model ? model->getDeviceIdentifier() : -1;
    return device == nsConsoleDevices::Hdmi || device == nsConsoleDevices::Antenna1
           || device == nsConsoleDevices::Antenna2;
}

void AbstractConsole::removeProcessedData(int n)
{
    if (!mModel)
        return;
    const Models stream = mModel->getDataModels();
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

cv::Mat AbstractConsole::mergeDecimationRemainder(const cv::Mat& block)
{
    cv::Mat stacked;
    if (mDecimationRemainder.rows > 0 && mDecimationRemainder.cols == block.cols)
        cv::vconcat(mDecimationRemainder, block, stacked);
    else
        stacked = block.clone();
    const auto properties = mView ? mView->getSavingProperties() : QSharedPointer<SavingProperties>();
    const int f = properties ? std::max(1, properties->decimationFactor) : 1;
    const int left = stacked.rows % f;
    const int whole = stacked.rows - left;
    mDecimationRemainder = left > 0 ? stacked.rowRange(whole, stacked.rows).clone() : cv::Mat(0, 0, CV_64F);
    const cv::Mat head = whole > 0 ? stacked.rowRange(0, whole).clone() : cv::Mat(0, stacked.cols, CV_64F);
    return mSavingManager ? mSavingManager->sortRowsByTime(head) : head;
}

cv::Mat AbstractConsole::prependDecimationRemainder(const cv::Mat& block) const
{
    if (mDecimationRemainder.rows == 0)
        return block;
    cv::Mat stacked;
    cv::vconcat(mDecimationRemainder, block, stacked);
    return mSavingManager ? mSavingManager->sortRowsByTime(stacked) : stacked;
}

// ---- end of a recording --------------------------------------------------------------------

void AbstractConsole::onFlushReceived()
{
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return;
    }
    mView->replotAll();
    if (mModel) {
        for (const auto& device : mModel->getConsoleDevices()) {
            const auto receiver = device->getReceiver();
            if (!receiver || receiver->isFlushed())
                continue;
            if (device->getDeviceIdentifier() == nsConsoleDevices::Hdmi)
                receiver->startFinalFlushTimer();
            return;
        }
    }
    if (std::exchange(mEndAfterFlush, false)) {
        prepareRecording();
        updateRecordingStatus();
    } else if (mIsRecording) {
        mIsRecording = false;
        updateRecordingStatus();
        mView->saveDataForRecord();
    } else {
        reactivateAcquisition();
    }
}

void AbstractConsole::reactivateAcquisition()
{
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return;
    }
    mView->blockView(false, nullptr);
}

void AbstractConsole::saveDone(QString done, double fileSize, QString newName, bool shouldUpdateFileIdx)
{
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return;
    }
    bool streamRecordWritten = true;
    if (newName.contains(QStringLiteral(".csv"))) {
        writeNotesFile(newName);
    } else {
        HDF5ConsoleManager manager(getSavingDeviceType(), mGlobals);
        const bool writable = manager.isWritableDataFile(newName);
        if (!mView->getNoteViewer()->getNotes().isEmpty()) {
            if (writable)
                manager.writeNotes(newName, mView->getNoteViewer()->getNotes());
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
    emit statusChanged(done.arg(newName, QString::number(fileSize, 'f', 3)), 3000);
    // The samples are whole; what places or qualifies them is not, and the user is told so.
    if (!streamRecordWritten)
        emit statusChanged(streamRecordNotWrittenText.arg(newName), 0);
    if (shouldUpdateFileIdx)
        emit mView->changeIdxForFileName();
}

void AbstractConsole::writeNotesFile(const QString& fileName)
{
    if (!mView || mView->getNoteViewer()->getNotes().isEmpty())
        return;
    const QFileInfo info(fileName);
    const QString noteFile = QStringLiteral("%1/%2_note.orvex").arg(info.absolutePath(), info.completeBaseName());
    HDF5ConsoleManager manager(getSavingDeviceType(), mGlobals);
    manager.writeNotesFile(noteFile, mView->getNoteViewer()->getNotes());
}

// ---- export and final save -----------------------------------------------------------------

AbstractConsole::ExportTarget AbstractConsole::makeExportTarget(const QString& filename) const
{
    ExportTarget target;
    // The saver reads a record of its own.
    target.properties = SavingProperties::copyOf(mView ? mView->getSavingProperties() : QSharedPointer<SavingProperties>());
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

QList<QPair<int, cv::Mat>> AbstractConsole::getExportBlocks(const Models& models, const SavingProperties& properties,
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

DataAsyncSaver::savingHeaders AbstractConsole::dataFileHeaders(const Models& models, int key) const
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

cv::Mat AbstractConsole::buildCsvMatrix(const QList<QPair<int, cv::Mat>>& blocks, const Models& models) const
{
    QMap<int, cv::Mat> laid;
    for (const auto& block : blocks)
        laid.insert(block.first, block.second);
    const cv::Mat matrix = buildSavingMatrix(laid, models);
    return mSavingManager->mergeRowsWithSameTime(mSavingManager->sortRowsByTime(matrix));
}

DataAsyncSaver::savingHeaders AbstractConsole::csvHeaders(const Models& models) const
{
    return {mSavingManager->buildChannelLabelsRow(models), mSavingManager->buildTimeHeaderRow(models), QStringList()};
}

void AbstractConsole::exportData(QString filename)
{
    if (filename.isEmpty())
        mFinalExportQueued = false;
    if (!mView) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return;
    }
    if (mTempFilename.isEmpty())
        initTemporaryFilename();
    mIsRecording = false;
    updateRecordingStatus();
    mView->blockView(true, nullptr);
    emit statusChanged(savingDataPleaseWaitText, 0);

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
        emit statusChanged(noDataToSaveText, 0);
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

// ---- configuration -------------------------------------------------------------------------

AbstractConsole::ChannelMap AbstractConsole::buildConfigurationMap() const
{
    ChannelMap map;
    if (!mView || !mModel)
        return map;
    const auto properties = mView->getSavingProperties();
    for (const auto& widget : mView->getChannelWidgets()) {
        const auto identifier = widget->getDeviceIdentifier();
        const auto settings =
            mModel->getSettingsForDeviceIdentifierAtIndex(identifier, recordIndexOn(identifier, widget->getChannelIndex()));
        if (!settings)
            continue;
        if (properties) {
            settings->setIsUsingDecimation(properties->decimationEnabled);
            settings->setDecimationFactor(properties->decimationFactor);
        }
        map.insert(settings, widget->getGraphsProperties());
    }
    return map;
}

void AbstractConsole::saveHDF5Configuration()
{
    if (!mView)
        return;
    HDF5ConsoleManager manager(getSavingDeviceType(), mGlobals);
    manager.saveChannelsConfiguration(buildConfigurationMap());
    manager.saveWindowState(mView->saveWindowState());
}

void AbstractConsole::saveConfigurationToFile(QString fileToSave)
{
    if (!mView || fileToSave.isEmpty())
        return;
    HDF5ConsoleManager manager(getSavingDeviceType(), mGlobals);
    manager.saveChannelsConfigurationToFile(buildConfigurationMap(), fileToSave);
    manager.saveWindowStateToFile(mView->saveWindowState(), fileToSave);
}

void AbstractConsole::loadHDF5Configuration()
{
    loadHDF5ConfigurationFromFile(QString());
}

void AbstractConsole::loadHDF5ConfigurationFromFile(QString filename)
{
    if (!mView || !mModel)
        return;
    HDF5ConsoleManager manager(getSavingDeviceType(), mGlobals);
    const ChannelMap map = manager.loadChannelsConfiguration(filename);
    if (map.isEmpty())
        return;
    QStringList skipped;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QSharedPointer<SignalSettings>& settings = it.key();
        if (!settings)
            continue;
        // A channel this box does not have is never sent on to the box.
        const auto device = mModel->getConsoleDevice(settings->getDeviceIdentifier());
        if (!device
            || !device->isChannelIndexValid(recordIndexOn(settings->getDeviceIdentifier(), settings->getChannelIndex()))) {
            skipped << skippedChannelText.arg(device ? device->getName() : settings->objectName())
                           .arg(settings->getChannelIndex() + 1);
            continue;
        }
        if (hasChannelWidgetFor(settings))
            continue;
        onNewSignalSettingsReceived(settings);
        if (const auto widget = mView->findChannelWidget(settings))
            mView->applyGraphsProperties(widget, it.value());
    }
    for (const QString& text : qAsConst(skipped))
        emit statusChanged(text, 0);
    mView->restoreWindowState(manager.loadWindowState());
}
