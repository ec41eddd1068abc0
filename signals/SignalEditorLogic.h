#pragma once

#include <QList>

class AbstractModulationSignal;
class AbstractSignal;
class QComboBox;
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

} // namespace SignalEditorLogic
