/*
 * Runs a trace calculation on one data file or on traces already in memory, leaving the arithmetic
 * to compute. For a file, standardProcess resets the per-file state, lists the trace groups, lets
 * the loader push them into the model and hands the model's map to compute; saveResults then adds
 * the named results to that same model and writes them under an unused path. mIsLoading,
 * mIsResultValid and mWrittenPath carry the outcome from step to step, so beginFileProcessing must
 * come before the load. For traces in memory, standardRun copies the caller's data in, computes
 * and copies it back.
 */
#include "pluginframework/TracesOperation.h"

#include "common/FreeNames.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/HDF5Manager.h"
#include "datafile/Hdf5Errors.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "pluginframework/MultitraceProcessor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QListWidget>
#include <QSet>
#include <QThread>
#include <QWidget>

namespace {
const QString kTracesGroup = QStringLiteral("Traces");
const QString kTimeHeader = QStringLiteral("Time(s)");
const QString kTimeMarker = QStringLiteral("Time");
const QString kOrvexSuffix = QStringLiteral("orvex");
// These five tags go out as the second argument of sendErrorFile, beside the path of the input
// concerned.
const QString kHeaderTag = QStringLiteral("header");
const QString kRenamedTag = QStringLiteral("renamed");
const QString kUnnamedTag = QStringLiteral("unnamed");
const QString kUnsavedTag = QStringLiteral("unsaved");
const QString kNoTraceTag = QStringLiteral("notrace");

// An analysis file opened read-only in one go and without a word: an unreadable file or
// one of another type is a "header" report of the batch, not a message box per file. As
// every analysis file, it is opened as the file checker hands it back.
class QuietAnalysisFile : public HDF5Manager
{
public:
    bool open(const QString& path)
    {
        if (path.isEmpty())
            return false;
        // Both guards live until the function returns, so they cover the open as well as the type
        // check, which is made only after a successful open.
        FileMessagesHeld held;
        hdf5errors::QuietErrors quiet;
        return openAnalysisFile(path) && getFileType() == nsHDF5::Analysis;
    }
};
} // namespace

// The model is a child of this object and is deleted with it; the processor gets no parent, which
// is why the destructor deletes it by hand.
TracesOperation::TracesOperation(QObject* parent)
    : Operation(parent), mModel(new MultitraceAnalyzerModel(this)), mProcessor(new MultitraceProcessor)
{
    connect(mProcessor, &AbstractProcessor::reportProgress, this, &Operation::reportProgress);
}

TracesOperation::~TracesOperation()
{
    delete mProcessor;
}

void TracesOperation::releaseWidget(QWidget* widget)
{
    if (!widget)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    // A widget may only be destroyed on the GUI thread. Without an application there is no event
    // loop to carry out a deferred deletion, so the widget is deleted directly then.
    if (!app || QThread::currentThread() == app->thread())
        delete widget;
    else
        widget->deleteLater();
}

void TracesOperation::connectLoader(bool csvToo)
{
    // With a direct connection the slot runs inside the emit, on the emitting thread. A queued one
    // would leave mIsLoading set when the loader returns, and standardProcess would take a good
    // file for one that delivered nothing.
    connect(mModel, &MultitraceAnalyzerModel::loadedComplete, this, &TracesOperation::loadedComplete,
            Qt::DirectConnection);
    connect(mProcessor, qOverload<QVector<QVector<QPointF>>, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading),
            this, qOverload<QVector<QVector<QPointF>>, QVector<DataSeries>>(&TracesOperation::onFinishedLoading),
            Qt::DirectConnection);
    if (csvToo)
        connect(mProcessor, qOverload<QVector<QVector<QPointF>>>(&MultitraceProcessor::finishedLoading), this,
                qOverload<QVector<QVector<QPointF>>>(&TracesOperation::onFinishedLoading), Qt::DirectConnection);
}

void TracesOperation::setAvailableHeaders(const QStringList& headers, double longestTraceTime)
{
    mLongestTraceTime = longestTraceTime;
    mTracesToProcess = headers;
}

QString TracesOperation::resultHeaderFor(const QString& header) const
{
    // Both values go into a single arg call, so a "%1" or "%2" inside a header stays as text and
    // is not replaced by the suffix.
    return QStringLiteral("%1 %2").arg(header, mSuffix);
}

void TracesOperation::announceResultHeaders(const QStringList& chosen)
{
    QStringList names;
    names.reserve(chosen.size());
    for (const QString& header : chosen)
        names << resultHeaderFor(header);
    mResultHeaders = names;
    emit resultHeadersChanged(mResultHeaders);
}

void TracesOperation::offerHeaders(QListWidget* list) const
{
    list->clear();
    for (const QString& header : qAsConst(mTracesToProcess)) {
        if (!header.isEmpty() && header != QLatin1String("\n"))
            list->addItem(header);
    }
    list->setCurrentRow(0);
}

void TracesOperation::setOfferedHeaders(QListWidget* list, const QStringList& headers)
{
    mTracesToProcess = headers;
    list->clear();
    list->addItems(headers);
}

void TracesOperation::takeChosenTraces(const QListWidget* list)
{
    const QStringList chosen = chosenHeaders(list);
    // The indexes are places in the shortened list, not rows of the widget: choosing rows 1 and 4
    // appends 0 and 1, because mTracesToProcess holds just the chosen headers from here on.
    for (int i = 0; i < chosen.size(); ++i)
        mSelectedIndexes << i;
    mTracesToProcess = chosen;
}

void TracesOperation::announceChosenHeaders(const QListWidget* list)
{
    mSelectedHeaders = chosenHeaders(list);
    announceResultHeaders(mSelectedHeaders);
}

QStringList TracesOperation::chosenHeaders(const QListWidget* list)
{
    QStringList texts;
    for (const QListWidgetItem* item : list->selectedItems())
        texts << item->text();
    return texts;
}

void TracesOperation::cancel()
{
    Operation::cancel();
    mProcessor->cancel();
}

void TracesOperation::loadedComplete()
{
    mIsLoading.store(false);
}

void TracesOperation::onFinishedLoading(QVector<QVector<QPointF>> data)
{
    // The old series go first, so the model holds the traces of one load and takeLoadedData cannot
    // pick up those of the previous file.
    mModel->deleteSeries();
    mModel->setLoadedData(data);
}

void TracesOperation::onFinishedLoading(QVector<QVector<QPointF>> data, QVector<DataSeries> serie)
{
    mModel->deleteSeries();
    mModel->setLoadedData(data, serie);
}

bool TracesOperation::isDataFile(const QString& path)
{
    // Only the part after the last dot counts, and case matters: "x.orvex" passes, "x.orvex.tif"
    // does not.
    return QFileInfo(path).suffix().contains(kOrvexSuffix);
}

void TracesOperation::beginFileProcessing(const QString& path)
{
    mIsFromFile = true;
    mIsResultValid = true;
    mWrittenPath.clear();
    // A fresh operationData keeps headers, series and suffix of the previous file out of this run.
    mData = operationData();
    mData.filePath = path;
    // Set before the load begins, since loadedComplete clears it during the loader's call; set
    // afterwards, it would never be cleared.
    mIsLoading.store(true);
}

void TracesOperation::standardProcess(QString& path)
{
    // Other files are passed over without a report, and path stays as it is.
    if (!isDataFile(path))
        return;
    beginFileProcessing(path);
    loadTraces(path, mSelectedHeaders);
    // Asked before the mIsLoading test, because a canceled load may also have delivered nothing
    // and must not be reported as a header error.
    if (isCanceled()) {
        mIsLoading.store(false);
        return;
    }
    if (mIsLoading.load()) {
        // The loader delivered nothing: it was busy, or the file could not be read.
        mIsLoading.store(false);
        reportHeaderError(path);
    }
    // Covers both the failure reported just above and the one loadTraces reported itself; the
    // latter clears mIsLoading, so a file gets one report and not two.
    if (!mIsResultValid) {
        mModel->clear();
        return;
    }
    if (!takeLoadedData()) {
        // Groups without traces: nothing of what was chosen is there, or nothing at all.
        if (!mSelectedHeaders.isEmpty())
            reportHeaderError(path);
        else
            reportNoTrace(path);
        mModel->clear();
        return;
    }
    compute(mData.dataMap);
    if (isCanceled())
        return;
    // mWrittenPath is filled by saveResults within compute. If it is empty, path keeps naming the
    // input, and the next step goes on with that.
    if (mIsResultValid && !mWrittenPath.isEmpty()) {
        // Must run before the assignment below, while path still names the input that was
        // consumed.
        removeIntermediateFile(path);
        path = mWrittenPath;
    }
    // Let go of the map before the model that supplied it is cleared, so mData keeps no reference
    // to traces of a finished file.
    mData.dataMap = nullptr;
    mModel->clear();
}

void TracesOperation::standardRun(operationData& data)
{
    mIsFromFile = false;
    // compute works on mData, not on its argument's owner, so the caller's data is copied in here
    // and the headers, series and suffix are copied back at the end.
    mData = data;
    compute(data.dataMap);
    dropUnnamedResults();
    data = mData;
}

void TracesOperation::dropUnnamedResults()
{
    // Series and headers belong together by index, so the surplus is at the end: 3 series with 2
    // headers give extra = 1, and the series are cut to 2. Fewer series than headers is left
    // alone.
    const int extra = mData.series.size() - mData.headers.size();
    if (extra <= 0)
        return;
    qWarning() << Q_FUNC_INFO << extra << "result(s) without a header dropped";
    mData.series.resize(mData.headers.size());
    if (mIsFromFile)
        emit sendErrorFile(mData.filePath, kUnnamedTag);
}

// An empty wanted list gives true, so a run without chosen headers passes the check in loadTraces
// as long as the file has a trace group.
bool TracesOperation::containsAll(const QStringList& names, const QStringList& wanted)
{
    for (const QString& w : wanted) {
        if (!names.contains(w))
            return false;
    }
    return true;
}

QStringList TracesOperation::readTraceGroupNames(const QString& path) const
{
    QuietAnalysisFile manager;
    if (!manager.open(path))
        return {};
    const hid_t traces = manager.openGroup(kTracesGroup);
    if (traces < 0)
        return {};
    const QStringList names = manager.getGroupNames(traces);
    // The id from openGroup has to be closed by the caller, and the names are read before that
    // because they are looked up through it.
    H5Gclose(traces);
    return names;
}

QStringList TracesOperation::readTraceDatasetNames(const QString& path, bool analysisFile) const
{
    QuietAnalysisFile manager;
    if (analysisFile) {
        if (!manager.open(path))
            return {};
    } else if (!manager.openDataFile(path, nsHDF5::AnyDevice)) {
        return {};
    }
    return traceMemberNames(manager);
}

QStringList TracesOperation::traceMemberNames(HDF5Manager& manager)
{
    const hid_t traces = manager.openGroup(kTracesGroup);
    if (traces < 0)
        return {};
    QStringList names;
    for (const QString& groupName : manager.getGroupNames(traces)) {
        const hid_t group = manager.openSubGroup(groupName, traces);
        // A group that cannot be opened is skipped, and the names of the other groups are still
        // collected.
        if (group < 0)
            continue;
        names += manager.getMemberNames(group);
        H5Gclose(group);
    }
    H5Gclose(traces);
    return names;
}

void TracesOperation::loadTraces(const QString& path, const QStringList& wanted)
{
    const QStringList names = readTraceGroupNames(path);
    // The wanted headers may name the groups or the traces inside them; the load is by group.
    const bool ok = containsAll(names, wanted) || containsAll(readTraceDatasetNames(path, true), wanted);
    if (names.isEmpty() || !ok) {
        reportHeaderError(path);
        mIsResultValid = false;
        mIsLoading.store(false);
        return;
    }
    loadGroups(path, names);
}

void TracesOperation::loadTraces(const QString& path)
{
    const QStringList names = readTraceGroupNames(path);
    // Without groups the loader is not called and mIsLoading keeps its value, which is how a
    // caller can tell that nothing was loaded.
    if (!names.isEmpty())
        loadGroups(path, names);
}

void TracesOperation::loadGroups(const QString& path, const QStringList& names)
{
    HeaderMap headers;
    for (const QString& name : names)
        addHeader(headers, kTracesGroup, name);
    // Direct call on this thread; the traces reach the model before it returns.
    mProcessor->loadTraceDatafromAnalysis(path, headers);
}

bool TracesOperation::takeLoadedData()
{
    DataSeries::DataMapPtr map = mModel->getHeaderMap();
    if (map->isEmpty())
        return false;
    mData.dataMap = map;
    return true;
}

bool TracesOperation::checkSelectedHeaders(DataSeries::DataMapPtr traces)
{
    // Stops at the first missing header, so a file is reported once however many are absent. With
    // no headers the result is true, even for a null map.
    for (const QString& header : qAsConst(mData.headers)) {
        if (!traces || !traces->contains(header)) {
            if (mIsFromFile) {
                reportHeaderError(mData.filePath);
            } else {
                mIsResultValid = false;
                qWarning() << Q_FUNC_INFO << "no trace" << header;
            }
            return false;
        }
    }
    return true;
}

void TracesOperation::reportHeaderError(const QString& path)
{
    mIsResultValid = false;
    emit sendErrorFile(path, kHeaderTag);
}

void TracesOperation::reportBusy(const QString& message)
{
    reportStarted(message);
    emit reportProgress(message, -1);
}

void TracesOperation::reportRenamed(const QString& path)
{
    emit sendErrorFile(path, kRenamedTag);
}

void TracesOperation::reportUnsaved(const QString& path)
{
    emit sendErrorFile(path, kUnsavedTag);
}

void TracesOperation::reportNoTrace(const QString& path)
{
    qWarning().noquote() << "No trace read from" << path;
    mIsResultValid = false;
    emit sendErrorFile(path, kNoTraceTag);
}

bool TracesOperation::hasPoints(const DataSeries::DataMapPtr& traces)
{
    if (!traces)
        return false;
    // Null entries are passed over, and one trace with a point is enough.
    for (auto it = traces->cbegin(); it != traces->cend(); ++it) {
        if (it.value() && it.value()->size() > 0)
            return true;
    }
    return false;
}

QString TracesOperation::withoutLastSuffix(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // QFileInfo gives an empty suffix both for "x" and for "x."; only the second has a dot to
    // remove, so "x" is returned unchanged.
    if (suffix.isEmpty() && !info.fileName().endsWith(QLatin1Char('.')))
        return path;
    // The extra 1 is the dot: "a.b/x.orvex" loses 5 + 1 characters and becomes "a.b/x". The cut is
    // made on the whole path, so the directory is kept.
    return path.left(path.size() - suffix.size() - 1);
}

QString TracesOperation::resultFileName(const QString& path) const
{
    // A path that is no data file keeps its suffix: with the result name "Decimation", "x.orvex"
    // gives "x_Decimation.orvex" and "x.tif" gives "x.tif_Decimation.orvex".
    const QString base = isDataFile(path) ? withoutLastSuffix(path) : path;
    return QStringLiteral("%1_%2.orvex").arg(base, mData.suffix);
}

QStringList TracesOperation::nameResults(const QVector<DataSeries>& results, const QStringList& headers,
                                         const QString& resultName)
{
    QStringList names;
    int dropped = 0;
    for (int i = 0; i < results.size(); ++i) {
        // An empty result is skipped but still uses up its index, so the results after it stay
        // matched to their own headers. It does not count as dropped either.
        if (results.at(i).size() == 0)
            continue;
        if (i >= headers.size()) {
            ++dropped;
            continue;
        }
        const QString name = QStringLiteral("%1 %2").arg(headers.at(i), resultName);
        // A copy is renamed, which leaves the caller's series under their old names.
        DataSeries result(results.at(i));
        result.setHeader(name);
        result.setNames(name, name);
        if (result.getTimeAxisHeader().isEmpty()) {
            // A result on a time base of its own (decimation) gets a time axis of its own,
            // named after its input's so that results of one input base share theirs. The
            // name keeps "Time", which marks time axes for the header lists.
            const DataSeries* input = mData.dataMap ? mData.dataMap->value(headers.at(i), nullptr) : nullptr;
            // For a result name "Decimation", an input axis "Time(s)" becomes "Time(s) Decimation"
            // and an axis "Clock" becomes "Time(s) Clock Decimation". Without an input axis, the
            // result "A Decimation" gets "Time(s) A Decimation".
            QString axis = input ? input->getTimeAxisHeader() : QString();
            if (axis.isEmpty())
                axis = QStringLiteral("%1 %2").arg(kTimeHeader, name);
            else
                axis = QStringLiteral("%1 %2")
                           .arg(axis.contains(kTimeMarker) ? axis : QStringLiteral("%1 %2").arg(kTimeHeader, axis),
                                resultName);
            result.setTimeAxisHeader(axis);
        }
        // The key the model stores it under (it makes names unique and may prefix a group).
        const QStringList before = mModel->getHeaders();
        mModel->addDataSeries(result);
        const QSet<QString> known(before.cbegin(), before.cend());
        for (const QString& key : mModel->getHeaders()) {
            if (!known.contains(key)) {
                names << key;
                break;
            }
        }
    }
    if (dropped > 0) {
        qWarning() << Q_FUNC_INFO << dropped << "result(s) without a header not saved";
        if (mIsFromFile)
            emit sendErrorFile(mData.filePath, kUnnamedTag);
    }
    return names;
}

void TracesOperation::saveResults()
{
    // Cleared first, so that the early returns below cannot leave the path of an earlier file for
    // standardProcess to pass on.
    mWrittenPath.clear();
    mIsLoading.store(true);
    const QStringList names = nameResults(mData.series, mData.headers, mData.suffix);
    // The model took every result on this thread (or there was none to take).
    mIsLoading.store(false);
    DataSeries::DataMapPtr map = mModel->getHeaderMap();
    if (map->isEmpty() || names.isEmpty())
        return;
    // Replaced only after nameResults, which still looks up the input traces' time axes in the old
    // map.
    mData.dataMap = map;
    if (isCanceled())
        return;
    writeResultFile(map, names);
}

void TracesOperation::writeResultFile(DataSeries::DataMapPtr map, const QStringList& names)
{
    const QString path = writeToFreeName(resultFileName(mData.filePath), mData.filePath,
                                         [&](const QString& free) { mProcessor->saveDataHdf5(free, map, names); });
    if (!path.isEmpty())
        mWrittenPath = path;
}

QString TracesOperation::writeToFreeName(const QString& intended, const QString& input,
                                         const std::function<void(const QString& path)>& write)
{
    const QString path = freeNames::firstUnused(intended);
    if (!path.isEmpty())
        write(path);
    // The write callback returns nothing, so the file's existence is the test of success. It is
    // conclusive because the name was unused before the call. An empty path means that no free
    // name was found and write was not called.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        reportUnsaved(input);
        return QString();
    }
    if (path != intended)
        reportRenamed(input);
    return path;
}
