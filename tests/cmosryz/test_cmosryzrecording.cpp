// The photometry recording manager: the CSV table byte for byte against a golden file, however the
// records are split into chunks and however the recording stops; what each combination of saving
// flags writes and reports; the TIFF stacks read back with libtiff; damaged chunks.
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <tiffio.h>

#include "cmosryz/CmosRyzRecordingTable.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzSavingObject.h"
#include "cmosryz/CmosRyzSettings.h"
#include "cmosryz/CmosRyzTraceTag.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"

namespace
{
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The position of a value in the list becomes its region index, so {10, 20} means region 0 (P) and
// region 1 (Q). Exposure and gain have fractions on purpose: the page descriptions are expected to
// show 12 and 31, cut off and not rounded. Without a frame argument the record carries an empty
// image.
QSharedPointer<CmosRyzData> record(int video, double t, QList<double> values, cv::Mat frame = cv::Mat())
{
    QSharedPointer<CmosRyzData> r(new CmosRyzData());
    r->setVideoIndex(video);
    r->setTimestamp(t);
    r->setExposure(12.7);
    r->setGain(31.9);
    for (int i = 0; i < values.size(); ++i) {
        r->addRoiValue(values.at(i));
        r->addRoiIndex(i);
    }
    r->setFrame(frame);
    return r;
}

// The three columns are the time and the inputs A and B, so a row needs at least three values. An
// empty list gives a matrix without rows.
cv::Mat inputs(const QList<QVector<double>>& rows)
{
    cv::Mat m(rows.size(), 3, CV_64FC1);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 3; ++c)
            m.at<double>(r, c) = rows.at(r).at(c);
    return m;
}

// The source name follows the number, "F3" for 3, and matches the label of the event's column, "F3
// Event". Numbers 1 to 4 have a column; other numbers serve as bad input in damagedChunks().
CmosRyzTagRecord tag(double t, int number)
{
    CmosRyzTagRecord tag;
    tag.time = t;
    tag.eventNumber = number;
    tag.sourceName = QStringLiteral("F%1").arg(number);
    return tag;
}

// The first pixel is value * 100 and tells the frames apart when a stack is read back. At the
// default size the pixel offsets run to 63, below 100, so two values share no pixel value. The
// result must stay below 65536 or the cast wraps; the largest value used here is 53.
cv::Mat frame16(int value, int size = 8)
{
    cv::Mat m(size, size, CV_16UC1);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            m.at<quint16>(y, x) = quint16(value * 100 + y * size + x);
    return m;
}

// The golden file, in the source tree (ctest says where it is).
QByteArray golden()
{
    // The environment variable wins over the path compiled in, so the tests can run against a
    // moved source tree. A missing file yields empty bytes, and the warning then explains why the
    // byte comparison fails.
    const QString root = qEnvironmentVariable("ORVEX_SOURCE_DIR", QStringLiteral(ORVEX_TEST_SOURCE_DIR));
    const QByteArray text = readAll(root + QStringLiteral("/tests/cmosryz/data/cmosryz_recording_golden.csv"));
    if (text.isEmpty())
        qWarning() << "the golden file is not found under" << root;
    return text;
}

// The four arguments of saveDone in their order: the text for the user, the size in units of
// 1048576 bytes, the file name, and the flag that is true in one report per recording.
struct Report
{
    QString done;
    double size = 0;
    QString name;
    bool update = false;
};

// The parts of the golden recording. Together: inputs A, B; regions P, Q on tabs X, Y; events.
struct Golden
{
    // 1.234567891234 has more digits than a default six-digit conversion would keep, so the golden
    // file pins the number format too.
    cv::Mat inputsA = inputs({{0.0, 1.234567891234, 0.0}, {0.001, 0.5, -1.0}});
    cv::Mat inputsB = inputs({{0.1, 2.0, 3.0}});
    QList<QSharedPointer<CmosRyzData>> recordsA{record(0, 0.0, {10, 20})};
    QList<QSharedPointer<CmosRyzData>> recordsB{record(1, 0.05, {11.5, 21.25})};
    // 0.1000000001 is 0.1 to nine decimals; the record at -1 has no line; the last one lacks Q.
    QList<QSharedPointer<CmosRyzData>> recordsC{record(0, 0.1, {12, 22}), record(1, -1, {}),
                                                record(1, 0.1000000001, {13, 23.0000001}),
                                                record(0, 0.25, {123456789.4})};
};
} // namespace

// A test adjusts properties, calls startManager() and then drives the manager in a fixed order:
// setLastSave(true) opens a recording, saveDataChunk() adds to it, and setLastSave(false) goes
// before the chunk that closes it. Without a closing chunk, finishRecording() or the next
// setLastSave(true) ends it. The results are read from the two spies and from the files in dir.
class TestCmosRyzRecording : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void goldenTable_data();
    void goldenTable();
    void goldenOnTheSavingThread();
    void flagCombinations_data();
    void flagCombinations();
    void stacksReadBack();
    void newRecordingNeverAppendsToAnOlderStack();
    void damagedChunks();
    void chunkOfAnotherDataFileRefused();
    void settingsTakenAtTheStart();
    void unwritableFolderReported();
    void fullDiskStacks_data();
    void fullDiskStacks();
    void pageTimesAreTheTablesTimes_data();
    void pageTimesAreTheTablesTimes();
    void oneTimeAxisForCamerasAndBox();
    void streamsArriveAtTheirOwnPace_data();
    void streamsArriveAtTheirOwnPace();

private:
    QSharedPointer<CmosRyzSavingObject> chunk(const cv::Mat& in, const QList<QSharedPointer<CmosRyzData>>& records,
                                              const QList<CmosRyzTagRecord>& tags = {});
    void startManager(const QString& videoNames = QStringLiteral("X,Y"));
    QList<Report> reports(int expected);

    // Holds the files of one test row; init() makes a new folder for each, so file names can
    // repeat between rows without colliding.
    QScopedPointer<QTemporaryDir> dir;
    QScopedPointer<CmosRyzSavingManager> manager;
    // The spies watch the current manager, so startManager() renews them together with it.
    QScopedPointer<QSignalSpy> done;
    QScopedPointer<QSignalSpy> errors;
    // Shared with the manager through setSavingProperties(). Tests change the flags before a
    // recording starts, and settingsTakenAtTheStart() changes them in the middle on purpose.
    QSharedPointer<SavingProperties> properties;
    // Path of the table while it is being written. chunk() copies it into the saving object at the
    // call, so a test that wants another path has to set it before calling chunk().
    QString temp;
};

// Index 7 shows up in two forms: the table ends as name_0007.csv, padded to four digits, while the
// stacks use name_7 from the base path. Video is off unless a test turns it on; flags not set here
// keep the defaults of SavingProperties, which the golden table relies on.
void TestCmosRyzRecording::init()
{
    dir.reset(new QTemporaryDir());
    properties = QSharedPointer<SavingProperties>::create();
    properties->folder = dir->path();
    properties->fileName = QStringLiteral("name");
    properties->fileIndex = 7;
    properties->extension = 1;
    properties->saveVideo = false;
    temp = dir->filePath(QStringLiteral("temp_name120000000.csv"));
}

// The manager goes first, while its spies and the folder still exist, so it is done with its files
// before the folder is removed.
void TestCmosRyzRecording::cleanup()
{
    manager.reset();
    done.reset();
    errors.reset();
    dir.reset();
}

// The spies are connected before the saver is initialised, so an early report or error is not
// missed. The number of video names sets the number of tabs: "X,Y" gives each region two columns
// and allows two stacks. SkipEmptyParts turns an empty string into no tabs instead of one tab
// without a name.
void TestCmosRyzRecording::startManager(const QString& videoNames)
{
    manager.reset(new CmosRyzSavingManager());
    done.reset(new QSignalSpy(manager.data(), &CmosRyzSavingManager::saveDone));
    errors.reset(new QSignalSpy(manager.data(), &CmosRyzSavingManager::fileError));
    manager->initializeAsynSaver();
    manager->setSavingProperties(properties);
    manager->setVideoNames(videoNames.split(QLatin1Char(','), Qt::SkipEmptyParts));
    manager->setRoiNames({QStringLiteral("P"), QStringLiteral("Q")});
}

// Packs the parts of one chunk with the paths and input titles shared by these tests. The base
// path leads to name_7_video1.tif and so on; a test that wants the stacks elsewhere overrides it
// on the returned object.
QSharedPointer<CmosRyzSavingObject> TestCmosRyzRecording::chunk(const cv::Mat& in,
                                                                const QList<QSharedPointer<CmosRyzData>>& records,
                                                                const QList<CmosRyzTagRecord>& tags)
{
    QSharedPointer<CmosRyzSavingObject> c(new CmosRyzSavingObject());
    c->setInputSamples(in);
    c->setRecords(records);
    c->setTagRecords(tags);
    c->setTempFilename(temp);
    c->setBasePath(dir->filePath(QStringLiteral("name_7")));
    c->setChannelTitles({QStringLiteral("A"), QStringLiteral("B")});
    return c;
}

QList<Report> TestCmosRyzRecording::reports(int expected)
{
    // The data saver's report comes queued, after the chunk.
    for (int i = 0; i < 50 && done->count() < expected; ++i)
        QTest::qWait(20);
    // A further 50 ms with the event loop running lets a surplus report arrive, so callers that
    // compare the size also notice too many. With 0 expected the loop above is skipped and this is
    // the whole wait. The spy is not emptied: after reports(1), a second recording is awaited with
    // reports(2).
    QTest::qWait(50);
    QList<Report> out;
    for (const auto& args : *done)
        out << Report{args.at(0).toString(), args.at(1).toDouble(), args.at(2).toString(), args.at(3).toBool()};
    return out;
}

void TestCmosRyzRecording::goldenTable_data()
{
    // How the recording is split and how it stops; the file is the same.
    QTest::addColumn<int>("split");
    QTest::newRow("one chunk") << 0;
    QTest::newRow("three chunks, the last one closing") << 1;
    QTest::newRow("stop right after a full chunk: empty last chunk") << 2;
    QTest::newRow("no last chunk: the tab closes") << 3;
    QTest::newRow("no last chunk: the next recording starts") << 4;
}

// Feeds the same data through five ways of cutting and ending a recording and expects identical
// bytes. What it guards is that chunk borders leave no trace in the table: no repeated header, no
// row lost or split, no difference between a regular last chunk and an abrupt end.
void TestCmosRyzRecording::goldenTable()
{
    QFETCH(int, split);
    startManager();
    Golden g;
    // Event 2 falls on the time of the record in recordsB, event 4 at 0.2 on a time that no record
    // or input sample has. So the table is tried with an event joining a row and with one standing
    // alone.
    const QList<CmosRyzTagRecord> tagsB{tag(0.05, 2)};
    const QList<CmosRyzTagRecord> tagsC{tag(0.2, 4)};
    manager->setLastSave(true);
    if (split == 0) {
        // vconcat() stacks the rows of both matrices; it needs equal column counts and types,
        // which inputs() provides.
        cv::Mat all;
        cv::vconcat(g.inputsA, g.inputsB, all);
        manager->setLastSave(false);
        manager->saveDataChunk(chunk(all, g.recordsA + g.recordsB + g.recordsC, tagsB + tagsC));
    } else {
        manager->saveDataChunk(chunk(g.inputsA, g.recordsA));
        manager->saveDataChunk(chunk(cv::Mat(), g.recordsB, tagsB));
        if (split == 1)
            manager->setLastSave(false);
        manager->saveDataChunk(chunk(g.inputsB, g.recordsC, tagsC));
        if (split == 2) {
            // The recording is closed by a chunk that brings nothing. It must still finish the
            // file without adding a row.
            manager->setLastSave(false);
            manager->saveDataChunk(chunk(cv::Mat(), {}));
        } else if (split == 3) {
            manager->finishRecording();
        } else if (split == 4) {
            // Opening the next recording has to close the running one first. The new one gets no
            // chunk, so the checks below still expect one report and one finished recording.
            manager->setLastSave(true);
        }
    }
    const QList<Report> got = reports(1);
    const QString final = dir->filePath(QStringLiteral("name_0007.csv"));
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().name, final);
    QCOMPARE(got.first().update, true);
    // Compared with the size of the finished file, so the report has to be made after the last
    // bytes are written out.
    QCOMPARE(got.first().size, double(QFileInfo(final).size()) / 1048576.0);
    QVERIFY(!QFile::exists(temp));
    QCOMPARE(readAll(final), golden());
    QCOMPARE(manager->finishedRecordings(), 1);
    QCOMPARE(errors->count(), 0);
}

void TestCmosRyzRecording::goldenOnTheSavingThread()
{
    // As the controller drives it: on a time-critical thread of its own, every call queued.
    QThread thread;
    // Ends the thread on every way out of the test. A failed QVERIFY or QTRY_COMPARE returns
    // early, and destroying a QThread that is still running aborts the program. Declared after
    // thread, it is destroyed before it.
    struct Stop
    {
        QThread& thread;
        ~Stop()
        {
            thread.quit();
            thread.wait();
        }
    } stop{thread};
    // Created without a parent because an object with one cannot be moved to another thread. It is
    // freed through deleteLater() when the thread finishes.
    auto* onThread = new CmosRyzSavingManager();
    onThread->moveToThread(&thread);
    // started is emitted on the new thread, so the saver is initialised there and not on the
    // test's thread.
    connect(&thread, &QThread::started, onThread, &CmosRyzSavingManager::initializeAsynSaver);
    connect(&thread, &QThread::finished, onThread, &QObject::deleteLater);
    // Collected on this thread (a queued connection): the saving thread only sends.
    auto reported = QSharedPointer<QStringList>::create();
    // Passing this as context makes the lambda run on the test's thread, so the list needs no
    // lock. It is captured as a shared pointer and stays valid as long as the connection holds it.
    connect(onThread, &CmosRyzSavingManager::saveDone, this,
            [reported](QString, double, QString name, bool) { reported->append(name); });
    thread.start(QThread::InheritPriority);
    // setPriority() has an effect only on a running thread, so it follows start().
    thread.setPriority(QThread::TimeCriticalPriority);
    onThread->setSavingProperties(properties);
    onThread->setVideoNames({QStringLiteral("X"), QStringLiteral("Y")});
    QMetaObject::invokeMethod(onThread, "setRoiNames", Qt::QueuedConnection,
                              Q_ARG(QStringList, (QStringList{QStringLiteral("P"), QStringLiteral("Q")})));
    // Queued calls to one object from one thread are delivered in the order they were posted. The
    // recording depends on that: the setLastSave(false) below has to be handled before the chunk
    // it marks as the last one.
    auto invoke = [onThread](const char* method, QGenericArgument a) {
        QMetaObject::invokeMethod(onThread, method, Qt::QueuedConnection, a);
    };
    Golden g;
    invoke("setLastSave", Q_ARG(bool, true));
    invoke("saveDataChunk", Q_ARG(QSharedPointer<CmosRyzSavingObject>, chunk(g.inputsA, g.recordsA)));
    invoke("saveDataChunk", Q_ARG(QSharedPointer<CmosRyzSavingObject>, chunk(cv::Mat(), g.recordsB, {tag(0.05, 2)})));
    invoke("setLastSave", Q_ARG(bool, false));
    invoke("saveDataChunk", Q_ARG(QSharedPointer<CmosRyzSavingObject>, chunk(g.inputsB, g.recordsC, {tag(0.2, 4)})));
    // Has to keep the event loop running while it waits, up to 30 s, because the report reaches
    // the list through this thread's own queue.
    QTRY_COMPARE_WITH_TIMEOUT(reported->size(), 1, 30000);
    QCOMPARE(reported->first(), dir->filePath(QStringLiteral("name_0007.csv")));
    QCOMPARE(readAll(dir->filePath(QStringLiteral("name_0007.csv"))),
             golden());
    thread.quit();
    // Shows that the thread comes to an end by itself. The destructor of stop repeats quit() and
    // wait(), which do nothing on a finished thread.
    QVERIFY(thread.wait(30000));
}

// One row per combination of flags, with the reports expected in their order. Where both kinds are
// written, the stacks report before the table. An empty first line means that no table is
// expected.
void TestCmosRyzRecording::flagCombinations_data()
{
    QTest::addColumn<bool>("roi");
    QTest::addColumn<bool>("io");
    QTest::addColumn<bool>("events");
    QTest::addColumn<bool>("video");
    // Reports in order: "csv" or "video"; the file index advances once.
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("firstLine");

    // The header has one cell per column and a comma after each: time, the inputs A and B, every
    // region once per tab (P and Q on two tabs give P,P,Q,Q), then the four events.
    const QString all = QStringLiteral("---,A,B,P,P,Q,Q,F1 Event,F2 Event,F3 Event,F4 Event,");
    QTest::newRow("regions, inputs, events") << true << true << true << false << QStringList{"csv"} << all;
    QTest::newRow("everything") << true << true << true << true << QStringList{"video", "csv"} << all;
    QTest::newRow("video only") << false << false << false << true << QStringList{"video"} << QString();
    QTest::newRow("video and inputs") << false << true << false << true << QStringList{"video", "csv"}
                                      << QStringLiteral("---,A,B,");
    QTest::newRow("inputs and events: the events are named")
        << false << true << true << false << QStringList{"csv"}
        << QStringLiteral("---,A,B,F1 Event,F2 Event,F3 Event,F4 Event,");
    QTest::newRow("regions only") << true << false << false << false << QStringList{"csv"}
                                  << QStringLiteral("---,P,P,Q,Q,");
    QTest::newRow("nothing") << false << false << false << false << QStringList{} << QString();
}

// Writes the same two chunks under each set of flags and compares what is reported with what lies
// on the disk. The io flag sets saveDriverIoA and saveDriverIoB together, so the rows do not tell
// the two apart.
void TestCmosRyzRecording::flagCombinations()
{
    QFETCH(bool, roi);
    QFETCH(bool, io);
    QFETCH(bool, events);
    QFETCH(bool, video);
    QFETCH(QStringList, order);
    QFETCH(QString, firstLine);
    properties->saveRoiData = roi;
    properties->saveDriverIoA = io;
    properties->saveDriverIoB = io;
    properties->saveEvents = events;
    properties->saveVideo = video;
    startManager();
    // Two frames for tab 0 and one for tab 1, spread so that the second chunk brings tab 0 alone.
    // The second stack therefore has to be finished without a frame from the closing chunk.
    const QList<QSharedPointer<CmosRyzData>> records{record(0, 0.0, {1, 2}, frame16(1)), record(1, 0.0, {3, 4}, frame16(2)),
                                                     record(0, 0.1, {5, 6}, frame16(3))};
    manager->setLastSave(true);
    manager->saveDataChunk(chunk(inputs({{0.0, 1, 2}}), records.mid(0, 2), {tag(0.05, 1)}));
    manager->setLastSave(false);
    manager->saveDataChunk(chunk(cv::Mat(), records.mid(2)));

    const QList<Report> got = reports(order.size());
    QCOMPARE(got.size(), order.size());
    const QString csv = dir->filePath(QStringLiteral("name_0007.csv"));
    const QString stackOne = dir->filePath(QStringLiteral("name_7_video1.tif"));
    const QString stackTwo = dir->filePath(QStringLiteral("name_7_video2.tif"));
    // Counts the reports that carry the update flag. With stacks and table both written there are
    // two reports but one update, otherwise the file index would move on twice for one recording.
    int updates = 0;
    for (int i = 0; i < order.size(); ++i) {
        const Report& r = got.at(i);
        updates += r.update ? 1 : 0;
        if (order.at(i) == QLatin1String("csv")) {
            QCOMPARE(r.name, csv);
            QCOMPARE(r.size, double(QFileInfo(csv).size()) / 1048576.0);
            QCOMPARE(r.done, CmosRyzSavingManager::doneText({csv}, r.size));
        } else {
            // The stacks share one report: it names the first file, while the size is the sum over
            // both and the text lists both.
            QCOMPARE(r.name, stackOne);
            const double size = double(QFileInfo(stackOne).size() + QFileInfo(stackTwo).size()) / 1048576.0;
            QCOMPARE(r.size, size);
            QCOMPARE(r.done, CmosRyzSavingManager::doneText({stackOne, stackTwo}, size));
        }
    }
    QCOMPARE(updates, order.isEmpty() ? 0 : 1);
    QCOMPARE(QFile::exists(csv), order.contains(QStringLiteral("csv")));
    QCOMPARE(QFile::exists(stackOne), video);
    QCOMPARE(QFile::exists(stackTwo), video);
    QVERIFY(!QFile::exists(dir->filePath(QStringLiteral("name_7_video3.tif"))));
    if (!firstLine.isEmpty())
        QCOMPARE(QString::fromUtf8(readAll(csv).split('\n').first()) + QLatin1Char(','), firstLine + QLatin1Char(','));
    QCOMPARE(errors->count(), 0);
}

namespace
{
// One directory of a TIFF file, reduced to what the tests compare. firstPixel is enough to
// identify a frame made by frame16().
struct Page
{
    int width = 0;
    int height = 0;
    int bits = 0;
    QString description;
    quint16 firstPixel = 0;
};

// Reads a stack back page by page with libtiff, independently of the code that wrote it. A file
// that cannot be opened gives an empty list, so a test comparing page counts fails there without a
// crash.
QList<Page> pagesOf(const QString& path)
{
    QList<Page> pages;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return pages;
    // TIFFOpen() has already loaded the first directory, so the body runs before the first
    // TIFFReadDirectory(), which returns 0 after the last page.
    do {
        Page p;
        // TIFFGetField() writes through untyped variadic pointers, so these types must match the
        // tags exactly: 32 bits for width and length, 16 for the bits per sample.
        uint32_t w = 0, h = 0;
        uint16_t bits = 0;
        char* text = nullptr;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        // The text belongs to libtiff and is valid while this directory is loaded, so it is copied
        // into a QString right here.
        if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text)
            p.description = QString::fromUtf8(text);
        p.width = int(w);
        p.height = int(h);
        p.bits = bits;
        // Room for one row of 16-bit pixels, with one element extra so that a width of 0 still
        // gives a valid buffer. If the row cannot be read, firstPixel stays 0.
        QVector<quint16> line(int(w) + 1);
        if (TIFFReadScanline(tif, line.data(), 0, 0) >= 0)
            p.firstPixel = line.value(0);
        pages << p;
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}
} // namespace

void TestCmosRyzRecording::stacksReadBack()
{
    // Video alone: with regions and inputs switched off, the one report expected at the end is
    // that of the stacks.
    properties->saveVideo = true;
    properties->saveRoiData = false;
    properties->saveDriverIoA = false;
    startManager(QStringLiteral("X,Y,Z"));
    // Tabs 0 to 2 each get a stack, over two chunks; tab 3 gets none; a frame that is not 16-bit
    // is left out.
    QList<QSharedPointer<CmosRyzData>> first;
    QList<QSharedPointer<CmosRyzData>> second;
    for (int i = 0; i < 4; ++i) {
        first << record(0, 0.01 * i, {}, frame16(i)) << record(1, 0.01 * i, {}, frame16(10 + i))
              << record(2, 0.01 * i, {}, frame16(20 + i)) << record(3, 0.01 * i, {}, frame16(30 + i));
        second << record(0, 1 + 0.01 * i, {}, frame16(40 + i)) << record(2, 1 + 0.01 * i, {}, frame16(50 + i));
    }
    // The only frame that tab 1 gets in the second chunk is an 8-bit one. Left out, it keeps that
    // stack at the four pages of the first chunk.
    second << record(1, 2.0, {}, cv::Mat(8, 8, CV_8UC1, cv::Scalar(3)));
    manager->setLastSave(true);
    manager->saveDataChunk(chunk(cv::Mat(), first));
    manager->setLastSave(false);
    manager->saveDataChunk(chunk(cv::Mat(), second));

    const QList<Report> got = reports(1);
    QCOMPARE(got.size(), 1);
    const QStringList expected{dir->filePath("name_7_video1.tif"), dir->filePath("name_7_video2.tif"),
                               dir->filePath("name_7_video3.tif")};
    QCOMPARE(got.first().name, expected.first());
    QVERIFY(got.first().update);
    QVERIFY(got.first().done.contains(QDir::toNativeSeparators(expected.at(2))));
    // Tabs 0 and 2 get four frames from each chunk, 4 + 4 = 8; tab 1 gets four in all.
    const QList<int> pageCounts{8, 4, 8};
    const QList<int> firstValues{0, 10, 20};
    for (int k = 0; k < 3; ++k) {
        const QList<Page> pages = pagesOf(expected.at(k));
        QCOMPARE(pages.size(), pageCounts.at(k));
        for (int i = 0; i < pages.size(); ++i) {
            QCOMPARE(pages.at(i).bits, 16);
            QCOMPARE(pages.at(i).width, 8);
            QCOMPARE(pages.at(i).height, 8);
        }
        // The first frames were built with values 0, 10 and 20, so the first pixels are 0, 1000
        // and 2000. A frame sent to the wrong tab would show up here.
        QCOMPARE(int(pages.first().firstPixel), firstValues.at(k) * 100);
        QCOMPARE(pages.first().description,
                 QStringLiteral("SensorId: %1, Exposure: 12 ms, Gain: 31, Timestamp:  ms, LedPower: 0 %, System "
                                "timestamp: 0")
                     .arg(k));
    }
    // The second chunk's frames follow the first's in the same stack.
    QCOMPARE(int(pagesOf(expected.at(0)).at(4).firstPixel), 4000);
    // Page 5 is the second frame of the second chunk, recorded at 1 + 0.01 * 1 = 1.01 s. The
    // stack's time starts with the first chunk and does not restart with the second.
    QVERIFY(pagesOf(expected.at(2)).at(5).description.endsWith(QStringLiteral("System timestamp: 1.01")));
    QVERIFY(!QFile::exists(dir->filePath("name_7_video4.tif")));
}

// Two recordings run under the same base path, in a folder where that stack name is already taken.
// Each has to find a free name, and its second chunk has to go on in the file opened by its first,
// so both stacks end with 2 + 1 = 3 pages.
void TestCmosRyzRecording::newRecordingNeverAppendsToAnOlderStack()
{
    properties->saveVideo = true;
    properties->saveRoiData = false;
    properties->saveDriverIoA = false;
    const QString older = dir->filePath("name_7_video1.tif");
    {
        // The braces close the file before the recording starts, so its content is on disk when
        // the manager looks for a free name.
        QFile file(older);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("an older recording");
    }
    startManager(QStringLiteral("X"));
    for (int run = 0; run < 2; ++run) {
        manager->setLastSave(true);
        manager->saveDataChunk(chunk(cv::Mat(), {record(0, 0.0, {}, frame16(1)), record(0, 0.1, {}, frame16(2))}));
        manager->setLastSave(false);
        manager->saveDataChunk(chunk(cv::Mat(), {record(0, 0.2, {}, frame16(3))}));
    }
    const QList<Report> got = reports(2);
    QCOMPARE(got.size(), 2);
    QCOMPARE(readAll(older), QByteArray("an older recording"));
    // Each recording its own new stack, under a free name it reports.
    QCOMPARE(got.at(0).name, dir->filePath("name_7_video1_1.tif"));
    QCOMPARE(got.at(1).name, dir->filePath("name_7_video1_2.tif"));
    QCOMPARE(pagesOf(got.at(0).name).size(), 3);
    QCOMPARE(pagesOf(got.at(1).name).size(), 3);
    // One message per recording tells the user that the stack got a different name. It comes
    // through fileError although nothing was lost.
    QCOMPARE(errors->count(), 2);
    QVERIFY(errors->at(0).at(0).toString().contains(QStringLiteral("name_7_video1_1.tif")));
}

void TestCmosRyzRecording::damagedChunks()
{
    // Feeds one recording with records, tags and inputs that do not fit its columns. What fits
    // must still be written at its place, and what does not must neither shift a cell nor stop the
    // recording.
    startManager();
    // Record 11 of a video index no tab has; short value lists; a region past the names; event 7.
    QList<QSharedPointer<CmosRyzData>> records;
    // Ten good records come first, alternating between the tabs. The last, i = 9 on tab Y, is
    // looked up below: 9 under P and 109 under Q, both in the second column of their pair.
    for (int i = 0; i < 10; ++i)
        records << record(i % 2, 0.1 * i, {double(i), double(100 + i)});
    records << record(5, 1.05, {7, 7});
    records << record(0, 1.1, {});
    records << record(1, 1.2, {42});
    records << QSharedPointer<CmosRyzData>();
    manager->setLastSave(true);
    manager->saveDataChunk(chunk(inputs({{0.0, 1, 2}}), records, {tag(1.3, 7), tag(1.4, 0), tag(1.5, 3)}));
    manager->setLastSave(false);
    // A later chunk with more regions than the recording has columns for, and a wider input matrix.
    cv::Mat wide(1, 5, CV_64FC1, cv::Scalar(9));
    // Column 0 is the time, so the row reads 2 with five columns in total. The two inputs the
    // table knows are written as 9,9 and the other two are dropped.
    wide.at<double>(0, 0) = 2.0;
    manager->saveDataChunk(chunk(wide, {record(1, 2.1, {1, 2, 3})}));

    QCOMPARE(reports(1).size(), 1);
    const QList<QByteArray> lines = readAll(dir->filePath("name_0007.csv")).split('\n');
    QCOMPARE(lines.at(0), QByteArray("---,A,B,P,P,Q,Q,F1 Event,F2 Event,F3 Event,F4 Event,"));
    QVERIFY(!lines.contains(QByteArray("1.05,,,,,,,,,,,")));
    QVERIFY(!readAll(dir->filePath("name_0007.csv")).contains("1.05"));
    QVERIFY(!readAll(dir->filePath("name_0007.csv")).contains("1.3,"));
    QVERIFY(!readAll(dir->filePath("name_0007.csv")).contains("1.4,"));
    // Counting cells: time, A, B, P on X, then P on Y = 9, Q on X, Q on Y = 109, and four empty
    // events. In the next line Q has no value, and its cell stays empty instead of being closed
    // up.
    QVERIFY(lines.contains(QByteArray("0.9,,,,9,,109,,,,,")));
    QVERIFY(lines.contains(QByteArray("1.2,,,,42,,,,,,,")));
    QVERIFY(lines.contains(QByteArray("1.5,,,,,,,,,1,,")));
    QVERIFY(lines.contains(QByteArray("2,9,9,,,,,,,,,")));
    QVERIFY(lines.contains(QByteArray("2.1,,,,1,,2,,,,,")));
    // Every written line has the header's number of cells.
    for (const QByteArray& line : lines)
        if (!line.isEmpty())
            QCOMPARE(line.count(','), 11);
}

void TestCmosRyzRecording::chunkOfAnotherDataFileRefused()
{
    startManager();
    // Changed after startManager() but before chunk(), which copies the path. The ending is not
    // that of a CSV table, and the chunk has to be turned down as a whole.
    temp = dir->filePath(QStringLiteral("temp_name120000000.orvex"));
    manager->setLastSave(true);
    manager->setLastSave(false);
    manager->saveDataChunk(chunk(inputs({{0.0, 1, 2}}), {record(0, 0.0, {1, 2})}));
    QCOMPARE(reports(0).size(), 0);
    QCOMPARE(errors->count(), 1);
    QVERIFY(errors->first().first().toString().contains(QStringLiteral("temp_name120000000.orvex")));
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files), QStringList());
}

// Flags, file index and tab names count as they were when the recording started. The index and the
// input flag are changed in the shared object itself, so holding on to the pointer would not be
// enough: the manager needs its own values for the running recording.
void TestCmosRyzRecording::settingsTakenAtTheStart()
{
    startManager();
    manager->setLastSave(true);
    manager->saveDataChunk(chunk(inputs({{0.0, 1, 2}}), {record(0, 0.0, {1, 2})}));
    // Changed mid-recording: counts from the next recording on.
    properties->fileIndex = 8;
    properties->saveDriverIoA = false;
    manager->setSavingProperties(properties);
    manager->setVideoNames({QStringLiteral("U"), QStringLiteral("V")});
    manager->setLastSave(false);
    manager->saveDataChunk(chunk(inputs({{0.1, 3, 4}}), {record(1, 0.1, {5, 6})}));
    const QList<Report> got = reports(1);
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().name, dir->filePath("name_0007.csv"));
    const QByteArray text = readAll(got.first().name);
    // The second header row gives the tab under each region column and a dash under the inputs. It
    // still says X,Y although the names U,V are already set.
    QVERIFY(text.startsWith("---,A,B,P,P,Q,Q,F1 Event,F2 Event,F3 Event,F4 Event,\nTime(s),-,-,X,Y,X,Y,"));
    QVERIFY(text.contains("\n0.1,3,4,,5,,6,,,,,\n"));

    // A second recording made of a single chunk. It can use the same temporary path again, since
    // the first table has been given its final name.
    manager->setLastSave(true);
    manager->setLastSave(false);
    manager->saveDataChunk(chunk(inputs({{0.0, 1, 2}}), {record(0, 0.0, {1, 2})}));
    QCOMPARE(reports(2).size(), 2);
    // Switching off saveDriverIoA is enough to drop both input columns here, with saveDriverIoB
    // left as constructed. The file index 8 and the names U,V take effect at the same time.
    QVERIFY(readAll(dir->filePath("name_0008.csv")).startsWith("---,P,P,Q,Q,F1 Event"));
    QVERIFY(readAll(dir->filePath("name_0008.csv")).contains("\nTime(s),U,V,U,V,-,-,-,-,\n"));
}

void TestCmosRyzRecording::unwritableFolderReported()
{
    properties->saveVideo = true;
    startManager();
    // Two folder levels that do not exist, so neither the table nor a stack can be created in it.
    const QString missing = dir->filePath(QStringLiteral("gone/deeper"));
    temp = missing + QStringLiteral("/temp_name.csv");
    manager->setLastSave(true);
    manager->setLastSave(false);
    QSharedPointer<CmosRyzSavingObject> c = chunk(inputs({{0.0, 1, 2}}), {record(0, 0.0, {1, 2}, frame16(1))});
    // chunk() puts the stacks into the existing folder, so the base path is redirected too;
    // otherwise the stack would be written and reported.
    c->setBasePath(missing + QStringLiteral("/name_7"));
    manager->saveDataChunk(c);
    // No "Saving done" for files that are not there; each failure named with its path.
    QCOMPARE(reports(0).size(), 0);
    QVERIFY(errors->count() >= 2);
    QString all;
    for (const auto& e : *errors)
        all += e.first().toString() + QLatin1Char('\n');
    QVERIFY2(all.contains(QDir::toNativeSeparators(temp)), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("name_7_video1.tif")), qPrintable(all));
}

void TestCmosRyzRecording::fullDiskStacks_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("pagesLeft");
    // Pages of 128 KiB: no room for the first one, or room for four.
    QTest::newRow("no frame fits") << qint64(64 * 1024) << 0;
    // Four pages take 4 * 128 = 512 KiB and fit below 600 KiB with their headers; a fifth would
    // need 640 KiB.
    QTest::newRow("four frames fit") << qint64(600 * 1024) << 4;
}

// Lets writing fail inside the first chunk and then sends a second one, so the manager also has to
// cope with frames that arrive after the failure. Depending on the limit, the stack is removed or
// kept with the pages that were complete.
void TestCmosRyzRecording::fullDiskStacks()
{
    QFETCH(qint64, limit);
    QFETCH(int, pagesLeft);
    properties->saveVideo = true;
    properties->saveRoiData = false;
    properties->saveDriverIoA = false;
    startManager(QStringLiteral("X"));
    // 256 * 256 pixels of two bytes are 131072 bytes, the 128 KiB the limits are chosen for.
    const auto big = [](int value) { return cv::Mat(256, 256, CV_16UC1, cv::Scalar(value)); };
    QList<QSharedPointer<CmosRyzData>> first;
    QList<QSharedPointer<CmosRyzData>> second;
    for (int i = 0; i < 6; ++i)
        first << record(0, 0.1 * i, {}, big(i));
    for (int i = 0; i < 4; ++i)
        second << record(0, 1 + 0.1 * i, {}, big(10 + i));
    {
        // The disk fills under the stack's real file.
        FileSizeLimit full{rlim_t(limit)};
        // If the limit could not be set, the frames would simply be saved and the checks below
        // would fail for a misleading reason. The limit ends with this scope, before the files are
        // examined.
        QVERIFY(full.ok());
        manager->setLastSave(true);
        manager->saveDataChunk(chunk(cv::Mat(), first));
        manager->setLastSave(false);
        manager->saveDataChunk(chunk(cv::Mat(), second));
    }
    const QString stack = dir->filePath("name_7_video1.tif");
    // Nothing of a failed stack is reported as saved.
    QCOMPARE(reports(0).size(), 0);
    QString all;
    for (const auto& e : *errors)
        all += e.first().toString() + QLatin1Char('\n');
    QVERIFY2(all.contains(QDir::toNativeSeparators(stack)), qPrintable(all));
    // The system's own reason.
    QVERIFY2(all.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(all));
    if (pagesLeft == 0) {
        QVERIFY2(!QFileInfo::exists(stack), "a stack that holds no frame must not be left behind");
        QVERIFY2(all.contains(QStringLiteral("No frame of X was saved")), qPrintable(all));
    } else {
        // The failed fifth page must not spoil the file: the four before it are still readable.
        QCOMPARE(pagesOf(stack).size(), pagesLeft);
        // The total of 10 is 6 + 4 frames from both chunks, so those that came after the failure
        // are counted as lost as well.
        QVERIFY2(all.contains(QStringLiteral("Only %1 of the 10 frames of X reached").arg(pagesLeft)), qPrintable(all));
    }
}


namespace
{
// The CSV's rows below its two header rows, cell by cell, and the column of a first-row label.
struct Csv
{
    QStringList labels;
    QList<QStringList> rows;
    // Finds the first column with the label, or -1 if there is none. Region labels repeat once per
    // tab, so this identifies a region's column in recordings with one tab, which is how the tests
    // below use it. Column 0 is the time, hence their checks for more than 0.
    int column(const QString& label) const { return labels.indexOf(label); }
};

Csv csvOf(const QString& path)
{
    Csv csv;
    const QList<QByteArray> lines = readAll(path).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines.at(i)).trimmed();
        if (line.isEmpty())
            continue;
        if (i == 0)
            csv.labels = line.split(QLatin1Char(','));
        else if (i > 1)
            csv.rows << line.split(QLatin1Char(','));
    }
    return csv;
}

// The "System timestamp" of every page, read with libtiff.
QStringList systemTimes(const QList<Page>& pages)
{
    // A page without the key adds an empty string, so the list stays as long as the pages and
    // index n still means page n. The later conversion to a number then fails at that page.
    QStringList times;
    const QString key = QStringLiteral("System timestamp: ");
    for (const Page& page : pages) {
        const int at = page.description.indexOf(key);
        // The time is the last item of the description, so the rest of the string after the key is
        // the number and nothing else.
        times << (at < 0 ? QString() : page.description.mid(at + key.size()));
    }
    return times;
}
} // namespace

// Every page of a stack keeps the time of its frame as the CSV's row of that frame gives it,
// at every rate the acquisition offers and however long the recording has run.
void TestCmosRyzRecording::pageTimesAreTheTablesTimes_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<double>("elapsed");
    // Different presets and formats offer the same rates; the set keeps one of each, so that no
    // rate is tested twice.
    QSet<int> offered;
    for (const QString& format : CmosRyzSettings::availableFormats())
        for (int preset = 0; preset <= 4; ++preset)
            for (int rate : CmosRyzSettings::offeredSamplingRates(preset, format))
                offered.insert(rate);
    QList<int> rates = offered.values();
    std::sort(rates.begin(), rates.end());
    // A guard on the list itself: without it, a change that dropped the high rate would quietly
    // shrink the test.
    QVERIFY(rates.contains(160));
    // After 48 h the time is about 172800 s, while frames at 160 Hz lie 0.00625 s apart. Telling
    // them apart takes at least nine significant digits, far more than a default conversion gives.
    const QList<QPair<const char*, double>> times{{"17 min", 17 * 60.0}, {"2.8 h", 2.8 * 3600.0}, {"48 h", 48 * 3600.0}};
    for (int rate : rates)
        for (const auto& time : times)
            QTest::addRow("%d Hz after %s", rate, time.first) << rate << time.second;
}

void TestCmosRyzRecording::pageTimesAreTheTablesTimes()
{
    QFETCH(int, rate);
    QFETCH(double, elapsed);
    properties->saveVideo = true;
    properties->saveRoiData = true;
    properties->saveDriverIoA = false;
    properties->saveEvents = false;
    startManager(QStringLiteral("X"));
    // The camera's clock has run for a while before the recording; its first frame is the
    // recording's zero. Then two seconds of frames after the recording has run for elapsed.
    const double cameraStart = 3456.789012;
    // Two seconds of frames, but at least eight so that low rates are covered as well: 160 Hz
    // gives 320 frames, 1 Hz would give 8.
    const int count = std::max(2 * rate, 8);
    QList<QSharedPointer<CmosRyzData>> later;
    // Entry n is the time expected for page n. Page 0 is the frame that sets the zero; the later
    // ones are offset by the camera's start.
    QList<double> expected{0.0};
    for (int i = 0; i < count; ++i) {
        const double t = cameraStart + elapsed + double(i) / rate;
        later << record(0, t, {double(i + 1)}, frame16(i % 5, 4));
        expected << t - cameraStart;
    }
    manager->setLastSave(true);
    manager->saveDataChunk(chunk(cv::Mat(), {record(0, cameraStart, {0.0}, frame16(0, 4))}));
    manager->setLastSave(false);
    manager->saveDataChunk(chunk(cv::Mat(), later));
    QCOMPARE(reports(2).size(), 2);

    const QStringList pages = systemTimes(pagesOf(dir->filePath(QStringLiteral("name_7_video1.tif"))));
    QCOMPARE(pages.size(), count + 1);
    // Putting the texts into a set shows that no two pages have the same time, which is what
    // rounding to too few digits would cause.
    QCOMPARE(QSet<QString>(pages.begin(), pages.end()).size(), pages.size());
    const Csv csv = csvOf(dir->filePath(QStringLiteral("name_0007.csv")));
    const int value = csv.column(QStringLiteral("P"));
    QVERIFY(value > 0);
    QCOMPARE(csv.rows.size(), count + 1);
    for (const QStringList& row : csv.rows) {
        // The region value was set to the frame's number, 0 for the first and i + 1 for the rest,
        // so it links a table row to its page without relying on the times under test.
        const int frame = int(row.value(value).toDouble());
        QVERIFY(frame >= 0 && frame < pages.size());
        bool ok = false;
        const double page = pages.at(frame).toDouble(&ok);
        QVERIFY2(ok, qPrintable(pages.at(frame)));
        QVERIFY2(std::abs(page - row.first().toDouble()) <= 1e-6,
                 qPrintable(QStringLiteral("page %1, CSV %2").arg(pages.at(frame), row.first())));
        QVERIFY2(std::abs(page - expected.at(frame)) <= 1e-6, qPrintable(pages.at(frame)));
    }
}

// The cameras and the box count from their own starts (here 34.2 s and 251.7 s before the
// recording): every row of the recording's table is on one axis from the recording's start,
// the time column never goes back, and the input rows cover the recording's ten seconds.
void TestCmosRyzRecording::oneTimeAxisForCamerasAndBox()
{
    properties->saveVideo = true;
    startManager(QStringLiteral("X"));
    // Tags are given on the camera's clock, inputs on the box's. Subtracting a single offset from
    // both streams would put one of them 217.5 s away from the other.
    const double camera = 34.2;
    const double box = 251.7;
    manager->setLastSave(true);
    for (int part = 0; part < 5; ++part) {
        QList<QSharedPointer<CmosRyzData>> frames;
        for (int i = 0; i < 20; ++i) {
            // Numbers the frames across the chunks: five chunks of 20 at 0.1 s make 100 frames up
            // to 9.9 s. The inputs below do the same with 5 * 200 = 1000 samples up to 9.99 s, so
            // both streams cover the same ten seconds.
            const int n = part * 20 + i;
            frames << record(0, camera + n * 0.1, {double(n)}, frame16(n % 5, 4));
        }
        QList<QVector<double>> samples;
        for (int j = 0; j < 200; ++j) {
            const int n = part * 200 + j;
            samples << QVector<double>{box + n * 0.01, double(n % 2), 0.0};
        }
        QList<CmosRyzTagRecord> tags;
        // 5.0 s after the camera's start lies in the span of chunk 2, from 4.0 to 5.9 s, and has
        // to come out as 5 in the table.
        if (part == 2)
            tags << tag(camera + 5.0, 3);
        if (part == 4)
            manager->setLastSave(false);
        manager->saveDataChunk(chunk(inputs(samples), frames, tags));
    }
    QCOMPARE(reports(2).size(), 2);
    QCOMPARE(errors->count(), 0);

    const Csv csv = csvOf(dir->filePath(QStringLiteral("name_0007.csv")));
    const int input = csv.column(QStringLiteral("A"));
    const int region = csv.column(QStringLiteral("P"));
    const int event = csv.column(QStringLiteral("F3 Event"));
    QVERIFY(input > 0 && region > 0 && event > 0);
    double previous = -1.0;
    QList<double> inputTimes;
    QList<double> regionTimes;
    QList<double> eventTimes;
    for (const QStringList& row : csv.rows) {
        const double t = row.first().toDouble();
        // Checked row by row in file order, not after sorting, because the order written is the
        // subject. Equal times are accepted here.
        QVERIFY2(t >= previous, qPrintable(QStringLiteral("%1 after %2").arg(t).arg(previous)));
        previous = t;
        if (!row.value(input).isEmpty())
            inputTimes << t;
        if (!row.value(region).isEmpty())
            regionTimes << t;
        if (!row.value(event).isEmpty())
            eventTimes << t;
    }
    QCOMPARE(inputTimes.size(), 1000);
    QCOMPARE(inputTimes.first(), 0.0);
    QVERIFY(std::abs(inputTimes.last() - 9.99) < 1e-9);
    QCOMPARE(regionTimes.size(), 100);
    QCOMPARE(regionTimes.first(), 0.0);
    QVERIFY(std::abs(regionTimes.last() - 9.9) < 1e-9);
    QCOMPARE(eventTimes, QList<double>{5.0});
    // The pages are on the same axis.
    const QStringList pages = systemTimes(pagesOf(dir->filePath(QStringLiteral("name_7_video1.tif"))));
    QCOMPARE(pages.size(), 100);
    // Compared as text, so the shortest form is expected, without trailing zeros or an exponent.
    QCOMPARE(pages.first(), QStringLiteral("0"));
    QCOMPARE(pages.at(99), QStringLiteral("9.9"));
}

void TestCmosRyzRecording::streamsArriveAtTheirOwnPace_data()
{
    // Seconds the chunks' inputs run ahead of their frames (negative: behind), and how it ends.
    QTest::addColumn<double>("inputsAhead");
    QTest::addColumn<bool>("lastChunk");
    QTest::newRow("inputs 0.35 s ahead, the last chunk ends it") << 0.35 << true;
    QTest::newRow("inputs 0.35 s ahead, the tab closes") << 0.35 << false;
    QTest::newRow("inputs 0.25 s behind, the last chunk ends it") << -0.25 << true;
    QTest::newRow("inputs 0.25 s behind, the tab closes") << -0.25 << false;
}

// Each chunk carries the frames and the input samples that arrived by its time, the one stream
// later than the other: the table's times only go forward, every instant is one row (a frame and
// an input sample of one time share it), and every input sample and frame is there once.
void TestCmosRyzRecording::streamsArriveAtTheirOwnPace()
{
    // With inputs 0.35 s ahead, the first chunk brings samples up to 0.49 s but frames only up to
    // 0.10 s. The frame at 0.15 s comes with the second chunk and still has to share the row of
    // the sample at 0.15 s, which arrived earlier.
    QFETCH(double, inputsAhead);
    QFETCH(bool, lastChunk);
    startManager(QStringLiteral("X"));
    manager->setLastSave(true);
    const int chunks = 8;
    const double chunkSeconds = 0.5;
    // The frames at 20/s, the inputs at 100/s, both on one axis from 0.
    const double frameEnd = chunks * chunkSeconds - std::max(0.0, inputsAhead);
    // The late stream also ends earlier. With 0.35 s ahead the inputs reach 4 s and the frames
    // 3.65 s: 400 samples and 73 frames. With 0.25 s behind it is 3.75 s and 4 s: 375 samples and
    // 80 frames.
    const double inputEnd = chunks * chunkSeconds - std::max(0.0, -inputsAhead);
    // Both counters run on across the chunks, so a sample or frame is handed over once. The 1e-9
    // in the loops keeps rounding in products such as 73 * 0.05 from letting in one element too
    // many at the border.
    int frameCount = 0, inputCount = 0;
    for (int part = 0; part < chunks; ++part) {
        const double end = (part + 1) * chunkSeconds;
        QList<QSharedPointer<CmosRyzData>> frames;
        for (; frameCount * 0.05 < std::min(frameEnd, end - std::max(0.0, inputsAhead)) - 1e-9; ++frameCount)
            frames << record(0, frameCount * 0.05, {double(frameCount)});
        QList<QVector<double>> samples;
        for (; inputCount * 0.01 < std::min(inputEnd, end - std::max(0.0, -inputsAhead)) - 1e-9; ++inputCount)
            samples << QVector<double>{inputCount * 0.01, double(inputCount), 0.0};
        if (lastChunk && part == chunks - 1) {
            // The rest of both streams comes with the stop.
            for (; frameCount * 0.05 < frameEnd - 1e-9; ++frameCount)
                frames << record(0, frameCount * 0.05, {double(frameCount)});
            for (; inputCount * 0.01 < inputEnd - 1e-9; ++inputCount)
                samples << QVector<double>{inputCount * 0.01, double(inputCount), 0.0};
            manager->setLastSave(false);
        }
        manager->saveDataChunk(chunk(inputs(samples), frames));
    }
    // Without a closing chunk the manager is not told that the streams are complete, so whatever
    // it still holds for the slower stream has to be written at this call.
    if (!lastChunk)
        manager->finishRecording();
    QCOMPARE(reports(1).size(), 1);
    QCOMPARE(errors->count(), 0);

    const Csv csv = csvOf(dir->filePath(QStringLiteral("name_0007.csv")));
    const int input = csv.column(QStringLiteral("A"));
    const int region = csv.column(QStringLiteral("P"));
    QVERIFY(input > 0 && region > 0);
    double previous = -1.0;
    QList<int> inputValues, regionValues;
    for (const QStringList& row : csv.rows) {
        const double t = row.first().toDouble();
        // Strictly increasing, unlike in the test before: equal times would mean that a frame and
        // the sample of its time had ended up in two rows.
        QVERIFY2(t > previous, qPrintable(QStringLiteral("%1 after %2").arg(row.join(QLatin1Char(','))).arg(previous)));
        previous = t;
        if (!row.value(input).isEmpty())
            inputValues << row.value(input).toInt();
        if (!row.value(region).isEmpty())
            regionValues << row.value(region).toInt();
    }
    // The values are running numbers, so the right count together with value i at position i shows
    // that nothing is missing, doubled or out of order.
    QCOMPARE(inputValues.size(), inputCount);
    // For the row total at the end: a frame falls on every fifth sample, so (inputCount + 4) / 5
    // frames share a row. With 375 samples that is 75 of 80 frames; the other 5 lie after the last
    // sample and get rows of their own, 380 in total. With 400 samples and 73 frames there are
    // just 400 rows.
    QCOMPARE(regionValues.size(), frameCount);
    for (int i = 0; i < inputValues.size(); ++i)
        QCOMPARE(inputValues.at(i), i);
    for (int i = 0; i < regionValues.size(); ++i)
        QCOMPARE(regionValues.at(i), i);
    // Every frame shares its row with the input sample of its time.
    QCOMPARE(csv.rows.size(), inputCount + std::max(0, frameCount - (inputCount + 4) / 5));
}

// Brings main() with a running application object, which the queued reports need for their event
// loop. The moc output is included after it because the test class is defined in this .cpp file.
QTEST_MAIN(TestCmosRyzRecording)
#include "test_cmosryzrecording.moc"
