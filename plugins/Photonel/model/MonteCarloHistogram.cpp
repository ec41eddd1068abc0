/*
 * Sums packet weights into one flat array of rings and depth layers, and turns a bin's sum into a
 * fluence. Writing and reading find a point's bin through the same two index functions, so both
 * agree on the bin borders. The scale rests on the photon count in the parameters, which addRun
 * raises along with the bins so that merged runs stay normalised.
 */
#include "plugins/Photonel/model/MonteCarloHistogram.h"

#include <algorithm>
#include <cmath>

namespace Photonel {
namespace Model {

namespace {
constexpr double twoPi = 6.283185307179586;
}

MonteCarloHistogram::MonteCarloHistogram(const MonteCarloParameters& parameters)
    : m_parameters(parameters)
    , m_radialBinCount(std::max(parameters.radialBinCount, 0))
    , m_depthBinCount(std::max(parameters.depthBinCount, 0))
{
    // A bin count of zero or below leaves this array empty, and add and fluenceAt return early on
    // that.
    m_bins.fill(0.0, m_radialBinCount * m_depthBinCount);
    m_radiusMaxSquared = parameters.radiusMax * parameters.radiusMax;
    m_perRadialBin = 1 / parameters.radialBinWidth();
    m_perDepthBin = 1 / parameters.depthBinWidth();
}

bool MonteCarloHistogram::contains(double x, double y, double z) const
{
    // Written so that NaN positions count as outside.
    return x * x + y * y <= m_radiusMaxSquared && z >= m_parameters.depthMin && z <= m_parameters.depthMax;
}

int MonteCarloHistogram::radialIndex(double r) const
{
    const int index = int(std::floor(r * m_perRadialBin));
    // A point on the rim would fall one past the end: with 100 bins of 10 µm, r = 1000 gives 100
    // and is put in bin 99. The clamp needs at least one bin.
    return std::clamp(index, 0, m_radialBinCount - 1);
}

int MonteCarloHistogram::depthIndex(double z) const
{
    const int index = int(std::floor((z - m_parameters.depthMin) * m_perDepthBin));
    return std::clamp(index, 0, m_depthBinCount - 1);
}

void MonteCarloHistogram::add(double x, double y, double z, double weight)
{
    if (m_bins.isEmpty())
        return;
    const int radial = radialIndex(std::sqrt(x * x + y * y));
    const int depth = depthIndex(z);
    m_bins[radial * m_depthBinCount + depth] += weight;
}

double MonteCarloHistogram::ringVolume(int radial) const
{
    const double inner = radial * m_parameters.radiusMax / m_radialBinCount;
    const double outer = (radial + 1) * m_parameters.radiusMax / m_radialBinCount;
    // Mean circumference times ring width, which equals pi * (outer² - inner²): radii 10 and 20
    // give 942.5 µm² per µm of depth.
    return m_parameters.depthBinWidth() * ((inner + outer) * twoPi * 0.5 * (outer - inner));
}

double MonteCarloHistogram::fluencePerWeight(int radial) const
{
    // µt per mm, volume in mm³.
    const double denominator = m_parameters.attenuationCoefficient() * 1000 * (ringVolume(radial) * 1e-9)
                               * m_parameters.photonCount;
    // No photons or no attenuation gives 0 instead of a division by zero.
    return denominator > 0 ? 1 / denominator : 0;
}

bool MonteCarloHistogram::addRun(const MonteCarloHistogram& other)
{
    if (other.m_radialBinCount != m_radialBinCount || other.m_depthBinCount != m_depthBinCount
        || other.m_bins.size() != m_bins.size())
        return false;
    // data() detaches the bins first, so copies of this histogram keep their own sums.
    double* bins = m_bins.data();
    const double* more = other.m_bins.constData();
    for (int i = 0; i < m_bins.size(); ++i)
        bins[i] += more[i];
    m_parameters.photonCount += other.m_parameters.photonCount;
    return true;
}

double MonteCarloHistogram::fluenceAt(double x, double y, double z) const
{
    if (m_bins.isEmpty())
        return 0;
    const double r = std::sqrt(std::abs(x * x + y * y));
    // The negated test also sends NaN positions to 0.
    if (!(r < m_parameters.radiusMax && m_parameters.depthMin < z && z < m_parameters.depthMax))
        return 0;
    const int radial = radialIndex(r);
    return bin(radial, depthIndex(z)) * fluencePerWeight(radial);
}

} // namespace Model
} // namespace Photonel
