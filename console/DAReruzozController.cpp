/*
 * Runs an electrophysiology console: settings from the view go to the model and two command
 * encoders, and replies from the console become headstage state. handleReceivedMessage feeds the
 * model, the paired flags and the refresh timers; the timers then push stored battery and strength
 * values to the view. Antenna position, 0 or 1, is the common index of flags, timers and model
 * values. Pairing buttons only send commands, and a paired flag changes when an identity reply
 * arrives. A start arms registers, outputs and headstages before the acquisition block, while a
 * stop halts the block first.
 */
#include "console/DAReruzozController.h"

#include <QDebug>
#include <QIcon>
#include <QPixmap>
#include <QSet>
#include <QTimer>

#include <cmath>

#include "common/ConsoleIcons.h"
#include "common/constants/ConsoleDeviceConstants.h"
#include "console/DAReruzozModel.h"
#include "console/DAReruzozRecorder.h"
#include "console/DAReruzozView.h"
#include "consoledevices/AbstractConsoleDevice.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/IntanConsoleEncoder.h"
#include "consoledevices/StreamingDevices.h"
#include "consoledevices/TaVoConsoleUSBEncoder.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/LockinSettings.h"
#include "common/LogCategories.h"

namespace
{
// The console sends the antenna as its device identifier (4 or 5).
constexpr int kFirstAntennaIdentifier = nsConsoleDevices::Antenna1;
// Shortest replies that hold every field read.
constexpr int kIdentificationLength = 3;
constexpr int kStatusLength = 9;
constexpr int kIdentityLength = 10;
// A refresh period's summed strength samples at which the display reads 0 %.
constexpr double kStrengthSumAtZero = 180.0;

bool isAntenna(int identifier)
{
    return identifier == nsConsoleDevices::Antenna1 || identifier == nsConsoleDevices::Antenna2;
}
} // namespace

DAReruzozController::DAReruzozController(QObject* parent) : AbstractConsole(parent)
{
    // Lets the settings pointer travel through queued signal connections, which need the type to
    // be registered.
    qRegisterMetaType<QSharedPointer<TavoSettings>>();
    setRecorder(std::make_unique<DAReruzozRecorder>(*this));
    // Must come before the connect calls and the timers: they look up the view and model made here
    // and skip their work when there is none.
    createViewAndModel();
    initAbstractConnections();
    connectViewSignals();
    connectModelSignals();
    createAntennaTimers();
}

DAReruzozController::~DAReruzozController() = default;

QIcon DAReruzozController::getTabIcon()
{
    return electrophysiologyConsoleIcon();
}

void DAReruzozController::createViewAndModel()
{
    mConsoleName = QStringLiteral("DAReruzoz");
    // No antenna counts as paired until an identity reply with a non-zero id arrives.
    mPairedHeadstages = QVector<bool>(kAntennaCount, false);
    adoptView(new DAReruzozView(mGlobals, nullptr));
    // The shared pointer is the owner, so the object gets no QObject parent. Deleting through
    // deleteLater waits for the event loop, so the object is not destroyed while one of its own
    // signals is still being handled.
    mModel = QSharedPointer<AbstractConsoleModel>(new DAReruzozModel(mGlobals, nullptr), &QObject::deleteLater);
    mUSBEncoder =
        QSharedPointer<ConsoleUSBEncoder>(new TaVoConsoleUSBEncoder(mGlobals, nullptr), &QObject::deleteLater);
    mAuxUSBEncoder = QSharedPointer<ConsoleUSBEncoder>(new IntanConsoleEncoder(mGlobals), &QObject::deleteLater);
}

void DAReruzozController::initConnections()
{
    // Repeats the wiring of the constructor. The connections this file makes itself are unique
    // ones, so a repeated call does not make their slots run twice, while a view or model set in
    // the meantime gets connected.
    initAbstractConnections();
    connectViewSignals();
    connectModelSignals();
}

void DAReruzozController::connectViewSignals()
{
    auto* view = getDAReruzozView();
    if (!view) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mView.isNull";
        return;
    }
    connectCommonViewSignals(view);
    connect(view, &AbstractConsoleView::sendEditSettingsToDevices, this,
            &DAReruzozController::onNewSignalSettingsReceived, Qt::UniqueConnection);
    connect(view, &DAReruzozView::sendPairingButtonClicked, this, &DAReruzozController::onPairingButtonClicked,
            Qt::UniqueConnection);
    connect(view, &DAReruzozView::sendStartHeadstageLED, this, &DAReruzozController::onStartHeadstageLEDReceived,
            Qt::UniqueConnection);
}

void DAReruzozController::connectModelSignals()
{
    if (!mModel) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " mModel.isNull";
        return;
    }
    // Declared in the base model class, so the connection needs no cast to the concrete model.
    connect(mModel.data(), &AbstractConsoleModel::setSignalStrengthValueAtIndexWhileAcquiring, this,
            &DAReruzozController::onSignalStrengthUpdateWhileAcquiringReceived, Qt::UniqueConnection);
    connect(mModel.data(), &AbstractConsoleModel::sendUnpairCommand, this,
            &DAReruzozController::onUnpairingCommandReceived, Qt::UniqueConnection);
}

void DAReruzozController::createAntennaTimers()
{
    // Gives the model a value slot for each antenna before a timer or a reply can use one.
    if (auto model = getDAReruzozModel())
        model->initAntennaValues(kAntennaCount);
    // Dropping the old pointers releases earlier timers, so a repeated call does not leave two
    // sets running.
    mBatteryTimers.clear();
    mSignalStrengthTimers.clear();
    for (int position = 0; position < kAntennaCount; ++position) {
        QSharedPointer<QTimer> battery(new QTimer());
        QSharedPointer<QTimer> strength(new QTimer());
        // The timers are only set up here. handleHeadstageIdentity starts them when a headstage is
        // paired and stops them when it is gone.
        for (const auto& timer : {battery, strength}) {
            timer->setTimerType(Qt::PreciseTimer);
            timer->setSingleShot(false);
            timer->setInterval(kDisplayRefreshMs);
        }
        connect(battery.data(), &QTimer::timeout, this, &DAReruzozController::onBatteryLevelUpdateReceived);
        connect(strength.data(), &QTimer::timeout, this, &DAReruzozController::onSignalStrengthUpdateReceived);
        // The place in the list is the antenna position, which antennaOfTimer relies on.
        mBatteryTimers << battery;
        mSignalStrengthTimers << strength;
    }
}

// ---- accessors -----------------------------------------------------------------------------

QSharedPointer<DAReruzozModel> DAReruzozController::getDAReruzozModel() const
{
    // The cast checks the real type at run time: the result is null when the model is missing or
    // of another class, so callers test it. Otherwise it shares ownership with mModel. The two
    // encoder accessors behave alike.
    return qSharedPointerObjectCast<DAReruzozModel>(mModel);
}

DAReruzozView* DAReruzozController::getDAReruzozView() const
{
    return qobject_cast<DAReruzozView*>(mView.data());
}

QSharedPointer<TaVoConsoleUSBEncoder> DAReruzozController::getTavoEncoder() const
{
    return qSharedPointerObjectCast<TaVoConsoleUSBEncoder>(mUSBEncoder);
}

QSharedPointer<IntanConsoleEncoder> DAReruzozController::getIntanEncoder() const
{
    return qSharedPointerObjectCast<IntanConsoleEncoder>(mAuxUSBEncoder);
}

DAReruzozRecorder& DAReruzozController::getDAReruzozRecorder() const
{
    // Unchecked, unlike the casts above: it holds because the constructor installs a
    // DAReruzozRecorder. Setting another recorder type would make this undefined behaviour.
    return static_cast<DAReruzozRecorder&>(recorder());
}

QSharedPointer<QTimer> DAReruzozController::getBatteryTimer(int antennaPosition) const
{
    // value returns a null pointer for a position outside the list instead of failing, so the
    // result has to be tested.
    return mBatteryTimers.value(antennaPosition);
}

QSharedPointer<QTimer> DAReruzozController::getSignalStrengthTimer(int antennaPosition) const
{
    return mSignalStrengthTimers.value(antennaPosition);
}

bool DAReruzozController::isHeadstagePaired(const QSharedPointer<SignalSettings>& settings) const
{
    if (!settings)
        return false;
    // The channel index is used as the antenna position, the index under which
    // handleHeadstageIdentity stores the flag. The two must stay the same numbering. An index
    // outside the list reads as not paired.
    const int index = settings->getChannelIndex();
    return index >= 0 && index < mPairedHeadstages.size() && mPairedHeadstages.at(index);
}

// ---- headstage status ----------------------------------------------------------------------

uchar DAReruzozController::convertBatteryLevel(uchar b)
{
    // The cell voltage, then the cell's discharge curve as a polynomial fit.
    double v = b / 255.0 * 2.5;
    // The byte spans 0 to 5 V after the doubling. Bytes from 210 up (4.12 V) read 100 %, bytes up
    // to 166 (3.25 V) read 0 %, and those from 167 to 209 go through the fit below.
    v *= 2;
    if (v > 4.1)
        return 100;
    if (v < 3.27)
        return 0;
    // The terms are huge and almost cancel: at 4 V the square term alone is about 15 billion,
    // while the result is a percentage. The coefficients need all their digits and double
    // precision; rounding them would shift the result badly.
    const double p = 1760897.55059 * std::pow(v, 6) - 68594.9659 * std::pow(v, 7) - 19347542.41672 * std::pow(v, 5)
                     + 117941860.39887 * std::pow(v, 4) - 430805953.5449 * std::pow(v, 3)
                     + 942899625.53374 * std::pow(v, 2) - 1144972758.36244 * v + 595068872.03129;
    // The fit stays within 0 to 100 % over its range; a rounding just below 0 must not show
    // as a full battery.
    const qint64 percent = qint64(p);
    return uchar(qBound<qint64>(0, percent, 100));
}

double DAReruzozController::signalStrengthPercentage(uint sum)
{
    // A large sum is a weak link: it reads 0 %, never a negative percentage.
    const double percent = (kStrengthSumAtZero - double(sum)) / kStrengthSumAtZero * 100.0;
    return qBound(0.0, percent, 100.0);
}

int DAReruzozController::antennaOfTimer(const QVector<QSharedPointer<QTimer>>& timers) const
{
    // sender() is meaningful only inside a slot run by a signal, so this must be called from the
    // timer slots themselves. Any sender other than the first timer counts as position 1, which
    // fits two antennas and no more.
    return !timers.isEmpty() && sender() == timers.first().data() ? 0 : 1;
}

void DAReruzozController::handleReceivedMessage(const quint8* msg, uchar length)
{
    // Every reply is checked for the fields it must hold before one is read: a short reply
    // changes nothing.
    if (!msg || length < 1)
        return;
    // The base class sees every non-empty message first; the switch then adds the replies this
    // console handles itself.
    AbstractConsole::handleReceivedMessage(msg, length);
    switch (msg[0]) {
    case kChannelIdentificationReply:
        handleChannelIdentification(msg, length);
        break;
    case kHeadstageStatusReply:
        handleHeadstageStatus(msg, length);
        break;
    case kHeadstageIdentityReply:
        handleHeadstageIdentity(msg, length);
        break;
    default:
        break;
    }
}

void DAReruzozController::handleChannelIdentification(const quint8* msg, int length)
{
    if (length < kIdentificationLength || !mModel)
        return;
    const auto devices = mModel->getConsoleDevices();
    // The reply names the device by its place in the model's device list, not by its identifier.
    // The byte cannot be negative, so checking the upper end is enough.
    const int index = msg[1];
    if (index >= devices.size())
        return;
    const auto device = devices.at(index);
    if (!device || device->getDeviceIdentifier() != nsConsoleDevices::Hdmi)
        return;
    // An open add-channel dialog would offer the old channel list.
    if (auto* view = getDAReruzozView())
        view->closeChannelConfigurationView();
    if (const auto intan = qSharedPointerObjectCast<IntanDevice>(device)) {
        // The count is stored before the settings are reset, so the reset works with the new
        // number of channels.
        intan->setNbOfChannels(msg[2]);
        intan->resetChannelSettings();
    }
}

void DAReruzozController::handleHeadstageStatus(const quint8* msg, int length)
{
    if (length < kStatusLength)
        return;
    // Turns the device identifier into a position: 4 becomes 0 and 5 becomes 1. Any other
    // identifier falls outside the range and the reply is dropped.
    const int position = int(msg[1]) - kFirstAntennaIdentifier;
    if (position < 0 || position >= kAntennaCount)
        return;
    const auto model = getDAReruzozModel();
    if (!model)
        return;
    model->setBatteryValueAtIndex(convertBatteryLevel(msg[2]), position);
    // High nibble counts 15, low nibble 1.
    const quint8 strengthByte = msg[8];
    // For example, 0x23 gives 2 * 15 + 3 = 33.
    const int strength = (strengthByte >> 4) * 15 + (strengthByte & 0x0F);
    // Samples add up in the model until onSignalStrengthUpdateReceived shows the sum and clears
    // it. The battery value above is simply replaced.
    model->addSignalStrengthValueAtIndex(strength, position);
}

void DAReruzozController::handleHeadstageIdentity(const quint8* msg, int length)
{
    if (length < kIdentityLength)
        return;
    const int position = int(msg[1]) - kFirstAntennaIdentifier;
    if (position < 0 || position >= kAntennaCount)
        return;
    const QByteArray version(reinterpret_cast<const char*>(msg + 7), 3);
    // The id arrives lowest byte first: 78 56 34 12 in hex becomes 0x12345678. Each byte is
    // widened to unsigned 32 bits before the shift, since shifting a promoted int by 24 could run
    // into its sign bit.
    const quint32 uid = quint32(msg[3]) | quint32(msg[4]) << 8 | quint32(msg[5]) << 16 | quint32(msg[6]) << 24;
    // An id of 0 means no headstage. It becomes an empty text, which also clears the paired state
    // below.
    const QString text = uid == 0 ? QString() : QString::number(uid, 16);
    const bool paired = !text.isEmpty();
    // The refresh timers run only while a headstage is paired. start on a running timer begins its
    // interval again, so a repeated identity reply is harmless.
    for (const auto& timer : {mBatteryTimers.value(position), mSignalStrengthTimers.value(position)}) {
        if (!timer)
            continue;
        if (paired)
            timer->start();
        else
            timer->stop();
    }
    // This is where the paired flag changes, for a new pairing as well as for a release, so it
    // follows what the console reports and not what was requested.
    if (position < mPairedHeadstages.size())
        mPairedHeadstages[position] = paired;
    if (auto* view = getDAReruzozView()) {
        view->onHeadstageUIDReceived(text, uchar(position));
        view->onHeadstageVersionReceived(version, uchar(position));
    }
    if (const auto encoder = getTavoEncoder())
        encoder->setHeadstageVersion(version);
}

void DAReruzozController::onBatteryLevelUpdateReceived()
{
    const int position = antennaOfTimer(mBatteryTimers);
    const auto model = getDAReruzozModel();
    auto* view = getDAReruzozView();
    if (!model || !view)
        return;
    // The model already holds a percentage, converted when the status reply came in.
    view->onBatteryLevelReceived(model->getBatteryValueAtIndex(position), uchar(position));
}

void DAReruzozController::onSignalStrengthUpdateReceived()
{
    const int position = antennaOfTimer(mSignalStrengthTimers);
    const auto model = getDAReruzozModel();
    if (!model)
        return;
    const uint sum = model->getSignalStrengthValueAtIndex(position);
    if (auto* view = getDAReruzozView())
        view->onSignalStrengthReceived(signalStrengthPercentage(sum), uchar(position));
    // Starts the next refresh period from zero. It happens even without a view, since otherwise
    // the sums of several periods would pile up and read as a weak link.
    model->setSignalStrengthValueAtIndex(0, position);
}

void DAReruzozController::onSignalStrengthUpdateWhileAcquiringReceived(double signalStrength, int index)
{
    if (auto* view = getDAReruzozView())
        view->onSignalStrengthReceived(signalStrength, uchar(index));
}

// ---- pairing and LED -----------------------------------------------------------------------

void DAReruzozController::onPairingButtonClicked(QSharedPointer<TavoSettings> setting)
{
    const auto encoder = getTavoEncoder();
    if (!setting || !encoder)
        return;
    // The paired state itself changes only when the console reports the new unique id.
    if (isHeadstagePaired(setting))
        encoder->sendUnpairing(setting);
    else
        encoder->sendPairing(setting);
}

void DAReruzozController::onStartHeadstageLEDReceived(bool isStarted, QSharedPointer<TavoSettings> setting)
{
    const auto encoder = getTavoEncoder();
    if (!setting || !encoder)
        return;
    if (isStarted)
        encoder->sendLedStart(setting);
    else
        encoder->sendLedStop(setting);
}

void DAReruzozController::onUnpairingCommandReceived(nsConsoleDevices::ConsoleDeviceIdentifier id)
{
    // The address of the parameter is enough because the call finishes before the parameter goes
    // out of scope.
    releaseHeadstages(&id);
}

void DAReruzozController::releaseHeadstages()
{
    releaseHeadstages(nullptr);
}

void DAReruzozController::releaseHeadstages(const nsConsoleDevices::ConsoleDeviceIdentifier* only)
{
    // A null `only` means every antenna; otherwise just the settings with that identifier are
    // handled.
    const auto encoder = getTavoEncoder();
    if (!mModel || !encoder)
        return;
    for (const auto& antenna : mModel->getAntennaDevices()) {
        if (!antenna)
            continue;
        for (const auto& settings : antenna->getSettingsList()) {
            const auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
            if (!tavo || (only && tavo->getDeviceIdentifier() != *only))
                continue;
            // The LED stop goes out whether or not the headstage is paired, and before the
            // unpairing, while the link still exists. The flags are left alone: the identity reply
            // clears them.
            encoder->sendLedStop(tavo);
            if (isHeadstagePaired(tavo))
                encoder->sendUnpairing(tavo);
        }
    }
}

void DAReruzozController::releaseForClose()
{
    releaseHeadstages();
}

// ---- settings ------------------------------------------------------------------------------

void DAReruzozController::onNewSignalSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    if (!settings) {
        qCDebug(lcConsole) << Q_FUNC_INFO << " settings isNull";
        return;
    }
    if (const auto ain = qSharedPointerDynamicCast<AInSettings>(settings)) {
        // A refused input leaves the window, the devices and the box as they were.
        if (refuseUnknownInterleavingCode(ain))
            return;
        applyChannelSettings(settings);
    } else if (qSharedPointerDynamicCast<AOutSettings>(settings)) {
        applyAnalogOutSettings(settings);
    } else if (qSharedPointerDynamicCast<IntanSettings>(settings)) {
        applyIntanSettings(settings);
    } else if (const auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings)) {
        applyHeadstageSettings(tavo);
    } else {
        applyPlainChannelSettings(settings);
    }
    // The closing step shared by all kinds of settings. Only null settings and a refused input
    // return before it.
    finishChannelSettings(settings);
}

void DAReruzozController::applyChannelSettings(QSharedPointer<SignalSettings> settings)
{
    const auto ain = qSharedPointerDynamicCast<AInSettings>(settings);
    if (!ain)
        return;
    // Applied first, so the cleanup after it finds the new lock-ins in the input's settings and
    // not the old ones.
    applyAnalogInChannel(ain);
    removeUnusedCarrierWidgets();
}

void DAReruzozController::removeUnusedCarrierWidgets()
{
    // The carriers every analog input's lock-ins still use: another input's carrier stays.
    QSet<int> used;
    // Example: input 1 uses carriers 0 and 1, input 2 uses carrier 1. When input 1 leaves lock-in
    // mode, the set holds only 1, so the widget of output 0 is removed and that of output 1 stays.
    if (const auto input = mModel->getAnalogInDevice()) {
        for (const auto& settings : input->getSettingsList()) {
            const auto ain = qSharedPointerDynamicCast<AInSettings>(settings);
            if (!ain || !ain->isValid() || ain->getAcquisitionMode() != nsConsoleDevices::LockInAcquisition)
                continue;
            for (const auto& lockin : ain->getLockinSettings())
                if (lockin)
                    used.insert(lockin->getCarrierChannel());
        }
    }
    // The widgets are collected first and deleted in a second loop, so the list is not changed
    // while it is being walked. Only analog outputs in carrier mode qualify; an output the user
    // set up in another mode is never touched.
    QList<AbstractChannelWidget*> unused;
    for (const auto& widget : mView->getChannelWidgets())
        if (widget && widget->getDeviceIdentifier() == nsConsoleDevices::AnalogOut
            && widget->getChannelMode() == nsConsoleDevices::LockinCarrierMode && !used.contains(widget->getChannelIndex()))
            unused << widget.data();
    for (AbstractChannelWidget* widget : unused)
        mView->onDeleteChannelWidgetReceived(widget);
}

void DAReruzozController::applyHeadstageSettings(const QSharedPointer<TavoSettings>& tavo)
{
    // The headstage's LED programme goes out at once.
    if (const auto encoder = getTavoEncoder())
        encoder->sendLedStart(tavo);
    // A view is requested only when the headstage has none, so editing an existing channel does
    // not add a second one. It is set before the broadcast, which carries the flag to the devices.
    tavo->setNeedToAddView(!hasChannelWidgetFor(tavo));
    if (mUSBEncoder)
        mUSBEncoder->sendChannelSettings(tavo);
    emit mModel->sendNewSignalSettingsToDevices(tavo);
}

void DAReruzozController::applyIntanSettings(const QSharedPointer<SignalSettings>& intan)
{
    // The dock is rebuilt from the broadcast below, in the place the old one had; the
    // headstage itself is programmed at start.
    intan->setNeedToAddView(true);
    // Saved while the old dock is still there, because deleting it loses its place. The layout is
    // put back at the end only if a dock was removed; a first-time channel has no former place.
    const QByteArray state = mView->saveWindowState();
    const bool removed = hasChannelWidgetFor(intan);
    if (removed)
        mView->deleteChannelWidgetForSettings(intan);
    if (mAuxUSBEncoder)
        mAuxUSBEncoder->sendChannelSettings(intan);
    emit mModel->sendNewSignalSettingsToDevices(intan);
    if (removed)
        mView->restoreWindowState(state);
}

// ---- start and stop ------------------------------------------------------------------------

void DAReruzozController::onStartStopReceived(bool isStart, nsConsoleDevices::StartingMethod startMethod)
{
    // Read before the base handler runs, so the test at the end sees the state from before this
    // call.
    const bool wasStarted = mIsStarted;
    AbstractConsole::onStartStopReceived(isStart, startMethod);
    if (isStart) {
        // True for every starting method other than live.
        prepareAcquisition(startMethod != nsConsoleDevices::LiveStart);
        // Intan registers, outputs and headstages are armed before the acquisition block
        // starts the console's clock.
        startOutputChannels(startMethod);
        startAcquisition(startMethod);
        // Comes after all the start commands, so refusals from any of them can be reported
        // together.
        reportStartRefusals();
        return;
    }
    stopAllChannels();
    // Once per stop: a follower toggles its recording by its button's text, so a second
    // signal would start again what the first stopped.
    if (wasStarted)
        emit stopSignal(false);
}

void DAReruzozController::startOutputChannels(nsConsoleDevices::StartingMethod startMethod)
{
    // Written even when no Hdmi channel is configured, and before the loop, so the registers are
    // set by the time a programme command is sent.
    if (const auto intan = getIntanEncoder())
        intan->writeRegisters(DAReruzozModel::getDefaultIntanRegisterValues());
    if (!mModel)
        return;
    for (const auto& settings : mModel->getValidSettings()) {
        switch (settings->getDeviceIdentifier()) {
        case nsConsoleDevices::Hdmi:
            if (const auto record = qSharedPointerDynamicCast<IntanSettings>(settings))
                if (const auto intan = getIntanEncoder()) {
                    intan->encodeProgramCommand(record, int(startMethod));
                    // The record keeps the rate chosen (a whole number); the file also says the
                    // rate the port's whole-tick conversion period makes it stream at.
                    const double streamed = IntanSettings::streamedRate(
                        int(mGlobals.intan()->getAcquisitionRate()), record->getNbOfElectrodes());
                    // A rate of zero or less is not a usable result and is not handed to the
                    // recorder.
                    if (streamed > 0.0)
                        recorder().setStreamSamplingRate(hdmiDeviceName, streamed);
                }
            break;
        case nsConsoleDevices::AnalogIn:
            // The acquisition block starts last.
            break;
        case nsConsoleDevices::DigitalIO:
        case nsConsoleDevices::AnalogOut:
            // Both kinds of output are armed through the main encoder, in the order in which the
            // model lists them.
            if (mUSBEncoder)
                mUSBEncoder->startChannel(settings, startMethod);
            break;
        case nsConsoleDevices::Antenna1:
        case nsConsoleDevices::Antenna2:
            startHeadstage(settings);
            break;
        default:
            break;
        }
    }
}

void DAReruzozController::startHeadstage(const QSharedPointer<SignalSettings>& settings)
{
    const auto tavo = qSharedPointerDynamicCast<TavoSettings>(settings);
    const auto encoder = getTavoEncoder();
    const auto model = getDAReruzozModel();
    // An unpaired headstage is skipped without a message, and its trigger source stays as it was.
    if (!tavo || !encoder || !model || !isHeadstagePaired(tavo))
        return;
    // applyHeadstageSettings starts the LED programme as soon as settings are applied, so it may
    // still be running at this point.
    encoder->sendLedStop(tavo);
    const int source = int(tavo->getTriggerSource());
    // The trigger source is changed in the channel's own settings, so both directions are needed.
    // A headstage run beside console channels gets ManualTrigger turned into ListedManualTrigger;
    // run alone later, it is turned back. Other sources are left as they are.
    if (model->hasNonHeadstageChannels()) {
        // The console's acquisition triggers the headstage.
        if (source == nsConsoleDevices::ManualTrigger)
            tavo->setTriggerSource(nsConsoleDevices::ListedManualTrigger);
        encoder->sendHeadstageConfiguration(tavo);
    } else if (source == nsConsoleDevices::ListedManualTrigger) {
        // No console acquisition runs: the headstage is started by hand again, configured in
        // startAcquisition.
        tavo->setTriggerSource(nsConsoleDevices::ManualTrigger);
    }
}

void DAReruzozController::startAcquisition(nsConsoleDevices::StartingMethod startMethod)
{
    const auto model = getDAReruzozModel();
    if (model && model->hasNonHeadstageChannels()) {
        // The block runs at the rate the inputs were set to, and the box is told that rate
        // (its code) right before the start: the receivers, filters, lock-ins and display
        // windows of both consoles compute with the shared rate value, which must be the
        // one the box samples at.
        const auto acquisition = acquisitionSettings();
        if (mUSBEncoder && acquisition) {
            mUSBEncoder->sendChannelSettings(acquisition);
            mUSBEncoder->startChannel(acquisition, startMethod);
        }
    } else if (model) {
        // Headstages only: no acquisition block; the paired headstages start themselves.
        if (const auto encoder = getTavoEncoder())
            for (const auto& settings : model->getValidSettings())
                if (isAntenna(settings->getDeviceIdentifier()) && isHeadstagePaired(settings))
                    encoder->sendHeadstageConfiguration(settings);
    }
    // Emitted in each case, for headstage-only runs too, so listeners need not know which branch
    // was taken.
    emit startSignal(false);
}

void DAReruzozController::stopAllChannels()
{
    // The acquisition block first, so no sample is taken of a channel being stopped.
    stopAcquisition();
    if (!mModel)
        return;
    const auto tavo = getTavoEncoder();
    const auto intan = getIntanEncoder();
    for (const auto& settings : mModel->getValidSettings()) {
        const int identifier = settings->getDeviceIdentifier();
        if (isAntenna(identifier)) {
            if (tavo) {
                // Unlike the start, the stop does not ask whether the headstage is paired, so one
                // whose flag changed during the run still gets its commands. The acquisition is
                // stopped before the LED.
                tavo->sendStopAcquisition(settings);
                tavo->sendLedStop(settings);
            }
        } else if (identifier == nsConsoleDevices::Hdmi) {
            if (intan)
                intan->sendStopCommand(settings);
        } else if (mUSBEncoder) {
            // Everything that is neither a headstage nor Hdmi, analog inputs included, is stopped
            // through the main encoder.
            mUSBEncoder->stopChannel(settings);
        }
    }
}
