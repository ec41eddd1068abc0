#pragma once

#include <QScopedPointer>
#include <QSharedPointer>
#include <QTimer>

#include "consolewidgets/ChannelChoice.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"

class AOutSettings;
class CWAdvancedSignalWidget;
class SineSignalWidget;
class SquareSignalWidget;

namespace Ui {
class AOutSettingWidget;
}

// The setting page of one analog output of a console: channel, signal form (continuous wave,
// square or sine, each in its own editor), trigger, and a preview of the resulting waveform.
// Every change goes into the page's own copy of the record at once. A square or sine whose
// on-time is not below its period, or whose maximum is not above its minimum, puts the page in
// error: the dialog holding it refuses to accept it.
class AOutSettingWidget : public ChannelChoicePage
{
    Q_OBJECT

public:
    AOutSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~AOutSettingWidget() override;

    QSharedPointer<SignalSettings> getSettings() override;
    void prepareForDialog(QSharedPointer<SignalSettings> settings) override;
    // The record is always current.
    void updateSettingsFromView() override;
    void setTriggerSources(QMap<int, bool> triggerSources) override;
    bool isError() const override;
    // A copy of the given record becomes the edited one (an analog-output record; anything else
    // gives a default one).
    virtual void setSettings(QSharedPointer<SignalSettings> settings);

    CWAdvancedSignalWidget* cwEditor() const { return mCwEditor; }
    SquareSignalWidget* squareEditor() const { return mSquareEditor; }
    SineSignalWidget* sineEditor() const { return mSineEditor; }

public slots:
    void setIsError(bool isError) override;

signals:
    void sendCWSignal(CwSignal signal);
    void sendSquareSignal(SquareSignal signal);
    void sendSineSignal(SineSignal signal);
    void sendConfigurationChanged(QString modeName);
    void sendIsGated(bool isGated, nsConsoleDevices::ChannelModes mode);

private slots:
    void onChannelChanged(int index);
    void onChannelModeChanged(int index);
    void onTriggerModeChanged(const QString& triggerModeName);
    void onTriggerSourceChanged(const QString& triggerSourceName);
    void onCWSequenceChanged(CwSignal signal);
    void onSquareSequenceChanged(SquareSignal signal);
    void onSineSequenceChanged(SineSignal signal);
    void updatePreview();

private:
    void updateViewFromSettings();
    void refillTriggerModes();
    void selectTriggerFromSettings();
    // The editors report every value they change; the preview is rebuilt once, after them.
    void schedulePreview();

    QScopedPointer<Ui::AOutSettingWidget> mUi;
    QSharedPointer<AOutSettings> mSettings;
    CWAdvancedSignalWidget* mCwEditor = nullptr;
    SquareSignalWidget* mSquareEditor = nullptr;
    SineSignalWidget* mSineEditor = nullptr;
    QTimer mPreviewTimer;
};
