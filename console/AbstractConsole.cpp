/*
 * Controller between a console's window, its device model and the encoders that turn settings into
 * commands for the box. Settings from the window or a configuration file pass through
 * handleNewSettings to the encoder and the model, while stream frames go to the receiver of the
 * device at their index. Recording is left to mRecorder, which learns at each start whether the
 * run is saved. The window, the model and the main encoder must be set before
 * initAbstractConnections runs; the auxiliary encoder is optional.
 */
#include "console/AbstractConsole.h"

#include <QApplication>
#include <QDebug>
#include <QMetaObject>

#include <algorithm>
#include <utility>

#include "common/Constants.h"
#include "common/HandOver.h"
#include "common/Prompt.h"
#include "common/constants/ConsoleConstants.h"
#include "console/ConsoleWindowConstants.h"
#include "console/ConsoleWindowTexts.h"
#include "console/AbstractConsoleView.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/ConsoleUSBEncoder.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "widgets/AbstractSettingsWidget.h"
#include "datafile/HDF5ConsoleManager.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/OutputSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"
#include "usb/DataUSBStreamReceiver.h"
#include "common/LogCategories.h"


namespace
{
// An antenna holds one headstage record, at its index 0, whatever the headstage's own channel
// index says (antenna 2's headstage has 1).
int recordIndexOn(nsConsoleDevices::ConsoleDeviceIdentifier device, int channelIndex)
{
    const bool antenna = device == nsConsoleDevices::Antenna1 || device == nsConsoleDevices::Antenna2;
    return antenna ? 0 : channelIndex;
}
} // namespace

AbstractConsole::AbstractConsole(QObject* parent)
    : AbstractOptogenChannelController(parent), mRecorder(std::make_unique<ConsoleRecorder>(*this))
{
    registerUsbCommFrameMetaType();
    // A queued signal copies its arguments by their registered type, so these must be known to Qt
    // before the first such signal carries them.
    qRegisterMetaType<QList<QSharedPointer<DataModel>>>("QList<QSharedPointer<DataModel>>");
    qRegisterMetaType<QSharedPointer<TimeSeriesProperties>>("QSharedPointer<TimeSeriesProperties>");
}

AbstractConsole::~AbstractConsole()
{
    // The owners built these with a deleteLater deleter: releasing them schedules their
    // deletion.
    mView.reset();
    mModel.reset();
    mUSBEncoder.reset();
    mAuxUSBEncoder.reset();
}

// Replaces, and so destroys, the recorder made by the constructor. Call it before
// initAbstractConnections, connectCommonViewSignals and onAddConsoleDevice: they connect to the
// recorder in place at that moment, and nothing moves those connections to a new one.
void AbstractConsole::setRecorder(std::unique_ptr<ConsoleRecorder> recorder)
{
    mRecorder = std::move(recorder);
}

void AbstractConsole::initAsyncSaver()
{
    mRecorder->initAsyncSaver();
}

void AbstractConsole::prepareAcquisition(bool record)
{
    mRecorder->prepareAcquisition(record);
}

// ---- wiring --------------------------------------------------------------------------------

void AbstractConsole::initAbstractConnections()
{
    // Call this once, with all parts in place. The connections to the window and the model carry
    // no UniqueConnection flag, so a second call would double them and run their slots twice for
    // one signal.
    AbstractConsoleView* view = mView.data();
    AbstractConsoleModel* model = mModel.data();
    ConsoleRecorder* recorder = mRecorder.get();
    // The window keeps this callback with a plain pointer inside, so the recorder must not be
    // exchanged afterwards.
    view->setRecordingEstimator([recorder] { return recorder->estimatedRecordingBytesPerHour(); });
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
    mRecorder->connectParts(view, model);
    // Direct: the reset is passed on in the emitting thread, before the model's emit returns.
    connect(model, &AbstractConsoleModel::resetAllUSBMsg, this, &AbstractConsole::resetAllUSBMsg, Qt::DirectConnection);
    connect(this, &AbstractConsole::requestConsoleDevices, model, &AbstractConsoleModel::onRequestConsoleDevicesReceived);

    connect(mUSBEncoder.data(), &ConsoleUSBEncoder::sendEncodedUSBMessageSignal, this,
            &AbstractOptogenChannelController::writeUsbSignal);
    // Direct, so a pause is passed on inside the encoder's own call, whatever thread that runs in.
    connect(mUSBEncoder.data(), &ConsoleUSBEncoder::pauseRequestedSignal, this,
            &AbstractOptogenChannelController::usbPauseSignal, Qt::DirectConnection);
    connect(mUSBEncoder.data(), &ConsoleUSBEncoder::commandRefusedSignal, this, &AbstractConsole::onCommandRefused,
            Qt::UniqueConnection);
    if (mAuxUSBEncoder) {
        // Messages and pauses of this encoder are both direct, so they are passed on in the order
        // in which it emits them.
        connect(mAuxUSBEncoder.data(), &ConsoleUSBEncoder::sendEncodedUSBMessageSignal, this,
                &AbstractOptogenChannelController::writeUsbSignal, Qt::DirectConnection);
        connect(mAuxUSBEncoder.data(), &ConsoleUSBEncoder::pauseRequestedSignal, this,
                &AbstractOptogenChannelController::usbPauseSignal, Qt::DirectConnection);
        connect(mAuxUSBEncoder.data(), &ConsoleUSBEncoder::commandRefusedSignal, this,
                &AbstractConsole::onCommandRefused, Qt::UniqueConnection);
    }
}

// Logs a refusal and shows it in the status at once. Between a start and reportStartRefusals it is
// also gathered for one common box, where equal texts count once: refusals A, B, A are listed as A
// and B.
void AbstractConsole::onCommandRefused(const QString& reason)
{
    qWarning().noquote() << mConsoleName << reason;
    emit statusChanged(reason, 0);
    if (mGatheringStartRefusals && !mStartRefusals.contains(reason))
        mStartRefusals << reason;
}

// Ends the gathering that onStartStopReceived began and shows what came in. Refusals that arrive
// later go to the log and the status only. With nothing gathered there is neither a beep nor a
// box.
void AbstractConsole::reportStartRefusals()
{
    mGatheringStartRefusals = false;
    if (mStartRefusals.isEmpty())
        return;
    // Copied and emptied before the box is shown, so that code running while it is open cannot
    // find the same refusals again.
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
    // Bytes 1 to 3 make one connector entry. A shorter message has no byte 3 and adds no entry,
    // but still goes to the model.
    if (msg.size() >= 4)
        mConnectors.append({msg.at(1), msg.at(2), msg.at(3)});
    // This comes before the loop, which walks the model's list and so reaches a device added by
    // this message as well as the earlier ones.
    mModel->addConsoleDevice(QVector<quint8>(msg.cbegin(), msg.cend()));
    // Every streaming device's removal requests reach removeData once, however many
    // identification replies follow.
    const auto flags = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    ConsoleRecorder* recorder = mRecorder.get();
    // removeData is connected through each device's own class, hence the casts. A device of
    // another class matches none of them and is passed over.
    for (const auto& device : mModel->getConsoleDevices()) {
        if (auto* input = qobject_cast<AnalogInDevice*>(device.data()))
            connect(input, &AnalogInDevice::removeData, recorder, &ConsoleRecorder::requestRemoval, flags);
        else if (auto* antenna = qobject_cast<TavoDevice*>(device.data()))
            connect(antenna, &TavoDevice::removeData, recorder, &ConsoleRecorder::requestRemoval, flags);
        else if (auto* intan = qobject_cast<IntanDevice*>(device.data()))
            connect(intan, &IntanDevice::removeData, recorder, &ConsoleRecorder::requestRemoval, flags);
    }
}

// The devices and trigger sources are fetched anew at each click, so that the window also offers
// what was identified since the last one.
void AbstractConsole::onAddChannelClicked()
{
    QList<QSharedPointer<AbstractConsoleDevice>> devices = mModel->getConsoleDevices();
    mView->onConsoleDevicesReceived(devices, mModel->getTriggerSources());
}

// Opens the settings page of a channel that is already shown. The device is found by its
// identifier and builds the page, which then goes to the channel's widget; a null sender does
// nothing.
void AbstractConsole::onAskForSettingWidgetReceived(AbstractChannelWidget* channelWidgetSender)
{
    if (!channelWidgetSender)
        return;
    const int index = channelWidgetSender->getChannelIndex();
    for (const auto& device : mModel->getConsoleDevices()) {
        if (device->getDeviceIdentifier() != channelWidgetSender->getDeviceIdentifier())
            continue;
        AbstractSettingsWidget* page = device->createEditSettingWidget(index);
        if (!page)
            continue;
        // The trigger list and the edit mode are set before the widget receives the page, so it
        // never handles a half-prepared one.
        page->setTriggerSources(mModel->getTriggerSources());
        page->setEditMode(true);
        channelWidgetSender->editSettings(page);
    }
}

// Trigger sources count from 1 and channel indexes from 0: removing the channel at index 2 resets
// the widgets whose trigger source is 3.
void AbstractConsole::removeTriggerAssociated(int index)
{
    for (const auto& widget : mView->getChannelWidgets())
        if (widget->getTriggerSource() == index + 1)
            widget->resetTrigger();
}

void AbstractConsole::onTimesSeriesPropertiesReceived(QSharedPointer<TimeSeriesProperties> timeSeriesProp)
{
    // Both encoders are given the same properties, since either may have to encode commands for
    // the run.
    mUSBEncoder->setTimeSeriesProperties(timeSeriesProp);
    if (mAuxUSBEncoder)
        mAuxUSBEncoder->setTimeSeriesProperties(timeSeriesProp);
}

nsHDF5::HDF5_DeviceType AbstractConsole::getSavingDeviceType() const
{
    // Only the first three letters, DAR, are looked for, anywhere in the name and with case
    // respected. Every other name counts as VORuzuroz.
    return mConsoleName.contains(QStringLiteral("DAReruzoz").left(3)) ? nsHDF5::DAReruzoz : nsHDF5::VORuzuroz;
}

// ---- tab -----------------------------------------------------------------------------------

QWidget* AbstractConsole::getView(QString viewName)
{
    // Fetching the window also renames its tab. The plain pointer returned leaves ownership with
    // mView.
    mView->setTabName(viewName);
    return mView.data();
}

// There is no summary page at this level, so a caller must be ready for null.
QWidget* AbstractConsole::getSummaryView(QString viewName)
{
    Q_UNUSED(viewName)
    return nullptr;
}

QIcon AbstractConsole::getTabIcon()
{
    // Without the icon font object the tab gets an empty icon.
    QtAwesome* awesome = getQtAwesome();
    return awesome ? awesome->icon(0xF201) : QIcon();
}

// ---- start and stop ------------------------------------------------------------------------

void AbstractConsole::start(bool synchro)
{
    Q_UNUSED(synchro)
    // The window's record start reaches onStartStopReceived, which tells the followers once; a
    // second start signal here would make them toggle their recording back off.
    mView->onRecordToggledFromSummary();
}

void AbstractConsole::stop(bool isClosing)
{
    // The window's stop reaches onStartStopReceived; the console is stopped here only when
    // the window did not (nothing was running there) or the tab closes, so a stop from the
    // master stops this console and its followers once.
    onStopAllFromSummaryReceived();
    // The window's stop has already set mIsStarted to false when it got through, which skips this
    // call. On closing, the call is made in either case.
    if (mIsStarted || isClosing)
        onStartStopReceived(false, nsConsoleDevices::LiveStart);
    // The window's stop above ends the recording as a Stop does, once every receiver has
    // handed over its last batch.
    if (isClosing)
        mRecorder->endForClose([this] { releaseForClose(); });
}

// Asks the window alone; mIsStarted changes when the window's own stop signal comes back to
// onStartStopReceived.
void AbstractConsole::onStopAllFromSummaryReceived()
{
    mView->setViewAfterSummaryStopAll();
}

// Keeps the state of the run and sends no command to the box itself. At a start, LiveStart sets
// the recorder's save flag to false and any other method sets it to true.
void AbstractConsole::onStartStopReceived(bool isStart, nsConsoleDevices::StartingMethod startMethod)
{
    mIsStarted = isStart;
    if (isStart) {
        // Emptied before the gathering opens, so that refusals of an earlier run are not reported
        // for this one.
        mStartRefusals.clear();
        mGatheringStartRefusals = true;
    }
    // Whether the run is saved is decided at its start. A stop keeps it: the receivers' last
    // batches still arrive after the stop (whatever method the stop names), and a recording's
    // must go to its file, never be trimmed away unsaved.
    if (isStart)
        mRecorder->setShouldSaveData(startMethod != nsConsoleDevices::LiveStart);
}

void AbstractConsole::handleReceivedMessage(const quint8* msg, uchar length)
{
    // The photometry console reads none of its replies; they are only told.
    if (!msg)
        return;
    // The bytes belong to the caller and a queued listener may read them after this call has
    // returned, hence the copy. A length of 0 is still told, as an empty reply.
    QVector<quint8> copy(length);
    std::copy(msg, msg + length, copy.begin());
    emit replyReceived(copy);
}

// ---- settings ------------------------------------------------------------------------------

void AbstractConsole::onNewSignalSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    // The window, the configuration loader and ensureTriggerInputChannel all hand their settings
    // in here.
    handleNewSettings(settings);
}

// Tells an edit of a shown channel from a new one. Null settings count as having no widget.
bool AbstractConsole::hasChannelWidgetFor(const QSharedPointer<SignalSettings>& settings) const
{
    return settings && mView->findChannelWidget(settings);
}

// Path for analog outputs: upload the waveform table, then tell the devices. Settings of another
// kind are dropped without a message.
void AbstractConsole::applyAnalogOutSettings(QSharedPointer<SignalSettings> settings)
{
    const auto output = qSharedPointerDynamicCast<AOutSettings>(settings);
    if (!output)
        return;
    // Set before the signal below, because the same object travels with it: true for a new
    // channel, false for an edit of one that already has a widget.
    settings->setNeedToAddView(!hasChannelWidgetFor(settings));
    // The box makes a lock-in carrier's sine itself; every other output plays the table.
    if (output->getMode() != nsConsoleDevices::LockinCarrierMode)
        mUSBEncoder->uploadWaveform(settings);
    // A lock-in carrier skips the upload but not this step, so the devices know of it too.
    emit mModel->sendNewSignalSettingsToDevices(settings);
}

// Path for channels that need no waveform table. The settings are used untested, so a caller must
// not pass null.
void AbstractConsole::applyPlainChannelSettings(QSharedPointer<SignalSettings> settings)
{
    settings->setNeedToAddView(!hasChannelWidgetFor(settings));
    mUSBEncoder->sendChannelSettings(settings);
    emit mModel->sendNewSignalSettingsToDevices(settings);
}

void AbstractConsole::finishChannelSettings(const QSharedPointer<SignalSettings>& settings)
{
    // Done first, since it may add a whole digital channel; the window is then given the
    // decimation, and updateConfig runs last with both in place.
    ensureTriggerInputChannel(settings);
    mView->setDecimation(settings->getDecimationFactor(), settings->isUsingDecimation());
    mView->updateConfig();
}

// General path: mark whether a widget is needed, send to the box, then tell the devices. Null
// settings are ignored.
void AbstractConsole::handleNewSettings(QSharedPointer<SignalSettings> settings)
{
    if (!settings)
        return;
    settings->setNeedToAddView(!hasChannelWidgetFor(settings));
    const auto output = qSharedPointerDynamicCast<OutputSettings>(settings);
    // Only an output can be a carrier. For an input the cast gives null, the flag stays false and
    // the settings are sent.
    const bool derivedCarrier = output && output->getMode() == nsConsoleDevices::LockinCarrierMode;
    if (!derivedCarrier)
        mUSBEncoder->sendChannelSettings(settings);
    // Emitted for a carrier as well, although nothing was sent to the box for it here.
    emit mModel->sendNewSignalSettingsToDevices(settings);
}

// A channel that waits for a digital input needs that input configured. This finds the trigger
// source of the given settings and adds the input channel when there is none yet.
void AbstractConsole::ensureTriggerInputChannel(const QSharedPointer<SignalSettings>& settings)
{
    // Stays 0 for kinds of settings not listed below, which ends the method at the range check.
    int source = 0;
    // Analog and Intan inputs take their trigger from the settings shared in mGlobals; outputs and
    // Tavo settings carry their own.
    if (qSharedPointerDynamicCast<AInSettings>(settings)) {
        source = int(mGlobals.analogIn()->getTriggerSource());
    } else if (qSharedPointerDynamicCast<IntanSettings>(settings)) {
        source = int(mGlobals.intan()->getTriggerSource());
    } else if (const auto output = qSharedPointerDynamicCast<OutputSettings>(settings)) {
        source = int(output->getTriggerSource());
    } else if (const auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings)) {
        source = int(tavo->getTriggerSource());
    }
    // Sources 1 to 4 are digital channels, one above their index: source 3 needs the channel at
    // index 2. Other sources need no channel.
    if (source < 1 || source > 4)
        return;
    // A valid record at that index is left as it is, whatever its mode; only a missing or invalid
    // one is replaced.
    const auto existing = mModel->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::DigitalIO, source - 1);
    if (!existing || !existing->isValid())
        onNewSignalSettingsReceived(makeTriggerInputSettings(source - 1));
}

// Builds a valid digital input for the given index, which counts from 0. Nothing is sent from
// here; the caller passes the result on.
QSharedPointer<TTLSettings> AbstractConsole::makeTriggerInputSettings(int channelIndex)
{
    auto settings = QSharedPointer<TTLSettings>::create();
    settings->setIsValid(true);
    settings->setIsInput(true);
    settings->setChannelIndex(channelIndex);
    // Records keep the mode's number and its name side by side, so the two are set together and
    // must agree.
    settings->setMode(nsConsoleDevices::InputMode);
    settings->setModeName(QStringLiteral("Input"));
    return settings;
}

// Picks the settings that stand for the acquisition as a whole: the first valid analog input, or
// the default ones. The fallback is more than a lookup, since makeDefaultAnalogInSettings
// overwrites the shared rate and trigger and tells the devices.
QSharedPointer<SignalSettings> AbstractConsole::acquisitionSettings()
{
    const auto input = mModel->getAnalogInDevice();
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
    // One stop for one channel is sent, with no loop over the inputs: the chosen settings stand
    // for the whole acquisition.
    const auto acquisition = acquisitionSettings();
    if (acquisition)
        mUSBEncoder->stopChannel(acquisition);
}

void AbstractConsole::adoptView(AbstractConsoleView* view)
{
    // The window is a widget that its Qt parent may delete first. The guard turns null then, and
    // the deleter leaves the dead object alone. Otherwise deleteLater lets a slot of the window
    // that is still running finish before the window goes.
    const QPointer<AbstractConsoleView> guard(view);
    mView = QSharedPointer<AbstractConsoleView>(view, [guard](AbstractConsoleView*) {
        if (guard)
            guard->deleteLater();
    });
    mViewAlive = view;
}

// Unlike initAbstractConnections this may be called again for the same window: UniqueConnection
// refuses a connection that already exists.
void AbstractConsole::connectCommonViewSignals(AbstractConsoleView* view)
{
    connect(view, &AbstractConsoleView::sendStartStopAcquisition, this, &AbstractConsole::onStartStopReceived,
            Qt::UniqueConnection);
    connect(view, &AbstractConsoleView::sendNewSignalSettingsToDevices, this,
            &AbstractConsole::onNewSignalSettingsReceived, Qt::UniqueConnection);
    connect(view, &AbstractConsoleView::sendSetAssociatedChannelAsNormal, this,
            &AbstractConsole::setAssociatedChannelsAsNormal, Qt::UniqueConnection);
    // Queued: an export starts once the window's slot that asked for it has returned.
    connect(view, &AbstractConsoleView::exportData, mRecorder.get(), &ConsoleRecorder::exportData,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
}

QSharedPointer<AInSettings> AbstractConsole::makeDefaultAnalogInSettings()
{
    auto settings = QSharedPointer<AInSettings>::create();
    // Marked as fake and needing no view, so the settings can drive the clock without a channel
    // for them being added to the window.
    settings->setIsFakeSettings(true);
    settings->setIsValid(true);
    settings->setNeedToAddView(false);
    settings->setChannelIndex(0);
    {
        // These are the shared analog settings, not a part of the new object: the changes below
        // reach everything that reads mGlobals.
        const auto& global = mGlobals.analogIn();
        // Value and code together: the box samples at the code, the program computes with
        // the value.
        global->setAcquisitionRate(12166);
        global->setAcquisitionRateCode(130);
        global->setTriggerSource(nsConsoleDevices::ManualTrigger);
        global->setTriggerMode(nsConsoleDevices::NormalTrigger);
    }
    // Emitted after the shared values are set, so that a slot called directly already reads the
    // new rate and trigger.
    emit mModel->sendNewSignalSettingsToDevices(settings);
    return settings;
}

// An analog input device without valid settings counts as no channel, the same test by which
// acquisitionSettings falls back to its defaults.
bool AbstractConsole::hasAnalogInputChannel() const
{
    const auto input = mModel->getAnalogInDevice();
    return input && !input->getValidSettings().isEmpty();
}

// ---- stream --------------------------------------------------------------------------------

bool AbstractConsole::isValidStreamIndex(int chIdx) const
{
    // The index is a position in the model's device list, not a device identifier. With three
    // devices, 0 to 2 pass, provided that the entry is not null.
    const auto devices = mModel->getConsoleDevices();
    return chIdx >= 0 && chIdx < devices.size() && devices.at(chIdx);
}

void AbstractConsole::handleDataStream(UsbCommFrame inMsg, uchar chIdx)
{
    // Emitted before the checks, so listeners also hear of frames that are then dropped.
    emit streamFrameReceived(chIdx);
    if (!isValidStreamIndex(chIdx)) {
        qCDebug(lcConsole) << Q_FUNC_INFO << "is not ValidDevice at " << int(chIdx);
        return;
    }
    const auto receiver = mModel->getConsoleDevices().at(chIdx)->getReceiver();
    // A device may have no receiver; its frames are dropped with a debug line.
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
    // The target is also the call's context object: Qt discards the queued call when the receiver
    // is deleted first, so the plain pointer is not used after that. The frame is moved along
    // rather than copied.
    QMetaObject::invokeMethod(
        target,
        handOver::posted([target, frame = std::move(inMsg)]() mutable { target->handleNewData(std::move(frame)); }),
        Qt::QueuedConnection);
}

// ---- configuration -------------------------------------------------------------------------

AbstractConsole::ChannelMap AbstractConsole::buildConfigurationMap() const
{
    // Pairs the record of each shown channel with the graph properties of its widget. It starts
    // from the widgets, so a record without a widget is not saved.
    ChannelMap map;
    const auto properties = mView->getSavingProperties();
    for (const auto& widget : mView->getChannelWidgets()) {
        const auto identifier = widget->getDeviceIdentifier();
        // The widget of antenna 2 has channel index 1, but its record is looked up at index 0.
        const auto settings =
            mModel->getSettingsForDeviceIdentifierAtIndex(identifier, recordIndexOn(identifier, widget->getChannelIndex()));
        if (!settings)
            continue;
        // Decimation is chosen once in the window for the whole console, so it is written into
        // each record before saving. Without properties the records keep their own values.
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
    // The manager also gets mGlobals, because the analog rate and trigger live there and not in
    // the channels' records.
    HDF5ConsoleManager manager(getSavingDeviceType(), mGlobals);
    manager.saveChannelsConfiguration(buildConfigurationMap());
    manager.saveWindowState(mView->saveWindowState());
}

void AbstractConsole::saveConfigurationToFile(QString fileToSave)
{
    // Without a name nothing is saved, and no message is given.
    if (fileToSave.isEmpty())
        return;
    HDF5ConsoleManager manager(getSavingDeviceType(), mGlobals);
    // Channels first and window layout second, as in saveHDF5Configuration, but both into the
    // named file.
    manager.saveChannelsConfigurationToFile(buildConfigurationMap(), fileToSave);
    manager.saveWindowStateToFile(mView->saveWindowState(), fileToSave);
}

// Shares the loading path below; which file a missing name leads to is up to the manager.
void AbstractConsole::loadHDF5Configuration()
{
    loadHDF5ConfigurationFromFile(QString());
}

void AbstractConsole::loadHDF5ConfigurationFromFile(QString filename)
{
    HDF5ConsoleManager manager(getSavingDeviceType(), mGlobals);
    const ChannelMap map = manager.loadChannelsConfiguration(filename);
    // With no channels loaded, none are added and the window's layout is not restored.
    if (map.isEmpty())
        return;
    // Gathered during the loop and told after it, so that status texts caused by adding channels
    // do not come after these.
    QStringList skipped;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QSharedPointer<SignalSettings>& settings = it.key();
        if (!settings)
            continue;
        // A channel this box does not have is never sent on to the box.
        const auto device = mModel->getConsoleDevice(settings->getDeviceIdentifier());
        if (!device
            || !device->isChannelIndexValid(recordIndexOn(settings->getDeviceIdentifier(), settings->getChannelIndex()))) {
            // Names the device, or the settings object when the console has no such device. The
            // channel is shown counting from 1, so index 2 reads as 3.
            skipped << skippedChannelText.arg(device ? device->getName() : settings->objectName())
                           .arg(settings->getChannelIndex() + 1);
            continue;
        }
        // A channel that is already shown keeps its present settings and graphs; those from the
        // file do not replace them.
        if (hasChannelWidgetFor(settings))
            continue;
        onNewSignalSettingsReceived(settings);
        // Looked up only now, because the widget is made while the settings pass through the model
        // to the window. If none was made, the graph properties are dropped.
        if (const auto widget = mView->findChannelWidget(settings))
            mView->applyGraphsProperties(widget, it.value());
    }
    for (const QString& text : qAsConst(skipped))
        emit statusChanged(text, 0);
    // Comes last, when the channels whose places the layout holds have been added.
    mView->restoreWindowState(manager.loadWindowState());
}
