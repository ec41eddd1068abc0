#pragma once

#include <QDialog>

class AbstractChannelWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The console's legend window: one entry per channel (its name, trigger source and trigger
// mode) with one child row per trace of its plot (name and kind).
class ConsoleLegend : public QDialog
{
    Q_OBJECT

public:
    explicit ConsoleLegend(QWidget* parent = nullptr);

    // Builds or rebuilds the channel's entry.
    void updateChannel(AbstractChannelWidget* channelWidget);
    void removeChannel(AbstractChannelWidget* channelWidget);
    void clearAll();

    QTreeWidget* tree() const { return mTree; }
    int entryCount() const;
    // The entry of a channel, or null.
    QTreeWidgetItem* entryFor(AbstractChannelWidget* channelWidget) const;

signals:
    void sendClosingLegend();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTreeWidget* mTree = nullptr;
};
