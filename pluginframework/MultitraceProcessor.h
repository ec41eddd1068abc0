#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include "pluginframework/AbstractProcessor.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/SpikeRecords.h"

#include <hdf5.h>
#include <opencv2/core.hpp>

class HDF5Manager;
class Hdf5Reader;

// The worker of the trace analyzers: loads traces from CSV and data files, rasters and
// spike-finding results from data files, and saves traces as CSV or analysis files.
// Lives in its own thread (AbstractAnalysisPlugin::setProcessor); its job methods are
// invoked by name with a queued connection and answer with signals. A busy worker drops
// new requests; cancel is honoured between lines.
class MultitraceProcessor : public AbstractProcessor
{
    Q_OBJECT

public:
    MultitraceProcessor();
    ~MultitraceProcessor() override;

    // Reads a CSV file: the first line (and the second when the first cell holds no "Time")
    // is a header; column 0 is the time in seconds. columnIdxList[0] stands for the time
    // column; every further entry selects one column, giving one point list (in that
    // order). Empty cells and rows with a negative time give no point; a time or value
    // cell read that is no number refuses the file with its line number (the loader's
    // message; nothing is emitted).
    Q_INVOKABLE void loadData(QString path, QList<int> columnIdxList);
    // The same with the number of header lines (1 or 2) decided by the caller, for a
    // caller that told them apart by a rule of its own.
    void loadDataWithHeaderLines(const QString& path, const QList<int>& columnIdxList, int headerLines);
    // The lines of several CSV files read as one file, in the order of the list (each
    // file's header line(s) skipped): one point list per data column (column 1 first).
    Q_INVOKABLE void loadInterleavedData(QStringList files);
    // Writes the traces named by headers (keys of the map) as CSV: one "Time(s)" column per
    // time base followed by its traces when the traces of each time base have equal
    // lengths; otherwise one merged time column with a row per distinct time (times equal
    // to 9 decimals share a row) and empty cells where a trace has no sample.
    Q_INVOKABLE void saveData(QString filename, DataSeries::DataMapPtr data, QStringList headers);
    // Writes the traces as an analysis data file: /Traces/<sourceName>/<name> holds the
    // values (group attribute "Time Axis Header"), /Traces/Time(s)/<timeAxisHeader> the
    // times of the first trace of each time base. A trace whose times differ from its time
    // base's gets a time group /Traces/<name> of its own holding the dataset <name>, which
    // its group's "Time Axis Header" names. A file that cannot be created is said by the
    // data-file layer and nothing is written.
    Q_INVOKABLE void saveDataHdf5(QString filename, DataSeries::DataMapPtr data, QStringList headers);
    // Reads the traces named under the key "Traces" (groups under /Traces; names holding
    // "time(s)" are skipped) of an analysis file. Every buffer is sized from its dataset: a
    // value dataset shorter than its times gives only as many points as it holds.
    Q_INVOKABLE void loadTraceDatafromAnalysis(QString filename, HeaderMap headers);
    // Reads the traces of an acquisition file: each key names a source under /Traces, its
    // values trace groups of that source, every dataset of which is one trace on the
    // source's time dataset named by the group's "Time Axis Header".
    Q_INVOKABLE void loadTraceDatafromHdf5(QString filename, HeaderMap headers);
    // Reads rasters (keys containing "Raster") and spike-finding results (key
    // "SpikeResults") of any data file; other keys are ignored. No type check, no message:
    // a file that cannot be opened gives nothing. A dataset of any of these readers over the
    // read ceiling (Hdf5Reader::readableElements) refuses the file with the loader's message.
    Q_INVOKABLE void loadDataH5(QString path, HeaderMap headers);
    // The same readings for one root group, outside the job contract (no busy check, no
    // progress, no cancel).
    Q_INVOKABLE void loadRastersFromHeaders(QStringList headers, QString rootHeader, QString filename);
    Q_INVOKABLE void loadSpikeResultsFromHeaders(QStringList headers, QString rootHeader, QString filename);

    // Names may hold "/", which separates groups in the file: it is stored as "--".
    static inline const QString pathSeparator = QStringLiteral("/");
    static inline const QString pathSeparatorEscape = QStringLiteral("--");
    static inline const QString rasterGroupKey = QStringLiteral("Raster");
    static inline const QString spikeResultsGroupKey = QStringLiteral("SpikeResults");
    static QString escapeName(const QString& name);
    static QString unescapeName(const QString& name);

    static QString formatNumber(double value) { return QString::number(value, 'g', 9); }

signals:
    void finishedLoading(QVector<QVector<double>> data);
    void finishedLoading(QVector<QVector<QPointF>> data);
    void finishedLoading(QVector<QVector<QPointF>> data, QVector<DataSeries> serie);
    // One result set: the results, the n x 2 matrix (time, value) of the trace they belong
    // to, and the trace's name.
    void finishLoadingSpikes(SpikeResultsModel results, cv::Mat data, QString header);
    // One raster: its parts stacked into one column of doubles, and its name as stored.
    void finishLoadingRaster(cv::Mat data, QString name);

private:
    // The traces loaded last came from a data file a demo device made: files saved from them
    // say so too (CSV files have no place for it).
    bool mDemoData = false;
    // Keys into a time dataset named by the trace's time axis; values into a dataset named
    // by the trace, with timeName as the group's "Time Axis Header".
    void writeTrace(HDF5Manager& manager, const DataSeries& trace, hid_t group, const QString& text, bool keys,
                    const QString& timeName = QString());
    // Writes keys as a time axis of its own (or finds one with the same keys among those
    // already in own) and returns its name.
    QString writeOwnTimes(HDF5Manager& manager, const DataSeries& trace, const QVector<double>& keys, hid_t traces,
                          QHash<QString, QVector<double>>* own);
    static hid_t createTraceGroup(HDF5Manager& manager, const QString& sourceName, const QString& timeName,
                                  hid_t traces);
    // Both return why the file was refused (a dataset over the read ceiling), else "", and
    // name in *notLoaded every part asked for that they left out or could not read.
    QString readRasters(Hdf5Reader& reader, hid_t file, const QStringList& headers, const QString& root,
                        QStringList* notLoaded);
    QString readSpikeResults(Hdf5Reader& reader, hid_t file, const QStringList& headers, const QString& root,
                             QStringList* notLoaded);
    using PartReader = QString (MultitraceProcessor::*)(Hdf5Reader&, hid_t, const QStringList&, const QString&,
                                                        QStringList*);
    // Reads one part (rasters or spike results) of an analysis file with read.
    void loadPartFromHeaders(const QStringList& headers, const QString& rootHeader, const QString& filename,
                             PartReader read);
    // Shows the loader's message for a refused file, else what was not loaded, if anything
    // (the rasters and spike sets read have been delivered already).
    static void finishPartLoading(const QString& filename, const QString& refusal, const QStringList& notLoaded);
    // Emits the traces read, or shows the loader's message for a refused file instead; what
    // was not loaded (notLoaded, one line each) is said after the traces are delivered.
    void finishTraceLoading(const QString& filename, const QString& refusal, const QVector<QVector<QPointF>>& points,
                            const QVector<DataSeries>& records, const QStringList& notLoaded = QStringList());
    // Emits the points read, or shows the loader's message for a refused file instead.
    void finishCsvLoading(const QString& path, const QString& refusal, const QVector<QVector<QPointF>>& points);
    void saveMerged(const QString& filename, const QVector<const DataSeries*>& series, const QStringList& names);
};
