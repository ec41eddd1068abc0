// Files the program writes (demo recordings made through the main window, the photometry
// analyzer's own save) opened by both trace analyzers' readers, each compared with an
// independent reading of the file (plain CSV splitting, the plain HDF5 C API).

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "app/MainWindow.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "pluginframework/MultitraceAnalyzerModel.h"
#include "console/AbstractConsoleView.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "datafile/SavingProperties.h"
#include "pluginframework/DataSeries.h"
#include "pluginframework/MultitraceAnalyzerModule.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/PluginFramework.h"
#include "pluginframework/SpikeRecords.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"
#include "plugins/Ethoscan/analyzer/Ethoscan.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "image/Contour.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKAModel.h"
#include "pulsegen/ZEKAView.h"
#include "pulsesettings/ZEKASettings.h"
#include "signals/AInSettings.h"
#include "signals/TavoSettings.h"
#include "tests/app/AnalyzerReaders.h"
#include "tests/app/DemoLauncher.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ScriptedPrompt.h"

using demolauncher::addPhotometryChannels;
using demolauncher::channelOf;
using demolauncher::launchChannel;
using demolauncher::setRecordingTarget;
using demolauncher::tabsOf;

using analyzerreaders::behaviourCsv;
using analyzerreaders::behaviourDataFile;
using analyzerreaders::photometryCsv;
using analyzerreaders::PhotometryModule;
using analyzerreaders::photometryDataFile;
using analyzerreaders::Traces;

namespace
{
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
QVector<Column> csvColumns(const QString& path, int headerLines)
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
int headerLineCount(const QString& path)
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

Column traceFigures(const QVector<QPointF>& trace)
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

bool sameFigures(const Column& a, const Column& b)
{
    const auto close = [](double x, double y) { return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x)); };
    return a.points == b.points && close(a.firstTime, b.firstTime) && close(a.lastTime, b.lastTime)
           && close(a.sum, b.sum);
}

QString figuresText(const Column& c)
{
    return QStringLiteral("%1 points, %2 to %3 s, sum %4").arg(c.points).arg(c.firstTime).arg(c.lastTime).arg(c.sum, 0, 'g', 12);
}


// The photometry analyzer's analysis-file load: its tree, every trace of it chosen.
bool photometryAnalysisFile(const QString& path, Traces* points, QVector<DataSeries>* records, QStringList* said)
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

// A console's recording of a second or two, from its Record button, in the format chosen.
template <typename View, typename Console>
QString recordConsole(View* view, Console* console, const QString& folder, const QString& name, int extension,
                      int milliseconds = 2000)
{
    setRecordingTarget(view, folder, name);
    view->getSavingProperties()->extension = extension;
    QSignalSpy status(console, &AbstractChannelController::statusChanged);
    view->form().tb_record->click();
    if (!console->isRecording())
        return QString();
    QTest::qWait(milliseconds);
    view->form().tb_record->click();
    const auto finished = [&status] {
        for (const auto& args : status)
            if (args.first().toString().startsWith(QStringLiteral("Saving done")))
                return true;
        return false;
    };
    if (!QTest::qWaitFor(finished, 60000) || !QTest::qWaitFor([view] { return view->form().tb_live->isEnabled(); }, 20000))
        return QString();
    return QDir(folder).filePath(name + (extension == 0 ? QStringLiteral("_0000.orvex") : QStringLiteral("_0000.csv")));
}
// The kinds of the channels a console's window shows, in order.
QList<int> channelKinds(AbstractConsoleView* view)
{
    QList<int> kinds;
    for (const auto& widget : view->getChannelWidgets())
        kinds << int(widget->getDeviceIdentifier());
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}
} // namespace

class TestAnalyzerFiles : public QObject
{
    Q_OBJECT

private slots:
    void imageAnalyzerExportsOpenInBothTraceAnalyzers_data();
    void imageAnalyzerExportsOpenInBothTraceAnalyzers();
    void initTestCase() { registerPluginFrameworkMetaTypes(); }
    void photometryRecordingsOpenInBothTraceAnalyzers();
    void pulseGeneratorRecordingsOpenInBothTraceAnalyzers();
    void electrophysiologyConfigurationKeepsBothHeadstages();
    void antennaTracesKeepTheirAntennaThroughTheAnalyzersSaves();
};

void TestAnalyzerFiles::photometryRecordingsOpenInBothTraceAnalyzers()
{
    QTemporaryDir dir;
    QString csv;
    QString dataFile;
    {
        ScriptedPrompt prompt;
        AInSettings::resetGlobalSettings();
        MainWindow window;
        window.resize(1366, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.findChild<QAction*>(QStringLiteral("actionStart_Demo_Mode"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(channelOf<VORuzurozController>(window), 10000);
        const auto console = channelOf<VORuzurozController>(window);
        auto* view = qobject_cast<VORuzurozView*>(console->getConsoleView().data());
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(tabsOf(window)->indexOf(view) >= 0, 10000);
        tabsOf(window)->setCurrentWidget(view);
        // A plain input, a lock-in input, the digital line DI/O-1 and an analog output.
        addPhotometryChannels(view);
        csv = recordConsole(view, console.data(), dir.path(), QStringLiteral("csvrun"), 1);
        dataFile = recordConsole(view, console.data(), dir.path(), QStringLiteral("filerun"), 0);
    }
    QVERIFY2(QFile::exists(csv), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));
    QVERIFY2(QFile::exists(dataFile), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));

    // The console's CSV: a label row above the name row.
    const QVector<Column> columns = csvColumns(csv, 2);
    QVERIFY(columns.size() >= 4);
    for (const bool behaviour : {true, false}) {
        QList<int> chosen;
        QStringList said;
        const Traces traces = behaviour ? behaviourCsv(csv, &chosen, &said) : photometryCsv(csv, &chosen, &said);
        const QString who = behaviour ? QStringLiteral("behaviour analyzer") : QStringLiteral("photometry analyzer");
        QVERIFY2(said.isEmpty(), qPrintable(who + QStringLiteral(": ") + said.join(QStringLiteral(" | "))));
        QVERIFY2(chosen.size() >= 4, qPrintable(who));
        QCOMPARE(traces.size(), chosen.size() - 1);
        for (int i = 1; i < chosen.size(); ++i) {
            const Column expected = columns.value(chosen.at(i) - 1);
            QVERIFY2(expected.points > 1000, qPrintable(figuresText(expected)));
            QVERIFY2(sameFigures(traceFigures(traces.at(i - 1)), expected),
                     qPrintable(QStringLiteral("%1, column %2: %3, the file holds %4")
                                    .arg(who)
                                    .arg(chosen.at(i))
                                    .arg(figuresText(traceFigures(traces.at(i - 1))), figuresText(expected))));
        }
    }

    // The data file: the behaviour analyzer names the digital line as the photometry analyzer
    // does, as the user named it.
    Traces points;
    QVector<DataSeries> records;
    QStringList said;
    QVERIFY(photometryDataFile(dataFile, &points, &records, &said));
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    QStringList photometryNames;
    for (const DataSeries& record : qAsConst(records))
        photometryNames << record.getName();
    QVERIFY2(photometryNames.contains(QStringLiteral("DI/O-1")), qPrintable(photometryNames.join(QStringLiteral(", "))));
    QStringList behaviourNames;
    const Traces behaviourTraces = behaviourDataFile(dataFile, &behaviourNames, &said);
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    QCOMPARE(behaviourTraces.size(), points.size());
    QVERIFY2(behaviourNames.contains(QStringLiteral("DI/O-1")), qPrintable(behaviourNames.join(QStringLiteral(", "))));
    for (const QString& name : qAsConst(behaviourNames))
        QVERIFY2(!name.contains(QStringLiteral("--")), qPrintable(name));

    // The photometry analyzer's CSV save of the data file's traces (the lock-in trace holds no
    // value for its first second) opens again in it, the missing values left empty.
    DataSeries::DataMap map;
    QStringList headers;
    QVector<DataSeries> saved = records;
    qint64 missing = 0;
    for (int i = 0; i < saved.size(); ++i) {
        saved[i].setData(points.at(i));
        for (const QPointF& p : points.at(i))
            missing += std::isnan(p.y()) ? 1 : 0;
        map.insert(saved.at(i).getHeader() + QString::number(i), &saved[i]);
        headers << saved.at(i).getHeader() + QString::number(i);
    }
    QVERIFY2(missing > 100, qPrintable(QString::number(missing)));
    const QString save = dir.filePath(QStringLiteral("saved.csv"));
    {
        MultitraceProcessor saver;
        saver.saveData(save, &map, headers);
    }
    QList<int> chosen;
    said.clear();
    const Traces reloaded = photometryCsv(save, &chosen, &said);
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    const QVector<Column> savedColumns = csvColumns(save, 1);
    qint64 empty = 0;
    for (const Column& c : savedColumns)
        empty += c.empty;
    QVERIFY2(empty >= missing, qPrintable(QStringLiteral("%1 empty cells, %2 missing values").arg(empty).arg(missing)));
    QCOMPARE(reloaded.size(), chosen.size() - 1);
    for (int i = 1; i < chosen.size(); ++i)
        QVERIFY2(sameFigures(traceFigures(reloaded.at(i - 1)), savedColumns.value(chosen.at(i) - 1)),
                 qPrintable(QStringLiteral("column %1").arg(chosen.at(i))));
}

void TestAnalyzerFiles::pulseGeneratorRecordingsOpenInBothTraceAnalyzers()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pulses_0000.orvex"));
    {
        ScriptedPrompt prompt;
        MainWindow window;
        window.resize(1366, 768);
        window.show();
        const auto controller =
            launchChannel<ZEKAController>(window, QStringLiteral("ZEKA/NQLX"), QStringLiteral("ZEKA-4"));
        QVERIFY(controller);
        const auto view = controller->getZEKAView();
        QTRY_VERIFY_WITH_TIMEOUT(tabsOf(window)->indexOf(view.data()) >= 0, 10000);
        tabsOf(window)->setCurrentWidget(view.data());
        QSharedPointer<ZEKASettings> input(new ZEKASettings);
        input->setChannelIndex(0);
        input->setMode(nsZEKA::Input);
        input->setIsActive(true);
        emit controller->sendNewSettingsToModel(input, false);
        QSharedPointer<ZEKAGlobalSettings> global(new ZEKAGlobalSettings);
        global->setGlobalMode(1);
        global->setSamplingFrequencyHz(1000);
        emit controller->sendNewGlobalSettingsToModel(global, false);
        controller->getSavingMenu()->setFilePath(dir.filePath(QStringLiteral("pulses.orvex")));
        controller->getSavingMenu()->setFileNameField(QStringLiteral("pulses"));
        controller->getSavingMenu()->updateProperties();
        QTRY_VERIFY_WITH_TIMEOUT(view->ui().tb_start_record->isEnabled(), 5000);
        view->setSavingDirectory(dir.path());
        QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
        QVERIFY(controller->recording());
        QTest::qWait(1500);
        QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(controller->getSavingMenu()->getSavingProperties()->fileIndex, 1, 20000);
    }
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));

    // Read independently: every input's values and the one time axis, as stored.
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    const QVector<double> time = raw::doubles(h, QStringLiteral("/Data/Time(s)/Time(s)"));
    QStringList inputs = raw::members(h, QStringLiteral("/Data"));
    inputs.removeAll(QStringLiteral("Time(s)"));
    QVERIFY2(!inputs.isEmpty() && time.size() > 100, qPrintable(inputs.join(QStringLiteral(", "))));
    QMap<QString, Column> stored;
    for (const QString& input : qAsConst(inputs)) {
        const QVector<double> values = raw::doubles(h, QStringLiteral("/Data/%1/Traces/%1").arg(input));
        QVector<QPointF> trace;
        for (int i = 0; i < std::min(values.size(), time.size()); ++i)
            trace << QPointF(time.at(i), values.at(i));
        stored.insert(input, traceFigures(trace));
    }
    H5Fclose(h);

    Traces points;
    QVector<DataSeries> records;
    QStringList said;
    QVERIFY2(photometryDataFile(file, &points, &records, &said), qPrintable(said.join(QStringLiteral(" | "))));
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    QCOMPARE(points.size(), inputs.size());
    for (int i = 0; i < records.size(); ++i) {
        const Column expected = stored.value(records.at(i).getHeader());
        QVERIFY2(sameFigures(traceFigures(points.at(i)), expected),
                 qPrintable(QStringLiteral("%1: %2, stored %3")
                                .arg(records.at(i).getHeader(), figuresText(traceFigures(points.at(i))), figuresText(expected))));
    }

    QStringList names;
    const Traces behaviour = behaviourDataFile(file, &names, &said);
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    QCOMPARE(behaviour.size(), inputs.size());
    for (int i = 0; i < behaviour.size(); ++i)
        QVERIFY2(sameFigures(traceFigures(behaviour.at(i)), stored.value(names.value(i))),
                 qPrintable(QStringLiteral("%1: %2").arg(names.value(i), figuresText(traceFigures(behaviour.at(i))))));
}

// Save Configuration with a headstage on each antenna and an analog input, then Load
// Configuration in a new console: every channel comes back. Antenna 2's headstage was
// dropped on load as a channel the box has not ("channel 2" of an antenna of one).
void TestAnalyzerFiles::electrophysiologyConfigurationKeepsBothHeadstages()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ephys.orvex"));
    QList<int> saved;
    {
        ScriptedPrompt prompt;
        MainWindow window;
        window.resize(1400, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DAReruzozView* view = nullptr;
        const auto console =
            demolauncher::launchConsole<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"), &view);
        QVERIFY(console && view);
        // As the add-channel dialog applies them.
        auto input = QSharedPointer<AInSettings>::create();
        input->setChannelIndex(0);
        input->setIsValid(true);
        input->setNeedToAddView(true);
        emit view->sendNewSignalSettingsToDevices(input);
        for (const auto antenna : {nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2}) {
            auto headstage = QSharedPointer<TavoSettings>::create();
            headstage->setDeviceIdentifier(antenna);
            headstage->setIsValid(true);
            headstage->setNeedToAddView(true);
            emit view->sendNewSignalSettingsToDevices(headstage);
        }
        saved = channelKinds(view);
        QCOMPARE(saved, (QList<int>{nsConsoleDevices::AnalogIn, nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2}));
        prompt.queuePath(file);
        view->form().tb_saveconfig->click();
        QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));
    }

    // Read independently: a channel group per channel, each headstage of its own antenna.
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    const QStringList groups = raw::members(h, QStringLiteral("/Channels"));
    H5Fclose(h);
    QCOMPARE(groups.size(), saved.size());

    ScriptedPrompt prompt;
    MainWindow window;
    window.resize(1400, 1000);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DAReruzozView* view = nullptr;
    const auto console =
        demolauncher::launchConsole<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"), &view);
    QVERIFY(console && view);
    QSignalSpy status(console.data(), &AbstractChannelController::statusChanged);
    prompt.queuePath(file);
    view->form().tb_loadconfig->click();
    QStringList said;
    for (const auto& args : qAsConst(status))
        said << args.first().toString();
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        said << asked.text;
    QCOMPARE(channelKinds(view), saved);
    QVERIFY2(said.filter(QStringLiteral("left out"), Qt::CaseInsensitive).isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
}

// A recording of both headstages, loaded in the photometry analyzer, saved as CSV and as a data
// file and each loaded again: every trace keeps its name, the antenna in it. Both saves lost the
// antenna ("Antenna 1 Electrode 1" came back as "Electrode 1", or "Electrode 1_1" for antenna 2's).
void TestAnalyzerFiles::antennaTracesKeepTheirAntennaThroughTheAnalyzersSaves()
{
    QTemporaryDir dir;
    QString recording;
    {
        ScriptedPrompt prompt;
        MainWindow window;
        window.resize(1400, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DAReruzozView* view = nullptr;
        const auto console =
            demolauncher::launchConsole<DAReruzozController>(window, QStringLiteral("Electrophysiology Console"), &view);
        QVERIFY(console && view);
        for (const auto antenna : {nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2}) {
            auto headstage = QSharedPointer<TavoSettings>::create();
            headstage->setDeviceIdentifier(antenna);
            headstage->setIsValid(true);
            headstage->setNeedToAddView(true);
            emit view->sendNewSignalSettingsToDevices(headstage);
        }
        for (const auto& widget : view->getChannelWidgets())
            if (auto* dock = qobject_cast<TavoChannelWidget*>(widget.data())) {
                QVERIFY(QMetaObject::invokeMethod(dock, "onPairingButtonClicked"));
                QTRY_VERIFY_WITH_TIMEOUT(dock->isPaired(), 5000);
            }
        setRecordingTarget(view, dir.path(), QStringLiteral("antennas"));
        QSignalSpy status(console.data(), &AbstractChannelController::statusChanged);
        view->form().tb_record->click();
        QVERIFY(console->isRecording());
        QTest::qWait(1500);
        view->form().tb_record->click();
        const auto saved = [&status] {
            for (const auto& args : status)
                if (args.first().toString().startsWith(QStringLiteral("Saving done")))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(saved(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(view->form().tb_live->isEnabled(), 20000);
        recording = QDir(dir.path()).filePath(QStringLiteral("antennas_0000.orvex"));
        // The same channels and an analog input recorded as CSV: a file per stream.
        emit view->sendNewSignalSettingsToDevices(demolauncher::analogIn(0));
        QVERIFY(!recordConsole(view, console.data(), dir.path(), QStringLiteral("streams"), 1, 1500).isEmpty());
    }
    QVERIFY2(QFile::exists(recording), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));

    // Each stream's CSV opens whole in both analyzers, against an independent reading.
    const QStringList streams = QDir(dir.path()).entryList({QStringLiteral("streams*.csv")}, QDir::Files, QDir::Name);
    QVERIFY2(streams.size() >= 3, qPrintable(streams.join(QStringLiteral(", "))));
    qInfo("%s", qPrintable(streams.join(QStringLiteral(", "))));
    for (const QString& name : streams) {
        const QString path = QDir(dir.path()).filePath(name);
        const QVector<Column> columns = csvColumns(path, headerLineCount(path));
        for (const bool behaviour : {true, false}) {
            QList<int> chosen;
            QStringList said;
            const Traces traces = behaviour ? behaviourCsv(path, &chosen, &said) : photometryCsv(path, &chosen, &said);
            const QString who = QStringLiteral("%1, %2").arg(name, behaviour ? QStringLiteral("behaviour analyzer")
                                                                             : QStringLiteral("photometry analyzer"));
            QVERIFY2(said.isEmpty(), qPrintable(who + QStringLiteral(": ") + said.join(QStringLiteral(" | "))));
            QVERIFY2(chosen.size() >= 2 && traces.size() == chosen.size() - 1, qPrintable(who));
            for (int i = 1; i < chosen.size(); ++i) {
                const Column expected = columns.value(chosen.at(i) - 1);
                QVERIFY2(sameFigures(traceFigures(traces.at(i - 1)), expected),
                         qPrintable(QStringLiteral("%1, column %2: %3, the file holds %4")
                                        .arg(who)
                                        .arg(chosen.at(i))
                                        .arg(figuresText(traceFigures(traces.at(i - 1))), figuresText(expected))));
            }
        }
    }

    // The traces as the analyzer shows them once loaded.
    Traces points;
    QVector<DataSeries> records;
    QStringList said;
    QVERIFY(photometryDataFile(recording, &points, &records, &said));
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    MultitraceAnalyzerModel shown;
    shown.addTraces(points, records);
    QStringList names = shown.getHeaders();
    names.sort();
    QVERIFY2(!names.filter(QStringLiteral("Antenna 1")).isEmpty() && !names.filter(QStringLiteral("Antenna 2")).isEmpty(),
             qPrintable(names.join(QStringLiteral(", "))));

    // The CSV save, its columns as the analyzer's chooser names them.
    const QString csv = dir.filePath(QStringLiteral("saved.csv"));
    {
        MultitraceProcessor saver;
        saver.saveData(csv, shown.getHeaderMap(), shown.getHeaders());
    }
    PhotometryModule module;
    module.initialize();
    // Every column but the time axes (and the empty one after the merged form's last comma).
    QStringList csvNames = module.csvHeaders(csv);
    csvNames.removeAll(QStringLiteral("Time(s)"));
    csvNames.removeAll(QString());
    csvNames.sort();
    QFile text(csv);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray firstLine = text.readLine();
    QVERIFY2(csvNames == names, qPrintable(QStringLiteral("%1; the file's first line: %2")
                                                .arg(csvNames.join(QStringLiteral(", ")), QString::fromUtf8(firstLine))));

    // The data-file save, loaded again as the analyzer loads an analysis file.
    const QString analysis = dir.filePath(QStringLiteral("saved.orvex"));
    {
        ScriptedPrompt prompt;
        MultitraceProcessor saver;
        saver.saveDataHdf5(analysis, shown.getHeaderMap(), shown.getHeaders());
        QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));
    }
    Traces again;
    QVector<DataSeries> againRecords;
    QVERIFY(photometryAnalysisFile(analysis, &again, &againRecords, &said));
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    MultitraceAnalyzerModel reloaded;
    reloaded.addTraces(again, againRecords);
    QStringList reloadedNames = reloaded.getHeaders();
    reloadedNames.sort();
    QCOMPARE(reloadedNames.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
    for (const QString& name : qAsConst(names))
        QCOMPARE(reloaded.getSeries(name)->size(), shown.getSeries(name)->size());

    // Both saves open in the behaviour analyzer too: every trace, each antenna's apart.
    QList<int> chosen;
    const Traces behaviour = behaviourCsv(csv, &chosen, &said);
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    const QVector<Column> savedColumns = csvColumns(csv, 1);
    int filled = 0;
    for (int i = 1; i < chosen.size(); ++i) {
        if (savedColumns.value(chosen.at(i) - 1).points == 0)
            continue; // a second time axis, or the empty column
        QVERIFY2(sameFigures(traceFigures(behaviour.value(i - 1)), savedColumns.value(chosen.at(i) - 1)),
                 qPrintable(QStringLiteral("column %1").arg(chosen.at(i))));
        ++filled;
    }
    QVERIFY(filled >= names.size());
    QStringList behaviourNames;
    const Traces fromFile = behaviourDataFile(analysis, &behaviourNames, &said);
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    behaviourNames.sort();
    QCOMPARE(behaviourNames.join(QStringLiteral(", ")), names.join(QStringLiteral(", ")));
    QCOMPARE(fromFile.size(), names.size());
}

void TestAnalyzerFiles::imageAnalyzerExportsOpenInBothTraceAnalyzers_data()
{
    QTest::addColumn<bool>("timed");
    QTest::newRow("frames with times") << true;
    QTest::newRow("frames without times") << false;
}

// The image analyzer's region traces as its Export Traces writes them (a name row, then a row
// of each region's bounding box; the time in seconds, or the frame number for frames without
// times) open in both trace analyzers with the regions' names and every value.
void TestAnalyzerFiles::imageAnalyzerExportsOpenInBothTraceAnalyzers()
{
    QFETCH(bool, timed);
    QTemporaryDir dir;
    QList<Image> frames;
    for (int k = 0; k < 30; ++k) {
        cv::Mat m(20, 20, CV_16UC1, cv::Scalar(100 + 3 * k));
        m(cv::Rect(10, 10, 3, 3)).setTo(7 * (k + 1));
        Image frame;
        frame.setMat(m);
        if (timed)
            frame.setTimestamp(QString::number(25 * (k + 1)));
        frames.append(frame);
    }
    ImageProcessor worker;
    const auto region = [](int x, int y, int w, int h) {
        Contour c;
        c.setFromRect(QRect(x, y, w, h));
        return c;
    };
    QScopedPointer<RoiItem> a(worker.createSingleRoiItem(region(2, 2, 2, 2), 0, frames));
    QScopedPointer<RoiItem> b(worker.createSingleRoiItem(region(10, 10, 3, 3), 1, frames));
    const QString csv = dir.filePath(QStringLiteral("regions.csv"));
    worker.exportTraces({a.data(), b.data()}, csv);
    QVERIFY(QFile::exists(csv));
    const int headerLines = headerLineCount(csv);
    QCOMPARE(headerLines, 2);
    const QVector<Column> columns = csvColumns(csv, headerLines);
    QCOMPARE(columns.size(), 2);
    const QStringList names{QStringLiteral("ROI #0"), QStringLiteral("ROI #1")};
    for (const bool behaviour : {true, false}) {
        const QString who = behaviour ? QStringLiteral("behaviour analyzer") : QStringLiteral("photometry analyzer");
        QStringList offered;
        if (behaviour) {
            Ethoscan module;
            module.initialize();
            offered = module.readCsvHeaders(csv);
        } else {
            PhotometryModule module;
            module.initialize();
            offered = module.csvHeaders(csv);
        }
        QCOMPARE(offered.mid(1), names);
        QList<int> chosen;
        QStringList said;
        const Traces traces = behaviour ? behaviourCsv(csv, &chosen, &said) : photometryCsv(csv, &chosen, &said);
        QVERIFY2(said.isEmpty(), qPrintable(who + QStringLiteral(": ") + said.join(QStringLiteral(" | "))));
        QCOMPARE(traces.size(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY2(sameFigures(traceFigures(traces.at(i)), columns.at(i)),
                     qPrintable(QStringLiteral("%1, %2: %3, the file holds %4")
                                    .arg(who, names.at(i), figuresText(traceFigures(traces.at(i))),
                                         figuresText(columns.at(i)))));
        // Frames with times are placed at their times in seconds, the others at their numbers.
        QCOMPARE(traces.at(0).first().x(), timed ? 0.025 : 1.0);
    }
}

QTEST_MAIN(TestAnalyzerFiles)
#include "test_analyzerfiles.moc"
