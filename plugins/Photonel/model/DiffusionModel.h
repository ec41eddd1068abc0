#pragma once

#include "plugins/Photonel/model/Grid3D.h"
#include "plugins/Photonel/model/SimulationModelInterface.h"
#include "plugins/Photonel/model/SimulatorItem.h"

#include <vector>

namespace Photonel {
namespace Model {

// The diffusion light model: an item that answers the views over its grid. No diffusion
// computation exists yet, so its grid stays empty and it lights nothing. The Optogenetics
// item owns it outside the tree.
class DiffusionModel : public TreeLightModel
{
public:
    DiffusionModel();
    ~DiffusionModel() override;

    int type() const override;

    const Grid3D& grid() const { return m_grid; }
    // The result of a diffusion computation over the probe.
    void setGrid(const Grid3D& grid) { m_grid = grid; }

    int samplesPerAxis(int span) override;
    std::shared_ptr<QVector<double>> computeIntensity(const QVector<double>& x,
                                                      const QVector<double>& y,
                                                      const QVector<double>& z) override;
    CompleteSimulation* createCompleteSimulation() override;

private:
    Grid3D m_grid;
    std::vector<std::unique_ptr<CompleteSimulation>> m_completeSimulations;
};

} // namespace Model
} // namespace Photonel
