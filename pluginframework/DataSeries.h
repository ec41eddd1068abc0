#pragma once

#include <QMap>
#include <QMetaType>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <qcustomplot.h>

#include <utility>

#include "plots/PlotMetaTypes.h"

// One trace of the multitrace analyzers: its points (time in seconds as key, sample as
// value) in a graph data container that a plot graph can share without a copy, and the
// texts that name it.
//
// Copies never share points: the copy constructor and assignment copy them into a new
// container. Destruction empties the container before letting go of it, so a plot graph
// that still shows this trace's points is left empty when the record goes. A move hands the
// points over without copying them and leaves the source empty.
class DataSeries
{
public:
    // Header -> trace map of a multitrace model; not owning. Crosses threads as an
    // argument of queued invocations.
    using DataMap = QMap<QString, DataSeries*>;
    using DataMapPtr = DataMap*;

    // Samples equal to this are missing and left out by setData(keys, values).
    static constexpr int defaultMissingValue = 123456;

    DataSeries();
    DataSeries(const DataSeries& other);
    DataSeries& operator=(const DataSeries& other);
    // No throw: a list of traces growing moves its records instead of copying every point.
    DataSeries(DataSeries&& other) noexcept;
    DataSeries& operator=(DataSeries&& other) noexcept;
    ~DataSeries();

    // x becomes the key, y the value, in the order given (increasing time).
    void setData(const QVector<QPointF>& points);
    // (keys[i], values[i]) for i below the shorter size, leaving out missing samples.
    void setData(const QVector<double>& keys, const QVector<double>& values);
    void setData(const QVector<double>& keys, const QVector<float>& values);
    // Copies every point of another container.
    void setData(const QSharedPointer<QCPGraphDataContainer>& other);
    // Takes points already in increasing time as they are, without a copy.
    void setData(QVector<QCPGraphData> sortedPoints);
    // A new share of the points (no copy).
    QSharedPointer<QCPGraphDataContainer> getData() const { return data; }
    int size() const { return data->size(); }

    QString getTimeAxisHeader() const { return timeAxisHeader; }
    QString getHeader() const { return header; }
    QString getGroupName() const { return groupName; }
    QString getSourceName() const { return sourceName; }
    QString getName() const { return name; }
    void setTimeAxisHeader(const QString& text) { timeAxisHeader = text; }
    void setHeader(const QString& text) { header = text; }
    void setGroupName(const QString& text) { groupName = text; }
    void setNames(const QString& source, const QString& displayName)
    {
        sourceName = source;
        name = displayName;
    }

    // A headstage's trace is named with its antenna in front ("Antenna 1 Electrode 1"): the two
    // antennas' traces of one electrode are told apart by it. Any other name stays as it is.
    static QString withAntenna(const QString& group, const QString& text);

    bool getProcessed() const { return isProcessed; }
    bool getShown() const { return isShown; }
    void setProcessed(bool processed) { isProcessed = processed; }
    void setShown(bool shown) { isShown = shown; }
    int getMissingValue() const { return missingValue; }

    // Field order is part of how the loaders and savers describe a trace.
    QString timeAxisHeader;
    QString header;
    QSharedPointer<QCPGraphDataContainer> data;
    bool isProcessed = true;
    bool isShown = false;
    int missingValue = defaultMissingValue;
    QString groupName;
    QString sourceName;
    QString name;

private:
    void copyTextsAndFlags(const DataSeries& other);
    void moveFrom(DataSeries& other);
};

// Builds a trace's points in one pass into storage reserved once (made resident at once when
// it is large). QCPGraphData's constructors are compiled out of line in its library, a call
// for every point; the builder makes one point and copies it in (a plain copy of two doubles).
class GraphPointsBuilder
{
public:
    explicit GraphPointsBuilder(int capacity);
    void append(double key, double value)
    {
        mPoint.key = key;
        mPoint.value = value;
        mPoints.append(mPoint);
    }
    int size() const { return mPoints.size(); }
    QVector<QCPGraphData> take() { return std::move(mPoints); }

    // Storage for count points that the caller then writes in full through data(), in a loop
    // of plain stores: not zero-filled first (a pass over 160 MB for 10^7 points, all of it
    // overwritten right after), and not yet resident: the caller makes each stretch resident
    // (makeResident) on the thread that writes it, so that threads writing stretches of their
    // own share the cost of the page faults too.
    static QVector<QCPGraphData> unfilled(int count);
    // Makes the points [begin, end) resident in one call when they are large, as the builder
    // does with its storage.
    static void makeResident(const QCPGraphData* begin, const QCPGraphData* end);

private:
    QVector<QCPGraphData> mPoints;
    QCPGraphData mPoint;
};

Q_DECLARE_METATYPE(DataSeries)
Q_DECLARE_METATYPE(DataSeries::DataMapPtr)
