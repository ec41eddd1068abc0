#pragma once

#include <QSharedPointer>

#include "consolewidgets/helpers/AbstractSettingsWidget.h"
#include "signals/ConsoleDeviceTypes.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QStackedWidget;
class TavoSettings;

// The settings page of one wireless-headstage antenna: the antenna, the trigger source and
// mode, the headstage's low-pass and high-pass filters, the LED current with its baseline and
// the LED artifact remover. Every change goes at once into the page's own copy of the record;
// the caller's record is never written. When the antenna is already configured, a page for a
// new channel is disabled and says "No Channel Available ...".
//
// This is the page in its least form: the LED pulse sequence, its preview, the software filter
// form and the edge smoothing dialog are not on it yet (the record keeps what it holds).
class TavoSettingsWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    TavoSettingsWidget(int nbOfChannels, nsConsoleDevices::ConsoleDeviceIdentifier identifier,
                       QWidget* parent = nullptr);
    ~TavoSettingsWidget() override;

    // Takes a copy of the record and shows it.
    void setSettings(QSharedPointer<TavoSettings> settings);
    QSharedPointer<SignalSettings> getSettings() override;
    // Every control writes into the record at once: nothing left to do.
    void updateSettingsFromView() override;
    void setTriggerSources(QMap<int, bool> triggerSources) override;
    void setAvailableChannels(QMap<int, bool> channels, bool editMode) override;
    void setEditMode(bool editMode) override;

public slots:
    void checkChannelAvailable(int takenCount) override;

private slots:
    void onTriggerSourceChanged(int index);
    void onTriggerModeChanged(int index);
    void onMaxCurrentChanged(double value);
    void onBaselineChanged(int value);
    void onCutoffTimeChanged(double milliseconds);

private:
    void buildForm();
    void refreshView();
    void selectTriggerFromSettings();
    void updateTriggerModes();

    nsConsoleDevices::ConsoleDeviceIdentifier mDeviceIdentifier;
    QSharedPointer<TavoSettings> mSettings;
    QStackedWidget* mStack = nullptr;
    QComboBox* mAntenna = nullptr;
    QComboBox* mTriggerSource = nullptr;
    QComboBox* mTriggerMode = nullptr;
    QComboBox* mLowPass = nullptr;
    QComboBox* mHighPass = nullptr;
    QDoubleSpinBox* mMaxCurrent = nullptr;
    QSpinBox* mBaseline = nullptr;
    QCheckBox* mRemoveSpikes = nullptr;
    QDoubleSpinBox* mCutoffTime = nullptr;
};
