// Every way a pulse-generator recording can end keeps what was recorded. The main window runs
// a demo pulse generator that records one input to a data file; the recording ends by its own
// Stop, by Run -> Stop All, by closing its tab ("Stop and keep"), by closing the window, by
// SIGTERM, or by kill -9 of a child process running the same window, after which the next
// start's recovery names it. Each file is read back through the plain HDF5 API: an evenly spaced
// time axis holding every sample the program had decoded when the end came, the channel's
// values beside it, and its configuration record.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <limits>

#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "app/TerminationSignals.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingMenu.h"
#include "platform/qtawesome/QtAwesome.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKAModel.h"
#include "pulsegen/ZEKAView.h"
#include "pulsesettings/ZEKASettings.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/RecordingReadBack.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/RecordingChild.h"
#include "tests/support/ScriptedPrompt.h"

using namespace demolauncher;

namespace
{
const QString childOption = QStringLiteral("--record-pulses-child");
const QString pulseGeneratorKind = QStringLiteral("ZEKA/NQLX");
const QString pulseGeneratorOption = QStringLiteral("ZEKA-4");
constexpr int rate = 1000;

using instruments::tabShowing;

// The window's demo pulse generator with input 0 configured, in recording mode at `rate`, its
// saving dialog on folder/"rat"; null with a reason in *why.
QSharedPointer<ZEKAController> preparePulseGenerator(MainWindow& window, const QString& folder, QString* why)
{
    window.hardwareServer()->createDemo(pulseGeneratorKind, pulseGeneratorOption);
    QSharedPointer<ZEKAController> controller;
    if (!QTest::qWaitFor([&] { return bool(controller = channelOf<ZEKAController>(window)); }, 20000)) {
        *why = QStringLiteral("no demo pulse generator");
        return {};
    }
    if (!instruments::setUpPulseGeneratorRecording(window, *controller, folder, rate, why))
        return {};
    return controller;
}

// The span of the samples the program decoded, as its plots receive them.
struct Decoded
{
    double first = std::numeric_limits<double>::infinity();
    double last = -std::numeric_limits<double>::infinity();
};

// The recording's time axis, its channel's values and configuration, read with the raw HDF5
// API: as many values as times, every step one sample at the rate.
readback::Span readBack(const QString& path)
{
    return readback::readPulseGeneratorFile(path, rate);
}

QString listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).join(QStringLiteral(", "));
}

// The child of the kill rows: the window records until it is killed.
int runChild(int argc, char** argv)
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
    QString why;
    const auto controller = preparePulseGenerator(window, folder, &why);
    if (!controller) {
        fprintf(stdout, "FAILED %s\n", qPrintable(why));
        fflush(stdout);
        return 1;
    }
    QTest::mouseClick(controller->getZEKAView()->ui().tb_start_record, Qt::LeftButton);
    fprintf(stdout, controller->isRecordingToFile() ? "RECORDING\n" : "FAILED not recording\n");
    fflush(stdout);
    return app.exec();
}
} // namespace

class TestPulseGenEnds : public QObject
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

void TestPulseGenEnds::initTestCase()
{
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
}

void TestPulseGenEnds::everyEndKeepsTheRecording_data()
{
    QTest::addColumn<QString>("end");
    for (const char* end : {"own stop", "Stop All", "tab close", "close window", "SIGTERM"})
        QTest::newRow(end) << QString::fromLatin1(end);
}

// Recorded for 3 s, then ended: the file is under its final name and holds every sample the
// program had decoded when the end came (the last batch included), on an even time axis.
void TestPulseGenEnds::everyEndKeepsTheRecording()
{
    QFETCH(QString, end);
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    auto* window = new MainWindow();
    window->resize(1366, 768);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QString why;
    auto controller = preparePulseGenerator(*window, dir.path(), &why);
    QVERIFY2(controller, qPrintable(why));
    auto view = controller->getZEKAView();
    Decoded decoded;
    bool ended = false;
    connect(controller->getDecoder().data(), &ZEKADecoder::newSamplingValuesAvailable, this,
            [&decoded, &ended](const GraphDataContainerVector& batch) {
                if (ended || batch.isEmpty() || batch.first().isEmpty())
                    return;
                decoded.first = std::min(decoded.first, batch.first().constBegin()->key);
                decoded.last = std::max(decoded.last, (batch.first().constEnd() - 1)->key);
            });
    QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    QVERIFY(controller->isRecordingToFile());
    QTest::qWait(3000);
    ended = true;
    const double decodedSpan = decoded.last - decoded.first;
    QVERIFY2(decodedSpan > 1.0, qPrintable(QString::number(decodedSpan)));

    auto* tabs = tabsOf(*window);
    if (end == QStringLiteral("own stop")) {
        QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    } else if (end == QStringLiteral("Stop All")) {
        window->findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    } else if (end == QStringLiteral("tab close")) {
        auto* close = tabs->tabBar()->tabButton(tabShowing(tabs, view.data()), QTabBar::RightSide);
        QVERIFY(close);
        // Cancelled first: the recording goes on; then "Stop and keep".
        prompt.queueButton(QMessageBox::Cancel);
        QMetaObject::invokeMethod(close, "click");
        QTRY_COMPARE(prompt.count(QStringLiteral("message")), 1);
        QVERIFY(controller->isRecordingToFile());
        QCOMPARE(prompt.asked().last().buttonTexts.value(QMessageBox::Yes), QStringLiteral("Stop and keep"));
        prompt.queueButton(QMessageBox::Yes);
        QMetaObject::invokeMethod(close, "click");
        QTRY_COMPARE_WITH_TIMEOUT(tabShowing(tabs, view.data()), -1, 20000);
    } else if (end == QStringLiteral("close window")) {
        QVERIFY(window->close());
    } else {
        TerminationSignals termination;
        StartUp::closeOnTermination(termination, *window);
        ::raise(SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 20000);
    }
    const QString file = dir.filePath(QStringLiteral("rat_0000.orvex"));
    if (end == QStringLiteral("own stop") || end == QStringLiteral("Stop All"))
        QTRY_VERIFY_WITH_TIMEOUT(!controller->hasRecordingInProgress(), 20000);
    // Closed: the file is complete once the window is gone, nothing is left to the event loop.
    // The tab goes with the window, as in the program.
    view.clear();
    controller.clear();
    delete window;
    QVERIFY2(QFile::exists(file), qPrintable(listing(dir.path())));
    const readback::Span back = readBack(file);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    qInfo("%s: %lld samples, %.3f .. %.3f s; decoded %.3f .. %.3f s", qPrintable(end), back.samples, back.first,
          back.last, decoded.first, decoded.last);
    QVERIFY2(back.first <= decoded.first + 0.5 / rate && back.last >= decoded.last - 0.5 / rate,
             qPrintable(QStringLiteral("%1 .. %2 s in the file, %3 .. %4 s decoded")
                            .arg(back.first)
                            .arg(back.last)
                            .arg(decoded.first)
                            .arg(decoded.last)));
    QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished recording is left for recovery");
    QVERIFY2(!listing(dir.path()).contains(QStringLiteral("temp_")), qPrintable(listing(dir.path())));
}

void TestPulseGenEnds::killLosesAtMostASecond_data()
{
    QTest::addColumn<double>("killAt");
    QTest::newRow("kill -9 at 2 s") << 2.0;
    QTest::newRow("kill -9 at 9 s") << 9.0;
}

// The child records until kill -9; the next start's recovery brings back every sample up to
// about a second before the kill, names the file and says how much of how long a recording.
void TestPulseGenEnds::killLosesAtMostASecond()
{
    QFETCH(double, killAt);
    QTemporaryDir dir;
    RecordingChild child;
    QVERIFY2(child.start({childOption, dir.path()}), child.said.constData());
    const double killedAfter = child.killAfter(killAt);
    QVERIFY(killedAfter >= 0);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("rat_0000.orvex"))));

    // The next start.
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    StartUp::recoverRecordings(nullptr);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    const QString recovered = dir.filePath(QStringLiteral("rat_0000_recovered.orvex"));
    QVERIFY2(QFile::exists(recovered), qPrintable(listing(dir.path()) + QStringLiteral(": ") + text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(recovered)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("s recovered of a recording of about")), qPrintable(text));
    const readback::Span back = readBack(recovered);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    const double span = back.last - back.first;
    qInfo("killed after %.2f s: %lld samples, %.3f .. %.3f s recovered", killedAfter, back.samples, back.first,
          back.last);
    QVERIFY2(span > killedAfter - 1.5,
             qPrintable(QStringLiteral("%1 s recovered of %2 s").arg(span).arg(killedAfter)));
    QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
    QVERIFY2(!listing(dir.path()).contains(QStringLiteral("temp_")), qPrintable(listing(dir.path())));
}

int main(int argc, char** argv)
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == childOption)
        return runChild(argc, argv);
    QApplication app(argc, argv);
    TestPulseGenEnds test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_pulsegenends.moc"
