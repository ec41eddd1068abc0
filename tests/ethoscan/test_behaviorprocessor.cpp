// The behaviour analyzer's loader: CSV header rules, chosen columns and empty cells, cancel
// and the load after it (on a worker thread, as the module runs it), and recordings and
// analysis files with their names, progress, short and long value datasets and members
// whose time values are missing.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "pluginframework/PluginFramework.h"
#include "pluginframework/MultitraceProcessor.h"
#include "plugins/Ethoscan/analyzer/BehaviorProcessor.h"
#include "tests/pluginframework/TraceFileWriter.h"
#include "tests/support/ScriptedPrompt.h"

using Traces = QVector<QVector<QPointF>>;

// Each test writes a small file into the temporary directory, loads it and reads the outcome from
// signals. finishedLoading carries the traces and, for HDF5 files, a parallel list of names; other
// signals report progress and what was left out. Apart from the cancel test the loader is called
// directly on the test's thread, so the signals are in the spies when the load returns.
class TestBehaviorProcessor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void csv_data();
    void csv();
    void unreadableCsvEndsWithoutResult();
    void cellNotANumberRefusesTheFile();
    void cancelMidLoadThenLoadAgain();
    void recording();
    void analysisFile();
    void analysisFileWithTimeAxesOfTheirOwn_data();
    void analysisFileWithTimeAxesOfTheirOwn();
    void valueDatasetsShorterOrLongerThanTheirTimes();
    void memberWithoutTimesIsSkippedAndReported();
    void partialLoadsAreSaid();
    void fileOfAnotherTypeLoadsNothingSilently();

private:
    QString writeFile(const QString& name, const QByteArray& text);
    QString writeRecording(const QString& name);
    QTemporaryDir mDir;
};

namespace
{
// A console recording with times T = {0, 1} and trace AIn-1 holding Data = {1, 2}; the file,
// the console group and the trace's group stay open for the test to add to and close.
struct ConsoleRecording
{
    // Close good and console before file: by default HDF5 keeps a file open as long as an id of an
    // object in it is open.
    hid_t file;
    hid_t console;
    hid_t good;
};

ConsoleRecording consoleRecording(const QString& path)
{
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("Photometry Console"));
    const hid_t console = tracefile::group(file, "Traces/Console");
    tracefile::doublesIn(console, "Time(s)", "T", {0, 1});
    const hid_t good = tracefile::group(console, "AIn-1");
    // The attribute names a dataset in the Time(s) group of the same source; that is how a trace
    // finds its times.
    tracefile::stringAttribute(good, "Time Axis Header", QStringLiteral("T"));
    tracefile::doubles(good, "Data", {1, 2});
    return {file, console, good};
}
} // namespace

void TestBehaviorProcessor::initTestCase()
{
    // Signal arguments such as Traces travel as QVariant in the spies and are copied between
    // threads in the cancel test. Both need the types known to Qt's metatype system, so this comes
    // before any load.
    registerPluginFrameworkMetaTypes();
    QVERIFY(mDir.isValid());
}

QString TestBehaviorProcessor::writeFile(const QString& name, const QByteArray& text)
{
    const QString path = mDir.filePath(name);
    QFile file(path);
    // Data rows write to the same name one after the other; Truncate keeps the end of a longer
    // earlier text from staying behind a shorter one.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
    return path;
}

void TestBehaviorProcessor::csv_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<Traces>("expected");
    // The first chosen column gives x, whatever it is called: here the frame index 10, not the
    // time 0.0.
    QTest::newRow("ROI header with a detail line: data on line 3, x the frame index")
        << QByteArray("Frame Index,Time(s),ROI #1\nindex,s,mean\n10,0.0,5\n11,0.1,6\n") << QList<int>{0, 2}
        << Traces{{QPointF(10, 5), QPointF(11, 6)}};
    QTest::newRow("columns [0, 2]: one trace from column B")
        << QByteArray("Time(s),A,B\n0.5,1,2\n") << QList<int>{0, 2} << Traces{{QPointF(0.5, 2)}};
    // Points are dropped for each trace on its own: A loses its point at 0.5 while B keeps both,
    // so traces of one file can differ in length.
    QTest::newRow("an empty cell gives no point")
        << QByteArray("Time(s),A,B\n0.5,,2\n0.6,3,4\n") << QList<int>{0, 1, 2}
        << Traces{{QPointF(0.6, 3)}, {QPointF(0.5, 2), QPointF(0.6, 4)}};
    // The consoles' tables may leave a space where a value is missing.
    QTest::newRow("a cell of spaces gives no point")
        << QByteArray("Time(s),A,B\n0.5, ,2\n0.6,3,  \n") << QList<int>{0, 1, 2}
        << Traces{{QPointF(0.6, 3)}, {QPointF(0.5, 2)}};
    // The second trace is there but empty, since the file has a data line. Positions in the result
    // still match the chosen columns.
    QTest::newRow("a short line gives no point for the missing cell")
        << QByteArray("Time(s),A,B\n0.5,1\n") << QList<int>{0, 1, 2} << Traces{{QPointF(0.5, 1)}, {}};
    // The same text in a chosen column would refuse the whole file, as
    // cellNotANumberRefusesTheFile shows.
    QTest::newRow("a cell not asked for is not read")
        << QByteArray("Time(s),A,B\n1,2,abc\n") << QList<int>{0, 1} << Traces{{QPointF(1, 2)}};
    // Without a data line the result is an empty list, not one empty trace for each column.
    QTest::newRow("a header only: no traces") << QByteArray("Time(s),A,B\n") << QList<int>{0, 1, 2} << Traces{};
    QTest::newRow("the time column alone: no traces")
        << QByteArray("Time(s),A,B\n0.5,1,2\n0.6,1,2\n") << QList<int>{0} << Traces{};
}

void TestBehaviorProcessor::csv()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<int>, columns);
    QFETCH(Traces, expected);
    // A refusal would be shown: answered here, and the test fails on it instead of waiting.
    ScriptedPrompt prompt;
    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    QSignalSpy progress(&loader, &BehaviorProcessor::reportProgress);
    loader.loadData(writeFile(QStringLiteral("traces.csv"), text), columns);
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(0).value<Traces>(), expected);
    // A CSV load gives no names; only the HDF5 loads fill this argument.
    QVERIFY(done.at(0).at(1).toStringList().isEmpty());
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("Loading data..."));
    QCOMPARE(progress.first().at(1).toInt(), 0);
    // The last report has to be 100, so that whoever follows the progress sees the load end.
    QCOMPARE(progress.last().at(1).toInt(), 100);
    QVERIFY(!loader.isBusy());
}

void TestBehaviorProcessor::unreadableCsvEndsWithoutResult()
{
    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    QSignalSpy progress(&loader, &BehaviorProcessor::reportProgress);
    loader.loadData(mDir.filePath(QStringLiteral("missing.csv")), {0, 1});
    // A CSV file that cannot be opened gives no finishedLoading at all; the end shows only in the
    // progress. An HDF5 file that cannot be opened does the reverse, as
    // fileOfAnotherTypeLoadsNothingSilently checks.
    QCOMPARE(done.size(), 0);
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress.last().at(1).toInt(), 100);
}

// A cell read as 0 would be a wrong sample: the file is refused with its line, and the
// module is told that the load has ended with nothing.
void TestBehaviorProcessor::cellNotANumberRefusesTheFile()
{
    ScriptedPrompt prompt;
    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    const QString path = writeFile(QStringLiteral("bad.csv"), "Time(s),A\n0,1\n0.1,2\nx,abc\n");
    loader.loadData(path, {0, 1});
    QCOMPARE(done.size(), 1);
    // The two good rows before the bad one are not handed over either: a refused file gives
    // nothing, not a part.
    QVERIFY(done.at(0).at(0).value<Traces>().isEmpty());
    QVERIFY(!loader.isBusy());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString shown = ScriptedPrompt::shownText(prompt.asked().first().text);
    QVERIFY2(shown.contains(QStringLiteral("Line 4: \"x\" is not a number.")), qPrintable(shown));
}

void TestBehaviorProcessor::cancelMidLoadThenLoadAgain()
{
    QByteArray text("Time(s),A\n");
    // The file must be long enough for progress reports strictly between 0 and 100, because the
    // cancel below hangs on one of them.
    for (int i = 0; i < 20000; ++i)
        text += QByteArray::number(i * 0.01) + ',' + QByteArray::number(i) + '\n';
    const QString path = writeFile(QStringLiteral("long.csv"), text);

    QThread thread;
    auto* loader = new BehaviorProcessor;
    // moveToThread works only on an object without a parent. The loader is therefore deleted
    // through deleteLater when its thread finishes.
    loader->moveToThread(&thread);
    connect(&thread, &QThread::finished, loader, &QObject::deleteLater);
    thread.start();
    // What the loader says arrives on this thread, as it reaches the module.
    QObject receiver;
    // With receiver as the context object, Qt queues the two lambdas to this thread, so the lists
    // are touched by one thread only and need no lock.
    QList<QPair<QString, int>> progress;
    QList<Traces> results;
    connect(loader, &BehaviorProcessor::reportProgress, &receiver,
            [&progress](QString msg, int value) { progress << qMakePair(msg, value); });
    connect(loader, &BehaviorProcessor::finishedLoading, &receiver,
            [&results](Traces data, QStringList) { results << data; });
    // The user's Cancel arrives while the load runs (the dialog calls cancel directly).
    QMetaObject::Connection cancelOnce = connect(
        loader, &BehaviorProcessor::reportProgress, loader,
        [loader](QString, int value) {
            // This runs on the worker thread, inside the loader's own emit. A queued call would
            // wait until loadData had returned and so come too late. Every report between 0 and
            // 100 calls cancel again until the load stops.
            if (value > 0 && value < 100)
                QMetaObject::invokeMethod(loader, "cancel", Qt::DirectConnection);
        },
        Qt::DirectConnection);
    // Kept in a variable because the macro Q_ARG would split a braced list at its comma.
    const QList<int> columns{0, 1};
    // Queued, so loadData runs on the loader's thread while this one goes on to process events.
    QMetaObject::invokeMethod(loader, "loadData", Qt::QueuedConnection, Q_ARG(QString, path),
                              Q_ARG(QList<int>, columns));
    // QTRY_VERIFY keeps this thread's event loop turning; without that the queued reports would
    // not be delivered.
    QTRY_VERIFY(!progress.isEmpty() && progress.last().second == 100);
    QCOMPARE(progress.last().first, QStringLiteral("Canceling..."));
    QCOMPARE(results.size(), 0);

    // Still connected, this would cancel the second load as well.
    disconnect(cancelOnce);
    // Otherwise the 100 left from the canceled load would satisfy the wait for the second one at
    // once.
    progress.clear();
    QMetaObject::invokeMethod(loader, "loadData", Qt::QueuedConnection, Q_ARG(QString, path),
                              Q_ARG(QList<int>, columns));
    QTRY_COMPARE(results.size(), 1);
    // All 20000 rows arrive, so the earlier cancel does not carry over into a new load.
    QCOMPARE(results.at(0).value(0).size(), 20000);
    QTRY_VERIFY(!progress.isEmpty() && progress.last().second == 100);
    QCOMPARE(progress.last().first, QStringLiteral("Loading data..."));
    // The thread has to be finished before its QThread object goes out of scope; destroying a
    // running one aborts the program.
    thread.quit();
    thread.wait();
}

// A recording: Traces/Console holds AIn-1 (three datasets), AIn-2 (one) and the times;
// Traces/Antenna 1 holds another AIn-1.
QString TestBehaviorProcessor::writeRecording(const QString& name)
{
    const QString path = mDir.filePath(name);
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("Photometry Console"));
    const hid_t console = tracefile::group(file, "Traces/Console");
    const hid_t times = tracefile::group(console, "Time(s)");
    // Two time datasets of different length in one group: AIn-1 names Time-1 and AIn-2 names
    // Time-2, so taking the wrong one shows in the points.
    tracefile::doubles(times, "Time-1", {0.0, 0.1, 0.2});
    tracefile::doubles(times, "Time-2", {5.0, 6.0});
    H5Gclose(times);
    const hid_t ain1 = tracefile::group(console, "AIn-1");
    tracefile::stringAttribute(ain1, "Time Axis Header", QStringLiteral("Time-1"));
    tracefile::doubles(ain1, "a", {1, 2, 3});
    // Values are stored as double, float and short in turn, and all have to come back as points of
    // doubles.
    tracefile::floats(ain1, "b", {4, 5, 6});
    tracefile::shorts(ain1, "c", {7, 8, 9});
    H5Gclose(ain1);
    tracefile::trace(console, "AIn-2", QStringLiteral("Time-2"), {10, 11});
    H5Gclose(console);
    const hid_t antenna = tracefile::group(file, "Traces/Antenna 1");
    // This source has times of its own, so its AIn-1 must not be read on those of Console.
    tracefile::doublesIn(antenna, "Time(s)", "T", {0.5});
    tracefile::trace(antenna, "AIn-1", QStringLiteral("T"), {42});
    H5Gclose(antenna);
    H5Fclose(file);
    return path;
}

void TestBehaviorProcessor::recording()
{
    const QString path = writeRecording(QStringLiteral("recording.orvex"));
    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    QSignalSpy progress(&loader, &BehaviorProcessor::reportProgress);
    QMultiMap<QString, QString> chosen;
    // The insertion order matters: QMultiMap lists the values of one key from the last inserted to
    // the first, so AIn-1 comes before AIn-2.
    chosen.insert(QStringLiteral("Console"), QStringLiteral("AIn-2"));
    chosen.insert(QStringLiteral("Console"), QStringLiteral("AIn-1"));
    chosen.insert(QStringLiteral("Antenna 1"), QStringLiteral("AIn-1"));
    HeaderMap headers = chosen;
    loader.loadDataH5(path, headers);
    QCOMPARE(done.size(), 1);
    const Traces traces = done.at(0).at(0).value<Traces>();
    // Runs parallel to the traces. A member with one dataset goes by its own name; with several,
    // the dataset's name is added, as in "AIn-1 a". The source is not part of it, so "AIn-1" from
    // Antenna 1 stands beside those from Console.
    const QStringList names = done.at(0).at(1).toStringList();
    // Source groups in name order; the members as the selection gives them (last chosen first).
    QCOMPARE(names, QStringList({QStringLiteral("AIn-1"), QStringLiteral("AIn-1 a"), QStringLiteral("AIn-1 b"),
                                 QStringLiteral("AIn-1 c"), QStringLiteral("AIn-2")}));
    QCOMPARE(traces.size(), 5);
    QCOMPARE(traces.at(0), QVector<QPointF>({QPointF(0.5, 42)}));
    QCOMPARE(traces.at(2), QVector<QPointF>({QPointF(0.0, 4), QPointF(0.1, 5), QPointF(0.2, 6)}));
    QCOMPARE(traces.at(4), QVector<QPointF>({QPointF(5, 10), QPointF(6, 11)}));

    // Console alone: AIn-1 holds three of its four traces.
    progress.clear();
    headers.remove(QStringLiteral("Antenna 1"));
    loader.loadDataH5(path, headers);
    QList<int> values;
    for (const QList<QVariant>& p : progress)
        values << p.at(1).toInt();
    // The start gives 0 and each of the four traces a quarter: a, b and c lead to 25, 50 and 75,
    // and AIn-2 to 100. The end of the load reports 100 once more.
    QCOMPARE(values, QList<int>({0, 25, 50, 75, 100, 100}));
}

void TestBehaviorProcessor::analysisFile()
{
    const QString path = mDir.filePath(QStringLiteral("analysis.orvex"));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Analysis"), QStringLiteral("Plugins"));
    // An analysis file has no source groups: its members lie directly under Traces, and the
    // selection uses "Traces" itself as the key.
    const hid_t traces = tracefile::group(file, "Traces");
    tracefile::doublesIn(traces, "Time(s)", "first", {0, 1, 2});
    // Here the attribute names the group, not the dataset "first" in it; the expected x values 0,
    // 1, 2 are those of that dataset. The slash in the trace's name is HDF5's path separator, and
    // the name has to come back whole.
    tracefile::trace(traces, "dF/F0", QStringLiteral("Time(s)"), {0.1, 0.2, 0.3});
    H5Gclose(traces);
    H5Fclose(file);

    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    QMultiMap<QString, QString> chosen;
    chosen.insert(QStringLiteral("Traces"), QStringLiteral("dF/F0"));
    // Time(s) is chosen like a trace, yet must serve only as the axis: one name comes back, not
    // two.
    chosen.insert(QStringLiteral("Traces"), QStringLiteral("Time(s)"));
    const HeaderMap headers = chosen;
    loader.loadDataH5(path, headers);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(1).toStringList(), QStringList{QStringLiteral("dF/F0")});
    QCOMPARE(done.at(0).at(0).value<Traces>(),
             Traces({{QPointF(0, 0.1), QPointF(1, 0.2), QPointF(2, 0.3)}}));
}

// Traces saved by the trace analyzers on times of their own: one time base sampled at other
// times (the merged CSV form's empty cells: an axis group of its own), or a second time base
// (a second load gives "Time(s)_1", a further dataset of /Traces/Time(s)). Each trace comes
// back on the times its "Time Axis Header" names.
void TestBehaviorProcessor::analysisFileWithTimeAxesOfTheirOwn_data()
{
    QTest::addColumn<QString>("axisB");
    QTest::addColumn<QVector<QPointF>>("pointsB");
    // Left empty in a row to skip the check of the file's layout and test the loaded points alone.
    QTest::addColumn<QString>("sharedDataset");
    // B names the same axis as A but has no point at 3. Read on A's times, its value 14 would land
    // at 3 instead of 4.
    QTest::newRow("gaps: an axis group of its own")
        << "Time(s)" << QVector<QPointF>{{0, 10}, {1, 11}, {2, 12}, {4, 14}} << QString();
    // The file must hold this axis as a dataset inside the Time(s) group, and not as a group of
    // its own beside it.
    QTest::newRow("second time base: Time(s)_1 in the shared group")
        << "Time(s)_1" << QVector<QPointF>{{0.5, 20}, {1.5, 21}} << "/Traces/Time(s)/Time(s)_1";
}

void TestBehaviorProcessor::analysisFileWithTimeAxesOfTheirOwn()
{
    QFETCH(QString, axisB);
    QFETCH(QVector<QPointF>, pointsB);
    QFETCH(QString, sharedDataset);
    const auto trace = [](const QString& name, const QString& axis, const QVector<QPointF>& points) {
        DataSeries s;
        s.setHeader(name);
        s.setNames(name, name);
        s.setTimeAxisHeader(axis);
        s.setData(points);
        return s;
    };
    const QVector<QPointF> pointsA{{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}};
    DataSeries a = trace(QStringLiteral("A"), QStringLiteral("Time(s)"), pointsA);
    DataSeries b = trace(QStringLiteral("B"), axisB, pointsB);
    // The map holds pointers to a and b, which have to live until saveDataHdf5 has returned.
    DataSeries::DataMap map{{"A", &a}, {"B", &b}};
    const QString path = mDir.filePath(QStringLiteral("own-axes.orvex"));
    // Both rows use this path, so the file of the first must not be there when the second is
    // saved.
    QFile::remove(path);
    MultitraceProcessor saver;
    saver.saveDataHdf5(path, &map, {"A", "B"});
    if (!sharedDataset.isEmpty()) {
        // Opened with HDF5 itself, so the layout is checked independently of the loader.
        const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        QVERIFY(file >= 0);
        const QByteArray own = QByteArrayLiteral("/Traces/") + axisB.toUtf8();
        // H5Lexists returns a positive number for a link that exists, 0 for none and a negative
        // one on error; hence the comparison with 0.
        const bool shared = H5Lexists(file, sharedDataset.toUtf8().constData(), H5P_DEFAULT) > 0;
        const bool ofItsOwn = H5Lexists(file, own.constData(), H5P_DEFAULT) > 0;
        // Closed before the checks, because a failing QVERIFY returns from the function at once
        // and would leave the file open.
        H5Fclose(file);
        QVERIFY(shared);
        QVERIFY(!ofItsOwn);
    }

    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    QMultiMap<QString, QString> chosen;
    chosen.insert(QStringLiteral("Traces"), QStringLiteral("A"));
    chosen.insert(QStringLiteral("Traces"), QStringLiteral("B"));
    loader.loadDataH5(path, HeaderMap(chosen));
    QCOMPARE(done.size(), 1);
    const Traces got = done.at(0).at(0).value<Traces>();
    const QStringList names = done.at(0).at(1).toStringList();
    QCOMPARE(got.size(), 2);
    QCOMPARE(names.size(), 2);
    // Looked up by name, so the test does not tie the loader to an order of A and B.
    QCOMPARE(got.at(names.indexOf(QStringLiteral("A"))), pointsA);
    QCOMPARE(got.at(names.indexOf(QStringLiteral("B"))), pointsB);
}

void TestBehaviorProcessor::valueDatasetsShorterOrLongerThanTheirTimes()
{
    const QString path = mDir.filePath(QStringLiteral("lengths.orvex"));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("Photometry Console"));
    const hid_t console = tracefile::group(file, "Traces/Console");
    tracefile::doublesIn(console, "Time(s)", "T", {0, 1, 2, 3});
    const hid_t member = tracefile::group(console, "AIn-1");
    tracefile::stringAttribute(member, "Time Axis Header", QStringLiteral("T"));
    tracefile::doubles(member, "long", {1, 2, 3, 4, 5, 6});
    tracefile::doubles(member, "short", {9, 8});
    H5Gclose(member);
    H5Gclose(console);
    H5Fclose(file);

    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    HeaderMap headers;
    headers.insert(QStringLiteral("Console"), QStringLiteral("AIn-1"));
    loader.loadDataH5(path, headers);
    QCOMPARE(done.size(), 1);
    const Traces traces = done.at(0).at(0).value<Traces>();
    // The shorter of values and times decides: six values on four times give four points, and two
    // values give two.
    QCOMPARE(traces.at(0), QVector<QPointF>({QPointF(0, 1), QPointF(1, 2), QPointF(2, 3), QPointF(3, 4)}));
    // No invented zeros after the last stored value.
    QCOMPARE(traces.at(1), QVector<QPointF>({QPointF(0, 9), QPointF(1, 8)}));
}

void TestBehaviorProcessor::memberWithoutTimesIsSkippedAndReported()
{
    const QString path = mDir.filePath(QStringLiteral("notimes.orvex"));
    const ConsoleRecording recording = consoleRecording(path);
    const hid_t file = recording.file;
    const hid_t console = recording.console;
    const hid_t good = recording.good;
    H5Gclose(good);
    // The three ways to lack times: AIn-2 has no "Time Axis Header", AIn-3 names a dataset that is
    // not there, and the member of Other has no Time(s) group beside it.
    tracefile::doublesIn(console, "AIn-2", "Data", {1, 2});
    tracefile::trace(console, "AIn-3", QStringLiteral("Nothing"), {1, 2});
    H5Gclose(console);
    // A source without a time group at all.
    const hid_t other = tracefile::group(file, "Traces/Other");
    tracefile::trace(other, "AIn-1", QStringLiteral("T"), {1, 2});
    H5Gclose(other);
    H5Fclose(file);

    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    QSignalSpy skipped(&loader, &BehaviorProcessor::membersSkipped);
    QMultiMap<QString, QString> chosen;
    for (const char* m : {"AIn-1", "AIn-2", "AIn-3"})
        chosen.insert(QStringLiteral("Console"), QLatin1String(m));
    chosen.insert(QStringLiteral("Other"), QStringLiteral("AIn-1"));
    const HeaderMap headers = chosen;
    loader.loadDataH5(path, headers);
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.at(0).at(1).toStringList(), QStringList{QStringLiteral("AIn-1")});
    QCOMPARE(done.at(0).at(0).value<Traces>(), Traces({{QPointF(0, 1), QPointF(1, 2)}}));
    // One signal lists all the skipped members, as source/member, instead of one signal for each.
    QCOMPARE(skipped.size(), 1);
    QStringList members = skipped.at(0).at(0).toStringList();
    // Sorted first, so the order in which the loader lists them is left open.
    members.sort();
    QCOMPARE(members, QStringList({QStringLiteral("Console/AIn-2"), QStringLiteral("Console/AIn-3"),
                                   QStringLiteral("Other/AIn-1")}));
}

// A recording that gives less than was chosen: every trace left out or cut is said, the rest
// loads. Before, these loads gave fewer traces (or none) without a word.
void TestBehaviorProcessor::partialLoadsAreSaid()
{
    const QString path = mDir.filePath(QStringLiteral("partial.orvex"));
    const ConsoleRecording recording = consoleRecording(path);
    const hid_t file = recording.file;
    const hid_t console = recording.console;
    const hid_t good = recording.good;
    // Beside the Data already written, these make AIn-1 a member of three datasets: one complete,
    // one without values and one with a single value for two times.
    tracefile::doubles(good, "Empty", {});
    tracefile::doubles(good, "Short", {5});
    H5Gclose(good);
    H5Gclose(console);
    H5Fclose(file);
    const QString bare = mDir.filePath(QStringLiteral("notraces.orvex"));
    const hid_t other = tracefile::create(bare);
    tracefile::header(other, QStringLiteral("Data"), QStringLiteral("Photometry Console"));
    H5Fclose(other);

    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    QSignalSpy lost(&loader, &BehaviorProcessor::partsNotLoaded);
    QMultiMap<QString, QString> chosen;
    chosen.insert(QStringLiteral("Console"), QStringLiteral("AIn-1"));
    chosen.insert(QStringLiteral("Console"), QStringLiteral("Missing"));
    chosen.insert(QStringLiteral("Elsewhere"), QStringLiteral("AIn-2"));
    loader.loadDataH5(path, chosen);
    QCOMPARE(done.size(), 1);
    // Empty gives no trace. The names still carry the dataset, as AIn-1 leaves two traces.
    QCOMPARE(done.at(0).at(1).toStringList(), (QStringList{QStringLiteral("AIn-1 Data"), QStringLiteral("AIn-1 Short")}));
    QCOMPARE(lost.size(), 1);
    QStringList lines = lost.at(0).at(0).toStringList();
    lines.sort();
    // A cut trace is loaded and also reported, with its counts: min(1, 2) = 1 point. A chosen
    // member that is absent gets a line whether its source exists (Console) or not (Elsewhere).
    QCOMPARE(lines, (QStringList{QStringLiteral("Console/AIn-1/Empty: it holds no values that can be read"),
                                 QStringLiteral("Console/AIn-1/Short: 1 values and 2 times, 1 points loaded"),
                                 QStringLiteral("Console/Missing: not in the file"),
                                 QStringLiteral("Elsewhere/AIn-2: not in the file")}));

    // No traces at all: said, not an empty load without a word.
    loader.loadDataH5(bare, chosen);
    // The spies go on counting across both loads, so the second load's outcome is at index 1.
    QCOMPARE(done.size(), 2);
    QCOMPARE(lost.size(), 2);
    // With the Traces group itself absent, one line stands for the whole selection instead of one
    // for each chosen member.
    QCOMPARE(lost.at(1).at(0).toStringList(), QStringList{QStringLiteral("Traces: not in the file")});
}

void TestBehaviorProcessor::fileOfAnotherTypeLoadsNothingSilently()
{
    ScriptedPrompt prompt;
    const QString path = mDir.filePath(QStringLiteral("settings.orvex"));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Configuration"), QStringLiteral("Photometry Console"));
    H5Fclose(file);
    BehaviorProcessor loader;
    QSignalSpy done(&loader, &BehaviorProcessor::finishedLoading);
    QSignalSpy progress(&loader, &BehaviorProcessor::reportProgress);
    HeaderMap headers;
    headers.insert(QStringLiteral("Console"), QStringLiteral("AIn-1"));
    loader.loadDataH5(path, headers);
    loader.loadDataH5(mDir.filePath(QStringLiteral("missing.orvex")), headers);
    // Lets anything still queued arrive, so that a late message or report would be counted below.
    QCoreApplication::processEvents();
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    QCOMPARE(progress.size(), 0);
    // Both the file of another type and the missing one end with finishedLoading, so a waiting
    // caller is released although no message and no progress appeared.
    QCOMPARE(done.size(), 2);
    QVERIFY(done.at(0).at(0).value<Traces>().isEmpty());
}

// The loader can show messages, so this test needs the full application object and not just the
// core one.
QTEST_MAIN(TestBehaviorProcessor)
#include "test_behaviorprocessor.moc"
