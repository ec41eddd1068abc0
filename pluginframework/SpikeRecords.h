#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

#include <utility>

// Data-file group name -> member name to load, used with several values per key (the values
// of a key come most recently inserted first). It stays a QMap, the type registered as
// "HeaderMap" in every plug-in copy; the multi-value reads and the insert go through QMultiMap,
// as QMap's own deprecated ones do.
using HeaderMap = QMap<QString, QString>;

// The member names under a group, most recently inserted first.
inline QStringList headerValues(const HeaderMap& headers, const QString& group)
{
    return QMultiMap<QString, QString>(headers).values(group);
}

// The group names, each once.
inline QStringList headerGroups(const HeaderMap& headers)
{
    return QMultiMap<QString, QString>(headers).uniqueKeys();
}

// Adds a member name under a group, beside the names already there.
inline void addHeader(HeaderMap& headers, const QString& group, const QString& name)
{
    QMultiMap<QString, QString> multi(std::move(headers));
    multi.insert(group, name);
    headers = std::move(multi);
}

// The settings of one spike finding, in their stored order.
struct SpikeFinderSettings
{
    double discriminationFactor = 0.0; // threshold in standard deviations
    double windowAfter = 0.0;          // ms
    double windowBefore = 0.0;         // ms
    double minInterval = 0.0;          // ms
    qint32 clusterCount = 0;
};

// A point of two doubles as stored in the data file.
struct SpikePoint
{
    double x = 0.0;
    double y = 0.0;
};

// The properties of one spike as the data file stores them, in their stored order.
struct SpikeProperties
{
    double amplitude = 0.0;
    double duration = 0.0;
    double peakToPeakInterval = 0.0;
    SpikePoint pcaCoordinate;
    SpikePoint minCoordinate;
    SpikePoint maxCoordinate;
    qint32 group = 0;
};

// One spike. Copies share the waveform's pixels, as cv::Mat copies do.
struct SpikeRecord
{
    cv::Mat waveform; // CV_64F, 2 rows x m columns: row 0 the first value of each pair, row 1 the second
    int group = -1;
    QPointF maxCoordinate{-1.0, -1.0};
    QPointF minCoordinate{0.0, 0.0};
    double amplitude = 0.0;
    double duration = 0.0;
    double peakToPeakInterval = 0.0;
    QPointF pcaCoordinate{0.0, 0.0};
    QColor color = QColor(Qt::black);
};
// The trace-processing plug-ins call a spike record a Spike.
using Spike = SpikeRecord;

// One result set of a spike finding.
struct SpikeResultsModel
{
    SpikeFinderSettings settings;
    QVector<SpikeRecord> spikes;
    QString header; // the trace the spikes were found in
    // Carried unchanged by every copy; a set read from a file has an empty note and the flag set.
    QString note;
    bool flag = true;
};

Q_DECLARE_METATYPE(SpikeResultsModel)
Q_DECLARE_METATYPE(QList<SpikeResultsModel>)
