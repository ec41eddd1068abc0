/*
 * Gives a new fiber its default dimensions, power and aperture, copies fibers as detached
 * snapshots, and condenses a fiber into the key used to share computed light.
 */
#include "plugins/Photonel/model/OpticalFiber.h"

namespace Photonel {
namespace Model {

OpticalFiber::OpticalFiber(const QString& name)
    : ProbeItem(name)
{
    setCoreRadius(100);
    setCladdingRadius(110);
    setCoatingRadius(120);
    setPower(10);
    setNumericalAperture(0.22);
}

// A parameter missing from this role list would not reach the snapshot, so extend it with each new
// role.
OpticalFiber::OpticalFiber(const QStandardItem* other)
    : ProbeItem(other, {PositionXRole, PositionYRole, PositionZRole, RadiusRole, CladdingRadiusRole, CoatingRadiusRole,
                        PowerRole, NumericalApertureRole})
{
}

OpticalFiber::~OpticalFiber() = default;

int OpticalFiber::type() const
{
    return OpticalFiberType;
}

OpticalFiberKey OpticalFiber::parameterKey() const
{
    OpticalFiberKey key;
    key.coreRadius = coreRadius();
    key.coatingRadius = coatingRadius();
    key.power = power();
    key.numericalAperture = numericalAperture();
    return key;
}

} // namespace Model
} // namespace Photonel
