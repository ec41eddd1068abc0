#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

#include "console/AbstractConsoleView.h"
#include "console/ConsoleWindowForm.h"

class QMainWindow;
class QToolButton;
class TavoChannelConfigurationView;
class TavoChannelWidget;
class TavoSettings;

// The main window of one electrophysiology console tab: a control dock with the Acquisition,
// Configuration and View tabs above an acquisition dock whose scroll area holds the channel
// docks. It runs the live and record toggles with their checks (every wireless headstage
// paired among them), locks its controls while the console acquires, forwards the headstage
// status the controller receives to the dock of the matching antenna, opens the
// wireless-headstage add-channel dialog and builds a channel dock for every new channel.
//
// The acquisition state lives in the texts of the live and record buttons ("Stop" while
// running); their checked state always follows the text, whoever started or stopped the
// acquisition (the window, the summary tab, the controller).
//
// GUI thread only.
class DAReruzozView : public AbstractConsoleView
{
    Q_OBJECT

public:
    explicit DAReruzozView(const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(), QWidget* parent = nullptr);
    ~DAReruzozView() override;

    void setDecimationLabel(bool enabled) override;

    // Closes the add-channel dialog when it is open (its channel list is out of date).
    void closeChannelConfigurationView();

    // The add-channel dialog of the last opening (null before the first).
    TavoChannelConfigurationView* channelConfigurationDialog() const { return mChannelConfigurationView.data(); }
    // Whether every wireless-headstage dock has its headstage paired (true without any).
    bool areAllHeadstagesPaired() const;

signals:
    void sendPairingButtonClicked(QSharedPointer<TavoSettings> setting);
    void sendStartHeadstageLED(bool isStarted, QSharedPointer<TavoSettings> setting);

public slots:
    void onConsoleDevicesReceived(QList<QSharedPointer<AbstractConsoleDevice>>& devices,
                                  QMap<int, bool> triggerSources) override;
    void blockView(bool needToBlock, QToolButton* sender) override;
    void onNewSignalSettingsToCreateChannelViewReceived(QSharedPointer<SignalSettings> settings) override;
    void onRecordToggled(bool isToggled) override;
    void onRecordToggledFromSummary() override;
    // Headstage status of antenna antennaIdx (0: antenna 1, 1: antenna 2), to its dock.
    void onHeadstageUIDReceived(QString uid, uchar antennaIdx);
    void onSignalStrengthReceived(double signalStrength, uchar antennaIdx);
    void onBatteryLevelReceived(uchar batteryLevel, uchar antennaIdx);
    void onHeadstageVersionReceived(QByteArray version, uchar antennaIdx);
    void onSavingMenuClicked(bool isClicked) override;

private slots:
    void onLiveToggled(bool isToggled);

protected:
    void setIcons() override;
    void setupDocks() override;
    // After a dock went: 10 ms per remaining dock, and the refresh driver chosen again.
    void rewireDisplayTimer() override;

private:
    void buildForm();
    // The button shows "Stop" with the square icon while running, else its start text and
    // icon; its checked state follows, without a toggled signal.
    void showRunning(QToolButton* button, bool running);
    void showPairingWarning();
    void startRecordingView(QToolButton* sender);
    void stopRecordingView(bool lock);
    // The wireless-headstage docks of an antenna.
    QList<TavoChannelWidget*> headstageDocks(uchar antennaIdx) const;
    // Exactly one plot moves the time axis on each tick of the refresh timer: the first
    // paired headstage's or other channel's, in dock order; the others only replot.
    void connectPlotRefresh();

    QSharedPointer<TavoChannelConfigurationView> mChannelConfigurationView;
};
