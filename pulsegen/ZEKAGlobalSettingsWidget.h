#pragma once

#include <QList>
#include <QSharedPointer>
#include <QWidget>

#include "common/HasAccessToQtAwesome.h"
#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"

class QComboBox;
class QHBoxLayout;
class QLabel;
class QToolButton;

// What applies to the whole pulse generator: standard or recording mode and, in recording mode,
// the inputs' sampling frequency and the global trigger source. Every change of the record is
// reported with sendGlobalConfigurationChanged; a mode switch is confirmed first and then asks
// the view to reset every channel (sendResetAllChannels).
class ZEKAGlobalSettingsWidget : public QWidget, public HasAccessToQtAwesome
{
    Q_OBJECT

public:
    struct Ui
    {
        QToolButton* tb_standardmode = nullptr;
        QToolButton* tb_recordingmode = nullptr;
        QLabel* lb_samplingFreq = nullptr;
        QComboBox* cb_samplingFreq_2 = nullptr;
        QLabel* lb_globalTriggerSource = nullptr;
        QComboBox* cb_globalTriggerSource_2 = nullptr;
    };

    ZEKAGlobalSettingsWidget(ZEKADeviceDescription description, QSharedPointer<ZEKAGlobalSettings> settings,
                             QWidget* parent = nullptr);
    ~ZEKAGlobalSettingsWidget() override;

    void setGlobalSettings(QSharedPointer<ZEKAGlobalSettings> settings);
    QSharedPointer<ZEKAGlobalSettings> getGlobalSettings() const { return globalSettings; }
    void refresh();
    const Ui& ui() const { return *form; }

signals:
    void sendGlobalConfigurationChanged(QSharedPointer<ZEKAGlobalSettings> globalSettings);
    void sendResetAllChannels();

public slots:
    void onAvailableChannelsReceived(QList<nsZEKA::ZEKAChannelState> availableChannels);

private slots:
    void onStandardModeClicked(bool isClicked);
    void onRecordingModeClicked(bool isClicked);
    void onSamplingFreqChanged(int index);
    void onTriggerSourceChanged(int index);

private:
    void buildForm();
    void applyModeView();
    bool confirmSwitch(bool toRecording);
    void selectTriggerSourceOfRecord();
    void selectSamplingOfRecord();

    Ui* form = nullptr;
    ZEKADeviceDescription deviceDescription;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
};
