#pragma once

#include <QSharedPointer>

#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/LedTriggerDialog.h"

class QComboBox;
class QLineEdit;
class QProgressBar;
class QTimer;
class TavoChannelPlot;
class TavoSettings;

// The dock of a wireless headstage on one of the console's two antennas: the radio channel and
// the Pair/Unpair button (locked for 5 s after each press, until the headstage answers), what
// the headstage reports of itself (unique ID, nickname, firmware version, battery and signal
// strength as coloured bars), the LED trigger dialog, and a plot of its four probes above the
// LED current.
class TavoChannelWidget : public AbstractChannelWidget
{
    Q_OBJECT

public:
    static constexpr int pairingLockMs = 5000;

    explicit TavoChannelWidget(int channelIndex, QWidget* parent = nullptr);
    ~TavoChannelWidget() override;

    QSharedPointer<TavoSettings> getTavoSettings() const { return mTavoSettings; }
    bool isPaired() const { return mIsPaired; }
    TavoChannelPlot* tavoPlot() const { return widgetGraph; }
    LedTriggerDialog* ledTriggerDialog() const { return mLedTriggerDialog.data(); }

    void setSettings(QSharedPointer<SignalSettings> settings) override;
    void editSettings(AbstractSettingsWidget* settingWidget) override;
    void resetTrigger() override;
    void createAxisRect() override;

signals:
    void sendPairingButtonClicked(QSharedPointer<TavoSettings> setting);
    void sendStartHeadstageLED(bool isStarted, QSharedPointer<TavoSettings> setting);

public slots:
    // Replies of the headstage on this widget's antenna, relayed by the console window.
    void onHeadstageUIDReceived(QString uid);
    void onBatteryLevelReceived(uchar battLvl);
    void onSignalStrengthReceived(double signalStrength);
    void onHeadstageVersionReceived(uchar majorVersion, uchar minorVersion, uchar revisionVersion);
    void blockForAcquisitionReceived(bool block) override;

private slots:
    void onGraphOptionsClicked(bool invalidClick = false) override;
    void onPairingButtonClicked(bool invalidClick = false);
    void onHeadstageNicknameChanged(QString name);
    void onLEDTriggerOptionsClicked(bool invalidClick = false);
    void onPairingChannelChanged(int index);
    void setPairingChannel(QSharedPointer<TavoSettings> setting);
    void onLEDConfigurationReceived(LedTriggerDialog::LEDConfiguration ledConfiguration);
    void onStartHeadstageLEDReceived(bool isStarted);
    void onPairingTimerDone();

private:
    void buildForm();
    void initView();
    void initPairingTimer();
    void initPairingChannels();
    void initLedTriggerDialog();
    void initConnections();
    void refreshFromSettings();
    void showTrigger();

    QSharedPointer<TavoSettings> mTavoSettings;
    QSharedPointer<LedTriggerDialog> mLedTriggerDialog;
    QSharedPointer<QTimer> mPairingTimer;
    bool mIsPaired = false;
    bool mBlockedForAcquisition = false;
    int mMajorVersion = 0;
    int mMinorVersion = 0;
    int mRevisionVersion = 0;

    QPushButton* pb_ledTriggerOptions = nullptr;
    QLineEdit* le_nickname = nullptr;
    QLineEdit* le_uniqueID = nullptr;
    QLineEdit* le_version = nullptr;
    QComboBox* cb_pairingChannel = nullptr;
    QPushButton* pairingButton = nullptr;
    QProgressBar* pb_battery = nullptr;
    QProgressBar* pb_signalStrength = nullptr;
    TavoChannelPlot* widgetGraph = nullptr;
};
