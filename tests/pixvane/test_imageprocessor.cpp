/*
 * Checks an image-stack worker by giving it small stacks and comparing what comes out. Input files
 * are written either by the worker itself or by fixture helpers, the latter to get pages the
 * worker's own save would not make. Results arrive as signals, so a test attaches its signal spies
 * before the call whose emissions it wants to count, then reads frames, progress and skip reasons
 * from the recorded arguments. Saved files are also read by separate readers, so that an error
 * shared by the worker's save and load would still show. The files live in a temporary directory
 * that is replaced for each test.
 */
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <tiffio.h>

#include "plugins/Pixvane/core/ImageProcessor.h"
#include "common/SystemMemory.h"
#include "tests/image/TiffReadBack.h"
#include "tests/pixvane/StackFixtures.h"
#include "tests/pixvane/TiffFixtures.h"
#include "tests/support/ScriptedPrompt.h"

// The image analyzer's worker: TIFF stacks written and read back (page format, metadata
// fallbacks, malformed pages), data-file stacks opened virtually, the load and save routes.
// The worker runs on the test's thread here; its jobs are called as the queue would.
namespace {

using Progress = QList<QPair<QString, int>>;

// Flattens the recorded emissions into (text, percent) pairs in the order they were sent, so a
// whole sequence can be compared at once. The spied signal must carry a string first and an
// integer second.
Progress progressOf(const QSignalSpy& spy)
{
    Progress out;
    for (const QList<QVariant>& args : spy)
        out.append({args.at(0).toString(), args.at(1).toInt()});
    return out;
}

// Takes the list from the newest emission only. It is empty both when nothing was emitted and when
// an empty list was emitted, so tests that expect no frames also check the spy's size.
QList<Image> loadedFrames(const QSignalSpy& spy)
{
    return spy.isEmpty() ? QList<Image>() : spy.last().at(0).value<QList<Image>>();
}

const QString kDescription =
    QStringLiteral("SensorId: %0, Exposure: %1 ms, Gain: %2, Timestamp: %3 ms, LedPower: %4 %, System timestamp: %5");

// Builds the expected page text from the frame's getters, without using the worker. The
// replacements run one after another over the whole text, so a value that itself contained a later
// placeholder such as "%5" would be altered too; the frames used here hold none.
QByteArray descriptionOf(const Image& f)
{
    QString text = kDescription;
    text.replace(QLatin1String("%0"), QString::number(f.getSensorId()))
        .replace(QLatin1String("%1"), QString::number(f.getExposure()))
        .replace(QLatin1String("%2"), QString::number(f.getGain()))
        .replace(QLatin1String("%3"), f.getTimestamp())
        .replace(QLatin1String("%4"), QString::number(f.getLedPower()))
        .replace(QLatin1String("%5"), f.getSystemTimestamp());
    return text.toUtf8();
}

} // namespace

// Qt Test runs the private slots as tests, except for init and cleanup, which it calls around each
// test and each data row, and the slot ending in _data, which fills the table for the slot of the
// same name.
class TestImageProcessor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void tiffRoundTrip();
    void descriptionParts_data();
    void descriptionParts();
    void privateTagsFallback();
    void malformedPages();
    void unopenableAndLoopingStacksAreReported();
    void framesOfOtherSizesKeepTheirSize();
    void routes();
    void twoColourGroups();
    void savingEmptyLists();
    void savingVirtuallyLoadedStacks();
    void stackTooLargeForMemoryIsNotRead();
    void cancelWhileReading();

private:
    // Usable only between init and cleanup, because mDir is null outside them.
    QString path(const char* name) const { return mDir->filePath(QLatin1String(name)); }

    // Held by pointer so that each test can get a new directory; resetting it deletes the old one
    // with its files.
    QScopedPointer<QTemporaryDir> mDir;
    QScopedPointer<ScriptedPrompt> mPrompt;
};

// A failed check here makes Qt Test skip the test function, so no test runs without a valid
// directory.
void TestImageProcessor::init()
{
    mDir.reset(new QTemporaryDir);
    QVERIFY(mDir->isValid());
    mPrompt.reset(new ScriptedPrompt);
}

// Runs even when a test returned early on a failed check, which is why shared state is put back
// here and not at the end of the test.
void TestImageProcessor::cleanup()
{
    // The path is static and outlives the worker. Left as stackTooLargeForMemoryIsNotRead sets it,
    // it would name a file in a deleted directory during the tests that follow.
    SystemMemory::setMeminfoPath(QString());
    mPrompt.reset();
    mDir.reset();
}

void TestImageProcessor::tiffRoundTrip()
{
    // After the timestamp come sensor id, exposure, gain, LED power and system timestamp. The
    // three timestamps are a whole number, a fraction and another whole number, because the
    // fraction does not survive the way back; the last frame covers zeros and an empty system
    // time.
    const QList<Image> frames{
        stackFrame(6, 5, 100, QStringLiteral("12"), 1, 20, 3, 40, QStringLiteral("10:00:00.125")),
        stackFrame(6, 5, 200, QStringLiteral("12.5"), 2, 21, 4, 41, QStringLiteral("10:00:00.250")),
        stackFrame(6, 5, 65000, QStringLiteral("300"), 0, 0, 0, 0, QString()),
    };
    ImageProcessor worker;
    // The worker class has a reportProgress of its own beside the one in its base class. They are
    // separate signals, and a spy on one does not record the other, so each needs its own spy.
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);
    QSignalSpy base(&worker, &AbstractProcessor::reportProgress);
    const QString file = path("a.tif");
    worker.saveImages(frames, file);
    QCOMPARE(progressOf(own).last(), qMakePair(QStringLiteral("Done"), 100));
    // Two of three pages are 200 / 3 = 66.67 percent, reported as 66.
    QVERIFY(progressOf(own).contains(qMakePair(QStringLiteral("Saving images..."), 66)));
    QCOMPARE(progressOf(base), (Progress{{"Saving images...", 0}, {"Saving images...", 100}}));
    QVERIFY(!worker.isBusy());

    // Read back with libtiff alone.
    const QVector<TiffPage> pages = readTiffStack(file);
    QCOMPARE(pages.size(), 3);
    // Opened a second time only to ask libtiff for its default strip height, which depends on the
    // size and format of the current page. All pages are 6 by 5 here, so the first page's answer
    // holds for each of them.
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    QVERIFY(tif);
    for (int i = 0; i < 3; ++i) {
        const TiffPage& p = pages.at(i);
        QCOMPARE(p.description, descriptionOf(frames.at(i)));
        QCOMPARE(p.width, 6u);
        QCOMPARE(p.height, 5u);
        QCOMPARE(p.samplesPerPixel, quint16(1));
        QCOMPARE(p.bitsPerSample, quint16(16));
        QCOMPARE(p.orientation, quint16(ORIENTATION_TOPLEFT));
        QCOMPARE(p.planarConfig, quint16(PLANARCONFIG_CONTIG));
        QCOMPARE(p.photometric, quint16(PHOTOMETRIC_MINISBLACK));
        QCOMPARE(p.rowsPerStrip, TIFFDefaultStripSize(tif, 0));
        QVERIFY(p.hasSubfileType);
        QCOMPARE(p.subfileType, quint32(FILETYPE_PAGE));
        QVERIFY(p.hasPageNumber);
        QCOMPARE(p.pageNumber, quint16(i));
        QCOMPARE(p.pageTotal, quint16(3));
        QCOMPARE(p.compression, quint16(COMPRESSION_NONE));
        // The infinity norm is the largest difference of any pixel, so 0 means that the pixels are
        // identical.
        QCOMPARE(cv::norm(p.pixels, frames.at(i).getMat(), cv::NORM_INF), 0.0);
    }
    TIFFClose(tif);
    // The loop compares against text made from the getters; this literal also ties that text to
    // the numbers passed to stackFrame.
    QCOMPARE(pages.at(0).description,
             QByteArray("SensorId: 1, Exposure: 20 ms, Gain: 3, Timestamp: 12 ms, LedPower: 40 %, "
                        "System timestamp: 10:00:00.125"));

    // And through the worker.
    QSignalSpy loaded(&worker, &ImageProcessor::finishedLoading);
    worker.loadImages(file);
    QCOMPARE(loaded.size(), 1);
    const QList<Image> back = loadedFrames(loaded);
    QCOMPARE(back.size(), 3);
    // "12.5" is written to the file as it stands but comes back as "0", so the expected stamps are
    // listed here and not taken from the frames.
    const QStringList stamps{"12", "0", "300"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(cv::norm(back.at(i).getMat(), frames.at(i).getMat(), cv::NORM_INF), 0.0);
        QCOMPARE(back.at(i).getWidth(), 6);
        QCOMPARE(back.at(i).getHeight(), 5);
        QCOMPARE(back.at(i).getSensorId(), frames.at(i).getSensorId());
        QCOMPARE(back.at(i).getExposure(), frames.at(i).getExposure());
        QCOMPARE(back.at(i).getGain(), frames.at(i).getGain());
        QCOMPARE(back.at(i).getLedPower(), frames.at(i).getLedPower());
        QCOMPARE(back.at(i).getSystemTimestamp(), frames.at(i).getSystemTimestamp());
        QCOMPARE(back.at(i).getTimestamp(), stamps.at(i));
    }
}

void TestImageProcessor::descriptionParts_data()
{
    // QFETCH and QTEST find columns by name and check the type, so names and types here must match
    // those in descriptionParts. A key missing from the description is expected as 0 or as empty
    // text.
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("sensor");
    QTest::addColumn<int>("exposure");
    QTest::addColumn<int>("gain");
    QTest::addColumn<int>("led");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("system");
    // A number with a fraction is not cut to its whole part: 12.5 gives 0, not 12.
    QTest::newRow("fraction gives 0") << "Exposure: 12.5 ms, Gain: 2" << 0 << 0 << 2 << 0 << "" << "";
    QTest::newRow("lower-case key ignored") << "exposure: 20 ms, Gain: 2" << 0 << 0 << 2 << 0 << "" << "";
    QTest::newRow("negative numbers") << "SensorId: -1, LedPower: -5" << -1 << 0 << 0 << -5 << "" << "";
    // Case matters for the exposure key in the row above, but not for the timestamp key.
    QTest::newRow("timestamp in any case") << "TIMESTAMP: 77 ms, Gain: 1" << 0 << 0 << 1 << 0 << "77" << "";
    // The value itself contains a colon and must be kept whole. The plain timestamp stays empty,
    // so "System timestamp" must not be taken for "Timestamp".
    QTest::newRow("system timestamp text") << "Gain: 1, System timestamp: 2024-01-02 10:00" << 0 << 0 << 1 << 0 << ""
                                           << "2024-01-02 10:00";
    QTest::newRow("no digits") << "SensorId: none, Gain: x" << 0 << 0 << 0 << 0 << "" << "";
    // "1.5e3" gives neither 1 nor 1500. The 9 shows that a number without a unit at the end of the
    // text is still read.
    QTest::newRow("exponent gives 0") << "Gain: 1.5e3, Exposure: 9" << 0 << 9 << 0 << 0 << "" << "";
    // A camera-photometry page: no timestamp (not "0"), its time in the system timestamp.
    QTest::newRow("empty timestamp") << "SensorId: 0, Exposure: 10 ms, Gain: 1, Timestamp:  ms, LedPower: 0 %, System timestamp: 0.025"
                                     << 0 << 10 << 1 << 0 << "" << "0.025";
}

void TestImageProcessor::descriptionParts()
{
    QFETCH(QString, description);
    Image frame;
    // Fills the frame in place, so fields whose key is absent keep what a new Image holds.
    ImageProcessor::parseDescription(description, frame);
    QTEST(frame.getSensorId(), "sensor");
    QTEST(frame.getExposure(), "exposure");
    QTEST(frame.getGain(), "gain");
    QTEST(frame.getLedPower(), "led");
    QTEST(frame.getTimestamp(), "stamp");
    QTEST(frame.getSystemTimestamp(), "system");
}

void TestImageProcessor::privateTagsFallback()
{
    FixturePage tagged;
    tagged.hasPrivateTags = true;
    tagged.exposure = 33;
    tagged.gain = 4;
    tagged.timestamp = "1500";
    tagged.sensorId = 2;
    tagged.ledPower = 60;
    FixturePage noComma = tagged;
    // Text without a comma is not taken as metadata, so the tags are used. The different exposure,
    // 44, shows that the values come from this page's tags and not from the page before.
    noComma.description = "made by another program";
    noComma.exposure = 44;
    FixturePage bare; // neither description nor tags
    FixturePage described = tagged; // the description wins
    described.description = "SensorId: 7, Exposure: 8 ms";
    const QString file = path("other.tif");
    QVERIFY(writeFixtureTiff(file, {tagged, noComma, bare, described}));

    ImageProcessor worker;
    QSignalSpy loaded(&worker, &ImageProcessor::finishedLoading);
    worker.loadImages(file);
    const QList<Image> frames = loadedFrames(loaded);
    QCOMPARE(frames.size(), 4);
    QCOMPARE(frames.at(0).getExposure(), 33);
    QCOMPARE(frames.at(0).getGain(), 4);
    QCOMPARE(frames.at(0).getTimestamp(), QStringLiteral("1500"));
    QCOMPARE(frames.at(0).getSensorId(), 2);
    QCOMPARE(frames.at(0).getLedPower(), 60);
    QCOMPARE(frames.at(1).getExposure(), 44);
    // A page without any metadata is still loaded, with zeros and empty texts, and nothing carries
    // over from the pages before it.
    QCOMPARE(frames.at(2).getExposure(), 0);
    QCOMPARE(frames.at(2).getTimestamp(), QString());
    QCOMPARE(frames.at(2).getSystemTimestamp(), QString());
    QCOMPARE(frames.at(3).getSensorId(), 7);
    QCOMPARE(frames.at(3).getExposure(), 8);
    // The page's tag says 4, but the two sources are not mixed: once the description is used, a
    // key it lacks stays at 0.
    QCOMPARE(frames.at(3).getGain(), 0);
}

void TestImageProcessor::malformedPages()
{
    FixturePage first;
    FixturePage growing;
    // Larger than the first page, so a buffer sized from page one would be too small.
    growing.width = 64;
    growing.height = 48;
    growing.firstValue = 5;
    FixturePage eightBit;
    eightBit.bits = 8;
    eightBit.width = 200;
    FixturePage rgb;
    rgb.samples = 3;
    rgb.width = 100;
    // Claims 64 rows, but only 10 are written.
    FixturePage cut;
    cut.width = 128;
    cut.height = 64;
    cut.rowsWritten = 10;
    const QString file = path("malformed.tif");
    // Pages 1, 2 and 6 are to be kept, and 3, 4 and 5 skipped. The good page at the end shows that
    // reading goes on after a bad one.
    QVERIFY(writeFixtureTiff(file, {first, growing, eightBit, rgb, cut, first}));

    ImageProcessor worker;
    QSignalSpy loaded(&worker, &ImageProcessor::finishedLoading);
    QSignalSpy skipped(&worker, &ImageProcessor::pagesSkipped);
    worker.loadImages(file);
    const QList<Image> frames = loadedFrames(loaded);
    QCOMPARE(frames.size(), 3);
    QCOMPARE(frames.at(0).getMat().size(), cv::Size(4, 3));
    QCOMPARE(frames.at(1).getMat().size(), cv::Size(64, 48));
    QCOMPARE(cv::norm(frames.at(1).getMat(), fixturePixels(growing), cv::NORM_INF), 0.0);
    QCOMPARE(frames.at(2).getMat().size(), cv::Size(4, 3));
    // One signal covers the whole load, with a reason for each skipped page in its second
    // argument. The reasons number pages from 1 and by their place in the file, so index 2 of the
    // list speaks of page 5.
    QCOMPARE(skipped.size(), 1);
    const QStringList reasons = skipped.first().at(1).toStringList();
    QCOMPARE(reasons.size(), 3);
    QVERIFY(reasons.at(0).startsWith(QLatin1String("Page 3:")));
    QVERIFY(reasons.at(2).startsWith(QLatin1String("Page 5:")));

    // A file cut in the middle of its pages: what is there is read, nothing past the end.
    const QString truncated = path("truncated.tif");
    FixturePage big;
    big.width = 256;
    big.height = 256;
    QVERIFY(writeFixtureTiff(truncated, {big, big, big}));
    // Half the file has room for the pixels of about one and a half pages, so no more than one
    // page can be complete.
    QVERIFY(truncateFile(truncated, 0.5));
    // Emptied so that the size check below counts only the next load.
    loaded.clear();
    worker.loadImages(truncated);
    QCOMPARE(loaded.size(), 1);
    QVERIFY(loadedFrames(loaded).size() <= 1);

    // Not a TIFF at all: an empty list.
    const QString text = path("text.tif");
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The length is given because the text contains a zero byte; without it the write would stop
    // after "II*". Those first four bytes are a valid little-endian TIFF start, and the following
    // "garb" is then taken as the offset of the first page, far beyond the 11 bytes of the file.
    f.write("II*\0garbage", 11);
    f.close();
    loaded.clear();
    worker.loadImages(text);
    QCOMPARE(loaded.size(), 1);
    QVERIFY(loadedFrames(loaded).isEmpty());
}

// A file libtiff cannot open gave nothing and no word; a stack whose last page names an
// earlier page as the next gave its pages as a whole stack. Both are said now.
void TestImageProcessor::unopenableAndLoopingStacksAreReported()
{
    ImageProcessor worker;
    QSignalSpy loaded(&worker, &ImageProcessor::finishedLoading);
    QSignalSpy skipped(&worker, &ImageProcessor::pagesSkipped);
    const QString text = path("unopenable.tif");
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("II*\0garbage", 11);
    f.close();
    worker.loadImages(text);
    QCOMPARE(loaded.size(), 1);
    QVERIFY(loadedFrames(loaded).isEmpty());
    QCOMPARE(skipped.size(), 1);
    QVERIFY2(skipped.first().at(1).toStringList().join(' ').contains(QLatin1String("cannot be opened as a TIFF file")),
             qPrintable(skipped.first().at(1).toStringList().join(' ')));

    // Three pages; the third's next-page pointer is set to the second page.
    const QString looping = path("looping.tif");
    FixturePage page;
    QVERIFY(writeFixtureTiff(looping, {page, page, page}));
    QList<quint64> offsets;
    {
        // Opening already reads the first page's directory, so each offset is noted before moving
        // on. The file is closed again before its bytes are changed.
        TIFF* tif = TIFFOpen(QFile::encodeName(looping).constData(), "r");
        QVERIFY(tif);
        do
            offsets << TIFFCurrentDirOffset(tif);
        while (TIFFReadDirectory(tif));
        TIFFClose(tif);
    }
    QCOMPARE(offsets.size(), 3);
    QFile file(looping);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // The patch below writes the low byte first, which is right only for a little-endian file.
    QCOMPARE(bytes.left(2), QByteArray("II"));
    const int last = int(offsets.at(2));
    // A classic TIFF directory is a 2-byte entry count, 12 bytes per entry and then a 4-byte
    // offset of the next directory. With 10 entries that offset would start at last + 2 + 120.
    const int entries = quint8(bytes.at(last)) | quint8(bytes.at(last + 1)) << 8;
    const quint32 second = quint32(offsets.at(1));
    // Writes the offset low byte first: 0x1234 becomes 34 12 00 00. The third page then leads back
    // to the second instead of ending the list.
    for (int i = 0; i < 4; ++i)
        bytes[last + 2 + 12 * entries + i] = char((second >> (8 * i)) & 0xFF);
    // Reading moved the position to the end, so without this the bytes would be appended. The
    // length is unchanged, so the write covers the whole file.
    file.seek(0);
    file.write(bytes);
    file.close();
    loaded.clear();
    skipped.clear();
    worker.loadImages(looping);
    QCOMPARE(loaded.size(), 1);
    // Each page is delivered once and the loop is not followed; the damage is reported beside the
    // frames, not in place of them.
    QCOMPARE(loadedFrames(loaded).size(), 3);
    QCOMPARE(skipped.size(), 1);
    QVERIFY2(skipped.first().at(1).toStringList().join(' ').contains(QLatin1String("page list is damaged")),
             qPrintable(skipped.first().at(1).toStringList().join(' ')));
}

void TestImageProcessor::framesOfOtherSizesKeepTheirSize()
{
    // An 8-bit frame in third place, which the save leaves out while still writing the 16-bit
    // frame after it.
    Image eightBit;
    eightBit.setMat(cv::Mat(3, 3, CV_8UC1, cv::Scalar(9)));
    const QList<Image> frames{stackFrame(4, 3, 1), stackFrame(10, 8, 2), eightBit, stackFrame(2, 2, 3)};
    ImageProcessor worker;
    const QString file = path("sizes.tif");
    worker.saveImages(frames, file);
    const QVector<TiffPage> pages = readTiffStack(file);
    QCOMPARE(pages.size(), 3);
    QCOMPARE(pages.at(1).width, 10u);
    QCOMPARE(pages.at(1).height, 8u);
    QCOMPARE(cv::norm(pages.at(1).pixels, frames.at(1).getMat(), cv::NORM_INF), 0.0);
    // The fourth frame becomes page index 2 of 3: number and total count the pages written, not
    // positions in the list.
    QCOMPARE(pages.at(2).pageNumber, quint16(2));
    QCOMPARE(pages.at(2).pageTotal, quint16(3));
}

void TestImageProcessor::routes()
{
    const QList<Image> frames{stackFrame(4, 3, 1, "1000"), stackFrame(4, 3, 2, "2000"), stackFrame(4, 3, 3, "3000")};
    ImageProcessor worker;
    worker.saveImages(frames, path("x.tif"));
    // TIFF content under another suffix. It loads as a TIFF, since only the data-file suffix leads
    // to virtual opening.
    QVERIFY(QFile::copy(path("x.tif"), path("x.h5")));
    QVERIFY(writeDataFileStack(path("x.orvex"), frames));

    QSignalSpy loaded(&worker, &ImageProcessor::finishedLoading);
    QSignalSpy virtualLoaded(&worker, &ImageProcessor::finishedVirtualLoading);
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);
    worker.loadImages(path("x.h5"));
    QCOMPARE(loadedFrames(loaded).size(), 3);
    QCOMPARE(virtualLoaded.size(), 0);

    worker.loadImages(path("x.orvex"));
    // Still the one emission from the .h5 load: a data file answers through finishedVirtualLoading
    // instead.
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(virtualLoaded.size(), 1);
    // Only the first frame is sent, together with the stack's count of 3. The others are fetched
    // by index.
    const QList<Image> first = virtualLoaded.first().at(0).value<QList<Image>>();
    QCOMPARE(first.size(), 1);
    QCOMPARE(virtualLoaded.first().at(1).toInt(), 3);
    QCOMPARE(first.first().getTimestamp(), QStringLiteral("1000"));
    // The spy also holds the reports of the earlier TIFF load, so only the last two are compared.
    QCOMPARE(progressOf(own).mid(progressOf(own).size() - 2),
             (Progress{{"Currently loading images, be patient!", -1}, {"Loading done", 100}}));

    QSignalSpy frame(&worker, &ImageProcessor::finishedImageVirtualLoading);
    // With three frames the valid indexes are 0 to 2. Just outside them accessFrameAtIndex emits
    // nothing, while frameAt returns an image without pixels.
    worker.accessFrameAtIndex(-1);
    worker.accessFrameAtIndex(3);
    QCOMPARE(frame.size(), 0);
    worker.accessFrameAtIndex(2);
    QCOMPARE(frame.size(), 1);
    QCOMPARE(frame.first().at(0).value<Image>().getTimestamp(), QStringLiteral("3000"));
    QCOMPARE(worker.frameAt(3).getMat().empty(), true);

    // A TIFF path is not opened virtually.
    virtualLoaded.clear();
    worker.loadImagesAsVirtual(path("x.tif"));
    QCOMPARE(virtualLoaded.size(), 0);

    // The data-file test is the file name's suffix.
    QVERIFY(ImageProcessor::isDataFile(QStringLiteral("/d/run.tif/a.orvex")));
    QVERIFY(!ImageProcessor::isDataFile(QStringLiteral("/d/run.orvex/a.tif")));
    QVERIFY(!ImageProcessor::isDataFile(QStringLiteral("/d/a.h5")));
}

void TestImageProcessor::twoColourGroups()
{
    const QString file = path("two.orvex");
    // The groups differ in length and timestamps, so the checks below can tell which one was
    // opened: Red has 2 frames from "10", Green has 3 from "30".
    QVERIFY(writeTwoColourStack(file, {"Red", "Green"},
                                {{stackFrame(4, 3, 1, "10"), stackFrame(4, 3, 1, "20")},
                                 {stackFrame(4, 3, 7, "30"), stackFrame(4, 3, 7, "40"), stackFrame(4, 3, 7, "50")}}));
    ImageProcessor worker;
    QVERIFY(worker.openDataFile(file));
    QVERIFY(!worker.openDataFile(path("missing.orvex")));

    QSignalSpy virtualLoaded(&worker, &ImageProcessor::finishedVirtualLoading);
    // Groups by name: "Green" before "Red".
    worker.loadMultiImages(file, true);
    QCOMPARE(virtualLoaded.size(), 1);
    QCOMPARE(virtualLoaded.last().at(1).toInt(), 3);
    QCOMPARE(virtualLoaded.last().at(0).value<QList<Image>>().first().getTimestamp(), QStringLiteral("30"));
    worker.loadMultiImages(file, false);
    QCOMPARE(virtualLoaded.size(), 2);
    QCOMPARE(virtualLoaded.last().at(1).toInt(), 2);
    // frameAt follows the group loaded last: index 1 is now Red's "20", where Green would give
    // "40".
    QCOMPARE(worker.frameAt(1).getTimestamp(), QStringLiteral("20"));
}

void TestImageProcessor::savingEmptyLists()
{
    ImageProcessor worker;
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);
    QSignalSpy base(&worker, &AbstractProcessor::reportProgress);
    // An empty list makes no TIFF and sends no progress, unlike the data file below, which is
    // created with no images in it.
    worker.saveImages({}, path("a.tif"));
    QVERIFY(!QFile::exists(path("a.tif")));
    QCOMPARE(own.size() + base.size(), 0);

    worker.saveImages({}, path("a.orvex"));
    QCOMPARE(progressOf(base), (Progress{{"Saving done..", 100}}));
    // The exact comparison holds because the TIFF attempt above left both spies empty.
    QCOMPARE(progressOf(own), (Progress{{"Done", 100}}));
    HDF5MicroscopeManager reader;
    QVERIFY(reader.openDataFile(path("a.orvex"), nsHDF5::Microscope));
    QCOMPARE(reader.getImageCount(), 0);
}

void TestImageProcessor::savingVirtuallyLoadedStacks()
{
    // Two sizes, so a save that gave each page the first frame's size would be noticed.
    const QList<Image> frames{stackFrame(4, 3, 1, "1000"), stackFrame(5, 4, 2, "2000")};
    QVERIFY(writeDataFileStack(path("v.orvex"), frames));
    ImageProcessor worker;
    // Must come before the saves, which take only a target path and get their frames from the
    // stack opened here.
    worker.loadImagesAsVirtual(path("v.orvex"));
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);

    worker.saveImagesVirtuallyLoaded(path("copy.orvex"));
    QCOMPARE(progressOf(own).last(), qMakePair(QStringLiteral("Done"), 100));
    HDF5MicroscopeManager reader;
    QVERIFY(reader.openDataFile(path("copy.orvex"), nsHDF5::Microscope));
    QCOMPARE(reader.getImageCount(), 2);

    // Saving again from the same opened stack shows that the first save did not use it up or close
    // it.
    worker.saveImagesVirtuallyLoaded(path("copy.tif"));
    const QVector<TiffPage> pages = readTiffStack(path("copy.tif"));
    QCOMPARE(pages.size(), 2);
    QCOMPARE(pages.at(1).width, 5u);
    QCOMPARE(pages.at(1).height, 4u);
    QCOMPARE(cv::norm(pages.at(1).pixels, frames.at(1).getMat(), cv::NORM_INF), 0.0);
    QVERIFY(pages.at(1).description.contains("Timestamp: 2000 ms"));
}

void TestImageProcessor::stackTooLargeForMemoryIsNotRead()
{
    ImageProcessor worker;
    // Saved before the memory file is swapped, so that only the load meets the shortage.
    worker.saveImages({stackFrame(4, 3, 1)}, path("s.tif"));
    QFile meminfo(path("meminfo"));
    QVERIFY(meminfo.open(QIODevice::WriteOnly));
    // Written in the form of Linux's /proc/meminfo. With 0 kB available even this one frame of 4
    // by 3 pixels is too large.
    meminfo.write("MemTotal: 1000 kB\nMemAvailable: 0 kB\n");
    meminfo.close();
    SystemMemory::setMeminfoPath(meminfo.fileName());
    QSignalSpy memory(&worker, &AbstractProcessor::memoryUnavailable);
    QSignalSpy loaded(&worker, &ImageProcessor::finishedLoading);
    worker.loadImages(path("s.tif"));
    QCOMPARE(memory.size(), 1);
    QCOMPARE(memory.first().at(0).toBool(), false);
    // The load still ends with finishedLoading and an empty list. The count matters, because
    // loadedFrames would also be empty if nothing had been sent.
    QCOMPARE(loaded.size(), 1);
    QVERIFY(loadedFrames(loaded).isEmpty());
}

void TestImageProcessor::cancelWhileReading()
{
    ImageProcessor worker;
    QList<Image> frames;
    // Enough pages for a progress report to come while others are still unread.
    for (int i = 0; i < 30; ++i)
        frames.append(stackFrame(8, 8, i));
    worker.saveImages(frames, path("many.tif"));
    QSignalSpy loaded(&worker, &ImageProcessor::finishedLoading);
    QSignalSpy own(&worker, &ImageProcessor::reportProgress);
    QSignalSpy base(&worker, &AbstractProcessor::reportProgress);
    // The first progress report (after ten pages) cancels.
    bool once = true;
    // Connected after the save, so its reports cannot trigger the cancel. Sender and receiver
    // share a thread, so the lambda runs inside the emission, in the middle of loadImages; a
    // queued call would come too late. The flag limits it to one cancel.
    connect(&worker, &ImageProcessor::reportProgress, &worker, [&worker, &once] {
        if (once)
            worker.cancel();
        once = false;
    });
    worker.loadImages(path("many.tif"));
    // A cancelled load sends no finishedLoading at all, unlike one refused for lack of memory.
    QCOMPARE(loaded.size(), 0);
    QCOMPARE(progressOf(base), (Progress{{"Canceling...", 100}}));
    QCOMPARE(progressOf(own).last(), qMakePair(QStringLiteral("Loading images..."), 100));
    // Removes the lambda, which refers to a local variable, before the second load. That load then
    // shows that the cancel does not carry over: all 30 pages arrive.
    disconnect(&worker, &ImageProcessor::reportProgress, &worker, nullptr);
    worker.loadImages(path("many.tif"));
    QCOMPARE(loadedFrames(loaded).size(), 30);
}

// Supplies main() and runs the test slots. The include after it brings in the generated moc code,
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestImageProcessor)
#include "test_imageprocessor.moc"
