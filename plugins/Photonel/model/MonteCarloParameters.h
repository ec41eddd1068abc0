#pragma once

#include <QtGlobal>

namespace Photonel {
namespace Model {

// The settings of one photon-transport run, in the fiber's own frame: lengths in µm,
// attenuation coefficients per µm, the origin at the centre of the tip and +z along the
// fiber axis into the tissue.
struct MonteCarloParameters
{
    double absorptionCoefficient = 0.00019; // µa
    double scatteringCoefficient = 9.7 / 1000; // µs
    double anisotropy = 0.89;               // Henyey-Greenstein g
    double launchRadius = 200.0;            // radius of the disc the packets start from
    double numericalAperture = 0.3;
    int photonCount = 5000000;              // packets launched in total
    int packetCount = 2000;                 // packets in flight at the same time
    int radialBinCount = 500;
    int depthBinCount = 500;
    double depthMax = 4000.0;
    double depthMin = -3000.0;
    double radiusMax = 1500.0;
    // Seed of the solver's generator; the model draws a fresh one for every run.
    quint64 seed = 5489;

    MonteCarloParameters() = default;
    MonteCarloParameters(double launchRadius, double numericalAperture)
        : launchRadius(launchRadius)
        , numericalAperture(numericalAperture)
    {
    }

    void setOptics(double absorption, double scattering, double g)
    {
        absorptionCoefficient = absorption;
        scatteringCoefficient = scattering;
        anisotropy = g;
    }
    void setDepthRange(double low, double high)
    {
        depthMin = low;
        depthMax = high;
    }

    double attenuationCoefficient() const { return absorptionCoefficient + scatteringCoefficient; }
    double radialBinWidth() const { return radiusMax / radialBinCount; }
    double depthBinWidth() const { return (depthMax - depthMin) / depthBinCount; }
};

} // namespace Model
} // namespace Photonel
