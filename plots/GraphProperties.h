#pragma once

#include <QColor>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

// Display and data-routing record of one trace of a channel plot. Shared between the plot,
// its axis rects, the graph options and the "Graphs" record of the data file.
struct GraphProperties
{
    int physicalDataModelIdx = -1;      // first source index (trace kinds 1, 5, 6, 7)
    int interleavedDataModelIdx = -1;   // second source index (trace kinds 2, 4, 7)
    int traceIdx = 0;                   // number of the trace's graph within its axis rect
    int graphType = 0;                  // how the trace's data model is fed
    QString graphName;
    QColor graphColor = QColor(QStringLiteral("black"));
    int penSize = 1;                    // pixels
    int penStyle = 1;                   // Qt::PenStyle, solid
    int ptsStyle = 0;                   // QCPScatterStyle::ScatterShape, none
    int deviceIdentifier = -1;          // console block that feeds the trace
    int relatedInterDataModelIdxFirst = -1;
    int relatedInterDataModelIdxSecond = -1;
    int associateGraphChannel = -1;     // channel index of the trace's channel, -1 when none
    bool isMultipleRect = false;        // one axis rect per trace
};

Q_DECLARE_METATYPE(QSharedPointer<GraphProperties>)
