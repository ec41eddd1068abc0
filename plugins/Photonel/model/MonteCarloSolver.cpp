/*
 * Runs a batch of photon packets until the photon count is used up or a cancel arrives. The
 * constructor launches the first packets, startSimulation() queues run(), and run() repeats
 * sweep() and then publishes the histogram under the mutex for result(). Packets, launch count and
 * tally persist between runs, so a start after a cancel continues where the last sweep stopped.
 */
#include "plugins/Photonel/model/MonteCarloSolver.h"

#include <algorithm>
#include <cmath>

namespace Photonel {
namespace Model {

MonteCarloSolver::MonteCarloSolver(const MonteCarloParameters& parameters,
                                   std::unique_ptr<MonteCarloTally> tally)
    : m_parameters(parameters)
    , m_photonCount(quint64(std::max(parameters.photonCount, 0)))
    , m_tally(std::move(tally))
    , m_random(parameters.seed)
{
    if (!m_tally) {
        auto cylinder = std::make_unique<CylinderTally>(m_parameters);
        m_cylinder = cylinder.get();
        m_tally = std::move(cylinder);
        m_result.histogram = m_cylinder->histogram();
    }
    m_result.parameters = m_parameters;

    // The first packets draw from the solver's own seeded sequence, like every later one.
    const quint64 initial = std::min<quint64>(quint64(std::max(parameters.packetCount, 0)), m_photonCount);
    m_packets.resize(initial);
    for (MonteCarloPhoton& packet : m_packets) {
        // Packets keep a pointer to this solver's own copy of the parameters, so that copy must
        // outlive them and stay put.
        packet.parameters = &m_parameters;
        packet.launch(m_random);
    }
    m_launched = initial;

    connect(this, &MonteCarloSolver::startSimul_signal, this, &MonteCarloSolver::run, Qt::QueuedConnection);
}

MonteCarloSolver::~MonteCarloSolver() = default;

void MonteCarloSolver::startSimulation()
{
    m_canceled.store(false);
    emit startSimul_signal();
}

void MonteCarloSolver::cancel()
{
    m_canceled.store(true);
}

MonteCarloResult MonteCarloSolver::result() const
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    return m_result;
}

bool MonteCarloSolver::sweep()
{
    if (m_packets.empty())
        return false;
    for (size_t i = 0; i < m_packets.size();) {
        MonteCarloPhoton& packet = m_packets[i];
        // A packet leaves the fiber along its launch direction: it is deflected only
        // after an interaction, never before its first flight.
        packet.hop(m_random);
        // Non-finite positions are filtered out before the tally is asked, so they count as
        // escapes.
        const bool inside = std::isfinite(packet.x) && std::isfinite(packet.y) && std::isfinite(packet.z)
                            && m_tally->contains(packet);
        if (inside) {
            m_tally->deposit(packet);
            ++m_interactions;
            packet.absorb();
            packet.scatter(m_random);
            ++i;
            continue;
        }
        m_tally->escape(packet);
        if (m_launched < m_photonCount) {
            packet.launch(m_random);
            ++m_launched;
            ++i;
        } else {
            // Order within a sweep does not matter: the last packet takes this place.
            packet = m_packets.back();
            // i stays where it is, because the packet moved here has not yet had its step in this
            // sweep.
            m_packets.pop_back();
        }
    }
    return true;
}

void MonteCarloSolver::run()
{
    int previous = -1;
    // A cancel made after startSimulation() but before this point still holds, and no sweep is
    // done.
    while (!m_packets.empty() && !m_canceled.load()) {
        sweep();
        // 64-bit arithmetic: no photon count can overflow it.
        const int progress = m_photonCount > 0 ? int(m_launched * 100 / m_photonCount) : 100;
        // Progress counts launches, so it can reach 100 while the last packets still fly.
        if (progress != previous) {
            emit reportProgress(uchar(progress));
            previous = progress;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_resultMutex);
        if (m_cylinder)
            m_result.histogram = m_cylinder->histogram();
        m_result.parameters = m_parameters;
    }
    // A cancelled run reports 0 and does not emit simulationComplete, though the partial histogram
    // of a cylinder tally is already stored.
    if (m_canceled.load()) {
        emit reportProgress(0);
    } else {
        emit reportProgress(100);
        emit simulationComplete();
    }
    m_canceled.store(false);
}

} // namespace Model
} // namespace Photonel
