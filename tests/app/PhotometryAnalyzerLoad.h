#pragma once

// The photometry analyzer's reading of a data file, as a user opens one in it: its module (without
// its plug-in scan) gives the file's tree, every trace of it is chosen, and the analyzer's loader
// reads them. Shared by the program tests that read a recording back through the analyzer.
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
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TraceAnalyzerCsv.h"

namespace analyzerload
{
using traceanalyzercsv::PhotometryModule;
using traceanalyzercsv::Traces;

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

} // namespace analyzerload
