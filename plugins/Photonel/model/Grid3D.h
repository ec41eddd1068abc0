#pragma once

#include <QVector>

namespace Photonel {
namespace Model {

// A regular 3-D grid of light intensities (mW/mm²) over a box in µm. Point (i, j, k) sits at
// (xLow + i·resolution, yLow + j·resolution, zLow + k·resolution); a coordinate reads the
// nearest point (qRound), and only coordinates strictly inside the box are read or written.
//
// Copies are independent. The values are implicitly shared until one copy is written, so
// frozen snapshots of a result grid (hundreds of MB at the usual resolution) cost no memory.
class Grid3D
{
public:
    // An empty grid: not valid, no values.
    Grid3D() = default;
    // A grid of zeros. A resolution not above 0, a bound pair that does not increase or a
    // grid too large to hold gives an empty, invalid grid (with a warning).
    Grid3D(double resolution, double xLow, double xHigh, double yLow, double yHigh, double zLow,
           double zHigh);

    void fill(double value);
    bool isValid() const;

    double valueAtPoint(double x, double y, double z) const;
    void setValueAtPoint(double value, double x, double y, double z);
    void addValueAtPoint(double value, double x, double y, double z);

    // nx·ny·nz values, x fastest, then y, then z.
    QVector<double> toVector() const { return m_values; }

    int nx() const { return m_nx; }
    int ny() const { return m_ny; }
    int nz() const { return m_nz; }
    double resolution() const { return m_resolution; }
    double xLow() const { return m_xLow; }
    double yLow() const { return m_yLow; }
    double zLow() const { return m_zLow; }
    double xHigh() const { return m_xHigh; }
    double yHigh() const { return m_yHigh; }
    double zHigh() const { return m_zHigh; }

    // The values' storage, to tell whether two grids share it.
    const double* constData() const { return m_values.constData(); }
    // Writable values, point (i, j, k) at i + nx·(j + ny·k), for filling a whole grid
    // without a box test per point; copies of this grid keep their values.
    double* data() { return m_values.data(); }

private:
    // Flat index of the point nearest to (x, y, z), or -1 outside the box.
    qsizetype indexOf(double x, double y, double z) const;

    int m_nx = 0;
    int m_ny = 0;
    int m_nz = 0;
    double m_resolution = 0;
    double m_xLow = 0;
    double m_yLow = 0;
    double m_zLow = 0;
    double m_xHigh = 0;
    double m_yHigh = 0;
    double m_zHigh = 0;
    QVector<double> m_values;
};

} // namespace Model
} // namespace Photonel
