#include "console/DAReruzozView.h"

#include <QMainWindow>
#include <QToolButton>

#include "consolewidgets/TavoChannelConfigurationView.h"
#include "signals/TavoSettings.h"

// A window with its dock window only; the form, the toggles and the channel docks follow.

DAReruzozView::DAReruzozView(QWidget* parent) : AbstractConsoleView()
{
    if (parent)
        setParent(parent);
    setIcons();
    setupDocks();
    createDockWindow();
}

DAReruzozView::~DAReruzozView() = default;

bool DAReruzozView::isRecordChecked()
{
    return false;
}

QMainWindow* DAReruzozView::getDockWindow()
{
    return mDockWindow;
}

QByteArray DAReruzozView::saveWindowState()
{
    return mDockWindow ? mDockWindow->saveState(0) : QByteArray();
}

void DAReruzozView::restoreWindowState(QByteArray state)
{
    if (mDockWindow)
        mDockWindow->restoreState(state, 0);
}

void DAReruzozView::setDecimationLabel(bool enabled)
{
    Q_UNUSED(enabled)
}

void DAReruzozView::closeChannelConfigurationView() {}

void DAReruzozView::onClosingNoteViewerReceived() {}

void DAReruzozView::onClosingLegendReceived() {}

void DAReruzozView::onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                             QMap<int, bool> triggerSources)
{
    Q_UNUSED(devices)
    Q_UNUSED(triggerSources)
}

void DAReruzozView::blockView(bool needToBlock, QToolButton* sender)
{
    Q_UNUSED(needToBlock)
    Q_UNUSED(sender)
}

void DAReruzozView::setViewAfterSummaryStopAll() {}

void DAReruzozView::onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings)
{
    Q_UNUSED(settings)
}

void DAReruzozView::updateConfig()
{
    emit sendUpdateConfig();
}

void DAReruzozView::onRecordToggled(bool isToggled)
{
    Q_UNUSED(isToggled)
}

void DAReruzozView::onRecordToggledFromSummary() {}

void DAReruzozView::onHeadstageUIDReceived(QString uid, uchar antennaIdx)
{
    Q_UNUSED(uid)
    Q_UNUSED(antennaIdx)
}

void DAReruzozView::onSignalStrengthReceived(double signalStrength, uchar antennaIdx)
{
    Q_UNUSED(signalStrength)
    Q_UNUSED(antennaIdx)
}

void DAReruzozView::onBatteryLevelReceived(uchar batteryLevel, uchar antennaIdx)
{
    Q_UNUSED(batteryLevel)
    Q_UNUSED(antennaIdx)
}

void DAReruzozView::onHeadstageVersionReceived(QByteArray version, uchar antennaIdx)
{
    Q_UNUSED(version)
    Q_UNUSED(antennaIdx)
}

void DAReruzozView::onSavingMenuClicked(bool isClicked)
{
    AbstractConsoleView::onSavingMenuClicked(isClicked);
}

void DAReruzozView::updateTargetFilename(QString targetFilename)
{
    Q_UNUSED(targetFilename)
}

void DAReruzozView::onLiveToggled(bool isToggled)
{
    Q_UNUSED(isToggled)
}

void DAReruzozView::onTimeSeriesClicked(bool isClicked)
{
    Q_UNUSED(isClicked)
}

void DAReruzozView::onShowLegendToggled(bool isToggled)
{
    Q_UNUSED(isToggled)
}

void DAReruzozView::onShowNotesToggled(bool isToggled)
{
    Q_UNUSED(isToggled)
}

void DAReruzozView::onApplySettingsReceived(QSharedPointer<SignalSettings> settings)
{
    emit sendNewSignalSettingsToDevices(settings);
}

void DAReruzozView::setIcons() {}

void DAReruzozView::setupDocks() {}

void DAReruzozView::createDockWindow()
{
    mDockWindow = new QMainWindow(this);
    mDockWindow->setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks
                                | QMainWindow::AllowTabbedDocks);
    setCentralWidget(mDockWindow);
}
