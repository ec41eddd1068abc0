#include "plugins/Photonel/model/KubelkaMunkModel.h"

#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "common/UsableCores.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace Photonel {
namespace Model {

namespace {

// Refractive index taken for the tissue: the light cone's half-angle is asin(NA / 1.36).
constexpr double tissueIndex = 1.36;
// Pi of the tip irradiance and pi of the cone overlap, as the published estimate uses them.
constexpr double piIrradiance = 3.14159265359;
constexpr double piOverlap = 3.14159;
// Below this absorption the transmission is the pure-scattering limit 1 / (S·d + 1).
constexpr double negligibleAbsorption = 1e-14;
// Stands in for S in a = 1 + K / S when there is no scattering at all.
constexpr double scatteringFloor = 1e-7;

struct FiberLight
{
    double x, y, z;
    double coreRadius;
    double tanHalfAngle;
    double tipIrradiance; // mW/mm²

    bool operator==(const FiberLight& o) const
    {
        return x == o.x && y == o.y && z == o.z && coreRadius == o.coreRadius && tanHalfAngle == o.tanHalfAngle
               && tipIrradiance == o.tipIrradiance;
    }
};

double clampedAcos(double cosine)
{
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

} // namespace

// One point set's light per fiber: table[f][i] is what fiber f gives point i, 0 where it
// gives nothing, made with the fiber's parameters lights[f] and the coefficients K and S.
struct KubelkaMunkModel::ViewTables
{
    QVector<double> x, y, z;
    double K = 0;
    double S = 0;
    std::vector<FiberLight> lights;
    std::vector<std::vector<double>> table;
    quint64 lastUse = 0;
};

KubelkaMunkModel::KubelkaMunkModel()
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(QStringLiteral("Simulation parameters"));
    setAbsorptionCoefficient(0.00037);
    setScatteringCoefficient(0.00737);
}

KubelkaMunkModel::~KubelkaMunkModel() = default;

int KubelkaMunkModel::type() const
{
    return KubelkaMunkModelType;
}

SimulatorModel* KubelkaMunkModel::simulatorModel() const
{
    return dynamic_cast<SimulatorModel*>(model());
}

int KubelkaMunkModel::samplesPerAxis(int)
{
    return 200;
}

bool KubelkaMunkModel::isCurrentOpticalFiber(QStandardItem* item)
{
    const SimulatorModel* tree = simulatorModel();
    if (!tree)
        return false;
    const QStandardItem* current = tree->opticalFibersRoot()->currentOpticalFiber();
    return current && current == item;
}

bool KubelkaMunkModel::isCurrentElectrode(QStandardItem* item)
{
    const SimulatorModel* tree = simulatorModel();
    if (!tree)
        return false;
    const QStandardItem* current = tree->electrodesRoot()->currentElectrode();
    return current && current == item;
}

QList<QStandardItem*> KubelkaMunkModel::opticalFibers()
{
    const SimulatorModel* tree = simulatorModel();
    return tree ? tree->opticalFibersRoot()->opticalFibers() : QList<QStandardItem*>();
}

QList<QStandardItem*> KubelkaMunkModel::electrodes()
{
    const SimulatorModel* tree = simulatorModel();
    return tree ? tree->electrodesRoot()->electrodes() : QList<QStandardItem*>();
}

QStandardItemModel* KubelkaMunkModel::itemModel()
{
    return model();
}

double KubelkaMunkModel::transmission(double K, double S, double d)
{
    if (K < negligibleAbsorption)
        return 1 / (S * d + 1);
    const double sPrime = S == 0 ? scatteringFloor : S;
    const double a = 1 + K / sPrime;
    const double b = std::sqrt(std::pow(a, 2) - 1);
    return b / (b * std::cosh(S * b * d) + a * std::sinh(S * b * d));
}

double KubelkaMunkModel::coneOverlapFraction(double rho, double dz, double theta, double r)
{
    return overlapFraction(rho, std::tan(theta) * dz, r);
}

double KubelkaMunkModel::overlapFraction(double rho, double R, double r)
{
    // A cone or a core without width carries no light (and would divide 0 by 0).
    if (!(R > 0) || !(r > 0))
        return 0;

    double area;
    if (R > rho + r) {
        area = piOverlap * r * r;
    } else if (r > R + rho) {
        area = piOverlap * R * R;
    } else if (rho > R + r) {
        area = 0;
    } else if (rho == 0) {
        // On the axis the two circles are concentric (here R == r): one holds the other.
        area = piOverlap * std::min(r, R) * std::min(r, R);
    } else {
        // Lens-shaped intersection; rounding may push the cosines a hair past ±1 and the
        // product below 0 where the circles touch.
        const double lens = (-rho + r + R) * (rho + r - R) * (rho - r + R) * (rho + r + R);
        area = r * r * clampedAcos((rho * rho + r * r - R * R) / (2 * rho * r))
               + R * R * clampedAcos((rho * rho + R * R - r * r) / (2 * rho * R))
               - 0.5 * std::sqrt(std::max(lens, 0.0));
    }
    return area / (piOverlap * R * R);
}

std::shared_ptr<QVector<double>> KubelkaMunkModel::computeIntensity(const QVector<double>& x,
                                                                    const QVector<double>& y,
                                                                    const QVector<double>& z)
{
    auto result = std::make_shared<QVector<double>>(x.size(), 0.0);
    const int count = std::min({x.size(), y.size(), z.size()});

    const double S = scatteringCoefficient();
    const double K = absorptionCoefficient();

    // Every fiber's parameters are read once per call, not once per point.
    std::vector<FiberLight> lights;
    for (const QStandardItem* fiber : opticalFibers()) {
        const double coreRadius = fiber->data(RadiusRole).toDouble();
        const double aperture = fiber->data(NumericalApertureRole).toDouble();
        if (!(coreRadius > 0) || !(aperture > 0))
            continue; // no core or no cone: no light
        if (aperture >= tissueIndex) {
            qWarning().noquote() << QStringLiteral(
                "Optical fiber \"%1\": a numerical aperture of %2 has no light cone in tissue "
                "(index %3); the fiber is left dark")
                                        .arg(fiber->text())
                                        .arg(aperture)
                                        .arg(tissueIndex);
            continue;
        }
        FiberLight light;
        light.x = fiber->data(PositionXRole).toDouble();
        light.y = fiber->data(PositionYRole).toDouble();
        light.z = fiber->data(PositionZRole).toDouble();
        light.coreRadius = coreRadius;
        light.tanHalfAngle = std::tan(std::asin(aperture / tissueIndex));
        const double radiusMm = coreRadius / 1000;
        light.tipIrradiance = fiber->data(PowerRole).toDouble() / (piIrradiance * radiusMm * radiusMm);
        lights.push_back(light);
    }
    if (lights.empty())
        return result;

    // The transmission's constants. b·cosh(x) + a·sinh(x) is evaluated as
    // ((a + b)·e^x − (a − b)·e^−x) / 2: one exponential per point instead of two
    // hyperbolic functions (a > b, so nothing cancels badly).
    const bool pureScattering = K < negligibleAbsorption;
    const double a = 1 + K / (S == 0 ? scatteringFloor : S);
    const double b = std::sqrt(std::pow(a, 2) - 1);
    const double sb = S * b;
    const double aPlusB = a + b;
    const double aMinusB = a - b;
    const double twoB = 2 * b;

    // What one fiber gives point i; 0 where it gives nothing.
    const auto lightAt = [&](const FiberLight& light, int i) {
        const double dz = z[i] - light.z;
        if (light.z > z[i] || !(dz > 0))
            return 0.0; // only points strictly deeper than the tip are lit
        const double dy = light.y - y[i];
        const double dx = light.x - x[i];
        const double rho = std::sqrt(dy * dy + dx * dx);
        // Outside the cone's reach nothing arrives: skip the transmission (and the overlap,
        // which is 0 there).
        const double R = light.tanHalfAngle * dz;
        if (rho > R + light.coreRadius)
            return 0.0;
        const double G = overlapFraction(rho, R, light.coreRadius);
        if (G == 0)
            return 0.0;
        const double d = rho > light.coreRadius
                             ? std::sqrt((rho - light.coreRadius) * (rho - light.coreRadius) + dz * dz)
                             : dz;
        double T;
        if (pureScattering) {
            T = 1 / (S * d + 1);
        } else {
            const double grow = std::exp(sb * d);
            T = twoB / (aPlusB * grow - aMinusB / grow);
        }
        return light.tipIrradiance * G * T;
    };

    // The point set's tables, when it is large enough to keep them: a fiber whose parameters
    // (and the coefficients) are those its table was made with is not computed again. Every
    // point's sum still adds the fibers in their order, a fiber giving nothing adding 0, so a
    // point's value is the same whichever fibers came from a table.
    std::unique_lock<std::mutex> tablesLock(mTablesMutex, std::defer_lock);
    ViewTables* tables = nullptr;
    std::vector<int> stale; // fibers whose table is computed in this call
    if (count >= leastCachedPoints && qint64(count) * qint64(lights.size()) <= cachedValuesPerPointSet) {
        tablesLock.lock();
        for (const auto& t : mTables) {
            if (t->x.size() == count && std::equal(x.cbegin(), x.cbegin() + count, t->x.cbegin())
                && std::equal(y.cbegin(), y.cbegin() + count, t->y.cbegin())
                && std::equal(z.cbegin(), z.cbegin() + count, t->z.cbegin())) {
                tables = t.get();
                break;
            }
        }
        if (!tables) {
            if (int(mTables.size()) >= cachedPointSets) {
                const auto oldest = std::min_element(mTables.begin(), mTables.end(),
                                                     [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
                mTables.erase(oldest);
            }
            mTables.push_back(std::make_unique<ViewTables>());
            tables = mTables.back().get();
            tables->x = x.mid(0, count);
            tables->y = y.mid(0, count);
            tables->z = z.mid(0, count);
        }
        tables->lastUse = ++mTablesUse;
        const bool sameCoefficients = tables->K == K && tables->S == S;
        tables->K = K;
        tables->S = S;
        tables->lights.resize(lights.size());
        tables->table.resize(lights.size());
        for (size_t f = 0; f < lights.size(); ++f) {
            if (!sameCoefficients || !(tables->lights[f] == lights[f]) || tables->table[f].size() != size_t(count)) {
                tables->lights[f] = lights[f];
                tables->table[f].resize(size_t(count));
                stale.push_back(int(f));
            }
        }
    }

    double* out = result->data();
    const auto computeRange = [&](int from, int to) {
        if (tables) {
            for (int f : stale) {
                double* column = tables->table[size_t(f)].data();
                for (int i = from; i < to; ++i)
                    column[i] = lightAt(lights[size_t(f)], i);
            }
            for (int i = from; i < to; ++i)
                out[i] = 0;
            for (const auto& column : tables->table)
                for (int i = from; i < to; ++i)
                    out[i] += column[size_t(i)];
            return;
        }
        for (int i = from; i < to; ++i) {
            double sum = 0;
            for (const FiberLight& fiber : lights)
                sum += lightAt(fiber, i);
            out[i] = sum;
        }
    };
    // Every point is its own sum: the points are shared out over the cores the process may use
    // (the live views redraw every 5 ms), each point computed as on one thread. Small views
    // are not worth a thread.
    constexpr qint64 kLeastWorkPerThread = 20000; // point-fiber pairs
    // Adding up kept tables is not worth a thread.
    const qint64 work = qint64(count) * qint64(tables ? stale.size() : lights.size());
    const int threads = int(std::max<qint64>(1, std::min<qint64>(usableCores(), work / kLeastWorkPerThread)));
    std::vector<std::thread> helpers;
    const auto firstPoint = [count, threads](int t) { return int(qint64(count) * t / threads); };
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(computeRange, firstPoint(t), firstPoint(t + 1));
        } catch (const std::system_error&) {
            computeRange(firstPoint(t), firstPoint(t + 1)); // no thread to be had: this one does it
        }
    }
    computeRange(0, firstPoint(1));
    for (std::thread& helper : helpers)
        helper.join();
    return result;
}

} // namespace Model
} // namespace Photonel
