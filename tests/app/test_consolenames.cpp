// Where a console recording goes and what ends it, in the program's main window with demo
// consoles: three consoles with one folder and one name under Run -> Start All each write a file
// of their own, run after run, ended by Stop All or the window's close; a new account's first
// Record records into the target the tab shows (its Desktop, or its home without one), and the
// first Record after a restart keeps the earlier file; Connect in a firmware updater asks before it ends a recording and then keeps its
// file; a close in the same pass as Stop All waits for the final save (a child program, whose
// event loop ends with its window). Files are read back through the raw HDF5 API.
#include <QAction>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>

#include "app/MainWindow.h"
#include "console/ConsoleWindowForm.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "datafile/DiskForecast.h"
#include "datafile/RecordingRecovery.h"
#include "firmware/FirmwareUpdaterView.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/RecordingReadBack.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"

using namespace demolauncher;

using namespace programwindow;

namespace
{
const QString photometryKind = QStringLiteral("Fiber Photometry Console");
const QString closeChildOption = QStringLiteral("--stop-all-then-close-child");

struct Console
{
    QSharedPointer<VORuzurozController> controller;
    VORuzurozView* view = nullptr;
};

// A demo photometry console of the window with analog input 1, as the Device Manager opens it:
// the first one that is not among known.
Console openConsole(MainWindow& window, const QList<Console>& known = {})
{
    Console console;
    window.hardwareServer()->createDemo(photometryKind, HardwareInfoDialog::demoOptionsOf(photometryKind).value(0));
    (void)QTest::qWaitFor(
        [&] {
            for (const auto& device : window.hardwareServer()->getDeviceControllers())
                for (const auto& channel : device->getChannelControllers()) {
                    const auto found = qSharedPointerObjectCast<VORuzurozController>(channel);
                    auto* view = found ? qobject_cast<VORuzurozView*>(found->getConsoleView().data()) : nullptr;
                    const bool old = std::any_of(known.cbegin(), known.cend(),
                                                 [&](const Console& c) { return c.controller == found; });
                    if (view && !old && tabsOf(window)->indexOf(view) >= 0) {
                        console = {found, view};
                        return true;
                    }
                }
            return false;
        },
        20000);
    if (console.view)
        emit console.view->sendNewSignalSettingsToDevices(analogIn(0));
    return console;
}

// The folder and name chosen in the tab's Saving Options, as a user chooses them.
void chooseTarget(AbstractConsoleView* view, ScriptedPrompt& prompt, const QString& folder, const QString& name)
{
    SavingMenu* menu = view->getSavingMenu();
    prompt.queuePath(folder);
    menu->findChild<QPushButton*>(QStringLiteral("pb_directory"))->click();
    auto* edit = menu->findChild<QLineEdit*>(QStringLiteral("le_filename"));
    edit->clear();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
    menu->findChild<QPushButton*>(QStringLiteral("pb_ok"))->click();
}

// A console opened as openConsole opens it, its recordings going to <folder>/rat as chooseTarget
// sets them (nothing chosen when no console opened).
Console openRecordingConsole(MainWindow& window, ScriptedPrompt& prompt, const QString& folder)
{
    const Console console = openConsole(window);
    if (console.view)
        chooseTarget(console.view, prompt, folder, QStringLiteral("rat"));
    return console;
}

// The console's time column in a data file: one recording's, every step the rate's (a second
// recording in the file shows as time going back or a gap).
using TimeAxis = readback::Span;
TimeAxis readTimes(const QString& file)
{
    return readback::readConsoleStream(file, readback::consoleStreamsOf(readback::photometryConsoleKind).first());
}

QStringList recordingFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.orvex")}, QDir::Files, QDir::Name);
}

QByteArray digestOf(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void trigger(MainWindow& window, const char* action)
{
    window.findChild<QAction*>(QLatin1String(action))->trigger();
}

// The child of the close row: records 2 s, then Run -> Stop All, and closes the window in the
// pass that ends the recording (as the window's close lands when a user's Stop All and close
// come together); its event loop ends with the window.
int runCloseChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = app.arguments().value(2);
    ChildProgram child(app, folder);
    if (!child.awesome)
        return 2;
    MainWindow& window = child.window;
    const Console console = openRecordingConsole(window, child.prompt, folder);
    if (!console.view)
        return childFailed(QStringLiteral("no console"));
    console.view->form().tb_record->click();
    if (!console.controller->isRecording())
        return childFailed(QStringLiteral("not recording"));
    bool closed = false;
    QObject::connect(console.view, &AbstractConsoleView::exportData, &window, [&](const QString& name) {
        if (closed || !name.isEmpty())
            return;
        closed = true;
        window.close();
    });
    QTimer::singleShot(2000, &window, [&] { trigger(window, "actionStop_All_2"); });
    const int code = app.exec();
    tell(closed ? QStringLiteral("CLOSED") : QStringLiteral("FAILED not closed"));
    return code;
}
} // namespace

class TestConsoleNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void leftOverTemporaryFilesAreNeverReused();
    void newAccountRecordsIntoTheShownTarget_data();
    void newAccountRecordsIntoTheShownTarget();
    void firmwareConnectAsksAndKeepsTheRecording_data();
    void firmwareConnectAsksAndKeepsTheRecording();
    void closeInTheStopAllPassKeepsTheFile();
    // Last: the window's close ends the program's event loop, as it does in the program, so no
    // modal dialog of this process opens after it.
    void threeConsolesOneNameUnderStartAll_data();
    void threeConsolesOneNameUnderStartAll();
};

void TestConsoleNames::threeConsolesOneNameUnderStartAll_data()
{
    QTest::addColumn<bool>("closeWindow");
    QTest::newRow("Stop All") << false;
    QTest::newRow("window close") << true;
}

// Three consoles, one folder, one name; Run -> Start All, about a second, then Run -> Stop All
// or the window's close (a new window each run), 20 times: every run leaves three new files,
// each one recording's (its time axis even and starting at the recording's start), and no
// temporary file.
void TestConsoleNames::threeConsolesOneNameUnderStartAll()
{
    QFETCH(bool, closeWindow);
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    QScopedPointer<MainWindow> window;
    QList<Console> consoles;
    // The window with its three consoles, each set to the one folder and name.
    const auto openWindow = [&] {
        consoles.clear();
        window.reset(new MainWindow);
        if (!showWindow(*window))
            return false;
        for (int i = 0; i < 3; ++i) {
            consoles << openConsole(*window, consoles);
            if (!consoles.last().view)
                return false;
            chooseTarget(consoles.last().view, prompt, dir.path(), QStringLiteral("rat"));
        }
        return true;
    };
    QVERIFY(openWindow());
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    const auto allRecording = [&] {
        return std::all_of(consoles.cbegin(), consoles.cend(), [](const Console& c) { return c.controller->isRecording(); });
    };
    const auto anyInProgress = [&] {
        return std::any_of(consoles.cbegin(), consoles.cend(),
                           [](const Console& c) { return c.controller->hasRecordingInProgress(); });
    };
    QStringList seen;
    int shared = 0;
    QStringList failures;
    for (int run = 0; run < 20; ++run) {
        if (closeWindow && run > 0)
            QVERIFY(openWindow());
        trigger(*window, "actionStart_All_2");
        QTRY_VERIFY_WITH_TIMEOUT(allRecording(), 10000);
        QTest::qWait(1000);
        if (closeWindow) {
            // The files are finished when the window has closed.
            QVERIFY(window->close());
            consoles.clear();
            window.reset();
        } else {
            trigger(*window, "actionStop_All_2");
            QTRY_VERIFY_WITH_TIMEOUT(!anyInProgress(), 30000);
        }
        const QStringList files = recordingFiles(dir.path());
        QStringList added;
        for (const QString& file : files)
            if (!seen.contains(file))
                added << file;
        seen = files;
        const QStringList left = QDir(dir.path()).entryList({QStringLiteral("temp*")}, QDir::Files);
        if (added.size() != 3 || !left.isEmpty()) {
            ++shared;
            failures << QStringLiteral("run %1: %2 new files (%3), left: %4")
                            .arg(run + 1)
                            .arg(added.size())
                            .arg(added.join(QStringLiteral(", ")), left.join(QStringLiteral(", ")));
        }
        for (const QString& file : added) {
            const TimeAxis axis = readTimes(dir.filePath(file));
            if (!axis.error.isEmpty() || axis.first > 0.5 || axis.last - axis.first < 0.5) {
                ++shared;
                failures << QStringLiteral("run %1: %2 %3 .. %4 s %5")
                                .arg(run + 1)
                                .arg(file)
                                .arg(axis.first)
                                .arg(axis.last)
                                .arg(axis.error);
            }
        }
    }
    QVERIFY2(shared == 0, qPrintable(QStringLiteral("%1 faults in 20 runs:\n").arg(shared)
                                     + failures.join(QStringLiteral("\n"))));
    QCOMPARE(seen.size(), 60);
    QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
}

// Files left in the folder under the names the next recording would take (temporary files of
// earlier days' recordings at the same time of day): the recording writes a file of its own
// and leaves them as they are.
void TestConsoleNames::leftOverTemporaryFilesAreNeverReused()
{
    RecordingWindow run;
    QVERIFY(run.show());
    const Console console = openRecordingConsole(run.window, run.prompt, run.dir.path());
    QVERIFY(console.view);
    // Every name of the coming seconds.
    const QTime now = QTime::currentTime();
    QStringList leftOvers;
    for (int ms = 0; ms < 6000; ++ms) {
        const QString name = run.dir.filePath(QStringLiteral("temp_rat%1.orvex").arg(now.addMSecs(ms).toString(QStringLiteral("hhmmsszzz"))));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an earlier day's recording");
        leftOvers << name;
    }
    console.view->form().tb_record->click();
    QVERIFY(console.controller->isRecording());
    QTest::qWait(1500);
    console.view->form().tb_record->click();
    QTRY_VERIFY_WITH_TIMEOUT(!console.controller->hasRecordingInProgress(), 30000);
    const QString file = run.dir.filePath(QStringLiteral("rat_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QStringLiteral("no %1; %2 files in the folder")
                                                 .arg(file)
                                                 .arg(recordingFiles(run.dir.path()).size())));
    const TimeAxis axis = readTimes(file);
    QVERIFY2(axis.error.isEmpty(), qPrintable(axis.error));
    QVERIFY2(axis.last - axis.first > 1.0, qPrintable(QString::number(axis.last - axis.first)));
    for (const QString& leftOver : qAsConst(leftOvers)) {
        QFile back(leftOver);
        QVERIFY2(back.open(QIODevice::ReadOnly) && back.readAll() == "an earlier day's recording", qPrintable(leftOver));
    }
    QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
}

void TestConsoleNames::newAccountRecordsIntoTheShownTarget_data()
{
    QTest::addColumn<bool>("desktop");
    QTest::newRow("with a Desktop") << true;
    QTest::newRow("without a Desktop") << false;
}

// A new account (no folder ever chosen): the first Record records into the target the tab
// shows, the disk forecast watches its folder from the first Record, and the first Record after
// a restart leaves the earlier file as it was (the next index is taken).
void TestConsoleNames::newAccountRecordsIntoTheShownTarget()
{
    QFETCH(bool, desktop);
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const auto restoreHome = qScopeGuard([oldHome] { qputenv("HOME", oldHome); });
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString expectedFolder = desktop ? home.filePath(QStringLiteral("Desktop")) : home.path();
    if (desktop)
        QVERIFY(QDir().mkpath(expectedFolder));
    RecordingRecovery::setRegistryFolder(home.filePath(QStringLiteral("register")));
    QSettings().remove(QStringLiteral("saving"));
    QStringList forecastFolders;
    DiskForecast& forecast = DiskForecast::instance();
    const auto restoreForecast =
        qScopeGuard([&forecast, before = forecast.freeSpaceSource()] { forecast.setFreeSpaceSource(before); });
    forecast.setFreeSpaceSource([&forecastFolders](const QString& folder) {
        forecastFolders << folder;
        return qint64(1) << 50;
    });

    QString first;
    QByteArray firstDigest;
    for (int start = 0; start < 2; ++start) {
        ScriptedPrompt prompt;
        forecastFolders.clear();
        MainWindow window;
        QVERIFY(showWindow(window));
        const Console console = openConsole(window);
        QVERIFY(console.view);
        const QString shown = console.view->form().le_targetfile->text();
        QCOMPARE(QFileInfo(shown).absolutePath(), expectedFolder);
        // Pressed, and any question answered with Enter: none is asked, the next free index
        // is taken.
        console.view->form().tb_record->click();
        const QString asked = prompt.asked().isEmpty() ? QString()
                                                       : prompt.asked().first().text + QLatin1Char(' ')
                                                             + prompt.asked().first().informativeText;
        QVERIFY2(asked.isEmpty(), qPrintable(asked));
        QVERIFY2(console.controller->isRecording(), qPrintable(asked));
        QVERIFY2(forecastFolders.contains(expectedFolder), qPrintable(forecastFolders.join(QStringLiteral(", "))));
        QTest::qWait(1500);
        console.view->form().tb_record->click();
        QTRY_VERIFY_WITH_TIMEOUT(!console.controller->hasRecordingInProgress(), 30000);
        const QString file = start == 0 ? shown : QFileInfo(shown).absolutePath() + QLatin1Char('/')
                                                      + QFileInfo(first).completeBaseName().chopped(4)
                                                      + QStringLiteral("0001.orvex");
        if (start == 0) {
            first = shown;
            QVERIFY2(QFile::exists(first), qPrintable(recordingFiles(expectedFolder).join(QStringLiteral(", "))));
            firstDigest = digestOf(first);
        } else {
            // The restart began at the same index: the earlier file is kept as it was.
            QCOMPARE(shown, first);
            QVERIFY2(digestOf(first) == firstDigest, "the first Record after the restart replaced the earlier file");
            QVERIFY2(QFile::exists(file), qPrintable(recordingFiles(expectedFolder).join(QStringLiteral(", "))));
        }
        const TimeAxis axis = readTimes(file);
        QVERIFY2(axis.error.isEmpty(), qPrintable(axis.error));
        QVERIFY2(axis.last - axis.first > 1.0, qPrintable(QString::number(axis.last - axis.first)));
    }
}

void TestConsoleNames::firmwareConnectAsksAndKeepsTheRecording_data()
{
    QTest::addColumn<QString>("update");
    QTest::addColumn<bool>("stop");
    for (const char* update : {"actionUpdate_FiberPhotometryConsole", "actionUpdate_LightSourceModule"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, Cancel").arg(QLatin1String(update)))) << update << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, Stop and keep").arg(QLatin1String(update)))) << update << true;
    }
}

// Connect in a firmware updater (the console's own or another instrument's) while a console
// records: the update asks first (Cancel the default); Cancel keeps the recording running and
// connects nothing; "Stop and keep" ends it as a Stop does, its file whole.
void TestConsoleNames::firmwareConnectAsksAndKeepsTheRecording()
{
    QFETCH(QString, update);
    QFETCH(bool, stop);
    RecordingWindow run;
    QVERIFY(run.show());
    const Console console = openRecordingConsole(run.window, run.prompt, run.dir.path());
    QVERIFY(console.view);
    console.view->form().tb_record->click();
    QVERIFY(console.controller->isRecording());
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(2000);
    const QString tabName = console.controller->getTabName();
    const QPointer<VORuzurozView> view = console.view;

    run.prompt.clear();
    run.prompt.queueButton(stop ? QMessageBox::Yes : QMessageBox::Cancel);
    bool stillRecording = false;
    double recordedFor = 0;
    QTimer::singleShot(200, &run.window, [&] {
        auto* updater = qobject_cast<FirmwareUpdaterView*>(QApplication::activeModalWidget());
        QVERIFY(updater);
        // The dialog offers Connect after its short wait.
        auto* connectButton = updater->findChild<QPushButton*>(QStringLiteral("pb_connect_mother"));
        QVERIFY(connectButton);
        QVERIFY(QTest::qWaitFor([connectButton] { return connectButton->isEnabled(); }, 10000));
        recordedFor = recording.elapsed() / 1000.0;
        connectButton->click();
        stillRecording = console.controller && console.controller->isRecording();
        updater->reject();
    });
    trigger(run.window, update.toLatin1().constData());
    QVERIFY2(run.prompt.count(QStringLiteral("message")) == 1,
             qPrintable(QStringLiteral("asked %1 times; the console's tab %2; in the folder: %3")
                            .arg(run.prompt.count(QStringLiteral("message")))
                            .arg(view && tabsOf(run.window)->indexOf(view) >= 0 ? QStringLiteral("is there")
                                                                            : QStringLiteral("is gone"))
                            .arg(QDir(run.dir.path()).entryList(QDir::Files).join(QStringLiteral(", ")))));
    const ScriptedPrompt::Asked& asked = run.prompt.asked().first();
    QCOMPARE(asked.defaultButton, QMessageBox::Cancel);
    QCOMPARE(asked.buttonTexts.value(QMessageBox::Yes), QStringLiteral("Stop and keep"));
    QVERIFY2(asked.text.contains(tabName), qPrintable(asked.text));
    if (!stop) {
        QVERIFY(stillRecording);
        QVERIFY(console.controller->isRecording());
        QVERIFY(view && tabsOf(run.window)->indexOf(view) >= 0);
        QTest::qWait(500);
        view->form().tb_record->click();
        recordedFor = recording.elapsed() / 1000.0;
        QTRY_VERIFY_WITH_TIMEOUT(!console.controller->hasRecordingInProgress(), 30000);
    }
    const QString file = run.dir.filePath(QStringLiteral("rat_0000.orvex"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 10000);
    const TimeAxis axis = readTimes(file);
    QVERIFY2(axis.error.isEmpty(), qPrintable(axis.error));
    QVERIFY2(axis.last - axis.first > recordedFor - 0.5,
             qPrintable(QStringLiteral("%1 s of %2 s").arg(axis.last - axis.first).arg(recordedFor)));
    QVERIFY(QDir(run.dir.path()).entryList({QStringLiteral("temp*")}, QDir::Files).isEmpty());
    QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
}

// Run -> Stop All and the window's close in one pass of the event loop (the close lands as the
// recording's end asks for its final save): the program ends with the recording in its file,
// nothing left for the next start's recovery.
void TestConsoleNames::closeInTheStopAllPassKeepsTheFile()
{
    QTemporaryDir dir;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {closeChildOption, dir.path()});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY2(child.waitForFinished(120000), "the program did not end");
    const QByteArray said = child.readAllStandardOutput();
    QVERIFY2(said.contains("CLOSED"), said.constData());
    const QStringList left = QDir(dir.path()).entryList({QStringLiteral("temp*")}, QDir::Files);
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("left: ") + left.join(QStringLiteral(", "))));
    const QString file = dir.filePath(QStringLiteral("rat_0000.orvex"));
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));
    const TimeAxis axis = readTimes(file);
    QVERIFY2(axis.error.isEmpty(), qPrintable(axis.error));
    QVERIFY2(axis.last - axis.first > 1.5, qPrintable(QString::number(axis.last - axis.first)));
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
}

int main(int argc, char** argv)
{
    return testMain<TestConsoleNames>(argc, argv, {{closeChildOption, runCloseChild}});
}

#include "test_consolenames.moc"
