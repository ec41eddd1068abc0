/*
 * Lays evenly spaced samples over a box and maps a coordinate to the nearest one. The constructor
 * checks the bounds and the size before it stores anything, so a rejected request leaves the same
 * state as a default grid. Point reads, writes and additions share indexOf, whose -1 turns a read
 * into 0 and a write into nothing.
 */
#include "plugins/Photonel/model/Grid3D.h"

#include <QtDebug>

#include <limits>

namespace Photonel {
namespace Model {

namespace {

// The most doubles one QVector can hold (its allocation is limited to 2 GiB).
constexpr qint64 maxPoints = std::numeric_limits<int>::max() / qint64(sizeof(double)) - 64;

constexpr qint64 notIncreasing = -1;

// Points along one axis; notIncreasing when low < high does not hold, and more than
// maxPoints when the axis alone is too long to hold.
qint64 pointsAlong(double low, double high, double resolution)
{
    // Negated so that a NaN bound is rejected too.
    if (!(low < high))
        return notIncreasing;
    const double steps = (high - low) / resolution;
    if (!(steps < double(maxPoints)))
        return maxPoints + 1;
    // The extra one counts the starting point: 0 to 100 at 10 gives 11 points. A span that is not
    // a multiple is rounded, so 0 to 104 also gives 11, the last at 100.
    return qint64(qRound(steps)) + 1;
}

} // namespace

Grid3D::Grid3D(double resolution, double xLow, double xHigh, double yLow, double yHigh,
               double zLow, double zHigh)
{
    if (!(resolution > 0)) {
        qWarning().noquote() << QStringLiteral("Grid3D: the resolution %1 is not above 0; the grid is empty")
                                    .arg(resolution);
        return;
    }
    const qint64 nx = pointsAlong(xLow, xHigh, resolution);
    const qint64 ny = pointsAlong(yLow, yHigh, resolution);
    const qint64 nz = pointsAlong(zLow, zHigh, resolution);
    if (nx == notIncreasing || ny == notIncreasing || nz == notIncreasing) {
        qWarning().noquote() << QStringLiteral("Grid3D: the box x %1..%2, y %3..%4, z %5..%6 does not "
                                               "increase on every axis; the grid is empty")
                                    .arg(xLow).arg(xHigh).arg(yLow).arg(yHigh).arg(zLow).arg(zHigh);
        return;
    }
    // The order prevents qint64 overflow: each product is formed only once its factors are known
    // to be within maxPoints.
    if (nx > maxPoints || ny > maxPoints || nz > maxPoints || nx * ny > maxPoints
        || nx * ny * nz > maxPoints) {
        qWarning().noquote() << QStringLiteral("Grid3D: %1 x %2 x %3 points at %4 um is too large to "
                                               "hold; the grid is empty")
                                    .arg(nx).arg(ny).arg(nz).arg(resolution);
        return;
    }
    m_nx = int(nx);
    m_ny = int(ny);
    m_nz = int(nz);
    m_resolution = resolution;
    m_xLow = xLow;
    m_xHigh = xHigh;
    m_yLow = yLow;
    m_yHigh = yHigh;
    m_zLow = zLow;
    m_zHigh = zHigh;
    fill(0);
}

void Grid3D::fill(double value)
{
    // Emptying first avoids copying values shared with another grid just to overwrite them.
    m_values.clear();
    m_values.fill(value, m_nx * m_ny * m_nz);
}

bool Grid3D::isValid() const
{
    return m_xLow != m_xHigh && m_yLow != m_yHigh && m_zLow != m_zHigh && !m_values.isEmpty();
}

qsizetype Grid3D::indexOf(double x, double y, double z) const
{
    if (m_values.isEmpty())
        return -1;
    if (!(m_xLow < x && x < m_xHigh && m_yLow < y && y < m_yHigh && m_zLow < z && z < m_zHigh))
        return -1;
    // With a low bound of -100 and resolution 10, x = -84 gives 1.6 and so point 2, at -80.
    const int i = qRound((x - m_xLow) / m_resolution);
    const int j = qRound((y - m_yLow) / m_resolution);
    const int k = qRound((z - m_zLow) / m_resolution);
    // Inside the strict box the nearest point always exists; the test only guards rounding.
    if (i < 0 || i >= m_nx || j < 0 || j >= m_ny || k < 0 || k >= m_nz)
        return -1;
    // With nx = ny = 11, point (2, 3, 1) is at 2 + 11 * (3 + 11) = 156.
    return i + qsizetype(m_nx) * (j + qsizetype(m_ny) * k);
}

double Grid3D::valueAtPoint(double x, double y, double z) const
{
    const qsizetype index = indexOf(x, y, z);
    return index < 0 ? 0.0 : m_values.at(int(index));
}

void Grid3D::setValueAtPoint(double value, double x, double y, double z)
{
    const qsizetype index = indexOf(x, y, z);
    if (index >= 0)
        m_values[int(index)] = value;
}

void Grid3D::addValueAtPoint(double value, double x, double y, double z)
{
    const qsizetype index = indexOf(x, y, z);
    if (index >= 0)
        m_values[int(index)] += value;
}

} // namespace Model
} // namespace Photonel
