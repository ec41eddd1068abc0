#pragma once

#include "plugins/Photonel/model/SimulatorItem.h"

#include <QPersistentModelIndex>

namespace Photonel {
namespace Model {

class Electrode;

// The "Electrodes" row: its children (column 0) are the probe's electrodes.
class ElectrodesRoot : public SimulatorItem
{
public:
    ElectrodesRoot();
    ~ElectrodesRoot() override;

    int type() const override;

    QList<QStandardItem*> electrodes() const;

    // The electrode selected in the tree, or null.
    Electrode* currentElectrode() const;
    void setCurrentIndex(const QPersistentModelIndex& index);

    void removeRowAt(const QModelIndex& index);

private:
    QPersistentModelIndex m_currentIndex;
};

} // namespace Model
} // namespace Photonel
