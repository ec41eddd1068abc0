#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <qcustomplot.h>

#include "plotbase/NoteRecord.h"
#include "pluginframework/DataSeries.h"

// The traces a multitrace analyzer shows: one record per trace under a unique header, the
// column headers (and optional group names) of the file being loaded, and the recording's
// notes. Turns the loader's point vectors into named records and announces each with
// dataAvailable, whose container is the record's own (a graph showing it shares the
// points, and empties when the record is deleted). GUI thread only; the savers read the
// map through getHeaderMap while the caller keeps it unchanged.
class MultitraceAnalyzerModel : public QObject
{
    Q_OBJECT

public:
    explicit MultitraceAnalyzerModel(QObject* parent = nullptr);
    ~MultitraceAnalyzerModel() override;

    // A CSV or generic load: vector i is the trace of column headers[i + 1]; the time base
    // is headers[0]. A vector without a header (a short list) is named "Trace %1" by its
    // position.
    void addTraces(const QVector<QVector<QPointF>>& points);
    // A data-file load: records filled by the loader, with the points of the same index.
    void addTraces(const QVector<QVector<QPointF>>& points, const QVector<DataSeries>& series);
    // One processing result.
    void addSeries(const DataSeries& result);

    // The same operations under the names other analyzers use.
    void setLoadedData(const QVector<QVector<QPointF>>& points) { addTraces(points); }
    void setLoadedData(const QVector<QVector<QPointF>>& points, const QVector<DataSeries>& series)
    {
        addTraces(points, series);
    }
    void addDataSeries(const DataSeries& result) { addSeries(result); }
    void setSelectedHeaders(const QStringList& headers) { setHeaders(headers); }
    void setSourceHeaders(const QStringList& groupNames) { setGroupNames(groupNames); }

    DataSeries* getSeries(const QString& header) const { return mSeries.value(header, nullptr); }
    QStringList getHeaders() const { return mSeries.keys(); }
    DataSeries::DataMapPtr getHeaderMap() { return &mSeries; }
    QStringList headers() const { return mHeaders; }
    QStringList groupNames() const { return mGroupNames; }

    void setHeaders(const QStringList& headers) { mHeaders = headers; }
    void setGroupNames(const QStringList& groupNames) { mGroupNames = groupNames; }
    void setNotes(const QList<NoteRecord>& notes) { mNotes = notes; }
    QList<NoteRecord> getNotes() const { return mNotes; }

    // Keeps the column headers whose index is listed.
    void keepColumns(const QList<int>& indexes);
    void deleteSeries();
    // Empties headers, records and group names; the notes stay.
    void clear();

    // The naming rules of the additions.
    QString uniqueHeader(const QString& header) const;
    QString uniqueTimeAxisHeader(const QString& timeAxisHeader) const;
    static QString groupOf(const QString& text);

signals:
    void dataAvailable(QSharedPointer<QCPGraphDataContainer> data, QString header);
    // A processing result was added (after its dataAvailable), under this header.
    void resultAdded(QString header);
    void loadedComplete();

private:
    void store(const QString& header, DataSeries* record);

    DataSeries::DataMap mSeries;
    QList<NoteRecord> mNotes;
    QStringList mHeaders;
    QStringList mGroupNames;
};
