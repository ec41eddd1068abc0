#pragma once

#include <QString>
#include <QtPlugin>

class QWidget;

// An analyzer module: a plug-in the program shows as an analysis tab. The order of the
// virtual operations is a binary contract with plug-ins built separately.
class AnalyzerInterface
{
public:
    virtual ~AnalyzerInterface() = default;

    // One-time set-up, called once right after the library is loaded.
    virtual void initialize() = 0;
    // Display name: the text of the Analysis menu action and the tab title. Must not change.
    virtual QString name() = 0;
    // The module's main widget, created on the first call and the same one afterwards.
    virtual QWidget* createWidget(QWidget* parent) = 0;
    // Called right before the host removes the tab; the widget stays alive.
    virtual void close() = 0;
    // Light (true) or dark (false) theme.
    virtual void onThemeChanged(bool isLite) = 0;
};

#define AnalyzerInterface_iid "com.orvexoptics.AnalyzerInterface"
Q_DECLARE_INTERFACE(AnalyzerInterface, AnalyzerInterface_iid)
