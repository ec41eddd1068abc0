/*
 * Builds the simulator's item tree and, while the model is locked, keeps fibers and electrodes
 * moving together. Locking stores the main fiber's position as a reference and connects the
 * model's own itemChanged to updateObjectsPosition. A change of that fiber then becomes an offset
 * from the reference, which is added to the other probe items and announced for them. The two
 * roots supply the lists of items to move, and the light models are reached through the
 * optogenetics item.
 */
#include "plugins/Photonel/model/SimulatorModel.h"

#include "plugins/Photonel/model/ElectrodesRoot.h"
#include "plugins/Photonel/model/OpticalFibersRoot.h"
#include "plugins/Photonel/model/Optogenetics.h"

#include <QtDebug>
#include "common/LogCategories.h"

namespace Photonel {
namespace Model {

namespace {

// A locked move below this offset (µm) is rounding noise and is dropped, not passed on.
constexpr double lockedMoveThreshold = 1e-4;

} // namespace

SimulatorModel::SimulatorModel(QObject* parent)
    : QStandardItemModel(parent)
{
    // Signals stay blocked while the rows go in. Inserting an item hands it to the model, which
    // deletes it; the member pointers own nothing.
    const bool wasBlocked = blockSignals(true);
    m_optogenetics = new Optogenetics;
    m_opticalFibersRoot = new OpticalFibersRoot;
    m_electrodesRoot = new ElectrodesRoot;
    invisibleRootItem()->insertRow(0, m_optogenetics);
    invisibleRootItem()->insertRow(1, m_opticalFibersRoot);
    invisibleRootItem()->insertRow(2, m_electrodesRoot);
    blockSignals(wasBlocked);
}

SimulatorModel::~SimulatorModel()
{
    disconnect(m_lockConnection);
}

KubelkaMunkModel* SimulatorModel::kubelkaMunkModel() const
{
    return m_optogenetics->kubelkaMunkModel();
}

MonteCarloModel* SimulatorModel::monteCarloModel() const
{
    return m_optogenetics->monteCarloModel();
}

DiffusionModel* SimulatorModel::diffusionModel() const
{
    return m_optogenetics->diffusionModel();
}

QList<QStandardItem*> SimulatorModel::allItems() const
{
    QList<QStandardItem*> items{m_optogenetics, m_opticalFibersRoot, m_electrodesRoot};
    items += m_opticalFibersRoot->opticalFibers();
    items += m_electrodesRoot->electrodes();
    return items;
}

bool SimulatorModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    const QStandardItem* item = itemFromIndex(parent);
    // Plain items have a type below 1000 and claim children. Of the simulator's types, 1011 and
    // 1012 answer true even before a fiber or electrode exists, while 1000 answers false.
    if (!item || item == invisibleRootItem() || item->type() < QStandardItem::UserType)
        return true;
    return item->type() == OpticalFibersRootType || item->type() == ElectrodesRootType;
}

void SimulatorModel::setLockedMode(bool isLocked, QStandardItem* mainOpticalFiber)
{
    // Dropping the old connection first means that locking again, perhaps to another fiber,
    // replaces it instead of adding a second one. A null fiber unlocks even when isLocked is true.
    disconnect(m_lockConnection);
    m_lockConnection = QMetaObject::Connection();
    if (!isLocked || !mainOpticalFiber) {
        m_isLocked = false;
        m_opticalFibersRoot->setMainOpticalFiberIndex(QModelIndex());
        return;
    }
    m_opticalFibersRoot->setMainOpticalFiberIndex(mainOpticalFiber->index());
    m_lockedReferenceX = mainOpticalFiber->data(PositionXRole).toDouble();
    m_lockedReferenceY = mainOpticalFiber->data(PositionYRole).toDouble();
    m_lockedReferenceZ = mainOpticalFiber->data(PositionZRole).toDouble();
    m_isLocked = true;
    m_lockConnection = connect(this, &QStandardItemModel::itemChanged, this,
                               [this](QStandardItem* item) { updateObjectsPosition(item); });
}

void SimulatorModel::updateObjectsPosition(QStandardItem* changedItem)
{
    QStandardItem* main = m_opticalFibersRoot->mainOpticalFiber();
    // The slot runs for a change of any item in the model, including the ones announced at the end
    // of this method; this test stops those from moving the group again.
    if (!main || changedItem != main || !m_isLocked)
        return;

    const double mainX = main->data(PositionXRole).toDouble();
    const double mainY = main->data(PositionYRole).toDouble();
    const double mainZ = main->data(PositionZRole).toDouble();
    // With the reference at X = 100 and the main fiber now at 125, the offset is 25, so an
    // electrode at 300 goes to 325 and the reference becomes 125.
    const double offsets[3] = {mainX - m_lockedReferenceX, mainY - m_lockedReferenceY,
                               mainZ - m_lockedReferenceZ};
    const int roles[3] = {PositionXRole, PositionYRole, PositionZRole};

    // Without the block, each setData would emit itemChanged while the group is half moved and the
    // reference still old.
    const bool wasBlocked = blockSignals(true);
    QList<QStandardItem*> fibers = m_opticalFibersRoot->opticalFibers();
    const QList<QStandardItem*> electrodes = m_electrodesRoot->electrodes();
    // The main fiber already has its new position, so it must leave the list or it would be moved
    // twice.
    if (!fibers.removeOne(main))
        qCDebug(lcPlugins) << Q_FUNC_INFO << "main opticalfiber not found";

    auto move = [&](QStandardItem* item) {
        for (int axis = 0; axis < 3; ++axis) {
            if (qAbs(offsets[axis]) > lockedMoveThreshold)
                item->setData(item->data(roles[axis]).toDouble() + offsets[axis], roles[axis]);
        }
    };
    for (QStandardItem* fiber : qAsConst(fibers))
        move(fiber);
    for (QStandardItem* electrode : electrodes)
        move(electrode);

    // The reference follows the main fiber on every axis, so an offset too small to be
    // passed on is dropped rather than accumulated.
    m_lockedReferenceX = mainX;
    m_lockedReferenceY = mainY;
    m_lockedReferenceZ = mainZ;
    blockSignals(wasBlocked);

    // These come after unblocking, or they would be swallowed. Each item gets one signal however
    // many axes changed, and gets it even if no axis passed the threshold.
    for (QStandardItem* fiber : qAsConst(fibers))
        emit itemChanged(fiber);
    for (QStandardItem* electrode : electrodes)
        emit itemChanged(electrode);
}

} // namespace Model
} // namespace Photonel
