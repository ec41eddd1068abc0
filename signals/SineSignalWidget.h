/*
 * Declares the sine editor as a set of field pointers and a widget that ties them to a SineSignal.
 * A complete sine enters through setSignal and leaves through configurationChanged; the private
 * slots between them store single edits and mark invalid ones.
 */
#pragma once

#include <QList>
#include <QSharedPointer>

#include "signals/AbstractSignalWidget.h"
#include "signals/ConsoleDeviceTypes.h"
#include "signals/ModulationSignals.h"

class QComboBox;
class QDoubleSpinBox;
class QDoubleSpinBoxWithError;
class QLineEditWithError;
class QSpinBox;
class QStackedWidget;
class QTimeEdit;

// The fields of the sine editor.
struct SineSignalFields
{
    // The pointers are null until the constructor has built the form. The struct deletes nothing,
    // as the widgets belong to their Qt parent.
    QTimeEdit* dsb_startDelay = nullptr;
    QComboBox* cb_freqPeriod = nullptr;
    QStackedWidget* sw_freqPeriod = nullptr;
    QDoubleSpinBoxWithError* dsb_freq = nullptr;
    QDoubleSpinBoxWithError* dsb_period = nullptr;
    QSpinBox* sb_phase = nullptr;
    QDoubleSpinBoxWithError* dsb_max = nullptr;
    QDoubleSpinBoxWithError* dsb_min = nullptr;
    QDoubleSpinBox* dsb_nbPulse = nullptr;
    QDoubleSpinBox* dsb_nbSeq = nullptr;
    QTimeEdit* dsb_delayBetSeq = nullptr;
    QLineEditWithError* le_duration = nullptr;
};

// Editor of an analog output's sine: frequency or period, phase, levels, periods per
// sequence and sequences. The on-time of a sine is always half its period.
class SineSignalWidget : public SignalEditor<SineSignal, SineSignalFields>
{
    Q_OBJECT

public:
    explicit SineSignalWidget(QWidget* parent = nullptr);

signals:
    // Carries the sine by value, so a receiver cannot change the editor's own object through it.
    void configurationChanged(SineSignal signal);

public slots:
    void setSignal(SineSignal signal);

private slots:
    void onConfigurationChanged() override;
    void setMaximumVoltage(double value);
    void setMinimumVoltage(double value);
    void setFrequency();
    void setPeriod();

private:
    void gate(bool isGated) override;
    void createSignal();
    void setupConnections();
    void validateTimeOn();
    void validateVoltageRange();
    void updateTotalTime();
    void updateView();

    // Fields marked together when the on-time is invalid; filled in createSignal, after the fields
    // exist.
    QList<QDoubleSpinBoxWithError*> mTimeOnEditors;
    // Both level fields, because a wrong range is a matter of the pair.
    QList<QDoubleSpinBoxWithError*> mVoltageEditors;
};
