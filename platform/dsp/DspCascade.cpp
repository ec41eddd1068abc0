/*
 * Works out the complex gain of a chain of second-order sections by evaluating each one at the
 * same point on the unit circle and multiplying the results.
 */
#include "platform/dsp/DspCascade.h"

namespace Dsp {

complex_t Biquad::response(complex_t zInverse) const
{
    const complex_t z2 = zInverse * zInverse;
    const complex_t numerator = b0 + b1 * zInverse + b2 * z2;
    const complex_t denominator = 1.0 + a1 * zInverse + a2 * z2;
    return numerator / denominator;
}

void Cascade::clear()
{
    mSections.fill(Biquad());
    mCount = 0;
    mGain = 1.0;
}

bool Cascade::addSection(const Biquad& section)
{
    if (mCount >= maxSections)
        return false;
    mSections[static_cast<std::size_t>(mCount++)] = section;
    return true;
}

complex_t Cascade::unscaledResponse(double normalizedFrequency) const
{
    const double w = 2.0 * M_PI * normalizedFrequency;
    // At 0.5 the angle is -pi, so zInverse is -1 and a section gives (b0 - b1 + b2) / (1 - a1 +
    // a2).
    const complex_t zInverse = std::polar(1.0, -w);
    complex_t h(1.0, 0.0);
    for (int i = 0; i < mCount; ++i)
        h *= mSections[static_cast<std::size_t>(i)].response(zInverse);
    return h;
}

complex_t Cascade::response(double normalizedFrequency) const
{
    return mGain * unscaledResponse(normalizedFrequency);
}

} // namespace Dsp
