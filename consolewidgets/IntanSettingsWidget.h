#pragma once

#include <QList>
#include <QSharedPointer>

#include "widgets/AbstractSettingsWidget.h"

class AInGlobalSettings;
class IntanElectrodeSettingWidget;
class IntanSettings;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QDoubleSpinBoxWithError;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;

// The settings page of an Intan amplifier headstage on a console's HDMI port: which of its 16
// electrodes are recorded (4, 8 or 16), the acquisition rate the selection allows, the on-chip
// bandwidth, the trigger, and one display filter per electrode (a row per selected electrode,
// and a global row that copies one design into every selected electrode or into one).
//
// Acquisition rate and trigger belong to the record its console's Intan channels share
// (`global`) and are written there only when the page is applied
// (updateSettingsFromView), like the rest of the page, which goes into the page's own copy of the
// record: opening and cancelling the page changes nothing shared. The rate shown bounds every
// cut-off (half the rate) and is the rate the display filters are designed for. Under it the
// page says the rate the box streams at for the selection, which the whole 0.04 µs ticks of its
// conversion period make slightly off the rate chosen (20 kSps on 8 electrodes: 20,032.05 Sps).
class IntanSettingsWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    static constexpr int electrodeCount = 16;

    IntanSettingsWidget(int nbOfChannels, QSharedPointer<AInGlobalSettings> global, QWidget* parent = nullptr);
    ~IntanSettingsWidget() override;

    QSharedPointer<SignalSettings> getSettings() override;
    // Checks the form; when it is valid writes it into the record and the console's Intan record,
    // else marks the record invalid and the page in error.
    void updateSettingsFromView() override;
    void setTriggerSources(QMap<int, bool> triggerSources) override;
    void setAvailableChannels(QMap<int, bool> channels, bool editMode) override;
    // Takes a copy of the record (an Intan record) and shows it.
    virtual void updateViewFromSettings(QSharedPointer<SignalSettings> settings);

    // Electrodes whose button is checked, ascending.
    QList<int> getSelectedElectrodes() const;
    bool hasSelectedElectrode() const;
    // Bandwidth below upper bandwidth, every shown filter row valid, 4, 8 or 16 electrodes.
    bool isFormValid() const;
    IntanElectrodeSettingWidget* electrodeRow(int electrode) const;

public slots:
    void checkChannelAvailable(int count) override;

private slots:
    void onAcquisitionRateChanged(int index);
    void updateStreamedRate();
    void onElectrodeToggled(bool toggled);
    void onSelectAllToggled(bool toggled);
    void onTriggerModeChanged(int index);
    void onTriggerSourceChanged(int index);
    void onGlobalFilterTypeChanged(int index);
    void onGlobalFilterFamilyChanged(int index);
    void onGlobalApplyClicked(bool invalidClick = false);
    void onGlobalCutoffFrequencyChanged(double value);
    void onOnChipUpperCutoffFrequencyChanged(int index);
    void onOnChipLowerCutoffFrequencyChanged(int index);

private:
    void buildForm();
    void createElectrodeWidgets();
    void initView();
    void initConnections();
    void updateAcquisitionRates(int limitKsps);
    void updateElectrodeWidgets(int electrode, bool selected);
    void updateApplyToList(int electrode, bool selected);
    void updateSelectAllState();
    void updateTriggerModes();
    void selectTriggerFromSettings();
    void showGlobalFilterError();
    void markBandwidth(bool wrong);

    QSharedPointer<IntanSettings> mSettings;
    QSharedPointer<AInGlobalSettings> mGlobal;
    QList<QSharedPointer<IntanElectrodeSettingWidget>> mElectrodeWidgets;
    QList<QPushButton*> mElectrodeButtons;

    QStackedWidget* stackedWidget = nullptr;
    QStackedWidget* stackedWidget_Electrode = nullptr;
    QWidget* electrodeRowsPage = nullptr;
    QGroupBox* gb_channelOptions = nullptr;
    QGroupBox* gb_hdmiOptions = nullptr;
    QGroupBox* gb_triggerOptions = nullptr;
    QGroupBox* gb_electrodeSelection = nullptr;
    QGroupBox* gb_global = nullptr;
    QGroupBox* gb_electrodeOptions = nullptr;
    QComboBox* cb_acquisition_rate = nullptr;
    QComboBox* cb_channel_lower_cutoff = nullptr;
    QComboBox* cb_channel_upper_cutoff = nullptr;
    QComboBox* cb_trigSource = nullptr;
    QComboBox* cb_trigMode = nullptr;
    QCheckBox* cb_selectAll = nullptr;
    QLabel* lb_nb_probe = nullptr;
    QLabel* lb_streamedRate = nullptr;
    QComboBox* cb_applyTo = nullptr;
    QComboBox* cb_filterFamily = nullptr;
    QComboBox* cb_filterType = nullptr;
    QSpinBox* sb_filterOrder = nullptr;
    QDoubleSpinBoxWithError* dsb_global_lower_cutoff = nullptr;
    QDoubleSpinBoxWithError* dsb_global_upper_cutoff = nullptr;
    QLabel* lb_passbandRippleGlobal = nullptr;
    QDoubleSpinBox* dsb_passbandRipple = nullptr;
    QLabel* lb_stopbandRippleGlobal = nullptr;
    QDoubleSpinBox* dsb_stopbandRipple = nullptr;
    QPushButton* pb_apply = nullptr;
};
