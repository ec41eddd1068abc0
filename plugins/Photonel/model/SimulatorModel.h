#pragma once

#include <QStandardItemModel>

namespace Photonel {
namespace Model {

class DiffusionModel;
class ElectrodesRoot;
class KubelkaMunkModel;
class MonteCarloModel;
class OpticalFibersRoot;
class Optogenetics;

// The simulator's one item model. Its top level always holds three rows: "General
// configurations", "Optical fibers" and "Electrodes". Every parameter is item data, so
// itemChanged is the one change notification; the model adds no signal of its own.
class SimulatorModel : public QStandardItemModel
{
public:
    explicit SimulatorModel(QObject* parent = nullptr);
    ~SimulatorModel() override;

    Optogenetics* optogenetics() const { return m_optogenetics; }
    OpticalFibersRoot* opticalFibersRoot() const { return m_opticalFibersRoot; }
    ElectrodesRoot* electrodesRoot() const { return m_electrodesRoot; }

    KubelkaMunkModel* kubelkaMunkModel() const;
    MonteCarloModel* monteCarloModel() const;
    DiffusionModel* diffusionModel() const;

    // The three top items, then every fiber, then every electrode, in row order.
    QList<QStandardItem*> allItems() const;

    // Only the two roots show children: "General configurations" holds the light models,
    // which are reached through the accessors, not through the tree view.
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;

    // In the locked mode, moving the main fiber moves every other fiber and electrode by
    // the same offset. Locking needs a fiber.
    void setLockedMode(bool isLocked, QStandardItem* mainOpticalFiber);
    bool isLocked() const { return m_isLocked; }
    void updateObjectsPosition(QStandardItem* changedItem);

private:
    double m_lockedReferenceX = 0;
    double m_lockedReferenceY = 0;
    double m_lockedReferenceZ = 0;
    bool m_isLocked = false;
    Optogenetics* m_optogenetics = nullptr;
    OpticalFibersRoot* m_opticalFibersRoot = nullptr;
    ElectrodesRoot* m_electrodesRoot = nullptr;
    QMetaObject::Connection m_lockConnection;
};

} // namespace Model
} // namespace Photonel
