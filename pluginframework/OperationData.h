#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVector>

#include "image/Contour.h"
#include "image/Image.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/SpikeRecords.h"

// The data set handed to an operation and its results back out. A plain value: copies
// share nothing mutable except dataMap, which points to traces the analyzer owns.
struct operationData
{
    QString suffix;   // names the result; the queue sets it to the running operation's suffix
    QString filePath; // file to process; an operation that writes a file replaces it; empty for in-memory data
    QList<Image> frames;
    DataSeries::DataMapPtr dataMap = nullptr; // traces to process; not owned
    QVector<DataSeries> series;               // result traces
    QStringList headers;                      // headers of the result traces
    QVector<Contour> contours;
    SpikeResultsModel spikeResults;
    QList<SpikeResultsModel> spikeResultsList;
};

Q_DECLARE_METATYPE(operationData)
