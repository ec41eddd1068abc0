#pragma once

// Traces as the program's two trace analyzers load them (the photometry analyzer's module and
// loader, the behaviour analyzer's chooser and loader, each as its module drives it), and the
// independent readings the tests compare them with: plain CSV splitting, the plain HDF5 C API.

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QPointF>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cmath>

#include "pluginframework/DataSeries.h"
#include "pluginframework/MultitraceAnalyzerModule.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/PluginFramework.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"
#include "plugins/Ethoscan/analyzer/Ethoscan.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ScriptedPrompt.h"

namespace tracereading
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

// One column of a CSV as read independently: its filled cells (a cell of spaces is empty).
struct Column
{
    qint64 points = 0;
    qint64 empty = 0;
    double firstTime = 0;
    double lastTime = 0;
    double sum = 0;
};

// The columns after the first, of a file whose first headerLines lines are its header.
inline QVector<Column> csvColumns(const QString& path, int headerLines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QVector<Column> columns;
    int line = 0;
    while (!file.atEnd()) {
        const QList<QByteArray> cells = file.readLine().trimmed().split(',');
        if (line++ < headerLines)
            continue;
        if (columns.size() < cells.size() - 1)
            columns.resize(cells.size() - 1);
        const double time = cells.at(0).toDouble();
        for (int c = 1; c < cells.size(); ++c) {
            Column& column = columns[c - 1];
            if (cells.at(c).trimmed().isEmpty()) {
                ++column.empty;
                continue;
            }
            if (column.points == 0)
                column.firstTime = time;
            column.lastTime = time;
            column.sum += cells.at(c).toDouble();
            ++column.points;
        }
    }
    return columns;
}

// The lines of a CSV before its first line of data (whose first cell is a number).
inline int headerLineCount(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int lines = 0;
    while (!file.atEnd()) {
        bool number = false;
        file.readLine().split(',').value(0).trimmed().toDouble(&number);
        if (number)
            return lines;
        ++lines;
    }
    return lines;
}

inline Column traceFigures(const QVector<QPointF>& trace)
{
    Column figures;
    figures.points = trace.size();
    if (!trace.isEmpty()) {
        figures.firstTime = trace.first().x();
        figures.lastTime = trace.last().x();
    }
    for (const QPointF& p : trace)
        figures.sum += p.y();
    return figures;
}

inline bool sameFigures(const Column& a, const Column& b)
{
    const auto close = [](double x, double y) { return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x)); };
    return a.points == b.points && close(a.firstTime, b.firstTime) && close(a.lastTime, b.lastTime)
           && close(a.sum, b.sum);
}

inline QString figuresText(const Column& c)
{
    return QStringLiteral("%1 points, %2 to %3 s, sum %4").arg(c.points).arg(c.firstTime).arg(c.lastTime).arg(c.sum, 0, 'g', 12);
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

// The photometry analyzer's analysis-file load: its tree, every trace of it chosen.
inline bool photometryAnalysisFile(const QString& path, Traces* points, QVector<DataSeries>* records, QStringList* said)
{
    PhotometryModule module;
    module.initialize();
    ScriptedPrompt prompt;
    const QMap<QString, QStringList> tree = module.headerTree(path, true);
    HeaderMap headers;
    for (const QString& member : tree.value(QStringLiteral("Traces")))
        addHeader(headers, QStringLiteral("Traces"), member);
    MultitraceProcessor loader;
    QSignalSpy done(&loader, qOverload<Traces, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    if (!headers.isEmpty())
        loader.loadTraceDatafromAnalysis(path, headers);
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

// Whether one of the traces holds exactly `points` points (a stream read whole by the reader).
inline bool holdsTraceOf(const Traces& traces, qint64 points)
{
    for (const auto& trace : traces)
        if (trace.size() == points)
            return true;
    return false;
}

// A CSV the program wrote, loaded by both trace analyzers with every column their choosers
// offer: what differs from the independent reading (a column of the file holding at least
// `minimumPoints` values), empty when both load it whole.
inline QString csvWholeInBothAnalyzers(const QString& path, qint64 minimumPoints)
{
    const QVector<Column> columns = csvColumns(path, headerLineCount(path));
    QStringList wrong;
    for (const bool behaviour : {true, false}) {
        QList<int> chosen;
        QStringList said;
        const Traces traces = behaviour ? behaviourCsv(path, &chosen, &said) : photometryCsv(path, &chosen, &said);
        const QString who = behaviour ? QStringLiteral("behaviour analyzer") : QStringLiteral("photometry analyzer");
        if (!said.isEmpty())
            wrong << who + QStringLiteral(" said: ") + said.join(QStringLiteral(" | "));
        if (chosen.size() < 2 || traces.size() != chosen.size() - 1) {
            wrong << QStringLiteral("%1: %2 traces of %3 columns").arg(who).arg(traces.size()).arg(chosen.size());
            continue;
        }
        qint64 most = 0;
        for (int i = 1; i < chosen.size(); ++i) {
            const Column expected = columns.value(chosen.at(i) - 1);
            most = std::max(most, expected.points);
            if (!sameFigures(traceFigures(traces.at(i - 1)), expected))
                wrong << QStringLiteral("%1, column %2: %3, the file holds %4")
                             .arg(who)
                             .arg(chosen.at(i))
                             .arg(figuresText(traceFigures(traces.at(i - 1))), figuresText(expected));
        }
        if (most < minimumPoints)
            wrong << QStringLiteral("%1: no column of %2 values or more").arg(who).arg(minimumPoints);
    }
    return wrong.join(QStringLiteral("; "));
}

// A trace's figures with its missing values (NaN) counted apart from the sum.
struct Figures
{
    qint64 points = 0;
    qint64 missing = 0;
    double firstTime = 0;
    double lastTime = 0;
    double sum = 0;
    bool operator==(const Figures& o) const
    {
        const auto close = [](double x, double y) { return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x)); };
        return points == o.points && missing == o.missing && close(firstTime, o.firstTime)
               && close(lastTime, o.lastTime) && close(sum, o.sum);
    }
    QString text() const
    {
        return QStringLiteral("%1 points (%2 missing), %3 to %4 s, sum %5")
            .arg(points)
            .arg(missing)
            .arg(firstTime)
            .arg(lastTime)
            .arg(sum, 0, 'g', 12);
    }
};

inline Figures figuresOf(const QVector<double>& times, const QVector<double>& values)
{
    Figures f;
    f.points = std::min(times.size(), values.size());
    if (f.points > 0) {
        f.firstTime = times.first();
        f.lastTime = times.at(int(f.points) - 1);
    }
    for (int i = 0; i < f.points; ++i)
        std::isnan(values.at(i)) ? ++f.missing : (f.sum += values.at(i), 0);
    return f;
}

inline Figures figuresOf(const QVector<QPointF>& trace)
{
    QVector<double> times;
    QVector<double> values;
    for (const QPointF& p : trace) {
        times << p.x();
        values << p.y();
    }
    return figuresOf(times, values);
}

// The traces of a recording's data file as stored: under /Traces/<source>/<trace>/<trace>, each
// against its source's one time axis (/Traces/<source>/Time(s)/...), or a pulse generator's.
inline QMap<QString, Figures> storedTraces(const QString& path)
{
    QMap<QString, Figures> traces;
    const hid_t h = raw::open(path);
    if (h < 0)
        return traces;
    // A pulse generator's recording: /Data/<input>/Traces/<input> against /Data/Time(s)/Time(s).
    const bool inputs = raw::exists(h, QStringLiteral("/Data/Time(s)/Time(s)"));
    const QVector<double> inputTimes = inputs ? raw::doubles(h, QStringLiteral("/Data/Time(s)/Time(s)")) : QVector<double>();
    for (const QString& input : inputs ? raw::members(h, QStringLiteral("/Data")) : QStringList())
        if (input != QLatin1String("Time(s)"))
            traces.insert(input, figuresOf(inputTimes, raw::doubles(h, QStringLiteral("/Data/%1/Traces/%1").arg(input))));
    const QStringList sources = raw::exists(h, QStringLiteral("/Traces")) ? raw::members(h, QStringLiteral("/Traces"))
                                                                        : QStringList();
    for (const QString& source : sources) {
        const QString group = QStringLiteral("/Traces/") + source;
        const QStringList axis = raw::datasetsUnder(h, group + QStringLiteral("/Time(s)"));
        const QVector<double> times = raw::doubles(h, axis.value(0));
        for (const QString& trace : raw::members(h, group))
            if (trace != QLatin1String("Time(s)"))
                for (const QString& dataset : raw::datasetsUnder(h, group + QLatin1Char('/') + trace))
                    traces.insert(dataset, figuresOf(times, raw::doubles(h, dataset)));
    }
    H5Fclose(h);
    return traces;
}

// Every stored trace found once among the loaded ones, by its figures; what is not, said.
inline QStringList unmatched(QMap<QString, Figures> stored, const Traces& loaded)
{
    QStringList missing;
    for (const QVector<QPointF>& trace : loaded) {
        const Figures f = figuresOf(trace);
        auto it = std::find(stored.begin(), stored.end(), f);
        if (it == stored.end())
            missing << QStringLiteral("loaded: ") + f.text();
        else
            stored.erase(it);
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        missing << QStringLiteral("not loaded: %1, %2").arg(it.key(), it.value().text());
    return missing;
}

// A data file the program wrote, loaded by both trace analyzers with every trace their trees
// offer: what differs from the plain HDF5 C API's reading (at least `minimumTraces` stored),
// empty when both load every trace whole.
inline QString dataFileWholeInBothAnalyzers(const QString& path, int minimumTraces)
{
    const QMap<QString, Figures> stored = storedTraces(path);
    if (stored.size() < minimumTraces)
        return QStringLiteral("%1 traces stored: %2").arg(stored.size()).arg(QStringList(stored.keys()).join(QStringLiteral(", ")));
    QStringList wrong;
    Traces points;
    QVector<DataSeries> records;
    QStringList said;
    if (!photometryDataFile(path, &points, &records, &said))
        wrong << QStringLiteral("the photometry analyzer loaded nothing");
    wrong << unmatched(stored, points).replaceInStrings(QRegularExpression(QStringLiteral("^")), QStringLiteral("photometry analyzer, "));
    QStringList names;
    const Traces behaviour = behaviourDataFile(path, &names, &said);
    wrong << unmatched(stored, behaviour).replaceInStrings(QRegularExpression(QStringLiteral("^")), QStringLiteral("behaviour analyzer, "));
    if (!said.isEmpty())
        wrong << QStringLiteral("said: ") + said.join(QStringLiteral(" | "));
    return wrong.join(QStringLiteral("; "));
}
} // namespace tracereading
