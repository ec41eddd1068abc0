#pragma once

#include <QScopedPointer>
#include <QSharedPointer>
#include <QVector>

#include "widgets/AbstractSettingsWidget.h"

class ChannelPlot;
class HdmiGlobalSettings;
class HdmiSettings;
class QDoubleSpinBox;

namespace Ui {
class AInLockInFilterSettingWidget;
}

// The low-pass side of the HDMI lock-in page: designs the lock-in's windowed-sinc filter from
// the channel's cut-off and the HDMI acquisition rate in force, and draws its response in dB on
// a logarithmic frequency axis. The cut-off box edits the form's copy of the record.
class HdmiLockInFilterSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    // The response is drawn at the rate of `global`, the console's HDMI record.
    HdmiLockInFilterSettingWidget(int nbOfChannels, QSharedPointer<HdmiGlobalSettings> global,
                                  QWidget* parent = nullptr);
    ~HdmiLockInFilterSettingWidget() override;

    void setSettings(const QSharedPointer<SignalSettings>& settings);
    QSharedPointer<SignalSettings> getSettings() override;
    QSharedPointer<HdmiSettings> getHdmiSettings() const { return mSettings; }
    void updateSettingsFromView() override;

    int getNbOfCoefficients() const { return mNbOfCoefficients; }
    QVector<double> getCoefficients() const { return mCoefficients ? *mCoefficients : QVector<double>(); }
    ChannelPlot* responsePlot() const;

public slots:
    void onUpdateResponseFilter();

private slots:
    void onCutoffFrequencyChanged(double value);

private:
    void drawResponse(int rate);

    QScopedPointer<Ui::AInLockInFilterSettingWidget> mUi;
    QSharedPointer<HdmiSettings> mSettings;
    QSharedPointer<HdmiGlobalSettings> mGlobal;
    int mNbOfCoefficients = 1001;
    QSharedPointer<QVector<double>> mCoefficients;
};
