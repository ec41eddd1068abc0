#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <hdf5.h>

#include <functional>

#include "pluginframework/AbstractProcessor.h"
#include "pluginframework/SpikeRecords.h"

class Hdf5Reader;

// The loader of the behaviour analyzer: reads the chosen columns of a trace CSV file, or the
// chosen members of a recording's or an analysis data file, on the plug-in's worker thread.
// Reached only by queued calls of its methods by name; answers with one finishedLoading.
//
// Files are opened here without any message: the module has checked a data file's type on
// the GUI thread (where its messages belong) before asking for the load.
class BehaviorProcessor : public AbstractProcessor
{
    Q_OBJECT

public:
    explicit BehaviorProcessor(QObject* parent = nullptr);

    // columnIdxList: 0 (the time column) first, then the chosen columns in increasing order.
    Q_INVOKABLE void loadData(QString path, QList<int> columnIdxList);
    // headers: source group (or "Traces" in an analysis file) -> chosen member.
    Q_INVOKABLE void loadDataH5(QString path, HeaderMap headers);

    static const QString loadingText;

signals:
    // One point vector per trace (x the time, y the value). names: the name of each trace of
    // a data-file load, in the same order; empty for a CSV load, whose names the module read
    // from the file's header.
    void finishedLoading(QVector<QVector<QPointF>> data, QStringList names);
    // Members of a data file that were left out because their time values cannot be read
    // ("group/member").
    void membersSkipped(QStringList members);
    // What else a data-file load left out of what the file names or the user chose, one line
    // each ("<trace>: <why>"): the rest was loaded.
    void partsNotLoaded(QStringList lines);

private:
    struct Loaded
    {
        QVector<QVector<QPointF>> traces;
        QStringList names;
        QStringList skipped;
        QStringList lost;
        // Why the file was refused: a dataset over the read ceiling, a CSV cell that is no
        // number. Nothing is loaded then.
        QString refusal;
    };
    void loadRecording(hid_t file, const HeaderMap& headers, Loaded& out);
    void loadAnalysisTraces(hid_t file, const HeaderMap& headers, Loaded& out);
    // The trace of one value dataset on the given times: one point per pair, no more.
    // The points of a trace; a cut to the shorter of times and values is noted in out.lost.
    static QVector<QPointF> traceOf(const QString& name, const QVector<double>& times, const QVector<double>& values,
                                    Loaded& out);
    // The whole dataset, sized against the read ceiling (Hdf5Reader::readableElements);
    // one over it is not read and sets out.refusal.
    static QVector<double> readColumn(Hdf5Reader& reader, const QString& name, hid_t group, Loaded& out);
    // An analysis trace's times: the dataset its "Time Axis Header" names, in the time group of
    // that name under /Traces (whose only dataset older files left unnamed after it), else in the
    // shared /Traces/Time(s), which holds every further axis ("Time(s)_1", ...).
    static QVector<double> analysisTimes(Hdf5Reader& reader, hid_t traces, const QString& axis, Loaded& out);
    // Each dataset of member as a trace on times, named "<prefix>/<dataset>" in messages and
    // nameOf(dataset) in out.names; one without readable values is noted in out.lost. Every
    // dataset read counts one of total in the progress.
    void readDatasets(Hdf5Reader& reader, hid_t member, const QString& prefix, const QStringList& datasets,
                      const QVector<double>& times, const std::function<QString(const QString&)>& nameOf, int& done,
                      int total, Loaded& out);
    void finish(const QString& path, Loaded& out);
};
