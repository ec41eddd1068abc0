/*
 * Keeps an electrode's position and wire radius as item data, and turns the radius into a
 * recording distance by table lookup, without interpolating between entries.
 */
#include "plugins/Photonel/model/Electrode.h"

#include <QtDebug>
#include <QtMath>

namespace Photonel {
namespace Model {

namespace {

struct RecordingRow
{
    double snr;
    double radius[3]; // for the 10, 15 and 25 µm wires
};

const double wireDiameters[3] = {10, 15, 25};

// Recording radius (µm) by signal-to-noise ratio and wire diameter.
const RecordingRow recordingTable[] = {
    {10, {22.8794, 27.6489, 31.7851}},
    {5, {32.3563, 39.1014, 44.9509}},
    {2, {51.1598, 61.8248, 71.0736}},
};

} // namespace

Electrode::Electrode()
    : Electrode(QStringLiteral("New electrode"))
{
}

Electrode::Electrode(const QString& name)
    : ProbeItem(name)
{
    // Gives a diameter of 15, so a new electrode matches the middle wire column.
    setRadius(7.5);
}

Electrode::Electrode(const QStandardItem* other)
    : ProbeItem(other, {PositionXRole, PositionYRole, PositionZRole, RadiusRole})
{
}

Electrode::~Electrode() = default;

int Electrode::type() const
{
    return ElectrodeType;
}

double Electrode::radiusAtSNR(double snr) const
{
    const double diameter = 2 * radius();
    for (const RecordingRow& row : recordingTable) {
        if (!qFuzzyCompare(snr, row.snr))
            continue;
        for (int wire = 0; wire < 3; ++wire) {
            // The item stores a radius but the table goes by diameter: a radius of 7.2 gives 14.4
            // and picks the 15 wire, while 5.5 gives 11, exactly 1 from 10, and matches none.
            if (qAbs(diameter - wireDiameters[wire]) < 1)
                return row.radius[wire];
        }
    }
    qWarning().noquote() << Q_FUNC_INFO
               << QStringLiteral("Could not match electrode %1 radius (%2) at SNR=%3")
                      .arg(text())
                      .arg(radius())
                      .arg(snr);
    return 0;
}

} // namespace Model
} // namespace Photonel
