#pragma once

#include "plugins/Photonel/model/OpticalFiberKey.h"
#include "plugins/Photonel/model/SimulatorItem.h"

namespace Photonel {
namespace Model {

// An optical fiber of the probe. Lengths in µm, power in mW; the position is the tip's.
class OpticalFiber : public ProbeItem
{
public:
    explicit OpticalFiber(const QString& name);
    // A snapshot of another fiber item: its text and its eight parameters, no children.
    explicit OpticalFiber(const QStandardItem* other);
    ~OpticalFiber() override;

    int type() const override;

    double positionX() const { return number(PositionXRole); }
    double positionY() const { return number(PositionYRole); }
    double positionZ() const { return number(PositionZRole); }
    double coreRadius() const { return number(RadiusRole); }
    double claddingRadius() const { return number(CladdingRadiusRole); }
    double coatingRadius() const { return number(CoatingRadiusRole); }
    double power() const { return number(PowerRole); }
    double numericalAperture() const { return number(NumericalApertureRole); }

    void setPositionX(double value) { setNumber(PositionXRole, value); }
    void setPositionY(double value) { setNumber(PositionYRole, value); }
    void setPositionZ(double value) { setNumber(PositionZRole, value); }
    void setCoreRadius(double value) { setNumber(RadiusRole, value); }
    void setCladdingRadius(double value) { setNumber(CladdingRadiusRole, value); }
    void setCoatingRadius(double value) { setNumber(CoatingRadiusRole, value); }
    void setPower(double value) { setNumber(PowerRole, value); }
    void setNumericalAperture(double value) { setNumber(NumericalApertureRole, value); }

    OpticalFiberKey parameterKey() const;
};

} // namespace Model
} // namespace Photonel
