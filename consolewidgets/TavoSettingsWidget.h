#pragma once

#include <QSharedPointer>

#include "consolewidgets/ChannelChoice.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"

class FilterResponseTabWidget;
class LedTriggerDialog;
class PreviewPlot;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QDoubleSpinBoxWithError;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class TavoSettings;
class TavoSmoothingEdgeDialog;
class TtlSignalWidget;
struct DspFilterParams;

// The settings page of one wireless-headstage antenna: the antenna, the trigger source and
// mode, the headstage's low-pass and high-pass filters, the LED current with its baseline, the
// LED artifact remover and the LED pulse sequence (an embedded TTL form, with the pulses' edges
// in the edge smoothing dialog), previewed as LED current over time. Every change goes at once
// into the page's own copy of the record; the caller's record is never written. The page is in
// error, and cannot be applied, while the channel's display filter has an impossible cut-off or
// the LED sequence is invalid (time on not shorter than the period). When the antenna is already
// configured, a page for a new channel is disabled and says "No Channel Available ...".
class TavoSettingsWidget : public ChannelChoicePage
{
    Q_OBJECT

public:
    // The headstage samples at this rate; the display filter is held below half of it.
    static constexpr double headstageSamplingRate = 14000.0;

    TavoSettingsWidget(int channelCount, int deviceIdentifier, QWidget* parent = nullptr);
    ~TavoSettingsWidget() override;

    // Takes a copy of the record and shows it.
    void updateViewFromSettings(QSharedPointer<TavoSettings> settings);
    // The page's own record (not a copy), with the display filters and the artifact switch.
    QSharedPointer<SignalSettings> getSettings() override;
    // Every control writes into the record at once: nothing left to do.
    void updateSettingsFromView() override;
    void setTriggerSources(QMap<int, bool> triggerSources) override;
    // Greys the configured antennas out; a new channel moves past the configured ones.
    void setAvailableChannels(QMap<int, bool> channels, bool editMode) override;

    bool isSequenceInvalid() const { return mIsSequenceInvalid; }
    TtlSignalWidget* sequenceWidget() const { return mSequenceWidget; }
    FilterResponseTabWidget* filterWidget() const { return mFilterWidget.data(); }
    TavoSmoothingEdgeDialog* smoothingEdgeDialog() const { return mSmoothingEdgeDialog.data(); }
    LedTriggerDialog* ledTriggerDialog() const { return mLedTriggerDialog.data(); }

signals:
    void sendUpdateSmoothingEdges(bool enable);
    void sendTTLSignalSettings(TtlSignal signal);
    void sendConfigurationChanged(QString modeName);

public slots:
    void onOpenSmoothingEdgeReceived();
    void onSmoothingEdgeEnabled(bool enable);

private slots:
    void onLedTriggerOptionsClicked(bool invalidClick = false);
    void onTriggerSourceChanged(int index);
    void onTriggerModeChanged(int index);
    void onChannelModeChanged(int index);
    void onMaxCurrentChanged(double value);
    void onAntennaSelectionChanged(int index);
    void onHighPassFilterChanged(int index);
    void onLowPassFilterChanged(int index);
    void onTTLSequenceChanged(TtlSignal signal);
    void onBaselineChanged(int value);
    void onCutoffTimeChanged(double time);
    void updateFilters();

private:
    void buildForm();
    void initView();
    void createFilterWidget();
    void createSequenceWidget();
    void initAntennas();
    void initChannelModes();
    void initLowPassFilters();
    void initHighPassFilters();
    void initConnections();
    void refreshView();
    void updateSequenceFromSettings();
    void updatePreview();
    void updateSmoothingEdgeDialog();
    void selectTriggerFromSettings();
    void updateTriggerModes();
    void refreshErrorFlag();

    QSharedPointer<TavoSettings> mSettings;
    QSharedPointer<LedTriggerDialog> mLedTriggerDialog;
    QSharedPointer<TavoSmoothingEdgeDialog> mSmoothingEdgeDialog;
    bool mIsSequenceInvalid = false;
    bool mIsFilterInError = false;
    int mDeviceIdentifier = nsConsoleDevices::Antenna1;
    QSharedPointer<FilterResponseTabWidget> mFilterWidget;
    TtlSignalWidget* mSequenceWidget = nullptr;

    QStackedWidget* stackedWidget = nullptr;
    QGroupBox* gb_acq = nullptr;
    QGroupBox* gb_antenna = nullptr;
    QGroupBox* gb_trigger = nullptr;
    QTabWidget* tw_processingfilter = nullptr;
    QGroupBox* gb_led = nullptr;
    QGroupBox* gb_artifacts = nullptr;
    QGroupBox* gb_chan = nullptr;
    QGroupBox* gb_sequence = nullptr;
    QGroupBox* gb_trigLed = nullptr;
    QGroupBox* gb_previewTaVo = nullptr;
    QComboBox* cb_antenna = nullptr;
    QComboBox* cb_triggerSource = nullptr;
    QComboBox* cb_triggerMode = nullptr;
    QComboBox* cb_lowPassTaVo = nullptr;
    QComboBox* cb_highPassTaVo = nullptr;
    QComboBox* cb_mode = nullptr;
    QDoubleSpinBoxWithError* dsb_maxCurrent = nullptr;
    QSpinBox* sb_baseline = nullptr;
    QCheckBox* cb_removeSpikes = nullptr;
    QDoubleSpinBox* sb_cuttOffTime = nullptr;
    QStackedWidget* sw_sequence = nullptr;
    QPushButton* pb_ledTriggerOptions = nullptr;
    QStackedWidget* sw_previewTaVo = nullptr;
    PreviewPlot* previewTavo = nullptr;
};
