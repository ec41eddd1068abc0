/*
 * Builds small HDF5 files in a temporary directory, runs MultitraceProcessor's loaders on them and
 * checks what comes back. The path is the same in most tests: write the file and close its
 * handles, create a prompt recorder, a worker and signal spies, call one loader, then read the
 * spied arguments and the recorded message. The loaders report through signals and return nothing
 * here, so the spies must be connected before the call. Results are checked as soon as the call
 * returns, with no event loop between. The tests share only the temporary directory and the file
 * builders, so file names have to stay distinct between tests.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/pluginframework/TraceFileWriter.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/datafile/RawHdf5.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/CvMatMetaType.h"
#include "pluginframework/MultitraceProcessor.h"
#include "pluginframework/QColorFlat.h"

using Points = QVector<QPointF>;
using PointLists = QVector<QVector<QPointF>>;
// Makes the nested list known to QVariant, so that a spied argument can be taken back with
// value<PointLists>(). The run-time name is registered separately in initTestCase.
Q_DECLARE_METATYPE(PointLists)

// The trace worker's readers of acquisition files, rasters and spike-finding results, on
// fixtures from an independent writer, and on malformed files.
class TestMultitraceLayouts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acquisitionTraces();
    void acquisitionFileOfAnotherTypeIsRefused();
    // Qt Test calls a function ending in _data first and then runs the test of the same name once
    // for each row it added.
    void demoMarkGoesWithTheTraces_data();
    void demoMarkGoesWithTheTraces();
    void rasters();
    void spikeResults();
    void rasterAndSpikeKeysOfOneLoad();
    void headerListReaders();
    void malformedSpikeResults_data();
    void malformedSpikeResults();
    void unreadableFilesGiveNothing_data();
    void unreadableFilesGiveNothing();

private:
    QString rasterFile();
    QString spikeFile();
    // One directory serves the whole run and is removed with its content when the test object
    // goes.
    QTemporaryDir mDir;
};

namespace
{
// One emission of finishLoadingRaster in plain form: the name from argument 1 and the values from
// argument 0.
struct Raster
{
    QString name;
    QVector<double> values;
};

// Turns the spied emissions into rasters in the order they were emitted. An empty matrix gives a
// raster with no values. A matrix of another shape or type gets a mark in its name, so a later
// lookup by the plain name fails the test with a readable cause.
QList<Raster> rastersOf(const QSignalSpy& spy)
{
    QList<Raster> result;
    for (const QList<QVariant>& args : spy) {
        const cv::Mat m = args.at(0).value<cv::Mat>();
        Raster r{args.at(1).toString(), {}};
        if (!m.empty()) {
            // at<double>() reads the memory as doubles whatever the matrix holds, so the type is
            // checked first. CV_64F is the type of a single-channel matrix, so a two-channel one
            // of doubles is turned away too.
            if (m.type() != CV_64F || m.cols != 1) {
                r.name += QStringLiteral(" <not one column of doubles>");
                result << r;
                continue;
            }
            for (int i = 0; i < m.rows; ++i)
                r.values << m.at<double>(i, 0);
        }
        result << r;
    }
    return result;
}

// The matrix must hold doubles and have a column c; neither is checked here. A matrix without rows
// gives an empty list.
QVector<double> column(const cv::Mat& m, int c)
{
    QVector<double> v;
    for (int i = 0; i < m.rows; ++i)
        v << m.at<double>(i, c);
    return v;
}

// The counterpart of column, with the same preconditions. It serves the waveforms, which lie in
// two rows, while the traces lie in two columns.
QVector<double> row(const cv::Mat& m, int r)
{
    QVector<double> v;
    for (int i = 0; i < m.cols; ++i)
        v << m.at<double>(r, i);
    return v;
}

// A result set: Header attribute, settings and spikes; the trace under /Traces.
void resultSet(hid_t root, const char* name, const char* header, int spikes)
{
    // The caller keeps ownership of root. The set and each spike group are opened here and closed
    // here, so no handle is left to hold the file open.
    const hid_t set = tracefile::group(root, name);
    // A null header leaves the attribute out, which makes a set that names no trace. Set B in
    // spikeFile is built that way.
    if (header)
        tracefile::stringAttribute(set, "Header", QString::fromUtf8(header));
    // In the order read back by spikeResults: discrimination factor 4.5, window after 2.0, window
    // before 1.0, minimum interval 0.75 and 3 clusters.
    tracefile::settings(set, {4.5, 2.0, 1.0, 0.75, 3});
    for (int i = 0; i < spikes; ++i) {
        // Gives Spike_0, Spike_1 and so on. The temporary byte array lives until the end of the
        // full expression, so the pointer is valid during the call.
        const hid_t spike = tracefile::group(set, QByteArray("Spike_").append(QByteArray::number(i)).constData());
        // Only the amplitude and the group depend on i, so the spikes can be told apart: spike 1
        // has amplitude 10 + 1 = 11 and group 1 + 1 = 2.
        tracefile::Properties p{10.0 + i, 0.5, 1.25, {0.1f, 0.2f}, {-1.5f, 2.5f}, {3.25f, -4.75f}, i + 1};
        tracefile::properties(spike, p);
        // Pairs (t, v) stored pair after pair.
        tracefile::doubles(spike, "Data", {0, 1, 0.001, 2, 0.002, 3});
        H5Gclose(spike);
    }
    H5Gclose(set);
}
} // namespace

// Qt Test runs this before the test functions. If it fails, none of them is run, so they can rely
// on the directory and the registered type.
void TestMultitraceLayouts::initTestCase()
{
    // A signal spy finds an argument's type through the meta-object, so the type is registered
    // under its written-out name, with the space between the closing brackets.
    qRegisterMetaType<PointLists>("QVector<QVector<QPointF> >");
    QVERIFY(mDir.isValid());
}

// Covers the layout /Traces/group/source/trace. The times lie beside the sources in "Time(s)", and
// each source names its time set in "Time Axis Header". The numbers are stored as doubles, floats
// and shorts on purpose, since the loaded points must be the same doubles whatever the stored
// type.
void TestMultitraceLayouts::acquisitionTraces()
{
    const QString path = mDir.filePath(QStringLiteral("acquisition.orvex"));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("VORuzuroz"));
    const hid_t time = tracefile::group(file, "/Traces/Console/Time(s)");
    tracefile::doubles(time, "T0", {0, 0.5, 1});
    tracefile::floats(time, "T1", {0, 2});
    tracefile::doubles(time, "T2", {});
    H5Gclose(time);
    // A "--" in a stored name comes back as "/": "AIn--1" is reported as "AIn/1" and "Filt--ered"
    // as "Filt/ered". The request below still uses the stored spelling.
    const hid_t ain1 = tracefile::group(file, "/Traces/Console/AIn--1");
    tracefile::stringAttribute(ain1, "Time Axis Header", QStringLiteral("T0"));
    tracefile::floats(ain1, "Raw", {1.5f, 2.5f, 3.5f});
    tracefile::shorts(ain1, "Filt--ered", {-1, 0, 1});
    tracefile::floats(ain1, "Short", {9}); // shorter than its times: no point beyond it
    // A group where a trace would be is passed over: five records are expected below and none has
    // this name.
    H5Gclose(tracefile::group(ain1, "NotATrace"));
    H5Gclose(ain1);
    // The values of this trace come back under the name "Data" and are paired with T1, which gives
    // (0, 7) and (2, 8).
    tracefile::trace(file, "/Traces/Console/AIn-2", QStringLiteral("T1"), {7, 8});
    // A trace of no points, its times empty too: loaded as it is, and said.
    tracefile::trace(file, "/Traces/Console/AIn-3", QStringLiteral("T2"), {});
    // No header asks for this group, and nothing of it may appear in the result.
    tracefile::doublesIn(file, "/Traces/Antenna 1/Time(s)", "T0", {0});
    // The groups are closed before the file, because HDF5 keeps a file open while an object in it
    // still has an open handle. The worker then opens the finished file by its path.
    H5Fclose(file);

    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    // The signal is picked by its parameter types; this form carries the points and the records
    // that describe them.
    QSignalSpy loaded(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    HeaderMap headers;
    // Under one key the entries are read in the reverse of the order in which they were added, so
    // the expected result starts with AIn/1, followed by AIn-2 and AIn-3.
    addHeader(headers, QStringLiteral("Console"), QStringLiteral("AIn-3"));
    addHeader(headers, QStringLiteral("Console"), QStringLiteral("AIn-2"));
    addHeader(headers, QStringLiteral("Console"), QStringLiteral("AIn--1")); // most recent: read first
    addHeader(headers, QStringLiteral("Console"), QStringLiteral("Missing"));
    addHeader(headers, QStringLiteral("Elsewhere"), QStringLiteral("AIn-2"));
    worker.loadTraceDatafromHdf5(path, headers);
    // The trace shorter than its times is loaded as far as it goes, and that is said; so are
    // the trace of no points and the traces asked for that the file does not hold.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    // All omissions of one load are gathered in a single message, so each is looked for in the
    // same text.
    const QString said = prompt.asked().first().text;
    for (const QString& line : {QStringLiteral("AIn/1/Short: 1 values and 3 times, 1 points loaded"),
                                QStringLiteral("AIn-3/Data: it holds no points"), QStringLiteral("Missing: not in the file"),
                                QStringLiteral("Elsewhere/AIn-2: not in the file")})
        QVERIFY2(said.contains(line), qPrintable(said));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    QCOMPARE(loaded.count(), 1);
    const PointLists points = loaded.first().at(0).value<PointLists>();
    const QVector<DataSeries> records = loaded.first().at(1).value<QVector<DataSeries>>();
    // Within a source the traces come in name order: Filt--ered, Raw, Short. Point i joins time i
    // and value i, up to the shorter of the two: Short has 1 value and 3 times, which leaves only
    // (0, 9). The trace of no points keeps its empty list, so lists and records still match by
    // index.
    QCOMPARE(points, (PointLists{Points{{0, -1}, {0.5, 0}, {1, 1}}, Points{{0, 1.5}, {0.5, 2.5}, {1, 3.5}},
                                 Points{{0, 9}}, Points{{0, 7}, {2, 8}}, Points{}}));
    QCOMPARE(records.size(), 5);
    QCOMPARE(records.at(0).getGroupName(), QStringLiteral("Console"));
    QCOMPARE(records.at(0).getSourceName(), QStringLiteral("AIn/1"));
    QCOMPARE(records.at(0).getName(), QStringLiteral("Filt/ered"));
    QCOMPARE(records.at(0).getHeader(), QStringLiteral("Filt/ered"));
    QCOMPARE(records.at(0).getTimeAxisHeader(), QStringLiteral("T0"));
    // Index 3 is the first record after the three traces of AIn/1. Its time axis name must come
    // from its own source group and not from the one read before.
    QCOMPARE(records.at(3).getSourceName(), QStringLiteral("AIn-2"));
    QCOMPARE(records.at(3).getName(), QStringLiteral("Data"));
    QCOMPARE(records.at(3).getTimeAxisHeader(), QStringLiteral("T1"));
    // Only the first and the last report are fixed; the steps between them are left open.
    QCOMPARE(progress.first(), QList<QVariant>({QStringLiteral("Loading data..."), 0}));
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Loading data..."), 100}));
    QVERIFY(!worker.isBusy());
}

void TestMultitraceLayouts::demoMarkGoesWithTheTraces_data()
{
    QTest::addColumn<bool>("demo");
    QTest::newRow("recorded from a demo device") << true;
    QTest::newRow("recorded from an instrument") << false;
}

// Traces loaded from a demo device's recording and saved again: the saved file says that a
// demo device made the data, as the recording did.
void TestMultitraceLayouts::demoMarkGoesWithTheTraces()
{
    QFETCH(bool, demo);
    // A bool is formatted as a number, which gives demo-1.orvex and demo-0.orvex, so the two rows
    // do not write to the same file.
    const QString path = mDir.filePath(QStringLiteral("demo-%1.orvex").arg(demo));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("VORuzuroz"));
    // The mark is an attribute of the file's root. Without it the file is the same in every other
    // respect, so the two rows differ in nothing but the mark.
    if (demo)
        tracefile::stringAttribute(file, "Demo", QStringLiteral("Demo device: made by the program"));
    tracefile::doublesIn(file, "/Traces/Console/Time(s)", "T0", {0, 0.5, 1});
    const hid_t ain1 = tracefile::group(file, "/Traces/Console/AIn-1");
    tracefile::stringAttribute(ain1, "Time Axis Header", QStringLiteral("T0"));
    tracefile::floats(ain1, "Raw", {1.5f, 2.5f, 3.5f});
    H5Gclose(ain1);
    H5Fclose(file);

    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    QSignalSpy loaded(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    HeaderMap headers;
    addHeader(headers, QStringLiteral("Console"), QStringLiteral("AIn-1"));
    worker.loadTraceDatafromHdf5(path, headers);
    QCOMPARE(loaded.count(), 1);
    // A copy that can be changed, because the points are put into the record below.
    QVector<DataSeries> records = loaded.first().at(1).value<QVector<DataSeries>>();
    const PointLists points = loaded.first().at(0).value<PointLists>();
    QCOMPARE(records.size(), 1);
    // The load reports points and records apart, so the two have to be joined again before the
    // record can be saved with its data.
    records[0].setData(points.at(0));
    // The map holds a bare pointer into the vector. The vector must not be resized or destroyed
    // until saveDataHdf5 has returned.
    DataSeries::DataMap map{{records.at(0).getHeader(), &records[0]}};
    const QString saved = mDir.filePath(QStringLiteral("saved-%1.orvex").arg(demo));
    worker.saveDataHdf5(saved, &map, {records.at(0).getHeader()});

    // The saved file is read with the raw helpers and not with the worker, so an error shared by
    // its writer and its reader would still show. A negative handle means that the file could not
    // be opened.
    const hid_t back = raw::open(saved);
    QVERIFY(back >= 0);
    const QString mark = raw::stringAttribute(back, "/", "Demo");
    H5Fclose(back);
    // The raw reader gives "<absent>" for an attribute that is not there. The second row thus
    // checks that no mark is made up for an instrument's data.
    QCOMPARE(mark, demo ? dataFileVocabulary::demoDeviceAttributeText : QStringLiteral("<absent>"));
}

// A readable file whose header says "Analysis" gives one message and no finishedLoading at all,
// not even one with empty lists. Progress still reaches 100, so a progress display is not left
// hanging.
void TestMultitraceLayouts::acquisitionFileOfAnotherTypeIsRefused()
{
    const QString path = mDir.filePath(QStringLiteral("analysis-typed.orvex"));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Analysis"), QString());
    // The group asked for exists, so the type is what differs from a file that loads. The title
    // checked below tells this refusal from a message about a missing trace.
    H5Gclose(tracefile::group(file, "/Traces/Console"));
    H5Fclose(file);

    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    QSignalSpy loaded(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    HeaderMap headers;
    addHeader(headers, QStringLiteral("Console"), QStringLiteral("AIn-1"));
    worker.loadTraceDatafromHdf5(path, headers);
    QCOMPARE(loaded.count(), 0);
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Loading data..."), 100}));
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incorrect File Type"));
}

// Builds the raster file for rasters and headerListReaders and returns its path. Cell 1 holds a
// raster in parts, an empty one and a member that is no group; Cell 2 holds one raster with a
// nested group in it.
QString TestMultitraceLayouts::rasterFile()
{
    const QString path = mDir.filePath(QStringLiteral("rasters.h5"));
    const hid_t file = tracefile::create(path);
    const hid_t r1 = tracefile::group(file, "/CellRasters/Cell 1/R1");
    // The parts of one raster are joined in name order whatever their stored types: 1, 2, 3 from
    // the floats and 4, 5, 6, 7 from the shorts make one raster of seven values.
    tracefile::floats(r1, "part0", {1, 2, 3});
    tracefile::shorts(r1, "part1", {4, 5, 6, 7});
    H5Gclose(r1);
    // A raster group without parts is still a raster. It is reported with no values, and the
    // message does not count it as left out.
    H5Gclose(tracefile::group(file, "/CellRasters/Cell 1/R2 empty"));
    // A dataset where a raster group belongs is reported under its name with no values and is also
    // named in the message.
    tracefile::doublesIn(file, "/CellRasters/Cell 1", "R3 not a group", {1});
    const hid_t r4 = tracefile::group(file, "/CellRasters/Cell 2/R4");
    tracefile::doubles(r4, "a", {8});
    H5Gclose(tracefile::group(r4, "b is a group")); // passed over
    H5Gclose(r4);
    H5Fclose(file);
    return path;
}

void TestMultitraceLayouts::rasters()
{
    const QString path = rasterFile();
    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    QSignalSpy spy(&worker, &MultitraceProcessor::finishLoadingRaster);
    HeaderMap headers;
    addHeader(headers, QStringLiteral("CellRasters"), QStringLiteral("Cell 1"));
    addHeader(headers, QStringLiteral("CellRasters"), QStringLiteral("Cell 2"));
    addHeader(headers, QStringLiteral("CellRasters"), QStringLiteral("Cell 1")); // once only
    addHeader(headers, QStringLiteral("CellRasters"), QStringLiteral("No such cell"));
    worker.loadDataH5(path, headers);
    const QList<Raster> got = rastersOf(spy);
    // R1, R2 and R3 of Cell 1 and R4 of Cell 2. Reading the repeated Cell 1 twice would give 3 + 3
    // + 1 = 7.
    QCOMPARE(got.size(), 4);
    // The lookup by name leaves the order of the emissions open. Equal names would fall together
    // in the map, which is why the number is checked on the list first.
    QMap<QString, QVector<double>> byName;
    for (const Raster& r : got)
        byName.insert(r.name, r.values);
    QCOMPARE(byName.value(QStringLiteral("R1")), (QVector<double>{1, 2, 3, 4, 5, 6, 7}));
    // value() gives an empty list for an absent name as well, so presence has to be checked before
    // emptiness.
    QVERIFY(byName.contains(QStringLiteral("R2 empty")));
    QVERIFY(byName.value(QStringLiteral("R2 empty")).isEmpty());
    QVERIFY(byName.contains(QStringLiteral("R3 not a group")));
    QVERIFY(byName.value(QStringLiteral("R3 not a group")).isEmpty());
    QCOMPARE(byName.value(QStringLiteral("R4")), QVector<double>{8});
    // The cell asked for that is not there and the member that is no raster are named.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString said = prompt.asked().first().text;
    QVERIFY2(said.contains(QStringLiteral("CellRasters/No such cell: not in the file")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("CellRasters/Cell 1/R3 not a group: it is no raster group")), qPrintable(said));
    // Neither the empty raster nor the one with a nested group counts as an omission, so the
    // message must not trouble the user with them.
    QVERIFY2(!said.contains(QStringLiteral("R2 empty")) && !said.contains(QStringLiteral("R4")), qPrintable(said));
}

// Builds the spike file for spikeResults and headerListReaders and returns its path. Each result
// set names its trace by the "Header" attribute, and the trace names its times by "Time Axis
// Header", so a reader has to follow two links from a set to its time values.
QString TestMultitraceLayouts::spikeFile()
{
    const QString path = mDir.filePath(QStringLiteral("spikes.orvex"));
    const hid_t file = tracefile::create(path);
    tracefile::header(file, QStringLiteral("Data"), QStringLiteral("VORuzuroz"));
    const hid_t root = tracefile::group(file, "/SpikeResults");
    resultSet(root, "Set A", "AIn-1", 2);
    resultSet(root, "Set B", nullptr, 1); // no "Header": passed over
    resultSet(root, "Set C", "AIn-2", 1);
    H5Gclose(root);
    // AIn-1: times in the shared /Traces/<time name>.
    tracefile::doublesIn(file, "/Traces/T", "Data", {0, 0.5, 1});
    const hid_t a1 = tracefile::group(file, "/Traces/AIn-1");
    tracefile::stringAttribute(a1, "Time Axis Header", QStringLiteral("T"));
    tracefile::floats(a1, "Data", {10, 20, 30});
    H5Gclose(a1);
    // AIn-2: its own time group inside the trace group wins over /Traces/T.
    tracefile::trace(file, "/Traces/AIn-2", QStringLiteral("T"), {5, 6});
    // These times differ from those in /Traces/T, so the result shows which place was read: 100
    // and 200 from here, 0 and 0.5 from the shared one.
    tracefile::doublesIn(file, "/Traces/AIn-2/Traces/T", "Data", {100, 200});
    H5Fclose(file);
    return path;
}

// Follows every field of a result set from the file to the signal, which carries the results in
// argument 0, the trace matrix in argument 1 and the trace's name in argument 2.
void TestMultitraceLayouts::spikeResults()
{
    const QString path = spikeFile();
    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    QSignalSpy spy(&worker, &MultitraceProcessor::finishLoadingSpikes);
    HeaderMap headers;
    // Added in the order C, B, A and read in reverse, so Set A is expected in the first emission
    // and Set C in the second. Set B between them must not stop the reading.
    addHeader(headers, QStringLiteral("SpikeResults"), QStringLiteral("Set C"));
    addHeader(headers, QStringLiteral("SpikeResults"), QStringLiteral("Set B"));
    addHeader(headers, QStringLiteral("SpikeResults"), QStringLiteral("Set A"));
    worker.loadDataH5(path, headers);
    QCOMPARE(spy.count(), 2);

    const SpikeResultsModel a = spy.at(0).at(0).value<SpikeResultsModel>();
    QCOMPARE(spy.at(0).at(2).toString(), QStringLiteral("AIn-1"));
    QCOMPARE(a.header, QStringLiteral("AIn-1"));
    QCOMPARE(a.note, QString());
    QVERIFY(a.flag);
    QCOMPARE(a.settings.discriminationFactor, 4.5);
    QCOMPARE(a.settings.windowAfter, 2.0);
    QCOMPARE(a.settings.windowBefore, 1.0);
    QCOMPARE(a.settings.minInterval, 0.75);
    QCOMPARE(a.settings.clusterCount, 3);
    QCOMPARE(a.spikes.size(), 2);
    // The second spike is checked because its amplitude and group differ from the first one's; a
    // reader that repeated the first record would be noticed.
    const SpikeRecord& s = a.spikes.at(1);
    QCOMPARE(s.amplitude, 11.0);
    QCOMPARE(s.duration, 0.5);
    QCOMPARE(s.peakToPeakInterval, 1.25);
    // Single-precision pairs come back as the same values in double precision.
    QCOMPARE(s.pcaCoordinate, QPointF(double(0.1f), double(0.2f)));
    // These numbers are exact in single precision, so they can be compared with plain double
    // literals, unlike 0.1 and 0.2 above.
    QCOMPARE(s.minCoordinate, QPointF(-1.5, 2.5));
    QCOMPARE(s.maxCoordinate, QPointF(3.25, -4.75));
    QCOMPARE(s.group, 2);
    // The color is not stored in the fixture; it follows from the group number, here 2.
    QCOMPARE(s.color, QColor(QColorFlat::colorFromIndex(2)));
    // Data of 2·m values: 2 rows, m columns.
    QCOMPARE(s.waveform.rows, 2);
    QCOMPARE(s.waveform.cols, 3);
    QCOMPARE(s.waveform.type(), CV_64F);
    // The stored pairs (0, 1), (0.001, 2), (0.002, 3) are split up: the times go to row 0 and the
    // values to row 1.
    QCOMPARE(row(s.waveform, 0), (QVector<double>{0, 0.001, 0.002}));
    QCOMPARE(row(s.waveform, 1), (QVector<double>{1, 2, 3}));
    const cv::Mat traceA = spy.at(0).at(1).value<cv::Mat>();
    QCOMPARE(traceA.cols, 2);
    // Times are in column 0 and values in column 1, one row for each sample.
    QCOMPARE(column(traceA, 0), (QVector<double>{0, 0.5, 1}));
    QCOMPARE(column(traceA, 1), (QVector<double>{10, 20, 30}));

    QCOMPARE(spy.at(1).at(2).toString(), QStringLiteral("AIn-2"));
    const cv::Mat traceC = spy.at(1).at(1).value<cv::Mat>();
    QCOMPARE(column(traceC, 0), (QVector<double>{100, 200}));
    QCOMPARE(column(traceC, 1), (QVector<double>{5, 6}));
    // The set that names no trace is left out, and said so.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().first().text.contains(QStringLiteral("SpikeResults/Set B: it names no trace")),
             qPrintable(prompt.asked().first().text));
}

void TestMultitraceLayouts::rasterAndSpikeKeysOfOneLoad()
{
    // Rasters under a key that holds "Raster" among other characters and the spike results
    // are read; "Traces" is not a key of this reader.
    const QString path = mDir.filePath(QStringLiteral("both.h5"));
    // No header is written into this file, unlike in spikeFile. The raster and spike readers have
    // to work without one.
    const hid_t file = tracefile::create(path);
    tracefile::doublesIn(file, "/MyRasterPlots/Cell/R", "p", {1, 2});
    const hid_t root = tracefile::group(file, "/SpikeResults");
    resultSet(root, "Set", "AIn-1", 1);
    H5Gclose(root);
    tracefile::doublesIn(file, "/Traces/T", "Data", {0, 1});
    tracefile::trace(file, "/Traces/AIn-1", QStringLiteral("T"), {3, 4});
    H5Fclose(file);

    MultitraceProcessor worker;
    QSignalSpy rasters(&worker, &MultitraceProcessor::finishLoadingRaster);
    QSignalSpy spikes(&worker, &MultitraceProcessor::finishLoadingSpikes);
    QSignalSpy traces(&worker, qOverload<PointLists, QVector<DataSeries>>(&MultitraceProcessor::finishedLoading));
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    HeaderMap headers;
    addHeader(headers, QStringLiteral("MyRasterPlots"), QStringLiteral("Cell"));
    addHeader(headers, QStringLiteral("SpikeResults"), QStringLiteral("Set"));
    addHeader(headers, QStringLiteral("Traces"), QStringLiteral("AIn-1"));
    worker.loadDataH5(path, headers);
    QCOMPARE(rasters.count(), 1);
    QCOMPARE(spikes.count(), 1);
    QCOMPARE(traces.count(), 0);
    QCOMPARE(progress.count(), 2); // started and finished, nothing between
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Loading data..."), 100}));
}

// Calls the two readers directly with a list of names, a root and a path, where loadDataH5 takes a
// header map.
void TestMultitraceLayouts::headerListReaders()
{
    // The same readers under a root name of the caller's choice.
    const QString rasters = rasterFile();
    const QString spikes = spikeFile();
    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    QSignalSpy rasterSpy(&worker, &MultitraceProcessor::finishLoadingRaster);
    QSignalSpy spikeSpy(&worker, &MultitraceProcessor::finishLoadingSpikes);
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    worker.loadRastersFromHeaders({QStringLiteral("Cell 2")}, QStringLiteral("CellRasters"), rasters);
    QCOMPARE(rasterSpy.count(), 1);
    QCOMPARE(rasterSpy.first().at(1).toString(), QStringLiteral("R4"));
    // A name given twice is read once, which keeps the same result set from being shown twice.
    worker.loadSpikeResultsFromHeaders({QStringLiteral("Set C"), QStringLiteral("Set C")},
                                       QStringLiteral("SpikeResults"), spikes);
    QCOMPARE(spikeSpy.count(), 1);
    // These two entry points report no progress; only loadDataH5 sends the started and finished
    // reports.
    QCOMPARE(progress.count(), 0);
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    // A root that does not exist is handled like a missing set: it is named in the message with
    // its full path, and the number of emissions stays at 1.
    worker.loadSpikeResultsFromHeaders({QStringLiteral("Set A")}, QStringLiteral("NoSuchRoot"), spikes);
    QCOMPARE(spikeSpy.count(), 1);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("NoSuchRoot/Set A: not in the file")),
             qPrintable(prompt.asked().last().text));
}

// Each row changes one thing in an otherwise good file. Faults inside a spike or in the length of
// the trace still give a result; a trace or time axis that cannot be found gives none and ends the
// reading before the second set.
void TestMultitraceLayouts::malformedSpikeResults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("sets");    // result sets reported
    QTest::addColumn<int>("columns"); // waveform columns of the first spike (-1: empty)
    QTest::addColumn<int>("traceRows");
    QTest::addColumn<QString>("said"); // what the message names; empty: no message
    // The later set names a trace the file lacks: said once the first set has been read.
    const QString second = QStringLiteral("SpikeResults/Second: its trace \"AIn-2\" cannot be loaded (not in the file)");
    const QString endsAfter = QStringLiteral(" | Second: not loaded after it");
    // Five values make 5 / 2 = 2 whole pairs, so the waveform has two columns and the fifth value
    // is dropped without a message.
    QTest::newRow("odd Data: the trailing value belongs to no pair") << "odd" << 1 << 2 << 3 << second;
    QTest::newRow("no Data: empty waveform")
        << "noData" << 1 << -1 << 3
        << "SpikeResults/First/Spike_0/Data: not in the file, the spike is loaded without its waveform | " + second;
    QTest::newRow("Properties not a compound: a new record's values")
        << "badProperties" << 1 << 3 << 3 << "SpikeResults/First/Spike_0/Properties: cannot be read | " + second;
    QTest::newRow("two Properties records: the first") << "twoProperties" << 1 << 3 << 3 << second;
    QTest::newRow("settings without clusterCount") << "oldSettings" << 1 << 3 << 3 << second;
    // With 2 values for 3 times the trace gets 2 rows, and the waveform keeps its 3 columns
    // because it does not depend on the trace.
    QTest::newRow("values shorter than times: no row beyond them")
        << "shortValues" << 1 << 3 << 2
        << "SpikeResults/First: trace AIn-1: 2 values and 3 times, 2 points loaded | " + second;
    QTest::newRow("no Time Axis Header: the reading ends")
        << "noTimeHeader" << 0 << 0 << 0 << "SpikeResults/First: its trace \"AIn-1\" cannot be loaded (it names no time axis)" + endsAfter;
    QTest::newRow("trace group missing: the reading ends")
        << "noTrace" << 0 << 0 << 0 << "SpikeResults/First: its trace \"AIn-1\" cannot be loaded (not in the file)" + endsAfter;
    QTest::newRow("time group missing: the reading ends")
        << "noTimeGroup" << 0 << 0 << 0
        << "SpikeResults/First: its trace \"AIn-1\" cannot be loaded (its time axis \"T\" is not in the file)" + endsAfter;
}

void TestMultitraceLayouts::malformedSpikeResults()
{
    QFETCH(QString, fault);
    QFETCH(int, sets);
    QFETCH(int, columns);
    QFETCH(int, traceRows);
    QFETCH(QString, said);
    // The fault is part of the file name, so no row meets a file left by another.
    const QString path = mDir.filePath(QStringLiteral("malformed-%1.h5").arg(fault));
    const hid_t file = tracefile::create(path);
    const hid_t set = tracefile::group(file, "/SpikeResults/First");
    tracefile::stringAttribute(set, "Header", QStringLiteral("AIn-1"));
    // The last argument leaves clusterCount out for "oldSettings"; the value is then expected as 0
    // instead of 5.
    tracefile::settings(set, {1, 2, 3, 4, 5}, fault != QLatin1String("oldSettings"));
    const hid_t spike = tracefile::group(set, "Spike_0");
    // A plain list of doubles takes the place of the compound record. The spike must survive this
    // with the values of a new record.
    if (fault == QLatin1String("badProperties"))
        tracefile::doubles(spike, "Properties", {1, 2, 3});
    else
        tracefile::properties(spike, {1, 2, 3, {1, 2}, {3, 4}, {5, 6}, 7},
                              fault == QLatin1String("twoProperties") ? 2 : 1);
    if (fault == QLatin1String("odd"))
        tracefile::doubles(spike, "Data", {0, 1, 2, 3, 4});
    else if (fault != QLatin1String("noData"))
        tracefile::doubles(spike, "Data", {0, 1, 2, 3, 4, 5});
    H5Gclose(spike);
    H5Gclose(set);
    // A later set, not reported once the reading has ended (its trace is not in the file).
    const hid_t later = tracefile::group(file, "/SpikeResults/Second");
    tracefile::stringAttribute(later, "Header", QStringLiteral("AIn-2"));
    H5Gclose(later);
    if (fault != QLatin1String("noTimeGroup")) {
        tracefile::doublesIn(file, "/Traces/T", "Data", {0, 1, 2});
    }
    if (fault != QLatin1String("noTrace")) {
        const hid_t a = tracefile::group(file, "/Traces/AIn-1");
        if (fault != QLatin1String("noTimeHeader"))
            tracefile::stringAttribute(a, "Time Axis Header", QStringLiteral("T"));
        // The time axis keeps its three values, so the short list is the only mismatch between the
        // two.
        tracefile::doubles(a, "Data", fault == QLatin1String("shortValues") ? QVector<double>{5, 6} : QVector<double>{5, 6, 7});
        H5Gclose(a);
    }
    H5Fclose(file);

    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    QSignalSpy spy(&worker, &MultitraceProcessor::finishLoadingSpikes);
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    // The good-trace rows need both names: after First has been reported, Second fails for its
    // missing trace and supplies the last part of the message.
    worker.loadSpikeResultsFromHeaders({QStringLiteral("First"), QStringLiteral("Second")},
                                       QStringLiteral("SpikeResults"), path);
    QCOMPARE(spy.count(), sets);
    // Whatever was left out is named, each part on a line of its own.
    if (said.isEmpty()) {
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    } else {
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        // The lines of the message are joined with the separator used in the expected text. Each
        // expected part is then looked for on its own, so their order is not checked.
        const QString text = ScriptedPrompt::shownText(prompt.asked().first().text).replace(QLatin1Char('\n'), QStringLiteral(" | "));
        for (const QString& part : said.split(QStringLiteral(" | ")))
            QVERIFY2(text.contains(part), qPrintable(text));
    }
    // Without an emission there is nothing more to look at, and first() on the empty spy below
    // would be invalid.
    if (sets == 0)
        return;
    const SpikeResultsModel results = spy.first().at(0).value<SpikeResultsModel>();
    QCOMPARE(results.spikes.size(), 1);
    const SpikeRecord& s = results.spikes.first();
    if (columns < 0) {
        QVERIFY(s.waveform.empty());
    } else {
        QCOMPARE(s.waveform.rows, 2);
        QCOMPARE(s.waveform.cols, columns);
    }
    if (fault == QLatin1String("badProperties")) {
        // The values of a record that was never filled: group -1, coordinates (-1, -1) and black.
        QCOMPARE(s.group, -1);
        QCOMPARE(s.maxCoordinate, QPointF(-1, -1));
        QCOMPARE(s.color, QColor(Qt::black));
    } else {
        QCOMPARE(s.group, 7);
        QCOMPARE(s.maxCoordinate, QPointF(5, 6));
    }
    // The settings are stored as 1, 2, 3, 4, 5, so the fourth is the minimum interval. It must be
    // right even when the fifth is absent.
    QCOMPARE(results.settings.minInterval, 4.0);
    QCOMPARE(results.settings.clusterCount, fault == QLatin1String("oldSettings") ? 0 : 5);
    QCOMPARE(spy.first().at(1).value<cv::Mat>().rows, traceRows);
}

// An empty content stands for a file that is never written, so the missing file shares the test
// body with the damaged ones.
void TestMultitraceLayouts::unreadableFilesGiveNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::newRow("missing file") << "missing.h5" << QByteArray();
    QTest::newRow("not an HDF5 file") << "text.h5" << QByteArray("Time(s),A\n0,1\n");
    // These are the eight bytes that open an HDF5 file, with nothing after them. A check of the
    // signature alone would accept the file, so the failure has to be caught when it is opened.
    QTest::newRow("truncated HDF5 signature") << "cut.h5" << QByteArray("\x89HDF\r\n\x1a\n", 8);
}

void TestMultitraceLayouts::unreadableFilesGiveNothing()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = mDir.filePath(name);
    if (!content.isEmpty()) {
        // The file object closes and flushes at the end of this block, before the worker opens the
        // same path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    ScriptedPrompt prompt;
    MultitraceProcessor worker;
    QSignalSpy rasters(&worker, &MultitraceProcessor::finishLoadingRaster);
    QSignalSpy spikes(&worker, &MultitraceProcessor::finishLoadingSpikes);
    QSignalSpy progress(&worker, &AbstractProcessor::reportProgress);
    HeaderMap headers;
    addHeader(headers, QStringLiteral("Raster"), QStringLiteral("Cell"));
    addHeader(headers, QStringLiteral("SpikeResults"), QStringLiteral("Set"));
    // The same file goes through all three entry points, because each opens the file itself and
    // has to report its own failure.
    worker.loadDataH5(path, headers);
    worker.loadRastersFromHeaders({QStringLiteral("Cell")}, QStringLiteral("Raster"), path);
    worker.loadSpikeResultsFromHeaders({QStringLiteral("Set")}, QStringLiteral("SpikeResults"), path);
    QCOMPARE(rasters.count(), 0);
    QCOMPARE(spikes.count(), 0);
    // Nothing is no load: each of the three says the file cannot be opened.
    QCOMPARE(prompt.count(QStringLiteral("message")), 3);
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        QVERIFY2(asked.text.contains(QStringLiteral("cannot be opened as an HDF5 file")), qPrintable(asked.text));
    // These reports come from loadDataH5, since the other two send none. Even a file that cannot
    // be opened must end at 100 and leave the worker free.
    QCOMPARE(progress.last(), QList<QVariant>({QStringLiteral("Loading data..."), 100}));
    QVERIFY(!worker.isBusy());
}

QTEST_MAIN(TestMultitraceLayouts)
#include "test_multitracelayouts.moc"
