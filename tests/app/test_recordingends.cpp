// Every way a console recording can end keeps what was recorded. The program's main window runs
// a demo photometry or electrophysiology console that records an analog input; the recording
// then ends by closing the window, by SIGTERM, by closing its tab (and keeping the file; also with
// a SIGTERM while the tab's recording is finished), or by kill -9 of a child process that runs
// the same window. Each file is read back through the plain
// HDF5 API: every sample up to the end (up to about a second before a kill) is there once, on
// an evenly spaced time axis. The display window of the input is shortened to a few seconds so
// that samples leave it during the recording, as the 60 s window does in a long one; with
// ORVEX_FULL_LENGTH=1 the kill rows run at the real window and 5 s / 90 s.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <csignal>

#include "DemoLauncher.h"
#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "devices/AbstractDeviceController.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "common/CommonResources.h"
#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzView.h"
#include "common/HasAccessToQtAwesome.h"
#include "console/AbstractConsole.h"
#include "console/AbstractConsoleView.h"
#include "console/ConsoleWindowForm.h"
#include "console/DAReruzozController.h"
#include "console/DAReruzozView.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "datafile/DiskForecast.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingMenu.h"
#include "image/OpenCvGraphicsWidget.h"
#include "platform/qtawesome/QtAwesome.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/TavoSettings.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/DataPingPong.h"

namespace
{
const QString photometryKind = QStringLiteral("Fiber Photometry Console");
const QString ephysKind = QStringLiteral("Electrophysiology Console");
const QString childOption = QStringLiteral("--record-child");
const QString cameraChildOption = QStringLiteral("--record-camera-child");

QSharedPointer<AbstractConsole> consoleOf(MainWindow& window)
{
    if (!window.hardwareServer())
        return {};
    for (const auto& device : window.hardwareServer()->getDeviceControllers())
        for (const auto& channel : device->getChannelControllers())
            if (auto console = qSharedPointerObjectCast<AbstractConsole>(channel))
                if (console->getConsoleView())
                    return console;
    return {};
}

int tabShowing(QTabWidget* tabs, QWidget* view)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->widget(i) == view)
            return i;
    return -1;
}

QToolButton* recordButton(AbstractConsoleView* view)
{
    if (auto* photometry = qobject_cast<VORuzurozView*>(view))
        return photometry->form().tb_record;
    if (auto* ephys = qobject_cast<DAReruzozView*>(view))
        return ephys->form().tb_record;
    return nullptr;
}

// Brings the window's demo console up with one analog input, a display window of
// displaySeconds and its saving menu on folder/name; false with a reason in *why.
// The window at a laptop's size, shown and exposed.
bool showOnScreen(MainWindow& window)
{
    window.resize(1366, 768);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

QSharedPointer<AbstractConsole> prepareConsole(MainWindow& window, const QString& kind, const QString& folder,
                                               double displaySeconds, QString* why)
{
    AInSettings::resetGlobalSettings();
    window.hardwareServer()->createDemo(kind, HardwareInfoDialog::demoOptionsOf(kind).value(0));
    QElapsedTimer clock;
    clock.start();
    while (!consoleOf(window) && clock.elapsed() < 20000)
        QTest::qWait(50);
    const auto console = consoleOf(window);
    if (!console) {
        *why = QStringLiteral("no demo console");
        return {};
    }
    AbstractConsoleView* view = console->getConsoleView().data();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    while (tabShowing(tabs, view) < 0 && clock.elapsed() < 20000)
        QTest::qWait(50);
    if (tabShowing(tabs, view) < 0) {
        *why = QStringLiteral("no console tab");
        return {};
    }
    tabs->setCurrentIndex(tabShowing(tabs, view));
    auto input = QSharedPointer<AInSettings>::create();
    input->setChannelIndex(0);
    input->setAcquisitionMode(0);
    input->setIsValid(true);
    input->setNeedToAddView(true);
    emit view->sendNewSignalSettingsToDevices(input);
    const auto device = console->getModel()->getAnalogInDevice();
    if (!device) {
        *why = QStringLiteral("no analog inputs");
        return {};
    }
    const auto global = AInSettings::getGlobalSettings();
    const int rate = global ? global->getAcquisitionRate() : 12166;
    device->getDataPingPong()->setPointsToKeep(int(displaySeconds * rate));
    if (kind == ephysKind) {
        // A wireless headstage on antenna 1, paired as its dock's pair button does.
        auto headstage = QSharedPointer<TavoSettings>::create();
        headstage->setDeviceIdentifier(nsConsoleDevices::Antenna1);
        headstage->setIsValid(true);
        headstage->setNeedToAddView(true);
        emit view->sendNewSignalSettingsToDevices(headstage);
        TavoChannelWidget* dock = nullptr;
        for (const auto& widget : view->getChannelWidgets())
            if (auto* found = qobject_cast<TavoChannelWidget*>(widget.data()))
                dock = found;
        if (!dock || !QMetaObject::invokeMethod(dock, "onPairingButtonClicked")) {
            *why = QStringLiteral("no headstage dock");
            return {};
        }
        while (!dock->isPaired() && clock.elapsed() < 25000)
            QTest::qWait(50);
        if (!dock->isPaired()) {
            *why = QStringLiteral("the headstage did not pair");
            return {};
        }
        auto antenna = qSharedPointerObjectCast<StreamingConsoleDevice>(
            console->getModel()->getConsoleDevice(nsConsoleDevices::Antenna1));
        if (!antenna) {
            *why = QStringLiteral("no antenna");
            return {};
        }
        // At least displaySeconds of the antenna's stream (about 14 000 points a second).
        antenna->getDataPingPong()->setPointsToKeep(int(displaySeconds * 20000));
    }

    auto properties = view->getSavingProperties();
    properties->folder = folder;
    properties->fileName = QStringLiteral("rat");
    properties->fileIndex = 0;
    properties->extension = 0;
    view->getSavingMenu()->setFileName(QStringLiteral("rat"));
    view->setSavingPath(folder);
    return console;
}

struct ReadBack
{
    QString error;
    qint64 samples = 0;
    double first = 0;
    double last = 0;
};

// The streams a recording of the kind holds: a value column and its time column.
struct Stream
{
    QString values;
    QString times;
    // An antenna's time column is written once per channel of each block (the file's layout):
    // its distinct times are the axis.
    bool timesPerChannel = false;
};

QList<Stream> streamsOf(const QString& kind)
{
    QList<Stream> streams{{QStringLiteral("/AIn-1"), QStringLiteral("/Traces/Console/Time(s)/")}};
    if (kind == ephysKind)
        streams.append(
            {QStringLiteral("/Antenna 1/Electrode 1/Electrode 1"), QStringLiteral("/Traces/Antenna 1/Time(s)/"), true});
    return streams;
}

// A stream's samples and time axis in a data file, read with the raw HDF5 API: every time once,
// evenly spaced.
ReadBack readBack(const QString& file, const Stream& stream)
{
    ReadBack result;
    const hid_t h = raw::open(file);
    if (h < 0) {
        result.error = QStringLiteral("%1 cannot be opened").arg(file);
        return result;
    }
    QString values;
    QString times;
    if (qEnvironmentVariableIsSet("ORVEX_LIST_DATASETS"))
        qInfo("%s", qPrintable(raw::datasetsUnder(h, QStringLiteral("/Traces")).join(QStringLiteral("\n"))));
    for (const QString& path : raw::datasetsUnder(h, QStringLiteral("/Traces"))) {
        if (path.endsWith(stream.values))
            values = path;
        if (path.startsWith(stream.times))
            times = path;
    }
    if (values.isEmpty() || times.isEmpty()) {
        result.error = QStringLiteral("no %1 or its time column in %2").arg(stream.values, file);
        H5Fclose(h);
        return result;
    }
    const QVector<double> v = raw::doubles(h, values);
    QVector<double> t = raw::doubles(h, times);
    H5Fclose(h);
    if (stream.timesPerChannel) {
        std::sort(t.begin(), t.end());
        t.erase(std::unique(t.begin(), t.end()), t.end());
    }
    if (t.size() != v.size() || t.size() < 100) {
        result.error = QStringLiteral("%1: %2 values on %3 times").arg(stream.values).arg(v.size()).arg(t.size());
        return result;
    }
    QVector<double> steps;
    for (int i = 1; i < t.size(); ++i)
        steps << t.at(i) - t.at(i - 1);
    QVector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double step = sorted.at(sorted.size() / 2);
    for (int i = 0; i < steps.size(); ++i) {
        // The box's times have a resolution of a microsecond: a step may differ from the
        // rate's by that much, never by a whole sample. The demo headstage's own time axis is
        // not evenly spaced (one step of four near its start, with or without this saving):
        // there every distinct time holds one sample.
        if (stream.timesPerChannel) {
            if (steps.at(i) <= 0) {
                result.error = QStringLiteral("%1: time %2 twice").arg(stream.values).arg(t.at(i), 0, 'f', 6);
                return result;
            }
            continue;
        }
        if (std::abs(steps.at(i) - step) > 0.25 * step) {
            result.error = QStringLiteral("%5: time %1 follows %2 (step %3 s, expected %4 s): a sample is missing or twice")
                               .arg(t.at(i + 1), 0, 'f', 6)
                               .arg(t.at(i), 0, 'f', 6)
                               .arg(steps.at(i))
                               .arg(step)
                               .arg(stream.values);
            return result;
        }
    }
    result.samples = t.size();
    result.first = t.first();
    result.last = t.last();
    return result;
}

// The child of the kill rows: the window records until it is killed.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = app.arguments();
    const QString kind = args.value(2);
    const QString folder = args.value(3);
    const double displaySeconds = args.value(4).toDouble();
    RecordingRecovery::setRegistryFolder(QDir(folder).filePath(QStringLiteral("register")));
    initCommonResources();
    auto* awesome = new QtAwesome(&app);
    awesome->initFontAwesome();
    HasAccessToQtAwesome::setQtAwesome(awesome);
    ScriptedPrompt prompt;
    MainWindow window;
    window.resize(1366, 768);
    window.show();
    QString why;
    const auto console = prepareConsole(window, kind, folder, displaySeconds, &why);
    if (!console) {
        fprintf(stdout, "FAILED %s\n", qPrintable(why));
        fflush(stdout);
        return 1;
    }
    recordButton(console->getConsoleView().data())->click();
    fprintf(stdout, console->isRecording() ? "RECORDING\n" : "FAILED not recording\n");
    fflush(stdout);
    return app.exec();
}
// The child of the camera-photometry kill row: the demo photometry camera at 20 frames/s with
// one excitation, as the configuration dialog applies it, one region drawn on its image, the
// table only (no video, no box inputs), Record pressed; it records until it is killed.
int runCameraChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = app.arguments().value(2);
    RecordingRecovery::setRegistryFolder(QDir(folder).filePath(QStringLiteral("register")));
    initCommonResources();
    auto* awesome = new QtAwesome(&app);
    awesome->initFontAwesome();
    HasAccessToQtAwesome::setQtAwesome(awesome);
    ScriptedPrompt prompt;
    MainWindow window;
    window.resize(1366, 768);
    window.show();
    const auto failed = [](const char* why) {
        fprintf(stdout, "FAILED %s\n", why);
        fflush(stdout);
        return 1;
    };
    const auto tab = demolauncher::launchPhotometryCameraDemo(window);
    if (!tab)
        return failed("no demo photometry camera");
    CmosRyzView* view = tab->getViewObject();
    if (!demolauncher::applyPhotometryCameraSetUp(*tab))
        return failed("no frame feed");
    QTest::qWait(1000);
    OpenCvGraphicsWidget* image = view->getChannelWidget()->getVideoViews().value(0);
    if (!image)
        return failed("no video tab");
    Contour region;
    region.setFromRect(QRect(20, 20, 40, 40));
    image->addRoi(region);
    emit image->roiSet(region);
    auto properties = view->getSavingProperties();
    properties->folder = folder;
    properties->fileName = QStringLiteral("rat");
    properties->saveVideo = false;
    properties->saveDriverIoA = false;
    properties->saveDriverIoB = false;
    view->findChild<QToolButton*>(QStringLiteral("tb_startRecord"))->click();
    if (!tab->isRecordingOn())
        return failed("not recording");
    fprintf(stdout, "RECORDING\n");
    fflush(stdout);
    return app.exec();
}
} // namespace

class TestRecordingEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void closingKeepsTheRecording_data();
    void closingKeepsTheRecording();
    void killLosesAtMostASecond_data();
    void killLosesAtMostASecond();
    void cameraPhotometryKillLosesAtMostASecond_data();
    void cameraPhotometryKillLosesAtMostASecond();
    void startAllWithAMissingFolder();
    void startAllAsksWhenTheDiskWouldNotLast();

private:
    QtAwesome* mAwesome = nullptr;
};

void TestRecordingEnds::initTestCase()
{
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
}

void TestRecordingEnds::closingKeepsTheRecording_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("end");
    for (const QString& kind : {photometryKind, ephysKind})
        for (const QString& end : {QStringLiteral("close window"), QStringLiteral("SIGTERM"), QStringLiteral("tab close"),
                                   QStringLiteral("tab close, then SIGTERM")})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kind, end))) << kind << end;
}

// Recorded for 5 s with a 2 s display window, then ended: the whole recording is in its file
// under its final name, every sample once.
void TestRecordingEnds::closingKeepsTheRecording()
{
    QFETCH(QString, kind);
    QFETCH(QString, end);
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    auto* window = new MainWindow();
    window->resize(1366, 768);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QString why;
    const auto console = prepareConsole(*window, kind, dir.path(), 2.0, &why);
    QVERIFY2(console, qPrintable(why));
    QToolButton* record = recordButton(console->getConsoleView().data());
    QVERIFY(record);
    record->click();
    QVERIFY(console->isRecording());
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(5000);

    const double recordedFor = recording.elapsed() / 1000.0;
    if (end == QStringLiteral("close window")) {
        QVERIFY(window->close());
    } else if (end == QStringLiteral("SIGTERM")) {
        TerminationSignals termination;
        StartUp::closeOnTermination(termination, *window);
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
    } else if (end == QStringLiteral("tab close, then SIGTERM")) {
        // The signal comes while the tab's recording is being finished: the program closes
        // once it is.
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        auto* close = tabs->tabBar()->tabButton(tabShowing(tabs, console->getConsoleView().data()), QTabBar::RightSide);
        QVERIFY(close);
        TerminationSignals termination;
        StartUp::closeOnTermination(termination, *window);
        prompt.queueButton(QMessageBox::Yes);
        QMetaObject::invokeMethod(close, "click", Qt::QueuedConnection);
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    } else {
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        const int tab = tabShowing(tabs, console->getConsoleView().data());
        QVERIFY(tab >= 0);
        auto* close = tabs->tabBar()->tabButton(tab, QTabBar::RightSide);
        QVERIFY(close);
        // The first close is cancelled: nothing stops; the second keeps the file.
        prompt.queueButton(QMessageBox::Cancel);
        QMetaObject::invokeMethod(close, "click");
        QTRY_COMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY(console->isRecording());
        QCOMPARE(prompt.asked().last().buttonTexts.value(QMessageBox::Yes), QStringLiteral("Stop and keep"));
        prompt.queueButton(QMessageBox::Yes);
        QMetaObject::invokeMethod(close, "click");
        QTRY_COMPARE_WITH_TIMEOUT(tabShowing(tabs, console->getConsoleView().data()), -1, 20000);
    }
    // The file is complete once the window is gone: nothing is left to the event loop.
    delete window;
    const QString file = dir.filePath(QStringLiteral("rat_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));
    for (const Stream& stream : streamsOf(kind)) {
        const ReadBack back = readBack(file, stream);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        const double span = back.last - back.first;
        QVERIFY2(span > recordedFor - 1.0,
                 qPrintable(QStringLiteral("%1: %2 s of %3 s").arg(stream.values).arg(span).arg(recordedFor)));
    }
    QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished recording is left for recovery");
}

void TestRecordingEnds::killLosesAtMostASecond_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("killAt");
    QTest::addColumn<double>("displaySeconds");
    const bool full = qEnvironmentVariableIntValue("ORVEX_FULL_LENGTH") == 1;
    for (const QString& kind : {photometryKind, ephysKind}) {
        // Nothing has left the display yet: only what went to the file as it arrived is there.
        QTest::newRow(qPrintable(kind + QStringLiteral(", kill -9 at 5 s"))) << kind << 5.0 << (full ? 60.0 : 8.0);
        // Past the display window: samples that left it and samples still shown.
        QTest::newRow(qPrintable(kind + QStringLiteral(", kill -9 past the display window")))
            << kind << (full ? 90.0 : 9.0) << (full ? 60.0 : 3.0);
    }
}

// The child records until kill -9; the next start's recovery rebuilds every sample up to about
// a second before the kill, under the chosen name, and says how much of how long a recording.
void TestRecordingEnds::killLosesAtMostASecond()
{
    QFETCH(QString, kind);
    QFETCH(double, killAt);
    QFETCH(double, displaySeconds);
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {childOption, kind, dir.path(), QString::number(displaySeconds)});
    QVERIFY(child.waitForStarted(10000));
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains('\n') && clock.elapsed() < 60000) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    QElapsedTimer recording;
    recording.start();
    QVERIFY2(said.startsWith("RECORDING"), said.constData());
    while (recording.elapsed() < qint64(killAt * 1000))
        QTest::qWait(20);
    const double killedAfter = recording.elapsed() / 1000.0;
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("rat_0000.orvex"))));

    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
    QCOMPARE(results.size(), 1);
    const RecordingRecovery::Result& result = results.first();
    QVERIFY2(result.recovered, qPrintable(result.error));
    QCOMPARE(result.file, dir.filePath(QStringLiteral("rat_recovered.orvex")));
    for (const Stream& stream : streamsOf(kind)) {
        const ReadBack back = readBack(result.file, stream);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        const double span = back.last - back.first;
        qInfo("%s killed after %.2f s: %lld samples, %.3f .. %.3f s recovered; the recording ran %.2f s",
              qPrintable(stream.values), killedAfter, back.samples, back.first, back.last, result.recordingSeconds);
        QVERIFY2(span > killedAfter - 1.5,
                 qPrintable(QStringLiteral("%1: %2 s recovered of %3 s").arg(stream.values).arg(span).arg(killedAfter)));
    }
    // The report says how long the recording ran and how much came back.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    QVERIFY2(text.contains(QStringLiteral("s recovered of a recording of about")), qPrintable(text));
    QVERIFY2(result.recordingSeconds > killedAfter - 1.5 && result.recordingSeconds < killedAfter + 1.0,
             qPrintable(QString::number(result.recordingSeconds)));
}

void TestRecordingEnds::cameraPhotometryKillLosesAtMostASecond_data()
{
    QTest::addColumn<double>("killAt");
    // Before the first chunk of 100 frames is full, and past several chunks.
    QTest::newRow("kill -9 at 2 s") << 2.0;
    QTest::newRow("kill -9 at 9 s") << 9.0;
}

// The camera-photometry tab records its table until kill -9; the next start recovers the table
// under the chosen name with every frame up to about a second before the kill, and says how much
// of how long a recording came back.
void TestRecordingEnds::cameraPhotometryKillLosesAtMostASecond()
{
    QFETCH(double, killAt);
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {cameraChildOption, dir.path()});
    QVERIFY(child.waitForStarted(10000));
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (!said.contains('\n') && clock.elapsed() < 60000) {
        child.waitForReadyRead(100);
        said += child.readAllStandardOutput();
    }
    QElapsedTimer recording;
    recording.start();
    QVERIFY2(said.startsWith("RECORDING"), said.constData());
    while (recording.elapsed() < qint64(killAt * 1000))
        QTest::qWait(20);
    const double killedAfter = recording.elapsed() / 1000.0;
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));

    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
    QCOMPARE(results.size(), 1);
    const RecordingRecovery::Result& result = results.first();
    QVERIFY2(result.recovered, qPrintable(result.error));
    QCOMPARE(result.file, dir.filePath(QStringLiteral("rat_recovered.csv")));
    // Read back as plain text: two header lines, then a row per frame (time, the region's value).
    QFile file(result.file);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY2(lines.size() > 2, qPrintable(QString::number(lines.size())));
    int frames = 0;
    double first = 0, last = 0;
    for (int i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> cells = lines.at(i).split(',');
        if (cells.size() < 2 || cells.at(1).isEmpty())
            continue;
        bool ok = false;
        const double time = cells.at(0).toDouble(&ok);
        QVERIFY2(ok, lines.at(i).constData());
        if (frames == 0)
            first = time;
        QVERIFY2(time > last || frames == 0, lines.at(i).constData());
        last = time;
        ++frames;
    }
    qInfo("camera photometry killed after %.2f s: %d frames, %.3f .. %.3f s recovered; the recording ran %.2f s",
          killedAfter, frames, first, last, result.recordingSeconds);
    QVERIFY2(last - first > killedAfter - 1.0 && frames > 20 * (killedAfter - 1.0),
             qPrintable(QStringLiteral("%1 frames, %2 s recovered of %3 s").arg(frames).arg(last - first).arg(killedAfter)));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    QVERIFY2(text.contains(QStringLiteral("s recovered of a recording of about")), qPrintable(text));
}

// Run -> Start All with the target in a folder that does not exist: the folder is named as
// missing, another is chosen, and the recording there keeps everything up to Stop All.
void TestRecordingEnds::startAllWithAMissingFolder()
{
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showOnScreen(window));
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QString why;
    const auto console = prepareConsole(window, photometryKind, gone, 2.0, &why);
    QVERIFY2(console, qPrintable(why));
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));

    // Cancelled: nothing starts.
    prompt.queueButton(QMessageBox::Cancel);
    window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY(!console->isRecording());
    const QString said = prompt.asked().first().informativeText;
    QVERIFY2(said.contains(QStringLiteral("does not exist")) && said.contains(QDir::toNativeSeparators(gone)),
             qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("space")), qPrintable(said));

    // Another folder: the recording starts there.
    prompt.clear();
    prompt.queueButton(QMessageBox::Yes);
    prompt.queuePath(chosen);
    window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.count(QStringLiteral("directory")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(console->isRecording(), 5000);
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(4000);
    window.findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    const double recordedFor = recording.elapsed() / 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(!console->hasRecordingInProgress(), 30000);
    const QString file = QDir(chosen).filePath(QStringLiteral("rat_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(chosen).entryList().join(QStringLiteral(", "))));
    const ReadBack back = readBack(file, streamsOf(photometryKind).first());
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QVERIFY2(back.last - back.first > recordedFor - 1.0,
             qPrintable(QStringLiteral("%1 s of %2 s").arg(back.last - back.first).arg(recordedFor)));
    QVERIFY(!QFileInfo::exists(gone));

    // The folder chosen is remembered for this kind of console: a new tab of it records there.
    window.hardwareServer()->createDemo(photometryKind, HardwareInfoDialog::demoOptionsOf(photometryKind).value(0));
    QSharedPointer<AbstractConsole> second;
    const auto findSecond = [&] {
        for (const auto& device : window.hardwareServer()->getDeviceControllers())
            for (const auto& channel : device->getChannelControllers())
                if (auto other = qSharedPointerObjectCast<AbstractConsole>(channel))
                    if (other != console && other->getConsoleView())
                        second = other;
        return !second.isNull();
    };
    QTRY_VERIFY_WITH_TIMEOUT(findSecond(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(second->getConsoleView()->getSavingProperties()->folder, chosen, 20000);
}

// Start All asks before it records when the disk would not last the set hours at what the
// tabs' set-ups write (nothing measured yet); No starts nothing, Yes starts every tab.
void TestRecordingEnds::startAllAsksWhenTheDiskWouldNotLast()
{
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    MainWindow window;
    QVERIFY(showOnScreen(window));
    QString why;
    const auto console = prepareConsole(window, photometryKind, dir.path(), 2.0, &why);
    QVERIFY2(console, qPrintable(why));
    QSettings().remove(QStringLiteral("Recording/BytesPerHour"));
    // Room for an hour of what the console's set-up writes.
    const qint64 rate = console->estimatedRecordingBytesPerHour();
    QVERIFY(rate > 0);
    DiskForecast& forecast = DiskForecast::instance();
    const auto restore = qScopeGuard([&forecast, before = forecast.freeSpaceSource()] { forecast.setFreeSpaceSource(before); });
    forecast.setFreeSpaceSource([rate](const QString&) { return rate; });

    prompt.queueButton(QMessageBox::No);
    window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().first().text.contains(QStringLiteral("Record anyway?")), qPrintable(prompt.asked().first().text));
    QTest::qWait(500);
    QVERIFY(!console->isRecording());
    QVERIFY(!console->isStarted());

    prompt.clear();
    prompt.queueButton(QMessageBox::Yes);
    window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(console->isRecording(), 5000);
    QTest::qWait(1000);
    window.findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!console->hasRecordingInProgress(), 30000);
    QVERIFY(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("rat_0000.orvex"))));
}

int main(int argc, char** argv)
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == childOption)
        return runChild(argc, argv);
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == cameraChildOption)
        return runCameraChild(argc, argv);
    QApplication app(argc, argv);
    TestRecordingEnds test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_recordingends.moc"
