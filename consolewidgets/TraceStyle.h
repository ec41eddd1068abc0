#pragma once

#include <QList>

class QCPGraph;
struct GraphProperties;
struct TraceProperties;

// What the graph options dialog's trace pages do to a dock's graphs and their stored records.
namespace traceStyle
{
// The graph whose data model is the trace's (same graph type and data index), or nullptr.
QCPGraph* graphOf(const QList<QCPGraph*>& graphs, const TraceProperties& trace);
// Name, pen (shared with the graph's summary) and point style of the trace on its graph.
void apply(QCPGraph* graph, const TraceProperties& trace);
// The same appearance kept in the channel's record, so it is saved and restored.
void store(GraphProperties* record, const TraceProperties& trace);
} // namespace traceStyle
