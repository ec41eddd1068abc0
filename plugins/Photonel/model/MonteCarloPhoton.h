#pragma once

#include "plugins/Photonel/model/MonteCarloParameters.h"

#include <random>

namespace Photonel {
namespace Model {

// The solvers' random numbers: 64-bit Mersenne Twister outputs x mapped to ξ = x / 2^64
// (x converted to double first, so ξ lies in [0, 1]).
class MonteCarloRandom
{
public:
    explicit MonteCarloRandom(quint64 seed = 5489)
        : m_engine(seed)
    {
    }
    void seed(quint64 value) { m_engine.seed(value); }
    double uniform() { return double(m_engine()) * (1.0 / 18446744073709551616.0); }
    std::mt19937_64& engine() { return m_engine; }

private:
    std::mt19937_64 m_engine;
};

// One photon packet: its weight, position and direction cosines in the fiber's frame.
struct MonteCarloPhoton
{
    const MonteCarloParameters* parameters = nullptr; // the solver's, not owned
    double weight = 0;
    double x = 0, y = 0, z = 0;
    double ux = 0, uy = 0, uz = 1;

    // (Re)starts the packet on the fiber's end face, inside the fiber's cone in tissue.
    void launch(MonteCarloRandom& random);
    // A point uniform over the disc of the given radius.
    static void randDisk(double& x, double& y, double radius, MonteCarloRandom& random);
    // Flies an exponentially distributed free path.
    void hop(MonteCarloRandom& random);
    // Henyey-Greenstein deflection (isotropic for an anisotropy of 0).
    void scatter(MonteCarloRandom& random);
    // Keeps the scattered share of the weight.
    void absorb();
};

} // namespace Model
} // namespace Photonel
