#pragma once

#include <array>
#include <cmath>
#include <complex>

namespace Dsp {

using complex_t = std::complex<double>;

// The largest order any design accepts. A band design of this order is a cascade of
// this many second-order sections, so the fixed storage below never allocates.
constexpr int maxDesignOrder = 10;

// One second-order section, numerator b and denominator a, a0 being 1:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct Biquad
{
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;

    complex_t response(complex_t zInverse) const;
};

// An overall gain followed by up to maxDesignOrder sections.
class Cascade
{
public:
    static constexpr int maxSections = maxDesignOrder;

    void clear();
    bool addSection(const Biquad& section);
    void setGain(double gain) { mGain = gain; }

    int sectionCount() const { return mCount; }
    const Biquad& section(int index) const { return mSections[static_cast<std::size_t>(index)]; }
    double gain() const { return mGain; }

    // Complex gain at a frequency given as a fraction of the sampling rate (0 ... 0.5).
    complex_t response(double normalizedFrequency) const;
    // The same without the overall gain, used while the gain is being worked out.
    complex_t unscaledResponse(double normalizedFrequency) const;

private:
    std::array<Biquad, maxSections> mSections{};
    int mCount = 0;
    double mGain = 1.0;
};

// Direct form II state of one section: the two delayed intermediate values.
// The intermediate value w[n] = x[n] - a1 w[n-1] - a2 w[n-2] feeds both the recursion
// and the output y[n] = b0 w[n] + b1 w[n-1] + b2 w[n-2].
class DirectFormII
{
public:
    void reset()
    {
        mW1 = 0.0;
        mW2 = 0.0;
    }

    double process(double in, const Biquad& s)
    {
        const double w = in - s.a1 * mW1 - s.a2 * mW2;
        const double out = s.b0 * w + s.b1 * mW1 + s.b2 * mW2;
        mW2 = mW1;
        mW1 = w;
        return out;
    }

    // The state after an endless constant input in; returns the section's output then. A
    // section with a pole at 1 has no such state and starts from rest.
    double setSteady(double in, const Biquad& s)
    {
        const double denominator = 1.0 + s.a1 + s.a2;
        const double w = in / denominator;
        if (denominator == 0.0 || !std::isfinite(w)) {
            reset();
            return 0.0;
        }
        mW1 = w;
        mW2 = w;
        return (s.b0 + s.b1 + s.b2) * w;
    }

    // Called between blocks. A decaying state would otherwise sink into subnormal
    // numbers, which are very slow on most processors and can ring there forever;
    // a state made non-finite by a non-finite input sample would poison every later
    // sample of a live trace, so the section starts afresh instead.
    void settle()
    {
        if (!std::isfinite(mW1) || !std::isfinite(mW2)) {
            reset();
            return;
        }
        if (std::fabs(mW1) < 1e-200)
            mW1 = 0.0;
        if (std::fabs(mW2) < 1e-200)
            mW2 = 0.0;
    }

private:
    double mW1 = 0.0;
    double mW2 = 0.0;
};

} // namespace Dsp
