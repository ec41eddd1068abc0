#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// What the main window needs to show a channel controller as one of its tabs.
class TabInterface
{
public:
    virtual ~TabInterface() = default;

    // The tab's widget; viewName is "D<device index>-<tab name>".
    virtual QWidget* getView(QString viewName) = 0;
    // A small view for the summary tab, or null.
    virtual QWidget* getSummaryView(QString viewName) = 0;
    virtual QIcon getTabIcon() = 0;
    // Shown in the tab title and in the device information.
    virtual QString getTabName() = 0;
    virtual bool hasSummaryView() = 0;
};
