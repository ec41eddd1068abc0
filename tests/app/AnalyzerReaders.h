#pragma once

// A recording opened as a user opens it in the trace analyzers: the photometry analyzer's and
// the behaviour analyzer's loads of a data file or a CSV, every trace they offer chosen.

#include <QCoreApplication>
#include <QMap>
#include <QPointF>
#include <QSignalSpy>
#include <QStringList>
#include <QVector>

#include "pluginframework/DataSeries.h"
#include "pluginframework/MultitraceAnalyzerModule.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/SpikeRecords.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"
#include "plugins/Ethoscan/analyzer/Ethoscan.h"
#include "tests/support/ScriptedPrompt.h"

namespace analyzerreaders {

using Traces = QVector<QVector<QPointF>>;

// The photometry analyzer's module without its plug-in scan: its header reading and tree.
class PhotometryModule : public MultitraceAnalyzerModule
{
public:
    QString name() override { return QStringLiteral("Photometry Analyzer"); }
    bool acceptPlugin(QObject*) override { return false; }
    void onPluginsLoaded() override {}
    void applyAction(QAction*) override {}
};

// The photometry analyzer's data-file load: its tree, every trace of it chosen.
inline bool photometryDataFile(const QString& path, Traces* points, QVector<DataSeries>* records, QStringList* said)
{
    PhotometryModule module;
    module.initialize();
    ScriptedPrompt prompt;
    const QMap<QString, QStringList> tree = module.headerTree(path, false);
    HeaderMap headers;
    // Every trace the user can pick (the time axes are none).
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        for (const QString& member : it.value())
            if (member != QLatin1String("Time(s)"))
                addHeader(headers, it.key(), member);
    MultitraceProcessor loader;
    QSignalSpy done(&loader, qOverload<Traces, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    if (!headers.isEmpty())
        loader.loadTraceDatafromHdf5(path, headers);
    QCoreApplication::processEvents();
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        *said << asked.text;
    if (done.isEmpty())
        return false;
    *points = done.first().at(0).value<Traces>();
    *records = done.first().at(1).value<QVector<DataSeries>>();
    return true;
}

// The behaviour analyzer's data-file load: the traces its chooser offers, all chosen.
inline Traces behaviourDataFile(const QString& path, QStringList* names, QStringList* said)
{
    ScriptedPrompt prompt;
    const QMap<QString, QStringList> choices = Ethoscan::traceChoices(path);
    HeaderMap headers;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it)
        for (const QString& member : it.value())
            if (member != QLatin1String("Time(s)"))
                addHeader(headers, it.key(), member);
    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    if (!headers.isEmpty())
        loader.loadDataH5(path, headers);
    QCoreApplication::processEvents();
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        *said << asked.text;
    if (done.isEmpty())
        return {};
    *names = done.first().at(1).toStringList();
    return done.first().at(0).value<Traces>();
}

// Every column offered by a header, in the loaders' form: 0 (the time), then each named column.
inline QList<int> namedColumns(const QStringList& headers)
{
    QList<int> columns{0};
    for (int k = 1; k < headers.size(); ++k)
        if (!headers.at(k).trimmed().isEmpty())
            columns << k;
    return columns;
}

// The behaviour analyzer's CSV load as its module does it: the columns its chooser offers.
inline Traces behaviourCsv(const QString& path, QList<int>* columns, QStringList* said)
{
    Ethoscan module;
    module.initialize();
    *columns = namedColumns(module.readCsvHeaders(path));
    ScriptedPrompt prompt;
    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    loader.loadData(path, *columns);
    QCoreApplication::processEvents();
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        *said << asked.text;
    return done.isEmpty() ? Traces() : done.first().at(0).value<Traces>();
}

// The photometry analyzer's CSV load as its module does it.
inline Traces photometryCsv(const QString& path, QList<int>* columns, QStringList* said)
{
    PhotometryModule module;
    module.initialize();
    *columns = namedColumns(module.csvHeaders(path));
    ScriptedPrompt prompt;
    MultitraceProcessor loader;
    QSignalSpy done(&loader, qOverload<Traces>(&MultitraceProcessor::finishedLoading));
    loader.loadData(path, *columns);
    QCoreApplication::processEvents();
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        *said << asked.text;
    return done.isEmpty() ? Traces() : done.first().at(0).value<Traces>();
}

// Whether one of the traces holds exactly `points` points (a stream read whole by the reader).
inline bool holdsTraceOf(const Traces& traces, qint64 points)
{
    for (const auto& trace : traces)
        if (trace.size() == points)
            return true;
    return false;
}

} // namespace analyzerreaders
