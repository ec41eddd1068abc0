/*
 * Runs the trace worker on files written to a temporary directory and compares what it delivers,
 * reports and writes with expected points, texts and bytes. Most tests call the worker directly in
 * the test's thread, so its signals are caught by spies created before the call and checked right
 * after it. The cancel test instead moves a worker to a second thread and waits on the event loop.
 * CSV cases are mostly rows of data tables. Analysis files are inspected or built through the HDF5
 * library as well as through the worker, so that a saving error cannot be hidden by a matching
 * loading error. Messages meant for the user are caught by a scripted prompt and count as part of
 * the result.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "datafile/DataFileCheck.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/CheckerScript.h"
#include "pluginframework/MultitraceProcessor.h"
#include "tests/support/ScriptedPrompt.h"

using Points = QVector<QPointF>;
using PointLists = QVector<QVector<QPointF>>;
// Lets a QVariant carry the nested list, which the data columns and value<PointLists>() on spied
// signal arguments depend on. The macro uses the alias as the type's name.
Q_DECLARE_METATYPE(PointLists)

// CSV loading and saving of the trace worker.
class TestMultitraceProcessor : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase once before the tests, and the others in the order declared here.
    // A slot ending in _data is no test: it fills the rows for the slot of the same name without
    // that ending.
    void initTestCase();
    void loadCsv_data();
    void loadCsv();
    void missingFileEndsWithoutData();
    void cellNotANumberRefusesTheFile_data();
    void cellNotANumberRefusesTheFile();
    void interleaved();
    void saveCsv_data();
    void saveCsv();
    void savedCsvLoadsBack();
    void canceledLoadEmitsNothingAndNextLoadRuns();
    void mergedSaveReportsAtMostOncePerPercent();
    void analysisFileSavedAndLoaded();
    void tracesOnOtherTimesKeepTheirOwn();
    void analysisLoaderOpensOnlyWhatTheCheckerHandsBack();
    void programsCheckerHandsBackTheTraces();
    void shortValueDatasetGivesNoPointBeyondIt();

private:
    QString write(const QString& name, const QByteArray& text);
    // Shared by all tests and removed with the test object. Tests that use the same file name
    // overwrite each other's file, so each writes its content before it loads.
    QTemporaryDir mDir;
};

void TestMultitraceProcessor::initTestCase()
{
    // Adds the written-out spelling beside the alias, so that a lookup of the type by that name,
    // as Qt does for signal arguments, finds it too.
    qRegisterMetaType<PointLists>("QVector<QVector<QPointF> >");
}

// Truncate keeps a longer text of an earlier data row from leaving its tail behind a shorter one.
// The file object goes out of scope on return, which closes and flushes the file before the caller
// uses the path.
QString TestMultitraceProcessor::write(const QString& name, const QByteArray& text)
{
    const QString path = mDir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text);
    return path;
}

// Loads in the calling thread, so the spy holds the result as soon as loadData returns. "emitted"
// is true for exactly one signal: none and two both give false.
static PointLists loaded(MultitraceProcessor& worker, const QString& path, const QList<int>& columns, bool* emitted)
{
    // finishedLoading has two overloads, points alone and points with their records. qOverload
    // picks the first, so a load that emitted the other one would count as nothing here.
    QSignalSpy spy(&worker, qOverload<PointLists>(&MultitraceProcessor::finishedLoading));
    worker.loadData(path, columns);
    *emitted = spy.count() == 1;
    // first() must not be called on an empty list, so a load without a signal is turned into an
    // empty result.
    return spy.isEmpty() ? PointLists() : spy.first().first().value<PointLists>();
}

void TestMultitraceProcessor::loadCsv_data()
{
    // The column types must match the values streamed into each row, and the names must match the
    // QFETCH variables in loadCsv.
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<PointLists>("expected");
    const QByteArray simple = "Time(s),A,B\n0,1,10\n0.5,2,20\n1,3,30\n";
    QTest::newRow("header with Time: data from line 2")
        << simple << QList<int>{0, 1, 2}
        << PointLists{Points{{0, 1}, {0.5, 2}, {1, 3}}, Points{{0, 10}, {0.5, 20}, {1, 30}}};
    // The first index is the time column and each further one gives one list. With {0, 2} column A
    // is passed over and B becomes list 0, not list 1.
    QTest::newRow("columns in the order asked") << simple << QList<int>{0, 2}
                                                << PointLists{Points{{0, 10}, {0.5, 20}, {1, 30}}};
    QTest::newRow("title line without Time: two lines skipped")
        << QByteArray("Recording 1\nTime(s),A\n0,1\n1,2\n") << QList<int>{0, 1} << PointLists{Points{{0, 1}, {1, 2}}};
    // "time" does not match "Time", so "time,A" is taken for a title and "units,V" for the names.
    // Were only one line skipped, "units" would be read as a time.
    QTest::newRow("time is case-sensitive") << QByteArray("time,A\nunits,V\n0,1\n") << QList<int>{0, 1}
                                            << PointLists{Points{{0, 1}}};
    // Three rows give two points in each list: A has none at time 2 and B none at time 1. The same
    // index in two lists can therefore mean different times, here 1 in A and 2 in B.
    QTest::newRow("empty cell: no point, the list stays")
        << QByteArray("Time,A,B\n0,1,2\n1,3,\n2,,4\n") << QList<int>{0, 1, 2}
        << PointLists{Points{{0, 1}, {1, 3}}, Points{{0, 2}, {2, 4}}};
    // The consoles' tables may leave a space where a value is missing.
    QTest::newRow("a cell of spaces: no point") << QByteArray("Time,A,B\n0, ,2\n1,3,  \n") << QList<int>{0, 1, 2}
                                                << PointLists{Points{{1, 3}}, Points{{0, 2}}};
    // A console's recording: a label row above the row of names, whose first cell is the axis.
    QTest::newRow("a label row above the names") << QByteArray("---,AIn-1\nTime(s),AIn-1 - Raw\n0,1\n1,2\n")
                                                 << QList<int>{0, 1} << PointLists{Points{{0, 1}, {1, 2}}};
    // An empty line and a line of one lone comma are passed over, not refused as short. The last
    // line "1,2" has as many cells as the header, so it is read although no line end follows.
    QTest::newRow("blank lines and a last line without its line end")
        << QByteArray("Time,A\n0,1\n\n,\n1,2") << QList<int>{0, 1} << PointLists{Points{{0, 1}, {1, 2}}};
    // Only the time column is asked for, so there is nothing to list. The signal must still come,
    // as loadCsv requires it for each row.
    QTest::newRow("[0]: no list") << simple << QList<int>{0} << PointLists{};
    // The limit lies at zero: -0.001 is dropped and 0 is kept. A negative time drops its point
    // without refusing the file.
    QTest::newRow("negative times give no point") << QByteArray("Time,A\n-1,5\n-0.001,6\n0,7\n") << QList<int>{0, 1}
                                                  << PointLists{Points{{0, 7}}};
    // Spaces around a number are ignored: " 1e-3 " is read as 0.001 and "  2.5e1" as 25.
    QTest::newRow("exponents and spaces")
        << QByteArray("Time,A\n 1e-3 , 7 \n2,  2.5e1\n") << QList<int>{0, 1}
        << PointLists{Points{{0.001, 7}, {2, 25}}};
    // The same "x" in column 1 would refuse the file. Only the columns asked for are converted to
    // numbers.
    QTest::newRow("a cell not asked for is not read") << QByteArray("Time,A,B\n0,1,x\n") << QList<int>{0, 1}
                                                      << PointLists{Points{{0, 1}}};
    // Column 7 does not exist in lines of three cells. Its list is still there but empty, so the
    // result keeps one list for each column asked for.
    QTest::newRow("column beyond every line") << simple << QList<int>{0, 7} << PointLists{Points{}};
    // Without a single data row not even an empty list is made, unlike the row above, which has
    // data but no such column.
    QTest::newRow("header only") << QByteArray("Time,A\n") << QList<int>{0, 1} << PointLists{};
}

void TestMultitraceProcessor::loadCsv()
{
    QFETCH(QByteArray, csv);
    QFETCH(QList<int>, columns);
    QFETCH(PointLists, expected);
    // A refusal would be shown: answered here, and the test fails on it instead of waiting.
    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    // Created before the load, since a spy sees only what is emitted after it was made.
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    bool emitted = false;
    const PointLists got = loaded(worker, write(QStringLiteral("load.csv"), csv), columns, &emitted);
    // Checked first, so that a refusal fails the test with its own text. value(0) gives an empty
    // entry where first() would need a non-empty list; the message may be evaluated even when the
    // check passes.
    QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));
    QVERIFY(emitted);
    QCOMPARE(got, expected);
    QCOMPARE(progress.first(), QList<QVariant>({QStringLiteral("Loading data..."), 0}));
    // The load ends with a report of 100 under the same text it began with, also when the file
    // gave no points.
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Loading data..."), 100}));
    QVERIFY(!worker.isBusy());
}

void TestMultitraceProcessor::missingFileEndsWithoutData()
{
    MultitraceProcessor worker;
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    // Starts as true so that the check below passes only if loaded() has set it to false.
    bool emitted = true;
    loaded(worker, mDir.filePath(QStringLiteral("absent.csv")), {0, 1}, &emitted);
    QVERIFY(!emitted);
    // The closing report of 100 comes on the failing path too, so whoever shows the progress
    // learns that the load has ended.
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Loading data..."), 100}));
}

// A cell read as 0 would be a silently wrong sample: the file is refused with the line that
// holds it, through the loader's message, and nothing is delivered.
void TestMultitraceProcessor::cellNotANumberRefusesTheFile_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<bool>("interleaved");
    QTest::addColumn<QString>("reason");
    QTest::newRow("value") << QByteArray("Time(s),A\n0,1\n1,x\n2,3\n") << false << "Line 3: \"x\" is not a number.";
    QTest::newRow("time") << QByteArray("Time(s),A\n0,1\nnoon,2\n") << false << "Line 3: \"noon\" is not a number.";
    QTest::newRow("two header lines")
        << QByteArray("Title\nTime(s),A\n0,1\n1,5;2\n") << false << "Line 4: \"5;2\" is not a number.";
    // The interleaved loader has to refuse with the same line number and wording as the plain one.
    QTest::newRow("interleaved") << QByteArray("Time(s),A\n0,1\n1,1..5\n") << true
                                 << "Line 3: \"1..5\" is not a number.";
    // Read as values before: "nan" and "inf" are no samples; a row in another delimiter
    // vanished; a cut last line was taken as whole.
    QTest::newRow("nan") << QByteArray("Time(s),A\n0,1\n1,nan\n") << false << "Line 3: \"nan\" is not a number.";
    QTest::newRow("-inf") << QByteArray("Time(s),A\n0,-inf\n") << false << "Line 2: \"-inf\" is not a number.";
    QTest::newRow("inf time") << QByteArray("Time(s),A\ninf,1\n") << false << "Line 2: \"inf\" is not a number.";
    QTest::newRow("interleaved nan") << QByteArray("Time(s),A\n0,NaN\n") << true << "Line 2: \"NaN\" is not a number.";
    // The comma at the end of the header opens a fourth, empty cell, hence 4. "1;3;4;" holds no
    // comma and so counts as 1 cell.
    QTest::newRow("a row in another delimiter")
        << QByteArray("Time(s),A,B,\n0,1,2,\n1;3;4;\n2,5,6,\n") << false
        << "Line 3 has 1 of the header's 4 cells (another delimiter, or the line is cut short).";
    // A missing value must still have its comma: "1,3" has 2 cells and is refused, while "2,,4"
    // has all 3.
    QTest::newRow("a short row") << QByteArray("Time,A,B\n0,1,2\n1,3\n2,,4\n") << false
                                 << "Line 3 has 2 of the header's 3 cells";
    // The line is refused for its 2 cells of 4, not for the missing line end: a complete last line
    // without one is loaded, as a row of loadCsv_data shows.
    QTest::newRow("a last line cut") << QByteArray("Time(s),A,B,\n0,1,2,\n1,3") << false
                                     << "Line 3 has 2 of the header's 4 cells";
    QTest::newRow("interleaved, another delimiter")
        << QByteArray("Time(s),A,\n0,1,\n1;2;\n") << true << "Line 3 has 1 of the header's 3 cells";
    // A file cut inside its header gave nothing without a word (the file ends there: nothing
    // of the header's line end, let alone a row).
    QTest::newRow("a header cut short") << QByteArray("Time(s),Ch1,Ch") << false
                                        << "Line 1 is cut short: the file ends inside its header.";
    QTest::newRow("a title line without the names") << QByteArray("Recording 1\n") << false
                                                    << "Line 2 is cut short: the file ends inside its header.";
    QTest::newRow("the names after a title cut short") << QByteArray("Recording 1\nTime(s),A,") << false
                                                       << "Line 2 is cut short: the file ends inside its header.";
    QTest::newRow("interleaved, a header cut short") << QByteArray("Time(s),A") << true
                                                     << "Line 1 is cut short: the file ends inside its header.";
    QTest::newRow("interleaved, the names after a title cut short") << QByteArray("Title\nTime(s),A") << true
                                                                    << "Line 2 is cut short";
}

void TestMultitraceProcessor::cellNotANumberRefusesTheFile()
{
    QFETCH(QByteArray, csv);
    QFETCH(bool, interleaved);
    QFETCH(QString, reason);
    const QString path = write(QStringLiteral("bad.csv"), csv);
    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    // Only the overload with points alone is watched, the one loadCsv receives its data through.
    QSignalSpy spy(&worker, qOverload<PointLists>(&MultitraceProcessor::finishedLoading));
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    if (interleaved)
        worker.loadInterleavedData({path});
    else
        worker.loadData(path, {0, 1});
    // Nothing at all is delivered, not even the good rows before the bad one, such as "0,1" in the
    // first data row.
    QCOMPARE(spy.count(), 0);
    // A refused load still has to end its progress at 100 and leave the worker ready for the next
    // call.
    QCOMPARE(progress.last().at(1).toInt(), 100);
    QVERIFY(!worker.isBusy());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString shown = ScriptedPrompt::shownText(prompt.asked().first().text);
    // The message has to name both the file, in the platform's own path form, and the reason.
    // contains() lets a data row give only the start of the reason.
    QVERIFY2(shown.contains(QDir::toNativeSeparators(path)) && shown.contains(reason), qPrintable(shown));
}

void TestMultitraceProcessor::interleaved()
{
    const QString a = write(QStringLiteral("i1.csv"), "Time(s),A,B\n0,1,10\n1,2,20\n");
    const QString b = write(QStringLiteral("i2.csv"), "Title\nTime(s),A,B\n2,3,\n3,4,40\n");
    MultitraceProcessor worker;
    QSignalSpy spy(&worker, qOverload<PointLists>(&MultitraceProcessor::finishedLoading));
    worker.loadInterleavedData({b, a}); // file order as given
    QCOMPARE(spy.count(), 1);
    const PointLists got = spy.first().first().value<PointLists>();
    // Each column's points are strung together file by file and not sorted by time: A runs 2, 3
    // from i2.csv and then 0, 1 from i1.csv.
    QCOMPARE(got, (PointLists{Points{{2, 3}, {3, 4}, {0, 1}, {1, 2}}, Points{{3, 40}, {0, 10}, {1, 20}}}));

    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    // The first file is good and the second is missing. The points already read from the first
    // must not be delivered alone, so the signal count stays at 1.
    worker.loadInterleavedData({a, mDir.filePath(QStringLiteral("none.csv"))});
    QCOMPARE(spy.count(), 1); // stops at the missing file: nothing more
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Loading data..."), 100}));
}

// The name serves as header, source name and trace name alike; tests that need a source of its own
// call setNames again afterwards. Series given the same timeBase text claim a common time axis,
// whatever their points are.
static DataSeries trace(const QString& name, const QString& timeBase, const Points& points)
{
    DataSeries s;
    s.setHeader(name);
    s.setNames(name, name);
    s.setTimeAxisHeader(timeBase);
    s.setData(points);
    return s;
}

// Three traces of one time base, A on all its times, B and C without time 3; A and B of one
// source group ("Console"), C of its own.
struct OwnTimes
{
    DataSeries a = trace("A", "Time(s)", {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}});
    DataSeries b = trace("B", "Time(s)", {{0, 20}, {1, 21}, {2, 22}, {4, 24}});
    DataSeries c = trace("C", "Time(s)", {{0, 30}, {1, 31}, {2, 32}, {4, 34}});
    // Holds plain pointers to the members above and owns nothing, so it may be used only while
    // this object lives.
    DataSeries::DataMap map{{"A", &a}, {"B", &b}, {"C", &c}};

    OwnTimes()
    {
        a.setNames(QStringLiteral("Console"), QStringLiteral("A"));
        b.setNames(QStringLiteral("Console"), QStringLiteral("B"));
    }
    // A copied map would still point to the series of the object it was copied from, so copying is
    // ruled out.
    OwnTimes(const OwnTimes&) = delete;
    OwnTimes& operator=(const OwnTimes&) = delete;
};

void TestMultitraceProcessor::saveCsv_data()
{
    QTest::addColumn<QVector<DataSeries>>("traces");
    QTest::addColumn<QByteArray>("expected");
    // Both traces have the same times, so one time column serves both and the lines end without a
    // comma. The merged form below ends each line with one.
    QTest::newRow("column form, one time base")
        << QVector<DataSeries>{trace("A", "t", {{0, 0.25}, {0.5, 1.5e-05}, {1, 100}}),
                               trace("B", "t", {{0, 1}, {0.5, 2}, {1, 3}})}
        << QByteArray("Time(s),A,B\n0,0.25,1\n0.5,1.5e-05,2\n1,100,3\n");
    // A has no value at time 3. The line "3,,8," keeps A's cell empty, so B's 8 stays in its own
    // column.
    QTest::newRow("merged: A of 3, B of 4")
        << QVector<DataSeries>{trace("A", "t", {{0, 1}, {1, 2}, {2, 3}}), trace("B", "t", {{0, 5}, {1, 6}, {2, 7}, {3, 8}})}
        << QByteArray("Time(s),A,B,\n0,1,5,\n1,2,6,\n2,3,7,\n3,,8,\n");
    // 1.0000000001 and 1 differ by 1e-10, so both are 1.000000000 at nine decimals. A's 1 and B's
    // 5 therefore share the line "1,1,5,".
    QTest::newRow("merged: times equal to 9 decimals share a line")
        << QVector<DataSeries>{trace("A", "t", {{1.0000000001, 1}}), trace("B", "t", {{1, 5}, {2, 6}})}
        << QByteArray("Time(s),A,B,\n1,1,5,\n2,,6,\n");
    // Every value keeps its own time: traces on other times than the first trace's are
    // merged on one time column (loaders take the time from the first column only).
    QTest::newRow("two time bases, 5 then 3: merged, no point lost")
        << QVector<DataSeries>{trace("A", "t1", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}),
                               trace("B", "t2", {{0, 9}, {2, 8}, {4, 7}})}
        << QByteArray("Time(s),A,B,\n0,1,9,\n1,2,,\n2,3,8,\n3,4,,\n4,5,7,\n");
    // The columns follow the order of the headers, here B first. The lines follow the times of
    // both traces together, so 1 and 3, which only A has, leave B's cell empty.
    QTest::newRow("two time bases, 3 then 5: merged")
        << QVector<DataSeries>{trace("B", "t2", {{0, 9}, {2, 8}, {4, 7}}),
                               trace("A", "t1", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}})}
        << QByteArray("Time(s),B,A,\n0,9,1,\n1,,2,\n2,8,3,\n3,,4,\n4,7,5,\n");
    // The times agree, so nothing has to be merged, but the differing time base names give each
    // trace its own time column: "0,1,0,9" is time, A, time, B.
    QTest::newRow("two time bases on equal times: column form")
        << QVector<DataSeries>{trace("A", "t1", {{0, 1}, {1, 2}}), trace("B", "t2", {{0, 9}, {1, 8}})}
        << QByteArray("Time(s),A,Time(s),B\n0,1,0,9\n1,2,1,8\n");
    QTest::newRow("one time base, equal counts on other times: merged")
        << QVector<DataSeries>{trace("A", "t", {{0, 10}, {1, 11}, {2, 12}}), trace("B", "t", {{0, 20}, {2, 21}, {4, 22}})}
        << QByteArray("Time(s),A,B,\n0,10,20,\n1,11,,\n2,12,21,\n4,,22,\n");
    // 48 hours into a 30 kHz recording: every time keeps its microseconds.
    QTest::newRow("column form, end of 48 hours")
        << QVector<DataSeries>{trace("A", "t", {{172799.999933333, 1}, {172799.999966667, 2}})}
        << QByteArray("Time(s),A\n172799.999933,1\n172799.999967,2\n");
    // The two times are about 33 microseconds apart, one sample at 30 kHz. They must neither fall
    // on one line nor be written alike; with six significant digits both would read 172800.
    QTest::newRow("merged, end of 48 hours")
        << QVector<DataSeries>{trace("A", "t", {{172799.999933333, 1}}),
                               trace("B", "t", {{172799.999933333, 5}, {172799.999966667, 6}})}
        << QByteArray("Time(s),A,B,\n172799.999933,1,5,\n172799.999967,,6,\n");
    // An empty header list still writes one line end, and no "Time(s)".
    QTest::newRow("no headers") << QVector<DataSeries>{} << QByteArray("\n");
}

void TestMultitraceProcessor::saveCsv()
{
    QFETCH(QVector<DataSeries>, traces);
    QFETCH(QByteArray, expected);
    DataSeries::DataMap map;
    QStringList headers;
    // Taken by reference because the map stores the address of each element. A loop copy would
    // leave dangling pointers, and so would resizing the vector before the save.
    for (DataSeries& s : traces) {
        map.insert(s.getHeader(), &s);
        headers << s.getHeader();
    }
    // Puts a longer text in place first, so the test notices if saving overwrites only the start:
    // for "no headers" the whole new content is a single byte.
    const QString path = write(QStringLiteral("save.csv"), "old content that must go\n");
    MultitraceProcessor worker;
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    worker.saveData(path, &map, headers);
    QFile f(path);
    // Opened without text mode, so line ends are compared as the bytes written.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected);
    QCOMPARE(progress.last().at(1).toInt(), 100);
    QVERIFY(!worker.isBusy());
}

void TestMultitraceProcessor::savedCsvLoadsBack()
{
    // The values test the sign, the exponent form and the digits kept: at six significant digits
    // 123456.789 would come back as 123457.
    DataSeries a = trace("A", "t", {{0, -1.25}, {0.001, 3.5e-7}, {2.5, 123456.789}});
    DataSeries b = trace("B", "t", {{0, 4}, {0.001, 5}, {2.5, 6}});
    DataSeries::DataMap map{{"A", &a}, {"B", &b}};
    const QString path = mDir.filePath(QStringLiteral("roundtrip.csv"));
    MultitraceProcessor worker;
    worker.saveData(path, &map, {"A", "B"});
    bool emitted = false;
    // A and B have equal times and one time base, so the file has a single time column 0, with A
    // in column 1 and B in column 2.
    const PointLists got = loaded(worker, path, {0, 1, 2}, &emitted);
    QVERIFY(emitted);
    QCOMPARE(got, (PointLists{Points{{0, -1.25}, {0.001, 3.5e-7}, {2.5, 123456.789}}, Points{{0, 4}, {0.001, 5}, {2.5, 6}}}));
}

void TestMultitraceProcessor::canceledLoadEmitsNothingAndNextLoadRuns()
{
    QByteArray big = "Time(s),A\n";
    // 400000 rows keep the load running long enough for the cancel below to reach it before it
    // ends.
    for (int i = 0; i < 400000; ++i)
        big += QByteArray::number(i) + ",1\n";
    const QString bigPath = write(QStringLiteral("big.csv"), big);
    const QString smallPath = write(QStringLiteral("small.csv"), "Time,A\n0,1\n");
    QThread thread;
    // Made without a parent, since an object with a parent cannot be moved to another thread.
    auto* worker = new MultitraceProcessor;
    worker->moveToThread(&thread);
    // The worker belongs to the second thread and is deleted when that thread finishes, not by
    // this function.
    connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();
    QList<int> sizes;
    QStringList ends;
    // With "this" as context the lambda runs in the test's thread, while qWaitFor handles events.
    // "sizes" and "ends" are thus touched by one thread only and need no lock.
    connect(worker, qOverload<PointLists>(&MultitraceProcessor::finishedLoading), this,
            [&sizes](const PointLists& d) { sizes << (d.isEmpty() ? 0 : d.first().size()); });
    connect(worker, &AbstractProcessor::reportProgress, this, [&ends](const QString& m, int p) {
        if (p == 100)
            ends << m;
    });
    // Queued, so the load runs in the worker's thread. invokeMethod finds the method by name and
    // argument types at run time and returns false when nothing matches, hence the check.
    QVERIFY(QMetaObject::invokeMethod(worker, "loadData", Qt::QueuedConnection, Q_ARG(QString, bigPath),
                                      Q_ARG(QList<int>, QList<int>({0, 1}))));
    // The cancel must meet a running load, so the test waits until the worker's thread has really
    // begun.
    QVERIFY(QTest::qWaitFor([worker] { return worker->isBusy(); }, 5000));
    // Called directly from this thread while the worker is inside loadData. A queued cancel would
    // wait in the worker's event queue behind the very load it is meant to stop.
    QVERIFY(QMetaObject::invokeMethod(worker, "cancel", Qt::DirectConnection));
    // Queued behind the canceled load. It shows that the cancel ends with the load it was meant
    // for and does not stop the next one.
    QVERIFY(QMetaObject::invokeMethod(worker, "loadData", Qt::QueuedConnection, Q_ARG(QString, smallPath),
                                      Q_ARG(QList<int>, QList<int>({0, 1}))));
    // Each load closes with one report of 100, whether canceled or not, so two of them mean both
    // loads are over.
    QVERIFY(QTest::qWaitFor([&ends] { return ends.size() == 2; }, 20000));
    QCOMPARE(ends, QStringList({"Canceling...", "Loading data..."}));
    // The small file has one row, hence one entry with the value 1. A delivery by the canceled
    // load would add another entry.
    QCOMPARE(sizes, QList<int>({1})); // only the second load delivered
    // The thread must have stopped before its QThread object is destroyed at the end of this
    // function. quit() only asks its event loop to end; wait() blocks until it has.
    thread.quit();
    thread.wait();
}

void TestMultitraceProcessor::mergedSaveReportsAtMostOncePerPercent()
{
    Points pa;
    Points pb;
    // B has a point at every second time only, which forces the merged form with its 20000 lines.
    for (int i = 0; i < 20000; ++i) {
        pa << QPointF(i * 0.001, i);
        if (i % 2 == 0)
            pb << QPointF(i * 0.001, -i);
    }
    DataSeries a = trace("A", "t", pa);
    DataSeries b = trace("B", "t", pb);
    DataSeries::DataMap map{{"A", &a}, {"B", &b}};
    MultitraceProcessor worker;
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    worker.saveData(mDir.filePath(QStringLiteral("merged.csv")), &map, {"A", "B"});
    // The whole percents from 0 to 100 make 101 reports, and the limit leaves room for one more. A
    // report for each line would make about 20000.
    QVERIFY2(progress.count() <= 102, qPrintable(QString::number(progress.count())));
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Currently saving : 100 % (in progress)."), 100}));
    QFile f(mDir.filePath(QStringLiteral("merged.csv")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    int lines = 0;
    while (!f.atEnd()) {
        f.readLine();
        ++lines;
    }
    // The 20000 times of A include all those of B, so there is one line for each time and one for
    // the header.
    QCOMPARE(lines, 20001);
}

void TestMultitraceProcessor::analysisFileSavedAndLoaded()
{
    // The names contain "/", which HDF5 reads as a path separator. Written as they are, they would
    // make nested groups, so the file is expected to hold "--" instead.
    DataSeries a = trace("A/1", "t/base", {{0, 1}, {0.5, 2}, {1, 3}});
    a.setNames(QStringLiteral("Console/AIn-1"), QStringLiteral("A/1"));
    DataSeries b = trace("B", "t/base", {{0, 4}, {0.5, 5}, {1, 6}});
    b.setNames(QStringLiteral("Other"), QStringLiteral("B"));
    DataSeries::DataMap map{{"A/1", &a}, {"B", &b}};
    const QString path = mDir.filePath(QStringLiteral("analysis.orvex"));
    MultitraceProcessor worker;
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    worker.saveDataHdf5(path, &map, {"A/1", "B"});
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Saving data..."), 100}));
    QVERIFY(progress.contains(QList<QVariant>({QStringLiteral("Saving trace 1 of 3..."), 99})));

    // The file is first read without the worker's loader, so that a name or attribute written
    // wrongly shows even if the loader would accept it.
    const hid_t file = raw::open(path);
    QVERIFY(file >= 0);
    QCOMPARE(raw::stringAttribute(file, "/", "FileType"), QStringLiteral("Analysis"));
    QCOMPARE(raw::stringAttribute(file, "/", "Device"), QString());
    QCOMPARE(raw::members(file, "/Traces"), QStringList({"Console--AIn-1", "Other", "Time(s)"}));
    QCOMPARE(raw::members(file, "/Traces/Console--AIn-1"), QStringList({"A--1"}));
    QCOMPARE(raw::members(file, "/Traces/Time(s)"), QStringList({"t--base"}));
    // The attribute has to hold the axis name as it stands in the file, "t--base", since it is
    // what ties the trace group to its dataset in Time(s).
    QCOMPARE(raw::stringAttribute(file, "/Traces/Other", "Time Axis Header"), QStringLiteral("t--base"));
    // Closed before the worker opens the same file.
    H5Fclose(file);

    HeaderMap headers;
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("Other"));
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("Console--AIn-1"));
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("Time(s)")); // never a trace
    // Analysis files are delivered through the overload with two arguments: the point lists and,
    // at the same index, the record that describes each list.
    QSignalSpy loaded(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    worker.loadTraceDatafromAnalysis(path, headers);
    QCOMPARE(loaded.count(), 1);
    const PointLists points = loaded.first().at(0).value<PointLists>();
    const QVector<DataSeries> records = loaded.first().at(1).value<QVector<DataSeries>>();
    QCOMPARE(points, (PointLists{Points{{0, 1}, {0.5, 2}, {1, 3}}, Points{{0, 4}, {0.5, 5}, {1, 6}}}));
    QCOMPARE(records.size(), 2);
    // The slash is back in the source name, and the group name checked below is the part before
    // it: "Console" from "Console/AIn-1". The time axis header is not turned back and stays
    // "t--base".
    QCOMPARE(records.at(0).getSourceName(), QStringLiteral("Console/AIn-1"));
    QCOMPARE(records.at(0).getName(), QStringLiteral("A/1"));
    QCOMPARE(records.at(0).getHeader(), QStringLiteral("A/1"));
    QCOMPARE(records.at(0).getGroupName(), QStringLiteral("Console"));
    QCOMPARE(records.at(0).getTimeAxisHeader(), QStringLiteral("t--base"));
}

// Traces of one time base on other times: each value keeps its own time in the file (read
// through the raw HDF5 API) and through the loader, also two traces of one source group.
void TestMultitraceProcessor::tracesOnOtherTimesKeepTheirOwn()
{
    OwnTimes traces;
    DataSeries::DataMap& map = traces.map;
    const QString path = mDir.filePath(QStringLiteral("own-times.orvex"));
    MultitraceProcessor worker;
    worker.saveDataHdf5(path, &map, {"A", "B", "C"});

    const hid_t file = raw::open(path);
    QVERIFY(file >= 0);
    // The shared axis alone in /Traces/Time(s); B's own axis beside the trace groups, named by
    // its group, which is another than A's (one "Time Axis Header" per group). C has B's times.
    QCOMPARE(raw::members(file, "/Traces/Time(s)"), QStringList{"Time(s)"});
    QCOMPARE(raw::stringAttribute(file, "/Traces/Console", "Time Axis Header"), QStringLiteral("Time(s)"));
    QCOMPARE(raw::members(file, "/Traces/Console"), QStringList{"A"});
    const QString axis = raw::stringAttribute(file, "/Traces/Console_2", "Time Axis Header");
    QCOMPARE(axis, QStringLiteral("Time(s) Console"));
    QCOMPARE(raw::members(file, "/Traces/Console_2"), QStringList{"B"});
    QCOMPARE(raw::stringAttribute(file, "/Traces/C", "Time Axis Header"), axis);
    QCOMPARE(raw::members(file, "/Traces/" + axis), QStringList{axis});
    // B's axis holds its four own times without 3, while the shared axis has all five. Put on the
    // shared axis by position, B's last value 24 would move from time 4 to time 3.
    QCOMPARE(raw::doubles(file, "/Traces/" + axis + "/" + axis), (QVector<double>{0, 1, 2, 4}));
    QCOMPARE(raw::doubles(file, "/Traces/Time(s)/Time(s)"), (QVector<double>{0, 1, 2, 3, 4}));
    H5Fclose(file);

    HeaderMap headers;
    // The group of B's own axis is asked for on purpose, as if it were a trace; the loader has to
    // tell it apart and leave it out.
    for (const QString group : {"Console", "Console_2", "C", "Time(s) Console"})
        addHeader(headers, QStringLiteral("Traces"), group);
    QSignalSpy loaded(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    worker.loadTraceDatafromAnalysis(path, headers);
    QCOMPARE(loaded.count(), 1);
    const PointLists points = loaded.first().at(0).value<PointLists>();
    const QVector<DataSeries> records = loaded.first().at(1).value<QVector<DataSeries>>();
    QCOMPARE(records.size(), 3); // the time group is no trace
    for (int i = 0; i < records.size(); ++i) {
        // Records are matched by name, so the test does not depend on their order. points.at(i)
        // belongs to records.at(i).
        const QString name = records.at(i).getName();
        const DataSeries* saved = map.value(name);
        // The map gives a null pointer for an unknown name, which must be caught before it is
        // dereferenced below.
        QVERIFY2(saved, qPrintable(name));
        Points expected;
        for (auto it = saved->getData()->constBegin(); it != saved->getData()->constEnd(); ++it)
            expected << QPointF(it->key, it->value);
        QCOMPARE(points.at(i), expected);
    }
}

// The analysis loader never opens the file from outside once a checker handed back what it
// read: a checker that hands back another file with trace B alone and names a trace it left out
// gives trace B and a warning naming the other.
void TestMultitraceProcessor::analysisLoaderOpensOnlyWhatTheCheckerHandsBack()
{
    DataSeries a = trace("A", "t", {{0, 1}, {1, 2}});
    DataSeries b = trace("B", "t", {{0, 3}, {1, 4}});
    const QString original = mDir.filePath(QStringLiteral("outside-analysis.orvex"));
    const QString checked = mDir.filePath(QStringLiteral("checked-analysis.orvex"));
    MultitraceProcessor worker;
    {
        DataSeries::DataMap both{{"A", &a}, {"B", &b}};
        // The file that the checker will hand back holds B alone. If the loader opened the
        // original, A would turn up in the result and give it away.
        DataSeries::DataMap one{{"B", &b}};
        worker.saveDataHdf5(original, &both, {"A", "B"});
        worker.saveDataHdf5(checked, &one, {"B"});
    }
    const QString runs = mDir.filePath(QStringLiteral("analysis-handback.txt"));
    // The script stands in for the checker. It logs its third argument and the number of
    // arguments, copies the prepared file to the path given as the fourth, and prints one line
    // about trace A.
    dataFileCheck::setCheckerProgram(writeCheckerScript(
        mDir.filePath(QStringLiteral("analysis-handback.sh")),
        "echo \"$3 $#\" >> '" + runs.toLocal8Bit() + "'\ncp '" + checked.toLocal8Bit()
            + "' \"$4\"\necho 'A/A: it holds no values that can be read'"));
    ScriptedPrompt prompt;
    HeaderMap headers;
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("A"));
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("B"));
    QSignalSpy loaded(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    worker.loadTraceDatafromAnalysis(original, headers);
    // Lets pending events run, so that a message sent through the event loop has arrived before
    // messages are counted.
    QCoreApplication::processEvents();
    // The setting applies to the whole process. It is cleared before the checks because a failing
    // check returns at once and would leave the script in place for later tests.
    dataFileCheck::setCheckerProgram(QString());
    QCOMPARE(loaded.count(), 1);
    const QVector<DataSeries> records = loaded.first().at(1).value<QVector<DataSeries>>();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().getName(), QStringLiteral("B"));
    QCOMPARE(loaded.first().at(0).value<PointLists>().first(), (Points{{0, 3}, {1, 4}}));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().last().text;
    // The checker's line stands for trace A: no second line says it is not in the file.
    QVERIFY2(text.contains(QStringLiteral("A/A: it holds no values that can be read"))
                 && !text.contains(QStringLiteral("not in the file")),
             qPrintable(text));
    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // One line in the log means the checker ran once, with "analysis-file" as the third of four
    // arguments.
    QCOMPARE(log.readAll(), QByteArray("analysis-file 4\n"));
}

// The program's own checker hands back a file of traces on shared and own times whole (the
// loader says nothing); a trace whose values are gone is named, and a file whose only trace the
// checker cannot read is refused with the reason.
void TestMultitraceProcessor::programsCheckerHandsBackTheTraces()
{
    // Without the environment variable the path becomes "/OrvexFileCheck". Where no such program
    // can be run, the test is skipped, not failed.
    const QString checker = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/OrvexFileCheck");
    if (!QFileInfo(checker).isExecutable())
        QSKIP("OrvexFileCheck is not built");
    OwnTimes traces;
    DataSeries::DataMap& map = traces.map;
    const QString path = mDir.filePath(QStringLiteral("checked-own-times.orvex"));
    MultitraceProcessor worker;
    worker.saveDataHdf5(path, &map, {"A", "B", "C"});
    HeaderMap headers;
    for (const QString group : {"Console", "Console_2", "C"})
        addHeader(headers, QStringLiteral("Traces"), group);
    QSignalSpy loaded(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    ScriptedPrompt prompt;
    dataFileCheck::setCheckerProgram(checker);
    worker.loadTraceDatafromAnalysis(path, headers);
    QCoreApplication::processEvents();
    // A file handed back whole must cause no message at all, so any text about a trace or an axis
    // fails here.
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    QCOMPARE(loaded.count(), 1);
    PointLists points = loaded.first().at(0).value<PointLists>();
    QVector<DataSeries> records = loaded.first().at(1).value<QVector<DataSeries>>();
    QCOMPARE(records.size(), 3);
    for (int i = 0; i < records.size(); ++i) {
        const DataSeries* saved = map.value(records.at(i).getName());
        QVERIFY2(saved, qPrintable(records.at(i).getName()));
        Points expected;
        for (auto it = saved->getData()->constBegin(); it != saved->getData()->constEnd(); ++it)
            expected << QPointF(it->key, it->value);
        QCOMPARE(points.at(i), expected);
    }

    // B's values gone: A and C load, B is named.
    {
        const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(file >= 0);
        // Removes only the dataset's link. The group Console_2 stays with its time axis attribute
        // but without a trace, and the message below speaks of that group.
        QVERIFY(H5Ldelete(file, "Traces/Console_2/B", H5P_DEFAULT) >= 0);
        H5Fclose(file);
    }
    // Only the signal spy starts anew. The prompt keeps counting, so it is at 1 after this load
    // and at 2 after the last one.
    loaded.clear();
    worker.loadTraceDatafromAnalysis(path, headers);
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(loaded.first().at(1).value<QVector<DataSeries>>().size(), 2);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("Console_2: it holds no traces")),
             qPrintable(prompt.asked().last().text));

    // A file of one trace whose values cannot be read: refused, with the reason.
    const QString single = mDir.filePath(QStringLiteral("checked-single.orvex"));
    {
        DataSeries::DataMap one{{"A", &traces.a}};
        worker.saveDataHdf5(single, &one, {"A"});
        const hid_t file = H5Fopen(QFile::encodeName(single).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(file >= 0);
        // The numbers are replaced by a dataset of the same name that holds text. The trace is
        // then found, but its values cannot be read as numbers.
        QVERIFY(H5Ldelete(file, "Traces/Console/A", H5P_DEFAULT) >= 0);
        const hid_t group = H5Gopen2(file, "Traces/Console", H5P_DEFAULT);
        const hid_t type = H5Tcopy(H5T_C_S1);
        // Two elements of 8 bytes each take exactly the 16 letters written below.
        H5Tset_size(type, 8);
        const hsize_t n = 2;
        const hid_t space = H5Screate_simple(1, &n, nullptr);
        const hid_t text = H5Dcreate2(group, "A", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(text, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, "abcdefghijklmnop");
        for (hid_t id : {text})
            H5Dclose(id);
        // HDF5 by default keeps a file open while ids of objects in it are open, so the ids are
        // released before the file is closed and loaded.
        H5Sclose(space);
        H5Tclose(type);
        H5Gclose(group);
        H5Fclose(file);
    }
    HeaderMap console;
    console.insert(QStringLiteral("Traces"), QStringLiteral("Console"));
    loaded.clear();
    worker.loadTraceDatafromAnalysis(single, console);
    QCoreApplication::processEvents();
    dataFileCheck::setCheckerProgram(QString());
    // A was the only trace in the file, so no signal comes at all. Above, where two readable
    // traces remained, they were delivered along with the message.
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 2);
    const QString refused = prompt.asked().last().text;
    QVERIFY2(refused.contains(QStringLiteral("could not be read"))
                 && refused.contains(QStringLiteral("Console/A: it holds no values that can be read")),
             qPrintable(refused));
}

void TestMultitraceProcessor::shortValueDatasetGivesNoPointBeyondIt()
{
    const QString path = mDir.filePath(QStringLiteral("short.h5"));
    // Built by hand because the case needs two values against five times, and a series passed to
    // the worker's own save has a time for each value.
    const hid_t file = H5Fcreate(path.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t traces = H5Gcreate2(file, "Traces", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t time = H5Gcreate2(traces, "Time(s)", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // Writes a one-dimensional dataset of 32-bit floats. The file type is fixed as little-endian
    // while the memory type is the machine's own, and HDF5 converts between them.
    const auto put = [](hid_t loc, const char* name, const QVector<float>& v) {
        const hsize_t dims[1] = {hsize_t(v.size())};
        const hid_t space = H5Screate_simple(1, dims, nullptr);
        const hid_t d = H5Dcreate2(loc, name, H5T_IEEE_F32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, v.constData());
        H5Dclose(d);
        H5Sclose(space);
    };
    // The dataset's name "T" is what the trace's "Time Axis Header" attribute refers to further
    // down.
    put(time, "T", {0, 1, 2, 3, 4});
    H5Gclose(time);
    const hid_t group = H5Gcreate2(traces, "Trace", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    put(group, "Data", {7, 8});
    const hid_t str = H5Tcopy(H5T_C_S1);
    H5Tset_size(str, H5T_VARIABLE);
    const hid_t scalar = H5Screate(H5S_SCALAR);
    const hid_t attr = H5Acreate2(group, "Time Axis Header", str, scalar, H5P_DEFAULT, H5P_DEFAULT);
    const char* t = "T";
    // For a string of variable length HDF5 expects the address of the char pointer, not the
    // characters themselves, hence &t.
    H5Awrite(attr, str, &t);
    H5Aclose(attr);
    H5Sclose(scalar);
    H5Tclose(str);
    H5Gclose(group);
    H5Gclose(traces);
    // All ids of objects in the file have been closed by now, so this really closes it before the
    // worker opens it.
    H5Fclose(file);

    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    QSignalSpy loaded(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    HeaderMap headers;
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("Trace"));
    // This trace is not in the file. Asking for it must not keep "Trace" from loading.
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("Missing"));
    worker.loadTraceDatafromAnalysis(path, headers);
    QCOMPARE(loaded.count(), 1);
    const PointLists points = loaded.first().at(0).value<PointLists>();
    // Values and times are paired by position: 0 with 7 and 1 with 8. The times 2, 3 and 4 have no
    // value and give no point, and the missing trace gives no empty list.
    QCOMPARE(points, (PointLists{Points{{0, 7}, {1, 8}}}));
    // What was not loaded is said: the missing trace, the points without a value.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    // Both problems have to appear in the one message: the missing trace by its name, the short
    // one with its counts.
    const QString text = prompt.asked().first().text;
    QVERIFY2(text.contains(QStringLiteral("Missing: not in the file"))
                 && text.contains(QStringLiteral("Trace/Data: 2 values and 5 times, 2 points loaded")),
             qPrintable(text));
    // "Data" is labelled with the trace's name.
    QCOMPARE(loaded.first().at(1).value<QVector<DataSeries>>().first().getName(), QStringLiteral("Trace"));
}

// Supplies main() with an application object, whose event loop the cancel test and the
// processEvents calls need. The moc file is included below because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_MAIN(TestMultitraceProcessor)
#include "test_multitraceprocessor.moc"
