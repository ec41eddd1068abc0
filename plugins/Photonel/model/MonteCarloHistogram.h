#pragma once

#include "plugins/Photonel/model/MonteCarloParameters.h"

#include <QVector>

namespace Photonel {
namespace Model {

struct MonteCarloPhoton;

// The weight that packets carried at their interaction sites, summed in rings around the
// fiber axis (radius r, depth z). Copies share the bins until one is written.
class MonteCarloHistogram
{
public:
    MonteCarloHistogram() = default;
    explicit MonteCarloHistogram(const MonteCarloParameters& parameters);

    const MonteCarloParameters& parameters() const { return m_parameters; }
    int radialBinCount() const { return m_radialBinCount; }
    int depthBinCount() const { return m_depthBinCount; }

    // Whether a point lies in the histogram's cylinder (r ≤ radiusMax, depthMin ≤ z ≤ depthMax).
    bool contains(double x, double y, double z) const;
    // Adds a weight to the bin of a point inside the cylinder.
    void add(double x, double y, double z, double weight);
    double bin(int radial, int depth) const { return m_bins.at(radial * m_depthBinCount + depth); }

    // Fluence (per mm² and per unit of launched power) at a point of the fiber's frame, by
    // the collision estimator: summed weight / (µt · ring volume · photons launched). 0 on
    // and outside the cylinder's surface.
    double fluenceAt(double x, double y, double z) const;

    // Ring volume (µm³) of a radial bin, and the factor that turns that bin's summed
    // weight into a fluence.
    double ringVolume(int radial) const;
    double fluencePerWeight(int radial) const;

    // Adds the bins of another run of the same cylinder (a share of the same fiber's packets,
    // drawn from a stream of its own): the sum stands for both runs' packets together. False,
    // and nothing added, for a histogram of other bins.
    bool addRun(const MonteCarloHistogram& other);

private:
    int radialIndex(double r) const;
    int depthIndex(double z) const;

    MonteCarloParameters m_parameters;
    QVector<double> m_bins; // radial-major: [radial * depthBinCount + depth]
    int m_radialBinCount = 0;
    int m_depthBinCount = 0;
    // Every interaction is binned: multiply by these rather than divide.
    double m_radiusMaxSquared = 0;
    double m_perRadialBin = 0;
    double m_perDepthBin = 0;
};

} // namespace Model
} // namespace Photonel
