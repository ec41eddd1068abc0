#pragma once

#include "plugins/Photonel/model/Grid3D.h"
#include "plugins/Photonel/model/SimulationModelInterface.h"
#include "plugins/Photonel/model/SimulatorItem.h"

#include <QObject>

#include <vector>

namespace Photonel {
namespace Model {

// The Monte-Carlo light model of the tree ("Monte Carlo"). It answers the views over the
// result grid of its last run, from copies of the fibers and electrodes of that run
// (columns 1 and 2 of its item).
class MonteCarloModel : public QObject, public SimulationModelInterface, public SimulatorItem
{
    Q_OBJECT

public:
    explicit MonteCarloModel(QObject* parent = nullptr);
    ~MonteCarloModel() override;

    // The result grid of the last prepared run, or null before the first one.
    const Grid3D* grid() const { return m_grid.get(); }

    int samplesPerAxis(int span) override;
    bool isCurrentOpticalFiber(QStandardItem* item) override;
    bool isCurrentElectrode(QStandardItem* item) override;
    std::shared_ptr<QVector<double>> computeIntensity(const QVector<double>& x,
                                                      const QVector<double>& y,
                                                      const QVector<double>& z) override;
    QList<QStandardItem*> opticalFibers() override;
    QList<QStandardItem*> electrodes() override;
    QStandardItemModel* itemModel() override;
    // A snapshot of the last result, owned by this model; null before any run.
    CompleteSimulation* createCompleteSimulation() override;

signals:
    void simulationComplete();

private:
    std::unique_ptr<Grid3D> m_grid;
    std::vector<std::unique_ptr<CompleteSimulation>> m_completeSimulations;
};

} // namespace Model
} // namespace Photonel
