/*
 * Matches traces to graphs by their data model's graph type and data index, then puts a trace's
 * name, pen and point style on the graph with apply() or into its record with store().
 */
#include "consolewidgets/TraceStyle.h"

#include <QPen>
#include <QSharedPointer>

#include "plots/ChannelGraph.h"
#include "plots/GraphProperties.h"
#include "plots/TraceProperties.h"
#include "usb/DataModel.h"

namespace traceStyle
{
QCPGraph* graphOf(const QList<QCPGraph*>& graphs, const TraceProperties& trace)
{
    for (QCPGraph* graph : graphs) {
        auto* channelGraph = dynamic_cast<ChannelGraph*>(graph);
        // A graph that is not a ChannelGraph gets a null model here and is skipped by the test
        // below.
        const QSharedPointer<DataModel> model = channelGraph ? channelGraph->getDataModel() : nullptr;
        if (model && model->getGraphType() == trace.graphType && model->getDataIndex() == trace.dataModelIndex)
            return graph;
    }
    return nullptr;
}

void apply(QCPGraph* graph, const TraceProperties& trace)
{
    if (!graph)
        return;
    // The graph takes the pen's value through setPen(), while the channel graph receives this same
    // shared object.
    auto pen = QSharedPointer<QPen>::create(trace.color, trace.penSize, static_cast<Qt::PenStyle>(trace.penStyle));
    graph->setName(trace.name);
    graph->setPen(*pen);
    graph->setScatterStyle(QCPScatterStyle(static_cast<QCPScatterStyle::ScatterShape>(trace.pointStyle), 6));
    if (auto* channelGraph = dynamic_cast<ChannelGraph*>(graph))
        channelGraph->setSharedPen(pen);
}

void store(GraphProperties* record, const TraceProperties& trace)
{
    if (!record)
        return;
    record->graphName = trace.name;
    record->graphColor = trace.color;
    record->penSize = trace.penSize;
    record->penStyle = trace.penStyle;
    record->ptsStyle = trace.pointStyle;
}
} // namespace traceStyle
