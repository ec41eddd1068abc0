// The microscope tab's model and its sensor buffers: blocks of 101 frames, clearing, frames
// of sensors the microscope lacks, binning of the region and crop, the address list, the
// saving properties, and batches reaching the files through each sensor's saver thread.
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>
#include <tiffio.h>

#include "datafile/AsyncSaver.h"
#include "datafile/SavingBacklog.h"
#include "microscope/MicroscopeModel.h"
#include "microscope/SensorModel.h"
#include "tests/datafile/RawHdf5.h"
#include "common/HandOver.h"

namespace {
using Batch = QVector<QSharedPointer<Image>>;

// The timestamp carries n in full and identifies a frame in the checks, while the pixel value
// wraps at 1000. Each frame is 8 x 8 pixels of 2 bytes, 128 bytes in all, which the file size
// check further down relies on.
QSharedPointer<Image> frame(int sensor, int n)
{
    auto image = QSharedPointer<Image>::create();
    image->setMat(cv::Mat(8, 8, CV_16UC1, cv::Scalar(n % 1000)));
    image->setSensorId(sensor);
    image->setTimestamp(QString::number(n));
    return image;
}

// Lists the members of the /Images group. A file that cannot be opened gives an empty list, so a
// missing file shows up as a wrong count in the caller.
QStringList dataFrames(const QString& path)
{
    const hid_t file = raw::open(path);
    if (file < 0)
        return {};
    const QStringList names = raw::members(file, QStringLiteral("/Images"));
    H5Fclose(file);
    return names;
}
} // namespace

class TestMicroscopeModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The two names decide where default-constructed QSettings are kept, and test mode moves
        // the writable standard paths, so a run leaves the user's own settings and folders alone.
        QCoreApplication::setOrganizationName(QStringLiteral("OrvexTest"));
        QCoreApplication::setApplicationName(QStringLiteral("test_microscopemodel"));
        QStandardPaths::setTestModeEnabled(true);
    }

    void buffersHandUpBlocksOf101()
    {
        MicroscopeModel model(1);
        QSignalSpy blocks(&model, &MicroscopeModel::saveBuffer);
        for (int n = 1; n <= 101; ++n)
            model.addImage(frame(0, n));
        // A full buffer is not handed up by its own last frame: 101 frames fill it, and the 102nd
        // triggers the signal and becomes the first frame of the next buffer.
        QCOMPARE(blocks.size(), 0);
        model.addImage(frame(0, 102));
        QCOMPARE(blocks.size(), 1);
        Batch first = blocks.at(0).at(0).value<Batch>();
        QCOMPARE(first.size(), 101);
        QCOMPARE(first.first()->getTimestamp(), QString("1"));
        QCOMPARE(first.last()->getTimestamp(), QString("101"));
        QCOMPARE(model.getActiveBuffer(0).size(), 1);
        QCOMPARE(model.getActiveBuffer(0).first()->getTimestamp(), QString("102"));
        // The buffer already holds frame 102, so frames 103 to 202 fill it to 101 and frame 203
        // pushes out the block 102 to 202.
        for (int n = 103; n <= 203; ++n)
            model.addImage(frame(0, n));
        QCOMPARE(blocks.size(), 2);
        Batch second = blocks.at(1).at(0).value<Batch>();
        QCOMPARE(second.first()->getTimestamp(), QString("102"));
        QCOMPARE(second.last()->getTimestamp(), QString("202"));
        // The first block is untouched by the reuse of its buffer.
        QCOMPARE(first.last()->getTimestamp(), QString("101"));
        // The count covers the frames already handed up as well as the waiting one: 101 + 101 + 1
        // = 203.
        QCOMPARE(model.getFrameCount(0), 203);

        model.clearAllBuffers();
        QCOMPARE(model.getFrameCount(0), 0);
        QVERIFY(model.getActiveBuffer(0).isEmpty());
    }

    void framesOfMissingSensorsAreDropped_data()
    {
        QTest::addColumn<int>("sensors");
        QTest::addColumn<int>("sensorId");
        QTest::addColumn<bool>("kept");
        // Sensor ids count from 0, so an id is kept when it lies between 0 and the number of
        // sensors less one.
        QTest::newRow("one sensor, id 0") << 1 << 0 << true;
        QTest::newRow("one sensor, id 1") << 1 << 1 << false;
        QTest::newRow("two sensors, id 1") << 2 << 1 << true;
        QTest::newRow("two sensors, id 2") << 2 << 2 << false;
        QTest::newRow("two sensors, id -1") << 2 << -1 << false;
    }
    void framesOfMissingSensorsAreDropped()
    {
        QFETCH(int, sensors);
        QFETCH(int, sensorId);
        QFETCH(bool, kept);
        MicroscopeModel model(sensors);
        model.addImage(frame(sensorId, 1));
        // The second sensor's count is asked for only when the model has a second sensor.
        const int total = model.getFrameCount(0) + (sensors > 1 ? model.getFrameCount(1) : 0);
        QCOMPARE(total, kept ? 1 : 0);
        // A save of such frames goes nowhere either.
        QTemporaryDir dir;
        const QString path = dir.filePath("x.orvex");
        model.save(Batch{frame(sensorId, 1)}, path, HDF5MicroscopeManager::AllImages);
        // The saver thread creates the file, so its existence is polled for up to five seconds
        // instead of being checked once.
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo::exists(path), kept, 5000);
    }

    void binningRescalesRoiAndCrop()
    {
        MicroscopeModel model(1);
        model.setRoi({QPoint(11, 21), QPoint(101, 21), QPoint(101, 81)});
        model.setCrop(true, {QPoint(11, 21), QPoint(11, 70), QPoint(110, 70), QPoint(110, 21)});
        // The corners are inclusive pixels: from 11 to 110 is 100 columns and from 21 to 70 is 50
        // rows.
        QCOMPARE(model.getCropRect(), QRect(11, 21, 100, 50));
        model.setBinning(true, 2);
        QVERIFY(model.isBinningEnabled());
        // Each coordinate is halved and cut to a whole pixel: 11 becomes 5, 21 becomes 10, 101
        // becomes 50 and 81 becomes 40.
        QCOMPARE(model.getRoi(), (QVector<QPoint>{QPoint(5, 10), QPoint(50, 10), QPoint(50, 40)}));
        // The width and height are halved as such, 100 to 50 and 50 to 25. Halving the inclusive
        // corners 11 and 110 instead would give 5 and 55, a width of 51.
        QCOMPARE(model.getCropRect(), QRect(5, 10, 50, 25));
        model.setBinning(false, 1);
        QCOMPARE(model.getBinningFactor(), 1);
        // The binned points are doubled, not restored from the originals, so the odd pixel lost on
        // the way down stays lost: 11 went to 5 and comes back as 10.
        QCOMPARE(model.getRoi(), (QVector<QPoint>{QPoint(10, 20), QPoint(100, 20), QPoint(100, 80)}));
        QCOMPARE(model.getCropRect(), QRect(10, 20, 100, 50));
        model.setCrop(false, {});
        QVERIFY(model.getCropRect().isNull());
        QVERIFY(!model.isCropEnabled());
    }

    void roiNeedsMoreThanFiveSquarePixels_data()
    {
        QTest::addColumn<QVector<QPoint>>("roi");
        QTest::addColumn<bool>("has");
        QTest::newRow("empty") << QVector<QPoint>{} << false;
        // The limit is strict and uses the polygon's area: 5 x 1 = 5 is still no region, 6 x 1 = 6
        // is one.
        QTest::newRow("area 5") << QVector<QPoint>{{0, 0}, {5, 0}, {5, 1}, {0, 1}} << false;
        QTest::newRow("area 6") << QVector<QPoint>{{0, 0}, {6, 0}, {6, 1}, {0, 1}} << true;
    }
    void roiNeedsMoreThanFiveSquarePixels()
    {
        QFETCH(QVector<QPoint>, roi);
        QFETCH(bool, has);
        MicroscopeModel model(1);
        model.setRoi(roi);
        QCOMPARE(model.hasRoi(), has);
    }

    void addressesAndRememberedChoice()
    {
        MicroscopeModel model(2);
        model.setNetworkInterfaces({{"192.168.1.5", "eth0"}});
        QCOMPARE(model.getIpAddressList(), QStringList{"192.168.1.5 : eth0"});
        // The address is the part of the list entry before the colon, and the space in front of
        // the colon stays on it. A caller that needs the bare address has to trim it.
        QCOMPARE(model.getIpAddressAt(0), QString("192.168.1.5 "));
        // An index past the end or below zero gives an empty string, so a box with nothing
        // selected can pass its -1 straight on.
        QCOMPARE(model.getIpAddressAt(1), QString());
        QCOMPARE(model.getIpAddressAt(-1), QString());
        model.setRememberIp(true);
        QVERIFY(model.isRememberIp());
        model.setRememberIp(false);
        QVERIFY(!model.isRememberIp());
    }

    void savePropertiesAreCopiedAndAnnounced()
    {
        MicroscopeModel model(2);
        QSignalSpy changed(&model, &MicroscopeModel::savePropertiesChanged);
        const QSharedPointer<MicroscopeSaveProperties> own = model.getSaveProperties();
        auto other = QSharedPointer<MicroscopeSaveProperties>::create();
        other->setFolder("/data");
        other->setBaseName("mouse");
        other->setIndex(7);
        other->setExtensionKey(1);
        model.setSaveProperties(other);
        // The values are copied into the model's own object, so pointers handed out earlier stay
        // valid. The whole copy is announced once, not once per field.
        QCOMPARE(model.getSaveProperties(), own);
        QCOMPARE(changed.size(), 1);
        // The sensor argument counts from 0 and the name from 1, so sensor 1 gives "sensor2". The
        // index is padded to three digits and extension key 1 gives .orvex.
        QCOMPARE(model.getCompleteFilename(1), QString("/data/mouse_sensor2_007.orvex"));
        model.setFileIndex(8);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(model.getCompleteFilename(0), QString("/data/mouse_sensor1_008.orvex"));
        MicroscopeModel single(1);
        single.setSaveProperties(other);
        // A model with one sensor leaves the sensor part out of the name, although sensor 0 is
        // asked for here too.
        QCOMPARE(single.getCompleteFilename(0), QString("/data/mouse_007.orvex"));
    }

    // The save road through each sensor's own saver thread; a model destroyed right after the
    // last batch (the program closing mid-recording) still writes every frame.
    void batchesReachTheFilesOfTheirSensor()
    {
        QTemporaryDir dir;
        const QString one = dir.filePath("rec_sensor1_000.orvex");
        const QString two = dir.filePath("rec_sensor2_000.tif");
        {
            // The model lives only in this inner scope. Its destructor has to finish the waiting
            // batches, because the files are read right after the closing brace.
            MicroscopeModel model(2);
            for (int block = 0; block < 3; ++block) {
                Batch a, b;
                for (int i = 0; i < 101; ++i) {
                    a << frame(0, block * 101 + i);
                    b << frame(1, block * 101 + i);
                }
                // The three blocks go out as first, middle and last, which tells the saver where
                // in the recording each batch belongs.
                const auto ref = block == 0 ? HDF5MicroscopeManager::FirstImages
                                            : block == 2 ? HDF5MicroscopeManager::LastImages
                                                         : HDF5MicroscopeManager::MiddleImages;
                model.save(a, one, ref);
                model.save(b, two, ref);
            }
        }
        // Three blocks of 101 make 303 frames, and the names count from 0 over the whole
        // recording, so the last one is 302.
        QCOMPARE(dataFrames(one).size(), 303);
        QCOMPARE(dataFrames(one).last(), QString("Frame_000302"));
        // Each frame holds 128 bytes of pixels, so a stack with all of them must be larger than
        // 303 x 128 once its headers are added.
        QVERIFY(QFileInfo(two).size() > 303 * 128);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    void savingBacklogBounded_data()
    {
        QTest::addColumn<int>("batches");   // middle batches of 101 frames handed over
        QTest::addColumn<int>("saverMs");   // the saving thread's extra time per batch; -1: stalled
        QTest::addColumn<int>("persistMs"); // drops this long are persistent
        // 320 frames may wait: three batches, the rest is dropped.
        QTest::newRow("stalled") << 8 << -1 << 600000;
        // A saver slower than the batches: the backlog stays within its bound, what is not
        // dropped is written.
        QTest::newRow("slowed") << 12 << 100 << 600000;
        // Drops that go on are reported as persistent (the controller ends the recording).
        QTest::newRow("stalled, drops persist") << 8 << -1 << 0;
    }

    // The batches handed to a sensor's saver wait only up to the bound; past it a middle batch
    // is dropped and counted, and the stack holds exactly the frames handed over.
    void savingBacklogBounded()
    {
        QFETCH(int, batches);
        QFETCH(int, saverMs);
        QFETCH(int, persistMs);
        QTemporaryDir dir;
        const QString path = dir.filePath("rec.tif");
        MicroscopeModel model(1);
        SensorModel* sensor = model.sensor(0);
        SavingBacklog& backlog = sensor->getSavingBacklog();
        // With 0 ms the first drop already counts as persistent; 600000 ms is ten minutes, far
        // longer than this test runs.
        backlog.setPersistentDropMs(persistMs);
        QSignalSpy dropped(&model, &MicroscopeModel::framesDropped);
        const auto batch = [](int b) {
            Batch list;
            for (int i = 0; i < 101; ++i)
                list << frame(0, b * 101 + i);
            return list;
        };
        // The first batch is written before the saver is held up, so the counting of waiting
        // frames below starts from an empty backlog.
        model.save(batch(0), path, HDF5MicroscopeManager::FirstImages);
        QTRY_COMPARE(backlog.queuedItems(), qint64(0));
        QSemaphore release;
        bool stalled = false;
        // Declared after the model, so on a failed check it runs before the model's destructor.
        // Without it the saver thread would still be blocked in acquire while the model shuts it
        // down.
        const auto unstall = qScopeGuard([&] {
            if (stalled)
                release.release();
        });
        if (saverMs < 0) {
            // The queued call runs in the saver's thread and blocks there, so every batch posted
            // after it has to wait behind it.
            QMetaObject::invokeMethod(sensor->saver(), handOver::posted([&release] { release.acquire(); }), Qt::QueuedConnection);
            stalled = true;
        }
        qint64 peak = 0;
        for (int b = 1; b <= batches; ++b) {
            // The sleep is queued ahead of its batch, so the saver needs at least 100 ms per batch
            // while a new one comes about every 20 ms.
            if (saverMs > 0)
                QMetaObject::invokeMethod(sensor->saver(), handOver::posted([saverMs] { QThread::msleep(ulong(saverMs)); }),
                                          Qt::QueuedConnection);
            model.save(batch(b), path, HDF5MicroscopeManager::MiddleImages);
            // Measured straight after the hand-over, before the event loop gives the saver time to
            // shorten the backlog.
            peak = std::max(peak, backlog.queuedItems());
            QTest::qWait(saverMs > 0 ? 20 : 0);
        }
        QVERIFY2(peak <= backlog.maxItems(), qPrintable(QString::number(peak)));
        QVERIFY(sensor->getDroppedFrames() > 0);
        // With a stalled saver the count is exact. Whole batches are kept or dropped, so 320 / 101
        // = 3 of the 8 fit and the other 5 x 101 = 505 frames are dropped.
        if (saverMs < 0)
            QCOMPARE(sensor->getDroppedFrames(), qint64(batches - backlog.maxItems() / 101) * 101);
        QVERIFY(!dropped.isEmpty());
        // The signal carries the running total of dropped frames, so its last emission has to
        // match the sensor's own counter.
        QCOMPARE(dropped.last().at(0).toLongLong(), sensor->getDroppedFrames());
        QCOMPARE(dropped.last().at(1).toBool(), persistMs == 0);
        if (stalled) {
            release.release();
            // Clearing the flag keeps the scope guard from releasing the semaphore a second time.
            stalled = false;
        }
        model.save(batch(batches + 1), path, HDF5MicroscopeManager::LastImages);
        QTRY_COMPARE_WITH_TIMEOUT(backlog.queuedItems(), qint64(0), 20000);
        // The first and the last batch come on top of the middle ones, so with 8 middle batches 10
        // x 101 = 1010 frames must be either handed over or dropped.
        QCOMPARE(model.handedFrames() + model.droppedFrames(), qint64(batches + 2) * 101);

        // The stack: every frame handed over, once.
        QTRY_VERIFY(QFileInfo::exists(path));
        QTest::qWait(100);
        TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
        QVERIFY(tif);
        // A TIFF stack holds one directory per image, so the directory count is the number of
        // frames written.
        const int directories = int(TIFFNumberOfDirectories(tif));
        TIFFClose(tif);
        QCOMPARE(qint64(directories), model.handedFrames());
    }

    void saveFailuresReachTheModel()
    {
        QTemporaryDir dir;
        MicroscopeModel model(1);
        QSignalSpy failed(&model, &MicroscopeModel::saveFailed);
        model.save(Batch{frame(0, 1), frame(0, 2)}, dir.filePath("no/such/folder/a.tif"),
                   HDF5MicroscopeManager::FirstImages);
        QVERIFY(failed.wait(5000));
        // The failure is raised on the saver's side and reported once for the batch, not once for
        // each of its two frames.
        QCOMPARE(failed.size(), 1);
    }
};

QTEST_MAIN(TestMicroscopeModel)
#include "test_microscopemodel.moc"
