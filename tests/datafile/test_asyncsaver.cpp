// The image-stack saver: which writer takes a name, how batches start, continue and close
// their files, that an existing file is never replaced, and that failures are reported once.
// Files are read back with libtiff and the plain HDF5 API.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tiffio.h>

#include "common/constants/DataFileConstants.h"
#include "datafile/AsyncSaver.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/image/TiffReadBack.h"

namespace {
using Batch = QVector<QSharedPointer<Image>>;

QSharedPointer<Image> frame(int seed, int size = 16)
{
    auto image = QSharedPointer<Image>::create();
    cv::Mat pixels(size, size, CV_16UC1);
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c)
            pixels.at<quint16>(r, c) = quint16((seed * 13 + r * size + c) % 1021);
    image->setMat(pixels);
    image->setSensorId(0);
    image->setExposure(50);
    image->setTimestamp(QString::number(seed * 10));
    return image;
}

Batch frames(int count, int first = 0, int size = 16)
{
    Batch list;
    for (int i = 0; i < count; ++i)
        list << frame(first + i, size);
    return list;
}

QStringList dataFrames(const QString& path)
{
    const hid_t file = raw::open(path);
    if (file < 0)
        return {};
    const QStringList names = raw::members(file, QStringLiteral("/Images"));
    H5Fclose(file);
    return names;
}

QStringList frameNames(int first, int count)
{
    QStringList names;
    for (int i = first; i < first + count; ++i)
        names << HDF5MicroscopeManager::frameName(i);
    return names;
}

void saveBoth(AsyncSaver& saver, const Batch& batch, const QString& name, HDF5MicroscopeManager::ImageReference ref)
{
    // As the sensor connects it: both slots get every batch.
    saver.saveStack(batch, name, ref);
    saver.saveStackHDF5(batch, name, ref);
}

// Saves a recording of three batches with the file size limited to 256 KiB; 0 when the failure
// was reported as it should be, else the number of what went wrong.
int fillTheDisk(const QString& path)
{
    AsyncSaver saver;
    QSignalSpy failed(&saver, &AsyncSaver::saveFailed);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited;
    if (getrlimit(RLIMIT_FSIZE, &limited) != 0)
        return 9;
    limited.rlim_cur = 256 * 1024;
    if (setrlimit(RLIMIT_FSIZE, &limited) != 0)
        return 9;
    saveBoth(saver, frames(40, 0, 128), path, HDF5MicroscopeManager::FirstImages);
    saveBoth(saver, frames(40, 40, 128), path, HDF5MicroscopeManager::MiddleImages);
    saveBoth(saver, frames(40, 80, 128), path, HDF5MicroscopeManager::LastImages);
    if (failed.isEmpty())
        return 1;
    if (failed.size() > 1)
        return 2;
    if (!failed.first().at(0).toString().contains(QFileInfo(path).fileName()))
        return 3;
    if (saver.isFileOpen())
        return 4;
    if (QFileInfo(path).size() > 256 * 1024)
        return 5;
    return 0;
}

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestAsyncSaver : public QObject
{
    Q_OBJECT

private slots:
    void nameGoesToExactlyOneWriter_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("tiff");
        QTest::newRow("tif") << "a.tif" << true;
        QTest::newRow("tiff") << "a.tiff" << true;
        QTest::newRow("TIF upper case") << "a.TIF" << true;
        QTest::newRow("orvex") << "a.orvex" << false;
        QTest::newRow("no suffix") << "a" << false;
        QTest::newRow("tif inside the name") << "a.tif.orvex" << false;
    }
    void nameGoesToExactlyOneWriter()
    {
        QFETCH(QString, name);
        QFETCH(bool, tiff);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        AsyncSaver saver;
        saveBoth(saver, frames(3), path, HDF5MicroscopeManager::AllImages);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
        if (tiff) {
            QCOMPARE(readTiffStack(path, false).size(), 3);
        } else {
            QCOMPARE(dataFrames(path), frameNames(0, 3));
        }
    }

    // Frames of a demo device: the data file's root attribute "Demo" and the stack's Make tag
    // say so (read back through the HDF5 API and libtiff); an instrument's files carry neither.
    void demoFramesAreMarked_data()
    {
        QTest::addColumn<bool>("demo");
        QTest::newRow("demo device") << true;
        QTest::newRow("instrument") << false;
    }
    void demoFramesAreMarked()
    {
        QFETCH(bool, demo);
        QTemporaryDir dir;
        AsyncSaver saver;
        saver.setDemo(demo);
        saveBoth(saver, frames(3), dir.filePath("d.orvex"), HDF5MicroscopeManager::AllImages);
        saveBoth(saver, frames(3), dir.filePath("d.tif"), HDF5MicroscopeManager::AllImages);
        const hid_t h = raw::open(dir.filePath("d.orvex"));
        QVERIFY(h >= 0);
        const QString mark = raw::stringAttribute(h, "/", "Demo");
        H5Fclose(h);
        QCOMPARE(mark, demo ? dataFileVocabulary::demoDeviceAttributeText : QStringLiteral("<absent>"));
        TIFF* tif = TIFFOpen(QFile::encodeName(dir.filePath("d.tif")).constData(), "r");
        QVERIFY(tif);
        int marked = 0;
        do {
            char* make = nullptr;
            marked += TIFFGetField(tif, TIFFTAG_MAKE, &make) == 1 && make
                              && QString::fromUtf8(make) == dataFileVocabulary::demoDeviceAttributeText
                          ? 1
                          : 0;
        } while (TIFFReadDirectory(tif));
        TIFFClose(tif);
        QCOMPARE(marked, demo ? 3 : 0);
    }

    void emptyBatchCreatesNothing()
    {
        QTemporaryDir dir;
        AsyncSaver saver;
        saveBoth(saver, {}, dir.filePath("e.orvex"), HDF5MicroscopeManager::FirstImages);
        saveBoth(saver, {}, dir.filePath("e.tif"), HDF5MicroscopeManager::FirstImages);
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
        QVERIFY(!saver.isFileOpen());
    }

    void oneFrameSnapshotClosesAtOnce()
    {
        QTemporaryDir dir;
        AsyncSaver saver;
        const QString path = dir.filePath("snap.orvex");
        saver.saveStackHDF5(frames(1), path, HDF5MicroscopeManager::FirstImages);
        QVERIFY(!saver.isFileOpen());
        QCOMPARE(dataFrames(path), frameNames(0, 1));
    }

    // A recording in blocks gives one file per format: 250 frames as 101 First, 101 Middle, 48
    // Last; and a sensor at one frame a second, whose blocks (the first too) hold one frame.
    void recordingInBlocksGivesOneFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QList<int>>("blocks"); // frames of the first, the middle and the last blocks
        QTest::newRow("data file") << "rec_sensor1_000.orvex" << QList<int>{101, 101, 48};
        QTest::newRow("tiff") << "rec_sensor1_000.tif" << QList<int>{101, 101, 48};
        QTest::newRow("data file, a frame a block") << "rec_sensor1_000.orvex" << QList<int>{1, 1, 1, 1, 1};
        QTest::newRow("tiff, a frame a block") << "rec_sensor1_000.tif" << QList<int>{1, 1, 1, 1, 1};
    }
    void recordingInBlocksGivesOneFile()
    {
        QFETCH(QString, name);
        QFETCH(QList<int>, blocks);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        AsyncSaver saver;
        int total = 0;
        for (int b = 0; b < blocks.size(); ++b) {
            const auto reference = b == 0                   ? HDF5MicroscopeManager::FirstImages
                                   : b == blocks.size() - 1 ? HDF5MicroscopeManager::LastImages
                                                            : HDF5MicroscopeManager::MiddleImages;
            saveBoth(saver, frames(blocks.at(b), total), path, reference);
            total += blocks.at(b);
        }
        QVERIFY(!saver.isFileOpen());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{name});
        if (name.endsWith(".tif")) {
            const QVector<TiffPage> pages = readTiffStack(path);
            QCOMPARE(pages.size(), total);
            QVERIFY(pages[total - 1].description.contains(QStringLiteral("Timestamp: %1 ms").arg(10 * (total - 1)).toUtf8()));
            QCOMPARE(cv::norm(pages[total - 1].pixels, frame(total - 1)->getMat(), cv::NORM_INF), 0.0);
        } else {
            QCOMPARE(dataFrames(path), frameNames(0, total));
        }
    }

    // An earlier file of the name is never replaced or truncated: the new recording takes the
    // first free name and says so.
    void existingFileIsNeverReplaced_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("data file") << "old.orvex";
        QTest::newRow("tiff") << "old.tif";
    }
    void existingFileIsNeverReplaced()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an earlier recording");
        }
        QCOMPARE(AsyncSaver::freeNameFor(path), QFileInfo(path).path() + "/old_1." + QFileInfo(path).suffix());
        AsyncSaver saver;
        QSignalSpy redirected(&saver, &AsyncSaver::savedUnderFreeName);
        saveBoth(saver, frames(5), path, HDF5MicroscopeManager::FirstImages);
        saveBoth(saver, frames(5, 5), path, HDF5MicroscopeManager::LastImages);
        QCOMPARE(contentOf(path), QByteArray("an earlier recording"));
        const QString written = dir.filePath("old_1." + QFileInfo(path).suffix());
        if (name.endsWith(".tif"))
            QCOMPARE(readTiffStack(written, false).size(), 10);
        else
            QCOMPARE(dataFrames(written), frameNames(0, 10));
        QCOMPARE(redirected.size(), 1);
        QCOMPARE(redirected.first().at(1).toString(), written);
    }

    // A recording whose file was closed by clear() continues in that file; a second start
    // under the same name begins a new file beside it.
    void middleBatchAfterClearContinuesItsFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("c.orvex");
        AsyncSaver saver;
        saver.saveStackHDF5(frames(3), path, HDF5MicroscopeManager::FirstImages);
        saver.clear();
        QVERIFY(!saver.isFileOpen());
        saver.saveStackHDF5(frames(3, 3), path, HDF5MicroscopeManager::MiddleImages);
        saver.saveStackHDF5(frames(2, 6), path, HDF5MicroscopeManager::LastImages);
        QCOMPARE(dataFrames(path), frameNames(0, 8));

        saver.saveStackHDF5(frames(2), path, HDF5MicroscopeManager::FirstImages);
        saver.clear();
        QCOMPARE(dataFrames(path), frameNames(0, 8));
        QCOMPARE(dataFrames(dir.filePath("c_1.orvex")), frameNames(0, 2));
    }

    // The second sensor's first block arrives as MiddleImages with no file open: it starts
    // its own file, and never writes into a file it did not start.
    void middleBatchWithoutRecordingStartsAFreeFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("s2.orvex");
        AsyncSaver saver;
        saver.saveStackHDF5(frames(4), path, HDF5MicroscopeManager::MiddleImages);
        QVERIFY(saver.isFileOpen());
        saver.saveStackHDF5(frames(1, 4), path, HDF5MicroscopeManager::LastImages);
        QCOMPARE(dataFrames(path), frameNames(0, 5));

        AsyncSaver other;
        other.saveStackHDF5(frames(2), path, HDF5MicroscopeManager::MiddleImages);
        other.clear();
        QCOMPARE(dataFrames(path), frameNames(0, 5));
        QCOMPARE(dataFrames(dir.filePath("s2_1.orvex")), frameNames(0, 2));
    }

    // Failures reach the owner once per recording; later batches of it are dropped.
    void failuresAreReportedOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("data file") << "missing/folder/f.orvex";
        QTest::newRow("tiff") << "missing/folder/f.tif";
    }
    void failuresAreReportedOnce()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        AsyncSaver saver;
        QSignalSpy failed(&saver, &AsyncSaver::saveFailed);
        saveBoth(saver, frames(3), path, HDF5MicroscopeManager::FirstImages);
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().at(0).toString().contains(QDir::toNativeSeparators(QFileInfo(path).absolutePath())));
        saveBoth(saver, frames(3), path, HDF5MicroscopeManager::MiddleImages);
        saveBoth(saver, frames(3), path, HDF5MicroscopeManager::LastImages);
        QCOMPARE(failed.size(), 1);
        QVERIFY(!saver.isFileOpen());
        // A new start tries again (and fails again, visibly).
        saveBoth(saver, frames(3), path, HDF5MicroscopeManager::FirstImages);
        QCOMPARE(failed.size(), 2);
    }

    // A disk that fills up during a recording: the writes past the limit fail, the owner hears
    // of it once, with the file's name, and the saver takes no later batch of that recording.
    // The process's file-size limit stands in for the full disk (writes past it fail as they
    // would with no space left). HDF5 1.10 cannot shut down cleanly once a file's close has
    // failed (its exit handler crashes), so each case runs in a child process that leaves
    // without the exit handlers; the child's exit code is its verdict.
    void fullDiskIsReported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("data file") << "full.orvex";
        QTest::newRow("tiff") << "full.tif";
    }
    void fullDiskIsReported()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0)
            _exit(fillTheDisk(path));
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        const QStringList verdicts{"reported once, with the file's name", "no report", "more than one report",
                                   "the report does not name the file", "the file stayed open",
                                   "the file outgrew the disk"};
        QCOMPARE(verdicts.value(WEXITSTATUS(status), QStringLiteral("the limit could not be set")),
                 verdicts.first());
    }

    void groupedRecordingIsRenamedOrKept()
    {
        QTemporaryDir dir;
        const QString temp = dir.filePath("tmp.orvex");
        const QString final = dir.filePath("final.orvex");
        AsyncSaver saver;
        QSignalSpy warned(&saver, &AsyncSaver::warnFileExist);
        saver.saveMultipleStackHDF5(frames(3), temp, HDF5MicroscopeManager::FirstImages, "feed/1", 0, final, true);
        saver.saveMultipleStackHDF5(frames(2), temp, HDF5MicroscopeManager::LastImages, "feed/1", 1, final, true);
        QVERIFY(!QFileInfo::exists(temp));
        QVERIFY(QFileInfo::exists(final));
        QCOMPARE(warned.size(), 0);
        {
            const hid_t file = raw::open(final);
            QCOMPARE(raw::members(file, "/Images/feed--1"),
                     (QStringList{"Frame_000000", "Frame_000001", "Frame_000002", "Frame_000100", "Frame_000101"}));
            H5Fclose(file);
        }
        // The final name is taken now: the next grouped recording stays in its temporary file.
        saver.saveMultipleStackHDF5(frames(2), temp, HDF5MicroscopeManager::AllImages, "g", 0, final, true);
        QCOMPARE(warned.size(), 1);
        QCOMPARE(warned.first().at(0).toString(), final);
        QCOMPARE(warned.first().at(1).toString(), temp);
        QVERIFY(QFileInfo::exists(temp));
    }
};

QTEST_GUILESS_MAIN(TestAsyncSaver)
#include "test_asyncsaver.moc"
