#pragma once

#include <QDialog>
#include <QMap>

class AbstractChannelWidget;
class QCloseEvent;
class QTreeWidget;
class QTreeWidgetItem;

// The legend window of a console: one row per channel dock (label, name, trigger mode and
// source) with a "Graph(s)" row holding one row per trace of its plot, in the trace's colour.
// A dock rebuilt keeps its place; a dock re-created for the channel removed last returns to
// where the old one stood.
class ConsoleLegend : public QDialog
{
    Q_OBJECT

public:
    explicit ConsoleLegend(QWidget* parent = nullptr);
    ~ConsoleLegend() override;

    void addChannelWidget(AbstractChannelWidget* channelWidget);
    void removeChannelWidget(AbstractChannelWidget* channelWidget);
    void clearLegend();

    QTreeWidget* tree() const { return treeWidget; }
    int entryCount() const;
    // The top-level row of a dock, or null.
    QTreeWidgetItem* entryFor(AbstractChannelWidget* channelWidget) const { return mChannelItems.value(channelWidget); }

signals:
    void sendClosingLegend();

protected slots:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // A dock destroyed while listed leaves with its rows, so that a new dock at its address is
    // never taken for it.
    void onChannelWidgetDestroyed(QObject* object);

private:
    void forget(QTreeWidgetItem* row, int deviceIdentifier, int channelIndex);

    QTreeWidget* treeWidget = nullptr;
    QMap<AbstractChannelWidget*, QTreeWidgetItem*> mChannelItems;
    int mLastRemovedRow = -1;
    int mLastRemovedDeviceIdentifier = -1;
    int mLastRemovedChannelIndex = -1;
};
