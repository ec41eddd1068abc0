/*
 * Offers the groups and datasets of a data file as a two-level tree and turns the user's selection
 * into a map from group to dataset names. setGroupTree fills the tree, the dialog runs, and
 * selectedData then reads the tree widget directly, with no separate record of the choice. The
 * static functions at the end word and show a message about parts of the file that are not
 * offered.
 */
#include "pluginframework/Hdf5Viewer.h"

#include "common/Prompt.h"
#include "datafile/Hdf5Reader.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString kNotes = QStringLiteral("Notes");
// Matched anywhere in a dataset name and in any letter case, so "Time(s)" and "timestamps" are
// both left out.
const QString kTimeMarker = QStringLiteral("Time");
} // namespace

Hdf5Viewer::Hdf5Viewer(QWidget* parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("Hdf5Viewer"));
    resize(400, 300);
    mLayout = new QVBoxLayout(this);
    mLayout->setObjectName(QStringLiteral("verticalLayout"));
    mTree = new QTreeWidget(this);
    mTree->setObjectName(QStringLiteral("tw_view"));
    mTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    mTree->setHeaderLabel(tr("Header"));
    mTree->header()->setVisible(false);
    mTree->header()->setCascadingSectionResizes(true);
    mLayout->addWidget(mTree);
    mButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    mButtons->setObjectName(QStringLiteral("buttonBox"));
    mLayout->addWidget(mButtons);
    connect(mButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(mButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setWindowTitle(tr("Select which data to load"));
}

Hdf5Viewer::~Hdf5Viewer() = default;

// Adds to what the tree holds without clearing it, so a second call appends. A group whose
// datasets are all left out still appears, without children.
void Hdf5Viewer::setGroupTree(QMap<QString, QStringList> tree)
{
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        auto* group = new QTreeWidgetItem(mTree, QStringList{it.key()});
        for (const QString& name : it.value()) {
            if (name.contains(kTimeMarker, Qt::CaseInsensitive))
                continue;
            // The new item attaches itself to its parent, which owns and deletes it.
            new QTreeWidgetItem(group, QStringList{name});
        }
        group->setExpanded(true);
    }
}

QList<QTreeWidgetItem*> Hdf5Viewer::childItems(QTreeWidgetItem* item)
{
    QList<QTreeWidgetItem*> children;
    if (!item)
        return children;
    for (int i = 0; i < item->childCount(); ++i)
        children << item->child(i);
    return children;
}

// Goes one level down, which is as deep as setGroupTree builds; a group without datasets adds
// nothing.
QList<QTreeWidgetItem*> Hdf5Viewer::allLeafItems() const
{
    QList<QTreeWidgetItem*> leaves;
    for (int i = 0; i < mTree->topLevelItemCount(); ++i)
        leaves << childItems(mTree->topLevelItem(i));
    return leaves;
}

HeaderMap Hdf5Viewer::selectedData() const
{
    QList<QTreeWidgetItem*> items = mTree->selectedItems();
    if (items.isEmpty())
        items = allLeafItems();
    HeaderMap selection;
    for (QTreeWidgetItem* item : qAsConst(items)) {
        if (QTreeWidgetItem* parent = item->parent()) {
            const QString groupName = parent->text(0);
            // With both group "G" and its dataset "A" selected, A is skipped here and added on the
            // group's own turn together with its siblings. The name is enough to match, since the
            // groups come from the unique keys of a map.
            const bool groupChosen = std::any_of(items.cbegin(), items.cend(), [&groupName](QTreeWidgetItem* other) {
                return !other->parent() && other->text(0) == groupName;
            });
            if (!groupChosen)
                addHeader(selection, groupName, item->text(0));
        } else {
            const QString groupName = item->text(0);
            if (groupName == kNotes)
                addHeader(selection, kNotes, kNotes);
            for (QTreeWidgetItem* child : childItems(item))
                addHeader(selection, groupName, child->text(0));
        }
    }
    return selection;
}

QString Hdf5Viewer::notAGroupLine(const QString& group, const QString& member)
{
    return QStringLiteral("%1/%2: it is not a group").arg(group, Hdf5Reader::unescapeName(member));
}

void Hdf5Viewer::warnNotOffered(QWidget* parent, const QString& path, const QStringList& notOffered)
{
    if (notOffered.isEmpty())
        return;
    // The lines are joined with newlines, escaped, and given rich-text breaks last; putting the
    // breaks in first would escape them too.
    Prompt::warning(parent, QStringLiteral("Load Traces"),
                    QStringLiteral("<b>Not all of the data file %1 can be offered:</b><br>%2<br><br>The rest is "
                                   "offered.")
                        .arg(QDir::toNativeSeparators(path).toHtmlEscaped(),
                             notOffered.join(QLatin1Char('\n')).toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                                   QStringLiteral("<br>"))));
}
