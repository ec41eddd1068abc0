/*
 * Manages the fibers under one tree row: looks up the selected and the main fiber, proposes an
 * unused name and averages the tip positions. The main fiber is remembered as a persistent index,
 * which follows its row as others are inserted or removed.
 */
#include "plugins/Photonel/model/OpticalFibersRoot.h"

#include "plugins/Photonel/model/OpticalFiber.h"

#include <QSet>
#include <QStandardItemModel>

namespace Photonel {
namespace Model {

OpticalFibersRoot::OpticalFibersRoot()
    : ProbeItemsRoot(QStringLiteral("Optical fibers"))
{
}

OpticalFibersRoot::~OpticalFibersRoot() = default;

int OpticalFibersRoot::type() const
{
    return OpticalFibersRootType;
}

QList<QStandardItem*> OpticalFibersRoot::opticalFibers() const
{
    return items();
}

OpticalFiber* OpticalFibersRoot::currentOpticalFiber() const
{
    // The cast relies on currentItem() returning null for an item of another type.
    return static_cast<OpticalFiber*>(currentItem(OpticalFiberType));
}

QStandardItem* OpticalFibersRoot::mainOpticalFiber() const
{
    // The index turns invalid once its row is removed, and the lookup then falls back to the first
    // fiber.
    if (m_mainIndex.isValid())
        return child(m_mainIndex.row(), 0);
    return child(0, 0);
}

void OpticalFibersRoot::setMainOpticalFiberIndex(const QModelIndex& index)
{
    m_mainIndex = index;
}

QString OpticalFibersRoot::nextOpticalFiberName() const
{
    QSet<QString> taken;
    for (int row = 0; row < rowCount(); ++row) {
        if (const QStandardItem* item = child(row, 0))
            taken.insert(item->text());
    }
    // With 1 and 3 taken this returns 2; the loop ends because the set is finite.
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Optical fiber %1").arg(n);
        if (!taken.contains(name))
            return name;
    }
}

QVector3D OpticalFibersRoot::meanPosition() const
{
    const QList<QStandardItem*> fibers = opticalFibers();
    if (fibers.isEmpty())
        return QVector3D();
    QVector3D sum;
    for (const QStandardItem* fiber : fibers) {
        sum += QVector3D(float(fiber->data(PositionXRole).toDouble()),
                         float(fiber->data(PositionYRole).toDouble()),
                         float(fiber->data(PositionZRole).toDouble()));
    }
    return sum / float(fibers.size());
}

} // namespace Model
} // namespace Photonel
