/*
 * Moves one photon packet through tissue by random sampling. launch() sets its position, direction
 * and full weight; after that hop() moves it, absorb() cuts its weight and scatter() turns it for
 * the next hop. The packet reads its optics through the parameters pointer, which must be set
 * before launch().
 */
#include "plugins/Photonel/model/MonteCarloPhoton.h"

#include <QtGlobal>

#include <cmath>

namespace Photonel {
namespace Model {

namespace {
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
// Refractive index taken for the tissue when the fiber's cone enters it.
constexpr double tissueIndex = 1.33;
} // namespace

void MonteCarloPhoton::launch(MonteCarloRandom& random)
{
    weight = 1;
    z = 1e-5;
    randDisk(x, y, parameters->launchRadius, random);
    // The aperture over the index is the sine of the cone's half-angle: 0.3 / 1.33 gives c of
    // about 0.974, so uz lies between 0.974 and 1.
    const double c = std::cos(std::asin(parameters->numericalAperture / tissueIndex));
    uz = random.uniform() * (1 - c) + c; // uniform in solid angle within the cone
    const double sinTheta = std::sqrt(1 - uz * uz);
    const double phi = random.uniform() * 2 * pi;
    ux = sinTheta * std::sin(phi);
    uy = sinTheta * std::cos(phi);
    const double length = std::sqrt(ux * ux + uy * uy + uz * uz);
    ux /= length;
    uy /= length;
    uz /= length;
}

void MonteCarloPhoton::randDisk(double& x, double& y, double radius, MonteCarloRandom& random)
{
    // The sum of two uniforms folded at 1 has the density 2s on [0, 1): uniform over the disc.
    double s = random.uniform() + random.uniform();
    // Folding turns a sum of 1.5 into 0.5.
    if (s >= 1)
        s = 2 - s;
    const double phi = random.uniform() * twoPi;
    x = radius * s * std::cos(phi);
    y = radius * s * std::sin(phi);
}

void MonteCarloPhoton::hop(MonteCarloRandom& random)
{
    // Inverse sampling of the exponential law; the default coefficients give a mean path of about
    // 101 µm. A draw of 0 yields an infinite step, which the solver treats as an escape.
    const double step = -std::log(random.uniform()) / parameters->attenuationCoefficient();
    x += step * ux;
    y += step * uy;
    z += step * uz;
}

void MonteCarloPhoton::scatter(MonteCarloRandom& random)
{
    const double g = parameters->anisotropy;
    double cosTheta;
    // The general formula divides by 2g, so g = 0 needs its own branch.
    if (g == 0) {
        cosTheta = 2 * random.uniform() - 1;
    } else {
        const double t = (1 - g * g) / (1 - g + 2 * g * random.uniform());
        cosTheta = (1 + g * g - t * t) / (2 * g);
    }
    const double sinTheta = std::sqrt(std::abs(1 - cosTheta * cosTheta));
    const double phi = random.uniform() * twoPi;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);

    double nx, ny, nz;
    // Near the axis w goes to 0, and the general rotation would divide by it.
    if (qFuzzyCompare(uz, 1.0) || qFuzzyCompare(uz, -1.0)) {
        nx = sinTheta * cosPhi;
        ny = sinTheta * sinPhi;
        nz = uz > 0 ? cosTheta : -cosTheta;
    } else {
        const double w = std::sqrt(1 - uz * uz);
        nx = sinTheta * (ux * uz * cosPhi - uy * sinPhi) / w + ux * cosTheta;
        ny = sinTheta * (uy * uz * cosPhi + ux * sinPhi) / w + uy * cosTheta;
        nz = -sinTheta * cosPhi * w + uz * cosTheta;
    }
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (std::abs(length - 1) >= 1e-8) {
        nx /= length;
        ny /= length;
        nz /= length;
    }
    ux = nx;
    uy = ny;
    uz = nz;
}

void MonteCarloPhoton::absorb()
{
    // With the default coefficients the packet keeps 0.0097 / 0.00989, about 98%.
    weight *= parameters->scatteringCoefficient / parameters->attenuationCoefficient();
}

} // namespace Model
} // namespace Photonel
