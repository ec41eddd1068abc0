#pragma once

#include "plugins/Photonel/model/SimulatorItem.h"

namespace Photonel {
namespace Model {

class Electrode;

// The "Electrodes" row: its children (column 0) are the probe's electrodes.
class ElectrodesRoot : public ProbeItemsRoot
{
public:
    ElectrodesRoot();
    ~ElectrodesRoot() override;

    int type() const override;

    QList<QStandardItem*> electrodes() const;

    // The electrode selected in the tree, or null.
    Electrode* currentElectrode() const;
};

} // namespace Model
} // namespace Photonel
