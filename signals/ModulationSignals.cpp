#include "signals/ModulationSignals.h"

#include <cmath>

double CwSignal::getTotalTime() const
{
    if (timeOnInMs == 0.0)
        return 0;
    return startingDelayInMs + timeOnInMs;
}

TtlSignal::TtlSignal(QObject* parent) : AbstractModulationSignal(parent)
{
    setMaxVoltage(4.75);
    setMinVoltage(0);
}

TtlSignal::TtlSignal(const TtlSignal& other)
    : AbstractModulationSignal(other), mSnapToTenMicroseconds(other.mSnapToTenMicroseconds)
{
}

TtlSignal& TtlSignal::operator=(const TtlSignal& other)
{
    AbstractModulationSignal::operator=(other);
    mSnapToTenMicroseconds = other.mSnapToTenMicroseconds;
    return *this;
}

double TtlSignal::snapFrequencyToTenMicroseconds(double frequency)
{
    if (!(frequency > 0) || !std::isfinite(frequency))
        return frequency;
    // std::round rounds halves away from zero; a period shorter than one step is one step.
    const double steps = std::max(1.0, std::round(100000.0 / frequency));
    return 100000.0 / steps;
}

void SineSignal::setSineFrequencyInHz(double f)
{
    setFrequencyInHz(f);
    // A frequency that is no frequency (from a damaged file) leaves the on-time as it was
    // rather than storing an infinite one.
    if (f > 0 && std::isfinite(f))
        setTimeOnInMs(1000.0 / f * 0.5);
}
