#include "platform/dsp/DspDesign.h"

#include "platform/dsp/DspAnalog.h"

#include <algorithm>
#include <cmath>

namespace Dsp {

using detail::PoleZero;
using detail::Prototype;
using detail::Roots;

namespace {

bool isBand(Kind kind)
{
    return kind == Kind::BandPass || kind == Kind::BandStop;
}

// The two roots of s^2 - sum s + product = 0, computed so that the smaller one does not
// lose its digits to cancellation.
void quadraticRoots(complex_t sum, complex_t product, complex_t& first, complex_t& second)
{
    const complex_t root = std::sqrt(sum * sum - 4.0 * product);
    const complex_t plus = 0.5 * (sum + root);
    const complex_t minus = 0.5 * (sum - root);
    first = std::abs(plus) >= std::abs(minus) ? plus : minus;
    second = first == complex_t(0.0) ? complex_t(0.0) : product / first;
}

// The roots of s^2 - sum s + product with real coefficients, into the roots set.
void addRealQuadratic(double sum, double product, Roots& out)
{
    const double discriminant = sum * sum - 4.0 * product;
    if (discriminant < 0.0) {
        out.addPair(complex_t(0.5 * sum, 0.5 * std::sqrt(-discriminant)));
        return;
    }
    const double root = std::sqrt(discriminant);
    const double larger = 0.5 * (sum + (sum >= 0.0 ? root : -root));
    out.reals.push_back(larger);
    out.reals.push_back(larger == 0.0 ? 0.0 : product / larger);
}

// Maps each root r of one half-plane set through s -> roots of s^2 - f(r) s + w0^2 = 0.
// A conjugate pair r, conj(r) gives two pairs; a real r gives either a pair or two reals.
template <class SumOf>
Roots quadraticMap(const Roots& in, double w0Squared, SumOf sumOf)
{
    Roots out;
    for (const complex_t& r : in.pairs) {
        complex_t a;
        complex_t b;
        quadraticRoots(sumOf(r), w0Squared, a, b);
        out.addPair(a);
        out.addPair(b);
    }
    for (double r : in.reals)
        addRealQuadratic(sumOf(complex_t(r)).real(), w0Squared, out);
    return out;
}

Roots scaled(const Roots& in, double factor)
{
    Roots out = in;
    for (complex_t& r : out.pairs)
        r *= factor;
    for (double& r : out.reals)
        r *= factor;
    return out;
}

Roots inverted(const Roots& in, double factor)
{
    Roots out;
    for (const complex_t& r : in.pairs)
        out.addPair(factor / r);
    for (double r : in.reals)
        out.reals.push_back(factor / r);
    return out;
}

// s -> s / wc: cut-off at wc.
PoleZero toLowPass(const PoleZero& proto, double wc)
{
    return PoleZero{scaled(proto.poles, wc), scaled(proto.zeros, wc)};
}

// s -> wc / s: the zeros at infinity come to 0.
PoleZero toHighPass(const PoleZero& proto, double wc)
{
    PoleZero out{inverted(proto.poles, wc), inverted(proto.zeros, wc)};
    const int atInfinity = proto.poles.count() - proto.zeros.count();
    out.zeros.reals.insert(out.zeros.reals.end(), static_cast<std::size_t>(atInfinity), 0.0);
    return out;
}

// s -> (s^2 + w0^2) / (bw s): each root r becomes the roots of s^2 - r bw s + w0^2; half of
// the zeros at infinity come to 0, the other half stay.
PoleZero toBandPass(const PoleZero& proto, double w0, double bw)
{
    auto sum = [bw](complex_t r) { return r * bw; };
    PoleZero out{quadraticMap(proto.poles, w0 * w0, sum), quadraticMap(proto.zeros, w0 * w0, sum)};
    const int atInfinity = proto.poles.count() - proto.zeros.count();
    out.zeros.reals.insert(out.zeros.reals.end(), static_cast<std::size_t>(atInfinity), 0.0);
    return out;
}

// s -> bw s / (s^2 + w0^2): each root r becomes the roots of s^2 - (bw / r) s + w0^2; the
// zeros at infinity come to +-j w0.
PoleZero toBandStop(const PoleZero& proto, double w0, double bw)
{
    auto sum = [bw](complex_t r) { return bw / r; };
    PoleZero out{quadraticMap(proto.poles, w0 * w0, sum), quadraticMap(proto.zeros, w0 * w0, sum)};
    const int atInfinity = proto.poles.count() - proto.zeros.count();
    for (int i = 0; i < atInfinity; ++i)
        out.zeros.pairs.emplace_back(0.0, w0);
    return out;
}

// Bilinear transform z = (1 + s) / (1 - s); the analog frequencies were pre-warped with
// tan(pi f / fs), so that the digital response at f is the analog one at that frequency.
// Zeros at infinity land on z = -1.
PoleZero bilinear(const PoleZero& analog)
{
    auto map = [](const Roots& in) {
        Roots out;
        for (const complex_t& r : in.pairs)
            out.addPair((1.0 + r) / (1.0 - r));
        for (double r : in.reals)
            out.reals.push_back((1.0 + r) / (1.0 - r));
        return out;
    };
    PoleZero out{map(analog.poles), map(analog.zeros)};
    const int atInfinity = analog.poles.count() - analog.zeros.count();
    out.zeros.reals.insert(out.zeros.reals.end(), static_cast<std::size_t>(atInfinity), -1.0);
    return out;
}

// Coefficients c1, c2 of (1 - r z^-1)(1 - conj(r) z^-1) = 1 + c1 z^-1 + c2 z^-2.
void pairPolynomial(complex_t root, double& c1, double& c2)
{
    c1 = -2.0 * root.real();
    c2 = std::norm(root);
}

struct Factor
{
    double c1 = 0.0;
    double c2 = 0.0;
};

// Takes two roots out of the set as one second-order factor: the conjugate pair nearest to
// target if there is one, otherwise the two real roots nearest to it, otherwise the last
// real root alone (an odd count).
Factor takeFactor(Roots& set, complex_t target)
{
    Factor f;
    if (!set.pairs.empty()) {
        auto nearest = std::min_element(set.pairs.begin(), set.pairs.end(), [target](const complex_t& a, const complex_t& b) {
            return std::abs(a - target) < std::abs(b - target);
        });
        pairPolynomial(*nearest, f.c1, f.c2);
        set.pairs.erase(nearest);
        return f;
    }
    std::sort(set.reals.begin(), set.reals.end(), [target](double a, double b) {
        return std::abs(complex_t(a) - target) > std::abs(complex_t(b) - target);
    });
    if (set.reals.size() >= 2) {
        const double x1 = set.reals.back();
        set.reals.pop_back();
        const double x2 = set.reals.back();
        set.reals.pop_back();
        f.c1 = -(x1 + x2);
        f.c2 = x1 * x2;
    } else if (!set.reals.empty()) {
        f.c1 = -set.reals.back();
        set.reals.pop_back();
    }
    return f;
}

// Groups poles and zeros into second-order sections. Poles nearest to the unit circle
// (the sharpest resonances) take the zeros nearest to them, which keeps each section's
// gain moderate; the sections run from the gentlest to the sharpest.
bool buildSections(PoleZero digital, Cascade& cascade)
{
    struct Section
    {
        Biquad biquad;
        double radius;
    };
    std::vector<Section> sections;

    std::sort(digital.poles.pairs.begin(), digital.poles.pairs.end(),
        [](const complex_t& a, const complex_t& b) { return std::abs(a) > std::abs(b); });
    std::sort(digital.poles.reals.begin(), digital.poles.reals.end(),
        [](double a, double b) { return std::fabs(a) > std::fabs(b); });

    for (const complex_t& pole : digital.poles.pairs) {
        Section s;
        pairPolynomial(pole, s.biquad.a1, s.biquad.a2);
        const Factor zeros = takeFactor(digital.zeros, pole);
        s.biquad.b1 = zeros.c1;
        s.biquad.b2 = zeros.c2;
        s.radius = std::abs(pole);
        sections.push_back(s);
    }
    auto& reals = digital.poles.reals;
    for (std::size_t i = 0; i < reals.size(); i += 2) {
        Section s;
        const bool two = i + 1 < reals.size();
        s.biquad.a1 = two ? -(reals[i] + reals[i + 1]) : -reals[i];
        s.biquad.a2 = two ? reals[i] * reals[i + 1] : 0.0;
        // One real pole takes one real zero; two take a pair or two reals.
        Factor zeros;
        if (two) {
            zeros = takeFactor(digital.zeros, complex_t(reals[i]));
        } else if (!digital.zeros.reals.empty()) {
            Roots single;
            single.reals.push_back(digital.zeros.reals.back());
            digital.zeros.reals.pop_back();
            zeros = takeFactor(single, complex_t(reals[i]));
        }
        s.biquad.b1 = zeros.c1;
        s.biquad.b2 = zeros.c2;
        s.radius = std::fabs(reals[i]);
        sections.push_back(s);
    }
    if (digital.zeros.count() != 0)
        return false;

    std::stable_sort(sections.begin(), sections.end(), [](const Section& a, const Section& b) { return a.radius < b.radius; });
    for (const Section& s : sections)
        if (!cascade.addSection(s.biquad))
            return false;
    return true;
}

bool isStableAndFinite(const PoleZero& digital)
{
    for (const complex_t& p : digital.poles.pairs)
        if (!std::isfinite(p.real()) || !std::isfinite(p.imag()) || !(std::abs(p) < 1.0))
            return false;
    for (double p : digital.poles.reals)
        if (!std::isfinite(p) || !(std::fabs(p) < 1.0))
            return false;
    for (const complex_t& z : digital.zeros.pairs)
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag()))
            return false;
    for (double z : digital.zeros.reals)
        if (!std::isfinite(z))
            return false;
    return true;
}

// Every section's denominator inside the stability triangle |a2| < 1, |a1| < 1 + a2.
bool isRealisedStable(const Cascade& cascade)
{
    for (int i = 0; i < cascade.sectionCount(); ++i) {
        const Biquad& s = cascade.section(i);
        if (!(std::fabs(s.a2) < 1.0) || !(std::fabs(s.a1) < 1.0 + s.a2))
            return false;
    }
    return true;
}

// The realised gain at a band edge within 0.1 dB of what the design promises there.
bool meetsEdgeGain(const Cascade& cascade, double normalizedFrequency, double expected)
{
    const double gain = std::abs(cascade.response(normalizedFrequency));
    return std::isfinite(gain) && std::fabs(20.0 * std::log10(gain / expected)) <= 0.1;
}

} // namespace

bool designCascade(Family family, Kind kind, int maxOrder, const Params& params, Cascade& cascade)
{
    cascade.clear();

    const double rate = params[0];
    if (!std::isfinite(rate) || !(rate > 0.0))
        return false;
    const double nyquist = 0.5 * rate;

    const double orderValue = params[1];
    if (!std::isfinite(orderValue) || orderValue != std::floor(orderValue) || orderValue < 1.0
        || orderValue > std::min(maxOrder, maxDesignOrder))
        return false;
    const int order = static_cast<int>(orderValue);

    double lowEdge = 0.0;
    double highEdge = 0.0;
    if (isBand(kind)) {
        const double centre = params[2];
        const double width = params[3];
        if (!std::isfinite(centre) || !std::isfinite(width) || !(width > 0.0))
            return false;
        lowEdge = centre - 0.5 * width;
        highEdge = centre + 0.5 * width;
        if (!(lowEdge > 0.0) || !(highEdge < nyquist) || !(lowEdge < highEdge))
            return false;
    } else {
        const double cutoff = params[2];
        if (!std::isfinite(cutoff) || !(cutoff > 0.0) || !(cutoff < nyquist))
            return false;
        lowEdge = highEdge = cutoff;
    }

    const double ripple = params[isBand(kind) ? 4 : 3];
    Prototype prototype;
    switch (family) {
    case Family::Butterworth:
        prototype = detail::butterworthPrototype(order);
        break;
    case Family::Bessel:
        prototype = detail::besselPrototype(order);
        break;
    case Family::ChebyshevI:
        if (!detail::chebyshevIPrototype(order, ripple, prototype))
            return false;
        break;
    case Family::ChebyshevII:
        if (!detail::chebyshevIIPrototype(order, ripple, prototype))
            return false;
        break;
    }

    // Pre-warping: the analog frequency that the bilinear transform maps onto f.
    const double warpedLow = std::tan(M_PI * lowEdge / rate);
    const double warpedHigh = std::tan(M_PI * highEdge / rate);
    const double w0 = std::sqrt(warpedLow * warpedHigh);
    const double bw = warpedHigh - warpedLow;

    PoleZero analog;
    // Where the prototype's gain at 0 rad/s reappears in the digital filter.
    double referenceFrequency = 0.0;
    switch (kind) {
    case Kind::LowPass:
        analog = toLowPass(prototype.layout, warpedHigh);
        referenceFrequency = 0.0;
        break;
    case Kind::HighPass:
        analog = toHighPass(prototype.layout, warpedLow);
        referenceFrequency = 0.5;
        break;
    case Kind::BandPass:
        analog = toBandPass(prototype.layout, w0, bw);
        referenceFrequency = std::atan(w0) / M_PI;
        break;
    case Kind::BandStop:
        analog = toBandStop(prototype.layout, w0, bw);
        referenceFrequency = 0.0;
        break;
    }

    const PoleZero digital = bilinear(analog);
    if (!isStableAndFinite(digital) || !buildSections(digital, cascade)) {
        cascade.clear();
        return false;
    }

    // At the reference frequency the response is real (the prototype's gain at 0 rad/s);
    // dividing by the real part keeps the sign of the overall gain right.
    const double unscaled = cascade.unscaledResponse(referenceFrequency).real();
    const double gain = prototype.dcGain / unscaled;
    if (!std::isfinite(gain) || gain == 0.0) {
        cascade.clear();
        return false;
    }
    cascade.setGain(gain);

    // The coefficients as they will run must still make a stable filter that meets its
    // promised gains: cut-offs extremely close to 0 Hz put the poles so near z = 1 that
    // double precision cannot place them; such a design is refused rather than run wrong.
    if (!isRealisedStable(cascade) || !meetsEdgeGain(cascade, lowEdge / rate, prototype.edgeGain)
        || !meetsEdgeGain(cascade, highEdge / rate, prototype.edgeGain)) {
        cascade.clear();
        return false;
    }
    return true;
}

} // namespace Dsp
