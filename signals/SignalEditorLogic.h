#pragma once

#include <QList>

class AbstractModulationSignal;
class AbstractSignal;
class QComboBox;
class QObject;
class QDoubleSpinBox;
class QStackedWidget;
class QWidget;
class QDoubleSpinBoxWithError;
class QTimeEdit;

// Rules the timed editors share.
namespace SignalEditorLogic {

// Puts every field in or out of error together.
void markEditors(const QList<QDoubleSpinBoxWithError*>& editors, bool valid);

// 0 pulses per sequence is an endless train: one sequence and no delay between
// sequences, both locked; any other count unlocks both with their values unchanged.
void applyPulseCount(double pulses, QDoubleSpinBox* sequences, QTimeEdit* delayBetweenSequences);

// Gating ends the train with the trigger: 0 pulses per sequence, locked.
void gatePulseCount(QDoubleSpinBox* pulses, bool isGated);

// Shows `value` in `field` without announcing it, so that a derived value does not flow back.
void setSilently(QDoubleSpinBox* field, double value);

// Copies a stored pulse train's timing into the edited signal, value by value through its
// setters (each announced): delay between sequences, duty cycle, frequency, frequency-entry
// mode, sequences, pulses per sequence, period, starting delay and on-time.
void copyPulseTiming(AbstractModulationSignal& into, const AbstractSignal& from);

// The fields of a pulse train's timing that every pulse editor has; a sine has no choice of
// on-time or duty cycle (both null).
struct PulseTrainEditors
{
    QTimeEdit* startingDelay = nullptr;
    QDoubleSpinBox* pulses = nullptr;
    QDoubleSpinBox* sequences = nullptr;
    QTimeEdit* delayBetweenSequences = nullptr;
    QComboBox* frequencyOrPeriod = nullptr;
    QStackedWidget* frequencyOrPeriodPages = nullptr;
    QComboBox* timeOnOrDutyCycle = nullptr;
    QStackedWidget* timeOnOrDutyCyclePages = nullptr;
};

// Every edit of these fields reaches `signal` at once; each choice shows its page and sets the
// signal's entry mode; the pulse count locks or unlocks the sequence fields (applyPulseCount),
// for as long as `owner` lives.
void connectPulseTrain(QObject* owner, AbstractModulationSignal* signal, const PulseTrainEditors& editors);

} // namespace SignalEditorLogic
