#pragma once

#include "plugins/Photonel/model/SimulatorItem.h"

namespace Photonel {
namespace Model {

class DiffusionModel;
class KubelkaMunkModel;
class MonteCarloModel;

// "General configurations": the optogenetic bounds (the ends of the light views' colour
// scale, mW/mm²) and the three light models. The Kubelka-Munk model is child row 0 and
// the Monte-Carlo model's item child row 1; the diffusion model is held outside the tree.
class Optogenetics : public SimulatorItem
{
public:
    Optogenetics();
    ~Optogenetics() override;

    int type() const override;

    double optogeneticLowerBound() const { return number(OptogeneticLowerBoundRole); }
    double optogeneticUpperBound() const { return number(OptogeneticUpperBoundRole); }
    // Either bound is stored as given; keeping lower <= upper is the editor's business.
    void setOptogeneticLowerBound(double value) { setNumber(OptogeneticLowerBoundRole, value); }
    void setOptogeneticUpperBound(double value) { setNumber(OptogeneticUpperBoundRole, value); }

    KubelkaMunkModel* kubelkaMunkModel() const { return m_kubelkaMunkModel; }
    MonteCarloModel* monteCarloModel() const { return m_monteCarloModel; }
    DiffusionModel* diffusionModel() const { return m_diffusionModel; }

private:
    MonteCarloModel* m_monteCarloModel = nullptr;
    KubelkaMunkModel* m_kubelkaMunkModel = nullptr;
    DiffusionModel* m_diffusionModel = nullptr;
};

} // namespace Model
} // namespace Photonel
