#pragma once

#include <QDialog>
#include <QMetaType>
#include <QSharedPointer>
#include <QVector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class StopWatchTimer;
class TavoSettings;

// What starts a wireless headstage's LED sequence (the acquisition, the probes crossing a
// threshold, or the operator) and how far the running sequence has got. The choice leaves as a
// LEDConfiguration through direct connections; Start LED and Stop LED ask the console to start or
// stop the headstage's LED. The progress bar runs against the channel's total sequence time, as a
// busy indicator when the sequence has no fixed end.
class LedTriggerDialog : public QDialog
{
    Q_OBJECT

public:
    enum class LedTriggerType
    {
        Operator = 0,
        Acquisition = 1,
        Probes = 2
    };

    struct LEDConfiguration
    {
        int ledTriggerType = int(LedTriggerType::Acquisition);
        QVector<bool> probesUsedAsTrigger = QVector<bool>(4, false);
        double voltThreshold = 200;
    };

    explicit LedTriggerDialog(QWidget* parent = nullptr);
    ~LedTriggerDialog() override;

    // Shows a channel's settings: title, probe flags, threshold, total time and trigger type.
    void setSettings(QSharedPointer<TavoSettings> settings);
    // Start LED and Stop LED are offered only while acquiring; the sequence display follows the
    // acquisition unless the operator starts the LED.
    void blockForAcquisition(bool block);

    LEDConfiguration getLedConfiguration() const { return mLedConfiguration; }
    double getTotalTimeMs() const { return mTotalTimeMs; }

signals:
    void sendLEDConfiguration(LedTriggerDialog::LEDConfiguration ledConfiguration);
    void sendStartHeadstageLED(bool isStarted);

private slots:
    void onAcceptClicked(bool invalidClick = false);
    void onCancelClicked(bool invalidClick = false);
    void onLEDTriggerChanged(bool isChecked);
    void onVoltThresholdChanged(double value);
    void onProbeTriggerChanged(bool isChecked);
    void onStartLEDClicked(bool invalidClick = false);
    void onStopLEDClicked(bool invalidClick = false);
    void updateProgressBar();
    void onSendConfigurationClicked(bool isClicked = false);

private:
    void buildForm();
    void initView();
    void initStopWatch();
    void initConnections();
    void stopSequenceProgress();
    void restartSequenceProgress();
    void showElapsed(qint64 ms);

    LEDConfiguration mLedConfiguration;
    QVector<QCheckBox*> mProbeCheckBoxes;
    double mTotalTimeMs = 0;
    QSharedPointer<StopWatchTimer> mStopWatch;

    QCheckBox* cb_trigAcq = nullptr;
    QCheckBox* cb_trigProbe = nullptr;
    QCheckBox* cb_trigOperator = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QPushButton* pb_startLED = nullptr;
    QPushButton* pb_stopLED = nullptr;
    QDoubleSpinBox* sb_voltThreshold = nullptr;
    QCheckBox* cb_probe_trig1 = nullptr;
    QCheckBox* cb_probe_trig2 = nullptr;
    QCheckBox* cb_probe_trig3 = nullptr;
    QCheckBox* cb_probe_trig4 = nullptr;
    QPushButton* pb_sendConfig = nullptr;
    QProgressBar* progressBar_LEDSeq = nullptr;
    QTimeEdit* te_timeElapsed = nullptr;
    QPushButton* pb_ok = nullptr;
    QPushButton* pb_cancel = nullptr;
};

Q_DECLARE_METATYPE(LedTriggerDialog::LEDConfiguration)
