// The TIFF stack writer read back with libtiff: tags, pixels, description text, page numbers,
// file naming, refusals and reported failures.
#include "tests/image/TiffReadBack.h"
#include "image/TiffStackWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Builds a 16-bit frame whose pixels depend only on seed, row and column, so a test can call it
// again with the same seed for the expected pixels instead of keeping the frame. With seed 1,
// pixel (0, 0) is 7919 and the one below it 8050; larger sums wrap at 16 bits. The timestamp also
// follows the seed, as 1250 + seed.
QSharedPointer<Image> makeFrame(int width, int height, int seed, int sensorId = 0)
{
    cv::Mat m(height, width, CV_16UC1);
    for (int r = 0; r < height; ++r) {
        auto* row = m.ptr<quint16>(r);
        for (int c = 0; c < width; ++c)
            row[c] = static_cast<quint16>((seed * 7919 + r * 131 + c * 17) & 0xFFFF);
    }
    auto frame = QSharedPointer<Image>::create();
    frame->setMat(m);
    frame->setSensorId(sensorId);
    frame->setExposure(50);
    frame->setGain(1);
    frame->setTimestamp(QString::number(1250 + seed));
    frame->setLedPower(30);
    frame->setSystemTimestamp(QStringLiteral("14:03:07.125"));
    return frame;
}

// Size and type are compared first, since OpenCV throws when matrices of different shape are
// compared pixel by pixel. The comparison marks each differing pixel, so a count of zero means the
// two are equal. It works for single-channel matrices only, as countNonZero() does.
bool samePixels(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

// libtiff's process-wide handler is a plain function without a context pointer, so the count has
// to live outside any object. The test that uses it resets it first.
int globalTiffErrors = 0;
void countGlobalError(const char*, const char*, va_list)
{
    ++globalTiffErrors;
}

} // namespace

// Each test writes with the writer, closes it and then reads the file back through libtiff, so the
// checks concern what is on disk and not what the writer believes. init() runs before every test
// and every data row, which lets tests reuse fixed file names.
class TestTiffStackWriter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void threeFramesReadBackExactly();
    void rowsPerStrip_data();
    void rowsPerStrip();
    void laterBatchesContinueNumbering();
    void singlePageModeHasNoPageTags();
    void newStackNeverAppendsToOldFile();
    void endedStackIsNotContinued();
    void freeNameKeepsPercentSigns_data();
    void freeNameKeepsPercentSigns();
    void writesBigTiff();
    void reopeningFindsTheEndOfTheChain_data();
    void reopeningFindsTheEndOfTheChain();
    void refusesFramesItCannotRead_data();
    void refusesFramesItCannotRead();
    void failedOpenIsReported();
    void writeFailureIsReported();
    void stackBeyondFourGiB();

private:
    QString path(const QString& name) const { return mDir->filePath(name); }
    QScopedPointer<QTemporaryDir> mDir;
};

void TestTiffStackWriter::init()
{
    // Replacing the pointer destroys the previous QTemporaryDir, which removes that folder with
    // its files. No stack from an earlier test can therefore influence how a free name is chosen.
    mDir.reset(new QTemporaryDir());
    QVERIFY(mDir->isValid());
}

void TestTiffStackWriter::threeFramesReadBackExactly()
{
    const QString name = path(QStringLiteral("stack.tif"));
    QVector<QSharedPointer<Image>> frames;
    {
        // The writer lives in its own scope so that the file is finished before it is read back
        // below.
        TiffStackWriter writer(name, true);
        QVERIFY2(writer.isOpen(), qPrintable(writer.errorString()));
        QCOMPARE(writer.fileName(), name);
        for (int i = 0; i < 3; ++i) {
            frames.append(makeFrame(1024, 1024, i));
            // A fixed timestamp gives all three pages the same description, so one literal can be
            // compared with each of them.
            frames.last()->setTimestamp(QStringLiteral("1250"));
            QVERIFY2(writer.writeImage(frames.last()), qPrintable(writer.errorString()));
        }
        QVERIFY(writer.close());
        // Closing does not reset the count; later batches number their pages from it.
        QCOMPARE(writer.pageCount(), 3);
    }

    const QVector<TiffPage> pages = readTiffStack(name);
    QCOMPARE(pages.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const TiffPage& p = pages.at(i);
        QVERIFY(p.hasPageNumber);
        QCOMPARE(int(p.pageNumber), i);
        // The second value of the page-number tag follows the page's own index. It does not hold
        // the final count of 3, which is unknown while earlier pages are being written.
        QCOMPARE(int(p.pageTotal), i);
        QVERIFY(p.hasSubfileType);
        QCOMPARE(p.subfileType, quint32(FILETYPE_PAGE));
        QCOMPARE(p.width, 1024u);
        QCOMPARE(p.height, 1024u);
        // A row of 1024 pixels takes 2048 bytes, so 64 rows make a strip of 128 KiB.
        QCOMPARE(p.rowsPerStrip, 64u);
        QCOMPARE(int(p.bitsPerSample), 16);
        QCOMPARE(int(p.samplesPerPixel), 1);
        QCOMPARE(int(p.sampleFormat), SAMPLEFORMAT_UINT);
        QCOMPARE(int(p.planarConfig), PLANARCONFIG_CONTIG);
        QCOMPARE(int(p.orientation), ORIENTATION_TOPLEFT);
        QCOMPARE(int(p.photometric), PHOTOMETRIC_MINISBLACK);
        QCOMPARE(int(p.compression), COMPRESSION_NONE);
        QCOMPARE(p.description,
                 QByteArray("SensorId: 0, Exposure: 50 ms, Gain: 1, Timestamp: 1250 ms, LedPower: 30 %, "
                            "System timestamp: 14:03:07.125"));
        QVERIFY2(samePixels(p.pixels, frames.at(i)->getMat()), qPrintable(QString::number(i)));
    }
}

void TestTiffStackWriter::rowsPerStrip_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("rows");

    QTest::newRow("1024 wide") << 1024 << 1024 << 64;
    // A row takes 1280 bytes and 131072 / 1280 is 102.4, which is cut to 102 whole rows.
    QTest::newRow("640 wide") << 640 << 640 << 102;
    // The 128 KiB rule would give 64 rows, more than the image has, so half the height is used
    // instead: 40 / 2 = 20.
    QTest::newRow("height 40 below the default") << 1024 << 40 << 20;
    // Half of 1 is 0 in whole numbers, and a strip of no rows is invalid, so the result is raised
    // to 1.
    QTest::newRow("height 1 never gives 0") << 16 << 1 << 1;
}

void TestTiffStackWriter::rowsPerStrip()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, rows);

    const QString name = path(QStringLiteral("strips.tif"));
    auto frame = makeFrame(width, height, 5);
    {
        TiffStackWriter writer(name, true);
        QVERIFY2(writer.writeImage(frame), qPrintable(writer.errorString()));
        QVERIFY(writer.close());
    }
    const QVector<TiffPage> pages = readTiffStack(name);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(int(pages.first().rowsPerStrip), rows);
    QVERIFY(samePixels(pages.first().pixels, frame->getMat()));
}

// Closing ends a batch, not the stack. Opening the same name again on the same writer appends to
// the file, and numbering goes on at 3 instead of starting over at 0.
void TestTiffStackWriter::laterBatchesContinueNumbering()
{
    const QString name = path(QStringLiteral("batches.tif"));
    TiffStackWriter writer(name, true);
    for (int i = 0; i < 3; ++i)
        QVERIFY(writer.writeImage(makeFrame(64, 64, i)));
    QVERIFY(writer.close());
    QVERIFY(!writer.isOpen());

    // The saver reopens the same stack for its next batch.
    QVERIFY2(writer.open(name), qPrintable(writer.errorString()));
    QCOMPARE(writer.fileName(), name);
    QVERIFY(writer.writeImage(makeFrame(64, 64, 3)));
    QVERIFY(writer.writeImage(makeFrame(64, 64, 4)));
    QVERIFY(writer.close());

    const QVector<TiffPage> pages = readTiffStack(name);
    QCOMPARE(pages.size(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(int(pages.at(i).pageNumber), i);
        QCOMPARE(int(pages.at(i).pageTotal), i);
        // The search is case-sensitive, so it finds the field "Timestamp: " and not the later
        // "System timestamp: ". The text from there on shows that each page kept its own frame's
        // data, 1250 to 1254.
        QCOMPARE(pages.at(i).description.mid(pages.at(i).description.indexOf("Timestamp: ")),
                 QByteArray("Timestamp: ") + QByteArray::number(1250 + i) + " ms, LedPower: 30 %, System timestamp: 14:03:07.125");
        QVERIFY(samePixels(pages.at(i).pixels, makeFrame(64, 64, i)->getMat()));
    }
}

// With the flag off, both frames still go into one file as two pages; only the page-number and
// subfile-type tags are left out.
void TestTiffStackWriter::singlePageModeHasNoPageTags()
{
    const QString name = path(QStringLiteral("single.tif"));
    {
        TiffStackWriter writer(name, false);
        QVERIFY(writer.writeImage(makeFrame(32, 32, 1)));
        QVERIFY(writer.writeImage(makeFrame(32, 32, 2)));
    } // the destructor closes the file
    const QVector<TiffPage> pages = readTiffStack(name);
    QCOMPARE(pages.size(), 2);
    for (const TiffPage& p : pages) {
        QVERIFY(!p.hasPageNumber);
        QVERIFY(!p.hasSubfileType);
    }
}

// A name that already exists on disk, but was not started by this writer, belongs to someone else.
// The writer then moves on to a numbered name and reports it through fileName(), so callers must
// use that and not the name they asked for.
void TestTiffStackWriter::newStackNeverAppendsToOldFile()
{
    const QString name = path(QStringLiteral("rec.tif"));
    {
        TiffStackWriter first(name, true);
        for (int i = 0; i < 3; ++i)
            QVERIFY(first.writeImage(makeFrame(32, 32, i)));
    }
    // Keeps the exact bytes, because an unchanged page count alone would not show a rewritten tag
    // or header.
    const QByteArray oldBytes = [&] {
        QFile f(name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();

    // A new recording under the same name: the old stack stays as it was.
    TiffStackWriter second(name, true);
    QVERIFY(second.isOpen());
    QCOMPARE(second.fileName(), path(QStringLiteral("rec_1.tif")));
    QVERIFY(second.writeImage(makeFrame(32, 32, 10)));
    QVERIFY(second.close());
    // Its own later batches still go to its own stack.
    QVERIFY(second.open(name));
    QCOMPARE(second.fileName(), path(QStringLiteral("rec_1.tif")));
    QVERIFY(second.writeImage(makeFrame(32, 32, 11)));
    QVERIFY(second.close());

    QFile old(name);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), oldBytes);
    QCOMPARE(readTiffStack(name).size(), 3);

    const QVector<TiffPage> fresh = readTiffStack(second.fileName());
    QCOMPARE(fresh.size(), 2);
    QCOMPARE(int(fresh.at(0).pageNumber), 0);
    QCOMPARE(int(fresh.at(1).pageNumber), 1);

    // And a third recording finds the next free name.
    TiffStackWriter third(name, true);
    QCOMPARE(third.fileName(), path(QStringLiteral("rec_2.tif")));
}

// One writer, two recordings under one name: once the first has ended, the second is a stack of
// its own under a free name, numbered from 0, and the first keeps its pages.
void TestTiffStackWriter::endedStackIsNotContinued()
{
    const QString name = path(QStringLiteral("again.tif"));
    TiffStackWriter writer(name, true);
    for (int i = 0; i < 3; ++i)
        QVERIFY(writer.writeImage(makeFrame(32, 32, i)));
    QVERIFY(writer.close());
    // A closed stack is still known to the writer, and that is what lets a later open() continue
    // it.
    QVERIFY(writer.hasStack(name));
    // Forgetting drops the link between name and stack but leaves the file alone. From here on
    // again.tif counts as an existing file like any other, so the next open() has to take a free
    // name.
    writer.forget(name);
    QVERIFY(!writer.hasStack(name));

    QVERIFY2(writer.open(name), qPrintable(writer.errorString()));
    QCOMPARE(writer.fileName(), path(QStringLiteral("again_1.tif")));
    QVERIFY(writer.writeImage(makeFrame(32, 32, 20)));
    QVERIFY(writer.writeImage(makeFrame(32, 32, 21)));
    QVERIFY(writer.close());

    const QVector<TiffPage> first = readTiffStack(name);
    QCOMPARE(first.size(), 3);
    const QVector<TiffPage> second = readTiffStack(path(QStringLiteral("again_1.tif")));
    QCOMPARE(second.size(), 2);
    for (int i = 0; i < 2; ++i) {
        // Numbering starts again with the new stack: its pages are 0 and 1, not 3 and 4.
        QCOMPARE(int(second.at(i).pageNumber), i);
        QVERIFY(samePixels(second.at(i).pixels, makeFrame(32, 32, 20 + i)->getMat()));
    }
}

// The free name is built in one pass: "%1" and "%2" in folder or file names are text.
void TestTiffStackWriter::freeNameKeepsPercentSigns_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("freeName");
    // QString::arg() replaces the lowest-numbered placeholder it finds, including one inside text
    // inserted by an earlier call. Chained calls could therefore put the counter into "run%1" and
    // point to a different folder.
    QTest::newRow("folder with %1") << "run%1" << "s.tif" << "s_1.tif";
    QTest::newRow("file with %2") << "plain" << "a%2b.tif" << "a%2b_1.tif";
    // Without a suffix the counter goes at the very end, and no dot is added.
    QTest::newRow("both, no suffix") << "x%3%1" << "%1%2" << "%1%2_1";
}

void TestTiffStackWriter::freeNameKeepsPercentSigns()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(QString, freeName);
    QVERIFY(QDir(mDir->path()).mkpath(folder));
    const QString name = path(folder + QLatin1Char('/') + file);
    {
        // The first writer only occupies the requested name, which forces the second to build a
        // free one.
        TiffStackWriter first(name, true);
        QVERIFY(first.writeImage(makeFrame(16, 16, 1)));
    }
    TiffStackWriter second(name, true);
    QVERIFY(second.isOpen());
    QCOMPARE(second.fileName(), path(folder + QLatin1Char('/') + freeName));
    QVERIFY(second.writeImage(makeFrame(16, 16, 2)));
    QVERIFY(second.close());
    QCOMPARE(readTiffStack(second.fileName()).size(), 1);
    // Nothing was written anywhere but the two stacks.
    QCOMPARE(QDir(mDir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{folder});
}

void TestTiffStackWriter::writesBigTiff()
{
    const QString name = path(QStringLiteral("big.tif"));
    {
        TiffStackWriter writer(name, true);
        QVERIFY(writer.writeImage(makeFrame(16, 16, 1)));
        QVERIFY(writer.close());
        // The second batch appends to the existing file, which must keep its BigTIFF header.
        QVERIFY(writer.open(name));
        QVERIFY(writer.writeImage(makeFrame(16, 16, 2)));
    }
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray header = f.read(4);
    // Byte order mark, then version 43 (BigTIFF) instead of 42.
    QVERIFY(header == QByteArray("II\x2B\x00", 4) || header == QByteArray("MM\x00\x2B", 4));
    QCOMPARE(readTiffStack(name).size(), 2);
}

void TestTiffStackWriter::reopeningFindsTheEndOfTheChain_data()
{
    QTest::addColumn<int>("meanwhile");
    QTest::newRow("nothing happened between batches") << 0;
    QTest::newRow("someone appended a page") << 1;
    QTest::newRow("the file was replaced by another stack") << 2;
    QTest::newRow("the file was deleted") << 3;
}

void TestTiffStackWriter::reopeningFindsTheEndOfTheChain()
{
    // The writer starts each batch's search for the end of the page chain at the last page it
    // wrote; whatever happened to the file meanwhile, the next pages land at its end.
    QFETCH(int, meanwhile);
    const QString name = path(QStringLiteral("chain.tif"));
    TiffStackWriter writer(name, true);
    QVector<int> expected;
    int seed = 0;
    // Twelve batches of three pages are written. Once the sixth is closed the writer has 18 pages
    // behind it, and the file is then changed according to the row; six more batches follow and
    // have to cope with the result.
    for (int batch = 0; batch < 12; ++batch) {
        // The constructor has already opened the file for the first batch.
        if (batch > 0)
            QVERIFY2(writer.open(name), qPrintable(writer.errorString()));
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(writer.writeImage(makeFrame(24, 24, seed)), qPrintable(writer.errorString()));
            // The list holds the seed of each page expected in the file, in order, so the frames
            // can be rebuilt for comparison at the end.
            expected.append(seed++);
        }
        QVERIFY(writer.close());
        if (batch != 5)
            continue;
        if (meanwhile == 1) {
            TiffStackWriter other(path(QStringLiteral("other.tif")), true);
            QVERIFY(other.writeImage(makeFrame(24, 24, 1000)));
            QVERIFY(other.close());
            // Appended behind the writer's last page by plain libtiff.
            TIFF* tif = TIFFOpen(QFile::encodeName(name).constData(), "a");
            QVERIFY(tif);
            // The matrix shares its pixels by reference count, so they stay alive after the
            // temporary frame is gone.
            cv::Mat m = makeFrame(24, 24, 1000)->getMat();
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 24);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 24);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 24);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            for (int r = 0; r < 24; ++r)
                TIFFWriteScanline(tif, m.ptr(r), r, 0);
            TIFFWriteDirectory(tif);
            TIFFClose(tif);
            // The foreign page sits between the writer's own, at index 18, and the file ends with
            // 18 + 1 + 18 = 37 pages.
            expected.append(1000);
        } else if (meanwhile == 2) {
            QVERIFY(QFile::remove(name));
            TIFF* tif = TIFFOpen(QFile::encodeName(name).constData(), "w"); // a classic TIFF
            QVERIFY(tif);
            cv::Mat m = makeFrame(40, 40, 2000)->getMat();
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 40);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 40);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            for (int r = 0; r < 40; ++r)
                TIFFWriteScanline(tif, m.ptr(r), r, 0);
            TIFFWriteDirectory(tif);
            TIFFClose(tif);
            // The braces make a list with the single value 2000, not a list of 2000 entries. The
            // replacement file has one page, so the position remembered from the old file no
            // longer means anything in it.
            expected = {2000};
        } else if (meanwhile == 3) {
            QVERIFY(QFile::remove(name));
            // The pages written so far are gone with the file. The next open() has to create it
            // again, and only the last 18 frames remain to be found.
            expected.clear();
        }
    }

    const QVector<TiffPage> pages = readTiffStack(name);
    QCOMPARE(pages.size(), expected.size());
    for (int i = 0; i < pages.size(); ++i) {
        const int s = expected.at(i);
        // The replacement page is the only one of 40 by 40, so its seed also tells the size to
        // rebuild.
        const int side = s == 2000 ? 40 : 24;
        QVERIFY2(samePixels(pages.at(i).pixels, makeFrame(side, side, s)->getMat()), qPrintable(QString::number(i)));
    }
    // The writer numbers pages by its own count of 36 frames and not by what the file holds. The
    // last page is therefore 35 in every row, even where only 18 pages are left.
    QCOMPARE(int(pages.last().pageNumber), 35);
}

void TestTiffStackWriter::refusesFramesItCannotRead_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("8-bit pixels") << 0;
    QTest::newRow("16-bit three channels") << 1;
    QTest::newRow("width beyond the matrix") << 2;
    QTest::newRow("height beyond the matrix") << 3;
    QTest::newRow("zero width") << 4;
    QTest::newRow("no pixels") << 5;
    QTest::newRow("no frame") << 6;
}

// Each row spoils one property of a valid 64 by 64 frame. A refusal must come before anything
// reaches the file, and the good frame written afterwards shows that the stack was left usable.
void TestTiffStackWriter::refusesFramesItCannotRead()
{
    QFETCH(int, kind);
    QSharedPointer<Image> bad = makeFrame(64, 64, 1);
    switch (kind) {
    case 0: bad->setMat(cv::Mat(64, 64, CV_8UC1, cv::Scalar(3))); break;
    case 1: bad->setMat(cv::Mat(64, 64, CV_16UC3, cv::Scalar(3, 4, 5))); break;
    // The frame claims 65 columns while the matrix has 64, so copying by the claimed width would
    // read past the end of each row.
    case 2: bad->setWidth(65); break;
    case 3: bad->setHeight(4096); break;
    case 4: bad->setWidth(0); break;
    // The size is set after the empty matrix, so the frame claims 64 by 64 pixels with no data
    // behind them. Checking the size alone would let it through.
    case 5: bad->setMat(cv::Mat()); bad->setWidth(64); bad->setHeight(64); break;
    case 6: bad.reset(); break;
    }

    const QString name = path(QStringLiteral("refused.tif"));
    TiffStackWriter writer(name, true);
    QVERIFY(!writer.writeImage(bad));
    QVERIFY(!writer.errorString().isEmpty());
    QCOMPARE(writer.pageCount(), 0);
    // The stack is untouched and keeps working.
    auto good = makeFrame(64, 64, 2);
    QVERIFY2(writer.writeImage(good), qPrintable(writer.errorString()));
    // A successful write clears the message left by the refused one, so errorString() always
    // speaks of the latest write here.
    QVERIFY(writer.errorString().isEmpty());
    QVERIFY(writer.close());
    const QVector<TiffPage> pages = readTiffStack(name);
    QCOMPARE(pages.size(), 1);
    // The refused frame did not use up a page number.
    QCOMPARE(int(pages.first().pageNumber), 0);
    QVERIFY(samePixels(pages.first().pixels, good->getMat()));
}

void TestTiffStackWriter::failedOpenIsReported()
{
    globalTiffErrors = 0;
    // Installs the counting handler for the whole process and keeps the former one, which is put
    // back at the end so that other tests are not affected.
    const TIFFErrorHandler previous = TIFFSetErrorHandler(countGlobalError);

    // The folder does not exist, and the writer is expected to report that instead of creating it.
    const QString name = path(QStringLiteral("missing-folder/stack.tif"));
    TiffStackWriter writer(name, true);
    QVERIFY(!writer.isOpen());
    QVERIFY(writer.errorString().contains(name));
    QVERIFY(!writer.writeImage(makeFrame(16, 16, 1)));
    QVERIFY(writer.errorString().contains(QStringLiteral("not open")));
    // Closing a writer that never opened counts as success, so callers can close without asking
    // first.
    QVERIFY(writer.close());
    QVERIFY(!QFileInfo::exists(name));
    // libtiff's message went to this writer, not to the process-wide handler.
    QCOMPARE(globalTiffErrors, 0);

    QVERIFY(!writer.open(QString()));
    QVERIFY(!writer.errorString().isEmpty());

    TIFFSetErrorHandler(previous);
}

void TestTiffStackWriter::writeFailureIsReported()
{
    // A file-size limit makes the disk "full" for this process only.
    struct rlimit saved {};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write call fails with an error instead, and that is the case wanted here.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The limit is 1 MiB and the frame needs 1024 * 1024 * 2 bytes, or 2 MiB, so the write cannot
    // fit. Only the soft limit is lowered; a process may raise that again up to the hard limit
    // without extra rights.
    small.rlim_cur = 1024 * 1024;

    const QString name = path(QStringLiteral("full.tif"));
    TiffStackWriter writer(name, true);
    QVERIFY(writer.isOpen());
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    // The results are stored first and checked only after the limit and the signal handler are
    // restored. A failing QVERIFY returns at once and would otherwise leave every later test under
    // the limit.
    const bool written = writer.writeImage(makeFrame(1024, 1024, 1));
    const QString error = writer.errorString();
    const bool closed = writer.close();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QVERIFY2(!error.isEmpty(), "the failed write must be reported");
    QVERIFY(closed);
    // The limit is lifted by now and this frame is tiny, so the refusal comes from the writer's
    // own state: it has no open file after the failure and the close.
    QVERIFY(!writer.writeImage(makeFrame(16, 16, 1)));
}

void TestTiffStackWriter::stackBeyondFourGiB()
{
    if (qEnvironmentVariableIntValue("ORVEX_LARGE_TIFF_TEST") != 1)
        QSKIP("writes 4.2 GB; set ORVEX_LARGE_TIFF_TEST=1 to run");
    const QString name = path(QStringLiteral("huge.tif"));
    const int frames = 2100; // 2 MiB each: past the 4 GiB of a classic TIFF
    auto frame = makeFrame(1024, 1024, 0);
    TiffStackWriter writer(name, true);
    for (int i = 0; i < frames; ++i) {
        // Closing and reopening every 100 frames makes 21 batches, so appending is also exercised
        // once the file offsets no longer fit in 32 bits.
        if (i % 100 == 0) {
            QVERIFY(writer.close());
            QVERIFY(writer.open(name));
        }
        frame->setTimestamp(QString::number(i));
        // One frame is reused and only its first pixel and timestamp change. The index in pixel
        // (0, 0) lets the last page be told from all the others.
        frame->getMat().at<quint16>(0, 0) = static_cast<quint16>(i);
        QVERIFY2(writer.writeImage(frame), qPrintable(writer.errorString()));
    }
    QVERIFY(writer.close());
    // 2100 frames of 2 MiB are 4200 MiB, above the 4096 MiB tested here. The shift is done in 64
    // bits because the value does not fit in an int.
    QVERIFY(QFileInfo(name).size() > (qint64(4) << 30));

    TIFF* tif = TIFFOpen(QFile::encodeName(name).constData(), "r");
    QVERIFY(tif);
    QCOMPARE(int(TIFFNumberOfDirectories(tif)), frames);
    // Directories are counted from 0, so the last page is 2099.
    QVERIFY(TIFFSetDirectory(tif, frames - 1));
    char* text = nullptr;
    // The text belongs to libtiff and is valid only while the file is open on this page, so it is
    // checked before TIFFClose().
    QVERIFY(TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text));
    QVERIFY(QByteArray(text).contains("Timestamp: 2099 ms"));
    cv::Mat last(1024, 1024, CV_16UC1);
    for (int row = 0; row < 1024; ++row)
        QVERIFY(TIFFReadScanline(tif, last.ptr(row), row, 0) == 1);
    TIFFClose(tif);
    QCOMPARE(last.at<quint16>(0, 0), quint16(frames - 1));
    // The opposite corner is never overwritten by the index, so it still holds the generated value
    // and shows that the page is complete down to its last row.
    QCOMPARE(last.at<quint16>(1023, 1023), frame->getMat().at<quint16>(1023, 1023));
}

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestTiffStackWriter)
#include "test_tiffstackwriter.moc"
