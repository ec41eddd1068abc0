/*
 * Drives ConvertOperation over small stacks in a temporary folder and checks three results: the
 * path handed back, the files left on disk and the signals sent. process() takes its path by
 * reference and rewrites it, so a test copies the input name into a variable first and compares
 * that variable afterwards. On success it holds the output; after a failure or a cancel it is
 * empty or still the input, depending on the direction. The readers at the top open the results
 * again, two of them through the plain HDF5 and libtiff calls, so that frame counts do not rest on
 * the project's own readers. Spies are set up before the call they watch, since they record
 * nothing sent earlier.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "plugins/Pixvane/core/ConvertOperation.h"
#include "plugins/Pixvane/core/CropOperation.h"
#include "plugins/Pixvane/core/ImageProcessor.h"
#include "pluginframework/ErrorManager.h"
#include "common/SystemMemory.h"
#include "tests/image/TiffReadBack.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/pixvane/TiffFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TestFiles.h"

// The stack conversion both ways as a batch step and as a single run: output names, what is
// kept and deleted, the metadata that travels, failures reported instead of empty results,
// existing files left untouched; and the crop operation's two slots.
namespace {

// Reads the members of "Images" by index. The list gets one entry per link whether or not that
// link reads as a frame, so its size alone does not prove the frames good. A file that does not
// open, or has no such group, gives an empty list.
QList<Image> framesOfDataFile(const QString& path)
{
    QList<Image> frames;
    HDF5MicroscopeManager manager;
    if (!manager.openDataFile(path, nsHDF5::Microscope))
        return frames;
    const hid_t group = manager.openGroup(QStringLiteral("Images"));
    H5G_info_t info;
    // info is filled by H5Gget_info, so the loop may use nlinks only after both checks have
    // passed.
    if (group >= 0 && H5Gget_info(group, &info) >= 0) {
        for (hsize_t i = 0; i < info.nlinks; ++i)
            frames.append(manager.readImage(group, int(i)));
    }
    // Group ids are closed before the file: by default HDF5 keeps a file open for as long as an
    // object in it is.
    if (group >= 0)
        H5Gclose(group);
    manager.closeFile();
    return frames;
}

using Errors = QList<QPair<QString, QString>>;

// The number of members of the group "Images", through the raw HDF5 API; -1 when the file
// or the group does not open.
int rawFrameCount(const QString& path)
{
    const hid_t file = H5Fopen(QFile::encodeName(path).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0)
        return -1;
    // Stays -1 unless the group's info is read, so that a missing group differs from an empty one,
    // which gives 0.
    int count = -1;
    const hid_t group = H5Gopen2(file, "Images", H5P_DEFAULT);
    H5G_info_t info;
    if (group >= 0 && H5Gget_info(group, &info) >= 0)
        count = int(info.nlinks);
    if (group >= 0)
        H5Gclose(group);
    H5Fclose(file);
    return count;
}

// The pages of a TIFF file, read with libtiff.
int rawPageCount(const QString& path)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return -1;
    // Follows the chain of page directories without decoding pixels, so this counts pages and says
    // nothing about their content.
    const int pages = int(TIFFNumberOfDirectories(tif));
    TIFFClose(tif);
    return pages;
}

// Turns the recorded sendErrorFile signals into (file, tag) pairs in the order sent. One
// comparison with a list then checks number, order and content together, and an empty list means
// nothing was reported.
Errors errorsOf(const QSignalSpy& spy)
{
    Errors out;
    for (const QList<QVariant>& args : spy)
        out.append({args.at(0).toString(), args.at(1).toString()});
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after every test and
// every data row. Slots ending in _data supply the rows of the test they are named after and are
// not tests themselves.
class TestConvertOperation : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void leadingStepKeepsItsInput();
    void trailingStepDeletesOnlyIntermediates_data();
    void trailingStepDeletesOnlyIntermediates();
    void stepsThatHaveNothingToDo();
    void outputNames_data();
    void outputNames();
    void existingFilesAreNeverReplaced();
    void unreadableInputsAreReported();
    void stacksConvertedInPartAreReported_data();
    void stacksConvertedInPartAreReported();
    void outputsThatCannotBeCreatedAreReported();
    void singleRunReportsPercentages();
    void cancel();
    void cropSlots();

private:
    QString path(const QString& name) const { return mDir->filePath(name); }
    QString writeTiff(const QString& name, int pages);
    QSharedPointer<Operation::FileMap> mapOf(const QStringList& inputs);

    // Replaced by init(), so path() is valid only from then until cleanup().
    QScopedPointer<QTemporaryDir> mDir;
    QScopedPointer<ScriptedPrompt> mPrompt;
};

void TestConvertOperation::init()
{
    // A new folder per data row matters: rows reuse names such as s.tif, and a leftover output
    // would make the next conversion pick a numbered name.
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
    mPrompt.reset(new ScriptedPrompt);
}

void TestConvertOperation::cleanup()
{
    // This path is set through a static call and outlives the test object's members. It is reset
    // here, and not at the end of the test that sets it, because a failed check leaves a test
    // early while cleanup() still runs.
    SystemMemory::setMeminfoPath(QString());
    mPrompt.reset();
    mDir.reset();
}

// Writes 6 x 4 frames whose values tell the pages apart: page 2 holds 200 to 223, timestamp "3000"
// and system timestamp "10:00:02.5". The seconds have one variable digit, so the pattern suits up
// to 10 pages. The name is relative to the test's folder, and the full path is returned.
QString TestConvertOperation::writeTiff(const QString& name, int pages)
{
    QList<Image> frames;
    for (int i = 0; i < pages; ++i)
        frames.append(stackFrame(6, 4, 100 * i, QString::number(1000 * (i + 1)), 1, 20, 3, 40,
                                 QStringLiteral("10:00:0%1.5").arg(i)));
    ImageProcessor writer;
    writer.saveImages(frames, path(name));
    return path(name);
}

// Lists the files that count as the batch's own inputs, each mapped to itself. A converting step
// that may delete what it consumed has to spare these; an empty map leaves its input unprotected.
QSharedPointer<Operation::FileMap> TestConvertOperation::mapOf(const QStringList& inputs)
{
    auto map = QSharedPointer<Operation::FileMap>::create();
    for (const QString& input : inputs)
        map->insert(input, input);
    return map;
}

void TestConvertOperation::leadingStepKeepsItsInput()
{
    const QString tif = writeTiff(QStringLiteral("a.tif"), 3);
    ConvertOperation op;
    // The state of a fresh operation, on which later tests build. They change direction and naming
    // through setOptions, whose first argument is toDataFile and second inputStep.
    QVERIFY(op.isLastInWorkflow());
    QVERIFY(op.keepsIntermediateFiles());
    QVERIFY(op.toDataFile() && op.inputStep());
    op.setFileMap(mapOf({tif}));
    QSignalSpy count(&op, &Operation::nbImages);
    QSignalSpy steps(&op, &Operation::concurrentProgress);
    QString file = tif;
    op.process(file);
    QCOMPARE(file, path(QStringLiteral("a.orvex")));
    QVERIFY(QFile::exists(tif));
    // The total is announced once, then each frame reports one step of 1, so the steps add up to
    // the announced 3.
    QCOMPARE(count.size(), 1);
    QCOMPARE(count.first().at(0).toInt(), 3);
    QCOMPARE(steps.size(), 3);
    QCOMPARE(steps.first().at(0).toString(), QStringLiteral("Convert Operation..."));
    QCOMPARE(steps.first().at(1).toInt(), 1);

    const QList<Image> frames = framesOfDataFile(file);
    QCOMPARE(frames.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(frames.at(i).getTimestamp(), QString::number(1000 * (i + 1)));
        QCOMPARE(frames.at(i).getSystemTimestamp(), QStringLiteral("10:00:0%1.5").arg(i));
        QCOMPARE(frames.at(i).getExposure(), 20);
        QCOMPARE(frames.at(i).getLedPower(), 40);
        // NORM_INF is the largest difference between two pixels, so 0 means that all of them
        // match.
        QCOMPARE(cv::norm(frames.at(i).getMat(), stackFrame(6, 4, 100 * i).getMat(), cv::NORM_INF), 0.0);
    }
}

void TestConvertOperation::trailingStepDeletesOnlyIntermediates_data()
{
    QTest::addColumn<bool>("batchInput");
    QTest::addColumn<bool>("kept");
    QTest::newRow("intermediate file") << false << false;
    QTest::newRow("batch input") << true << true;
}

// Converts a data file to TIFF as a later step. The two rows differ only in whether the file map
// names the data file, and that alone decides whether it survives.
void TestConvertOperation::trailingStepDeletesOnlyIntermediates()
{
    QFETCH(bool, batchInput);
    QFETCH(bool, kept);
    const QString data = path(QStringLiteral("b.orvex"));
    QVERIFY(writeDataFileStack(data, {stackFrame(5, 3, 1, "10", 0, 0, 0, 0, "s1"), stackFrame(7, 2, 9, "20")}));
    ConvertOperation op;
    op.setOptions(false, false);
    // A fresh operation keeps intermediate files, so this has to change before process() for the
    // first row to find its input gone.
    op.setSaveIntermediateFiles(QString());
    // other.tif is never written; the map only needs a name that differs from the data file.
    op.setFileMap(mapOf(batchInput ? QStringList{data} : QStringList{path(QStringLiteral("other.tif"))}));
    QString file = data;
    op.process(file);
    QCOMPARE(file, path(QStringLiteral("b_convert.tif")));
    QCOMPARE(QFile::exists(data), kept);

    const QVector<TiffPage> pages = readTiffStack(file);
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(0).description, QByteArray("SensorId: 0, Exposure: 0 ms, Gain: 0, Timestamp: 10 ms, "
                                                  "LedPower: 0 %, System timestamp: s1"));
    // Each page with its own frame's size and numbered in the stack.
    QCOMPARE(pages.at(1).width, 7u);
    QCOMPARE(pages.at(1).height, 2u);
    // Page numbers count from 0, so the second of two pages holds 1 with a total of 2.
    QCOMPARE(pages.at(1).pageNumber, quint16(1));
    QCOMPARE(pages.at(1).pageTotal, quint16(2));
    QCOMPARE(cv::norm(pages.at(1).pixels, stackFrame(7, 2, 9).getMat(), cv::NORM_INF), 0.0);
}

// An input already in the target format passes through: the same path comes back and no frame
// count is announced.
void TestConvertOperation::stepsThatHaveNothingToDo()
{
    const QString data = path(QStringLiteral("c.orvex"));
    QVERIFY(writeDataFileStack(data, {stackFrame(4, 4, 1)}));
    ConvertOperation leading;
    QSignalSpy count(&leading, &Operation::nbImages);
    QString file = data;
    leading.process(file);
    QCOMPARE(file, data);
    QCOMPARE(count.size(), 0);

    ConvertOperation trailing;
    trailing.setOptions(false, false);
    const QString tif = writeTiff(QStringLiteral("d.tif"), 1);
    QCOMPARE(trailing.dataFileToTiff(tif), tif);
    file = tif;
    trailing.process(file); // a TIFF is no data file: nothing to convert
    QCOMPARE(file, tif);
    // Just c.orvex and d.tif: neither step wrote an output or removed its input.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files).size(), 2);
}

// The name loses a lower-case .tif or .tiff, gains "_convert" unless this is the input step, then
// ".orvex". The match is case-sensitive, so s.TIF keeps its whole name and becomes
// s.TIF_convert.orvex. Only the file name changes: a folder that ends in .orvex stays as it is.
void TestConvertOperation::outputNames_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("inputStep");
    QTest::addColumn<QString>("output");
    QTest::newRow("leading .tif") << "s.tif" << true << "s.orvex";
    QTest::newRow("leading .tiff") << "s.tiff" << true << "s.orvex";
    QTest::newRow("user step .tif") << "s.tif" << false << "s_convert.orvex";
    QTest::newRow("capitals: whole name") << "s.TIF" << false << "s.TIF_convert.orvex";
    QTest::newRow("capitals, leading") << "s.TIF" << true << "s.TIF.orvex";
    QTest::newRow("folder named .orvex") << "run.orvex/s.tif" << true << "run.orvex/s.orvex";
}

void TestConvertOperation::outputNames()
{
    QFETCH(QString, input);
    QFETCH(bool, inputStep);
    QFETCH(QString, output);
    // Made before the input is written, because the last row places its file in this folder.
    QVERIFY(QDir(mDir->path()).mkpath(QStringLiteral("run.orvex")));
    const QString source = writeTiff(input, 2);
    ConvertOperation op;
    op.setOptions(true, inputStep);
    QString file = source;
    op.process(file);
    QCOMPARE(file, path(output));
    QCOMPARE(framesOfDataFile(file).size(), 2);
}

// a.tif and a.tiff both lead to a.orvex, which is already there. The first therefore becomes
// a_1.orvex, and the second finds that taken too and becomes a_2.orvex. Each change of name is
// reported under the input's path with the tag "renamed", although the conversion itself succeeds.
void TestConvertOperation::existingFilesAreNeverReplaced()
{
    const QString tif = writeTiff(QStringLiteral("a.tif"), 2);
    const QString tiff = writeTiff(QStringLiteral("a.tiff"), 1);
    QVERIFY(writeDataFileStack(path(QStringLiteral("a.orvex")), {stackFrame(3, 3, 7)}));
    // Comparing raw bytes also catches a rewrite that would leave the same frames in the file.
    const QByteArray before = readAll(path(QStringLiteral("a.orvex")));

    ConvertOperation op;
    QSignalSpy notices(&op, &Operation::sendErrorFile);
    QString first = tif;
    op.process(first);
    QString second = tiff;
    op.process(second);
    QCOMPARE(first, path(QStringLiteral("a_1.orvex")));
    QCOMPARE(second, path(QStringLiteral("a_2.orvex")));
    QCOMPARE(errorsOf(notices), (Errors{{tif, "renamed"}, {tiff, "renamed"}}));
    QCOMPARE(readAll(path(QStringLiteral("a.orvex"))), before);
    QCOMPARE(framesOfDataFile(first).size(), 2);
    QCOMPARE(framesOfDataFile(second).size(), 1);

    // The other direction too.
    QFile::copy(tif, path(QStringLiteral("a_1_convert.tif")));
    const QByteArray tiffBefore = readAll(path(QStringLiteral("a_1_convert.tif")));
    // a_1.orvex would become a_1_convert.tif, which the copy above occupies, so the number goes
    // after the suffix.
    ConvertOperation back;
    back.setOptions(false, false);
    QString out = first;
    back.process(out);
    QCOMPARE(out, path(QStringLiteral("a_1_convert_1.tif")));
    QCOMPARE(readAll(path(QStringLiteral("a_1_convert.tif"))), tiffBefore);
}

// Each input here fails before any frame is converted: the path comes back empty, one entry names
// the input and no output file remains.
void TestConvertOperation::unreadableInputsAreReported()
{
    // Not a TIFF.
    const QString bad = path(QStringLiteral("bad.tif"));
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("this is not a tiff");
    f.close();
    // Only pages of another layout.
    FixturePage eightBit;
    // These pages form a valid TIFF; it is the sample size that the conversion refuses.
    eightBit.bits = 8;
    const QString gray8 = path(QStringLiteral("gray8.tif"));
    QVERIFY(writeFixtureTiff(gray8, {eightBit, eightBit}));
    // A data file of another kind.
    HDF5Manager config;
    // A valid HDF5 file, but typed as a configuration and not as image data, so opening the file
    // is not enough to accept it.
    QVERIFY(config.createTypedFile(path(QStringLiteral("config.orvex")), nsHDF5::Microscope, nsHDF5::Configuration));
    config.writeFileAttributes(nsHDF5::Configuration, nsHDF5::Microscope);

    ConvertOperation op;
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = bad;
    op.process(file);
    QCOMPARE(file, QString());
    file = gray8;
    op.process(file);
    QCOMPARE(file, QString());
    QVERIFY(QFile::exists(gray8));

    ConvertOperation back;
    back.setOptions(false, false);
    // With this setting and an empty map, a successful step would be free to delete its input. The
    // check that config.orvex still exists therefore shows that the failure is what keeps it.
    back.setSaveIntermediateFiles(QString());
    back.setFileMap(mapOf({}));
    QSignalSpy backErrors(&back, &Operation::sendErrorFile);
    file = path(QStringLiteral("config.orvex"));
    back.process(file);
    QCOMPARE(file, QString());
    QVERIFY(QFile::exists(path(QStringLiteral("config.orvex")))); // not consumed by a failed step

    QCOMPARE(errorsOf(errors), (Errors{{bad, "read"}, {gray8, "read"}}));
    QCOMPARE(errorsOf(backErrors), (Errors{{path(QStringLiteral("config.orvex")), "read"}}));
    QVERIFY(!QFile::exists(path(QStringLiteral("bad.orvex"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("gray8.orvex"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("config_convert.tif"))));

    // Too large for the memory.
    const QString tif = writeTiff(QStringLiteral("big.tif"), 1);
    QFile meminfo(path(QStringLiteral("meminfo")));
    QVERIFY(meminfo.open(QIODevice::WriteOnly));
    // With 0 kB available even a single 6 x 4 page, 48 bytes of pixels, counts as too large.
    meminfo.write("MemAvailable: 0 kB\n");
    // Closing flushes QFile's buffer, so the text is on disk before the operation looks at it.
    meminfo.close();
    SystemMemory::setMeminfoPath(meminfo.fileName());
    // Drops the two "read" entries so that the last comparison sees this conversion alone.
    errors.clear();
    file = tif;
    op.process(file);
    QCOMPARE(file, QString());
    QCOMPARE(errorsOf(errors), (Errors{{tif, "big"}}));
}

void TestConvertOperation::stacksConvertedInPartAreReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("frames"); // frames in the result; 0: no result
    QTest::addColumn<QString>("tag");
    // Three pages give two frames: a page of another layout is skipped and reading goes on behind
    // it.
    QTest::newRow("foreign page in the middle") << "foreign" << 2 << "partial";
    QTest::newRow("cut after its first page") << "cut" << 1 << "partial";
    QTest::newRow("cut inside its first page") << "cut first" << 0 << "read";
    QTest::newRow("whole stack") << "whole" << 20 << "";
}

void TestConvertOperation::stacksConvertedInPartAreReported()
{
    // Stacks written with plain libtiff: 16-bit pages, one 8-bit page among them, or 20
    // pages cut short. Whatever the conversion leaves out is said in the batch log: the
    // pages read are kept and the file is "partial", or nothing usable remains and it is
    // "read" with no output left behind.
    QFETCH(QString, kind);
    QFETCH(int, frames);
    QFETCH(QString, tag);
    const QString tif = path(QStringLiteral("s.tif"));
    FixturePage page;
    page.width = 64;
    page.height = 64;
    if (kind == QLatin1String("foreign")) {
        FixturePage foreign = page;
        // Same width and height as its neighbours, so the sample size is the only reason to leave
        // this page out.
        foreign.bits = 8;
        QVERIFY(writeFixtureTiff(tif, {page, foreign, page}));
    } else {
        QVERIFY(writeFixtureTiff(tif, QVector<FixturePage>(20, page)));
        // A page has 64 x 64 x 2 = 8192 bytes of pixels, 20 pages 163840. Counting pixels alone, 7
        // % is about 11470 bytes, past the first page but inside the second, and 2 % is about
        // 3280, inside the first. Changing the page size or count moves these cuts.
        if (kind == QLatin1String("cut"))
            QVERIFY(truncateFile(tif, 0.07));
        else if (kind == QLatin1String("cut first"))
            QVERIFY(truncateFile(tif, 0.02));
    }

    ConvertOperation op;
    op.setFileMap(mapOf({tif}));
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = tif;
    op.process(file);
    QVERIFY(QFile::exists(tif));
    if (frames == 0) {
        QCOMPARE(file, QString());
        QVERIFY(!QFile::exists(path(QStringLiteral("s.orvex"))));
    } else {
        QCOMPARE(file, path(QStringLiteral("s.orvex")));
        QCOMPARE(rawFrameCount(file), frames);
    }
    QCOMPARE(errorsOf(errors), tag.isEmpty() ? Errors() : (Errors{{tif, tag}}));
    // The tag is a plain string, so this checks that ErrorManager has a text for it.
    QVERIFY(!ErrorManager::reasonText(QStringLiteral("partial")).isEmpty());

    // Back to TIFF from a data file with a member that is no frame: the frames go, the
    // file is "partial".
    if (kind != QLatin1String("whole"))
        return;
    // Does not depend on the row's data, so it runs for one row instead of four.
    const QString data = path(QStringLiteral("m.orvex"));
    QVERIFY(writeDataFileStack(data, {stackFrame(3, 3, 1), stackFrame(3, 3, 2)}));
    {
        const hid_t f = H5Fopen(QFile::encodeName(data).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(f >= 0);
        const hid_t images = H5Gopen2(f, "Images", H5P_DEFAULT);
        const hsize_t n = 3;
        const hid_t space = H5Screate_simple(1, &n, nullptr);
        // The name starts like a frame's and sorts after the numbered ones, but the member is a
        // row of three doubles. It cannot be told from a frame by its prefix alone.
        const hid_t d = H5Dcreate2(images, "Frame_zz_notes", H5T_NATIVE_DOUBLE, space, H5P_DEFAULT, H5P_DEFAULT,
                                   H5P_DEFAULT);
        QVERIFY(d >= 0);
        // All ids are released before the conversion, so the file is complete and no longer held
        // open here.
        H5Dclose(d);
        H5Sclose(space);
        H5Gclose(images);
        H5Fclose(f);
    }
    ConvertOperation back;
    back.setOptions(false, false);
    back.setSaveIntermediateFiles(QString());
    back.setFileMap(mapOf({data}));
    QSignalSpy backErrors(&back, &Operation::sendErrorFile);
    file = data;
    back.process(file);
    QCOMPARE(file, path(QStringLiteral("m_convert.tif")));
    // Three members in the group, two pages in the TIFF.
    QCOMPARE(rawPageCount(file), 2);
    QCOMPARE(errorsOf(backErrors), (Errors{{data, "partial"}}));
}

void TestConvertOperation::outputsThatCannotBeCreatedAreReported()
{
    // File names near the system's limit: the input's name is allowed, the output's (with
    // its suffix) is too long to be created.
    const QString stem = path(QString(245, QLatin1Char('n')));
    const QString tif = writeTiff(QFileInfo(stem + QStringLiteral(".tif")).fileName(), 2);
    QVERIFY(QFile::exists(tif));
    ConvertOperation op;
    // The input step would leave out "_convert" and end at 251 characters, short enough to be
    // created, so that flag has to be false.
    op.setOptions(true, false);
    op.setFileMap(mapOf({tif}));
    QSignalSpy errors(&op, &Operation::sendErrorFile);
    QString file = tif;
    op.process(file);
    QCOMPARE(file, QString());
    QCOMPARE(errorsOf(errors), (Errors{{tif, "unsaved"}}));

    const QString data = stem + QStringLiteral(".orvex");
    QVERIFY(writeDataFileStack(data, {stackFrame(3, 3, 1)}));
    ConvertOperation back;
    back.setOptions(false, false);
    back.setSaveIntermediateFiles(QString());
    back.setFileMap(mapOf({}));
    QSignalSpy backErrors(&back, &Operation::sendErrorFile);
    file = data;
    back.process(file);
    // Unlike the other direction, which clears the path, this one hands the data file on. The
    // settings above would allow its deletion, so a failed write must be what prevents it.
    QCOMPARE(file, data); // the data file stays the result, and is kept
    QVERIFY(QFile::exists(data));
    QCOMPARE(errorsOf(backErrors), (Errors{{data, "unsaved"}}));
    // The two inputs and nothing else: neither attempt left a partial output.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::Files).size(), 2);
}

// With a single data set the operation reports through reportProgress and sends none of the
// batch's concurrent steps.
void TestConvertOperation::singleRunReportsPercentages()
{
    const QString tif = writeTiff(QStringLiteral("r.tif"), 10);
    ConvertOperation op;
    op.setSingleDataSet(true);
    QSignalSpy progress(&op, &Operation::reportProgress);
    QSignalSpy steps(&op, &Operation::concurrentProgress);
    operationData data;
    data.filePath = tif;
    op.run(data);
    QCOMPARE(data.filePath, path(QStringLiteral("r.orvex")));
    QCOMPARE(steps.size(), 0);
    QCOMPARE(progress.size(), 10);
    QCOMPARE(progress.first().at(0).toString(), QStringLiteral("<b>Converting:</b>..."));
    // One report per page, and the last is 90 and not 100: this fits index * 100 / count, with
    // index 9 of 10.
    QCOMPARE(progress.last().at(1).toInt(), 90);

    // Without a file or frames, run() has nothing to convert and leaves the path empty.
    operationData none;
    op.run(none);
    QCOMPARE(none.filePath, QString());
}

// The cancel comes before process(), which must honour it and not start afresh. Towards a data
// file the path is cleared; towards TIFF the input path is returned.
void TestConvertOperation::cancel()
{
    const QString tif = writeTiff(QStringLiteral("k.tif"), 3);
    ConvertOperation op;
    op.setOptions(true, false);
    op.cancel();
    // Created after cancel(), so the message checked below comes from process() and not from the
    // cancel call.
    QSignalSpy progress(&op, &Operation::reportProgress);
    QString file = tif;
    op.process(file);
    QCOMPARE(file, QString());
    QVERIFY(QFile::exists(tif));
    QCOMPARE(progress.last().at(0).toString(), QStringLiteral("Canceling..."));
    // The output reserved for it does not stay behind.
    QVERIFY(!QFile::exists(path(QStringLiteral("k_convert.orvex"))));

    QVERIFY(writeDataFileStack(path(QStringLiteral("k2.orvex")), {stackFrame(3, 3, 1)}));
    ConvertOperation back;
    back.setOptions(false, false);
    // Again the settings would permit deleting the input, so its survival is due to the cancel.
    back.setSaveIntermediateFiles(QString());
    back.setFileMap(mapOf({}));
    back.cancel();
    file = path(QStringLiteral("k2.orvex"));
    back.process(file);
    QCOMPARE(file, path(QStringLiteral("k2.orvex"))); // the input, kept
    QVERIFY(QFile::exists(file));
    QVERIFY(!QFile::exists(path(QStringLiteral("k2_convert.tif"))));
}

void TestConvertOperation::cropSlots()
{
    const QString tif = writeTiff(QStringLiteral("crop.tif"), 2);
    CropOperation op;
    mPrompt->queuePath(tif);
    op.chooseCropFrame();
    // cv::Size is width, then height, matching the 6 x 4 frames of writeTiff.
    QCOMPARE(op.currentImage().getMat().size(), cv::Size(6, 4));
    QCOMPARE(mPrompt->asked().last().title, QStringLiteral("Load file to choose crop frame"));
    QCOMPARE(mPrompt->asked().last().text, QStringLiteral("Image files (*.tif *.tiff *.orvex)"));
    // No path is queued this time, which stands for a dismissed dialog. The image from the first
    // call must not remain.
    op.chooseCropFrame(); // cancelled
    QVERIFY(op.currentImage().getMat().empty());

    Contour roi;
    // Both corner columns and rows belong to the region: 3 to 10 is 8 wide and 4 to 9 is 6 high,
    // hence QRect(3, 4, 8, 6).
    roi.setPoints({{3, 4}, {10, 4}, {10, 9}, {3, 9}});
    // Called by name, so the slot need not be public; the result is false if no slot matches this
    // name and argument type. Within one thread the call is direct, so cropRect() can be read at
    // once.
    QVERIFY(QMetaObject::invokeMethod(&op, "setCropRect", Q_ARG(Contour, roi)));
    QCOMPARE(op.cropRect(), QRect(3, 4, 8, 6));
}

// The class is declared in a .cpp file, so moc's output for it has to be included below; without
// it the members that Q_OBJECT declares would have no definition.
QTEST_MAIN(TestConvertOperation)
#include "test_convertoperation.moc"
