#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

#include "pluginframework/DataSeries.h"
#include "pluginframework/Operation.h"

class HDF5Manager;
class MultitraceAnalyzerModel;
class MultitraceProcessor;
class QListWidget;

// Base of every operation on traces (filter, arithmetic, decimation, ΔF/F0, conversion,
// artifact removal). A trace plug-in makes one per button press; the analyzer's operation
// queue runs it on traces in memory (run) or, in a batch, once per data file (process).
//
// A file run loads every trace group of the file into the operation's own model, checks
// the chosen headers, lets the concrete operation compute, and writes the results into a
// new analysis file beside the input, "<input name>_<result name>.orvex". A result named
// after its input header and the result name ("A Decimation") is stored under that name,
// and the same name is what the operation announces to the next step of a workflow.
//
// Threads: the operation, its form, model and loader are made on the GUI thread; process
// and run execute on a worker of the queue. The loader is called directly on the worker
// and hands its traces to the model on that same thread (direct connections), so a run
// never depends on the GUI event loop: a load that delivers nothing (loader busy, file
// unreadable or of another type) is known as soon as the call returns, and the file ends
// with its "header" report. The GUI thread leaves the model alone while a run is active.
//
// Outputs never replace a file: when the intended name is taken, the next free name
// ("<name>_1.orvex", ...) is used and reported for the input with the tag "renamed".
class TracesOperation : public Operation
{
    Q_OBJECT

public:
    explicit TracesOperation(QObject* parent = nullptr);
    ~TracesOperation() override;

    // The standard sequences (standardProcess, standardRun), which an operation with its own
    // overrides, and the direct run's form for the batch dialog too.
    void process(QString& path) override { standardProcess(path); }
    void run(operationData& data) override { standardRun(data); }
    QWidget* batchOptionsWidget() override { return optionsWidget(); }
    void readOptions() override {}

    // The calculation on the loaded traces; fills mData's headers, series and suffix, and
    // saves the results through saveResults when the run came from a file.
    virtual void compute(DataSeries::DataMapPtr traces) = 0;

    QStringList resultHeaders() const { return mResultHeaders; }
    QStringList selectedHeaders() const { return mSelectedHeaders; }
    Q_INVOKABLE QStringList tracesToProcess() const { return mTracesToProcess; }
    QList<int> selectedIndexes() const { return mSelectedIndexes; }
    // The headers offered for selection and the end time (seconds) of the longest trace.
    Q_INVOKABLE void setAvailableHeaders(const QStringList& headers, double longestTraceTime);
    double longestTraceTime() const { return mLongestTraceTime; }

    // The name a result of the trace under header is stored, shown and announced under:
    // the header, a blank and the operation's result name.
    QString resultHeaderFor(const QString& header) const;

    // The path without the last suffix of its file name ("a.b/x.orvex" -> "a.b/x").
    static QString withoutLastSuffix(const QString& path);

    // The members of every trace group under "Traces" of the file the manager has open, group
    // by group; empty without that group.
    static QStringList traceMemberNames(HDF5Manager& manager);

    // Sets the operation's and the loader's canceled flags.
    Q_INVOKABLE void cancel();

public slots:
    // The headers the operation may offer in its options: the headers of the batch's files
    // for the first step, the previous step's result headers for the others.
    virtual void setHeaders(QStringList headers) = 0;

signals:
    void finishCalculation(DataSeries result);
    void finishedProcessing(QVector<DataSeries> data, QStringList selectedHeaders, QString tag);
    void resultHeadersChanged(QStringList resultHeaders);

protected slots:
    void loadedComplete();

private slots:
    void onFinishedLoading(QVector<QVector<QPointF>> data);
    void onFinishedLoading(QVector<QVector<QPointF>> data, QVector<DataSeries> serie);

protected:
    // Deletes an operation's own options widget: at once on the GUI thread (or without an
    // application), else by the GUI thread's loop. A dialog hands the widget back when it
    // closes, and the last owner may let go of the operation on a worker thread.
    static void releaseWidget(QWidget* widget);

    // The connections every concrete constructor makes: the model's loadedComplete and the
    // loader's finishedLoading (both forms when csvToo) to this operation, direct, so the
    // hand-over happens on the thread that called the loader.
    void connectLoader(bool csvToo);

    // The standard sequences of the filter, arithmetic, decimation and ΔF/F0 operations.
    // standardProcess leaves path unchanged unless a result file was written, which then
    // replaces it (and the consumed intermediate input is removed).
    void standardProcess(QString& path);
    void standardRun(operationData& data);

    static bool isDataFile(const QString& path);
    void beginFileProcessing(const QString& path);
    // Starts loading every trace group of the file, after checking that it holds the wanted
    // headers (as group names or as names of traces inside the groups). Returns when the
    // loader is done: mIsLoading is still set when it delivered nothing.
    void loadTraces(const QString& path, const QStringList& wanted);
    // The same without a header check (the conversion's form).
    void loadTraces(const QString& path);
    // Loads the named trace groups of the file.
    void loadGroups(const QString& path, const QStringList& names);
    QStringList readTraceGroupNames(const QString& path) const;
    QStringList readTraceDatasetNames(const QString& path, bool analysisFile) const;
    static bool containsAll(const QStringList& names, const QStringList& wanted);
    bool takeLoadedData();
    bool checkSelectedHeaders(DataSeries::DataMapPtr traces);
    void reportHeaderError(const QString& path);
    void reportBusy(const QString& message);
    // Names the results, hands them to the model and writes them to a free result path.
    void saveResults();
    // Writes the traces of map under names to the result path, or the next free name told as
    // renamed, which becomes mWrittenPath; a file not written is told.
    void writeResultFile(DataSeries::DataMapPtr map, const QStringList& names);
    // Has write make the file intended, or the next free name when that is taken (told as
    // renamed for input); a file not written is told for input. The path written, else empty.
    QString writeToFreeName(const QString& intended, const QString& input,
                            const std::function<void(const QString& path)>& write);
    // Adds every result with points to the model under "<header> <resultName>" and returns
    // the model's keys of the added results. Results beyond the headers are dropped.
    QStringList nameResults(const QVector<DataSeries>& results, const QStringList& headers,
                            const QString& resultName);
    // "<input without its last suffix>_<result name>.orvex", beside the input.
    QString resultFileName(const QString& path) const;
    // mResultHeaders from the chosen headers by resultHeaderFor; announces them.
    void announceResultHeaders(const QStringList& chosen);

    // The steps of a form whose list of headers chooses the traces. offerHeaders shows the
    // offered headers (empty entries and "\n" left out) with row 0 current; setOfferedHeaders
    // takes new headers to offer and shows them as they are; takeChosenTraces makes the
    // list's selection the traces to process (their places in it appended to
    // mSelectedIndexes); announceChosenHeaders makes it the selected headers and announces
    // their results.
    void offerHeaders(QListWidget* list) const;
    void setOfferedHeaders(QListWidget* list, const QStringList& headers);
    void takeChosenTraces(const QListWidget* list);
    void announceChosenHeaders(const QListWidget* list);
    // The texts of the list's selected items.
    static QStringList chosenHeaders(const QListWidget* list);
    // Reports that the output of the input at path went to a free name (tag "renamed").
    void reportRenamed(const QString& path);
    // Reports that the output of the input at path could not be written (tag "unsaved").
    void reportUnsaved(const QString& path);
    // Reports that the input at path yielded no trace with a point (tag "notrace").
    void reportNoTrace(const QString& path);
    // Whether any trace of traces has a point.
    static bool hasPoints(const DataSeries::DataMapPtr& traces);
    // Drops results beyond the headers of mData and says so.
    void dropUnnamedResults();

    QStringList mSelectedHeaders;
    MultitraceAnalyzerModel* mModel = nullptr;
    MultitraceProcessor* mProcessor = nullptr;
    std::atomic_bool mIsLoading{false};
    bool mIsFromFile = false;
    bool mIsResultValid = false;
    double mLongestTraceTime = 0.0;
    QList<int> mSelectedIndexes;
    QStringList mTracesToProcess;
    QStringList mResultHeaders;
    // The file saveResults wrote for the current input; empty when none was written.
    QString mWrittenPath;
};
