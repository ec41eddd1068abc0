#include "platform/dsp/DspAnalog.h"

#include <algorithm>
#include <cmath>

namespace Dsp {
namespace detail {

namespace {

// Angles m * pi / (2 n) for m = n - 1, n - 3, ... > 0: the upper half of the pole angles
// shared by the Butterworth and Chebyshev prototypes.
std::vector<double> pairAngles(int order)
{
    std::vector<double> angles;
    for (int m = order - 1; m > 0; m -= 2)
        angles.push_back(m * M_PI / (2.0 * order));
    return angles;
}

using ComplexL = std::complex<long double>;

ComplexL evaluate(const std::vector<double>& c, ComplexL s, ComplexL* derivative)
{
    ComplexL value = 0.0L;
    ComplexL slope = 0.0L;
    for (std::size_t k = c.size(); k-- > 0;) {
        slope = slope * s + value;
        value = value * s + static_cast<long double>(c[k]);
    }
    if (derivative)
        *derivative = slope;
    return value;
}

} // namespace

std::vector<complex_t> polynomialRoots(const std::vector<double>& c)
{
    const int n = static_cast<int>(c.size()) - 1;
    std::vector<complex_t> result;
    if (n < 1)
        return result;

    // Simultaneous iteration with the correction of each root for the pull of the others
    // (Aberth-Ehrlich), started on a circle of the roots' mean magnitude.
    const long double radius = std::pow(std::fabs(static_cast<long double>(c[0])), 1.0L / n);
    std::vector<ComplexL> z(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        z[static_cast<std::size_t>(k)] = std::polar(radius, 2.0L * static_cast<long double>(M_PI) * k / n + 0.4L);

    for (int iteration = 0; iteration < 500; ++iteration) {
        long double largestStep = 0.0L;
        for (int k = 0; k < n; ++k) {
            ComplexL& zk = z[static_cast<std::size_t>(k)];
            ComplexL slope;
            const ComplexL value = evaluate(c, zk, &slope);
            if (value == ComplexL(0.0L))
                continue;
            const ComplexL ratio = value / slope;
            ComplexL pull = 0.0L;
            for (int j = 0; j < n; ++j)
                if (j != k)
                    pull += 1.0L / (zk - z[static_cast<std::size_t>(j)]);
            const ComplexL step = ratio / (1.0L - ratio * pull);
            zk -= step;
            largestStep = std::max(largestStep, std::abs(step) / std::max(1.0L, std::abs(zk)));
        }
        if (largestStep < 1e-17L)
            break;
    }
    for (const ComplexL& root : z)
        result.emplace_back(static_cast<double>(root.real()), static_cast<double>(root.imag()));
    return result;
}

Prototype butterworthPrototype(int order)
{
    Prototype p;
    for (double theta : pairAngles(order))
        p.layout.poles.addPair(complex_t(-std::cos(theta), std::sin(theta)));
    if (order % 2)
        p.layout.poles.reals.push_back(-1.0);
    p.dcGain = 1.0;
    return p;
}

Prototype besselPrototype(int order)
{
    // Reverse Bessel polynomial: the coefficient of s^k is (2n - k)! / (2^(n - k) k! (n - k)!).
    // Built down from the leading 1 by the ratio of neighbouring coefficients,
    // c[k-1] / c[k] = (2n - k + 1) k / (2 (n - k + 1)), which keeps every step exact for n <= 10.
    const int n = order;
    std::vector<double> c(static_cast<std::size_t>(n + 1));
    c[static_cast<std::size_t>(n)] = 1.0;
    for (int k = n; k > 0; --k)
        c[static_cast<std::size_t>(k - 1)] = c[static_cast<std::size_t>(k)] * (2.0 * n - k + 1.0) * k / (2.0 * (n - k + 1.0));

    std::vector<complex_t> roots = polynomialRoots(c);
    // The polynomial has n / 2 conjugate pairs and, for an odd order, one real root.
    std::sort(roots.begin(), roots.end(), [](const complex_t& a, const complex_t& b) { return a.imag() > b.imag(); });
    Prototype p;
    for (int k = 0; k < n / 2; ++k)
        p.layout.poles.addPair(roots[static_cast<std::size_t>(k)]);
    if (n % 2) {
        const auto real = std::min_element(roots.begin(), roots.end(),
            [](const complex_t& a, const complex_t& b) { return std::fabs(a.imag()) < std::fabs(b.imag()); });
        p.layout.poles.reals.push_back(real->real());
    }

    // The roots stand as they are: 1 / theta(s) scaled to unit gain at 0 has unit group delay
    // there, and the cut-off scales that delay. This is the Bessel design the lab's stored
    // filter settings were made with; its gain at the cut-off depends on the order (about
    // -3 dB at order 1, far less for higher orders), so that gain is what the realised
    // design is checked against at the edges.
    double edgeLog = 0.0; // log of |H(j)|^2 / |H(0)|^2
    for (const complex_t& q : p.layout.poles.pairs) {
        edgeLog -= std::log(std::norm(complex_t(0.0, 1.0) - q) / std::norm(q));
        edgeLog -= std::log(std::norm(complex_t(0.0, 1.0) - std::conj(q)) / std::norm(q));
    }
    for (double r : p.layout.poles.reals)
        edgeLog -= std::log((1.0 + r * r) / (r * r));
    p.edgeGain = std::exp(0.5 * edgeLog);
    p.dcGain = 1.0;
    return p;
}

bool chebyshevIPrototype(int order, double rippleDb, Prototype& p)
{
    if (!(rippleDb > 0.0) || !std::isfinite(rippleDb))
        return false;
    const double eps = std::sqrt(std::pow(10.0, rippleDb / 10.0) - 1.0);
    if (!(eps > 0.0) || !std::isfinite(eps))
        return false;
    const double mu = std::asinh(1.0 / eps) / order;
    p = Prototype();
    for (double theta : pairAngles(order))
        p.layout.poles.addPair(complex_t(-std::sinh(mu) * std::cos(theta), std::cosh(mu) * std::sin(theta)));
    if (order % 2)
        p.layout.poles.reals.push_back(-std::sinh(mu));
    // The ripple swings between 1 and 1 / sqrt(1 + eps^2); an even order starts at the bottom.
    p.dcGain = (order % 2) ? 1.0 : 1.0 / std::sqrt(1.0 + eps * eps);
    p.edgeGain = 1.0 / std::sqrt(1.0 + eps * eps);
    return true;
}

bool chebyshevIIPrototype(int order, double attenuationDb, Prototype& p)
{
    if (!(attenuationDb > 0.0) || !std::isfinite(attenuationDb))
        return false;
    // The stop band is the Chebyshev I pass band mirrored through s -> 1/s.
    const double inverseEps = std::sqrt(std::pow(10.0, attenuationDb / 10.0) - 1.0);
    if (!(inverseEps > 0.0) || !std::isfinite(inverseEps))
        return false;
    const double mu = std::asinh(inverseEps) / order;
    p = Prototype();
    for (double theta : pairAngles(order)) {
        const complex_t mirrored(-std::sinh(mu) * std::cos(theta), -std::cosh(mu) * std::sin(theta));
        p.layout.poles.addPair(1.0 / mirrored);
        p.layout.zeros.addPair(complex_t(0.0, 1.0 / std::sin(theta)));
    }
    if (order % 2)
        p.layout.poles.reals.push_back(-1.0 / std::sinh(mu));
    p.dcGain = 1.0;
    p.edgeGain = 1.0 / std::sqrt(1.0 + inverseEps * inverseEps);
    return true;
}

} // namespace detail
} // namespace Dsp
