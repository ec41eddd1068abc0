#pragma once

#include <QScopedPointer>
#include <QSharedPointer>

#include "consolewidgets/ChannelChoice.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"

class CwSignalWidget;
class InputSignalWidget;
class TTLSettings;
class TtlSignalWidget;

namespace Ui {
class DigitalIOSettingWidget;
}

// The setting page of one digital I/O line of a console: channel, mode (continuous output, TTL
// pulse train or input), the trigger of an output and the output's signal, with a preview of the
// resulting waveform. Every change goes into the page's own copy of the record at once. A pulse
// train whose on-time is not below its period, or whose levels are inverted, puts the page in
// error: the dialog holding it refuses OK until the train is valid again.
class DigitalIOSettingWidget : public ChannelChoicePage
{
    Q_OBJECT

public:
    DigitalIOSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~DigitalIOSettingWidget() override;

    void setSettings(QSharedPointer<TTLSettings> settings);

    QSharedPointer<SignalSettings> getSettings() override;
    // The record is always current.
    void updateSettingsFromView() override {}
    void setTriggerSources(QMap<int, bool> triggerSources) override;
    // Greys the taken lines out; a new channel moves past the taken ones.
    void setAvailableChannels(QMap<int, bool> channels, bool editMode) override;

    CwSignalWidget* cwEditor() const { return mCwEditor; }
    TtlSignalWidget* ttlEditor() const { return mTtlEditor; }

signals:
    void sendCwSignalSettings(CwSignal signal);
    void sendTtlSignalSettings(TtlSignal signal);
    void sendConfigurationChanged(QString modeName);
    void sendIsGated(bool isGated, nsConsoleDevices::ChannelModes mode);

private slots:
    void onChannelChanged(int index);
    void onChannelModeChanged(int index);
    void onTriggerModeChanged(const QString& triggerModeName);
    void onTriggerSourceChanged(const QString& triggerSourceName);
    void onCWSequenceChanged(CwSignal signal);
    void onTTLSequenceChanged(TtlSignal signal);

private:
    void pushSignalToEditors();
    void selectTriggerFromSettings();
    void updateTriggerControls();
    void refreshTriggerModes();
    void updatePreview();

    QScopedPointer<Ui::DigitalIOSettingWidget> mUi;
    QSharedPointer<TTLSettings> mSettings;
    CwSignalWidget* mCwEditor = nullptr;
    TtlSignalWidget* mTtlEditor = nullptr;
    InputSignalWidget* mInputEditor = nullptr;
};
