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

    // A source of a recording's traces (a member of its "Traces") that is no group: it cannot be
    // offered, and an empty entry would pass it over in silence. "Traces/<name>: it is not a
    // group", the member's stored name unescaped.
    static QString notAGroupLine(const QString& group, const QString& member);
    // Says, before the chooser opens, which parts of the data file at path it does not offer
    // (one line each); nothing when every part is offered.
    static void warnNotOffered(QWidget* parent, const QString& path, const QStringList& notOffered);

private:
    QVBoxLayout* mLayout = nullptr;
    QTreeWidget* mTree = nullptr;
    QDialogButtonBox* mButtons = nullptr;
};
