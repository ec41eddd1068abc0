#include "plugins/Photonel/model/KubelkaMunkModel.h"

#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "common/UsableCores.h"

#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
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

// The transmission's constants for one call. b·cosh(x) + a·sinh(x) is evaluated as
// ((a + b)·e^x − (a − b)·e^−x) / 2: one exponential per point instead of two hyperbolic
// functions (a > b, so nothing cancels badly).
struct Attenuation
{
    bool pureScattering;
    double S;
    double sb;
    double aPlusB;
    double aMinusB;
    double twoB;
};

// Share of a light cone's cross-section of radius R that the core's disc (radius r, centre rho
// away from the cone's axis) covers.
inline double coveredShare(double rho, double R, double r)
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
        // Where the circles touch, the terms cancel to a few units in their last place, of
        // either sign; divided by a narrow cone's cross-section that became visibly negative
        // light. (A NaN stays NaN.)
        area = std::max(area, 0.0);
    }
    return area / (piOverlap * R * R);
}

// Points are computed in runs of at most this many: a run is what one thread takes at a time,
// and its marks of the points a fiber may reach fit on the stack.
constexpr int kRunPoints = 1024;

// What a point set, its fibers and the kept tables a call works on; shared by the threads.
struct CallData
{
    const double* x;
    const double* y;
    const double* z;
    int count;
    const std::vector<FiberLight>* lights;
    Attenuation attenuation;
    // With kept tables: the fibers to compute into them, and every fiber's table.
    const std::vector<int>* stale;
    std::vector<std::vector<double>>* table;
    std::vector<std::vector<unsigned char>>* dark;
    double* out;
};

} // namespace

// A fixed set of threads that run one job's runs of points together with the thread that asks
// for it. Only this model's estimate uses them, so a caller never waits behind other work: it
// takes runs itself and waits only for runs a worker has already begun. A caller that finds
// the workers busy with another caller's job does its whole job alone.
class KubelkaMunkModel::Workers
{
public:
    using Task = void (*)(const void* context, int run);

    explicit Workers(int count)
    {
        for (int t = 0; t < count; ++t) {
            try {
                mThreads.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                break; // fewer helpers; the caller still does all that is left
            }
        }
    }

    ~Workers()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStopping = true;
        }
        mWake.notify_all();
        for (std::thread& thread : mThreads)
            thread.join();
    }

    // Runs task(context, r) once for every r in [0, runs) and returns when all have run;
    // false (and nothing run) when there are no workers or another caller has them.
    bool run(int runs, Task task, const void* context)
    {
        std::unique_lock<std::mutex> own(mRunMutex, std::try_to_lock);
        if (!own.owns_lock() || mThreads.empty())
            return false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mTask = task;
            mContext = context;
            mRuns = runs;
            mNext.store(0, std::memory_order_relaxed);
            ++mGeneration;
            mOpen = true;
        }
        mWake.notify_all();
        work();
        std::unique_lock<std::mutex> lock(mMutex);
        mOpen = false; // a worker waking late stays out of a job that is over
        mDone.wait(lock, [this] { return mActive == 0; });
        return true;
    }

private:
    void work()
    {
        for (int r = mNext.fetch_add(1, std::memory_order_relaxed); r < mRuns;
             r = mNext.fetch_add(1, std::memory_order_relaxed))
            mTask(mContext, r);
    }

    void serve()
    {
        quint64 seen = 0;
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWake.wait(lock, [&] { return mStopping || (mOpen && mGeneration != seen); });
            if (mStopping)
                return;
            seen = mGeneration;
            ++mActive;
            lock.unlock();
            work();
            lock.lock();
            if (--mActive == 0)
                mDone.notify_all();
        }
    }

    std::mutex mRunMutex; // one job at a time
    std::mutex mMutex;
    std::condition_variable mWake;
    std::condition_variable mDone;
    Task mTask = nullptr;
    const void* mContext = nullptr;
    int mRuns = 0;
    std::atomic<int> mNext{0};
    quint64 mGeneration = 0;
    bool mOpen = false;
    bool mStopping = false;
    int mActive = 0;
    std::vector<std::thread> mThreads;
};

// One point set's light per fiber: table[f][i] is what fiber f gives point i, 0 where it
// gives nothing, made with the fiber's parameters lights[f] and the coefficients K and S.
struct KubelkaMunkModel::ViewTables
{
    QVector<double> x, y, z;
    double K = 0;
    double S = 0;
    std::vector<FiberLight> lights;
    std::vector<std::vector<double>> table;
    // dark[f][r]: fiber f lights none of run r's points; its table is left unwritten there.
    std::vector<std::vector<unsigned char>> dark;
    bool fresh = true; // new points: every fiber's table is to be made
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
    return coveredShare(rho, R, r);
}

namespace {

// What one fiber gives the point (x, y, z); 0 where it gives nothing.
inline double lightAt(const FiberLight& light, const Attenuation& attenuation, double x, double y, double z)
{
    const double dz = z - light.z;
    if (light.z > z || !(dz > 0))
        return 0.0; // only points strictly deeper than the tip are lit
    const double dy = light.y - y;
    const double dx = light.x - x;
    const double rho = std::sqrt(dy * dy + dx * dx);
    // Outside the cone's reach nothing arrives: skip the transmission (and the overlap,
    // which is 0 there).
    const double R = light.tanHalfAngle * dz;
    if (rho > R + light.coreRadius)
        return 0.0;
    const double G = coveredShare(rho, R, light.coreRadius);
    if (G == 0)
        return 0.0;
    const double d = rho > light.coreRadius
                         ? std::sqrt((rho - light.coreRadius) * (rho - light.coreRadius) + dz * dz)
                         : dz;
    double T;
    if (attenuation.pureScattering) {
        T = 1 / (attenuation.S * d + 1);
    } else {
        const double grow = std::exp(attenuation.sb * d);
        T = attenuation.twoB / (attenuation.aPlusB * grow - attenuation.aMinusB / grow);
    }
    return light.tipIrradiance * G * T;
}

// Slack on the squared reach below: a point passes when its squared distance from the axis is
// within the squared reach times this, a few rounding steps more than the exact test's
// rho <= R + r can let through, so the cheap test passes every point the exact one lights.
constexpr double kReachSlack = 1 + 1e-12;

// The bounds of a run's points, to pass over a fiber that reaches none of them at once.
struct RunBounds
{
    double xLow, xHigh, yLow, yHigh, zHigh;
    bool finite; // no coordinate is infinite or NaN
};

RunBounds boundsOf(const CallData& call, int from, int n)
{
    RunBounds b{call.x[from], call.x[from], call.y[from], call.y[from], call.z[from], true};
    for (int i = from; i < from + n; ++i) {
        b.xLow = std::min(b.xLow, call.x[i]);
        b.xHigh = std::max(b.xHigh, call.x[i]);
        b.yLow = std::min(b.yLow, call.y[i]);
        b.yHigh = std::max(b.yHigh, call.y[i]);
        b.zHigh = std::max(b.zHigh, call.z[i]);
        b.finite &= std::isfinite(call.x[i]) & std::isfinite(call.y[i]) & std::isfinite(call.z[i]);
    }
    return b;
}

// True when the fiber lights none of the run's points: none lies deeper than its tip, or the
// nearest the bounds come to its axis lies beyond the cone's reach at the deepest point. Rounding
// keeps the order of the differences, squares and sums below, so every point of the run fails
// the per-point test of fiberOverRun when its bounds fail it.
bool reachesNone(const FiberLight& light, const RunBounds& b)
{
    if (!b.finite)
        return false;
    const double dzHigh = b.zHigh - light.z;
    if (!(dzHigh > 0))
        return true;
    const double dx = std::max({0.0, b.xLow - light.x, light.x - b.xHigh});
    const double dy = std::max({0.0, b.yLow - light.y, light.y - b.yHigh});
    const double reach = light.tanHalfAngle * dzHigh + light.coreRadius;
    return dy * dy + dx * dx > reach * reach * kReachSlack;
}

// column[k] = what one fiber gives point from + k, for the n <= kRunPoints points of a run;
// false, and the column left as it was, when the fiber lights none of them.
// Most points lie outside a fiber's cone: a first loop without branches (vector code) marks in
// the column with 1 the points the cone may reach and with 0 the others; only the marked points
// are then computed, each exactly as a point alone is.
bool fiberOverRun(const FiberLight& light, const Attenuation& attenuation, const CallData& call, int from, int n,
                  const RunBounds& bounds, double* __restrict column)
{
    if (reachesNone(light, bounds))
        return false;
    const double* __restrict const x = call.x + from;
    const double* __restrict const y = call.y + from;
    const double* __restrict const z = call.z + from;
    const double lx = light.x, ly = light.y, lz = light.z;
    const double tanHalfAngle = light.tanHalfAngle, coreRadius = light.coreRadius;
    for (int k = 0; k < n; ++k) {
        const double dz = z[k] - lz;
        const double dy = ly - y[k];
        const double dx = lx - x[k];
        const double reach = tanHalfAngle * dz + coreRadius;
        // Written as "not beyond" so that a point with a non-finite coordinate is passed on
        // to the exact computation.
        const bool deeper = dz > 0;
        const bool within = !(dy * dy + dx * dx > reach * reach * kReachSlack);
        column[k] = (deeper & within) ? 1.0 : 0.0;
    }
    // Four marks at a time: a fiber reaches part of a run at most.
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        std::uint64_t marks[4];
        std::memcpy(marks, column + k, sizeof marks);
        if (!(marks[0] | marks[1] | marks[2] | marks[3]))
            continue;
        for (int j = k; j < k + 4; ++j)
            if (column[j] != 0)
                column[j] = lightAt(light, attenuation, x[j], y[j], z[j]);
    }
    for (; k < n; ++k)
        if (column[k] != 0)
            column[k] = lightAt(light, attenuation, x[k], y[k], z[k]);
    return true;
}

void addTo(double* __restrict out, const double* __restrict column, int n)
{
    for (int k = 0; k < n; ++k)
        out[k] += column[k];
}

// One run of points: the stale fibers' tables filled and every point's sum made, the fibers
// added in their order, so a point's value does not depend on which fibers came from a table,
// on how the points were split into runs, or on the thread. A fiber that lights none of the
// run is left out of its sums: the sums start at +0 and so never are -0, to which alone adding
// a zero is not the identity.
void computeRun(const void* context, int run)
{
    const CallData& call = *static_cast<const CallData*>(context);
    const int from = run * kRunPoints;
    const int n = std::min(kRunPoints, call.count - from);
    double* const out = call.out + from;
    std::fill(out, out + n, 0.0);
    const std::vector<FiberLight>& lights = *call.lights;
    const bool computes = !call.table || !call.stale->empty();
    const RunBounds bounds = computes ? boundsOf(call, from, n) : RunBounds{};
    if (call.table) {
        for (int f : *call.stale) {
            const bool lit = fiberOverRun(lights[size_t(f)], call.attenuation, call, from, n, bounds,
                                          (*call.table)[size_t(f)].data() + from);
            (*call.dark)[size_t(f)][size_t(run)] = lit ? 0 : 1;
        }
        for (size_t f = 0; f < call.table->size(); ++f)
            if (!(*call.dark)[f][size_t(run)])
                addTo(out, (*call.table)[f].data() + from, n);
        return;
    }
    double column[kRunPoints];
    for (const FiberLight& light : lights)
        if (fiberOverRun(light, call.attenuation, call, from, n, bounds, column))
            addTo(out, column, n);
}

} // namespace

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
    if (lights.empty() || count <= 0)
        return result;

    Attenuation attenuation;
    attenuation.pureScattering = K < negligibleAbsorption;
    attenuation.S = S;
    const double a = 1 + K / (S == 0 ? scatteringFloor : S);
    const double b = std::sqrt(std::pow(a, 2) - 1);
    attenuation.sb = S * b;
    attenuation.aPlusB = a + b;
    attenuation.aMinusB = a - b;
    attenuation.twoB = 2 * b;

    // The point set's tables, when it is large enough to keep them: a fiber whose parameters
    // (and the coefficients) are those its table was made with is not computed again.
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
            // The set used longest ago makes room. When it has as many points, its tables'
            // memory is taken over (a dragged slice brings new points at every tick): no
            // allocation and no clearing, every fiber's table is written again where it is read.
            std::unique_ptr<ViewTables> taken;
            if (int(mTables.size()) >= cachedPointSets) {
                const auto oldest = std::min_element(mTables.begin(), mTables.end(),
                                                     [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; });
                if ((*oldest)->x.size() == count)
                    taken = std::move(*oldest);
                mTables.erase(oldest);
            }
            mTables.push_back(taken ? std::move(taken) : std::make_unique<ViewTables>());
            tables = mTables.back().get();
            tables->x = x.mid(0, count);
            tables->y = y.mid(0, count);
            tables->z = z.mid(0, count);
            tables->fresh = true;
        }
        tables->lastUse = ++mTablesUse;
        const bool sameCoefficients = tables->K == K && tables->S == S;
        tables->K = K;
        tables->S = S;
        tables->lights.resize(lights.size());
        tables->table.resize(lights.size());
        tables->dark.resize(lights.size());
        for (size_t f = 0; f < lights.size(); ++f) {
            if (tables->fresh || !sameCoefficients || !(tables->lights[f] == lights[f])
                || tables->table[f].size() != size_t(count)) {
                tables->lights[f] = lights[f];
                tables->table[f].resize(size_t(count));
                tables->dark[f].resize(size_t((count + kRunPoints - 1) / kRunPoints));
                stale.push_back(int(f));
            }
        }
        tables->fresh = false;
    }

    CallData call;
    call.x = x.constData();
    call.y = y.constData();
    call.z = z.constData();
    call.count = count;
    call.lights = &lights;
    call.attenuation = attenuation;
    call.stale = &stale;
    call.table = tables ? &tables->table : nullptr;
    call.dark = tables ? &tables->dark : nullptr;
    call.out = result->data();
    const int runs = int((qint64(count) + kRunPoints - 1) / kRunPoints);

    // Every point is its own sum: the runs of points are shared out over the cores the process
    // may use (the live views redraw every 5 ms). Small views, and adding up kept tables alone,
    // are not worth waking the workers.
    constexpr qint64 kLeastParallelWork = 40000; // point-fiber pairs
    const qint64 work = qint64(count) * qint64(tables ? stale.size() : lights.size());
    bool shared = false;
    if (runs > 1 && work >= kLeastParallelWork && usableCores() > 1) {
        std::call_once(mWorkersStarted, [this] { mWorkers = std::make_unique<Workers>(usableCores() - 1); });
        shared = mWorkers && mWorkers->run(runs, computeRun, &call);
    }
    if (!shared)
        for (int r = 0; r < runs; ++r)
            computeRun(&call, r);
    return result;
}

} // namespace Model
} // namespace Photonel
