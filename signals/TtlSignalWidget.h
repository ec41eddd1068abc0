#pragma once

#include <QList>
#include <QSharedPointer>

#include "signals/AbstractSignalWidget.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"
#include "pulsesettings/ZEKASettings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QDoubleSpinBoxWithError;
class QLineEditWithError;
class QPushButton;
class QStackedWidget;
class QTimeEdit;

// Editor of a TTL pulse train (digital lines, wireless headstage LED, pulse generator).
class TtlSignalWidget : public AbstractSignalWidget
{
    Q_OBJECT

public:
    struct Ui
    {
        QTimeEdit* dsb_startingDelay = nullptr;
        QComboBox* cb_freqPeriod = nullptr;
        QStackedWidget* sw_freqPeriod = nullptr;
        QDoubleSpinBoxWithError* dsb_freq = nullptr;
        QDoubleSpinBoxWithError* dsb_period = nullptr;
        QComboBox* cb_timeDuty = nullptr;
        QStackedWidget* sw_timeDuty = nullptr;
        QDoubleSpinBoxWithError* dsb_timeOn = nullptr;
        QDoubleSpinBoxWithError* dsb_dutyCycle = nullptr;
        QCheckBox* cb_smoothing = nullptr;
        QPushButton* pb_edges = nullptr;
        QDoubleSpinBox* sb_nbPulse = nullptr;
        QDoubleSpinBox* sb_nbSeq = nullptr;
        QTimeEdit* dsb_delayBetSeq = nullptr;
        QLineEditWithError* le_time = nullptr;
    };

    explicit TtlSignalWidget(QWidget* parent = nullptr);
    ~TtlSignalWidget() override;

    AbstractSignal* getSignal() override { return mSignal.data(); }
    const Ui& ui() const { return *mUi; }

    void setSnapToTenMicroseconds(bool snap);
    void setSmoothingEdgesVisible(bool visible);

signals:
    void configurationChanged(TtlSignal signal);
    void sendOpenSmoothingEdgesDialog();
    void sendSmoothingEnabled(bool enable);

public slots:
    void setSignal(TtlSignal signal);
    void updateConfiguration(QString modeName);
    void setIsGated(bool isGated, nsConsoleDevices::ChannelModes mode);
    void setIsZEKAGated(bool isGated, nsZEKA::Mode mode);
    void onUpdateSmoothingEdgesReceived(bool enable);

private slots:
    void setFrequencyAndUpdatePeriod();
    void setPeriodAndUpdateFrequency();
    void setTimeOnAndUpdateDutyCycle(double value);
    void setDutyCycleAndUpdateTimeOn(double value);
    void onConfigurationChanged();
    void setFrequencyDebounced(double value);
    void setPeriodDebounced(double value);
    void onSmoothingEdgesChecked(bool isChecked);
    void onSmoothingEdgesClicked(bool isClicked);

private:
    void setupConnections();
    bool setReciprocalValue(QDoubleSpinBox* field, double value);
    void keepReciprocal(bool frequencyWasCommitted);
    void updateTimeOnOrDutyCycle();
    void updateDutyCycle();
    void updateTimeOn();
    void validateTimeOn();
    void updateTotalTime();
    void updateView();

    Ui* mUi;
    QSharedPointer<TtlSignal> mSignal;
    QList<QDoubleSpinBoxWithError*> mTimeOnEditors;
};
