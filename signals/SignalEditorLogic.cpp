#include "signals/SignalEditorLogic.h"

#include <QSignalBlocker>
#include <QTimeEdit>

#include "signals/AbstractSignal.h"
#include "widgets/QDoubleSpinBoxWithError.h"

namespace SignalEditorLogic {

void markEditors(const QList<QDoubleSpinBoxWithError*>& editors, bool valid)
{
    for (QDoubleSpinBoxWithError* editor : editors)
        editor->setIsError(!valid);
}

void applyPulseCount(double pulses, QDoubleSpinBox* sequences, QTimeEdit* delayBetweenSequences)
{
    if (pulses == 0) {
        sequences->setValue(1);
        sequences->setEnabled(false);
        delayBetweenSequences->setEnabled(false);
        delayBetweenSequences->setTime(QTime(0, 0));
    } else {
        sequences->setEnabled(true);
        delayBetweenSequences->setEnabled(true);
    }
}

void gatePulseCount(QDoubleSpinBox* pulses, bool isGated)
{
    if (isGated)
        pulses->setValue(0);
    pulses->setEnabled(!isGated);
}

void setSilently(QDoubleSpinBox* field, double value)
{
    const QSignalBlocker blocker(field);
    field->setValue(value);
}

void copyPulseTiming(AbstractModulationSignal& into, const AbstractSignal& from)
{
    into.setDelayBetweenSequenceInMs(from.getDelayBetweenSequenceInMs());
    into.setDutyCycle(from.getDutyCycle());
    into.setFrequencyInHz(from.getFrequencyInHz());
    into.setFrequencyMode(from.getFrequencyMode());
    into.setNbOfSequence(from.getNbOfSequence());
    into.setNbPulsePerSequence(from.getNbPulsePerSequence());
    into.setPeriodInMs(from.getPeriodInMs());
    into.setStartingDelayInMs(from.getStartingDelayInMs());
    into.setTimeOnInMs(from.getTimeOnInMs());
}

} // namespace SignalEditorLogic
