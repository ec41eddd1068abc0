#pragma once

#include "platform/dsp/DspCascade.h"

#include <vector>

namespace Dsp {
namespace detail {

// Roots of a polynomial with real coefficients: one member (the one with a positive
// imaginary part) of each conjugate pair, and the real roots. Keeping the pairs apart
// from the start means no tolerance is ever needed to find them again.
struct Roots
{
    std::vector<complex_t> pairs;
    std::vector<double> reals;

    int count() const { return static_cast<int>(2 * pairs.size() + reals.size()); }
    void addPair(complex_t root) { pairs.push_back(root.imag() < 0.0 ? std::conj(root) : root); }
};

// Poles and finite zeros of a rational transfer function; the zeros missing to make as
// many zeros as poles lie at infinity.
struct PoleZero
{
    Roots poles;
    Roots zeros;
};

// An analog low-pass prototype with its cut-off at 1 rad/s and its gain at 0 rad/s.
struct Prototype
{
    PoleZero layout;
    double dcGain = 1.0;
    // Gain at 1 rad/s, the edge of the pass band (of the stop band for Chebyshev II).
    double edgeGain = M_SQRT1_2;
};

// -3 dB at 1 rad/s.
Prototype butterworthPrototype(int order);
// -3 dB at 1 rad/s: the poles are the roots of the reverse Bessel polynomial, scaled.
Prototype besselPrototype(int order);
// Equiripple pass band of rippleDb, whose edge (gain -rippleDb) is at 1 rad/s.
// False when the ripple is not positive and finite.
bool chebyshevIPrototype(int order, double rippleDb, Prototype& prototype);
// Equiripple stop band at least attenuationDb down, whose edge is at 1 rad/s.
bool chebyshevIIPrototype(int order, double attenuationDb, Prototype& prototype);

// All roots of the monic polynomial sum c[k] s^k (c.back() == 1).
std::vector<complex_t> polynomialRoots(const std::vector<double>& coefficients);

} // namespace detail
} // namespace Dsp
