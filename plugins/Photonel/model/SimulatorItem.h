#pragma once

#include <QList>
#include <QPersistentModelIndex>
#include <QStandardItem>

namespace Photonel {
namespace Model {

// Every parameter of the simulator's tree is a number stored under one of these roles, so
// that the model's itemChanged signal is the one change notification.
enum SimulatorRole
{
    OptogeneticLowerBoundRole = Qt::UserRole + 1, // 257, mW/mm²
    OptogeneticUpperBoundRole = Qt::UserRole + 2, // 258, mW/mm²
    ScatteringCoefficientRole = Qt::UserRole + 4, // 260, per µm
    AbsorptionCoefficientRole = Qt::UserRole + 5, // 261, per µm
    PositionXRole = Qt::UserRole + 32,            // 288, µm, medio-lateral
    PositionYRole = Qt::UserRole + 33,            // 289, µm, antero-posterior
    PositionZRole = Qt::UserRole + 34,            // 290, µm, dorso-ventral depth (down is positive)
    RadiusRole = Qt::UserRole + 35,               // 291, µm, fiber core or electrode wire
    CladdingRadiusRole = Qt::UserRole + 36,       // 292, µm
    CoatingRadiusRole = Qt::UserRole + 37,        // 293, µm
    PowerRole = Qt::UserRole + 38,                // 294, mW at the fiber tip
    NumericalApertureRole = Qt::UserRole + 39     // 295
};

// Values of QStandardItem::type(); views, frames and the project loader dispatch on them.
enum ItemType
{
    OptogeneticsType = QStandardItem::UserType,          // 1000
    ElectrodeType = QStandardItem::UserType + 2,         // 1002
    OpticalFiberType = QStandardItem::UserType + 3,      // 1003
    KubelkaMunkModelType = QStandardItem::UserType + 4,  // 1004
    SimulatorItemType = QStandardItem::UserType + 10,    // 1010
    OpticalFibersRootType = QStandardItem::UserType + 11,// 1011
    ElectrodesRootType = QStandardItem::UserType + 12,   // 1012
    DiffusionModelType = QStandardItem::UserType + 13    // 1013
};

// Base of every item of the simulator's tree: selectable and enabled, not editable.
class SimulatorItem : public QStandardItem
{
public:
    explicit SimulatorItem(const QString& text);
    ~SimulatorItem() override;

    int type() const override;

protected:
    // Reads a number stored under a role (0 when the role holds nothing).
    double number(int role) const { return data(role).toDouble(); }
    void setNumber(int role, double value) { setData(value, role); }
};

// An item of the probe with a tip position in µm and an editable name: an electrode or an
// optical fiber.
class ProbeItem : public SimulatorItem
{
protected:
    // A new item of that name at the origin.
    explicit ProbeItem(const QString& name);
    // A snapshot of another item: its text and its numbers under roles.
    ProbeItem(const QStandardItem* other, const QList<int>& roles);
};

// A row of the tree whose children (column 0) are items of the probe of one kind.
class ProbeItemsRoot : public SimulatorItem
{
public:
    void setCurrentIndex(const QModelIndex& index) { m_currentIndex = index; }
    void removeRowAt(const QModelIndex& index);

protected:
    explicit ProbeItemsRoot(const QString& text);

    // The children of column 0, up to the first missing one.
    QList<QStandardItem*> items() const;
    // The item selected in the tree when it is of that type, else null.
    QStandardItem* currentItem(int type) const;

private:
    QPersistentModelIndex m_currentIndex;
};

} // namespace Model
} // namespace Photonel
