#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QCustomPlot;
class QWidget;

// Checks that what a window shows of its texts is the whole text: push and tool buttons, labels,
// check and radio boxes, tab bar tabs and header sections, measured with the widget's own font
// metrics against the room its style leaves for the text. Plots are checked for tick labels that
// run into each other and axis titles longer than their axis.
namespace textfit
{
// Problems of the window as it stands, one line each ("<widget path>: <what>").
QStringList problemsOf(QWidget* window);
// Tick labels and axis titles of one plot.
QStringList plotProblemsOf(QCustomPlot* plot);

// Visits the window as it stands and then every page of its tab widgets and tabbed docks (nested
// ones too, as they come into view): each view is checked and saved as
// <folder>/<name>[-<tab>...].png. Returns the problems found, each once.
QStringList visit(QWidget* window, const QString& name, const QString& folder);
} // namespace textfit
