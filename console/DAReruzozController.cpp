#include "console/DAReruzozController.h"

#include <QDebug>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QTimer>

#include "console/DAReruzozModel.h"
#include "console/DAReruzozView.h"
#include "consoledevices/IntanConsoleEncoder.h"
#include "consoledevices/TaVoConsoleUSBEncoder.h"

DAReruzozController::DAReruzozController(QObject* parent) : AbstractConsole(parent)
{
    qRegisterMetaType<QSharedPointer<TavoSettings>>();
    createViewAndModel();
    initAbstractConnections();
    connectViewSignals();
    connectModelSignals();
    createAntennaTimers();
}

DAReruzozController::~DAReruzozController() = default;

QIcon DAReruzozController::getTabIcon()
{
    QIcon icon;
    icon.addPixmap(QPixmap(QStringLiteral(":/images/images/icon_qxe.png")), QIcon::Normal, QIcon::Off);
    return icon;
}

void DAReruzozController::createViewAndModel()
{
    mConsoleName = QStringLiteral("DAReruzoz");
    mPairedHeadstages = QVector<bool>(kAntennaCount, false);
    // The window becomes a page of the main window's tab widget, which deletes it when it goes
    // first: the window is released only while it still exists.
    auto* view = new DAReruzozView(nullptr);
    const QPointer<DAReruzozView> guard(view);
    mView = QSharedPointer<AbstractConsoleView>(view, [guard](AbstractConsoleView*) {
        if (guard)
            guard->deleteLater();
    });
    mModel = QSharedPointer<AbstractConsoleModel>(new DAReruzozModel(nullptr), &QObject::deleteLater);
    mUSBEncoder = QSharedPointer<ConsoleUSBEncoder>(new TaVoConsoleUSBEncoder(nullptr), &QObject::deleteLater);
    mAuxUSBEncoder = QSharedPointer<ConsoleUSBEncoder>(new IntanConsoleEncoder(), &QObject::deleteLater);
}

void DAReruzozController::initConnections()
{
    initAbstractConnections();
    connectViewSignals();
    connectModelSignals();
}

void DAReruzozController::connectViewSignals()
{
    auto* view = getDAReruzozView();
    if (!view) {
        qDebug() << Q_FUNC_INFO << " mView.isNull";
        return;
    }
    connect(view, &AbstractConsoleView::sendStartStopAcquisition, this, &DAReruzozController::onStartStopReceived,
            Qt::UniqueConnection);
    connect(view, &AbstractConsoleView::sendNewSignalSettingsToDevices, this,
            &DAReruzozController::onNewSignalSettingsReceived, Qt::UniqueConnection);
    connect(view, &AbstractConsoleView::sendEditSettingsToDevices, this,
            &DAReruzozController::onNewSignalSettingsReceived, Qt::UniqueConnection);
    connect(view, &AbstractConsoleView::sendSetAssociatedChannelAsNormal, this,
            &AbstractConsole::setAssociatedChannelsAsNormal, Qt::UniqueConnection);
    // Queued: an export starts once the window's slot that asked for it has returned.
    connect(view, &AbstractConsoleView::exportData, this, &DAReruzozController::exportData,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(view, &DAReruzozView::sendPairingButtonClicked, this, &DAReruzozController::onPairingButtonClicked,
            Qt::UniqueConnection);
    connect(view, &DAReruzozView::sendStartHeadstageLED, this, &DAReruzozController::onStartHeadstageLEDReceived,
            Qt::UniqueConnection);
}

void DAReruzozController::connectModelSignals()
{
    if (!mModel) {
        qDebug() << Q_FUNC_INFO << " mModel.isNull";
        return;
    }
    connect(mModel.data(), &AbstractConsoleModel::setSignalStrengthValueAtIndexWhileAcquiring, this,
            &DAReruzozController::onSignalStrengthUpdateWhileAcquiringReceived, Qt::UniqueConnection);
    connect(mModel.data(), &AbstractConsoleModel::sendUnpairCommand, this,
            &DAReruzozController::onUnpairingCommandReceived, Qt::UniqueConnection);
}

void DAReruzozController::createAntennaTimers()
{
    if (auto model = getDAReruzozModel())
        model->initAntennaValues(kAntennaCount);
    mBatteryTimers.clear();
    mSignalStrengthTimers.clear();
    for (int position = 0; position < kAntennaCount; ++position) {
        QSharedPointer<QTimer> battery(new QTimer());
        QSharedPointer<QTimer> strength(new QTimer());
        for (const auto& timer : {battery, strength}) {
            timer->setTimerType(Qt::PreciseTimer);
            timer->setSingleShot(false);
            timer->setInterval(kDisplayRefreshMs);
        }
        connect(battery.data(), &QTimer::timeout, this, &DAReruzozController::onBatteryLevelUpdateReceived);
        connect(strength.data(), &QTimer::timeout, this, &DAReruzozController::onSignalStrengthUpdateReceived);
        mBatteryTimers << battery;
        mSignalStrengthTimers << strength;
    }
}

// ---- accessors -----------------------------------------------------------------------------

QSharedPointer<DAReruzozModel> DAReruzozController::getDAReruzozModel() const
{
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

QSharedPointer<QTimer> DAReruzozController::getBatteryTimer(int antennaPosition) const
{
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
    const int index = settings->getChannelIndex();
    return index >= 0 && index < mPairedHeadstages.size() && mPairedHeadstages.at(index);
}

// ---- to be completed -----------------------------------------------------------------------

uchar DAReruzozController::convertBatteryLevel(uchar b)
{
    Q_UNUSED(b)
    return 0;
}

double DAReruzozController::signalStrengthPercentage(uint sum)
{
    Q_UNUSED(sum)
    return 0.0;
}

int DAReruzozController::antennaOfTimer(const QVector<QSharedPointer<QTimer>>& timers) const
{
    return !timers.isEmpty() && sender() == timers.first().data() ? 0 : 1;
}

void DAReruzozController::handleReceivedMessage(const quint8* msg, uchar length)
{
    AbstractConsole::handleReceivedMessage(msg, length);
}

void DAReruzozController::handleChannelIdentification(const quint8* msg, int length)
{
    Q_UNUSED(msg)
    Q_UNUSED(length)
}

void DAReruzozController::handleHeadstageStatus(const quint8* msg, int length)
{
    Q_UNUSED(msg)
    Q_UNUSED(length)
}

void DAReruzozController::handleHeadstageIdentity(const quint8* msg, int length)
{
    Q_UNUSED(msg)
    Q_UNUSED(length)
}

void DAReruzozController::onPairingButtonClicked(QSharedPointer<TavoSettings> setting)
{
    Q_UNUSED(setting)
}

void DAReruzozController::onStartHeadstageLEDReceived(bool isStarted, QSharedPointer<TavoSettings> setting)
{
    Q_UNUSED(isStarted)
    Q_UNUSED(setting)
}

void DAReruzozController::onBatteryLevelUpdateReceived() {}

void DAReruzozController::onSignalStrengthUpdateReceived() {}

void DAReruzozController::onSignalStrengthUpdateWhileAcquiringReceived(double signalStrength, int index)
{
    if (auto* view = getDAReruzozView())
        view->onSignalStrengthReceived(signalStrength, uchar(index));
}

void DAReruzozController::onUnpairingCommandReceived(nsConsoleDevices::ConsoleDeviceIdentifier id)
{
    Q_UNUSED(id)
}

void DAReruzozController::releaseHeadstages() {}

void DAReruzozController::prepareRecording()
{
    releaseHeadstages();
    AbstractConsole::prepareRecording();
}

void DAReruzozController::onNewSignalSettingsReceived(QSharedPointer<SignalSettings> settings)
{
    AbstractConsole::onNewSignalSettingsReceived(settings);
}

void DAReruzozController::applyChannelSettings(QSharedPointer<SignalSettings> settings)
{
    Q_UNUSED(settings)
}

void DAReruzozController::applyHeadstageSettings(const QSharedPointer<TavoSettings>& tavo)
{
    Q_UNUSED(tavo)
}

void DAReruzozController::applyIntanSettings(const QSharedPointer<SignalSettings>& intan)
{
    Q_UNUSED(intan)
}

void DAReruzozController::removeUnusedCarrierWidgets() {}

void DAReruzozController::onStartStopReceived(bool isStart, nsConsoleDevices::StartingMethod startMethod)
{
    AbstractConsole::onStartStopReceived(isStart, startMethod);
}

void DAReruzozController::startOutputChannels(nsConsoleDevices::StartingMethod startMethod)
{
    Q_UNUSED(startMethod)
}

void DAReruzozController::startHeadstage(const QSharedPointer<SignalSettings>& settings)
{
    Q_UNUSED(settings)
}

QSharedPointer<SignalSettings> DAReruzozController::acquisitionSettings()
{
    return {};
}

void DAReruzozController::startAcquisition(nsConsoleDevices::StartingMethod startMethod)
{
    Q_UNUSED(startMethod)
}

void DAReruzozController::stopAcquisition() {}

void DAReruzozController::stopAllChannels() {}
