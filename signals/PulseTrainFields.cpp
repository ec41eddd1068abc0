/*
 * Carries the eight timing values of a pulse train between an output record and an editor's
 * signal, one overload per direction, through the receiving side's setters. The two entry flags
 * are not among them.
 */
#include "signals/PulseTrainFields.h"

#include "signals/AbstractSignal.h"
#include "signals/OutputSettings.h"

void copyPulseTrain(const OutputSettings& from, AbstractModulationSignal& to)
{
    to.setDelayBetweenSequenceInMs(from.getDelayBetweenSequenceInMs());
    to.setDutyCycle(from.getDutyCycle());
    to.setFrequencyInHz(from.getFrequencyInHz());
    to.setNbOfSequence(from.getNbOfSequence());
    to.setNbPulsePerSequence(from.getNbPulsePerSequence());
    to.setPeriodInMs(from.getPeriodInMs());
    to.setStartingDelayInMs(from.getStartingDelayInMs());
    to.setTimeOnInMs(from.getTimeOnInMs());
}

// The way back holds the same eight values; a field added to one direction needs its line in the
// other too.
void copyPulseTrain(const AbstractModulationSignal& from, OutputSettings& to)
{
    to.setStartingDelayInMs(from.getStartingDelayInMs());
    to.setNbPulsePerSequence(from.getNbPulsePerSequence());
    to.setFrequencyInHz(from.getFrequencyInHz());
    to.setPeriodInMs(from.getPeriodInMs());
    to.setDutyCycle(from.getDutyCycle());
    to.setNbOfSequence(from.getNbOfSequence());
    to.setDelayBetweenSequenceInMs(from.getDelayBetweenSequenceInMs());
    to.setTimeOnInMs(from.getTimeOnInMs());
}
