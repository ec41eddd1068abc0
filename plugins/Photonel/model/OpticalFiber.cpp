#include "plugins/Photonel/model/OpticalFiber.h"

namespace Photonel {
namespace Model {

namespace {
const int fiberRoles[] = {PositionXRole, PositionYRole, PositionZRole, RadiusRole,
                          CladdingRadiusRole, CoatingRadiusRole, PowerRole, NumericalApertureRole};
}

OpticalFiber::OpticalFiber(const QString& name)
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(name);
    setFlags(flags() | Qt::ItemIsEditable);
    setPositionX(0);
    setPositionY(0);
    setPositionZ(0);
    setCoreRadius(100);
    setCladdingRadius(110);
    setCoatingRadius(120);
    setPower(10);
    setNumericalAperture(0.22);
}

OpticalFiber::OpticalFiber(const QStandardItem* other)
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(other->text());
    setFlags(flags() | Qt::ItemIsEditable);
    for (int role : fiberRoles)
        setNumber(role, other->data(role).toDouble());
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
