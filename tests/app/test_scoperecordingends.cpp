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
#include "app/TerminationSignals.h"
#include "common/constants/LightSourceConstants.h"
#include "datafile/RecordingRecovery.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceController.h"
#include "lightsource/ScopeChannelView.h"
#include "lightsource/ScopePlot.h"
#include "tests/app/DemoLauncher.h"
#include "tests/support/DiskShortage.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/RecordingChild.h"
#include "tests/support/ScriptedPrompt.h"

namespace
{
const QString childOption = QStringLiteral("--scope-child");
// The scope's rate in the test: one point a millisecond (9 samples averaged).
constexpr double scopeRate = 1000.0;

// The time of the last point the dock shows (-1 before any).
double lastShown(ScopeChannelView* dock)
{
    QCPGraph* curve = dock->plot()->graph(0);
    if (!curve || curve->data()->isEmpty())
        return -1;
    return (curve->data()->constEnd() - 1)->key;
}

// The demo light source in the window with a scope input recording to a new file in the home
// folder; null with a reason in *why.
// With a prompt, the dock's Record is first pressed on a disk that would not last, and the
// forecast's question answered No (nothing may record); then on the real disk.
ScopeChannelView* startScopeRecording(MainWindow& window, QSharedPointer<LightSourceController>* controller,
                                      QString* why, ScriptedPrompt* prompt = nullptr)
{
    ScopeChannelView* dock = demolauncher::prepareScopeInput(window, int(scopeRate), controller, why);
    if (!dock)
        return nullptr;
    const auto driver = *controller;
    if (prompt) {
        const QString refused = recordRefusedOnAFullDisk(*prompt, dock->recordButton(),
                                                         [&driver] { return driver->isRecording(); });
        if (!refused.isEmpty()) {
            *why = QStringLiteral("Record on a full disk: ") + refused;
            return nullptr;
        }
    }
    dock->recordButton()->click();
    if (!driver->isRecording()) {
        *why = QStringLiteral("not recording");
        return nullptr;
    }
    if (!QTest::qWaitFor([dock] { return lastShown(dock) > 0.1; }, 10000)) {
        *why = QStringLiteral("no scope points");
        return nullptr;
    }
    return dock;
}

struct ReadBack
{
    QString error;
    qint64 rows = 0;
    double first = 0;
    double last = 0;
};

// A scope recording as a CSV reader sees it: the header, then "time,voltage," per point, the
// times evenly spaced from 0 (the first sample of the stream is a point of its own, so the
// second point may come sooner).
ReadBack readCsv(const QString& path)
{
    ReadBack result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1 cannot be opened").arg(path);
        return result;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    if (lines.size() < 4 || lines.first() != "Time(s),Voltage(V)," || !lines.last().isEmpty()) {
        result.error = QStringLiteral("%1: no header, no points or a cut last line (%2 lines)").arg(path).arg(lines.size());
        return result;
    }
    QVector<double> times;
    for (int i = 1; i + 1 < lines.size(); ++i) {
        const QList<QByteArray> cells = lines.at(i).split(',');
        bool timeOk = false;
        bool voltageOk = false;
        const double t = cells.value(0).toDouble(&timeOk);
        const double v = cells.value(1).toDouble(&voltageOk);
        if (cells.size() != 3 || !timeOk || !voltageOk || !cells.at(2).isEmpty() || v < 0 || v > 5.0) {
            result.error = QStringLiteral("%1 line %2: \"%3\"").arg(path).arg(i + 1).arg(QString::fromLatin1(lines.at(i)));
            return result;
        }
        times << t;
    }
    QVector<double> steps;
    for (int i = 1; i < times.size(); ++i)
        steps << times.at(i) - times.at(i - 1);
    QVector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double step = sorted.at(sorted.size() / 2);
    // The points average samples of the box's 9972 Hz stream down to about the rate set.
    if (std::abs(step - 1.0 / scopeRate) > 0.2 / scopeRate) {
        result.error = QStringLiteral("%1: points %2 s apart at %3 Hz").arg(path).arg(step).arg(scopeRate);
        return result;
    }
    for (int i = 0; i < steps.size(); ++i) {
        const bool sooner = i == 0 && steps.at(i) > 0 && steps.at(i) < step;
        if (!sooner && std::abs(steps.at(i) - step) > 0.25 * step) {
            result.error = QStringLiteral("%1 line %2: time %3 after %4 (step %5 s): a point is missing or twice")
                               .arg(path)
                               .arg(i + 3)
                               .arg(times.at(i + 1), 0, 'f', 6)
                               .arg(times.at(i), 0, 'f', 6)
                               .arg(step);
            return result;
        }
    }
    result.rows = times.size();
    result.first = times.first();
    result.last = times.last();
    return result;
}

// The child of the kill rows: it records and says, every 50 ms, the last point shown.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = app.arguments().value(2);
    QtAwesome* awesome = setUpProgramTest(&app);
    if (!awesome)
        return 1;
    RecordingRecovery::setRegistryFolder(QDir(folder).filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    MainWindow window;
    window.resize(1366, 768);
    window.show();
    QSharedPointer<LightSourceController> controller;
    QString why;
    ScopeChannelView* dock = startScopeRecording(window, &controller, &why);
    if (!dock) {
        fprintf(stdout, "FAILED %s\n", qPrintable(why));
        fflush(stdout);
        return 1;
    }
    fprintf(stdout, "RECORDING\n");
    fflush(stdout);
    QTimer say;
    QObject::connect(&say, &QTimer::timeout, [dock] {
        fprintf(stdout, "SHOWN %.6f\n", lastShown(dock));
        fflush(stdout);
    });
    say.start(50);
    return app.exec();
}

// The home folder is the test's own while an object lives.
class HomeFolder
{
public:
    explicit HomeFolder(const QString& folder) : mFormer(qgetenv("HOME")) { qputenv("HOME", QFile::encodeName(folder)); }
    ~HomeFolder() { qputenv("HOME", mFormer); }

private:
    QByteArray mFormer;
};
} // namespace

class TestScopeRecordingEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyEndKeepsTheRecording_data();
    void everyEndKeepsTheRecording();
    void killLosesAtMostASecond_data();
    void killLosesAtMostASecond();

private:
    QtAwesome* mAwesome = nullptr;
};

void TestScopeRecordingEnds::initTestCase()
{
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
}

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
    window->resize(1366, 768);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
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
        prompt.queueButton(QMessageBox::Cancel);
        QMetaObject::invokeMethod(close, "click");
        QTRY_COMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY(controller->isRecording());
        QCOMPARE(prompt.asked().last().buttonTexts.value(QMessageBox::Yes), QStringLiteral("Stop and keep"));
        QCOMPARE(prompt.asked().last().defaultButton, QMessageBox::Cancel);
        prompt.queueButton(QMessageBox::Yes);
        shown = lastShown(dock);
        QMetaObject::invokeMethod(close, "click");
        QTRY_VERIFY_WITH_TIMEOUT(!demolauncher::channelOf<LightSourceController>(*window), 10000);
    } else if (end == QStringLiteral("close window")) {
        QVERIFY(window->close());
    } else {
        TerminationSignals termination;
        StartUp::closeOnTermination(termination, *window);
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
    }
    controller.clear();
    // The file is complete once the window is gone: nothing is left to the event loop.
    delete window;

    QCOMPARE(prompt.count(QStringLiteral("save")), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), end == QStringLiteral("tab close") ? 2 : 0);
    QVERIFY2(QFile::exists(expected), qPrintable(QDir(dir.path()).entryList(QDir::Files).join(QStringLiteral(", "))));
    const ReadBack back = readCsv(expected);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    qInfo("%s: %lld points, %.3f .. %.3f s; the dock showed %.3f s", qPrintable(end), back.rows, back.first, back.last,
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
    QTest::addColumn<double>("killAt");
    QTest::newRow("kill -9 at 2 s") << 2.0;
    QTest::newRow("kill -9 at 9 s") << 9.0;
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

    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = RecordingRecovery::recoverLeftOvers(nullptr);
    QCOMPARE(results.size(), 1);
    const RecordingRecovery::Result& result = results.first();
    QVERIFY2(result.recovered, qPrintable(result.error));
    QCOMPARE(result.file, dir.filePath(QStringLiteral("Scope_recovered.csv")));
    const ReadBack back = readCsv(result.file);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    qInfo("killed at %.1f s: %lld points, %.3f .. %.3f s recovered; the dock showed %.3f s", killAt, back.rows,
          back.first, back.last, shown);
    QCOMPARE(back.first, 0.0);
    QVERIFY2(back.last > shown - 1.0, qPrintable(QStringLiteral("%1 s recovered of %2 s").arg(back.last).arg(shown)));
    // The report counts what is in the file: its rows and the span of its times.
    QCOMPARE(result.rows, back.rows);
    QCOMPARE(result.firstTime, back.first);
    QCOMPARE(result.lastTime, back.last);
    // The start names the recovered file.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().first().text.contains(QDir::toNativeSeparators(result.file)),
             qPrintable(prompt.asked().first().text));
}

int main(int argc, char** argv)
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == childOption)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestScopeRecordingEnds test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scoperecordingends.moc"
