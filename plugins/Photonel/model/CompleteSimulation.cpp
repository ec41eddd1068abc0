/*
 * Answers questions about a light grid and the fibers and electrodes that go with it, for two
 * kinds of holder. CompleteSimulation owns its grid's fibers and electrodes, built from the items
 * it is given, whereas TreeLightModel looks them up among its own child items. Both pass the
 * question of which item is current to the shared functions in GridAnswers, which ask the live
 * model.
 */
#include "plugins/Photonel/model/CompleteSimulation.h"

#include "plugins/Photonel/model/Electrode.h"
#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/OpticalFiber.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/SimulatorModel.h"

#include <algorithm>

namespace Photonel {
namespace Model {

namespace GridAnswers {

int samplesPerAxis(const Grid3D& grid, int span)
{
    const double width = grid.xHigh() - grid.xLow();
    // Written as a negation so that a NaN width is caught too, before it is used as a divisor.
    if (!(width > 0))
        return 0;
    // The share of the grid's x samples that the span covers, rounded down: a span of 500 on a
    // width of 2000 with 200 samples gives 50.
    return int(span / width * grid.nx());
}

std::shared_ptr<QVector<double>> computeIntensity(const Grid3D& grid, const QVector<double>& x,
                                                  const QVector<double>& y, const QVector<double>& z)
{
    auto result = std::make_shared<QVector<double>>(x.size(), 0.0);
    // The result is as long as x, but only points with all three coordinates are looked up; the
    // rest stay 0.
    const int count = std::min({x.size(), y.size(), z.size()});
    double* out = result->data();
    for (int i = 0; i < count; ++i)
        out[i] = grid.valueAtPoint(x[i], y[i], z[i]);
    return result;
}

bool isCurrentOpticalFiber(QStandardItemModel* model, const QStandardItem* item)
{
    // A null model, or one of another class, ends up as null here and the answer is false.
    const auto* tree = dynamic_cast<SimulatorModel*>(model);
    if (!tree || !item)
        return false;
    const OpticalFiber* current = tree->opticalFibersRoot()->currentOpticalFiber();
    // Items are compared by text because a simulation holds objects of its own, whose addresses
    // differ from those in the tree. Items with the same text therefore get the same answer.
    return current && current->text() == item->text();
}

bool isCurrentElectrode(QStandardItemModel* model, const QStandardItem* item)
{
    const auto* tree = dynamic_cast<SimulatorModel*>(model);
    if (!tree || !item)
        return false;
    const Electrode* current = tree->electrodesRoot()->currentElectrode();
    return current && current->text() == item->text();
}

QList<QStandardItem*> childrenOfColumn(const QStandardItem* item, int column)
{
    QList<QStandardItem*> children;
    for (int row = 0; row < item->rowCount(); ++row) {
        QStandardItem* child = item->child(row, column);
        // The list ends at the first empty cell, so the column must be filled from row 0 without
        // gaps.
        if (!child)
            break;
        children.append(child);
    }
    return children;
}

} // namespace GridAnswers

CompleteSimulation::CompleteSimulation(const Grid3D& grid, const QList<QStandardItem*>& fibers,
                                       const QList<QStandardItem*>& electrodes,
                                       QStandardItemModel* model)
    : m_grid(grid)
    , m_model(model)
{
    // New objects are built from the given items, which remain the caller's.
    for (const QStandardItem* fiber : fibers)
        m_opticalFibers.push_back(std::make_unique<OpticalFiber>(fiber));
    for (const QStandardItem* electrode : electrodes)
        m_electrodes.push_back(std::make_unique<Electrode>(electrode));
}

CompleteSimulation::~CompleteSimulation() = default;

int CompleteSimulation::samplesPerAxis(int span)
{
    return GridAnswers::samplesPerAxis(m_grid, span);
}

bool CompleteSimulation::isCurrentOpticalFiber(QStandardItem* item)
{
    return GridAnswers::isCurrentOpticalFiber(m_model, item);
}

bool CompleteSimulation::isCurrentElectrode(QStandardItem* item)
{
    return GridAnswers::isCurrentElectrode(m_model, item);
}

std::shared_ptr<QVector<double>> CompleteSimulation::computeIntensity(const QVector<double>& x,
                                                                      const QVector<double>& y,
                                                                      const QVector<double>& z)
{
    return GridAnswers::computeIntensity(m_grid, x, y, z);
}

QList<QStandardItem*> CompleteSimulation::opticalFibers()
{
    QList<QStandardItem*> list;
    for (const auto& fiber : m_opticalFibers)
        list.append(fiber.get());
    return list;
}

QList<QStandardItem*> CompleteSimulation::electrodes()
{
    QList<QStandardItem*> list;
    for (const auto& electrode : m_electrodes)
        list.append(electrode.get());
    return list;
}

QStandardItemModel* CompleteSimulation::itemModel()
{
    return m_model;
}

CompleteSimulation* CompleteSimulation::createCompleteSimulation()
{
    // The new simulation builds its items from this one's and is owned by this one. Being held by
    // unique_ptr, it keeps its address when more are added, so the returned pointer stays valid
    // while this object lives.
    m_completeSimulations.push_back(
        std::make_unique<CompleteSimulation>(m_grid, opticalFibers(), electrodes(), m_model));
    return m_completeSimulations.back().get();
}

TreeLightModel::TreeLightModel(const QString& text)
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(text);
}

bool TreeLightModel::isCurrentOpticalFiber(QStandardItem* item)
{
    return GridAnswers::isCurrentOpticalFiber(itemModel(), item);
}

bool TreeLightModel::isCurrentElectrode(QStandardItem* item)
{
    return GridAnswers::isCurrentElectrode(itemModel(), item);
}

QList<QStandardItem*> TreeLightModel::opticalFibers()
{
    // Column 1 holds the fibers and column 2 the electrodes; code that fills this item must keep
    // to that.
    return GridAnswers::childrenOfColumn(this, 1);
}

QList<QStandardItem*> TreeLightModel::electrodes()
{
    return GridAnswers::childrenOfColumn(this, 2);
}

QStandardItemModel* TreeLightModel::itemModel()
{
    // Null until the item has joined a model, in which case both questions about the current item
    // give false.
    return model();
}

} // namespace Model
} // namespace Photonel
