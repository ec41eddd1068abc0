#pragma once

#include "plugins/Photonel/model/Grid3D.h"
#include "plugins/Photonel/model/SimulationModelInterface.h"

#include <vector>

namespace Photonel {
namespace Model {

class Electrode;
class OpticalFiber;

// The frozen result of a grid-based light model: its result grid with copies of the fibers
// and electrodes it was computed for. Nothing changes it after construction, so a result
// tab keeps showing its own run while the user moves fibers or runs again. The grid's
// values are shared read-only with the source grid (see Grid3D), not duplicated.
class CompleteSimulation : public SimulationModelInterface
{
public:
    CompleteSimulation(const Grid3D& grid, const QList<QStandardItem*>& fibers,
                       const QList<QStandardItem*>& electrodes, QStandardItemModel* model);
    virtual ~CompleteSimulation();

    CompleteSimulation(const CompleteSimulation&) = delete;
    CompleteSimulation& operator=(const CompleteSimulation&) = delete;

    const Grid3D& grid() const { return m_grid; }

    int samplesPerAxis(int span) override;
    // True when the tree's selected fiber (electrode) has this copy's name.
    bool isCurrentOpticalFiber(QStandardItem* item) override;
    bool isCurrentElectrode(QStandardItem* item) override;
    std::shared_ptr<QVector<double>> computeIntensity(const QVector<double>& x,
                                                      const QVector<double>& y,
                                                      const QVector<double>& z) override;
    QList<QStandardItem*> opticalFibers() override;
    QList<QStandardItem*> electrodes() override;
    QStandardItemModel* itemModel() override;
    CompleteSimulation* createCompleteSimulation() override;

private:
    Grid3D m_grid;
    std::vector<std::unique_ptr<OpticalFiber>> m_opticalFibers;
    std::vector<std::unique_ptr<Electrode>> m_electrodes;
    QStandardItemModel* m_model = nullptr;
    std::vector<std::unique_ptr<CompleteSimulation>> m_completeSimulations;
};

namespace GridAnswers {

// The answers every grid-based light model gives from its grid and its tree.
int samplesPerAxis(const Grid3D& grid, int span);
std::shared_ptr<QVector<double>> computeIntensity(const Grid3D& grid, const QVector<double>& x,
                                                  const QVector<double>& y, const QVector<double>& z);
bool isCurrentOpticalFiber(QStandardItemModel* model, const QStandardItem* item);
bool isCurrentElectrode(QStandardItemModel* model, const QStandardItem* item);
// Children of one column of an item, from row 0 up to the first empty row.
QList<QStandardItem*> childrenOfColumn(const QStandardItem* item, int column);

} // namespace GridAnswers

} // namespace Model
} // namespace Photonel
