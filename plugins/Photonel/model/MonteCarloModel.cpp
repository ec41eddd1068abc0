/*
 * Simulates each kind of fiber once, on worker threads, and spreads the results over a grid of
 * light values around the fibers. prepareSimulation copies the fibers and electrodes into this
 * item and lays out the grid; launchSimulation then creates the solvers, shares them out over
 * threads and starts them. Their signals come back to this object, which counts finished parts
 * and, after the last one, sums the parts and writes the fibers' light into the grid. The
 * intensity queries and the snapshots read that grid, so a launch needs a prepared grid to leave
 * anything behind.
 */
#include "plugins/Photonel/model/MonteCarloModel.h"

#include "plugins/Photonel/model/CompleteSimulation.h"
#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/KubelkaMunkModel.h"
#include "plugins/Photonel/model/MonteCarloSolver.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"
#include "common/UsableCores.h"

#include <QProgressBar>
#include <QRandomGenerator>
#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <random>
#include "common/LogCategories.h"
#include "common/HandOver.h"

namespace Photonel {
namespace Model {

namespace {

constexpr double pi = 3.141592653589793;
// The grid spans 5000 µm around the fibers' mean position, from 1 mm above it; the
// histograms start 200 µm above their usual depth so that the grid's top is covered.
constexpr float gridHalfWidth = 2500;
constexpr float gridAbove = 1000;
// With gridShift added to both ends, fibers centred at z = 0 get a grid from -995 to 4005 µm.
// Depth grows with z, so the smaller end lies above the tips.
constexpr float gridBelow = 4000;
constexpr float gridShift = 5;
constexpr double extraHeight = 200;

// A fiber's core as placeLight tests it: the tip's position and the core radius in µm, with the
// fiber's power spread evenly over the core's cross-section.
struct FiberCore
{
    double x, y, z;
    double radius;
    double irradiance; // mW/mm²
};

} // namespace

MonteCarloModel::MonteCarloModel(QObject* parent)
    : QObject(parent)
    , TreeLightModel(QStringLiteral("Monte Carlo"))
{
}

MonteCarloModel::~MonteCarloModel()
{
    // The solvers and threads have to be stopped and joined while the members they are listed in
    // still exist.
    discardWorkers();
}

void MonteCarloModel::setProgressBar(QProgressBar* bar)
{
    m_progressBar = bar;
    if (bar)
        bar->setMaximum(100);
}

// Flattens the parts of all kinds into one list. The pointers stay valid only until discardWorkers
// deletes the solvers.
QList<MonteCarloSolver*> MonteCarloModel::solvers() const
{
    QList<MonteCarloSolver*> list;
    for (const auto& parts : m_workers)
        for (MonteCarloSolver* solver : parts)
            list.append(solver);
    return list;
}

void MonteCarloModel::prepareSimulation(double resolution, const QList<QStandardItem*>& fibers,
                                        const QList<QStandardItem*>& electrodes)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO;
    QStandardItemModel* tree = model();
    // The tree's signals stay off while the child columns are swapped, so nobody reacts to a
    // half-built state. The earlier blocking state is put back at the end, as a caller may have
    // blocked the tree already.
    const bool wasBlocked = tree ? tree->blockSignals(true) : false;
    if (columnCount() > 1)
        removeColumns(1, columnCount() - 1);
    // The old grid goes before the workers and the new one is made last. A completion still queued
    // from an earlier run then meets a solver count of 0 and fills nothing.
    m_grid.reset();
    discardWorkers();
    m_completedCount = 0;
    // Column 1 takes copies of the fibers and column 2 copies of the electrodes, so later edits to
    // the originals don't alter the setup being simulated. setChild makes this item their owner.
    for (int i = 0; i < fibers.size(); ++i)
        setChild(i, 1, new OpticalFiber(fibers.at(i)));
    for (int j = 0; j < electrodes.size(); ++j)
        setChild(j, 2, new Electrode(electrodes.at(j)));
    if (tree)
        tree->blockSignals(wasBlocked);

    // Starts at the origin, which remains the centre when there is no simulator tree and no fiber;
    // the division by the fiber count is then skipped.
    QVector3D centre;
    if (const auto* simulator = dynamic_cast<SimulatorModel*>(tree)) {
        centre = simulator->opticalFibersRoot()->meanPosition();
    } else if (!fibers.isEmpty()) {
        for (const QStandardItem* fiber : fibers)
            centre += QVector3D(float(fiber->data(PositionXRole).toDouble()), float(fiber->data(PositionYRole).toDouble()),
                                float(fiber->data(PositionZRole).toDouble()));
        centre /= float(fibers.size());
    }
    m_grid = std::make_unique<Grid3D>(resolution, centre.x() - gridHalfWidth, centre.x() + gridHalfWidth,
                                      centre.y() - gridHalfWidth, centre.y() + gridHalfWidth,
                                      (centre.z() - gridAbove) + gridShift, (centre.z() + gridBelow) + gridShift);
}

bool MonteCarloModel::launchSimulation(double anisotropy)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO;
    discardWorkers();
    m_completedCount = 0;
    // The new number marks this run's signals. Reports that solvers of an earlier run had already
    // queued carry the old number and are dropped in the handlers below.
    ++m_run;

    // Coefficients per µm, used only when this item isn't part of a SimulatorModel; otherwise both
    // models share the values set on the Kubelka-Munk item.
    double absorption = 0.00037;
    double scattering = 0.00737;
    if (const auto* simulator = dynamic_cast<SimulatorModel*>(model())) {
        absorption = simulator->kubelkaMunkModel()->absorptionCoefficient();
        scattering = simulator->kubelkaMunkModel()->scatteringCoefficient();
    }
    // Every solver gets its own seed, drawn once per run from one source.
    std::mt19937_64 seeds(m_seed ? *m_seed : QRandomGenerator::system()->generate64());

    // Every kind's packets in parts of their own streams; the seeds are drawn kind by kind,
    // part by part, so a seeded run is the same whatever the number of cores.
    std::vector<MonteCarloSolver*> created;
    for (QStandardItem* item : opticalFibers()) {
        const auto* fiber = static_cast<const OpticalFiber*>(item);
        const OpticalFiberKey key = fiber->parameterKey();
        // Fibers with equal keys share one simulation, since position and power are applied later
        // in placeLight. The test for power is negated so that NaN is skipped as well.
        if (m_workers.contains(key) || !(fiber->power() > 0))
            continue;
        MonteCarloParameters parameters(fiber->coreRadius(), fiber->numericalAperture());
        parameters.setOptics(absorption, scattering, anisotropy);
        parameters.setDepthRange(parameters.depthMin - extraHeight, parameters.depthMax);
        const int total = std::max(m_photonCount, 0);
        // At least one part, even for a photon count of 0, and otherwise no more parts than
        // photons, so that no part is left without any.
        const int parts = std::max(1, std::min(kPartsPerKind, total));
        QVector<MonteCarloSolver*>& kind = m_workers[key];
        for (int p = 0; p < parts; ++p) {
            // The remainder goes to the first parts, one photon each: 10 photons in 4 parts become
            // 3, 3, 2 and 2. The sum always equals the total.
            parameters.photonCount = total / parts + (p < total % parts ? 1 : 0);
            parameters.seed = seeds();
            // Created without a parent, because Qt doesn't move an object that has one to another
            // thread. discardWorkers deletes it.
            auto* solver = new MonteCarloSolver(parameters);
            kind.append(solver);
            created.push_back(solver);
        }
    }

    if (created.empty()) {
        const QString reason = QStringLiteral("Nothing to simulate: no optical fiber has a power above 0 mW.");
        qWarning().noquote() << reason;
        emit simulationNotStarted(reason);
        return false;
    }
    // As many threads as cores (never more than parts); part i runs on thread i mod n, after
    // the parts before it there.
    const int threads = std::max(1, std::min(usableCores(), int(created.size())));
    for (int t = 0; t < threads; ++t) {
        m_threads.push_back(new QThread(this));
        handOver::finishedWith(m_threads.back());
    }
    const quint64 run = m_run;
    for (size_t i = 0; i < created.size(); ++i) {
        MonteCarloSolver* solver = created[i];
        // With 8 threads, parts 0, 8 and 16 share thread 0. Moving and connecting come before any
        // thread starts, so no early report is missed.
        handOver::moveToThread(solver, m_threads[i % size_t(threads)]);
        m_partProgress.insert(solver, 0);
        // The bar shows the share of all parts' packets launched so far.
        connect(solver, &MonteCarloSolver::reportProgress, this, [this, run, solver](uchar progress) {
            // The map check covers solvers that were discarded without a new launch, when the run
            // number is still the same.
            if (run != m_run || !m_partProgress.contains(solver))
                return;
            if (progress > m_partProgress.value(solver))
                m_partProgress[solver] = progress;
            qint64 sum = 0;
            for (int value : qAsConst(m_partProgress))
                sum += value;
            // The mean over all parts, including those still waiting at 0: parts at 100, 50 and 0
            // show as 50.
            acknowledgeProgress(uchar(sum / std::max(1, m_partProgress.size())));
        });
        connect(solver, &MonteCarloSolver::simulationComplete, this, [this, run] {
            if (run == m_run)
                acknowledgeSimulationComplete();
        });
    }
    // Set before the solvers start, because the completion handler compares against it to
    // recognise the last part.
    m_solverCount = int(created.size());
    for (QThread* thread : m_threads)
        thread->start();
    if (m_progressBar)
        m_progressBar->setValue(0);
    for (MonteCarloSolver* solver : created)
        solver->startSimulation();
    return true;
}

void MonteCarloModel::acknowledgeProgress(uchar progress)
{
    qCDebug(lcPlugins) << Q_FUNC_INFO << "Worker" << static_cast<const void*>(sender()) << "is" << int(progress) << "% comlete";
    // The bar only moves forward within a run; launchSimulation sets it back to 0.
    if (m_progressBar && progress > m_progressBar->value())
        m_progressBar->setValue(progress);
}

void MonteCarloModel::acknowledgeSimulationComplete()
{
    ++m_completedCount;
    // The grid is filled before the signal goes out, so receivers can read the new values at once.
    // A count above the expected number comes from a report that outlived its solvers, and just
    // resets the counter.
    if (m_completedCount == m_solverCount) {
        qCDebug(lcPlugins) << Q_FUNC_INFO << "Creating full image";
        fillGrid();
        m_completedCount = 0;
        emit simulationComplete();
    } else if (m_completedCount > m_solverCount) {
        m_completedCount = 0;
    }
}

// Only asks the solvers to stop. They and their threads stay in place until discardWorkers runs,
// at the next preparation or launch or on destruction.
void MonteCarloModel::cancelSimulation()
{
    for (MonteCarloSolver* solver : solvers())
        solver->cancel();
}

void MonteCarloModel::discardWorkers()
{
    const QList<MonteCarloSolver*> all = solvers();
    // The order matters here: cancelling lets running work end early, quit ends each event loop
    // once control returns to it, and wait makes sure that no thread still uses a solver. Only
    // then may the solvers be deleted, and the threads after them.
    for (MonteCarloSolver* solver : all)
        solver->cancel();
    for (QThread* thread : m_threads)
        thread->quit();
    for (QThread* thread : m_threads) {
        thread->wait();
        handOver::joined(thread);
    }
    qDeleteAll(all);
    for (QThread* thread : m_threads)
        delete thread;
    m_threads.clear();
    m_workers.clear();
    m_partProgress.clear();
    m_solverCount = 0;
}

void MonteCarloModel::fillGrid()
{
    if (!m_grid)
        return;
    // Every run writes into fresh values: a snapshot shown in a result tab shares the values
    // of its run and keeps them (the grid's storage is copied on write). Unshared values
    // are reused in place rather than held twice.
    std::unique_ptr<Grid3D> grid = std::move(m_grid);
    // Cleared first because placeLight adds to what is there; otherwise the light of the previous
    // run would remain in the sum.
    grid->fill(0);
    const QList<QStandardItem*> fibers = opticalFibers();
    for (QStandardItem* item : fibers) {
        const auto* fiber = static_cast<const OpticalFiber*>(item);
        const auto worker = m_workers.constFind(fiber->parameterKey());
        // Fibers without power start no solver of their own, so their kind may have no entry here.
        if (worker == m_workers.constEnd() || worker->isEmpty())
            continue;
        // The kind's parts summed, in part order: one histogram of all its packets.
        MonteCarloResult result = worker->first()->result();
        for (int p = 1; p < worker->size(); ++p)
            result.histogram.addRun(worker->at(p)->result().histogram);
        // addRun has raised the photon count in the histogram's parameters, so the result takes
        // them over to describe the summed run.
        result.parameters = result.histogram.parameters();
        const QVector3D position(float(fiber->positionX()), float(fiber->positionY()), float(fiber->positionZ()));
        placeLight(*grid, fibers, position, fiber->power(), result);
    }
    // The results are in the grid now, so further signals from these solvers no longer concern
    // this object.
    for (MonteCarloSolver* solver : solvers())
        disconnect(solver, nullptr, this, nullptr);
    m_grid = std::move(grid);
}

// Adds one fiber's light to the grid, shifting its histogram to the fiber's position. Samples
// inside any fiber's core get that core's irradiance instead. As each call receives the full fiber
// list, core samples end up the same whichever fiber is placed last.
void MonteCarloModel::placeLight(Grid3D& grid, const QList<QStandardItem*>& fibers, const QVector3D& position,
                                 double power, const MonteCarloResult& result)
{
    const int nx = grid.nx();
    const int ny = grid.ny();
    const int nz = grid.nz();
    if (nx == 0 || ny == 0 || nz == 0)
        return;
    const MonteCarloHistogram& histogram = result.histogram;
    const MonteCarloParameters& parameters = histogram.parameters();
    if (histogram.radialBinCount() == 0 || histogram.depthBinCount() == 0)
        return;
    const double s = grid.resolution();
    const double px = position.x();
    const double py = position.y();
    const double pz = position.z();

    std::vector<FiberCore> cores;
    for (const QStandardItem* fiber : fibers) {
        const double radius = fiber->data(RadiusRole).toDouble();
        if (!(radius > 0))
            continue; // no core to fill
        // Power in mW over an area in µm², times 1e6 for mm²: 1 mW through a core of radius 100 µm
        // gives about 31.8 mW/mm².
        cores.push_back({fiber->data(PositionXRole).toDouble(), fiber->data(PositionYRole).toDouble(),
                         fiber->data(PositionZRole).toDouble(), radius,
                         fiber->data(PowerRole).toDouble() / (pi * radius * radius) * 1e6});
    }

    // Per column (i, j): the fluence factor of its ring (or none beyond the histogram), and
    // the fibers whose core the column passes through, in order.
    const int columns = nx * ny;
    // Radius and core membership don't change with depth, so they are worked out once per column
    // and reused for every plane. A factor of -1 marks columns beyond the histogram's radius.
    std::vector<double> ringFactor(size_t(columns), -1.0);
    std::vector<int> ringIndex(size_t(columns), 0);
    std::vector<std::vector<int>> coreLists;
    std::vector<int> coreListOf(size_t(columns), -1);
    for (int j = 0; j < ny; ++j) {
        const double gy = grid.yLow() + j * s;
        for (int i = 0; i < nx; ++i) {
            const double gx = grid.xLow() + i * s;
            const int column = i + nx * j;
            const double dx = gx - px;
            const double dy = gy - py;
            const double r = std::sqrt(std::abs(dx * dx + dy * dy));
            if (r < parameters.radiusMax) {
                // Rounding close to the outer radius could give an index equal to the bin count;
                // the minimum keeps it in the last ring.
                const int radial = std::min(int(std::floor(r / parameters.radialBinWidth())),
                                            histogram.radialBinCount() - 1);
                ringIndex[size_t(column)] = radial;
                ringFactor[size_t(column)] = histogram.fluencePerWeight(radial) * power;
            }
            std::vector<int> inside;
            for (int c = 0; c < int(cores.size()); ++c) {
                const FiberCore& core = cores[size_t(c)];
                const double cx = core.x - gx;
                const double cy = core.y - gy;
                // The small tolerance keeps samples that lie exactly on the core's rim inside
                // despite rounding.
                if (std::sqrt(cx * cx + cy * cy) <= core.radius + 1e-10)
                    inside.push_back(c);
            }
            if (!inside.empty()) {
                coreListOf[size_t(column)] = int(coreLists.size());
                coreLists.push_back(std::move(inside));
            }
        }
    }

    double* values = grid.data();
    const double depthWidth = parameters.depthBinWidth();
    for (int k = 0; k < nz; ++k) {
        const double gz = grid.zLow() + k * s;
        const double dz = gz - pz;
        // The whole depth range of the histogram, not a slab around the tip.
        const bool inDepth = parameters.depthMin < dz && dz < parameters.depthMax;
        const int depth = inDepth ? std::min(int(std::floor((dz - parameters.depthMin) / depthWidth)),
                                             histogram.depthBinCount() - 1)
                                  : 0;
        // Values are stored with x fastest, then y, then z, so a plane is one contiguous run of nx
        // * ny values.
        double* plane = values + qsizetype(k) * columns;
        for (int column = 0; column < columns; ++column) {
            const int list = coreListOf[size_t(column)];
            if (list >= 0) {
                const FiberCore* hit = nullptr;
                for (int c : coreLists[size_t(list)]) {
                    // A fiber reaches from its tip towards smaller z, so only samples at or above
                    // the tip lie in its core. The first matching fiber in the list wins where
                    // cores overlap.
                    if (gz <= cores[size_t(c)].z) {
                        hit = &cores[size_t(c)];
                        break;
                    }
                }
                if (hit) {
                    // Assigned rather than added, so scattered light from this or other fibers
                    // never piles up on a core sample.
                    plane[column] = hit->irradiance;
                    continue;
                }
            }
            const double factor = ringFactor[size_t(column)];
            // Light from several fibers adds up. A factor of 0, as for a fiber without power that
            // shares its kind with a lit one, is passed over like the -1 marker.
            if (inDepth && factor > 0)
                plane[column] += histogram.bin(ringIndex[size_t(column)], depth) * factor;
        }
    }
}

int MonteCarloModel::samplesPerAxis(int span)
{
    return m_grid ? GridAnswers::samplesPerAxis(*m_grid, span) : 0;
}

std::shared_ptr<QVector<double>> MonteCarloModel::computeIntensity(const QVector<double>& x,
                                                                   const QVector<double>& y,
                                                                   const QVector<double>& z)
{
    // Before any preparation a default-constructed grid stands in, so the query has a grid to work
    // on.
    return GridAnswers::computeIntensity(m_grid ? *m_grid : Grid3D(), x, y, z);
}

CompleteSimulation* MonteCarloModel::createCompleteSimulation()
{
    if (!m_grid)
        return nullptr;
    // The model owns the snapshot and the caller only borrows the pointer, which stays valid as
    // the vector grows, because each snapshot is allocated on its own. It ends with
    // releaseCompleteSimulation or with the model.
    m_completeSimulations.push_back(
        std::make_unique<CompleteSimulation>(*m_grid, opticalFibers(), electrodes(), itemModel()));
    return m_completeSimulations.back().get();
}

bool MonteCarloModel::releaseCompleteSimulation(const CompleteSimulation* simulation)
{
    // Compares addresses only and never dereferences the argument, so a null or already released
    // pointer simply yields false.
    const auto held = std::find_if(m_completeSimulations.begin(), m_completeSimulations.end(),
                                   [simulation](const std::unique_ptr<CompleteSimulation>& s) { return s.get() == simulation; });
    if (held == m_completeSimulations.end())
        return false;
    m_completeSimulations.erase(held);
    return true;
}

} // namespace Model
} // namespace Photonel
