#pragma once

#include "plugins/Photonel/model/MonteCarloHistogram.h"
#include "plugins/Photonel/model/MonteCarloPhoton.h"
#include "plugins/Photonel/model/MonteCarloTally.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Photonel {
namespace Model {

// What one photon-transport run produced: the histogram and the parameters it used.
struct MonteCarloResult
{
    MonteCarloHistogram histogram;
    MonteCarloParameters parameters;
};

// One photon-transport run for one fiber kind, meant to live on a worker thread: packets
// start on the fiber's end face inside its cone, fly exponential free paths, leave their
// weight at every interaction inside the tally's volume, lose the absorbed share, are
// deflected, and are relaunched in place when they leave until the photon count is used.
class MonteCarloSolver : public QObject
{
    Q_OBJECT

public:
    // With no tally the solver records into the (r, z) histogram of its parameters.
    explicit MonteCarloSolver(const MonteCarloParameters& parameters,
                              std::unique_ptr<MonteCarloTally> tally = nullptr);
    ~MonteCarloSolver() override;

    // Clears the cancel flag and starts run() in the solver's thread (queued).
    void startSimulation();
    // Asks a running run() to stop after its current sweep; any thread.
    void cancel();
    bool isCanceled() const { return m_canceled.load(); }

    // A copy of the result: the histogram as of the end of the last run (empty before).
    MonteCarloResult result() const;

    // Packets in flight and packets launched so far (for tests and diagnostics; call them
    // from the solver's thread or while it is idle).
    const std::vector<MonteCarloPhoton>& packets() const { return m_packets; }
    quint64 launchedCount() const { return m_launched; }
    quint64 interactionCount() const { return m_interactions; }
    const MonteCarloParameters& parameters() const { return m_parameters; }

    // One step of every packet in flight; false when none is left.
    bool sweep();

public slots:
    void run();

signals:
    void reportProgress(uchar progress);
    void simulationComplete();
    void startSimul_signal();

private:
    MonteCarloParameters m_parameters;
    std::vector<MonteCarloPhoton> m_packets;
    std::atomic<bool> m_canceled{false};
    quint64 m_launched = 0;
    quint64 m_photonCount = 0;
    quint64 m_interactions = 0;
    std::unique_ptr<MonteCarloTally> m_tally;
    CylinderTally* m_cylinder = nullptr; // m_tally when it is the product's histogram
    MonteCarloRandom m_random;

    mutable std::mutex m_resultMutex; // the result is read by the model's thread
    MonteCarloResult m_result;
};

} // namespace Model
} // namespace Photonel
