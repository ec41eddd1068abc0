#pragma once

#include "platform/dsp/DspCascade.h"

#include <cassert>

namespace Dsp {

// The design parameters, by slot:
//   [0] sampling rate (Hz)
//   [1] order (a whole number from 1 to the design's maximum order)
//   [2] cut-off (Hz) for low- and high-pass; centre frequency (Hz) for band-pass and band-stop
//   [3] ripple (dB) for low- and high-pass Chebyshev designs; band width (Hz) for the bands
//   [4] ripple (dB) for band-pass and band-stop Chebyshev designs
// The ripple is the pass-band ripple for Chebyshev I and the stop-band attenuation for
// Chebyshev II; Butterworth and Bessel designs have none. Unused slots are ignored.
struct Params
{
    static constexpr int maxParameters = 8;

    double value[maxParameters] = {};

    void clear()
    {
        for (double& v : value)
            v = 0.0;
    }

    double& operator[](int index)
    {
        assert(index >= 0 && index < maxParameters);
        return value[index];
    }

    const double& operator[](int index) const
    {
        assert(index >= 0 && index < maxParameters);
        return value[index];
    }
};

enum class Family { Butterworth, Bessel, ChebyshevI, ChebyshevII };
enum class Kind { LowPass, HighPass, BandPass, BandStop };

// Designs the cascade of the given family and kind from the parameters. Returns false,
// with an empty cascade, when the parameters cannot make a stable filter: a sampling rate
// that is not positive, an order outside 1 ... maxOrder or not whole, a cut-off at or
// above half of the sampling rate or not above 0, a band of zero or negative width or one
// reaching 0 Hz or half of the sampling rate, a ripple that is not positive, or anything
// not finite.
bool designCascade(Family family, Kind kind, int maxOrder, const Params& params, Cascade& cascade);

} // namespace Dsp
