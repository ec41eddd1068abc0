#pragma once

// A CSV file opened by both trace analyzers' readers as their modules do it: the columns each
// chooser offers, all chosen, loaded by the analyzer's own loader. What the loaders said (a
// refusal, a warning) is returned beside the traces. Tests linking these readers take
// orvex_ethoscan_analyzer besides orvex_app.

#include <QCoreApplication>
#include <QList>
#include <QPointF>
#include <QSignalSpy>
#include <QStringList>
#include <QVector>

#include "pluginframework/MultitraceAnalyzerModule.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"
#include "plugins/Ethoscan/analyzer/Ethoscan.h"
#include "tests/support/ScriptedPrompt.h"

namespace traceanalyzercsv
{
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
    registerPluginFrameworkMetaTypes();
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
    registerPluginFrameworkMetaTypes();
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
} // namespace traceanalyzercsv
