#include "plugins/Photonel/model/ElectrodesRoot.h"

#include "plugins/Photonel/model/Electrode.h"

#include <QStandardItemModel>

namespace Photonel {
namespace Model {

ElectrodesRoot::ElectrodesRoot()
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(QStringLiteral("Electrodes"));
}

ElectrodesRoot::~ElectrodesRoot() = default;

int ElectrodesRoot::type() const
{
    return ElectrodesRootType;
}

QList<QStandardItem*> ElectrodesRoot::electrodes() const
{
    QList<QStandardItem*> list;
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem* electrode = child(row, 0);
        if (!electrode)
            break;
        list.append(electrode);
    }
    return list;
}

Electrode* ElectrodesRoot::currentElectrode() const
{
    if (!m_currentIndex.isValid() || !model())
        return nullptr;
    QStandardItem* item = model()->itemFromIndex(m_currentIndex);
    if (!item || item->type() != ElectrodeType)
        return nullptr;
    return static_cast<Electrode*>(item);
}

void ElectrodesRoot::setCurrentIndex(const QPersistentModelIndex& index)
{
    m_currentIndex = index;
}

void ElectrodesRoot::removeRowAt(const QModelIndex& index)
{
    if (index.isValid() && index.row() < rowCount())
        removeRow(index.row());
}

} // namespace Model
} // namespace Photonel
