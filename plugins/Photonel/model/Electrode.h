#pragma once

#include "plugins/Photonel/model/SimulatorItem.h"

namespace Photonel {
namespace Model {

// A recording electrode of the probe: its tip position and wire radius in µm.
class Electrode : public ProbeItem
{
public:
    Electrode();
    explicit Electrode(const QString& name);
    // A snapshot of another electrode item: its text, position and radius.
    explicit Electrode(const QStandardItem* other);
    ~Electrode() override;

    int type() const override;

    double positionX() const { return number(PositionXRole); }
    double positionY() const { return number(PositionYRole); }
    double positionZ() const { return number(PositionZRole); }
    double radius() const { return number(RadiusRole); }

    void setPositionX(double value) { setNumber(PositionXRole, value); }
    void setPositionY(double value) { setNumber(PositionYRole, value); }
    void setPositionZ(double value) { setNumber(PositionZRole, value); }
    void setRadius(double value) { setNumber(RadiusRole, value); }

    // Radius (µm) of the zone around the tip in which this wire records with at least the
    // given signal-to-noise ratio (10, 5 or 2); 0 with a warning for any other pair.
    double radiusAtSNR(double snr) const;
};

} // namespace Model
} // namespace Photonel
