/*
 * Exposes the generic child list and selection of its base class as electrodes.
 */
#include "plugins/Photonel/model/ElectrodesRoot.h"

#include "plugins/Photonel/model/Electrode.h"

namespace Photonel {
namespace Model {

ElectrodesRoot::ElectrodesRoot()
    : ProbeItemsRoot(QStringLiteral("Electrodes"))
{
}

ElectrodesRoot::~ElectrodesRoot() = default;

int ElectrodesRoot::type() const
{
    return ElectrodesRootType;
}

QList<QStandardItem*> ElectrodesRoot::electrodes() const
{
    return items();
}

Electrode* ElectrodesRoot::currentElectrode() const
{
    // The cast is unchecked: it relies on currentItem returning only Electrode objects for this
    // type. Null stays null.
    return static_cast<Electrode*>(currentItem(ElectrodeType));
}

} // namespace Model
} // namespace Photonel
