#pragma once

#include <QScopedPointer>
#include <QSharedPointer>
#include <QVector>

#include "widgets/AbstractSettingsWidget.h"

class AInSettings;
class ChannelAxisRect;
class ChannelPlot;

namespace Ui {
class AInLockInFilterSettingWidget;
}

// The "Filter" tab of the analog input's lock-in page: the cut-off of the low-pass filter that
// smooths the demodulated output, with that filter's response at the lock-in rate. It plots only
// while the enclosing analog-input form is in lock-in mode; otherwise the plot keeps what it
// last showed.
class AInLockInFilterSettingWidget : public AbstractSettingsWidget
{
    Q_OBJECT

public:
    // The rate lock-in inputs run at (the form forces it in lock-in mode).
    static constexpr int lockInRate = 12166;

    AInLockInFilterSettingWidget(int nbOfChannels, QWidget* parent = nullptr);
    ~AInLockInFilterSettingWidget() override;

    QSharedPointer<SignalSettings> getSettings() override;
    void updateSettingsFromView() override {}
    void setSettings(QSharedPointer<AInSettings> settings);
    void setCutoff(double hz);
    double getCutoff() const;

    QVector<double> kernel() const { return mKernel; }
    ChannelPlot* responsePlot() const;

public slots:
    void onUpdateResponseFilter();
    void onCutOffChanged();

private:
    bool isLockinMode() const;
    void plotResponse();

    QScopedPointer<Ui::AInLockInFilterSettingWidget> mUi;
    QSharedPointer<AInSettings> mSettings;
    int mKernelLength = 1001;
    QVector<double> mKernel;
    double mCutoff = 0;
    quint16 mSamplingRate = lockInRate;
    QSharedPointer<ChannelAxisRect> mResponseRect;
};
