#pragma once

namespace Photonel {
namespace Model {

// The parameters that decide a fiber's light distribution. Fibers whose keys are
// equivalent share one computed distribution; the coating radius takes no part in it.
struct OpticalFiberKey
{
    double coreRadius = 0;
    double coatingRadius = 0;
    double power = 0;
    double numericalAperture = 0;

    // Orders by power, then core radius, then numerical aperture.
    bool operator<(const OpticalFiberKey& other) const
    {
        if (power != other.power)
            return power < other.power;
        if (coreRadius != other.coreRadius)
            return coreRadius < other.coreRadius;
        return numericalAperture < other.numericalAperture;
    }
};

} // namespace Model
} // namespace Photonel
