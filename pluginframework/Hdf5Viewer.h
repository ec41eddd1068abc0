#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QStringList>

#include "pluginframework/SpikeRecords.h"

class QDialogButtonBox;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

// "Select which data to load": the groups of a data file with their datasets as a tree
// (time datasets are never offered); the choice comes back as a group -> dataset multi-map.
//
// Use: construct, setGroupTree, exec; when accepted, selectedData.
class Hdf5Viewer : public QDialog
{
    Q_OBJECT

public:
    explicit Hdf5Viewer(QWidget* parent = nullptr);
    ~Hdf5Viewer() override;

    void setGroupTree(QMap<QString, QStringList> tree);
    // The selected datasets; a selected group stands for all of its datasets ("Notes" also
    // for itself). With nothing selected, every dataset.
    HeaderMap selectedData() const;
    QList<QTreeWidgetItem*> allLeafItems() const;
    static QList<QTreeWidgetItem*> childItems(QTreeWidgetItem* item);

    QTreeWidget* tree() const { return mTree; }

private:
    QVBoxLayout* mLayout = nullptr;
    QTreeWidget* mTree = nullptr;
    QDialogButtonBox* mButtons = nullptr;
};
