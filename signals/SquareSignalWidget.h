#pragma once

#include <QList>
#include <QSharedPointer>

#include "signals/AbstractSignalWidget.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"
#include "signals/SignalEditorFields.h"


// The fields of the square editor: a pulse train's and its levels.
struct SquareSignalFields : SignalEditorFields::PulseTrainUi
{
    QDoubleSpinBoxWithError* dsb_max = nullptr;
    QDoubleSpinBoxWithError* dsb_min = nullptr;
};

// Editor of an analog output's pulse trains: frequency or period, on-time or duty cycle,
// levels, pulses and sequences. Entered frequencies and periods go on the 100-µs grid.
class SquareSignalWidget : public SignalEditor<SquareSignal, SquareSignalFields>
{
    Q_OBJECT

public:
    explicit SquareSignalWidget(QWidget* parent = nullptr);

signals:
    void configurationChanged(SquareSignal signal);

public slots:
    void setSignal(SquareSignal signal);

private slots:
    void onConfigurationChanged() override;
    void setFrequency();
    void setPeriod();
    void setTimeON(double value);
    void setDutyCycle(double value);
    void setMaximumVoltage(double value);
    void setMinimumVoltage(double value);

private:
    void gate(bool isGated) override;
    void updatePartner();
    void validateTimeOn();
    void validateVoltageRange();
    void updateTotalTime();
    void updateView();

    QList<QDoubleSpinBoxWithError*> mTimeOnEditors;
    QList<QDoubleSpinBoxWithError*> mVoltageEditors;
};
