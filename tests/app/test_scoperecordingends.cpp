// Every way a light-source scope recording can end keeps what was recorded, and none waits on a
// question. The program's main window runs the demo light source from the Device Manager, a
// scope input is added as the add-channel dialog applies it and its dock's Record is pressed;
// the recording then ends by the dock's own Stop, Run -> Stop All, closing the tab, closing the
// window, SIGTERM, or kill -9 of a child process that runs the same window (then the next
// start's recovery). The CSV is read back line by line with the plain file API: every point the
// dock had shown is there once, on an evenly spaced time axis from 0.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <csignal>

#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "lightsource/LightSourceTexts.h"
#include "datafile/RecordingRecovery.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceController.h"
#include "lightsource/ScopeChannelView.h"
#include "lightsource/ScopePlot.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/RecordingReadBack.h"
#include "tests/support/DiskShortage.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/RecordingChild.h"
#include "tests/support/ScriptedPrompt.h"

using namespace programwindow;

namespace
{
const QString childOption = QStringLiteral("--scope-child");
// The scope's rate in the test: one point a millisecond (9 samples averaged).
constexpr double scopeRate = 1000.0;

using instruments::HomeFolder;
using instruments::lastShown;

ScopeChannelView* startScopeRecording(MainWindow& window, QSharedPointer<LightSourceController>* controller,
                                      QString* why, ScriptedPrompt* prompt = nullptr)
{
    return instruments::startScopeRecording(window, controller, scopeRate, why, prompt);
}

// A scope recording as a CSV reader sees it, at the test's rate.
readback::Span readCsv(const QString& path)
{
    return readback::readScopeCsv(path, scopeRate);
}

// The child of the kill rows: it records and says, every 50 ms, the last point shown.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = app.arguments().value(2);
    ChildProgram child(app, folder);
    if (!child.awesome)
        return 1;
    QSharedPointer<LightSourceController> controller;
    QString why;
    ScopeChannelView* dock = startScopeRecording(child.window, &controller, &why);
    if (!dock)
        return childFailed(why);
    tell(QStringLiteral("RECORDING"));
    QTimer say;
    QObject::connect(&say, &QTimer::timeout, [dock] {
        tell(QString::asprintf("SHOWN %.6f", lastShown(dock)));
    });
    say.start(50);
    return app.exec();
}

} // namespace

class TestScopeRecordingEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void everyEndKeepsTheRecording_data();
    void everyEndKeepsTheRecording();
    void killLosesAtMostASecond_data();
    void killLosesAtMostASecond();
};

void TestScopeRecordingEnds::everyEndKeepsTheRecording_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("nameTaken"); // an earlier recording is "Scope.csv" already
    QTest::newRow("own stop") << QStringLiteral("own stop") << false;
    QTest::newRow("own stop, the name taken") << QStringLiteral("own stop") << true;
    QTest::newRow("Stop All") << QStringLiteral("Stop All") << false;
    QTest::newRow("tab close") << QStringLiteral("tab close") << false;
    QTest::newRow("close window") << QStringLiteral("close window") << false;
    QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM") << true;
}

// Recorded for 3 s, then ended: the recording is under its name with every point the dock had
// shown, nothing was asked but whether to close a recording tab, nothing is left for recovery.
void TestScopeRecordingEnds::everyEndKeepsTheRecording()
{
    QFETCH(QString, end);
    QFETCH(bool, nameTaken);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const HomeFolder home(dir.path());
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    const QString taken = dir.filePath(scopeTexts::scopeFinalName);
    if (nameTaken) {
        QFile earlier(taken);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier recording\n");
    }
    const QString expected = nameTaken ? dir.filePath(QStringLiteral("Scope (1).csv")) : taken;

    ScriptedPrompt prompt;
    auto* window = new MainWindow();
    QVERIFY(showWindow(*window));
    QSharedPointer<LightSourceController> controller;
    QString why;
    ScopeChannelView* dock = startScopeRecording(*window, &controller, &why, &prompt);
    QVERIFY2(dock, qPrintable(why));
    QTest::qWait(3000);
    prompt.clear();

    double shown = lastShown(dock);
    if (end == QStringLiteral("own stop")) {
        dock->recordButton()->click();
        QVERIFY(!controller->isRecording());
        shown = lastShown(dock);
    } else if (end == QStringLiteral("Stop All")) {
        window->findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!controller->isRecording(), 5000);
        shown = lastShown(dock);
    } else if (end == QStringLiteral("tab close")) {
        auto* tabs = demolauncher::tabsOf(*window);
        const int tab = tabs->currentIndex();
        QVERIFY(tabs->widget(tab)->isAncestorOf(dock));
        shown = lastShown(dock);
        auto* close = tabs->tabBar()->tabButton(tab, QTabBar::RightSide);
        QVERIFY(close);
        // The first close is cancelled: nothing stops; the second keeps the file.
        const QString closing = closeRecordingTab(prompt, close, [&controller] { return controller->isRecording(); },
                                                  [&shown, dock] { shown = lastShown(dock); });
        QVERIFY2(closing.isEmpty(), qPrintable(closing));
        QTRY_VERIFY_WITH_TIMEOUT(!demolauncher::channelOf<LightSourceController>(*window), 10000);
    } else if (end == QStringLiteral("close window")) {
        QVERIFY(window->close());
    } else {
        QVERIFY(closeBySigterm(*window));
    }
    controller.clear();
    // The file is complete once the window is gone: nothing is left to the event loop.
    delete window;

    QCOMPARE(prompt.count(QStringLiteral("save")), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), end == QStringLiteral("tab close") ? 2 : 0);
    QVERIFY2(QFile::exists(expected), qPrintable(QDir(dir.path()).entryList(QDir::Files).join(QStringLiteral(", "))));
    const readback::Span back = readCsv(expected);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    qInfo("%s: %lld points, %.3f .. %.3f s; the dock showed %.3f s", qPrintable(end), back.samples, back.first, back.last,
          shown);
    QCOMPARE(back.first, 0.0);
    // Every point shown before the end is in the file (points that came after it may be too).
    QVERIFY2(back.last >= shown - 0.1 / scopeRate, qPrintable(QStringLiteral("%1 s of %2 s").arg(back.last).arg(shown)));
    if (nameTaken) {
        QFile earlier(taken);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("an earlier recording\n"));
    }
    // Only the recording (and the earlier one): no temporary file stays.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.csv")}, QDir::Files).size(), nameTaken ? 2 : 1);
    QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished recording is left for recovery");
}

void TestScopeRecordingEnds::killLosesAtMostASecond_data()
{
    killRows();
}

// The child records until kill -9; the next start's recovery brings back every point up to
// about a second before the last one the dock had shown, and names the file.
void TestScopeRecordingEnds::killLosesAtMostASecond()
{
    QFETCH(double, killAt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingChild child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.path());
    child.process.setProcessEnvironment(environment);
    QVERIFY2(child.start({childOption, dir.path()}), child.said.constData());
    QVERIFY(child.killAfter(killAt) >= 0);
    const QByteArray& said = child.said;
    double shown = -1;
    for (const QByteArray& line : said.split('\n'))
        if (line.startsWith("SHOWN "))
            shown = line.mid(6).toDouble();
    QVERIFY2(shown > 0, said.right(200).constData());
    QVERIFY(!QFile::exists(dir.filePath(scopeTexts::scopeFinalName)));

    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = recoverIn(dir.path());
    const QString recovery = recoveredOnly(results, dir.filePath(QStringLiteral("Scope_recovered.csv")));
    QVERIFY2(recovery.isEmpty(), qPrintable(recovery));
    const RecordingRecovery::Result& result = results.first();
    const readback::Span back = readCsv(result.file);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    qInfo("killed at %.1f s: %lld points, %.3f .. %.3f s recovered; the dock showed %.3f s", killAt, back.samples,
          back.first, back.last, shown);
    QCOMPARE(back.first, 0.0);
    QVERIFY2(back.last > shown - 1.0, qPrintable(QStringLiteral("%1 s recovered of %2 s").arg(back.last).arg(shown)));
    // The report counts what is in the file: its rows and the span of its times.
    QCOMPARE(result.rows, back.samples);
    QCOMPARE(result.firstTime, back.first);
    QCOMPARE(result.lastTime, back.last);
    // The start names the recovered file.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().first().text.contains(QDir::toNativeSeparators(result.file)),
             qPrintable(prompt.asked().first().text));
}

int main(int argc, char** argv)
{
    return testMain<TestScopeRecordingEnds>(argc, argv, {{childOption, runChild}});
}

#include "test_scoperecordingends.moc"
