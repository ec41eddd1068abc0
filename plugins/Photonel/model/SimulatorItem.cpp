#include "plugins/Photonel/model/SimulatorItem.h"

namespace Photonel {
namespace Model {

SimulatorItem::SimulatorItem(const QString& text)
    : QStandardItem(text)
{
    setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

SimulatorItem::~SimulatorItem() = default;

int SimulatorItem::type() const
{
    return SimulatorItemType;
}

} // namespace Model
} // namespace Photonel
