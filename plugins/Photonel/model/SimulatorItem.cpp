/*
 * Supplies the shared behaviour of the tree's items: display text, flags, numeric parameters
 * stored under roles, and roots that list, find and remove their children. Finding the current
 * item goes through the model, so the root must belong to one.
 */
#include "plugins/Photonel/model/SimulatorItem.h"

#include <QStandardItemModel>

namespace Photonel {
namespace Model {

SimulatorItem::SimulatorItem(const QString& text)
    : QStandardItem(text)
{
    // Replaces QStandardItem's default flags, so an item is not editable unless a subclass adds
    // that.
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

SimulatorItem::~SimulatorItem() = default;

int SimulatorItem::type() const
{
    return SimulatorItemType;
}

ProbeItem::ProbeItem(const QString& name)
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(name);
    setFlags(flags() | Qt::ItemIsEditable);
    for (int role : {PositionXRole, PositionYRole, PositionZRole})
        setNumber(role, 0);
}

ProbeItem::ProbeItem(const QStandardItem* other, const QList<int>& roles)
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(other->text());
    setFlags(flags() | Qt::ItemIsEditable);
    // A role for which the source has no number becomes 0.
    for (int role : roles)
        setNumber(role, other->data(role).toDouble());
}

ProbeItemsRoot::ProbeItemsRoot(const QString& text)
    : SimulatorItem(QStringLiteral("Default name"))
{
    setText(text);
}

QList<QStandardItem*> ProbeItemsRoot::items() const
{
    QList<QStandardItem*> list;
    for (int row = 0; row < rowCount(); ++row) {
        QStandardItem* item = child(row, 0);
        // The list ends at the first empty row, even if later rows hold items.
        if (!item)
            break;
        list.append(item);
    }
    return list;
}

QStandardItem* ProbeItemsRoot::currentItem(int type) const
{
    if (!m_currentIndex.isValid() || !model())
        return nullptr;
    QStandardItem* item = model()->itemFromIndex(m_currentIndex);
    if (!item || item->type() != type)
        return nullptr;
    return item;
}

void ProbeItemsRoot::removeRowAt(const QModelIndex& index)
{
    // The index must be that of a child of this item, since just its row is used.
    if (index.isValid() && index.row() < rowCount())
        removeRow(index.row());
}

} // namespace Model
} // namespace Photonel
