#pragma once

#include <QList>
#include <QSharedPointer>

#include "consolewidgets/helpers/AbstractSettingsWidget.h"

class IntanSettings;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;

// The settings page of an Intan amplifier headstage on a console's HDMI port: which of its 16
// electrodes are recorded (4, 8 or 16), the acquisition rate the selection allows, the on-chip
// bandwidth and the trigger. Acquisition rate and trigger belong to the record shared by every
// Intan channel (IntanSettings::getGlobalSettings) and are written there only when the page is
// applied (updateSettingsFromView), like the rest of the page, which goes into the page's own
// copy of the record: opening and cancelling the page changes nothing. The chosen rate is also written into every display filter of the
// record, so the filters are designed for the rate the samples come at.
//
// This is the page in its least form: the per-electrode filter rows and the global filtering
// row are not on it yet (the record's filters are kept as they are, only their rate follows).
class IntanSettingsWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    static constexpr int electrodeCount = 16;

    explicit IntanSettingsWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~IntanSettingsWidget() override;

    // Takes a copy of the record and shows it.
    virtual void setSettings(QSharedPointer<IntanSettings> settings);
    QSharedPointer<SignalSettings> getSettings() override;
    // Checks the form; when it is valid writes it into the record and the shared Intan record,
    // else marks the record invalid and the page in error.
    void updateSettingsFromView() override;
    void setTriggerSources(QMap<int, bool> triggerSources) override;
    void setAvailableChannels(QMap<int, bool> channels, bool editMode) override;

    // Electrodes whose button is checked, ascending.
    QList<int> getSelectedElectrodes() const;
    // Bandwidth below upper bandwidth and 4, 8 or 16 electrodes.
    bool isFormValid() const;

public slots:
    void checkChannelAvailable(int takenCount) override;

private slots:
    void onElectrodeToggled();
    void onAcquisitionRateChanged(int index);
    void onTriggerSourceChanged(int index);
    void onTriggerModeChanged(int index);
    void onBandwidthChanged();

private:
    void buildForm();
    void updateAcquisitionRates(int limitKsps);
    void updateTriggerModes();
    void selectTriggerFromSettings();

    QSharedPointer<IntanSettings> mSettings;
    QList<QPushButton*> mElectrodeButtons;
    QStackedWidget* mStack = nullptr;
    QGroupBox* mElectrodeBox = nullptr;
    QLabel* mElectrodeCount = nullptr;
    QComboBox* mRate = nullptr;
    QComboBox* mLowerCutoff = nullptr;
    QComboBox* mUpperCutoff = nullptr;
    QComboBox* mTriggerSource = nullptr;
    QComboBox* mTriggerMode = nullptr;
};
