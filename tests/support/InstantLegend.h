#pragma once

// The legend of instant values the consoles put in a plot's top right corner, as the plot tests
// and benchmarks draw it: an entry per graph with a bold value text beside it.

#include <QFont>
#include <QString>

#include "plots/ChannelPlot.h"
#include "plots/LegendText.h"

inline void addInstantLegend(ChannelPlot* plot)
{
    QCPLegend* legend = plot->legend;
    if (!legend) {
        legend = new QCPLegend;
        plot->legend = legend;
    }
    legend->clearItems();
    placeLegendTopRight(plot, legend);
    legend->setLayer(QStringLiteral("legend"));
    int row = 0;
    for (QCPGraph* graph : plot->getAllGraphs()) {
        legend->addItem(new LegendPlottableItem(legend, graph));
        auto* value = new LegendTextElement(plot, QStringLiteral("--"), QFont(QStringLiteral("Sans"), 8, QFont::Bold));
        legend->addElement(row++, 1, value);
        value->setLayer(QStringLiteral("legend"));
    }
    legend->setVisible(true);
}
