#include "plugins/Photonel/model/MonteCarloModel.h"

#include "plugins/Photonel/model/CompleteSimulation.h"

namespace Photonel {
namespace Model {

MonteCarloModel::MonteCarloModel(QObject* parent)
    : QObject(parent)
    , SimulatorItem(QStringLiteral("Default name"))
{
    setText(QStringLiteral("Monte Carlo"));
}

MonteCarloModel::~MonteCarloModel() = default;

int MonteCarloModel::samplesPerAxis(int span)
{
    return m_grid ? GridAnswers::samplesPerAxis(*m_grid, span) : 0;
}

bool MonteCarloModel::isCurrentOpticalFiber(QStandardItem* item)
{
    return GridAnswers::isCurrentOpticalFiber(itemModel(), item);
}

bool MonteCarloModel::isCurrentElectrode(QStandardItem* item)
{
    return GridAnswers::isCurrentElectrode(itemModel(), item);
}

std::shared_ptr<QVector<double>> MonteCarloModel::computeIntensity(const QVector<double>& x,
                                                                   const QVector<double>& y,
                                                                   const QVector<double>& z)
{
    return GridAnswers::computeIntensity(m_grid ? *m_grid : Grid3D(), x, y, z);
}

QList<QStandardItem*> MonteCarloModel::opticalFibers()
{
    return GridAnswers::childrenOfColumn(this, 1);
}

QList<QStandardItem*> MonteCarloModel::electrodes()
{
    return GridAnswers::childrenOfColumn(this, 2);
}

QStandardItemModel* MonteCarloModel::itemModel()
{
    return model();
}

CompleteSimulation* MonteCarloModel::createCompleteSimulation()
{
    if (!m_grid)
        return nullptr;
    m_completeSimulations.push_back(
        std::make_unique<CompleteSimulation>(*m_grid, opticalFibers(), electrodes(), itemModel()));
    return m_completeSimulations.back().get();
}

} // namespace Model
} // namespace Photonel
