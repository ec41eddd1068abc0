#pragma once

#include "plugins/Photonel/model/SimulatorItem.h"

#include <QPersistentModelIndex>
#include <QVector3D>

namespace Photonel {
namespace Model {

class OpticalFiber;

// The "Optical fibers" row: its children (column 0) are the probe's fibers.
class OpticalFibersRoot : public ProbeItemsRoot
{
public:
    OpticalFibersRoot();
    ~OpticalFibersRoot() override;

    int type() const override;

    QList<QStandardItem*> opticalFibers() const;

    // The fiber selected in the tree, or null.
    OpticalFiber* currentOpticalFiber() const;

    // The main fiber of the locked mode; the first fiber while none is set; null when empty.
    QStandardItem* mainOpticalFiber() const;
    void setMainOpticalFiberIndex(const QModelIndex& index);
    QModelIndex mainOpticalFiberIndex() const { return m_mainIndex; }

    // "Optical fiber n" with the smallest n >= 1 that no fiber is named yet.
    QString nextOpticalFiberName() const;

    // Mean tip position of the fibers, summed in single precision; zero without fibers.
    QVector3D meanPosition() const;

private:
    QPersistentModelIndex m_mainIndex;
};

} // namespace Model
} // namespace Photonel
