#pragma once

#include "plugins/Photonel/model/Grid3D.h"
#include "plugins/Photonel/model/OpticalFiberKey.h"
#include "plugins/Photonel/model/SimulationModelInterface.h"
#include "plugins/Photonel/model/SimulatorItem.h"

#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVector3D>

#include <optional>
#include <vector>

class QProgressBar;
class QThread;

namespace Photonel {
namespace Model {

class MonteCarloSolver;
struct MonteCarloResult;

// The Monte-Carlo light model of the tree ("Monte Carlo"). A run takes copies of the fibers
// and electrodes (columns 1 and 2 of its item) and an empty grid around them, computes one
// photon transport per distinct fiber kind, and when the last one has completed places every
// fiber's light, scaled by its power, into a new grid (mW/mm²). A kind's packets are split into
// kPartsPerKind parts, each with its own seeded stream (so that a seed gives the same result on
// any machine), run on as many worker threads as the process may use cores; the parts'
// histograms are summed.
class MonteCarloModel : public QObject, public TreeLightModel
{
    Q_OBJECT

public:
    explicit MonteCarloModel(QObject* parent = nullptr);
    ~MonteCarloModel() override;

    void setProgressBar(QProgressBar* bar);
    // Snapshots the fibers and electrodes and lays an empty grid of the given resolution
    // (µm) around the fibers' mean position; any run still going is discarded.
    void prepareSimulation(double resolution, const QList<QStandardItem*>& fibers,
                           const QList<QStandardItem*>& electrodes);
    // Starts the transport of every distinct fiber kind of positive power. Returns false, and
    // emits simulationNotStarted, when there is nothing to simulate.
    bool launchSimulation(double anisotropy);

    static constexpr int kPartsPerKind = 16;

    // Packets per fiber kind (5000000 unless a test asks for fewer) and, when set, the seed the
    // parts' seeds are drawn from (else a fresh one per run).
    void setPhotonCount(int count) { m_photonCount = count; }
    void setSeed(std::optional<quint64> seed) { m_seed = seed; }

    // The result grid of the last prepared run, or null before the first one.
    const Grid3D* grid() const { return m_grid.get(); }
    // Fiber kinds being simulated, and the worker threads their parts run on.
    int workerCount() const { return m_workers.size(); }
    int threadCount() const { return int(m_threads.size()); }
    QList<MonteCarloSolver*> solvers() const;

    int samplesPerAxis(int span) override;
    std::shared_ptr<QVector<double>> computeIntensity(const QVector<double>& x,
                                                      const QVector<double>& y,
                                                      const QVector<double>& z) override;
    // A snapshot of the last result, owned by this model; null before any run.
    CompleteSimulation* createCompleteSimulation() override;
    // Deletes a snapshot made by createCompleteSimulation (its grid goes with it, unless the
    // model's own last result still shares it). False for one this model does not hold.
    bool releaseCompleteSimulation(const CompleteSimulation* simulation);
    int completeSimulationCount() const { return int(m_completeSimulations.size()); }

    // Adds one fiber's light (fluence × power around its tip, irradiance inside every
    // fiber's core) to a grid; the fibers are the run's copies.
    static void placeLight(Grid3D& grid, const QList<QStandardItem*>& fibers, const QVector3D& position,
                           double power, const MonteCarloResult& result);

public slots:
    void acknowledgeProgress(uchar progress);
    void acknowledgeSimulationComplete();
    void cancelSimulation();

signals:
    void simulationComplete();
    void simulationNotStarted(const QString& reason);

private:
    void discardWorkers();
    void fillGrid();

    std::unique_ptr<Grid3D> m_grid;
    QPointer<QProgressBar> m_progressBar;
    std::vector<std::unique_ptr<CompleteSimulation>> m_completeSimulations;
    // Each kind's parts, and the threads they run on (several parts one after another each).
    QMap<OpticalFiberKey, QVector<MonteCarloSolver*>> m_workers;
    std::vector<QThread*> m_threads;
    QMap<MonteCarloSolver*, int> m_partProgress;
    int m_solverCount = 0;
    int m_completedCount = 0;
    // Completions and progress of discarded workers can still be queued: each run has its
    // own number, and only the current run's reports count.
    quint64 m_run = 0;
    int m_photonCount = 5000000;
    std::optional<quint64> m_seed;
};

} // namespace Model
} // namespace Photonel
