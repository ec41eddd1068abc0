/*
 * Holds the values of an output signal, copies them between objects and announces changes made
 * through the setters. Both copy paths go through copyValuesFrom, which emits nothing, while each
 * setter of AbstractModulationSignal emits configurationChanged. The setters store one value each
 * and derive nothing, so a caller that changes the frequency must also set the matching period.
 */
#include "signals/AbstractSignal.h"

AbstractSignal::AbstractSignal(QObject* parent) : QObject(parent) {}

// QObject cannot be copied, so the base starts afresh without a parent, and the source's
// connections do not carry over.
AbstractSignal::AbstractSignal(const AbstractSignal& other) : QObject(nullptr)
{
    copyValuesFrom(other);
}

AbstractSignal& AbstractSignal::operator=(const AbstractSignal& other)
{
    if (this != &other)
        copyValuesFrom(other);
    return *this;
}

// Fields are listed by hand: one added to the class must be added here too, or copies keep its
// default.
void AbstractSignal::copyValuesFrom(const AbstractSignal& other)
{
    startingDelayInMs = other.startingDelayInMs;
    nbOfSequence = other.nbOfSequence;
    delayBetweenSequenceInMs = other.delayBetweenSequenceInMs;
    nbPulsePerSequence = other.nbPulsePerSequence;
    frequencyInHz = other.frequencyInHz;
    periodInMs = other.periodInMs;
    timeOnInMs = other.timeOnInMs;
    dutyCycle = other.dutyCycle;
    maxVoltage = other.maxVoltage;
    minVoltage = other.minVoltage;
    phase = other.phase;
    risingEdgeMs = other.risingEdgeMs;
    fallingEdgeMs = other.fallingEdgeMs;
    frequencyMode = other.frequencyMode;
    timeOnMode = other.timeOnMode;
}

// The delay between sequences counts once less than the sequences. With 10 pulses of 100 ms, 3
// sequences, a 500 ms start and 200 ms between, the total is 3000 + 500 + 400 = 3900 ms.
double AbstractSignal::getTotalTime() const
{
    if (nbPulsePerSequence == 0)
        return 0;
    return nbPulsePerSequence * periodInMs * nbOfSequence + startingDelayInMs
        + delayBetweenSequenceInMs * (nbOfSequence - 1);
}

// For example, 01:02:03.004 gives 3600000 + 120000 + 3000 + 4 = 3723004 ms.
double AbstractSignal::timeInMsFromQTime(const QTime& time)
{
    return time.hour() * 3600000.0 + time.minute() * 60000.0 + time.second() * 1000.0 + time.msec();
}

#define ORVEX_SIGNAL_SETTER(Name, Type, field)                                                                         \
    void AbstractModulationSignal::Name(Type value)                                                                   \
    {                                                                                                                  \
        field = value;                                                                                                 \
        emit configurationChanged();                                                                                   \
    }

ORVEX_SIGNAL_SETTER(setTimeOnInMs, double, timeOnInMs)
ORVEX_SIGNAL_SETTER(setMaxVoltage, double, maxVoltage)
ORVEX_SIGNAL_SETTER(setMinVoltage, double, minVoltage)
ORVEX_SIGNAL_SETTER(setStartingDelayInMs, double, startingDelayInMs)
ORVEX_SIGNAL_SETTER(setNbOfSequence, int, nbOfSequence)
ORVEX_SIGNAL_SETTER(setDelayBetweenSequenceInMs, double, delayBetweenSequenceInMs)
ORVEX_SIGNAL_SETTER(setNbPulsePerSequence, int, nbPulsePerSequence)
ORVEX_SIGNAL_SETTER(setFrequencyInHz, double, frequencyInHz)
ORVEX_SIGNAL_SETTER(setPeriodInMs, double, periodInMs)
ORVEX_SIGNAL_SETTER(setDutyCycle, double, dutyCycle)
ORVEX_SIGNAL_SETTER(setFrequencyMode, int, frequencyMode)
ORVEX_SIGNAL_SETTER(setTimeOnMode, int, timeOnMode)
ORVEX_SIGNAL_SETTER(setPhase, int, phase)
ORVEX_SIGNAL_SETTER(setRisingEdgeMs, int, risingEdgeMs)
ORVEX_SIGNAL_SETTER(setFallingEdgeMs, int, fallingEdgeMs)

#undef ORVEX_SIGNAL_SETTER

void AbstractModulationSignal::setDelayBetweenSequenceInMsFromQtime(QTime delayBetSeq)
{
    // Forwarding to the setter in ms emits the change once.
    setDelayBetweenSequenceInMs(timeInMsFromQTime(delayBetSeq));
}

void AbstractModulationSignal::setStartingDelayInMsFromQTime(QTime startingDelay)
{
    setStartingDelayInMs(timeInMsFromQTime(startingDelay));
}
