/*
 * Builds a one-column tree of check boxes and turns each box's change into a signal carrying the
 * new state and the box's text. Filling the list makes the boxes and wires them to one shared
 * slot, which finds the box that changed through sender(). Setting the checks from code goes
 * through the same signal path as a click, so a receiver sees both alike. Row numbers follow the
 * order of the headers last set.
 */
#include "pluginframework/ShowHideGraphDialog.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

ShowHideGraphDialog::ShowHideGraphDialog(QWidget* parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ShowHideGraphDialog"));
    resize(314, 295);
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    setSizePolicy(policy);
    setWindowTitle(QStringLiteral("Dialog"));

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    qtw_graphList = new QTreeWidget(this);
    qtw_graphList->setObjectName(QStringLiteral("qtw_graphList"));
    qtw_graphList->headerItem()->setText(0, QStringLiteral("1"));
    QSizePolicy listPolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    listPolicy.setHorizontalStretch(0);
    listPolicy.setVerticalStretch(0);
    qtw_graphList->setSizePolicy(listPolicy);
    qtw_graphList->setLineWidth(0);
    qtw_graphList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    qtw_graphList->setTabKeyNavigation(false);
    qtw_graphList->setProperty("showDropIndicator", QVariant(false));
    qtw_graphList->setDragDropOverwriteMode(false);
    qtw_graphList->setAlternatingRowColors(false);
    // Rows cannot be selected or edited; the check box in a row is its only control.
    qtw_graphList->setSelectionMode(QAbstractItemView::NoSelection);
    qtw_graphList->setSelectionBehavior(QAbstractItemView::SelectRows);
    qtw_graphList->setIndentation(0);
    qtw_graphList->setRootIsDecorated(false);
    qtw_graphList->setUniformRowHeights(false);
    qtw_graphList->setItemsExpandable(false);
    qtw_graphList->setWordWrap(true);
    qtw_graphList->setExpandsOnDoubleClick(false);
    qtw_graphList->setColumnCount(1);
    qtw_graphList->header()->setDefaultSectionSize(32);
    qtw_graphList->header()->setMinimumSectionSize(32);
    verticalLayout->addWidget(qtw_graphList);
    QMetaObject::connectSlotsByName(this);
}

ShowHideGraphDialog::~ShowHideGraphDialog() = default;

void ShowHideGraphDialog::setHeaders(const QStringList& headers)
{
    // Drops the rows of the previous call, so row numbers start from 0 again.
    qtw_graphList->clear();
    qtw_graphList->setColumnCount(1);
    qtw_graphList->setHeaderLabels({QStringLiteral("Graph")});
    for (const QString& header : headers) {
        auto* box = new QCheckBox(header);
        // Checked before the connection below is made; the other way round, filling would report
        // every header as toggled.
        box->setChecked(true);
        box->setStyleSheet(QStringLiteral("background-color:transparent;"));
        connect(box, &QCheckBox::toggled, this, &ShowHideGraphDialog::onItemClicked);
        auto* item = new QTreeWidgetItem(qtw_graphList);
        // The tree takes ownership of the box here, which is why it is created without a parent.
        qtw_graphList->setItemWidget(item, 0, box);
    }
}

void ShowHideGraphDialog::setCheckedIndexes(const QList<int>& indexes)
{
    for (int row = 0; row < qtw_graphList->topLevelItemCount(); ++row) {
        auto* box = qobject_cast<QCheckBox*>(qtw_graphList->itemWidget(qtw_graphList->topLevelItem(row), 0));
        if (!box)
            continue;
        // toggled fires only on a real change: with three boxes checked, the list {0, 2} reports
        // row 1 alone, as false.
        box->setChecked(indexes.contains(row));
    }
}

void ShowHideGraphDialog::onItemClicked(bool toggled)
{
    // sender() is null when the slot is called directly, and nothing is emitted then.
    if (auto* box = qobject_cast<QCheckBox*>(sender()))
        emit toggledGraphWithHeader(toggled, box->text());
}
