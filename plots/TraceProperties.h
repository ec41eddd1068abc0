#pragma once

#include <QColor>
#include <QString>

// The display settings of one trace as edited on its trace configuration page.
struct TraceProperties
{
    int graphType = 0;
    QString name;
    QColor color = QColor(Qt::black);
    int penSize = 1;          // pixels
    int penStyle = 1;         // Qt::PenStyle, solid
    int pointStyle = 0;       // QCPScatterStyle::ScatterShape, none
    int operationIndex = -1;
    int dataModelIndex = -1;
    bool isMultipleRect = false;
};
