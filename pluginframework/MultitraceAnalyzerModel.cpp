/*
 * Turns point vectors and processing results into heap-allocated DataSeries records, which the map
 * mSeries owns, and announces them by signal. An addition works out a free key, fills the record
 * and stores it before dataAvailable goes out; loadedComplete ends the addition. Both addTraces
 * overloads append, so a caller that wants a fresh load calls deleteSeries first. The plain
 * overload takes names and time base from mHeaders, which must therefore be set before it runs.
 */
#include "pluginframework/MultitraceAnalyzerModel.h"

#include <QSet>

namespace {
const QString kAntenna = QStringLiteral("Antenna");
const QString kConsole = QStringLiteral("Console");
} // namespace

MultitraceAnalyzerModel::MultitraceAnalyzerModel(QObject* parent) : QObject(parent) {}

MultitraceAnalyzerModel::~MultitraceAnalyzerModel()
{
    deleteSeries();
}

QString MultitraceAnalyzerModel::uniqueHeader(const QString& header) const
{
    if (!mSeries.contains(header))
        return header;
    // The next free suffix: a third "A" beside "A" and "A_1" becomes "A_2" instead of
    // replacing the trace stored under "A_1".
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1_%2").arg(header).arg(n);
        if (!mSeries.contains(candidate))
            return candidate;
    }
}

// Counts the distinct time bases in use: with records on "Time(s)" and "Time(s)_1", a new
// "Time(s)" becomes "Time(s)_2". addTraces asks once, before it stores its first record, so the
// traces of one load share a base.
QString MultitraceAnalyzerModel::uniqueTimeAxisHeader(const QString& timeAxisHeader) const
{
    QSet<QString> bases;
    for (const DataSeries* s : mSeries)
        bases.insert(s->getTimeAxisHeader());
    if (bases.isEmpty())
        return timeAxisHeader;
    return QStringLiteral("%1_%2").arg(timeAxisHeader).arg(bases.size());
}

// A text that contains "Antenna" in any case is its own group; other texts, the empty one
// included, fall under "Console".
QString MultitraceAnalyzerModel::groupOf(const QString& text)
{
    return text.contains(kAntenna, Qt::CaseInsensitive) ? text : kConsole;
}

void MultitraceAnalyzerModel::store(const QString& header, DataSeries* record)
{
    // A record replaced under its key is deleted, never leaked.
    DataSeries* previous = mSeries.value(header, nullptr);
    mSeries.insert(header, record);
    if (previous && previous != record)
        delete previous;
}

void MultitraceAnalyzerModel::addTraces(const QVector<QVector<QPointF>>& points)
{
    const QString timeBase = uniqueTimeAxisHeader(mHeaders.value(0));
    for (int i = 1; i <= points.size(); ++i) {
        // No name is read past the lists: a column without a header is named by position.
        const QString columnHeader = i < mHeaders.size() ? mHeaders.at(i) : QStringLiteral("Trace %1").arg(i);
        auto* record = new DataSeries;
        record->setData(points.at(i - 1));
        const QString header = uniqueHeader(columnHeader);
        record->setHeader(header);
        record->setTimeAxisHeader(timeBase);
        record->setProcessed(false);
        record->setShown(true);
        // Group names are indexed like the headers, entry 0 belonging to the time column, so trace
        // i reads entry i. A missing entry falls back to the column header.
        const QString groupSource =
            mGroupNames.isEmpty() ? columnHeader : (i < mGroupNames.size() ? mGroupNames.at(i) : columnHeader);
        record->setGroupName(groupOf(groupSource));
        record->setNames(columnHeader, columnHeader);
        store(header, record);
        emit dataAvailable(record->getData(), header);
    }
    emit loadedComplete();
}

void MultitraceAnalyzerModel::addTraces(const QVector<QVector<QPointF>>& points, const QVector<DataSeries>& series)
{
    for (int i = 0; i < series.size(); ++i) {
        auto* record = new DataSeries(series.at(i));
        // With fewer vectors than records, value() gives an empty vector instead of reading past
        // the end.
        record->setData(points.value(i));
        record->setProcessed(false);
        record->setShown(true);
        const QString header = uniqueHeader(DataSeries::withAntenna(record->getGroupName(), record->getName()));
        record->setHeader(header);
        store(header, record);
        emit dataAvailable(record->getData(), header);
    }
    emit loadedComplete();
}

void MultitraceAnalyzerModel::addSeries(const DataSeries& result)
{
    const QString group = result.getGroupName();
    const QString text = DataSeries::withAntenna(group, result.getHeader());
    auto* record = new DataSeries;
    record->setGroupName(group);
    record->setNames(result.getSourceName(), result.getName());
    record->setTimeAxisHeader(result.getTimeAxisHeader());
    record->setProcessed(true);
    record->setShown(true);
    record->setData(result.getData());
    const QString header = uniqueHeader(text);
    record->setHeader(header);
    store(header, record);
    emit dataAvailable(record->getData(), text);
    emit resultAdded(header);
    emit loadedComplete();
}

void MultitraceAnalyzerModel::keepColumns(const QList<int>& indexes)
{
    // Goes backwards so that a removal does not shift indexes still to be tested: keeping 0 and 2
    // of four headers removes 3, then 1.
    for (int i = mHeaders.size() - 1; i >= 0; --i) {
        if (!indexes.contains(i))
            mHeaders.removeAt(i);
    }
}

void MultitraceAnalyzerModel::deleteSeries()
{
    // The map is emptied before the records are deleted, so it holds no dangling pointers
    // meanwhile.
    const QList<DataSeries*> records = mSeries.values();
    mSeries.clear();
    qDeleteAll(records);
}

void MultitraceAnalyzerModel::clear()
{
    mHeaders.clear();
    deleteSeries();
    mGroupNames.clear();
}
