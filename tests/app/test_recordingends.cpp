// Every way a console recording can end keeps what was recorded. The program's main window runs
// a demo photometry or electrophysiology console that records an analog input; the recording
// then ends by closing the window, by SIGTERM, by closing its tab (and keeping the file; also with
// a SIGTERM while the tab's recording is finished), or by kill -9 of a child process that runs
// the same window, or by the program itself when its saving thread stays held as a hung disk
// holds it. Each file is read back through the plain
// HDF5 API: every sample up to the end (up to about a second before a kill) is there once, on
// an evenly spaced time axis. The display window of the input is shortened to a few seconds so
// that samples leave it during the recording, as the 60 s window does in a long one; with
// ORVEX_FULL_LENGTH=1 the kill rows run at the real window and 5 s / 90 s.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstring>

#include "DemoLauncher.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/TraceAnalyzerReading.h"
#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzChannelWidget.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzView.h"
#include "common/HandOver.h"
#include "common/SystemMemory.h"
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
#include "datafile/RecordingJournal.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingBacklog.h"
#include "datafile/SavingMenu.h"
#include "devices/AbstractDeviceController.h"
#include "image/OpenCvGraphicsWidget.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TavoSettings.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/RecordingReadBack.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ProgramChecker.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/RecordingChild.h"
#include "tests/support/RecoveryReport.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/DataPingPong.h"

using namespace programwindow;

namespace
{
const QString photometryKind = readback::photometryConsoleKind;
const QString ephysKind = readback::ephysConsoleKind;
const QString childOption = QStringLiteral("--record-child");
const QString recoverChildOption = QStringLiteral("--recover-child");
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

using instruments::tabShowing;
const auto recordButton = instruments::consoleRecordButton;

// Brings the window's demo console up with one analog input, a display window of
// displaySeconds and its saving menu on folder/name; false with a reason in *why.
QSharedPointer<AbstractConsole> prepareConsole(MainWindow& window, const QString& kind, const QString& folder,
                                               double displaySeconds, QString* why, bool lockIn = false)
{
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
    if (!instruments::setUpConsoleRecording(*console, kind, folder, displaySeconds, why, lockIn))
        return {};
    return console;
}

// A recording test's window with its demo console (see prepareConsole).
struct ConsoleInWindow : RecordingWindow
{
    QString why;
    QSharedPointer<AbstractConsole> console;

    // The console of `kind` recording into `folder` (the test's own when empty); false with a
    // reason in `why`.
    bool prepare(const QString& kind, double displaySeconds, const QString& folder = QString())
    {
        if (!show()) {
            why = QStringLiteral("the window did not show");
            return false;
        }
        console = prepareConsole(window, kind, folder.isEmpty() ? dir.path() : folder, displaySeconds, &why);
        return bool(console);
    }
};

// The files are read back by the program tests' own readers.
using ReadBack = readback::Span;
using Stream = readback::ConsoleStream;
const auto streamsOf = readback::consoleStreamsOf;
const auto readBack = readback::readConsoleStream;

// The child of the kill rows: the window records until it is killed.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString kind = args.value(2);
    const QString folder = args.value(3);
    const double displaySeconds = args.value(4).toDouble();
    // A lowered journal entry limit: every block is longer than an entry.
    RecordingJournal::setEntryLimit(args.value(5).toLongLong());
    ChildProgram child(app, folder);
    QString why;
    const auto console = prepareConsole(child.window, kind, folder, displaySeconds, &why,
                                        args.value(6) == QLatin1String("lock-in"));
    if (!console)
        return childFailed(why);
    recordButton(console->getConsoleView().data())->click();
    // "hold:<s>": a second in, the disk hangs for that long; a second after it is back the child
    // says the largest block it handed over (the one that held what waited).
    const QString setUp = args.value(6);
    if (setUp.startsWith(QLatin1String("hold:"))) {
        const int holdMs = int(setUp.mid(5).toDouble() * 1000);
        QObject* saver = console->recorder().getAsyncSaver();
        QTimer::singleShot(1000, saver, [saver, holdMs] {
            QMetaObject::invokeMethod(saver, handOver::posted([holdMs] { QThread::msleep(ulong(holdMs)); }),
                                      Qt::QueuedConnection);
        });
        QTimer::singleShot(holdMs + 3000, &app, [console] {
            tell(QStringLiteral("HELD %1").arg(console->recorder().getSavingBacklog().largestBytes()));
        });
    }
    QString asked;
    for (const auto& question : child.prompt.asked())
        asked += QStringLiteral(" [%1 %2]").arg(question.text, question.informativeText);
    tell(console->isRecording() ? QStringLiteral("RECORDING") : QStringLiteral("FAILED not recording") + asked);
    return app.exec();
}
// The child of the interrupted recovery: the next start's recovery of what is left in the folder.
int runRecoveryChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    const QString folder = app.arguments().value(2);
    RecordingRecovery::setRegistryFolder(QDir(folder).filePath(QStringLiteral("register")));
    tell(QStringLiteral("RECOVERING"));
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
    tell(QStringLiteral("RECOVERED %1").arg(results.size()));
    return 0;
}

// A recording of the kind in a child, killed with SIGKILL after `seconds`; the seconds it ran
// (and what else it said in *later).
double recordAndKill(const QString& kind, const QString& folder, double seconds, qint64 entryLimit, QString* why,
                     const QString& setUp = QString(), QByteArray* later = nullptr)
{
    RecordingChild child;
    if (!child.start({childOption, kind, folder, QString::number(3.0), QString::number(entryLimit), setUp})) {
        *why = QString::fromUtf8(child.said);
        return -1;
    }
    const double ran = child.killAfter(seconds);
    if (later)
        *later = child.said;
    return ran;
}

// Every object under a group as text: groups and datasets by path, their attributes (string ones
// with their values), a dataset's size and every value of every record, read through the plain
// HDF5 API member by member (numbers as numbers, strings as text).
QStringList describeTree(hid_t file, const QString& group)
{
    QStringList lines;
    const auto attributes = [file](const QString& path) {
        QStringList names;
        H5O_info_t info;
        if (H5Oget_info_by_name(file, path.toUtf8().constData(), &info, H5P_DEFAULT) < 0)
            return names;
        for (hsize_t i = 0; i < info.num_attrs; ++i) {
            char name[256] = {};
            H5Aget_name_by_idx(file, path.toUtf8().constData(), H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof(name),
                               H5P_DEFAULT);
            names << QStringLiteral("%1=%2").arg(QString::fromUtf8(name),
                                                 raw::stringAttribute(file, path, QString::fromUtf8(name)));
        }
        return names;
    };
    lines << group + QStringLiteral(" {") + attributes(group).join(QStringLiteral(", ")) + QLatin1Char('}');
    for (const QString& name : raw::members(file, group)) {
        const QString path = group + QLatin1Char('/') + name;
        H5O_info_t info;
        if (H5Oget_info_by_name(file, path.toUtf8().constData(), &info, H5P_DEFAULT) < 0)
            continue;
        if (info.type == H5O_TYPE_GROUP) {
            lines << describeTree(file, path);
            continue;
        }
        const hid_t d = H5Dopen2(file, path.toUtf8().constData(), H5P_DEFAULT);
        const hid_t type = H5Dget_type(d);
        const hid_t space = H5Dget_space(d);
        const hssize_t n = H5Sget_simple_extent_npoints(space);
        QString line = QStringLiteral("%1 [%2] {%3}").arg(path).arg(n).arg(attributes(path).join(QStringLiteral(", ")));
        const bool compound = H5Tget_class(type) == H5T_COMPOUND;
        const int count = compound ? H5Tget_nmembers(type) : 0;
        for (int m = 0; m < count && n > 0 && n < 4096; ++m) {
            char* member = H5Tget_member_name(type, unsigned(m));
            const hid_t memberType = H5Tget_member_type(type, unsigned(m));
            const H5T_class_t kind = H5Tget_class(memberType);
            QStringList values;
            if (kind == H5T_INTEGER || kind == H5T_FLOAT) {
                QVector<double> numbers(static_cast<int>(n));
                const hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(double));
                H5Tinsert(memory, member, 0, H5T_NATIVE_DOUBLE);
                if (H5Dread(d, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, numbers.data()) >= 0)
                    for (double v : numbers)
                        values << QString::number(v, 'g', 17);
                H5Tclose(memory);
            } else if (kind == H5T_STRING && H5Tis_variable_str(memberType) > 0) {
                values = raw::stringsOfMember(d, int(n), member);
            } else {
                values << QStringLiteral("<class %1, %2 bytes>").arg(int(kind)).arg(H5Tget_size(memberType));
            }
            line += QStringLiteral(" %1=(%2)").arg(QString::fromUtf8(member), values.join(QLatin1Char(',')));
            H5Tclose(memberType);
            H5free_memory(member);
        }
        if (!compound)
            line += QStringLiteral(" <class %1, %2 bytes>").arg(int(H5Tget_class(type))).arg(H5Tget_size(type));
        lines << line;
        H5Sclose(space);
        H5Tclose(type);
        H5Dclose(d);
    }
    return lines;
}

// The child of the camera-photometry kill row: the demo photometry camera at 20 frames/s with
// one excitation, as the configuration dialog applies it, one region drawn on its image, the
// table only (no video, no box inputs), Record pressed; it records until it is killed. Given a
// number of seconds, its saving thread is held from then on, as a hung disk holds it.
int runCameraChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = app.arguments().value(2);
    ChildProgram child(app, folder);
    QString why;
    const auto tab = instruments::prepareCameraPhotometryTable(child.window, folder, &why);
    if (!tab)
        return childFailed(why);
    CmosRyzView* view = tab->getViewObject();
    view->findChild<QToolButton*>(QStringLiteral("tb_startRecord"))->click();
    if (!tab->isRecordingOn())
        return childFailed(QStringLiteral("not recording"));
    tell(QStringLiteral("RECORDING"));
    const HeldDisk disk(app.arguments().value(3).toDouble(), [tab] { return tab->getSavingManager(); });
    return app.exec();
}
} // namespace

class TestRecordingEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void closingKeepsTheRecording_data();
    void closingKeepsTheRecording();
    void killLosesAtMostASecond_data();
    void killLosesAtMostASecond();
    void blocksLongerThanAJournalEntryAreRecovered_data();
    void blocksLongerThanAJournalEntryAreRecovered();
    void interruptedRecoveryIsResumed();
    void killedRecordingKeepsItsSettings_data();
    void killedRecordingKeepsItsSettings();
    void damagedSettingsFileIsNotRead();
    void lockInRecordingIsOnDiskAtOnce_data();
    void lockInRecordingIsOnDiskAtOnce();
    void heldSaverIsSaidAndBounded_data();
    void heldSaverIsSaidAndBounded();
    void cameraPhotometryKillLosesAtMostASecond_data();
    void cameraPhotometryKillLosesAtMostASecond();
    void startAllWithAMissingFolder();
    void startAllAsksWhenTheDiskWouldNotLast();
    void diskWarningWhileRecordingWaitsForNoAnswer();
};

void TestRecordingEnds::closingKeepsTheRecording_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("end");
    for (const QString& kind : {photometryKind, ephysKind})
        for (const QString& end : {QStringLiteral("Record pressed again"), QStringLiteral("close window"),
                                   QStringLiteral("SIGTERM"), QStringLiteral("tab close"),
                                   QStringLiteral("tab close, then SIGTERM")})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(kind, end))) << kind << end;
}

// Recorded for 5 s with a 2 s display window, then ended: the whole recording is in its file
// under its final name, every sample once.
void TestRecordingEnds::closingKeepsTheRecording()
{
    QFETCH(QString, kind);
    QFETCH(QString, end);
    DeletableRecordingWindow run;
    QVERIFY(run.show());
    QString why;
    const auto console = prepareConsole(*run.window, kind, run.dir.path(), 2.0, &why);
    QVERIFY2(console, qPrintable(why));
    QToolButton* record = recordButton(console->getConsoleView().data());
    QVERIFY(record);
    record->click();
    QVERIFY(console->isRecording());
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(5000);

    const double recordedFor = recording.elapsed() / 1000.0;
    if (end == QStringLiteral("Record pressed again")) {
        record->click();
        QTRY_VERIFY_WITH_TIMEOUT(!console->hasRecordingInProgress(), 20000);
        QVERIFY(run.window->close());
    } else if (end == QStringLiteral("close window")) {
        QVERIFY(run.window->close());
    } else if (end == QStringLiteral("SIGTERM")) {
        QVERIFY(closeBySigterm(*run.window));
    } else if (end == QStringLiteral("tab close, then SIGTERM")) {
        // The signal comes while the tab's recording is being finished: the program closes
        // once it is.
        auto* tabs = run.window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        auto* close = tabs->tabBar()->tabButton(tabShowing(tabs, console->getConsoleView().data()), QTabBar::RightSide);
        QVERIFY(close);
        TerminationSignals termination;
        StartUp::closeOnTermination(termination, *run.window);
        run.prompt.queueButton(QMessageBox::Yes);
        QMetaObject::invokeMethod(close, "click", Qt::QueuedConnection);
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!run.window->isVisible(), 20000);
        QCOMPARE(run.prompt.count(QStringLiteral("message")), 1);
    } else {
        auto* tabs = run.window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        const int tab = tabShowing(tabs, console->getConsoleView().data());
        QVERIFY(tab >= 0);
        auto* close = tabs->tabBar()->tabButton(tab, QTabBar::RightSide);
        QVERIFY(close);
        // The first close is cancelled: nothing stops; the second keeps the file.
        const QString closing = closeRecordingTab(run.prompt, close, [&console] { return console->isRecording(); });
        QVERIFY2(closing.isEmpty(), qPrintable(closing));
        QTRY_COMPARE_WITH_TIMEOUT(tabShowing(tabs, console->getConsoleView().data()), -1, 20000);
    }
    // The file is complete once the window is gone: nothing is left to the event loop.
    delete run.window;
    const QString file = run.dir.filePath(QStringLiteral("rat_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(run.dir.path()).entryList().join(QStringLiteral(", "))));
    // Every stream goes on to the end, whatever ended it: each is within one block of the time
    // recorded (besides the box's start, a block at most) and of every other stream.
    const double block = 0.25; // the interval at which a console sends what arrived to its file
    QList<double> spans;
    for (const Stream& stream : streamsOf(kind)) {
        const ReadBack back = readBack(file, stream);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        const double span = back.last - back.first;
        qInfo("%s: %.3f s of %.3f s (%.3f s short)", qPrintable(stream.values), span, recordedFor, recordedFor - span);
        QVERIFY2(span > recordedFor - 2 * block,
                 qPrintable(QStringLiteral("%1: %2 s of %3 s").arg(stream.values).arg(span).arg(recordedFor)));
        for (double other : qAsConst(spans))
            QVERIFY2(std::abs(span - other) <= block,
                     qPrintable(QStringLiteral("%1: %2 s, another stream %3 s").arg(stream.values).arg(span).arg(other)));
        spans << span;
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
    RecordingChild child;
    QVERIFY2(child.start({childOption, kind, dir.path(), QString::number(displaySeconds)}), child.said.constData());
    const double killedAfter = child.killAfter(killAt);
    QVERIFY(killedAfter >= 0);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("rat_0000.orvex"))));

    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = recoverIn(dir.path());
    const QString recovery = recoveredOnly(results, dir.filePath(QStringLiteral("rat_recovered.orvex")));
    QVERIFY2(recovery.isEmpty(), qPrintable(recovery));
    const RecordingRecovery::Result& result = results.first();
    for (const Stream& stream : streamsOf(kind)) {
        const ReadBack back = readBack(result.file, stream);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        const double span = back.last - back.first;
        qInfo("%s killed after %.2f s: %lld samples, %.3f .. %.3f s recovered; the recording ran %.2f s",
              qPrintable(stream.values), killedAfter, back.samples, back.first, back.last, result.recordingSeconds);
        QVERIFY2(span > killedAfter - 1.5,
                 qPrintable(QStringLiteral("%1: %2 s recovered of %3 s").arg(stream.values).arg(span).arg(killedAfter)));
    }
    // The report says how long the recording ran and how much came back: of a file with several
    // streams, how much each lost at its end, on its own clock.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    QVERIFY2(text.contains(QStringLiteral("s recovered of a recording of about")), qPrintable(text));
    qInfo("said: %s", qPrintable(text));
    const double total = std::max(result.recordingSeconds, result.recoveredSeconds());
    for (const Stream& stream : streamsOf(kind)) {
        if (streamsOf(kind).size() < 2)
            break;
        const ReadBack back = readBack(result.file, stream);
        const QString source = stream.times.section(QLatin1Char('/'), 2, 2);
        const double span = back.last - back.first;
        const QString said = QStringLiteral("%1 %2 s (%3 s lost at its end)")
                                 .arg(source, QString::number(span, 'f', 1),
                                      QString::number(std::max(0.0, total - span), 'f', 1));
        QVERIFY2(text.contains(said), qPrintable(QStringLiteral("%1 not in: %2").arg(said, text)));
    }
    QVERIFY2(result.recordingSeconds > killedAfter - 1.5 && result.recordingSeconds < killedAfter + 1.0,
             qPrintable(QString::number(result.recordingSeconds)));
    // Both trace analyzers open the recovered file whole, every stream's traces.
    prompt.clear();
    const QString wrong = tracereading::dataFileWholeInBothAnalyzers(result.file, streamsOf(kind).size());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestRecordingEnds::cameraPhotometryKillLosesAtMostASecond_data()
{
    // At 2 s before the first chunk of 100 frames is full, at 9 s past several chunks.
    killRows(true);
}

// The camera-photometry tab records its table until kill -9; the next start recovers the table
// under the chosen name with every frame up to about a second before the kill, and says how much
// of how long a recording came back.
void TestRecordingEnds::cameraPhotometryKillLosesAtMostASecond()
{
    QFETCH(double, killAt);
    QFETCH(double, heldFrom);
    QTemporaryDir dir;
    RecordingChild child;
    QVERIFY2(child.start({cameraChildOption, dir.path(), QString::number(heldFrom)}), child.said.constData());
    const double killedAfter = child.killAfter(killAt);
    QVERIFY(killedAfter >= 0);

    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = recoverIn(dir.path());
    const QString recovery = recoveredOnly(results, dir.filePath(QStringLiteral("rat_recovered.csv")));
    QVERIFY2(recovery.isEmpty(), qPrintable(recovery));
    const RecordingRecovery::Result& result = results.first();
    // Read back as plain text: two header lines, then a row per frame (time, the region's value).
    const readback::Span table = readback::readCameraPhotometryTable(result.file);
    QVERIFY2(table.error.isEmpty(), qPrintable(table.error));
    const qint64 frames = table.samples;
    const double first = table.first, last = table.last;
    qInfo("camera photometry killed after %.2f s: %lld frames, %.3f .. %.3f s recovered; the recording ran %.2f s",
          killedAfter, frames, first, last, result.recordingSeconds);
    // Up to about a second before the kill (or before the disk hung, and not much past it).
    const double written = heldFrom > 0 ? heldFrom : killedAfter;
    QVERIFY2(last - first > written - 1.0 && frames > 20 * (written - 1.0)
                 && (heldFrom == 0 || last - first < heldFrom + 1.0),
             qPrintable(QStringLiteral("%1 frames, %2 s recovered of %3 s").arg(frames).arg(last - first).arg(killedAfter)));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    QVERIFY2(text.contains(QStringLiteral("s recovered of a recording of about")), qPrintable(text));
    // What came back is told from the rows, how long the recording ran from its start to when
    // it was last known to go on: the loss said is the loss measured from the kill, within
    // about a block.
    qInfo("said: %s", qPrintable(text));
    double saidRecovered = 0, saidTotal = 0, saidLost = 0;
    qint64 saidRows = 0;
    QVERIFY2(recoveryFigures(text, &saidRecovered, &saidTotal, &saidLost, &saidRows), qPrintable(text));
    QCOMPARE(saidRows, qint64(frames));
    QVERIFY2(std::abs(saidRecovered - (last - first)) <= 0.06, qPrintable(text)); // said to 0.1 s
    QVERIFY2(std::abs(result.recordingSeconds - killedAfter) <= 0.6,
             qPrintable(QStringLiteral("a recording of %1 s found to have run %2 s")
                            .arg(killedAfter)
                            .arg(result.recordingSeconds)));
    const double lost = killedAfter - (last - first);
    QVERIFY2(std::abs(saidLost - lost) <= 0.6, qPrintable(QStringLiteral("%1 s lost, said: %2").arg(lost).arg(text)));
    // Both trace analyzers open the recovered table whole.
    prompt.clear();
    const QString wrong = tracereading::csvWholeInBothAnalyzers(result.file, 20);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// Run -> Start All with the target in a folder that does not exist: the folder is named as
// missing, another is chosen, and the recording there keeps everything up to Stop All.
void TestRecordingEnds::startAllWithAMissingFolder()
{
    ConsoleInWindow tab;
    const QString gone = tab.dir.filePath(QStringLiteral("gone"));
    QVERIFY2(tab.prepare(photometryKind, 2.0, gone), qPrintable(tab.why));
    const QString chosen = tab.dir.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));

    // Cancelled: nothing starts.
    tab.prompt.queueButton(QMessageBox::Cancel);
    tab.window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QCOMPARE(tab.prompt.count(QStringLiteral("message")), 1);
    QVERIFY(!tab.console->isRecording());
    const QString said = tab.prompt.asked().first().informativeText;
    QVERIFY2(said.contains(QStringLiteral("does not exist")) && said.contains(QDir::toNativeSeparators(gone)),
             qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("space")), qPrintable(said));

    // Another folder: the recording starts there.
    tab.prompt.clear();
    tab.prompt.queueButton(QMessageBox::Yes);
    tab.prompt.queuePath(chosen);
    tab.window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QCOMPARE(tab.prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(tab.prompt.count(QStringLiteral("directory")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(tab.console->isRecording(), 5000);
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(4000);
    tab.window.findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    const double recordedFor = recording.elapsed() / 1000.0;
    QTRY_VERIFY_WITH_TIMEOUT(!tab.console->hasRecordingInProgress(), 30000);
    const QString file = QDir(chosen).filePath(QStringLiteral("rat_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(chosen).entryList().join(QStringLiteral(", "))));
    const ReadBack back = readBack(file, streamsOf(photometryKind).first());
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QVERIFY2(back.last - back.first > recordedFor - 1.0,
             qPrintable(QStringLiteral("%1 s of %2 s").arg(back.last - back.first).arg(recordedFor)));
    QVERIFY(!QFileInfo::exists(gone));

    // The folder chosen is remembered for this kind of console: a new tab of it records there.
    tab.window.hardwareServer()->createDemo(photometryKind, HardwareInfoDialog::demoOptionsOf(photometryKind).value(0));
    QSharedPointer<AbstractConsole> second;
    const auto findSecond = [&] {
        for (const auto& device : tab.window.hardwareServer()->getDeviceControllers())
            for (const auto& channel : device->getChannelControllers())
                if (auto other = qSharedPointerObjectCast<AbstractConsole>(channel))
                    if (other != tab.console && other->getConsoleView())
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
    ConsoleInWindow tab;
    QVERIFY2(tab.prepare(photometryKind, 2.0), qPrintable(tab.why));
    QSettings().remove(QStringLiteral("Recording/BytesPerHour"));
    // Room for an hour of what the console's set-up writes.
    const qint64 rate = tab.console->recorder().estimatedRecordingBytesPerHour();
    QVERIFY(rate > 0);
    DiskForecast& forecast = DiskForecast::instance();
    const auto restore = qScopeGuard([&forecast, before = forecast.freeSpaceSource()] { forecast.setFreeSpaceSource(before); });
    forecast.setFreeSpaceSource([rate](const QString&) { return rate; });

    tab.prompt.queueButton(QMessageBox::No);
    tab.window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QCOMPARE(tab.prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(tab.prompt.asked().first().text.contains(QStringLiteral("Record anyway?")), qPrintable(tab.prompt.asked().first().text));
    QTest::qWait(500);
    QVERIFY(!tab.console->isRecording());
    QVERIFY(!tab.console->isStarted());

    tab.prompt.clear();
    tab.prompt.queueButton(QMessageBox::Yes);
    tab.window.findChild<QAction*>(QStringLiteral("actionStart_All_2"))->trigger();
    QCOMPARE(tab.prompt.count(QStringLiteral("message")), 1);
    QTRY_VERIFY_WITH_TIMEOUT(tab.console->isRecording(), 5000);
    QTest::qWait(1000);
    tab.window.findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.console->hasRecordingInProgress(), 30000);
    QVERIFY(QFile::exists(QDir(tab.dir.path()).filePath(QStringLiteral("rat_0000.orvex"))));
}

// While a recording runs, a disk that would not last the set hours is told in a window that
// waits for no answer: no message box is asked, nothing modal comes up, Stop All still stops,
// and the figure is the recording's own beside what the disk loses to another writer.
void TestRecordingEnds::diskWarningWhileRecordingWaitsForNoAnswer()
{
    ConsoleInWindow tab;
    QVERIFY2(tab.prepare(photometryKind, 2.0), qPrintable(tab.why));
    QSettings().remove(QStringLiteral("Recording/BytesPerHour"));
    DiskForecast& forecast = DiskForecast::instance();
    qint64 free = qint64(1e12);
    forecast.setFreeSpaceSource([&free](const QString&) { return free; });
    forecast.setSampleInterval(300);
    const auto restore = qScopeGuard([&forecast] {
        forecast.setFreeSpaceSource(nullptr);
        forecast.setSampleInterval(DiskForecast::sampleMs);
    });
    recordButton(tab.console->getConsoleView().data())->click();
    QVERIFY(tab.console->isRecording());
    // Another writer takes 20 GB every 100 ms: the disk is full within a minute.
    QTimer otherWriter;
    connect(&otherWriter, &QTimer::timeout, [&free] { free = std::max<qint64>(0, free - qint64(20e9)); });
    otherWriter.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(tab.window.findChild<QMessageBox*>(QStringLiteral("diskForecastNotice")), 10000);
    auto* notice = tab.window.findChild<QMessageBox*>(QStringLiteral("diskForecastNotice"));
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->windowModality(), Qt::NonModal);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(tab.prompt.count(QStringLiteral("message")), 0);
    QVERIFY2(notice->text().contains(QStringLiteral("something else writes to that disk too")), qPrintable(notice->text()));
    tab.window.findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.console->hasRecordingInProgress(), 30000);
    QVERIFY(QFile::exists(QDir(tab.dir.path()).filePath(QStringLiteral("rat_0000.orvex"))));
    QCOMPARE(tab.prompt.count(QStringLiteral("message")), 0);
}

void TestRecordingEnds::blocksLongerThanAJournalEntryAreRecovered_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("damaged");
    QTest::addColumn<qint64>("entryLimit");
    // Seconds the disk hangs a second into the recording (0: it does not).
    QTest::addColumn<double>("holdSeconds");
    QTest::newRow("every entry whole") << ephysKind << false << qint64(1024) << 0.0;
    QTest::newRow("an entry damaged") << ephysKind << true << qint64(1024) << 0.0;
    // Past what the saver may be handed (about 11 s of this set-up), the samples wait with the
    // console and go in one block once the disk is back: that block is far longer than an entry
    // that holds the usual ones.
    QTest::newRow("a block held by a hung disk") << photometryKind << false << qint64(64 * 1024) << 16.0;
}

// The journal's entries are bounded (lowered here, so that the recording's blocks, or the one
// taken after the disk hung, are longer than an entry, as one taken after the disk hung for
// minutes is longer than the default): a killed recording comes back whole. A journal damaged in
// its middle is rebuilt only up to the damage, and that is said: never reported as recovered.
void TestRecordingEnds::blocksLongerThanAJournalEntryAreRecovered()
{
    QFETCH(QString, kind);
    QFETCH(bool, damaged);
    QFETCH(qint64, entryLimit);
    QFETCH(double, holdSeconds);
    QTemporaryDir dir;
    QString why;
    QByteArray said;
    const QString setUp = holdSeconds > 0 ? QStringLiteral("hold:%1").arg(holdSeconds) : QString();
    const double ran = recordAndKill(kind, dir.path(), holdSeconds > 0 ? holdSeconds + 5.0 : 5.0, entryLimit, &why,
                                     setUp, &said);
    QVERIFY2(ran > 0, qPrintable(why));
    if (holdSeconds > 0) {
        const int at = said.indexOf("HELD ");
        QVERIFY2(at >= 0, said.constData());
        const qint64 largest = said.mid(at + 5).split('\n').first().toLongLong();
        qInfo("the largest block handed over: %lld bytes; an entry holds %lld", largest, entryLimit);
        QVERIFY2(largest > 4 * entryLimit, said.constData());
    }
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    const QList<RecordingRecovery::LeftOver> leftOvers = RecordingRecovery::findLeftOvers();
    QCOMPARE(leftOvers.size(), 1);
    const QString journal = leftOvers.first().journalFile;
    const qint64 journalSize = QFileInfo(journal).size();
    QVERIFY(journalSize > 40 * entryLimit);
    if (damaged) {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(journalSize / 2));
        QVERIFY(file.write(QByteArray(16, '\x5a')) == 16);
    }

    RecordingJournal::setEntryLimit(entryLimit);
    const auto restore = qScopeGuard([] { RecordingJournal::setEntryLimit(0); });
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
    QCOMPARE(results.size(), 1);
    const RecordingRecovery::Result& result = results.first();
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    if (damaged) {
        QVERIFY2(!result.recovered, "a rebuild that stopped at damage is reported as recovered");
        QVERIFY(result.stoppedShort);
        QVERIFY2(text.contains(QStringLiteral("is damaged at byte")) && text.contains(QDir::toNativeSeparators(journal)),
                 qPrintable(text));
        // What follows the damage is kept, with the file it came from.
        QVERIFY(QFileInfo::exists(journal));
        QVERIFY(QFileInfo::exists(leftOvers.first().tempFile));
        QVERIFY2(QFileInfo::exists(result.file), qPrintable(result.file));
        QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
        return;
    }
    QVERIFY2(result.recovered, qPrintable(result.error));
    QVERIFY2(text.contains(QStringLiteral("s recovered of a recording of about")), qPrintable(text));
    QVERIFY(result.blocks > 40);
    for (const Stream& stream : streamsOf(kind)) {
        const ReadBack back = readBack(result.file, stream);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        qInfo("%s: %lld samples in %d journal entries, %.2f s of %.2f s", qPrintable(stream.values), back.samples,
              result.blocks, back.last - back.first, ran);
        QVERIFY2(back.last - back.first > ran - 1.5,
                 qPrintable(QStringLiteral("%1: %2 s recovered of %3 s").arg(stream.values).arg(back.last - back.first).arg(ran)));
    }
}

// The recovery at the next start is itself killed while it rebuilds the file: nothing unreadable
// is left under the recovered name, and the start after it rebuilds the whole recording under
// that name.
void TestRecordingEnds::interruptedRecoveryIsResumed()
{
    QTemporaryDir dir;
    QString why;
    // Small journal entries: the rebuild takes a while.
    const double ran = recordAndKill(photometryKind, dir.path(), 5.0, 256, &why);
    QVERIFY2(ran > 0, qPrintable(why));
    const QString recovered = dir.filePath(QStringLiteral("rat_recovered.orvex"));
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    const QList<RecordingRecovery::LeftOver> leftOvers = RecordingRecovery::findLeftOvers();
    QCOMPARE(leftOvers.size(), 1);
    const QString building = RecordingRecovery::rebuildingPathFor(leftOvers.first().tempFile);

    QProcess recovery;
    recovery.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    recovery.start(QCoreApplication::applicationFilePath(), {recoverChildOption, dir.path()});
    QVERIFY(recovery.waitForStarted(10000));
    // Killed as soon as its output appears (stopped first, so that it goes no further).
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(building) && !QFileInfo::exists(recovered) && clock.elapsed() < 60000
           && recovery.state() == QProcess::Running)
        QThread::usleep(200);
    ::kill(pid_t(recovery.processId()), SIGSTOP);
    ::kill(pid_t(recovery.processId()), SIGKILL);
    QVERIFY(recovery.waitForFinished(10000));
    const QByteArray said = recovery.readAllStandardOutput();
    QVERIFY2(!said.contains("RECOVERED"), "the recovery ended before it could be killed");
    QVERIFY2(!QFileInfo::exists(recovered), "an unfinished rebuild is under the recovered name");

    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().recovered, qPrintable(results.first().error));
    QCOMPARE(results.first().file, recovered);
    const ReadBack back = readBack(recovered, streamsOf(photometryKind).first());
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QVERIFY2(back.last - back.first > ran - 1.5, qPrintable(QStringLiteral("%1 s of %2 s").arg(back.last - back.first).arg(ran)));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.orvex*")}, QDir::Files), QStringList{QStringLiteral("rat_recovered.orvex")});
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().first().text.contains(QDir::toNativeSeparators(recovered)), qPrintable(prompt.asked().first().text));
}

void TestRecordingEnds::killedRecordingKeepsItsSettings_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("photometry") << photometryKind;
    QTest::newRow("electrophysiology") << ephysKind;
}

// A recording killed after a few seconds is recovered with the settings records a Stop writes
// for the same set-up (every channel's record, the display settings, the window layout).
void TestRecordingEnds::killedRecordingKeepsItsSettings()
{
    QFETCH(QString, kind);
    QTemporaryDir killedDir;
    QString why;
    QVERIFY2(recordAndKill(kind, killedDir.path(), 3.0, 0, &why) > 0, qPrintable(why));
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = recoverIn(killedDir.path());
    QCOMPARE(results.size(), 1);
    QVERIFY2(results.first().recovered, qPrintable(results.first().error));
    QVERIFY2(results.first().settingsError.isEmpty(), qPrintable(results.first().settingsError));

    // The same set-up, stopped with its Record button.
    QTemporaryDir stoppedDir;
    RecordingRecovery::setRegistryFolder(stoppedDir.filePath(QStringLiteral("register")));
    QString stopped;
    {
        MainWindow window;
        QVERIFY(showWindow(window));
        const auto console = prepareConsole(window, kind, stoppedDir.path(), 3.0, &why);
        QVERIFY2(console, qPrintable(why));
        QToolButton* record = recordButton(console->getConsoleView().data());
        record->click();
        QVERIFY(console->isRecording());
        QTest::qWait(2000);
        record->click();
        stopped = stoppedDir.filePath(QStringLiteral("rat_0000.orvex"));
        QTRY_VERIFY_WITH_TIMEOUT(!console->hasRecordingInProgress() && QFileInfo::exists(stopped), 30000);
        QTest::qWait(500);
    }
    const hid_t a = raw::open(results.first().file);
    QVERIFY(a >= 0);
    const QStringList fromKill = describeTree(a, QStringLiteral("/Configurations"));
    H5Fclose(a);
    const hid_t b = raw::open(stopped);
    QVERIFY(b >= 0);
    const QStringList fromStop = describeTree(b, QStringLiteral("/Configurations"));
    H5Fclose(b);
    QVERIFY2(fromStop.size() > 3, qPrintable(fromStop.join(QLatin1Char('\n'))));
    QCOMPARE(fromKill, fromStop);
    // Nothing of the recording is left beside it.
    QCOMPARE(QDir(killedDir.path()).entryList({QStringLiteral("*.orvex*")}, QDir::Files),
             QStringList{QStringLiteral("rat_recovered.orvex")});
}

// A killed recording whose settings file was damaged (every string of its heap claiming 2^64-1
// bytes): the next start checks it before copying from it, recovers the samples and says the
// settings were not read and why, where copying them would crash the library.
void TestRecordingEnds::damagedSettingsFileIsNotRead()
{
    QTemporaryDir dir;
    QString why;
    const double ran = recordAndKill(photometryKind, dir.path(), 3.0, 0, &why);
    QVERIFY2(ran > 0, qPrintable(why));
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    const QList<RecordingRecovery::LeftOver> leftOvers = RecordingRecovery::findLeftOvers();
    QCOMPARE(leftOvers.size(), 1);
    const QString settings = RecordingRecovery::settingsPathFor(leftOvers.first().tempFile);
    QFile file(settings);
    QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(settings));
    QByteArray bytes = file.readAll();
    const int collection = bytes.indexOf("GCOL");
    QVERIFY(collection > 0);
    quint64 collectionBytes = 0;
    std::memcpy(&collectionBytes, bytes.constData() + collection + 8, 8);
    const qint64 end = std::min<qint64>(collection + qint64(std::min<quint64>(collectionBytes, 1u << 30)), bytes.size());
    int damaged = 0;
    // Objects: index (2 bytes), references (2), reserved (4), size (8), the data padded to 8.
    for (qint64 at = collection + 16; at + 16 <= end; ++damaged) {
        quint16 index = 0;
        quint64 size = 0;
        std::memcpy(&index, bytes.constData() + at, 2);
        std::memcpy(&size, bytes.constData() + at + 8, 8);
        if (index == 0 || size > quint64(end - at))
            break;
        bytes.replace(int(at + 8), 8, QByteArray(8, char(0xFF)));
        at += 16 + qint64((size + 7) & ~quint64(7));
    }
    QVERIFY2(damaged > 3, qPrintable(QString::number(damaged)));
    QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
    file.close();

    useProgramChecker();
    const auto noChecker = qScopeGuard([] { dataFileCheck::setCheckerProgram(QString()); });
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
    QCOMPARE(results.size(), 1);
    const RecordingRecovery::Result& result = results.first();
    QVERIFY2(result.recovered, qPrintable(result.error));
    QVERIFY2(result.settingsError.contains(QStringLiteral("is damaged and was not read"))
                 && result.settingsError.contains(QStringLiteral("global heap")),
             qPrintable(result.settingsError));
    const ReadBack back = readBack(result.file, streamsOf(photometryKind).first());
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    QVERIFY2(back.last - back.first > ran - 1.5, qPrintable(QStringLiteral("%1 s of %2 s").arg(back.last - back.first).arg(ran)));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().first().text.contains(QStringLiteral("is damaged and was not read")),
             qPrintable(prompt.asked().first().text));
}

void TestRecordingEnds::lockInRecordingIsOnDiskAtOnce_data()
{
    killRows();
}

// A photometry input demodulated in software: the recording is in its file from its first
// second, and a kill loses at most about a second of it, which the report says.
void TestRecordingEnds::lockInRecordingIsOnDiskAtOnce()
{
    QFETCH(double, killAt);
    QTemporaryDir dir;
    QString why;
    const double ran = recordAndKill(photometryKind, dir.path(), killAt, 0, &why, QStringLiteral("lock-in"));
    QVERIFY2(ran > 0, qPrintable(why));
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = recoverIn(dir.path());
    QVERIFY2(results.size() == 1, qPrintable(QDir(dir.path()).entryList(QDir::Files).join(QStringLiteral(", "))));
    const RecordingRecovery::Result& result = results.first();
    QVERIFY2(result.recovered, qPrintable(result.error));
    const ReadBack back =
        readBack(result.file, {QStringLiteral("/AIn-1 - Raw"), QStringLiteral("/Traces/Console/Time(s)/")});
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    const double span = back.last - back.first;
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    qInfo("killed after %.2f s: %.2f s recovered; said: %s", ran, span, qPrintable(prompt.asked().first().text));
    QVERIFY2(span > ran - 1.5, qPrintable(QStringLiteral("%1 s recovered of %2 s").arg(span).arg(ran)));
    QVERIFY2(result.recordingSeconds > ran - 1.5, qPrintable(QString::number(result.recordingSeconds)));
}

void TestRecordingEnds::heldSaverIsSaidAndBounded_data()
{
    QTest::addColumn<QString>("kind");
    // The backlog's hold bound in ms (0: the program's own), and the memory the machine has free
    // in kB (0: as it is).
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<int>("freeKiB");
    QTest::newRow("photometry, the disk back before the bound, then Stop") << photometryKind << 0 << 0;
    QTest::newRow("photometry, held past a 14 s bound") << photometryKind << 14000 << 0;
    QTest::newRow("electrophysiology, held past the share of free memory") << ephysKind << 0 << 40000;
}

// The saving thread is held, as a hung disk holds it, while a console records in the main
// window: within seconds the tab and the status bar say how far saving is behind and what waits
// in memory. Released before the bound, the recording goes on and its Stop keeps everything;
// held past the bound (time, or a share of the free memory), the recording ends as a Stop, says
// why, and once the disk is back the file holds every sample up to that end.
void TestRecordingEnds::heldSaverIsSaidAndBounded()
{
    QFETCH(QString, kind);
    QFETCH(int, boundMs);
    QFETCH(int, freeKiB);
    ConsoleInWindow tab;
    QVERIFY2(tab.prepare(kind, 3.0), qPrintable(tab.why));
    AbstractConsoleView* view = tab.console->getConsoleView().data();
    SavingBacklog& backlog = tab.console->recorder().getSavingBacklog();
    const auto restoreBound = qScopeGuard([&backlog] { backlog.setPersistentHoldMs(SavingBacklog::defaultPersistentHoldMs); });
    if (boundMs > 0)
        backlog.setPersistentHoldMs(boundMs);
    const auto restoreMemory = qScopeGuard([] { SystemMemory::setMeminfoPath(QString()); });
    if (freeKiB > 0) {
        QFile meminfo(tab.dir.filePath(QStringLiteral("meminfo")));
        QVERIFY(meminfo.open(QIODevice::WriteOnly));
        meminfo.write(QStringLiteral("MemTotal: 16000000 kB\nMemAvailable: %1 kB\n").arg(freeKiB).toLatin1());
        meminfo.close();
        SystemMemory::setMeminfoPath(meminfo.fileName());
    }

    QToolButton* record = recordButton(view);
    record->click();
    QVERIFY(tab.console->isRecording());
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(2000);

    // The disk hangs: the saving thread waits until it is released.
    QSemaphore disk;
    bool held = true;
    const auto release = qScopeGuard([&] {
        if (std::exchange(held, false))
            disk.release();
    });
    QMetaObject::invokeMethod(tab.console->recorder().getAsyncSaver(), handOver::posted([&disk] { disk.acquire(); }),
                              Qt::QueuedConnection);
    QElapsedTimer holding;
    holding.start();
    const auto said = [&] {
        return view->recordingStatus().contains(QStringLiteral("saving is"))
               && tab.window.statusBar()->currentMessage().startsWith(QStringLiteral("saving is"));
    };
    QTRY_VERIFY_WITH_TIMEOUT(said() || !tab.console->isRecording(), 15000);
    QVERIFY2(said(), qPrintable(QStringLiteral("after %1 s held, %2 recording: %3 | %4")
                                    .arg(holding.elapsed() / 1000.0)
                                    .arg(tab.console->isRecording() ? "still" : "not")
                                    .arg(view->recordingStatus(), tab.window.statusBar()->currentMessage())));
    const QString status = tab.window.statusBar()->currentMessage();
    qInfo("after %.1f s held: %s", holding.elapsed() / 1000.0, qPrintable(status));
    const QRegularExpression form(QStringLiteral("^saving is (\\d+) s behind; the samples wait in memory, (\\d+\\.\\d) MB$"));
    const QRegularExpressionMatch match = form.match(status);
    QVERIFY2(match.hasMatch(), qPrintable(status));
    // At least the time held, less what the saver had taken before it was held.
    QVERIFY2(match.captured(1).toDouble() >= SavingBacklog::secondsInFlight
                 && match.captured(1).toDouble() <= holding.elapsed() / 1000.0 + 3.0,
             qPrintable(status));
    QVERIFY2(match.captured(2).toDouble() > 0, qPrintable(status));
    QVERIFY(tab.console->isRecording());

    double recordedFor = 0;
    if (boundMs == 0 && freeKiB == 0) {
        // The disk back well before the program's bound: nothing ends, saving catches up, and
        // the Stop keeps everything.
        QTest::qWait(4000);
        QVERIFY(tab.console->isRecording());
        held = false;
        disk.release();
        QTRY_VERIFY_WITH_TIMEOUT(!view->recordingStatus().contains(QStringLiteral("saving is")), 15000);
        QVERIFY(tab.console->isRecording());
        record->click();
        recordedFor = recording.elapsed() / 1000.0;
        QCOMPARE(tab.prompt.count(QStringLiteral("message")), 0);
    } else {
        // Past the bound the recording ends by itself, as a Stop, and says why.
        // Its end is where the button stopped it, as a click on it would.
        const QString recordLabel = QStringLiteral("Record");
        QTRY_VERIFY_WITH_TIMEOUT(record->text() == recordLabel, 40000);
        recordedFor = recording.elapsed() / 1000.0;
        qInfo("ended after %.1f s held", holding.elapsed() / 1000.0);
        if (boundMs > 0)
            QVERIFY2(holding.elapsed() >= boundMs - 1000, qPrintable(QString::number(holding.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(tab.prompt.count(QStringLiteral("message")), 1, 5000);
        const QString text = tab.prompt.asked().first().text;
        QVERIFY2(text.contains(QStringLiteral("the recording was stopped")) && text.contains(QStringLiteral("MB of samples")),
                 qPrintable(text));
        QTRY_VERIFY_WITH_TIMEOUT(!tab.console->isRecording(), 10000);
        held = false;
        disk.release();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!tab.console->hasRecordingInProgress(), 60000);
    const QString file = tab.dir.filePath(QStringLiteral("rat_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(tab.dir.path()).entryList().join(QStringLiteral(", "))));
    // Whole to its end: every stream, every sample once, within a block or two of the end.
    for (const Stream& stream : streamsOf(kind)) {
        const ReadBack back = readBack(file, stream);
        QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
        const double span = back.last - back.first;
        qInfo("%s: %.3f s of %.3f s", qPrintable(stream.values), span, recordedFor);
        QVERIFY2(span > recordedFor - 0.5 && span < recordedFor + 0.5,
                 qPrintable(QStringLiteral("%1: %2 s of %3 s").arg(stream.values).arg(span).arg(recordedFor)));
    }
    QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished recording is left for recovery");
}

int main(int argc, char** argv)
{
    return testMain<TestRecordingEnds>(
        argc, argv,
        {{childOption, runChild}, {recoverChildOption, runRecoveryChild}, {cameraChildOption, runCameraChild}});
}

#include "test_recordingends.moc"
