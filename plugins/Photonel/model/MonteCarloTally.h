#pragma once

#include "plugins/Photonel/model/MonteCarloHistogram.h"
#include "plugins/Photonel/model/MonteCarloPhoton.h"

namespace Photonel {
namespace Model {

// Where the packets fly and what is recorded of them: the solver asks it whether a packet
// is still inside, hands it the weight of every interaction inside and tells it of every
// packet that left.
class MonteCarloTally
{
public:
    virtual ~MonteCarloTally() = default;
    virtual bool contains(const MonteCarloPhoton& photon) const = 0;
    // An interaction inside, before the packet loses its absorbed share.
    virtual void deposit(const MonteCarloPhoton& photon) = 0;
    // A packet that has left, with the weight it carried out.
    virtual void escape(const MonteCarloPhoton&) {}
};

// The product's tally: an open cylinder around the fiber axis with its (r, z) histogram.
class CylinderTally : public MonteCarloTally
{
public:
    explicit CylinderTally(const MonteCarloParameters& parameters)
        : m_histogram(parameters)
    {
    }
    bool contains(const MonteCarloPhoton& photon) const override
    {
        return m_histogram.contains(photon.x, photon.y, photon.z);
    }
    void deposit(const MonteCarloPhoton& photon) override
    {
        m_histogram.add(photon.x, photon.y, photon.z, photon.weight);
    }
    const MonteCarloHistogram& histogram() const { return m_histogram; }

private:
    MonteCarloHistogram m_histogram;
};

} // namespace Model
} // namespace Photonel
