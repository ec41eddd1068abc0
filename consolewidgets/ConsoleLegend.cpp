/*
 * Keeps a tree of rows in step with the channel docks of a console. mChannelItems maps each listed
 * dock to its top-level row, and the tree owns the rows, so the methods that add, remove or clear
 * change both together. Removal by call and removal by a dock's destruction both end in forget(),
 * which notes the row's place and channel. addChannelWidget() reads that note to put a re-created
 * dock back where the old one stood. The destroyed connection lasts exactly as long as a dock is
 * listed.
 */
#include "consolewidgets/ConsoleLegend.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/constants/ConsoleConstants.h"
#include "common/constants/ConsoleDeviceConstants.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/ConsoleFormConstants.h"

namespace
{
// Where a row keeps the channel it shows, for a dock that is destroyed while listed.
constexpr int deviceIdentifierRole = Qt::UserRole + 1;
// Has to differ from deviceIdentifierRole, because both values are stored in column 0 of the same
// row.
constexpr int channelIndexRole = Qt::UserRole + 2;
} // namespace

ConsoleLegend::ConsoleLegend(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ConsoleLegend"));
    resize(686, 399);
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    treeWidget = new QTreeWidget(this);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setIndentation(20);
    treeWidget->setColumnCount(5);
    treeWidget->setHeaderLabels({tr("Channel"), tr("Name"), tr("Channel Mode"), tr("Trigger Mode"),
                                 tr("Trigger Source")});
    verticalLayout->addWidget(treeWidget);

    setWindowTitle(legendTitle);
    setWindowModality(Qt::NonModal);
    setWindowFlags(Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The array, the loop bound, the column count and the header labels all have to agree on five.
    // A larger bound alone would read past the array.
    const int widths[] = {200, 120, 80, 120, 120};
    for (int column = 0; column < 5; ++column)
        treeWidget->setColumnWidth(column, widths[column]);
    treeWidget->header()->setMinimumSize(200, 40);
}

ConsoleLegend::~ConsoleLegend()
{
    accept();
    // The docks may outlive the legend. Those still in the map are alive, since a destroyed one
    // takes itself out through onChannelWidgetDestroyed().
    for (auto it = mChannelItems.cbegin(); it != mChannelItems.cend(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, &ConsoleLegend::onChannelWidgetDestroyed);
}

// Counts docks, not lines: the graph rows below each top-level row are left out.
int ConsoleLegend::entryCount() const
{
    return treeWidget->topLevelItemCount();
}

// Adding a dock that is already listed rebuilds its rows from its present state. Its position is
// read before removeChannelWidget() deletes the old row. A null dock is ignored.
void ConsoleLegend::addChannelWidget(AbstractChannelWidget* channelWidget)
{
    if (!channelWidget)
        return;
    int position = -1;
    if (QTreeWidgetItem* current = mChannelItems.value(channelWidget)) {
        position = treeWidget->indexOfTopLevelItem(current);
        removeChannelWidget(channelWidget);
    } else if (channelWidget->getDeviceIdentifier() == mLastRemovedDeviceIdentifier &&
               channelWidget->getChannelIndex() == mLastRemovedChannelIndex) {
        // With rows 0, 1 and 2, removing row 1 stores 1. The re-created dock is inserted at 1
        // again, and the row that had moved up goes back to 2.
        position = mLastRemovedRow;
    }

    const int identifier = channelWidget->getDeviceIdentifier();
    auto* row = new QTreeWidgetItem;
    QString label = consoleDeviceLabels.value(identifier);
    // Channel indexes start at 0 and labels at 1, so index 0 fills %1 with 1. The HDMI label is
    // left as it stands.
    if (identifier != nsConsoleDevices::Hdmi && label.contains(QLatin1String("%1")))
        label = label.arg(channelWidget->getChannelIndex() + 1);
    row->setText(0, label);
    row->setText(1, channelWidget->getTitle());
    row->setText(2, QStringLiteral("-"));
    QString modeName = channelWidget->getTriggerModeName();
    QString sourceName = channelWidget->getTriggerSourceName();
    // A gated trigger fed by the analog input is listed as normal and manual. Only the displayed
    // names change, not the dock's settings.
    if (modeName == gatedTriggerModeName && sourceName == analogInTriggerSourceName) {
        modeName = normalTriggerModeName;
        sourceName = manualTriggerSourceName;
    }
    // Comes after the gated case so that an input channel overrides whatever names were chosen
    // above.
    if (channelWidget->getChannelMode() == nsConsoleDevices::InputMode) {
        modeName = notApplicableText;
        sourceName = notApplicableText;
    }
    row->setText(3, modeName);
    row->setText(4, sourceName);
    row->setData(0, deviceIdentifierRole, identifier);
    row->setData(0, channelIndexRole, channelWidget->getChannelIndex());

    auto* graphs = new QTreeWidgetItem(row);
    graphs->setText(0, legendGraphsRowText);
    // A dock without a plot still gets its graphs row, just with nothing under it.
    if (const auto plot = channelWidget->getChannelPlot()) {
        for (const auto& properties : plot->getGraphsProperties()) {
            if (!properties)
                continue;
            auto* trace = new QTreeWidgetItem(graphs);
            trace->setText(0, properties->graphName);
            trace->setForeground(0, properties->graphColor);
            trace->setText(2, graphTypeNames.value(properties->graphType));
            trace->setText(3, QStringLiteral("-"));
            trace->setText(4, QStringLiteral("-"));
        }
    }
    mChannelItems.insert(channelWidget, row);
    connect(channelWidget, &QObject::destroyed, this, &ConsoleLegend::onChannelWidgetDestroyed, Qt::UniqueConnection);

    treeWidget->scrollToTop();
    // A position equal to the row count is valid and means the end. A remembered row 5 with only 2
    // rows left, for instance after clearLegend(), falls through to appending.
    if (position >= 0 && position <= treeWidget->topLevelItemCount())
        treeWidget->insertTopLevelItem(position, row);
    else
        treeWidget->addTopLevelItem(row);
    // Expansion is a state of the view, so it takes effect only once the row is in the tree.
    row->setExpanded(true);
    graphs->setExpanded(true);
}

// Must be called while the dock is alive, because its channel is read from it. A null or unlisted
// dock yields no row, and then nothing is removed or remembered.
void ConsoleLegend::removeChannelWidget(AbstractChannelWidget* channelWidget)
{
    QTreeWidgetItem* row = mChannelItems.take(channelWidget);
    if (channelWidget)
        disconnect(channelWidget, &QObject::destroyed, this, &ConsoleLegend::onChannelWidgetDestroyed);
    if (row)
        forget(row, channelWidget->getDeviceIdentifier(), channelWidget->getChannelIndex());
}

// Deletes the row with its children and remembers its place. The index has to be read first, since
// a row taken out no longer has one. A row that is not at top level leaves the remembered place
// unchanged.
void ConsoleLegend::forget(QTreeWidgetItem* row, int deviceIdentifier, int channelIndex)
{
    const int index = treeWidget->indexOfTopLevelItem(row);
    if (index < 0)
        return;
    delete treeWidget->takeTopLevelItem(index);
    mLastRemovedRow = index;
    mLastRemovedDeviceIdentifier = deviceIdentifier;
    mLastRemovedChannelIndex = channelIndex;
}

void ConsoleLegend::onChannelWidgetDestroyed(QObject* object)
{
    // Only the address is compared: the dock is no longer a dock here.
    for (auto it = mChannelItems.begin(); it != mChannelItems.end(); ++it) {
        if (static_cast<QObject*>(it.key()) != object)
            continue;
        QTreeWidgetItem* row = it.value();
        // The row pointer was copied first because erasing invalidates the iterator. For the same
        // reason the loop must return here and not advance.
        mChannelItems.erase(it);
        forget(row, row->data(0, deviceIdentifierRole).toInt(), row->data(0, channelIndexRole).toInt());
        return;
    }
}

// Disconnects before emptying the map, while the keys are still at hand. The place remembered from
// the last removal is kept.
void ConsoleLegend::clearLegend()
{
    for (auto it = mChannelItems.cbegin(); it != mChannelItems.cend(); ++it)
        disconnect(it.key(), &QObject::destroyed, this, &ConsoleLegend::onChannelWidgetDestroyed);
    mChannelItems.clear();
    treeWidget->clear();
}

void ConsoleLegend::closeEvent(QCloseEvent* event)
{
    // Emitted first, so directly connected slots run before QDialog handles the event.
    emit sendClosingLegend();
    QDialog::closeEvent(event);
}
