/*
 * Answers views from the model's current grid through the shared GridAnswers functions, and
 * freezes that grid with the tree's fibers and electrodes into separate results.
 */
#include "plugins/Photonel/model/DiffusionModel.h"

#include "plugins/Photonel/model/CompleteSimulation.h"

namespace Photonel {
namespace Model {

DiffusionModel::DiffusionModel()
    : TreeLightModel(QStringLiteral("Diffusion model"))
{
}

DiffusionModel::~DiffusionModel() = default;

int DiffusionModel::type() const
{
    return DiffusionModelType;
}

int DiffusionModel::samplesPerAxis(int span)
{
    return GridAnswers::samplesPerAxis(m_grid, span);
}

std::shared_ptr<QVector<double>> DiffusionModel::computeIntensity(const QVector<double>& x,
                                                                  const QVector<double>& y,
                                                                  const QVector<double>& z)
{
    return GridAnswers::computeIntensity(m_grid, x, y, z);
}

CompleteSimulation* DiffusionModel::createCompleteSimulation()
{
    // The model owns each result until it is destroyed itself, so callers must not delete the
    // returned pointer. Growing the vector moves only the unique_ptrs, which leaves earlier
    // pointers valid.
    m_completeSimulations.push_back(
        std::make_unique<CompleteSimulation>(m_grid, opticalFibers(), electrodes(), itemModel()));
    return m_completeSimulations.back().get();
}

} // namespace Model
} // namespace Photonel
