// Every way a pulse-generator recording can end keeps what was recorded. The main window runs
// a demo pulse generator that records one input to a data file; the recording ends by its own
// Stop, by Run -> Stop All, by closing its tab ("Stop and keep"), by closing the window, by
// SIGTERM, or by kill -9 of a child process running the same window, after which the next
// start's recovery names it. Each file is read back through the plain HDF5 API: an evenly spaced
// time axis holding every sample the program had decoded when the end came, the channel's
// values beside it, and its configuration record. A CSV recording killed the same way is
// rebuilt at the next start (also after its disk hung), read back line by line and by every
// reader of the program that opens it.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <limits>

#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "datafile/RecordingRecovery.h"
#include "datafile/SavingMenu.h"
#include "plugins/Linemold/convert/ConvertTracesOperation.h"
#include "pulsegen/ZEKAController.h"
#include "pulsegen/ZEKADecoder.h"
#include "pulsegen/ZEKASaver.h"
#include "pulsegen/ZEKAModel.h"
#include "pulsegen/ZEKAView.h"
#include "pulsesettings/ZEKASettings.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/RecordingReadBack.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/RecordingChild.h"
#include "tests/support/RecoveryReport.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/app/TraceAnalyzerReading.h"

using namespace demolauncher;

using namespace programwindow;

namespace
{
const QString childOption = QStringLiteral("--record-pulses-child");
constexpr int rate = 1000;

using instruments::tabShowing;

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

// A CSV recording read line by line under the usual CSV rules (cells split at commas outside
// quotes): one header row naming the time and the input, then rows of as many cells as it, the
// times increasing one sample at the rate, the input's values 0 and 1.
struct CsvBack
{
    QString error;
    QString input; // the input column's name
    qint64 rows = 0;
    double first = 0;
    double last = 0;
    double sum = 0;
};

QStringList csvCells(const QByteArray& line)
{
    QStringList cells;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const char c = line.at(i);
        if (quoted && c == '"' && i + 1 < line.size() && line.at(i + 1) == '"') {
            cell += QLatin1Char('"');
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells << cell;
            cell.clear();
        } else {
            cell += QLatin1Char(c);
        }
    }
    cells << cell;
    return cells;
}

CsvBack readCsvBack(const QString& path)
{
    CsvBack back;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        back.error = QStringLiteral("%1 cannot be opened").arg(path);
        return back;
    }
    const QByteArray text = file.readAll();
    if (!text.endsWith('\n')) {
        back.error = QStringLiteral("the last row is cut: %1").arg(QString::fromLatin1(text.right(40)));
        return back;
    }
    const QList<QByteArray> lines = text.left(text.size() - 1).split('\n');
    const QStringList header = csvCells(lines.value(0));
    if (header.value(0) != QStringLiteral("Time(s)") || header.value(1).isEmpty()) {
        back.error = QStringLiteral("header %1").arg(header.join(QLatin1Char('|')));
        return back;
    }
    back.input = header.at(1);
    bool zero = false, one = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = csvCells(lines.at(i));
        bool timeOk = false, valueOk = false;
        const double time = cells.value(0).toDouble(&timeOk);
        const double value = cells.value(1).toDouble(&valueOk);
        if (cells.size() != header.size() || !timeOk || !valueOk) {
            back.error = QStringLiteral("row %1 \"%2\": not %3 cells of a time and a value")
                             .arg(i)
                             .arg(QString::fromLatin1(lines.at(i)))
                             .arg(header.size());
            return back;
        }
        if (back.rows > 0 && std::abs((time - back.last) * rate - 1.0) > 0.25) {
            back.error = QStringLiteral("row %1: time %2 follows %3").arg(i).arg(time, 0, 'f', 4).arg(back.last, 0, 'f', 4);
            return back;
        }
        if (back.rows == 0)
            back.first = time;
        back.last = time;
        back.sum += value;
        zero = zero || value == 0.0;
        one = one || value == 1.0;
        ++back.rows;
    }
    // The demo's input 1 is a 1 Hz square wave.
    if (back.rows < 100 || !zero || !one)
        back.error = QStringLiteral("%1 rows, the input %2").arg(back.rows).arg(zero && one ? "changing" : "never changing");
    return back;
}

QString listing(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files).join(QStringLiteral(", "));
}

// The child of the kill rows: the window records (to a data file, or to the file type given
// after the folder) until it is killed.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = app.arguments().value(2);
    const QString extension = app.arguments().value(3, QStringLiteral(".orvex"));
    ChildProgram child(app, folder);
    QString why;
    const auto controller = preparePulseGenerator(child.window, folder, rate, &why, extension);
    if (!controller)
        return childFailed(why);
    QTest::mouseClick(controller->getZEKAView()->ui().tb_start_record, Qt::LeftButton);
    tell(controller->isRecordingToFile() ? QStringLiteral("RECORDING") : QStringLiteral("FAILED not recording"));
    // Given a number of seconds, the saving thread is held from then on.
    const HeldDisk disk(app.arguments().value(4).toDouble(), [controller] { return controller->getSaver(); });
    return app.exec();
}
} // namespace

class TestPulseGenEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void everyEndKeepsTheRecording_data();
    void everyEndKeepsTheRecording();
    void killLosesAtMostASecond_data();
    void killLosesAtMostASecond();
    void killedCsvRecordingIsRebuilt_data();
    void killedCsvRecordingIsRebuilt();
};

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
    DeletableRecordingWindow run;
    QVERIFY(run.show());
    QString why;
    auto controller = preparePulseGenerator(*run.window, run.dir.path(), rate, &why);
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

    auto* tabs = tabsOf(*run.window);
    if (end == QStringLiteral("own stop")) {
        QTest::mouseClick(view->ui().tb_start_record, Qt::LeftButton);
    } else if (end == QStringLiteral("Stop All")) {
        run.window->findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
    } else if (end == QStringLiteral("tab close")) {
        auto* close = tabs->tabBar()->tabButton(tabShowing(tabs, view.data()), QTabBar::RightSide);
        QVERIFY(close);
        // Cancelled first: the recording goes on; then "Stop and keep".
        const QString closing = closeRecordingTab(run.prompt, close, [&controller] { return controller->isRecordingToFile(); });
        QVERIFY2(closing.isEmpty(), qPrintable(closing));
        QTRY_COMPARE_WITH_TIMEOUT(tabShowing(tabs, view.data()), -1, 20000);
    } else if (end == QStringLiteral("close window")) {
        QVERIFY(run.window->close());
    } else {
        QVERIFY(closeBySigterm(*run.window));
    }
    const QString file = run.dir.filePath(QStringLiteral("rat_0000.orvex"));
    if (end == QStringLiteral("own stop") || end == QStringLiteral("Stop All"))
        QTRY_VERIFY_WITH_TIMEOUT(!controller->hasRecordingInProgress(), 20000);
    // Closed: the file is complete once the window is gone, nothing is left to the event loop.
    // The tab goes with the window, as in the program.
    view.clear();
    controller.clear();
    delete run.window;
    QVERIFY2(QFile::exists(file), qPrintable(listing(run.dir.path())));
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
    QVERIFY2(!listing(run.dir.path()).contains(QStringLiteral("temp_")), qPrintable(listing(run.dir.path())));
}

void TestPulseGenEnds::killLosesAtMostASecond_data()
{
    killRows();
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

void TestPulseGenEnds::killedCsvRecordingIsRebuilt_data()
{
    killRows(true);
}

// The child records to a CSV file until kill -9; the next start rebuilds it under the recovered
// name, cut to its last whole row, and says how many rows, how many seconds of how long a
// recording and how much was lost.
void TestPulseGenEnds::killedCsvRecordingIsRebuilt()
{
    QFETCH(double, killAt);
    QFETCH(double, heldFrom);
    QTemporaryDir dir;
    RecordingChild child;
    QVERIFY2(child.start({childOption, dir.path(), QStringLiteral(".csv"), QString::number(heldFrom)}),
             child.said.constData());
    const double killedAfter = child.killAfter(killAt);
    QVERIFY(killedAfter >= 0);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("rat_0000.csv"))));

    // The next start.
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    StartUp::recoverRecordings(nullptr);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    qInfo("said: %s", qPrintable(text));
    const QString recovered = dir.filePath(QStringLiteral("rat_0000_recovered.csv"));
    QVERIFY2(QFile::exists(recovered), qPrintable(listing(dir.path()) + QStringLiteral(": ") + text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(recovered)), qPrintable(text));
    QVERIFY2(!listing(dir.path()).contains(QStringLiteral("temp_")), qPrintable(listing(dir.path())));
    QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());

    const CsvBack back = readCsvBack(recovered);
    QVERIFY2(back.error.isEmpty(), qPrintable(back.error));
    const double span = back.last - back.first;
    qInfo("killed after %.2f s: %lld rows, %.3f .. %.3f s recovered", killedAfter, back.rows, back.first, back.last);
    // Up to about a second before the kill (or before the disk hung, and not much past it).
    const double written = heldFrom > 0 ? heldFrom : killedAfter;
    QVERIFY2(span > written - 1.5 && (heldFrom == 0 || span < heldFrom + 1.0),
             qPrintable(QStringLiteral("%1 s recovered of %2 s").arg(span).arg(killedAfter)));
    // Said as it is: the rows, the seconds back, and the loss within about a block of the
    // loss measured from the kill.
    double saidRecovered = 0, saidTotal = 0, saidLost = 0;
    qint64 saidRows = 0;
    QVERIFY2(recoveryFigures(text, &saidRecovered, &saidTotal, &saidLost, &saidRows), qPrintable(text));
    QCOMPARE(saidRows, back.rows);
    QVERIFY2(std::abs(saidRecovered - span) <= 0.06, qPrintable(text)); // said to 0.1 s
    const double lost = killedAfter - span;
    QVERIFY2(std::abs(saidLost - lost) <= 0.6,
             qPrintable(QStringLiteral("%1 s lost, said: %2").arg(lost).arg(text)));

    // Every reader of the program that opens the pulse generator's CSV files: both trace
    // analyzers and the photometry analyzer's batch conversion take the input column as it
    // stands in the file.
    for (const bool behaviour : {true, false}) {
        const QString who = behaviour ? QStringLiteral("behaviour analyzer") : QStringLiteral("photometry analyzer");
        QList<int> chosen;
        QStringList told;
        const tracereading::Traces traces = behaviour ? tracereading::behaviourCsv(recovered, &chosen, &told)
                                                          : tracereading::photometryCsv(recovered, &chosen, &told);
        QVERIFY2(told.isEmpty(), qPrintable(who + QStringLiteral(": ") + told.join(QStringLiteral(" | "))));
        QCOMPARE(chosen, (QList<int>{0, 1}));
        QCOMPARE(traces.size(), 1);
        const QVector<QPointF>& trace = traces.first();
        double sum = 0;
        for (const QPointF& point : trace)
            sum += point.y();
        QVERIFY2(trace.size() == back.rows && !trace.isEmpty() && std::abs(trace.first().x() - back.first) < 1e-9
                     && std::abs(trace.last().x() - back.last) < 1e-9 && std::abs(sum - back.sum) < 1e-6,
                 qPrintable(QStringLiteral("%1: %2 points, %3 .. %4 s, sum %5; the file: %6 rows, %7 .. %8 s, sum %9")
                                .arg(who)
                                .arg(trace.size())
                                .arg(trace.isEmpty() ? 0.0 : trace.first().x())
                                .arg(trace.isEmpty() ? 0.0 : trace.last().x())
                                .arg(sum)
                                .arg(back.rows)
                                .arg(back.first)
                                .arg(back.last)
                                .arg(back.sum)));
    }
    // The photometry analyzer's batch conversion, which turns CSV recordings into data files at
    // the front of a batch: its data file read back through the plain HDF5 API.
    ScriptedPrompt quiet;
    ConvertTracesOperation conversion;
    conversion.setAvailableHeaders({back.input}, 0);
    conversion.setDestination(QStringLiteral(".orvex"));
    QString converted = recovered;
    conversion.process(converted);
    QCOMPARE(converted, dir.filePath(QStringLiteral("rat_0000_recovered.orvex")));
    QVERIFY2(quiet.asked().isEmpty(), qPrintable(quiet.asked().value(0).text));
    const hid_t h = raw::open(converted);
    QVERIFY(h >= 0);
    QVector<double> times, values;
    const QStringList datasets = raw::datasetsUnder(h, QStringLiteral("/Traces"));
    for (const QString& dataset : datasets)
        (dataset.startsWith(QStringLiteral("/Traces/Time(s)/")) ? times : values) = raw::doubles(h, dataset);
    H5Fclose(h);
    double sum = 0;
    for (double v : qAsConst(values))
        sum += v;
    QVERIFY2(datasets.size() == 2 && times.size() == back.rows && values.size() == back.rows
                 && std::abs(times.first() - back.first) < 1e-9 && std::abs(times.last() - back.last) < 1e-9
                 && std::abs(sum - back.sum) < 1e-6,
             qPrintable(QStringLiteral("%1; %2 times, %3 values, sum %4; the file: %5 rows, sum %6")
                            .arg(datasets.join(QStringLiteral(", ")))
                            .arg(times.size())
                            .arg(values.size())
                            .arg(sum)
                            .arg(back.rows)
                            .arg(back.sum)));
}

int main(int argc, char** argv)
{
    return testMain<TestPulseGenEnds>(argc, argv, {{childOption, runChild}});
}

#include "test_pulsegenends.moc"
