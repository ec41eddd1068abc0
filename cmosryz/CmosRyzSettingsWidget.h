#pragma once

#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>
#include <QWidget>

#include "cmosryz/CmosRyzSettings.h"
#include "pulsesettings/ZEKASettings.h"

class PreviewPlot;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;

// The form in which the user sets up a photometry acquisition: preset (cameras, excitations,
// cycles), effective sampling rate, camera format, binning, trigger source and mode, and which
// camera is camera 1. It keeps one record per preset and writes every change into all five, so
// switching presets keeps the user's choices; getSettings hands out the selected record itself.
// Below the controls, one small preview per camera trigger and excitation channel.
class CmosRyzSettingsWidget : public QWidget
{
    Q_OBJECT

public:
    struct Ui
    {
        QFrame* frame = nullptr;
        QLabel* label = nullptr;
        QComboBox* cb_presetOptions = nullptr;
        QLabel* label_2 = nullptr;
        QComboBox* cb_cycleTime = nullptr;
        QPushButton* tb_updatePreview = nullptr;
        QLabel* label_3 = nullptr;
        QComboBox* cb_resolution = nullptr;
        QGroupBox* gb_binning = nullptr;
        QRadioButton* rb_none = nullptr;
        QRadioButton* rb_2x2 = nullptr;
        QRadioButton* rb_4x4 = nullptr;
        QLabel* label_5 = nullptr;
        QComboBox* cb_triggers = nullptr;
        QLabel* label_6 = nullptr;
        QComboBox* cb_triggerMode = nullptr;
        QLabel* label_4 = nullptr;
        QComboBox* cb_cameraOne = nullptr;
        QLabel* lb_presetInfo = nullptr;
        QScrollArea* scrollArea = nullptr;
        QWidget* sa_previewPlotHolder = nullptr;
        PreviewPlot* widget_preview = nullptr;
        PreviewPlot* widget_preview_1 = nullptr;
        PreviewPlot* widget_preview_2 = nullptr;
        PreviewPlot* widget_preview_3 = nullptr;
        PreviewPlot* widget_preview_4 = nullptr;
    };

    explicit CmosRyzSettingsWidget(QWidget* parent = nullptr);
    ~CmosRyzSettingsWidget() override;

    // The record of the selected preset itself: later changes show through every holder.
    QSharedPointer<CmosRyzSettings> getSettings() const;
    QSharedPointer<CmosRyzSettings> getPreset(int row) const { return presets.value(row); }
    void setCameraSerials(QStringList serials);
    void applySettings(QSharedPointer<CmosRyzSettings> settings);
    void fillTriggerSources();
    // A digital line the pulse generator already drives cannot trigger the cameras.
    void disableTriggerSource(int channelIndex, bool isUsed);
    void updatePreview(QSharedPointer<ZEKASettings> settings);

    const Ui& ui() const { return *form; }
    QList<PreviewPlot*> getPreviewPlots() const { return previewPlots; }

    static QStringList presetTexts();
    static QStringList presetDescriptions();

signals:
    void sendPollForPreview();

private slots:
    void onPresetOptionChanged(int typeIdx);
    void onSamplingRateChanged(int timeIdx);
    void onResolutionIdxChanged(int resolutionIdx);
    void onBinnFactorChanged(bool clicked);
    void onCameraOneChanged(const QString& serial);
    void onTriggersChanged(int triggerIdx);
    void onTriggerModeChanged(int modeIdx);

private:
    void buildForm();
    void initPresets();
    void initPreviewPlots();
    void initComboBoxes();
    void initConnections();
    void hidePreviews();
    void refreshSamplingRates();
    PreviewPlot* plotOfChannel(int channelIndex) const;
    static void setRowEnabled(QComboBox* box, int row, bool enabled);

    Ui* form = nullptr;
    QMap<int, QSharedPointer<CmosRyzSettings>> presets;
    QStringList cameraSerials;
    QList<PreviewPlot*> previewPlots;
};
