#pragma once

// IIR filters of four families (Butterworth, Bessel, Chebyshev I, Chebyshev II) and four
// kinds (low-pass, high-pass, band-pass, band-stop), designed from analog prototypes through
// a band transform and a pre-warped bilinear transform into a cascade of second-order
// sections, and run in direct form II with double-precision state.
//
//   Dsp::Filter* f = new Dsp::FilterDesign<Dsp::Butterworth::Design::LowPass<10>, 1, Dsp::DirectFormII>;
//   Dsp::Params p;
//   p[0] = 1000.0; p[1] = 4; p[2] = 100.0;   // sampling rate, order, cut-off
//   f->setParams(p);                           // false from isValid() when refused
//   float* channels[] = { samples };
//   f->process(count, channels);               // in place, state kept between calls
//   std::complex<double> h = f->response(0.1); // at 0.1 x sampling rate
//
// The Bessel designs keep the reverse Bessel polynomial's roots unrenormalised: the cut-off
// scales the unit group delay of the prototype (so the -3 dB point lies above the cut-off,
// further with the order), as the filter settings stored in the lab's data files mean it.

#include "platform/dsp/DspCascade.h"
#include "platform/dsp/DspDesign.h"

#include <array>
#include <limits>

namespace Dsp {

// A filter whose parameters can be set, that processes blocks of samples in place keeping
// its state from one block to the next, and whose response can be asked for.
class Filter
{
public:
    virtual ~Filter() = default;

    virtual int getNumChannels() const = 0;

    // Designs the filter from the parameters and clears its state. Parameters that cannot
    // make a stable filter leave it invalid: see isValid().
    void setParams(const Params& params);
    const Params& getParams() const { return mParams; }
    double getParam(int index) const { return mParams[index]; }

    // False until parameters have been set, and after parameters were refused. An invalid
    // filter leaves the samples given to process() unchanged (it never writes NaN into a
    // trace) and answers NaN from response(), so that a plot draws nothing for it.
    bool isValid() const { return mValid; }

    // Forgets the past samples; the design is kept.
    virtual void reset() = 0;

    // Puts every section in the state it would reach after an endless run of the constant
    // input value, so that a trace starting at that value passes without a start transient.
    virtual void setSteadyState(double input) = 0;

    // Filters numSamples samples of each of the getNumChannels() channels in place.
    virtual void process(int numSamples, float* const* arrayOfChannels) = 0;
    virtual void process(int numSamples, double* const* arrayOfChannels) = 0;

    // Complex gain at a frequency given as a fraction of the sampling rate, 0 ... 0.5
    // (0.5 is half of the sampling rate).
    complex_t response(double normalizedFrequency) const;

    // The designed sections, for inspection.
    const Cascade& cascade() const { return mCascade; }

protected:
    virtual bool design(const Params& params, Cascade& cascade) const = 0;

    Params mParams;
    Cascade mCascade;
    bool mValid = false;
};

inline void Filter::setParams(const Params& params)
{
    mParams = params;
    mValid = design(params, mCascade);
    if (!mValid)
        mCascade.clear();
    reset();
}

inline complex_t Filter::response(double normalizedFrequency) const
{
    if (!mValid) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return complex_t(nan, nan);
    }
    return mCascade.response(normalizedFrequency);
}

// The filter of one design with Channels channels of state of the given realisation.
template <class DesignClass, int Channels = 1, class StateType = DirectFormII>
class FilterDesign : public Filter
{
    static_assert(Channels >= 1, "a filter needs at least one channel");

public:
    FilterDesign() { reset(); }

    int getNumChannels() const override { return Channels; }

    void reset() override
    {
        for (auto& channel : mState)
            for (auto& section : channel)
                section.reset();
    }

    void setSteadyState(double input) override
    {
        if (!mValid)
            return;
        for (auto& channel : mState) {
            double v = mCascade.gain() * input;
            for (int s = 0; s < mCascade.sectionCount(); ++s)
                v = channel[static_cast<std::size_t>(s)].setSteady(v, mCascade.section(s));
        }
    }

    void process(int numSamples, float* const* arrayOfChannels) override { run(numSamples, arrayOfChannels); }
    void process(int numSamples, double* const* arrayOfChannels) override { run(numSamples, arrayOfChannels); }

protected:
    bool design(const Params& params, Cascade& cascade) const override
    {
        return designCascade(DesignClass::family, DesignClass::kind, DesignClass::maxOrder, params, cascade);
    }

private:
    template <class Sample>
    void run(int numSamples, Sample* const* arrayOfChannels)
    {
        if (!mValid || numSamples <= 0 || arrayOfChannels == nullptr)
            return;
        const int sections = mCascade.sectionCount();
        const double gain = mCascade.gain();
        for (int c = 0; c < Channels; ++c) {
            Sample* samples = arrayOfChannels[c];
            if (samples == nullptr)
                continue;
            StateType* state = mState[static_cast<std::size_t>(c)].data();
            for (int i = 0; i < numSamples; ++i) {
                double v = gain * static_cast<double>(samples[i]);
                for (int s = 0; s < sections; ++s)
                    v = state[s].process(v, mCascade.section(s));
                samples[i] = static_cast<Sample>(v);
            }
            for (int s = 0; s < sections; ++s)
                state[s].settle();
        }
    }

    std::array<std::array<StateType, Cascade::maxSections>, Channels> mState{};
};

namespace detail {

template <Family F, Kind K, int MaxOrder>
struct DesignBase
{
    static_assert(MaxOrder >= 1 && MaxOrder <= maxDesignOrder, "designs go from order 1 to 10");
    static constexpr Family family = F;
    static constexpr Kind kind = K;
    static constexpr int maxOrder = MaxOrder;
    // Number of parameter slots the design reads.
    static constexpr int numParams = 3 + (K == Kind::BandPass || K == Kind::BandStop ? 1 : 0)
        + (F == Family::ChebyshevI || F == Family::ChebyshevII ? 1 : 0);
};

} // namespace detail

#define ORVEX_DSP_DESIGNS(FAMILY)                                                                  \
    namespace FAMILY {                                                                             \
    namespace Design {                                                                             \
    template <int MaxOrder>                                                                        \
    struct LowPass : detail::DesignBase<Family::FAMILY, Kind::LowPass, MaxOrder>                   \
    {                                                                                              \
    };                                                                                             \
    template <int MaxOrder>                                                                        \
    struct HighPass : detail::DesignBase<Family::FAMILY, Kind::HighPass, MaxOrder>                 \
    {                                                                                              \
    };                                                                                             \
    template <int MaxOrder>                                                                        \
    struct BandPass : detail::DesignBase<Family::FAMILY, Kind::BandPass, MaxOrder>                 \
    {                                                                                              \
    };                                                                                             \
    template <int MaxOrder>                                                                        \
    struct BandStop : detail::DesignBase<Family::FAMILY, Kind::BandStop, MaxOrder>                 \
    {                                                                                              \
    };                                                                                             \
    }                                                                                              \
    }

ORVEX_DSP_DESIGNS(Butterworth)
ORVEX_DSP_DESIGNS(Bessel)
ORVEX_DSP_DESIGNS(ChebyshevI)
ORVEX_DSP_DESIGNS(ChebyshevII)

#undef ORVEX_DSP_DESIGNS

} // namespace Dsp
