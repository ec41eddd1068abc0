#include "consolewidgets/ConsoleLegend.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/constants/ConsoleConstants.h"
#include "consolewidgets/AbstractChannelWidget.h"

namespace
{
constexpr int widgetRole = Qt::UserRole + 1;
}

ConsoleLegend::ConsoleLegend(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(legendTitle);
    auto* layout = new QVBoxLayout(this);
    mTree = new QTreeWidget(this);
    mTree->setObjectName(QStringLiteral("tw_legend"));
    mTree->setColumnCount(3);
    mTree->setHeaderLabels({tr("Channel / Trace"), tr("Trigger Source / Kind"), tr("Trigger Mode")});
    mTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(mTree);
    resize(520, 320);
}

int ConsoleLegend::entryCount() const
{
    return mTree->topLevelItemCount();
}

QTreeWidgetItem* ConsoleLegend::entryFor(AbstractChannelWidget* channelWidget) const
{
    for (int i = 0; i < mTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = mTree->topLevelItem(i);
        if (item->data(0, widgetRole).value<quintptr>() == quintptr(channelWidget))
            return item;
    }
    return nullptr;
}

void ConsoleLegend::updateChannel(AbstractChannelWidget* channelWidget)
{
    if (!channelWidget)
        return;
    QTreeWidgetItem* entry = entryFor(channelWidget);
    if (!entry) {
        entry = new QTreeWidgetItem(mTree);
        entry->setData(0, widgetRole, QVariant::fromValue(quintptr(channelWidget)));
    }
    qDeleteAll(entry->takeChildren());
    entry->setText(0, channelWidget->windowTitle());
    entry->setText(1, channelWidget->getTriggerSourceName());
    entry->setText(2, channelWidget->getTriggerModeName());
    for (const auto& graph : channelWidget->getGraphsProperties()) {
        if (!graph)
            continue;
        auto* row = new QTreeWidgetItem(entry);
        row->setText(0, graph->graphName);
        row->setText(1, graphTypeNames.value(graph->graphType, graphTypeNames.value(0)));
        row->setForeground(0, graph->graphColor);
    }
    entry->setExpanded(true);
}

void ConsoleLegend::removeChannel(AbstractChannelWidget* channelWidget)
{
    delete entryFor(channelWidget);
}

void ConsoleLegend::clearAll()
{
    mTree->clear();
}

void ConsoleLegend::closeEvent(QCloseEvent* event)
{
    emit sendClosingLegend();
    QDialog::closeEvent(event);
}
