/*
 * Keeps the fields of a timed editor and its signal object in agreement. connectPulseTrain wires
 * the fields to the signal's setters; the pulse count also drives applyPulseCount, whose changes
 * to the sequence fields reach the signal over those same connections. Connections report changes
 * only, so matching the starting values is up to the caller.
 */
#include "signals/SignalEditorLogic.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStackedWidget>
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
        // Each reset that changes a value is announced, so a connected signal also takes the
        // single sequence and the zero delay.
        sequences->setValue(1);
        sequences->setEnabled(false);
        delayBetweenSequences->setEnabled(false);
        delayBetweenSequences->setTime(QTime(0, 0));
    } else {
        sequences->setEnabled(true);
        delayBetweenSequences->setEnabled(true);
    }
}

// On connected fields, dropping to 0 also locks the sequence fields through applyPulseCount.
// Ungating unlocks the count but leaves 0 in it.
void gatePulseCount(QDoubleSpinBox* pulses, bool isGated)
{
    if (isGated)
        pulses->setValue(0);
    pulses->setEnabled(!isGated);
}

void setSilently(QDoubleSpinBox* field, double value)
{
    // The blocker puts the field's earlier blocking state back when the function returns.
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

void connectPulseTrain(QObject* owner, AbstractModulationSignal* signal, const PulseTrainEditors& e)
{
    const auto valueChanged = QOverload<double>::of(&QDoubleSpinBox::valueChanged);
    const auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    QObject::connect(e.startingDelay, &QTimeEdit::timeChanged, signal,
                     &AbstractModulationSignal::setStartingDelayInMsFromQTime);
    // The signal takes the count before the sequence fields follow it.
    QObject::connect(e.pulses, valueChanged, signal, [signal](double v) { signal->setNbPulsePerSequence(int(v)); });
    // Qt calls slots in the order they were connected, so this connection has to stay after the
    // one above. The widget pointers are captured by value because the struct behind e may be gone
    // when the lambda runs.
    QObject::connect(e.pulses, valueChanged, owner,
                     [sequences = e.sequences, delay = e.delayBetweenSequences](double v) {
                         applyPulseCount(v, sequences, delay);
                     });
    QObject::connect(e.sequences, valueChanged, signal, [signal](double v) { signal->setNbOfSequence(int(v)); });
    QObject::connect(e.delayBetweenSequences, &QTimeEdit::timeChanged, signal,
                     &AbstractModulationSignal::setDelayBetweenSequenceInMsFromQtime);
    QObject::connect(e.frequencyOrPeriod, indexChanged, e.frequencyOrPeriodPages, &QStackedWidget::setCurrentIndex);
    QObject::connect(e.frequencyOrPeriod, indexChanged, signal, &AbstractModulationSignal::setFrequencyMode);
    if (e.timeOnOrDutyCycle) {
        QObject::connect(e.timeOnOrDutyCycle, indexChanged, e.timeOnOrDutyCyclePages, &QStackedWidget::setCurrentIndex);
        QObject::connect(e.timeOnOrDutyCycle, indexChanged, signal, &AbstractModulationSignal::setTimeOnMode);
    }
}

} // namespace SignalEditorLogic
