#pragma once

#include <QList>
#include <QVector>

#include <memory>

#include "plugins/Photonel/model/SimulatorItem.h"

class QStandardItem;
class QStandardItemModel;

namespace Photonel {
namespace Model {

class CompleteSimulation;

// What the views ask of a light model: intensities at arbitrary points and the objects to
// draw. The implementers are items of the tree (or snapshots owned by them) and are deleted
// as such, never through this interface.
class SimulationModelInterface
{
public:
    // Number of samples along each axis of a square view spanning `span` µm.
    virtual int samplesPerAxis(int span) = 0;
    virtual bool isCurrentOpticalFiber(QStandardItem* item) = 0;
    virtual bool isCurrentElectrode(QStandardItem* item) = 0;
    // Light intensity in mW/mm² at each point (x[i], y[i], z[i]), in µm.
    virtual std::shared_ptr<QVector<double>> computeIntensity(const QVector<double>& x,
                                                              const QVector<double>& y,
                                                              const QVector<double>& z) = 0;
    virtual QList<QStandardItem*> opticalFibers() = 0;
    virtual QList<QStandardItem*> electrodes() = 0;
    virtual QStandardItemModel* itemModel() = 0;
    // A frozen copy of the model's result, owned by the model; null when it has none.
    virtual CompleteSimulation* createCompleteSimulation() { return nullptr; }

protected:
    ~SimulationModelInterface() = default;
};

// A light model that is an item of the tree: its fibers and electrodes are its own children
// (columns 1 and 2), the current ones are those the tree selects.
class TreeLightModel : public SimulatorItem, public SimulationModelInterface
{
public:
    bool isCurrentOpticalFiber(QStandardItem* item) override;
    bool isCurrentElectrode(QStandardItem* item) override;
    QList<QStandardItem*> opticalFibers() override;
    QList<QStandardItem*> electrodes() override;
    QStandardItemModel* itemModel() override;

protected:
    // An item showing text.
    explicit TreeLightModel(const QString& text);
};

} // namespace Model
} // namespace Photonel
