#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include "console/AbstractConsoleView.h"

class QMainWindow;
class QToolButton;
class TavoChannelConfigurationView;
class TavoSettings;

// The main window of one electrophysiology console tab: a control dock with the Acquisition,
// Configuration and View tabs above an acquisition dock whose scroll area holds the channel
// docks. It runs the live and record toggles with their checks (every wireless headstage
// paired among them), locks its controls while the console acquires, forwards the headstage
// status the controller receives to the dock of the matching antenna, opens the
// wireless-headstage add-channel dialog and builds a channel dock for every new channel.
//
// GUI thread only.
class DAReruzozView : public AbstractConsoleView
{
    Q_OBJECT

public:
    explicit DAReruzozView(QWidget* parent = nullptr);
    ~DAReruzozView() override;

    bool isRecordChecked() override;
    QMainWindow* getDockWindow() override;
    QByteArray saveWindowState() override;
    void restoreWindowState(QByteArray state) override;
    void setDecimationLabel(bool enabled) override;

    // Closes the add-channel dialog when it is open (its channel list is out of date).
    void closeChannelConfigurationView();

signals:
    void sendPairingButtonClicked(QSharedPointer<TavoSettings> setting);
    void sendStartHeadstageLED(bool isStarted, QSharedPointer<TavoSettings> setting);
    void sendUpdateConfig();

protected slots:
    void onClosingNoteViewerReceived() override;
    void onClosingLegendReceived() override;

public slots:
    void onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                  QMap<int, bool> triggerSources) override;
    void blockView(bool needToBlock, QToolButton* sender) override;
    void setViewAfterSummaryStopAll() override;
    void onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings) override;
    void updateConfig() override;
    void onRecordToggled(bool isToggled) override;
    void onRecordToggledFromSummary() override;
    // Headstage status of antenna antennaIdx (0: antenna 1, 1: antenna 2), to its dock.
    void onHeadstageUIDReceived(QString uid, uchar antennaIdx);
    void onSignalStrengthReceived(double signalStrength, uchar antennaIdx);
    void onBatteryLevelReceived(uchar batteryLevel, uchar antennaIdx);
    void onHeadstageVersionReceived(QByteArray version, uchar antennaIdx);
    void onSavingMenuClicked(bool isClicked) override;

protected slots:
    void updateTargetFilename(QString targetFilename) override;

private slots:
    void onLiveToggled(bool isToggled);
    void onTimeSeriesClicked(bool isClicked);
    void onShowLegendToggled(bool isToggled);
    void onShowNotesToggled(bool isToggled);
    void onApplySettingsReceived(QSharedPointer<SignalSettings> settings);

protected:
    void setIcons() override;
    void setupDocks() override;
    void createDockWindow() override;

private:
    QSharedPointer<QMainWindow> mControlWindow;
    QSharedPointer<TavoChannelConfigurationView> mChannelConfigurationView;
    QMainWindow* mDockWindow = nullptr;
};
