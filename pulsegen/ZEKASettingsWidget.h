#pragma once

#include <QList>
#include <QSharedPointer>
#include <QWidget>

#include "pulsegen/ZEKADeviceDescription.h"
#include "pulsesettings/ZEKASettings.h"
#include "signals/ModulationSignals.h"

class CwSignalWidget;
class InputSignalWidget;
class PreviewPlot;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QStackedWidget;
class TtlSignalWidget;

// The form in which one pulse-generator channel is set up: hardware channel, mode (continuous
// level, pulse train or input), inversion, trigger source and mode, and the timing of the
// programme through the signal editors, with a preview of the waveform. It edits a record of
// its own that the embedding dialog reads back when the user confirms.
class ZEKASettingsWidget : public QWidget
{
    Q_OBJECT

public:
    struct Ui
    {
        QStackedWidget* stackedWidget = nullptr;
        QWidget* page = nullptr;
        QWidget* page_2 = nullptr;
        QGroupBox* gb_channel = nullptr;
        QGroupBox* gb_digitalIO = nullptr;
        QLabel* lb_channelTTL = nullptr;
        QComboBox* cb_channel = nullptr;
        QLabel* lb_modeTTL = nullptr;
        QComboBox* cb_mode = nullptr;
        QCheckBox* cb_invertOutput = nullptr;
        QGroupBox* gb_triggerOptions = nullptr;
        QLabel* lb_sourceTrigTTL = nullptr;
        QComboBox* cb_trigSource = nullptr;
        QLabel* lb_modeTrigTTL = nullptr;
        QComboBox* cb_trigMode = nullptr;
        QGroupBox* gb_sequence = nullptr;
        QStackedWidget* sw_sequence = nullptr;
        QGroupBox* gb_previewTTL = nullptr;
        QStackedWidget* sw_previewTTL = nullptr;
        QWidget* page_34 = nullptr;
        QWidget* page_35 = nullptr;
        PreviewPlot* previewTTL = nullptr;
        QLabel* label = nullptr;
        QLabel* label_2 = nullptr;
    };

    ZEKASettingsWidget(ZEKADeviceDescription description, QSharedPointer<ZEKAGlobalSettings> globalSettings,
                       QWidget* parent = nullptr);
    ~ZEKASettingsWidget() override;

    QSharedPointer<ZEKASettings> getSettings() const { return settings; }
    void setSettings(QSharedPointer<ZEKASettings> value) { settings = value; }
    void setEditedSettings(QSharedPointer<ZEKASettings> record);
    void setAvailableChannels(QList<nsZEKA::ZEKAChannelState> states, bool isEditing);
    bool isSequenceInvalid() const;
    // What is wrong with the edited configuration, naming the channel, the field and the
    // limit; empty when nothing is.
    QString configurationProblem() const;
    bool hasAvailableChannel() const;
    void showDigitalIOChannels();
    // The configuration error, with what is wrong (configurationProblem) when it is known.
    static void showConfigurationError(const QString& problem = QString());

    const Ui& ui() const { return *form; }
    CwSignalWidget* cwEditor() const { return cwWidget; }
    TtlSignalWidget* ttlEditor() const { return ttlWidget; }

signals:
    void sendConfigurationChanged(QString modeName);
    void sendIsGated(bool isGated, nsZEKA::Mode currentMode);
    void sendCWSignalSettings(CwSignal signal);
    void sendTTLSignalSettings(TtlSignal signal);

private slots:
    void onChannelChanged(int index);
    void onChannelModeChanged(int index);
    void onTriggerModeChanged(int index);
    void onTriggerSourceChanged(int index);
    void onCWSequenceChanged(CwSignal signal);
    void onTTLSequenceChanged(TtlSignal signal);
    void onInvertOutputToggled(bool isToggled);

private:
    void buildForm();
    void fillChannelList();
    void fillModeList();
    void fillTriggerSourceList();
    void rebuildTriggerModeList();
    void disableUsedChannels(bool isEditing);
    void disableUnusableSources();
    void updatePreview();
    int currentData(const QComboBox* box) const;
    static int indexOfData(const QComboBox* box, int data);

    Ui* form = nullptr;
    QSharedPointer<ZEKASettings> settings;
    QSharedPointer<ZEKAGlobalSettings> globalSettings;
    QSharedPointer<PreviewPlot> previewPlot; // handle on the form's preview plot
    ZEKADeviceDescription deviceDescription;
    bool sequenceInvalid = false;
    QList<nsZEKA::ZEKAChannelState> availableChannels;
    CwSignalWidget* cwWidget = nullptr;
    TtlSignalWidget* ttlWidget = nullptr;
    InputSignalWidget* inputWidget = nullptr;
};
