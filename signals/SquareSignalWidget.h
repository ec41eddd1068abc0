#pragma once

#include <QList>
#include <QSharedPointer>

#include "signals/AbstractSignalWidget.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"

class QComboBox;
class QDoubleSpinBox;
class QDoubleSpinBoxWithError;
class QFrame;
class QLineEditWithError;
class QStackedWidget;
class QTimeEdit;

// Editor of an analog output's pulse trains: frequency or period, on-time or duty cycle,
// levels, pulses and sequences. Entered frequencies and periods go on the 100-µs grid.
class SquareSignalWidget : public AbstractSignalWidget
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
        QDoubleSpinBoxWithError* dsb_max = nullptr;
        QDoubleSpinBoxWithError* dsb_min = nullptr;
        QDoubleSpinBox* sb_nbPulse = nullptr;
        QDoubleSpinBox* sb_nbSeq = nullptr;
        QTimeEdit* dsb_delayBetSeq = nullptr;
        QLineEditWithError* le_time = nullptr;
    };

    explicit SquareSignalWidget(QWidget* parent = nullptr);
    ~SquareSignalWidget() override;

    AbstractSignal* getSignal() override { return mSignal.data(); }
    const Ui& ui() const { return *mUi; }

signals:
    void configurationChanged(SquareSignal signal);

public slots:
    void setSignal(SquareSignal signal);
    void updateConfiguration(QString modeName);
    void setIsGated(bool isGated, nsConsoleDevices::ChannelModes mode);

private slots:
    void onConfigurationChanged();
    void setFrequency();
    void setPeriod();
    void setTimeON(double value);
    void setDutyCycle(double value);
    void setMaximumVoltage(double value);
    void setMinimumVoltage(double value);
    void setFrequencyDebounced(double value);
    void setPeriodDebounced(double value);

private:
    void updatePartner();
    void validateTimeOn();
    void validateVoltageRange();
    void updateTotalTime();
    void updateView();

    Ui* mUi;
    QSharedPointer<SquareSignal> mSignal;
    QList<QDoubleSpinBoxWithError*> mTimeOnEditors;
    QList<QDoubleSpinBoxWithError*> mVoltageEditors;
};
