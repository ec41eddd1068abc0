/*
 * Compares pulse blocks field by field, gives each new setting its first row and registers the
 * value records with Qt by name.
 */
#include "lightsource/LightSourceSettings.h"

namespace nsLightSources
{
bool PulseSettings::operator==(const PulseSettings& o) const
{
    // Doubles are compared exactly, so 10.0 Hz and 10.0001 Hz differ; a field added to the record
    // must be added here, or its changes go unnoticed.
    return isValid == o.isValid && isSmoothed == o.isSmoothed && risingTimeInMs == o.risingTimeInMs
           && fallingTimeInMs == o.fallingTimeInMs && pulseType == o.pulseType && maxCurrent == o.maxCurrent
           && current == o.current && startingDelayInMs == o.startingDelayInMs && nbOfSequence == o.nbOfSequence
           && delayBetweenSequenceInMs == o.delayBetweenSequenceInMs && nbPulsePerSequence == o.nbPulsePerSequence
           && frequencyInHz == o.frequencyInHz && timeOnInMs == o.timeOnInMs && dutyCycle == o.dutyCycle
           && periodInMs == o.periodInMs && totalDurationInMs == o.totalDurationInMs;
}

// Appending to a fresh setting makes a second row, so clear the list before filling it.
Settings::Settings()
{
    // A fresh setting already has one complex row.
    sequences.append(PulseSettings());
}

void registerLightSourceMetaTypes()
{
    // Run this before the first queued connection that carries these types.
    qRegisterMetaType<ChannelInfo>("nsLightSources::ChannelInfo");
    qRegisterMetaType<PulseSettings>("nsLightSources::PulseSettings");
    qRegisterMetaType<Settings>("nsLightSources::Settings");
    qRegisterMetaType<UpdateTypes>("nsLightSources::UpdateTypes");
    qRegisterMetaType<EPROMLightType>("nsLightSources::EPROMLightType");
}
} // namespace nsLightSources
