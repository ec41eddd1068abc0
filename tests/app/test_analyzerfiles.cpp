// Files the program writes (demo recordings made through the main window, the photometry
// analyzer's own save, each instrument's configuration) opened by every reader of the program
// that offers them, each compared with an independent reading of the file (plain CSV splitting,
// the plain HDF5 C API).

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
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
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/TraceAnalyzerReading.h"
#include "tests/app/ImageAnalyzerStack.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ScriptedPrompt.h"
#include "plugins/Tessor/TessorConstants.h"
#include "pluginframework/ImageStackFiles.h"
#include "pluginframework/Operation.h"
#include "pluginframework/ImageOperation.h"
#include "pluginframework/ProcessingPluginInterface.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/tessor/CellMovie.h"
#include <opencv2/imgproc.hpp>
#include <QDialog>
#include <QListWidget>
#include "image/TiffStackWriter.h"
#include <tiffio.h>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPluginLoader>
#include <QPushButton>
#include "app/StartUp.h"
#include "datafile/DataFileCheck.h"
#include "datafile/RecordingRecovery.h"
#include "tests/support/ProgramChecker.h"
#include "tests/support/RecordingChild.h"
#include <QProcess>
#include <QStandardPaths>
#include "camera/CameraController.h"
#include "camera/CameraView.h"
#include "camera/CodecParameters.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/ScopeChannelView.h"
#include "lightsource/LightSourceTexts.h"
#include "tests/support/DropFile.h"
#include "lightsource/LightSourceController.h"
#include "platform/dshowlib/DShowLib.h"
#include "plugins/Cropwise/CropwiseConstants.h"

using demolauncher::addPhotometryChannels;
using demolauncher::channelOf;
using demolauncher::launchChannel;
using demolauncher::setRecordingTarget;
using demolauncher::tabsOf;
using namespace tracereading;

using namespace programwindow;

using demolauncher::ElectrophysiologyDemo;
using demolauncher::PhotometryDemo;

namespace
{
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
    if (!QTest::qWaitFor([&status] { return demolauncher::savingDone(status); }, 60000)
        || !QTest::qWaitFor([view] { return view->form().tb_live->isEnabled(); }, 20000))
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

// What the tab of an instrument kind needs for its configuration round trip.
enum class SetUp
{
    None,
    LightAndScope,
    PulseInput,
    PhotometryChannels,
    Headstages,
    Camera,
    PhotometryCamera,
};

// The tab of the window that holds the tool button `name` (null after 10 s without).
QWidget* tabHolding(MainWindow& window, const QString& name)
{
    QWidget* found = nullptr;
    static_cast<void>(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < tabsOf(window)->count() && !found; ++i)
                if (tabsOf(window)->widget(i)->findChild<QToolButton*>(name))
                    found = tabsOf(window)->widget(i);
            return found != nullptr;
        },
        10000));
    if (found)
        tabsOf(window)->setCurrentWidget(found);
    return found;
}

// A demo of `kind` with `option` launched from the Device Manager, set up as `setUp` says; its tab.
QWidget* launchForConfiguration(MainWindow& window, const QString& kind, const QString& option, SetUp setUp,
                                const QString& saveButton)
{
    if (!showWindow(window, QSize(1400, 1000)))
        return nullptr;
    if (setUp == SetUp::PhotometryCamera) {
        const auto tab = demolauncher::launchPhotometryCameraDemo(window);
        if (!tab || !demolauncher::applyPhotometryCameraSetUp(*tab))
            return nullptr;
        return tabHolding(window, saveButton);
    }
    demolauncher::launchFromDeviceManager(window, kind, option);
    QWidget* tab = tabHolding(window, saveButton);
    if (!tab)
        return nullptr;
    switch (setUp) {
    case SetUp::LightAndScope: {
        // As the add-channel dialog applies them: a light in square pulses and the scope input,
        // whose rate the user then picks in its dock (1 kHz).
        const auto driver = channelOf<LightSourceController>(window);
        if (!driver || !QTest::qWaitFor([&driver] { return driver->getChannelCount() >= 2; }, 10000))
            return nullptr;
        bool light = false;
        bool scope = false;
        for (const auto& channel : driver->getLightChannels()) {
            nsLightSources::Settings settings = channel->getSettings();
            settings.isValid = true;
            if (channel->getGeneralType() == 4 && !scope) {
                settings.generalType = 4;
                settings.mode = nsLightSources::ModeScopeAcquisition;
                scope = true;
            } else if (channel->getGeneralType() != 4 && !light) {
                settings.mode = nsLightSources::ModeSquareSequence;
                settings.current = 100;
                settings.pulse.timeOnInMs = 40;
                light = true;
            } else {
                continue;
            }
            emit driver->sendNewSettingToChannel(settings);
        }
        ScopeChannelView* dock = nullptr;
        if (!light || !scope || !QTest::qWaitFor([&] { return bool(dock = tab->findChild<ScopeChannelView*>()); }, 5000))
            return nullptr;
        // The box's replies to the set-up first: the rate is picked in a dock at rest.
        QTest::qWait(500);
        const int entry = dock->samplingRateBox()->findData(1000);
        if (entry < 0)
            return nullptr;
        dock->samplingRateBox()->setCurrentIndex(entry);
        break;
    }
    case SetUp::Camera: {
        // As the saving menu applies them.
        auto* view = qobject_cast<CameraView*>(tab);
        CodecParameters codec = view->getCodecParameters();
        codec.bitrateKbps = 4000;
        codec.crf = 20;
        codec.speedPreset = QStringLiteral("medium");
        codec.fileExtension = QStringLiteral(".mp4");
        codec.filename = QStringLiteral("session_");
        view->setCodecParameters(codec);
        break;
    }
    case SetUp::PulseInput: {
        demolauncher::activateInput(*channelOf<ZEKAController>(window));
        break;
    }
    case SetUp::PhotometryChannels:
        addPhotometryChannels(qobject_cast<AbstractConsoleView*>(tab));
        break;
    case SetUp::Headstages: {
        auto* view = qobject_cast<AbstractConsoleView*>(tab);
        emit view->sendNewSignalSettingsToDevices(demolauncher::analogIn(0));
        for (const auto antenna : {nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2})
            emit view->sendNewSignalSettingsToDevices(demolauncher::headstage(antenna));
        break;
    }
    default:
        break;
    }
    QTest::qWait(200);
    return tab;
}

// The messages a prompt showed, with their icons (questions answered Yes or No apart).
QStringList shownMessages(const ScriptedPrompt& prompt)
{
    QStringList said;
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        if (asked.kind == QLatin1String("message") && !(asked.buttons & QMessageBox::Yes))
            said << QStringLiteral("%1 %2: %3 %4").arg(int(asked.icon)).arg(asked.title, asked.text, asked.informativeText);
    return said;
}

// The photometry analyzer's load of a data file: empty when it loaded every trace without a
// word, else what it said.
QString photometryLoad(const QString& file, Traces* points, QVector<DataSeries>* records)
{
    QStringList said;
    if (!photometryDataFile(file, points, records, &said))
        said.prepend(QStringLiteral("not loaded"));
    return said.join(QStringLiteral(" | "));
}

const QString recordingChildOption = QStringLiteral("--recording-child");

// The child of the recovery rows: in the main window the photometry demo console ("console",
// as a data file with extension 0, as CSV with 1) or the demo pulse generator ("pulses")
// records into <folder>/rat, or the demo light source's scope input ("scope") into the home
// folder, until it is killed.
int runRecordingChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString folder = args.value(2);
    ChildProgram child(app, folder);
    const QString recording = QStringLiteral("RECORDING");
    if (args.value(3) == QLatin1String("scope")) {
        QString why;
        QSharedPointer<LightSourceController> driver;
        ScopeChannelView* dock = demolauncher::prepareScopeInput(child.window, 1000, &driver, &why);
        if (dock)
            dock->recordButton()->click();
        tell(dock && driver->isRecording() ? recording : QStringLiteral("FAILED ") + why);
        return app.exec();
    }
    if (args.value(3) == QLatin1String("pulses")) {
        QString why;
        const auto controller = demolauncher::preparePulseGenerator(child.window, folder, 1000, &why);
        if (!controller)
            return childFailed(why);
        QTest::mouseClick(controller->getZEKAView()->ui().tb_start_record, Qt::LeftButton);
        tell(controller->isRecordingToFile() ? recording : QStringLiteral("FAILED not recording"));
        return app.exec();
    }
    VORuzurozView* view = nullptr;
    const auto console = demolauncher::launchConsole<VORuzurozController>(
        child.window, QStringLiteral("Fiber Photometry Console"), &view);
    if (!console)
        return childFailed(QStringLiteral("no photometry demo"));
    addPhotometryChannels(view);
    setRecordingTarget(view, folder, QStringLiteral("rat"));
    view->getSavingProperties()->extension = args.value(4).toInt();
    view->form().tb_record->click();
    tell(console->isRecording() ? recording : QStringLiteral("FAILED not recording"));
    return app.exec();
}

// The image processing plug-in of the program's build named `name` (Cropwise, Tessor).
ProcessingPluginInterface* imagePlugin(const QString& name)
{
    QPluginLoader loader(qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/plugins/%1.so").arg(name));
    return qobject_cast<ProcessingPluginInterface*>(loader.instance());
}
} // namespace
Q_DECLARE_METATYPE(SetUp)

class TestAnalyzerFiles : public QObject
{
    Q_OBJECT

private slots:
    void imageAnalyzerExportsOpenInBothTraceAnalyzers_data();
    void imageAnalyzerExportsOpenInBothTraceAnalyzers();
    void initTestCase()
    {
        registerPluginFrameworkMetaTypes();
        DShowLib::InitLibrary();
    }
    void photometryRecordingsOpenInBothTraceAnalyzers();
    void pulseGeneratorRecordingsOpenInBothTraceAnalyzers();
    void electrophysiologyConfigurationKeepsBothHeadstages();
    void antennaTracesKeepTheirAntennaThroughTheAnalyzersSaves();
    void interleavedRecordingsLoadWhole();
    void imagePluginOutputsOpenInTheImageAnalyzer_data();
    void imagePluginOutputsOpenInTheImageAnalyzer();
    void scopeRecordingsOpenInBothTraceAnalyzers();
    void recoveredRecordingsOpenInEveryReader_data();
    void recoveredRecordingsOpenInEveryReader();
    void configurationsComeBackEqual_data();
    void configurationsComeBackEqual();
};

void TestAnalyzerFiles::photometryRecordingsOpenInBothTraceAnalyzers()
{
    QTemporaryDir dir;
    QString csv;
    QString dataFile;
    {
        ScriptedPrompt prompt;
        MainWindow window;
        QVERIFY(showWindow(window));
        VORuzurozView* view = nullptr;
        const auto console = demolauncher::startDemoMode(window, &view);
        QVERIFY(console);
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
    const QString loaded = photometryLoad(dataFile, &points, &records);
    QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
    QStringList photometryNames;
    for (const DataSeries& record : qAsConst(records))
        photometryNames << record.getName();
    QVERIFY2(photometryNames.contains(QStringLiteral("DI/O-1")), qPrintable(photometryNames.join(QStringLiteral(", "))));
    QStringList said;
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
        QVERIFY(showWindow(window));
        const auto controller =
            launchChannel<ZEKAController>(window, QStringLiteral("ZEKA/NQLX"), QStringLiteral("ZEKA-4"));
        QVERIFY(controller);
        const auto view = controller->getZEKAView();
        QTRY_VERIFY_WITH_TIMEOUT(tabsOf(window)->indexOf(view.data()) >= 0, 10000);
        tabsOf(window)->setCurrentWidget(view.data());
        demolauncher::activateInput(*controller);
        demolauncher::setRecordingRate(*controller, 1000);
        QVERIFY(demolauncher::setPulseRecordingTarget(*controller, dir.path(), QStringLiteral("pulses")));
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
    const QString loaded = photometryLoad(file, &points, &records);
    QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
    QStringList said;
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
        ElectrophysiologyDemo demo;
        QVERIFY(demo.launch(QStringLiteral("Electrophysiology Console")));
        DAReruzozView* view = demo.view;
        // As the add-channel dialog applies them.
        auto input = QSharedPointer<AInSettings>::create();
        input->setChannelIndex(0);
        input->setIsValid(true);
        input->setNeedToAddView(true);
        emit view->sendNewSignalSettingsToDevices(input);
        for (const auto antenna : {nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2})
            emit view->sendNewSignalSettingsToDevices(demolauncher::headstage(antenna));
        saved = channelKinds(view);
        QCOMPARE(saved, (QList<int>{nsConsoleDevices::AnalogIn, nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2}));
        demo.prompt.queuePath(file);
        view->form().tb_saveconfig->click();
        QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));
    }

    // Read independently: a channel group per channel, each headstage of its own antenna.
    const hid_t h = raw::open(file);
    QVERIFY(h >= 0);
    const QStringList groups = raw::members(h, QStringLiteral("/Channels"));
    H5Fclose(h);
    QCOMPARE(groups.size(), saved.size());

    ElectrophysiologyDemo demo;
    QVERIFY(demo.launch(QStringLiteral("Electrophysiology Console")));
    DAReruzozView* view = demo.view;
    QSignalSpy status(demo.console.data(), &AbstractChannelController::statusChanged);
    demo.prompt.queuePath(file);
    view->form().tb_loadconfig->click();
    QStringList said;
    for (const auto& args : qAsConst(status))
        said << args.first().toString();
    for (const ScriptedPrompt::Asked& asked : demo.prompt.asked())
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
        ElectrophysiologyDemo demo;
        QVERIFY(demo.launch(QStringLiteral("Electrophysiology Console")));
        DAReruzozView* view = demo.view;
        for (const auto antenna : {nsConsoleDevices::Antenna1, nsConsoleDevices::Antenna2})
            emit view->sendNewSignalSettingsToDevices(demolauncher::headstage(antenna));
        QVERIFY(demolauncher::pairHeadstages(view));
        recording = recordConsole(view, demo.console.data(), dir.path(), QStringLiteral("antennas"), 0, 1500);
        QCOMPARE(recording, QDir(dir.path()).filePath(QStringLiteral("antennas_0000.orvex")));
        // The same channels and an analog input recorded as CSV: a file per stream.
        emit view->sendNewSignalSettingsToDevices(demolauncher::analogIn(0));
        QVERIFY(!recordConsole(view, demo.console.data(), dir.path(), QStringLiteral("streams"), 1, 1500).isEmpty());
    }
    QVERIFY2(QFile::exists(recording), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));

    // Each stream's CSV opens whole in both analyzers, against an independent reading.
    const QStringList streams = QDir(dir.path()).entryList({QStringLiteral("streams*.csv")}, QDir::Files, QDir::Name);
    QVERIFY2(streams.size() >= 3, qPrintable(streams.join(QStringLiteral(", "))));
    qInfo("%s", qPrintable(streams.join(QStringLiteral(", "))));
    for (const QString& name : streams) {
        const QString wrong = csvWholeInBothAnalyzers(QDir(dir.path()).filePath(name), 1);
        QVERIFY2(wrong.isEmpty(), qPrintable(name + QStringLiteral(": ") + wrong));
    }

    // The traces as the analyzer shows them once loaded.
    Traces points;
    QVector<DataSeries> records;
    const QString loaded = photometryLoad(recording, &points, &records);
    QVERIFY2(loaded.isEmpty(), qPrintable(loaded));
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
    QStringList said;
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

// Two photometry recordings of an interleaved input, as CSV, chosen together in the photometry
// analyzer's "Load All Interleaved Data Files": every column of both files comes back as one
// trace, whole, named as the files name it. The traces were named "Trace 1", "Trace 2", ...
// (or after the columns of the file opened before).
void TestAnalyzerFiles::interleavedRecordingsLoadWhole()
{
    QTemporaryDir dir;
    QStringList files;
    {
        PhotometryDemo demo;
        QVERIFY(demo.launch(QStringLiteral("Fiber Photometry Console")));
        // As the add-channel dialog applies an interleaved input on analog outputs 1 and 2.
        auto input = demolauncher::analogIn(0);
        input->setAcquisitionMode(1);
        input->setInterleavedPreconfiguration(4);
        input->setInterleavedChannel1(4);
        input->setInterleavedChannel2(5);
        emit demo.view->sendNewSignalSettingsToDevices(input);
        for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")}) {
            files << recordConsole(demo.view, demo.console.data(), dir.path(), name, 1, 1500);
            QVERIFY2(QFile::exists(files.last()), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));
        }
    }

    // Read independently: each file's names and columns.
    PhotometryModule names;
    names.initialize();
    const QStringList headers = names.csvHeaders(files.first());
    QCOMPARE(names.csvHeaders(files.last()), headers);
    QVector<Column> expected;
    for (const QString& file : qAsConst(files)) {
        const QVector<Column> columns = csvColumns(file, headerLineCount(file));
        expected.resize(std::max(expected.size(), columns.size()));
        for (int c = 0; c < columns.size(); ++c) {
            Column& into = expected[c];
            if (columns.at(c).points == 0)
                continue;
            if (into.points == 0)
                into.firstTime = columns.at(c).firstTime;
            into.lastTime = columns.at(c).lastTime;
            into.points += columns.at(c).points;
            into.sum += columns.at(c).sum;
        }
    }

    ScriptedPrompt prompt;
    PhotometryModule module;
    module.initialize();
    QScopedPointer<QWidget> tab(module.createWidget(nullptr));
    auto* load = tab->findChild<QToolButton*>(QStringLiteral("pb_load_inter"));
    QVERIFY(load);
    prompt.queuePath(files.join(QLatin1Char('\n')));
    load->click();
    QTRY_VERIFY_WITH_TIMEOUT(!module.model()->getHeaders().isEmpty(), 20000);
    QStringList said;
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        if (asked.kind == QLatin1String("message"))
            said << asked.text;
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    QCOMPARE(prompt.asked().value(0).title, QStringLiteral("Load All Interleaved Data Files"));
    int filled = 0;
    for (int c = 1; c < headers.size(); ++c) {
        if (headers.at(c).trimmed().isEmpty())
            continue;
        const DataSeries* trace = module.model()->getSeries(headers.at(c));
        QVERIFY2(trace, qPrintable(QStringLiteral("%1 is not among %2")
                                       .arg(headers.at(c), module.model()->getHeaders().join(QStringLiteral(", ")))));
        QVector<QPointF> points;
        for (const QCPGraphData& p : *trace->getData())
            points << QPointF(p.key, p.value);
        QVERIFY2(sameFigures(traceFigures(points), expected.value(c - 1)),
                 qPrintable(QStringLiteral("%1: %2, the files hold %3")
                                .arg(headers.at(c), figuresText(traceFigures(points)), figuresText(expected.value(c - 1)))));
        filled += points.isEmpty() ? 0 : 1;
    }
    QVERIFY2(filled >= 3, qPrintable(headers.join(QStringLiteral(", "))));
}

// The light source's scope input recorded from its dock's Record (a second and a half, then
// Record again) opens whole in both trace analyzers.
void TestAnalyzerFiles::scopeRecordingsOpenInBothTraceAnalyzers()
{
    QTemporaryDir dir;
    // The scope records in the home folder: the test's own while it runs.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.path()));
    const auto formerHome = qScopeGuard([home] { qputenv("HOME", home); });
    {
        ScriptedPrompt prompt;
        MainWindow window;
        QVERIFY(showWindow(window));
        QString why;
        QSharedPointer<LightSourceController> driver;
        ScopeChannelView* dock = demolauncher::prepareScopeInput(window, 1000, &driver, &why);
        QVERIFY2(dock, qPrintable(why));
        dock->recordButton()->click();
        QVERIFY(driver->isRecording());
        QTest::qWait(1500);
        dock->recordButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!driver->isRecording(), 10000);
    }
    const QString file = dir.filePath(scopeTexts::scopeFinalName);
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList(QDir::Files).join(QStringLiteral(", "))));
    const QString wrong = csvWholeInBothAnalyzers(file, 500);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestAnalyzerFiles::recoveredRecordingsOpenInEveryReader_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("extension");
    QTest::addColumn<QString>("recovered");
    QTest::newRow("console data file") << QStringLiteral("console") << 0 << QStringLiteral("rat_recovered.orvex");
    QTest::newRow("console CSV") << QStringLiteral("console") << 1 << QStringLiteral("rat_recovered.csv");
    QTest::newRow("pulse-generator data file") << QStringLiteral("pulses") << 0
                                               << QStringLiteral("rat_0000_recovered.orvex");
    QTest::newRow("scope CSV") << QStringLiteral("scope") << 1 << QStringLiteral("Scope_recovered.csv");
}

// A photometry recording killed with the program (kill -9 of a child running the window),
// rebuilt by the next start's recovery: the recovered file opens whole in every reader that
// offers its kind (both trace analyzers; the data file also through the program's file
// checker, as every loader runs it), against an independent reading.
void TestAnalyzerFiles::recoveredRecordingsOpenInEveryReader()
{
    QFETCH(QString, kind);
    QFETCH(int, extension);
    QFETCH(QString, recovered);
    QTemporaryDir dir;
    RecordingChild child;
    // The scope records in the home folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.path());
    child.process.setProcessEnvironment(environment);
    QVERIFY2(child.start({recordingChildOption, dir.path(), kind, QString::number(extension)}), child.said.constData());
    QVERIFY(child.killAfter(2.5) >= 0);

    // The next start.
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    const auto defaultRegister = qScopeGuard([] { RecordingRecovery::setRegistryFolder(QString()); });
    {
        ScriptedPrompt prompt;
        StartUp::recoverRecordings(nullptr);
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY2(prompt.asked().first().text.contains(QStringLiteral("s recovered of a recording of about")),
                 qPrintable(prompt.asked().first().text));
    }
    const QString file = dir.filePath(recovered);
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList(QDir::Files).join(QStringLiteral(", "))));

    if (QFileInfo(file).suffix() == QLatin1String("csv")) {
        const QString wrong = csvWholeInBothAnalyzers(file, 500);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        return;
    }

    // The program's file checker, as the program runs it, accepts the file as a recording.
    const QString checker = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/OrvexFileCheck");
    if (QFileInfo(checker).isExecutable()) {
        QProcess check;
        check.start(checker, {QString::fromLatin1(dataFileCheck::checkOption), file,
                              QString::fromLatin1(dataFileCheck::recordingMode)});
        QVERIFY(check.waitForFinished(30000));
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
                 qPrintable(QString::fromLocal8Bit(check.readAllStandardError())));
    }
    useProgramChecker();
    const auto ownChecker = qScopeGuard([] { dataFileCheck::setCheckerProgram(QString()); });
    const QString wrong = dataFileWholeInBothAnalyzers(file, kind == QLatin1String("pulses") ? 1 : 4);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestAnalyzerFiles::imagePluginOutputsOpenInTheImageAnalyzer_data()
{
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("output"); // beside the input "rec.orvex"
    QTest::newRow("crop") << QStringLiteral("Cropwise") << cropButtonText << QStringLiteral("rec_Cropped.orvex");
    QTest::newRow("frames discarded") << QStringLiteral("Cropwise") << discardFrameButtonText
                                      << QStringLiteral("rec_Reduced.orvex");
    QTest::newRow("binning") << QStringLiteral("Cropwise") << binButtonText << QStringLiteral("rec_Binned.orvex");
    QTest::newRow("background removal") << QStringLiteral("Tessor") << removeBackgroundButtonText
                                        << QStringLiteral("rec_RemoveBgd.orvex");
    QTest::newRow("dF/F0 with a dark frame") << QStringLiteral("Tessor") << dfOverFButtonText << QStringLiteral("rec_DF.orvex");
    QTest::newRow("alignment, its shifts saved") << QStringLiteral("Tessor") << alignButtonText
                                                 << QStringLiteral("rec_Aligned.orvex");
    QTest::newRow("cell finding") << QStringLiteral("Tessor") << findCellsButtonText << QStringLiteral("rec.csv");
    // One frame: the projection of the stack.
    QTest::newRow("stack projection") << QStringLiteral("Tessor") << stackProjectionButtonText
                                      << QStringLiteral("rec_Stack.orvex");
    // The input a TIFF stack, as the program's TIFF writer writes recordings.
    QTest::newRow("conversion of a TIFF stack") << QStringLiteral("Cropwise") << QStringLiteral("Convert")
                                                << QStringLiteral("rec.orvex");
}

// Each image plug-in's operation, as its button makes it, on a small stack written by the
// microscope's file writer: its output opens in the image analyzer's readers (whole and
// virtually loaded stacks, regions), against the plain HDF5 C API and plain CSV splitting.
void TestAnalyzerFiles::imagePluginOutputsOpenInTheImageAnalyzer()
{
    QFETCH(QString, plugin);
    QFETCH(QString, button);
    QFETCH(QString, output);
    // The image analyzer's loads go through the program's file checker first, as it runs it.
    useProgramChecker();
    const auto ownChecker = qScopeGuard([] { dataFileCheck::setCheckerProgram(QString()); });
    QTemporaryDir dir;
    QList<Image> frames;
    for (int k = 0; k < 12; ++k) {
        Image frame = stackFrame(32, 32, 100 + 5 * k, QString::number(50 * k));
        // Two bright cells that blink, for the cell finder.
        frame.getMat()(cv::Rect(6, 6, 5, 5)).setTo(k % 3 == 0 ? 4000 : 1500);
        frame.getMat()(cv::Rect(20, 18, 5, 5)).setTo(k % 4 == 0 ? 3500 : 1200);
        frames << frame;
    }
    // The cell finder searches a movie of ten cells, as long as it needs; the alignment a scene
    // that moves a pixel or two from frame to frame.
    if (button == findCellsButtonText)
        frames = tessor::cellMovie().frames;
    if (button == alignButtonText)
        for (int k = 0; k < frames.size(); ++k) {
            cv::Mat scene(32, 32, CV_16UC1, cv::Scalar(300));
            cv::circle(scene, cv::Point(12 + k % 3, 14 - k % 2), 5, cv::Scalar(3000), -1);
            cv::rectangle(scene, cv::Rect(20 + k % 3, 6 - k % 2, 6, 4), cv::Scalar(2000), -1);
            frames[k].setMat(scene);
        }
    const bool tiff = button == QLatin1String("Convert");
    const QString input = dir.filePath(tiff ? QStringLiteral("rec.tif") : QStringLiteral("rec.orvex"));
    if (tiff) {
        TiffStackWriter writer(input, true);
        for (const Image& frame : qAsConst(frames))
            QVERIFY(writer.writeImage(QSharedPointer<Image>::create(frame)));
        QVERIFY(writer.close());
        QCOMPARE(imagefiles::tiffPages(input).text(), imagefiles::figuresOf(frames).text());
    } else {
        QVERIFY(writeDataFileStack(input, frames));
    }
    const QString dark = dir.filePath(QStringLiteral("dark.orvex"));
    QVERIFY(writeDataFileStack(dark, {flatFrame(32, 32, 40)}));

    ProcessingPluginInterface* processing = imagePlugin(plugin);
    QVERIFY(processing);
    const QSharedPointer<Operation> op = processing->createOperation(button);
    QVERIFY(op);
    ScriptedPrompt prompt;
    // The analyzer names the stack shown (the plug-in's classes are its own copies: by name).
    if (op->inherits("ImageOperation"))
        static_cast<ImageOperation*>(op.data())->setCurrentFilePath(input);
    // A file of its own for the regions: found on a file as the batch finds them.
    op->setSingleDataSet(button != findCellsButtonText);
    if (button == dfOverFButtonText) {
        auto* choose = op->optionsWidget()->findChild<QPushButton*>(QStringLiteral("pb_dark"));
        QVERIFY(choose);
        prompt.queuePath(dark);
        choose->click();
    } else if (button == cropButtonText) {
        // The square drawn on the image, as the image view hands it over.
        Contour square;
        square.setFromRect(QRect(4, 5, 16, 16));
        QVERIFY(QMetaObject::invokeMethod(op.data(), "setCropRect", Q_ARG(Contour, square)));
    } else if (button == discardFrameButtonText) {
        // Frames 1 and 6 chosen in the frame chooser, then OK.
        auto* chooser = qobject_cast<QDialog*>(op->optionsWidget());
        auto* list = chooser ? chooser->findChild<QListWidget*>(QStringLiteral("list_Frames")) : nullptr;
        QVERIFY2(list && list->count() == frames.size(), qPrintable(QString::number(list ? list->count() : -1)));
        list->clearSelection();
        list->item(0)->setSelected(true);
        list->item(5)->setSelected(true);
        chooser->accept();
        op->readOptions();
        // The chooser is the caller's, as the image analyzer deletes it once read.
        delete chooser;
        frames.removeAt(5);
        frames.removeAt(0);
    } else if (button == findCellsButtonText) {
        auto* cells = op->optionsWidget()->findChild<QSpinBox*>(QStringLiteral("sb_nbCells"));
        auto* diameter = op->optionsWidget()->findChild<QDoubleSpinBox*>(QStringLiteral("dsb_minDiameter"));
        QVERIFY(cells && diameter);
        cells->setValue(10);
        diameter->setValue(3.0);
    } else if (button == alignButtonText) {
        auto* save = op->optionsWidget()->findChild<QCheckBox*>(QStringLiteral("cb_saveValues"));
        QVERIFY(save);
        save->setChecked(true);
    }
    QSignalSpy errors(op.data(), &Operation::sendErrorFile);
    QString file = input;
    op->process(file);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(1).toString()));
    QVERIFY2(QFile::exists(dir.filePath(output)), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));
    QStringList said;
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        if (asked.kind == QLatin1String("message"))
            said << asked.text;
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));

    if (output.endsWith(QLatin1String(".csv"))) {
        // The regions: a name row, then a row of points per region (read by plain splitting).
        QFile csv(dir.filePath(output));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().trimmed().split('\n');
        ImageProcessor reader;
        QSignalSpy regions(&reader, &ImageProcessor::finishedProcessing);
        reader.loadCsvFile(dir.filePath(output));
        QCOMPARE(regions.size(), 1);
        const QVector<Contour> found = regions.first().first().value<QVector<Contour>>();
        // Every region of the file, each with the points its row holds.
        QVERIFY2(found.size() >= 5, qPrintable(QString::number(found.size())));
        QCOMPARE(found.size(), lines.size() - 1);
        for (int i = 0; i < found.size(); ++i)
            QCOMPARE(qsizetype(found.at(i).getPoints().size()), qsizetype(lines.at(i + 1).count('(')));
        return;
    }

    const imagefiles::StackFigures stored = imagefiles::storedFrames(dir.filePath(output));
    QCOMPARE(stored.frames.size(), button == stackProjectionButtonText ? 1 : frames.size());
    if (tiff)
        QCOMPARE(stored.text(), imagefiles::tiffPages(input).text());
    // The frames kept are the others, untouched.
    if (button == discardFrameButtonText)
        QCOMPARE(stored.text(), imagefiles::figuresOf(frames).text());
    QStringList skipped;
    QCOMPARE(imagefiles::analyzerStack(dir.filePath(output), &skipped).text(), stored.text());
    QVERIFY2(skipped.isEmpty(), qPrintable(skipped.join(QStringLiteral(" | "))));
    {
        ImageStackReader reader(dir.filePath(output));
        QList<Image> read;
        for (int i = 0; i < reader.count(); ++i)
            read << reader.frame(i);
        QCOMPARE(imagefiles::figuresOf(read).text(), stored.text());
    }
    if (button == alignButtonText) {
        // One shift per frame, after the values' own header line.
        QFile shifts(dir.filePath(QStringLiteral("rec_Aligned.csv")));
        QVERIFY(shifts.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = shifts.readAll().trimmed().split('\n');
        QCOMPARE(lines.value(0).trimmed(), QByteArray("OrvexShiftValues"));
        QCOMPARE(lines.size() - 1, frames.size());
        QVERIFY2(lines.mid(1).count("0,0") < lines.size() - 1, lines.join(' ').constData());
        // The alignment's own reader of them: the stack aligned again from the file, in the
        // form's "Select From Alignment Value File", comes out the same.
        const QSharedPointer<Operation> replay = processing->createOperation(button);
        static_cast<ImageOperation*>(replay.data())->setCurrentFilePath(input);
        replay->setSingleDataSet(true);
        QWidget* form = replay->optionsWidget();
        auto* loading = form->findChild<QComboBox*>(QStringLiteral("cb_loading_options"));
        auto* select = form->findChild<QPushButton*>(QStringLiteral("pb_select_shift"));
        QVERIFY(loading && select);
        loading->setCurrentText(QStringLiteral("Select From Alignment Value File"));
        prompt.queuePath(dir.filePath(QStringLiteral("rec_Aligned.csv")));
        select->click();
        // Taken: the form names the file (a file refused leaves the run to estimate).
        auto* chosen = form->findChild<QLabel*>(QStringLiteral("lb_choosenFilename"));
        QVERIFY(chosen);
        QCOMPARE(chosen->text(), dir.filePath(QStringLiteral("rec_Aligned.csv")));
        QString again = input;
        replay->process(again);
        QVERIFY2(again != input && again != dir.filePath(output), qPrintable(again));
        QCOMPARE(imagefiles::storedFrames(again).text(), stored.text());
    }
}

void TestAnalyzerFiles::configurationsComeBackEqual_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("option");
    QTest::addColumn<SetUp>("setUp");
    QTest::addColumn<QString>("saveButton");
    QTest::addColumn<QString>("loadButton");
    // A camera's configuration names its camera; each demo launch is a camera of its own, so
    // the configuration goes back to the tab that saved it, set otherwise in between.
    QTest::addColumn<bool>("sameTab");
    // A field of what was set, as the raw reading shows it: both files must hold it.
    QTest::addColumn<QString>("holds");
    QTest::newRow("light source") << QStringLiteral("Light Sources Driver") << QStringLiteral("None")
                                  << SetUp::LightAndScope << QStringLiteral("tb_saveConfig")
                                  << QStringLiteral("tb_loadConfig") << false << QStringLiteral("Sampling rate=1000}");
    // "drop": the file dropped on the tab in place of Load.
    QTest::newRow("light source, dropped on the tab")
        << QStringLiteral("Light Sources Driver") << QStringLiteral("None") << SetUp::LightAndScope
        << QStringLiteral("tb_saveConfig") << QStringLiteral("drop") << false << QStringLiteral("Sampling rate=1000}");
    QTest::newRow("pulse generator") << QStringLiteral("ZEKA/NQLX") << QStringLiteral("ZEKA-4") << SetUp::PulseInput
                                     << QStringLiteral("tb_saveconfig") << QStringLiteral("tb_loadconfig") << false
                                     << QStringLiteral("/Channels/ZEKA | Ch.1/ZEKA | Ch.1");
    QTest::newRow("photometry console") << QStringLiteral("Fiber Photometry Console") << QStringLiteral("None")
                                        << SetUp::PhotometryChannels << QStringLiteral("tb_saveconfig")
                                        << QStringLiteral("tb_loadconfig") << false
                                        << QStringLiteral("graphName=\"AIn-2 - Dem (AOut-1)\"");
    QTest::newRow("electrophysiology console")
        << QStringLiteral("Electrophysiology Console") << QStringLiteral("None") << SetUp::Headstages
        << QStringLiteral("tb_saveconfig") << QStringLiteral("tb_loadconfig") << false << QStringLiteral("Antenna 2");
    QTest::newRow("behaviour camera") << QStringLiteral("Behavior Tracking Camera") << QStringLiteral("None")
                                      << SetUp::Camera << QStringLiteral("pb_save") << QStringLiteral("pb_load") << true
                                      << QStringLiteral("Bitrate (kbps)=4000,");
    QTest::newRow("camera photometry") << QStringLiteral("ZEKA/NQLX") << QStringLiteral("NQL") << SetUp::PhotometryCamera
                                       << QStringLiteral("tb_saveconfig") << QStringLiteral("tb_loadconfig") << true
                                       << QStringLiteral("{nbExcitations=1,");
}

// Each instrument's configuration saved with its tab's Save button, loaded with Load in a new
// tab of the same demo, and saved again: every group, dataset and attribute the same (but the
// time the file was made), read through the plain HDF5 C API.
void TestAnalyzerFiles::configurationsComeBackEqual()
{
    QFETCH(QString, kind);
    QFETCH(QString, option);
    QFETCH(SetUp, setUp);
    QFETCH(QString, saveButton);
    QFETCH(QString, loadButton);
    QFETCH(bool, sameTab);
    QFETCH(QString, holds);
    // Every load goes through the program's file checker first, as the program runs it.
    useProgramChecker();
    const auto ownChecker = qScopeGuard([] { dataFileCheck::setCheckerProgram(QString()); });
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.orvex"));
    const QString again = dir.filePath(QStringLiteral("again.orvex"));
    QStringList said;
    // Load, then Save again; what the tab said on the way (its questions apart).
    const auto loadAndSaveAgain = [&](ScriptedPrompt& prompt, QWidget* tab) {
        prompt.clear();
        if (loadButton == QLatin1String("drop")) {
            dropFile(tab, first);
        } else {
            prompt.queuePath(first);
            tab->findChild<QToolButton*>(loadButton)->click();
        }
        QTest::qWait(500);
        prompt.queuePath(again);
        tab->findChild<QToolButton*>(saveButton)->click();
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(again); }, 5000));
        said << shownMessages(prompt);
    };
    {
        ScriptedPrompt prompt;
        MainWindow window;
        QWidget* tab = launchForConfiguration(window, kind, option, setUp, saveButton);
        QVERIFY(tab);
        prompt.queuePath(first);
        tab->findChild<QToolButton*>(saveButton)->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first), 5000);
        QVERIFY2(shownMessages(prompt).isEmpty(), qPrintable(shownMessages(prompt).join(QStringLiteral(" | "))));
        if (sameTab) {
            // Set otherwise, so that the load has something to undo.
            if (auto* camera = qobject_cast<CameraView*>(tab)) {
                CodecParameters codec = camera->getCodecParameters();
                codec.bitrateKbps = 1000;
                codec.filename = QStringLiteral("other_");
                camera->setCodecParameters(codec);
            } else if (const auto photometry = channelOf<CmosRyzController>(window)) {
                QVERIFY(demolauncher::applyPhotometryCameraSetUp(*photometry, 2, 1));
            }
            loadAndSaveAgain(prompt, tab);
        }
    }
    if (!sameTab) {
        ScriptedPrompt prompt;
        MainWindow window;
        QWidget* tab = launchForConfiguration(window, kind, option, SetUp::None, saveButton);
        QVERIFY(tab);
        loadAndSaveAgain(prompt, tab);
    }
    QVERIFY2(QFile::exists(again), qPrintable(said.join(QStringLiteral(" | "))));
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    QMap<QString, QString> saved = raw::fields(first);
    QMap<QString, QString> resaved = raw::fields(again);
    QVERIFY2(saved.size() > 6, qPrintable(QStringList(saved.keys()).join(QStringLiteral(", "))));
    // Not compared: the time each file was made, and the layout of the window's docks (a
    // window restored from a layout and saved again may place a dock a pixel apart).
    for (auto* fields : {&saved, &resaved})
        for (auto it = fields->begin(); it != fields->end();)
            it = it.key() == QLatin1String("/ @Created") || it.key().endsWith(QLatin1String(" @WindowState"))
                     ? fields->erase(it)
                     : it + 1;
    const QStringList differences = raw::differences(saved, resaved);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("\n"))));
    const auto holding = [&holds](const QMap<QString, QString>& fields) {
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            if ((it.key() + QStringLiteral(" = ") + it.value()).contains(holds))
                return true;
        return false;
    };
    QVERIFY2(holding(saved) && holding(resaved), qPrintable(holds));
}

int main(int argc, char** argv)
{
    // The file checker's run, when the program's own is not built (see useProgramChecker).
    int exitCode = 0;
    if (dataFileCheck::handleCheckOption(argc, argv, &exitCode))
        return exitCode;
    return testMain<TestAnalyzerFiles>(argc, argv, {{recordingChildOption, runRecordingChild}});
}
#include "test_analyzerfiles.moc"
