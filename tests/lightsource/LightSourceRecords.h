#pragma once

// Records of the light source as the box reports them and its forms fill them in.
#include "lightsource/LightSourceSettings.h"

// A channel as the box reports it: its light type, index, highest current (mA), wavelength (nm)
// and power (mW).
inline nsLightSources::ChannelInfo channelInfo(int type, int index, int maxCurrent = 0, int wavelength = 0,
                                               int maxPower = 0)
{
    return nsLightSources::ChannelInfo{type, index, maxCurrent, wavelength, maxPower, 0};
}

// A pulse row of a channel's programme: its shape (type), current, on-time and period,
// sequences and pulses per sequence, the delay between sequences and the start delay.

inline nsLightSources::PulseSettings pulseRow(int type, int current, double on, double period, int nSeq, int nPulse,
                                              int delay = 0, int t0 = 0)
{
    nsLightSources::PulseSettings p;
    p.pulseType = type;
    p.current = current;
    p.timeOnInMs = on;
    p.periodInMs = period;
    p.nbOfSequence = nSeq;
    p.nbPulsePerSequence = nPulse;
    p.delayBetweenSequenceInMs = delay;
    p.startingDelayInMs = t0;
    return p;
}
