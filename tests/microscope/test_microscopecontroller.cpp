// The microscope tab controller driven as the device controller drives it: frames in through
// onFrameReady, capture requests out through its signals, the end of capture back through
// captureStopped. Checks the exact file sets of each acquisition (read back with libtiff and
// the plain HDF5 API), the display mapping, the region's intensity, crop, settings relay,
// save failures, and the configuration records byte for byte.
#include <QComboBox>
#include <QLabel>
#include <QDoubleSpinBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <opencv2/core.hpp>

#include "microscope/AlbumView.h"
#include "microscope/MicroscopeController.h"
#include "microscope/MicroscopeViewForm.h"
#include "microscope/SensorModel.h"
#include "microscope/TimeSerieModel.h"
#include "microscope/TimeSerieView.h"
#include "datafile/AsyncSaver.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/SavingBacklog.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/image/TiffReadBack.h"
#include "tests/support/ScriptedPrompt.h"
#include "common/HandOver.h"

namespace {
using Batch = QVector<QSharedPointer<Image>>;

// The number n identifies a frame: it sets the grey value, (n x 7) mod 1000, and the timestamp, n
// x 50, so frame 249 is stamped "12450". Reading the stamps back from a file tells which frames it
// holds and in what order.
QSharedPointer<Image> frame(int sensor, int n, int size = 32)
{
    auto image = QSharedPointer<Image>::create();
    image->setMat(cv::Mat(size, size, CV_16UC1, cv::Scalar((n * 7) % 1000)));
    image->setSensorId(sensor);
    image->setTimestamp(QString::number(n * 50));
    image->setExposure(50);
    return image;
}

QStringList dataFrames(const QString& path)
{
    // A file that is absent or cannot be opened gives an empty list instead of a failure, so
    // callers can repeat the read until the file appears. The guard keeps HDF5 from printing its
    // error stack on each of those tries.
    hdf5errors::QuietErrors quiet;
    const hid_t file = raw::open(path);
    if (file < 0)
        return {};
    const QStringList names = raw::members(file, QStringLiteral("/Images"));
    H5Fclose(file);
    return names;
}

// The names expected in a data file with that many frames. They count from 0 in each file,
// whatever timestamps the frames carry.
QStringList frameNames(int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << HDF5MicroscopeManager::frameName(i);
    return names;
}

// Plays the device controller: capture follows the controller's requests, and the end of a
// capture is reported back on the next pass of the event loop.
class FakeDevice : public QObject
{
public:
    explicit FakeDevice(MicroscopeController& c) : controller(c)
    {
        // Counting the requests lets a test tell whether the controller began a new capture or
        // made use of a running one.
        connect(&c, &AbstractMicroscopeDeviceModel::startCapture, this, [this] {
            capturing = true;
            ++starts;
        });
        connect(&c, &AbstractMicroscopeDeviceModel::stopCapture, this, [this](bool) {
            capturing = false;
            ++stops;
            // With the controller as context, the call is dropped if the controller is destroyed
            // before the timer fires. Answering directly from this slot would re-enter the
            // controller while it is still sending its stop request.
            QTimer::singleShot(0, &controller, [this] { controller.captureStopped(); });
        });
    }
    // Sends n frames per sensor while capturing, numbered on from the last.
    void feed(int n, int sensors = 1)
    {
        for (int i = 0; i < n; ++i) {
            for (int s = 0; s < sensors; ++s) {
                // Asked anew for each frame, because a delivered frame can make the controller
                // stop the capture, as a snapshot does once the last sensor's frame is in. The
                // frames after that are withheld.
                if (capturing)
                    controller.onFrameReady(frame(s, next));
            }
            // Counts once for all sensors, so their frames of one moment share a timestamp. It
            // also counts while nothing is captured, which leaves gaps in the stamps between
            // captures.
            ++next;
        }
        // Comes after all n frames, so a captureStopped posted meanwhile is handled here and not
        // between two frames.
        QCoreApplication::processEvents();
    }
    MicroscopeController& controller;
    bool capturing = false;
    int starts = 0;
    int stops = 0;
    int next = 0;
};

// A controller with its view and save settings, joined to a fake device. Major 1 gives one sensor
// and major 2 gives two; extension 0 saves as .tif and 1 as .orvex; the file names start at index
// 000. The order of the members matters: statuses must be there before the controller and go after
// it, and the device, which holds a reference to the controller, must be destroyed before it.
struct Tab
{
    Tab(int major, const QString& folder, int extension = 1)
        : controller(major, major < 2 ? 17 : 0, false), device(controller)
    {
        controller.getView(QStringLiteral("rec"));
        auto props = QSharedPointer<MicroscopeSaveProperties>::create();
        props->setFolder(folder);
        props->setBaseName(QStringLiteral("rec"));
        props->setIndex(0);
        props->setExtensionKey(extension);
        controller.model()->setSaveProperties(props);
        controller.view()->setEnabled(true);
        QObject::connect(&controller, &AbstractChannelController::statusChanged, &controller,
                         [this](const QString& text) { statuses << text; });
    }
    // Every status the tab showed (it outlives the controller, which may say one as it goes).
    QStringList statuses;
    MicroscopeController controller;
    FakeDevice device;
};

// Each sensor's frames are written on its saver's thread. A read first waits until every batch
// handed over so far is written, and the test thread hands over nothing while it reads, so a
// read never meets a file in the middle of a write.
void settle(Tab& tab)
{
    // The empty call blocks until the saver's thread gets to it, and the batches queued there
    // earlier are written by then. A one-sensor microscope has no sensor 1, hence the null check.
    // Do not call this while a test is holding the saver's thread, or it waits just as long.
    for (int s = 0; s < 2; ++s)
        if (SensorModel* sensor = tab.controller.model()->sensor(s))
            handOver::callBlocking(sensor->saver(), [] {});
}

// The overloads that take a Tab settle first and are the ones to use while its controller is
// alive. Those that take just a path read the file as it is at that moment.
QStringList dataFrames(Tab& tab, const QString& path)
{
    settle(tab);
    return dataFrames(path);
}

int tiffPages(Tab& tab, const QString& path)
{
    settle(tab);
    return readTiffStack(path, false).size();
}

// The "Timestamp" of every frame of a recording, read back with libtiff (page descriptions)
// or the plain HDF5 API (frame attributes).
QStringList recordedTimestamps(const QString& path)
{
    QStringList stamps;
    if (path.endsWith(QLatin1String(".tif"))) {
        for (const TiffPage& page : readTiffStack(path, false)) {
            const QByteArray d = page.description;
            // Cuts the number out between "Timestamp: ", which is 11 characters long, and " ms".
            // For "Timestamp: 250 ms" at is 0 and end is 14, so 14 - 0 - 11 = 3 characters are
            // taken. A page without a stamp adds an empty string, so it still counts as a page and
            // shows up as a mismatch.
            const int at = d.indexOf("Timestamp: ");
            const int end = d.indexOf(" ms", at);
            stamps << (at < 0 || end < 0 ? QString() : QString::fromLatin1(d.mid(at + 11, end - at - 11)));
        }
        return stamps;
    }
    hdf5errors::QuietErrors quiet;
    const hid_t file = raw::open(path);
    if (file < 0)
        return stamps;
    for (const QString& name : raw::members(file, QStringLiteral("/Images")))
        stamps << raw::stringAttribute(file, QStringLiteral("/Images/") + name, "Timestamp");
    H5Fclose(file);
    return stamps;
}

QStringList recordedTimestamps(Tab& tab, const QString& path)
{
    settle(tab);
    return recordedTimestamps(path);
}

// The stamps expected for count frames from number first on: stampsOf(42, 42) covers frames 42 to
// 83, "2100" to "4150".
QStringList stampsOf(int first, int count)
{
    QStringList stamps;
    for (int n = first; n < first + count; ++n)
        stamps << QString::number(n * 50);
    return stamps;
}

// A set, so the order in which the savers create their files does not matter. Folders are left
// out.
QSet<QString> filesIn(const QString& folder)
{
    const QStringList list = QDir(folder).entryList(QDir::Files);
    return QSet<QString>(list.begin(), list.end());
}
} // namespace

class TestMicroscopeController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("OrvexTest"));
        QCoreApplication::setApplicationName(QStringLiteral("test_microscopecontroller"));
        // Sends the standard paths to test locations, so that a run leaves the user's own
        // application data alone. The names set above do the same for settings stored by
        // organisation and application.
        QStandardPaths::setTestModeEnabled(true);
    }

    void snapshotWithoutLiveStopsAfterEverySensor()
    {
        QTemporaryDir dir;
        Tab tab(2, dir.path(), 0);
        tab.controller.snap();
        QCOMPARE(tab.device.starts, 1);
        // The frames go in by hand and not through feed, so that the state between the two
        // sensors' frames can be checked.
        tab.controller.onFrameReady(frame(0, 1));
        QCOMPARE(tab.device.stops, 0); // the second sensor's frame is still awaited
        tab.controller.onFrameReady(frame(1, 1));
        QCOMPARE(tab.device.stops, 1);
        // The index moves once for the whole snapshot, not once for each sensor's file.
        QTRY_COMPARE(tab.controller.model()->getFileIndex(), 1);
        QTRY_COMPARE(filesIn(dir.path()), (QSet<QString>{"rec_sensor1_000.tif", "rec_sensor2_000.tif"}));
        QTRY_COMPARE(tiffPages(tab, dir.filePath("rec_sensor2_000.tif")), 1);
        QVERIFY(!tab.controller.isGrabbing());
    }

    void snapshotDuringLiveKeepsLiveRunning()
    {
        QTemporaryDir dir;
        Tab tab(1, dir.path(), 1);
        tab.controller.view()->setLiveState(true);
        QCOMPARE(tab.device.starts, 1);
        tab.device.feed(3);
        // Live is capturing already, so the snapshot asks for no second start and takes a frame
        // from the running stream. Two more frames are fed, but the file must hold one.
        tab.controller.snap();
        QCOMPARE(tab.device.starts, 1);
        tab.device.feed(2);
        QCOMPARE(tab.device.stops, 0);
        QCOMPARE(tab.controller.model()->getFileIndex(), 1);
        QTRY_COMPARE(dataFrames(tab, dir.filePath("rec_000.orvex")), frameNames(1));
    }

    // 250 frames per sensor: 101 First, 101 Middle and 48 Last, one file per sensor.
    void recordingGivesOneFilePerSensor_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("one sensor") << 1 << QStringList{"rec_000.orvex"};
        QTest::newRow("two sensors") << 2 << QStringList{"rec_sensor1_000.orvex", "rec_sensor2_000.orvex"};
    }
    void recordingGivesOneFilePerSensor()
    {
        QFETCH(int, major);
        QFETCH(QStringList, files);
        QTemporaryDir dir;
        Tab tab(major, dir.path(), 1);
        tab.controller.record();
        QVERIFY(tab.controller.isRecordingFrames());
        tab.device.feed(250, files.size());
        tab.controller.stop(false);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        for (const QString& name : files) {
            QTRY_COMPARE_WITH_TIMEOUT(dataFrames(tab, dir.filePath(name)), frameNames(250), 10000);
            // Needs no settling of its own: the comparison above has done it, and no frame has
            // been sent since. Frame 249 lies in the last, shorter batch, so its stamp shows that
            // this batch was added in the right place.
            const hid_t file = raw::open(dir.filePath(name));
            QCOMPARE(raw::stringAttribute(file, "/Images/Frame_000249", "Timestamp"), QString::number(249 * 50));
            H5Fclose(file);
        }
        QCOMPARE(filesIn(dir.path()).size(), files.size());
        // One recording uses up one index, whether it wrote one file or two.
        QCOMPARE(tab.controller.model()->getFileIndex(), 1);
    }

    // Frames that lost image packets are kept, counted in the status while they come and at
    // the recording's end, and marked in the data file.
    void incompleteFramesAreSaidAndMarked()
    {
        QTemporaryDir dir;
        Tab tab(1, dir.path(), 1);
        tab.controller.record();
        for (int i = 0; i < 6; ++i) {
            QSharedPointer<Image> image = frame(0, i);
            // Two of the six frames are incomplete. All six must be in the file, both statuses
            // must count 2, and the marks must sit on frames 2 and 4.
            image->setIncomplete(i == 2 || i == 4);
            tab.controller.onFrameReady(image);
        }
        tab.controller.stop(false);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        const QString path = dir.filePath("rec_000.orvex");
        QTRY_COMPARE_WITH_TIMEOUT(dataFrames(tab, path), frameNames(6), 10000);
        QVERIFY2(tab.statuses.contains(microscopeTexts::incompleteFramesStatus.arg(2)), qPrintable(tab.statuses.join('\n')));
        QVERIFY2(tab.statuses.contains(microscopeTexts::recordingEndStatus.arg(6).arg(0) + microscopeTexts::incompleteFramesEndStatus.arg(2)),
                 qPrintable(tab.statuses.join('\n')));
        const hid_t file = raw::open(path);
        QVector<int> marked;
        for (int i = 0; i < 6; ++i) {
            const QByteArray object = ("/Images/" + HDF5MicroscopeManager::frameName(i)).toUtf8();
            // A complete frame may lack the attribute altogether, so its existence is asked before
            // it is opened. A frame counts as marked when the value is 1.
            if (H5Aexists_by_name(file, object.constData(), "Incomplete", H5P_DEFAULT) > 0) {
                int value = 0;
                const hid_t a = H5Aopen_by_name(file, object.constData(), "Incomplete", H5P_DEFAULT, H5P_DEFAULT);
                H5Aread(a, H5T_NATIVE_INT, &value);
                H5Aclose(a);
                if (value == 1)
                    marked << i;
            }
        }
        H5Fclose(file);
        QCOMPARE(marked, (QVector<int>{2, 4}));
    }

    // What the receiver refused of a damaged stream, told on the frames after it: counted in
    // the status while the acquisition runs and at the recording's end.
    void refusedFramesAndPacketsAreSaid()
    {
        QTemporaryDir dir;
        Tab tab(1, dir.path(), 1);
        tab.controller.record();
        for (int i = 0; i < 4; ++i) {
            QSharedPointer<Image> image = frame(0, i);
            // The counts are added up over the recording: (2, 1) and later (0, 3) make 2 for the
            // first argument and 1, then 4, for the second. The status texts take the second total
            // first, hence arg(1).arg(2) and then arg(4).arg(2).
            if (i == 1)
                image->setRefusedBefore(2, 1);
            if (i == 3)
                image->setRefusedBefore(0, 3);
            tab.controller.onFrameReady(image);
        }
        tab.controller.stop(false);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        QTRY_COMPARE_WITH_TIMEOUT(dataFrames(tab, dir.filePath("rec_000.orvex")), frameNames(4), 10000);
        QVERIFY2(tab.statuses.contains(microscopeTexts::refusedStatus.arg(1).arg(2)), qPrintable(tab.statuses.join('\n')));
        QVERIFY2(tab.statuses.contains(microscopeTexts::refusedStatus.arg(4).arg(2)), qPrintable(tab.statuses.join('\n')));
        QVERIFY2(tab.statuses.contains(microscopeTexts::recordingEndStatus.arg(4).arg(0) + microscopeTexts::refusedEndStatus.arg(4).arg(2)),
                 qPrintable(tab.statuses.join('\n')));
    }

    void recordingNeedsAnExistingFolder()
    {
        Tab tab(1, QStringLiteral("/nonexistent/folder"));
        // The folder has to be checked before the device is asked for anything: no start may go
        // out, and the controller must not be left grabbing.
        tab.controller.record();
        QCOMPARE(tab.device.starts, 0);
        QVERIFY(!tab.controller.isGrabbing());
    }

    // A file that cannot be written stops the recording and tells the user.
    void saveFailureStopsTheRecording()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        Tab tab(1, dir.path(), 0);
        tab.controller.record();
        // Removed after record() has accepted the folder, so the failure shows when the first
        // batch is written. 102 frames are one more than a batch of 101, enough to send that batch
        // off.
        QVERIFY(QDir(dir.path()).removeRecursively());
        tab.device.feed(102);
        QTRY_COMPARE_WITH_TIMEOUT(prompt.count("message"), 1, 5000);
        QCOMPARE(prompt.asked().first().title, microscopeTexts::saveErrorTitle);
        // Nobody calls stop in this test; the request has to come from the controller itself.
        QTRY_COMPARE(tab.device.stops, 1);
        QTRY_VERIFY(!tab.controller.isGrabbing());
    }

    // A saver that stays behind drops frames; when the drops persist the recording ends as a
    // failed write ends it, and its end says the frames handed to the files and dropped.
    void persistentDropsStopTheRecording()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        Tab tab(1, dir.path(), 0);
        SensorModel* sensor = tab.controller.model()->sensor(0);
        // With a limit of 0 ms the first drop already counts as persistent, so the test need not
        // wait.
        sensor->getSavingBacklog().setPersistentDropMs(0);
        tab.controller.record();
        QSemaphore release;
        // Parks the saver's thread on the semaphore. Batches handed over from now on pile up in
        // the backlog, and nothing is written until the semaphore is released.
        QMetaObject::invokeMethod(sensor->saver(), handOver::posted([&release] { release.acquire(); }), Qt::QueuedConnection);
        // Releases the saver's thread on each way out, also when a failed check returns early.
        // Otherwise the thread would stay blocked while the tab is being destroyed.
        const auto unstall = qScopeGuard([&release] { release.release(); });
        // Six full batches, more than the backlog of a stalled saver takes in.
        tab.device.feed(101 * 6);
        QTRY_COMPARE_WITH_TIMEOUT(prompt.count("message"), 1, 5000);
        QCOMPARE(prompt.asked().first().title, microscopeTexts::saveErrorTitle);
        QTRY_COMPARE(tab.device.stops, 1);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        QVERIFY(sensor->getSavingBacklog().peakItems() <= sensor->getSavingBacklog().maxItems());
        // One batch was dropped; the first and the ones that fit before it went to the file.
        const QRegularExpression end(QStringLiteral("^Recording ended: (\\d+) frames handed to the files, 101 dropped$"));
        const QStringList ends = tab.statuses.filter(end);
        QVERIFY2(ends.size() == 1, qPrintable(tab.statuses.join('\n')));
        // At least three batches, 303 frames, were accepted before the first drop. Exactly 101
        // dropped frames mean that the recording ended on that one batch.
        QVERIFY(end.match(ends.first()).captured(1).toInt() >= 3 * 101);
        QVERIFY2(tab.statuses.contains(microscopeTexts::dropsPersistStatus.arg(0).arg(101)), qPrintable(tab.statuses.join('\n')));
    }

    // An earlier recording of the name stays as it was; the new one takes the next free name.
    void takenNameGivesTheFirstFreeOne()
    {
        QTemporaryDir dir;
        {
            // The inner scope closes the file, so its contents are on disk before the controller
            // looks for a free name.
            QFile old(dir.filePath("rec_000.orvex"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier");
        }
        Tab tab(1, dir.path(), 1);
        QSignalSpy status(&tab.controller, &AbstractChannelController::statusChanged);
        tab.controller.snap();
        tab.device.feed(1);
        QTRY_COMPARE(dataFrames(tab, dir.filePath("rec_000_1.orvex")), frameNames(1));
        QTRY_VERIFY(!status.isEmpty());
        QVERIFY(status.last().at(0).toString().contains("rec_000_1.orvex"));
        QFile old(dir.filePath("rec_000.orvex"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("earlier"));
    }

    // The file index set back between two recordings: the second recording is a file of its
    // own under the first free name, never the end of the first one's file, for recordings of
    // one block (sent as one LastImages batch at the stop) and of several. The free-name notice
    // and the "Target file" label say where it went.
    void indexSetBackRecordsAnew_data()
    {
        QTest::addColumn<int>("extension");
        QTest::addColumn<int>("frames");
        QTest::newRow("TIFF, one block") << 0 << 42;
        QTest::newRow("TIFF, three blocks") << 0 << 250;
        QTest::newRow("data file, one block") << 1 << 42;
        QTest::newRow("data file, three blocks") << 1 << 250;
    }
    void indexSetBackRecordsAnew()
    {
        QFETCH(int, extension);
        QFETCH(int, frames);
        const QString suffix = extension == 0 ? QStringLiteral(".tif") : QStringLiteral(".orvex");
        QTemporaryDir dir;
        Tab tab(1, dir.path(), extension);
        QLabel* target = tab.controller.view()->form()->lb_target;
        QCOMPARE(target->text(), dir.filePath("rec_000" + suffix));
        QStringList notices;
        // Free-name notices are recognised by these words. If the wording changes, the filter has
        // to change with it, or the count of one at the end fails.
        connect(&tab.controller, &AbstractChannelController::statusChanged, this, [&notices](QString text) {
            if (text.contains(QLatin1String("exists already")))
                notices << text;
        });

        tab.controller.record();
        tab.device.feed(frames);
        tab.controller.stop(false);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        const QString first = dir.filePath("rec_000" + suffix);
        QTRY_COMPARE_WITH_TIMEOUT(recordedTimestamps(tab, first), stampsOf(0, frames), 10000);
        QCOMPARE(tab.controller.model()->getFileIndex(), 1);
        // Once the recording is over, the label already names the file of the next one.
        QCOMPARE(target->text(), dir.filePath("rec_001" + suffix));
        QVERIFY(notices.isEmpty());

        // Set back: the label names the file the next recording will really take.
        QVERIFY(QMetaObject::invokeMethod(&tab.controller, "setCurrentIncrement", Q_ARG(int, 0)));
        const QString second = dir.filePath("rec_000_1" + suffix);
        QCOMPARE(target->text(), second);
        tab.controller.record();
        tab.device.feed(frames);
        tab.controller.stop(false);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        // The device counts on from the first recording, so the second file must begin at frame
        // number frames; with 42 frames it runs from "2100" to "4150". A frame that landed in the
        // wrong file would show up as a wrong stamp.
        QTRY_COMPARE_WITH_TIMEOUT(recordedTimestamps(tab, second), stampsOf(frames, frames), 10000);
        QCOMPARE(recordedTimestamps(tab, first), stampsOf(0, frames));
        QCOMPARE(filesIn(dir.path()), (QSet<QString>{"rec_000" + suffix, "rec_000_1" + suffix}));
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices.first(),
                 microscopeTexts::savedUnderFreeNameStatus.arg(QDir::toNativeSeparators(dir.filePath("rec_000" + suffix)),
                                                               QDir::toNativeSeparators(second)));
    }

    // Every kind of acquisition ends its file: recordings under the same name afterwards (the
    // index set back), one shorter than a block and one of several blocks, are files of their
    // own under the first free name with the notice, and the acquisition's file keeps exactly
    // its frames. Both formats, one and two sensors.
    void everyAcquisitionIsAFileOfItsOwn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("extension");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("frames");
        // Each kind comes with the number of frames its acquisition saves. Two formats and two
        // sensor counts make 6 x 2 x 2 = 24 rows. The long burst of 150 frames goes past one batch
        // of 101, the other kinds stay below it.
        const QList<QPair<QString, int>> kinds{{"snapshot", 1},         {"burst", 10},    {"long burst", 150},
                                               {"time-series point", 3}, {"album entry", 1}, {"recording", 42}};
        for (const auto& kind : kinds) {
            for (int extension : {0, 1}) {
                for (int major : {1, 2}) {
                    const QByteArray row = kind.first.toLatin1() + (extension == 0 ? ", TIFF" : ", data file")
                                           + (major == 1 ? ", one sensor" : ", two sensors");
                    QTest::newRow(row.constData()) << kind.first << extension << major << kind.second;
                }
            }
        }
    }
    void everyAcquisitionIsAFileOfItsOwn()
    {
        QFETCH(QString, kind);
        QFETCH(int, extension);
        QFETCH(int, major);
        QFETCH(int, frames);
        const int sensors = major == 1 ? 1 : 2;
        const QString suffix = extension == 0 ? QStringLiteral(".tif") : QStringLiteral(".orvex");
        // Builds the names the controller is expected to choose. With two sensors and TIFF,
        // name(1, "_2") is "rec_sensor2_000_2.tif"; with one sensor the sensor part is left out.
        const auto name = [&](int s, const QString& tail) {
            const QString sensor = sensors == 1 ? QString() : QStringLiteral("_sensor%1").arg(s + 1);
            return QStringLiteral("rec") + sensor + QStringLiteral("_000") + tail + suffix;
        };
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        Tab tab(major, dir.path(), extension);
        QStringList notices;
        connect(&tab.controller, &AbstractChannelController::statusChanged, this, [&notices](QString text) {
            if (text.contains(QLatin1String("exists already")))
                notices << text;
        });

        if (kind == "snapshot") {
            tab.controller.snap();
            tab.device.feed(1, sensors);
        } else if (kind == "burst" || kind == "long burst") {
            TriggerOptionsView* dialog = tab.controller.triggerOptionsView();
            TriggerOptionsView::TriggerSettings settings;
            settings.framesPerTrigger = frames;
            dialog->setTriggerSettings(settings);
            emit dialog->startTrigger(true);
            // A triggered microscope sends its frames without a start request from the controller,
            // so the fake device is switched on by hand.
            tab.device.capturing = true;
            tab.device.feed(frames, sensors);
            QCOMPARE(tab.controller.acquisitionCount(), 1);
            // The trigger is disarmed, the dialog closed and the device silenced before the
            // recordings below begin, so that their frames are not taken for a further burst.
            emit dialog->startTrigger(false);
            dialog->done(0);
            tab.device.capturing = false;
        } else if (kind == "time-series point") {
            tab.controller.displayTimeSerie();
            TimeSerieView* window = tab.controller.timeSerieView();
            window->pointsBox()->setValue(1);
            window->imagesBox()->setValue(frames);
            QTimer pump;
            // Offers a frame every 5 ms. While nothing is being captured, feed delivers none but
            // still counts on, so the stamps in the file cannot be told in advance.
            connect(&pump, &QTimer::timeout, this, [&] { tab.device.feed(1, sensors); });
            pump.start(5);
            window->launchButton()->setChecked(true);
            QTRY_COMPARE_WITH_TIMEOUT(tab.controller.acquisitionCount(), 1, 10000);
            // The button releases itself when the series is over. The window is closed after that,
            // and its pointer must become null.
            QTRY_VERIFY_WITH_TIMEOUT(!window->launchButton()->isChecked(), 5000);
            pump.stop();
            window->close();
            QTRY_VERIFY(!tab.controller.timeSerieView());
        } else if (kind == "album entry") {
            tab.controller.album();
            tab.device.feed(1, sensors);
            QTRY_VERIFY(!tab.controller.isGrabbing());
            for (int s = 0; s < sensors; ++s) {
                AlbumView* album = tab.controller.albumViews().at(s);
                // Queued before the signal is emitted, because the save asks for its path while
                // the signal is being handled. Each sensor's album gets the name a recording would
                // have used.
                prompt.queuePath(dir.filePath(name(s, QString())));
                emit album->saveClicked(album);
            }
            for (AlbumView* v : tab.controller.albumViews()) {
                v->setForcedClose(true);
                v->close();
            }
            // An album does not move the file index. Setting it to 1 here lets the shared check
            // below hold for this kind too.
            QVERIFY(QMetaObject::invokeMethod(&tab.controller, "setCurrentIncrement", Q_ARG(int, 1)));
        } else {
            tab.controller.record();
            tab.device.feed(frames, sensors);
            tab.controller.stop(false);
        }
        QTRY_VERIFY(!tab.controller.isGrabbing());
        QTRY_COMPARE(tab.controller.model()->getFileIndex(), 1);
        QList<QStringList> acquired;
        for (int s = 0; s < sensors; ++s) {
            // Just the number of frames is checked here. The stamps themselves are kept and
            // compared again at the end, to show that the later recordings left this file alone.
            QTRY_COMPARE_WITH_TIMEOUT(recordedTimestamps(tab, dir.filePath(name(s, QString()))).size(), frames, 10000);
            acquired << recordedTimestamps(tab, dir.filePath(name(s, QString())));
        }
        QVERIFY(notices.isEmpty());

        QSet<QString> expected;
        for (int s = 0; s < sensors; ++s)
            expected << name(s, QString());
        // 42 frames are less than one batch and are written at the stop; 250 frames are written as
        // 101, 101 and 48. The first recording finds index 000 taken and gets "_1", the second
        // finds both names taken and gets "_2".
        const QList<QPair<QString, int>> recordings{{"_1", 42}, {"_2", 250}};
        for (const auto& recording : recordings) {
            // Needed in each round, because the recording before it has moved the index on.
            // invokeMethod returns false if the controller has no slot of this name, so a renamed
            // slot fails here.
            QVERIFY(QMetaObject::invokeMethod(&tab.controller, "setCurrentIncrement", Q_ARG(int, 0)));
            tab.controller.record();
            // Read before feeding, since feed moves the counter on.
            const int first = tab.device.next;
            tab.device.feed(recording.second, sensors);
            tab.controller.stop(false);
            QTRY_VERIFY(!tab.controller.isGrabbing());
            for (int s = 0; s < sensors; ++s) {
                const QString file = dir.filePath(name(s, recording.first));
                QTRY_COMPARE_WITH_TIMEOUT(recordedTimestamps(tab, file), stampsOf(first, recording.second), 10000);
                expected << name(s, recording.first);
            }
        }
        for (int s = 0; s < sensors; ++s)
            QCOMPARE(recordedTimestamps(tab, dir.filePath(name(s, QString()))), acquired.at(s));
        QCOMPARE(filesIn(dir.path()), expected);
        // One notice for each sensor in each of the two recordings, and none from the acquisition
        // itself.
        QTRY_COMPARE(notices.size(), 2 * sensors);
        for (int s = 0; s < sensors; ++s) {
            // Both notices give the plain 000 name as the requested one; the second does not
            // mention "_1".
            const QString requested = QDir::toNativeSeparators(dir.filePath(name(s, QString())));
            QVERIFY(notices.contains(microscopeTexts::savedUnderFreeNameStatus.arg(
                requested, QDir::toNativeSeparators(dir.filePath(name(s, "_1"))))));
            QVERIFY(notices.contains(microscopeTexts::savedUnderFreeNameStatus.arg(
                requested, QDir::toNativeSeparators(dir.filePath(name(s, "_2"))))));
        }
    }

    // A two-sensor microscope's label names both sensors' files, not the one-sensor name.
    void targetLabelNamesEverySensorsFile()
    {
        QTemporaryDir dir;
        Tab tab(2, dir.path(), 1);
        QLabel* target = tab.controller.view()->form()->lb_target;
        QCOMPARE(target->text(), dir.filePath("rec_sensor1_000.orvex") + " | " + dir.filePath("rec_sensor2_000.orvex"));
        // An empty file is enough to take the name. Only sensor 2's name is taken, so the free
        // name is looked for separately for each sensor: sensor 1 keeps 001 while sensor 2 goes to
        // 001_1.
        QFile taken(dir.filePath("rec_sensor2_001.orvex"));
        QVERIFY(taken.open(QIODevice::WriteOnly));
        taken.close();
        QVERIFY(QMetaObject::invokeMethod(&tab.controller, "setCurrentIncrement", Q_ARG(int, 1)));
        QCOMPARE(target->text(), dir.filePath("rec_sensor1_001.orvex") + " | " + dir.filePath("rec_sensor2_001_1.orvex"));
    }

    void triggeredBurstsReportProgressAndFiles()
    {
        QTemporaryDir dir;
        Tab tab(1, dir.path(), 0);
        TriggerOptionsView* dialog = tab.controller.triggerOptionsView();
        QVERIFY(dialog);
        TriggerOptionsView::TriggerSettings settings;
        settings.framesPerTrigger = 10;
        dialog->setTriggerSettings(settings);
        QSignalSpy armed(&tab.controller, &MicroscopeController::externalTrigStateChanged);
        auto* bar = dialog->findChild<QProgressBar*>();
        QVERIFY(bar);
        QList<int> progress;
        connect(bar, &QProgressBar::valueChanged, this, [&progress](int v) { progress << v; });
        // Raises the dialog's own signal by name, as if the user had armed the trigger there.
        QMetaObject::invokeMethod(dialog, "startTrigger", Q_ARG(bool, true));
        QCOMPARE(armed.size(), 1);
        QCOMPARE(armed.first().at(1).toInt(), 10);
        // The microscope sends frames on its own once triggered.
        tab.device.capturing = true;
        // Drops the values the bar went through while arming, so the list below belongs to the
        // first burst. With 10 frames per trigger, each frame adds 10 percent.
        progress.clear();
        tab.device.feed(10);
        QCOMPARE(progress, (QList<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
        QCOMPARE(bar->maximum(), 0); // busy until the next burst
        // The trigger stays armed: a second burst needs no new start, counts as a second
        // acquisition and goes to the next index. The device is never asked to stop.
        tab.device.feed(10);
        QCOMPARE(tab.controller.acquisitionCount(), 2);
        QTRY_COMPARE(filesIn(dir.path()), (QSet<QString>{"rec_000.tif", "rec_001.tif"}));
        QTRY_COMPARE(tiffPages(tab, dir.filePath("rec_001.tif")), 10);
        QCOMPARE(tab.device.stops, 0);
    }

    void gateOf250FramesIsOneFile()
    {
        QTemporaryDir dir;
        Tab tab(1, dir.path(), 1);
        TriggerOptionsView* dialog = tab.controller.triggerOptionsView();
        TriggerOptionsView::TriggerSettings settings;
        settings.isGated = true;
        dialog->setTriggerSettings(settings);
        tab.controller.model()->setTriggerSettings(dialog->getTriggerSettings());
        QSignalSpy armed(&tab.controller, &MicroscopeController::externalTrigStateChanged);
        QMetaObject::invokeMethod(dialog, "startTrigger", Q_ARG(bool, true));
        QVERIFY(tab.controller.model()->getTriggerSettings().isGated);
        QCOMPARE(armed.first().at(1).toInt(), 65535);
        tab.device.capturing = true;
        tab.device.feed(250);
        // The end of the gate closes the file, not a number of frames. The 250 frames run through
        // two full batches without starting a second file, and the index moves once.
        tab.controller.stopGated();
        QTRY_COMPARE_WITH_TIMEOUT(dataFrames(tab, dir.filePath("rec_000.orvex")), frameNames(250), 10000);
        QCOMPARE(filesIn(dir.path()).size(), 1);
        QCOMPARE(tab.controller.model()->getFileIndex(), 1);
    }

    void timeSeriesGivesOneFilePerPoint()
    {
        QTemporaryDir dir;
        Tab tab(2, dir.path(), 1);
        tab.controller.displayTimeSerie();
        TimeSerieView* window = tab.controller.timeSerieView();
        QVERIFY(window);
        window->pointsBox()->setValue(3);
        window->imagesBox()->setValue(2);
        window->unitBox()->setCurrentIndex(0);
        window->setExposure(22);
        // The interval is held at exposure x images + 500 ms.
        QCOMPARE(window->model()->getMinimumIntervalMs(), 544);
        // 22 x 2 + 500 = 544. With unit index 0 the box counts in milliseconds, so this is the
        // smallest value it keeps as it is.
        window->intervalBox()->setValue(544);
        QCOMPARE(window->getIntervalMs(), 544);
        // The device: frames flow while capturing.
        QTimer pump;
        connect(&pump, &QTimer::timeout, this, [&tab] { tab.device.feed(1, 2); });
        pump.start(5);
        window->launchButton()->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(tab.controller.acquisitionCount(), 3, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!window->launchButton()->isChecked(), 5000);
        pump.stop();
        // Three points and two sensors make six files. The loop below reads sensor 2's file of
        // each point, which must hold the two images asked for and no more.
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir.path()).size(), 6, 5000);
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(dataFrames(tab, dir.filePath(QString("rec_sensor2_00%1.orvex").arg(i))), frameNames(2));
    }

    // Closing the time-series window or the whole tab while a series runs ends it cleanly.
    void closingMidSeriesIsSafe()
    {
        QTemporaryDir dir;
        auto tab = std::make_unique<Tab>(1, dir.path(), 0);
        tab->controller.displayTimeSerie();
        TimeSerieView* window = tab->controller.timeSerieView();
        // Far more points than can pass in the short waits below, so the series is still running
        // when the window is closed. No frames are fed in this test, so the series is also waiting
        // for its images.
        window->pointsBox()->setValue(100);
        window->launchButton()->setChecked(true);
        QTest::qWait(50);
        window->close();
        QTRY_VERIFY(!tab->controller.timeSerieView());
        tab->controller.displayTimeSerie();
        tab->controller.timeSerieView()->launchButton()->setChecked(true);
        QTest::qWait(30);
        // The second series is cut off by destroying the whole tab. The test passes if this
        // neither crashes nor hangs.
        tab.reset(); // waits for the worker
    }

    void albumCollectsOneFramePerSensor()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        prompt.queueButton(QMessageBox::Close);
        prompt.queueButton(QMessageBox::Close);
        Tab tab(2, dir.path(), 1);
        tab.controller.album();
        QCOMPARE(tab.controller.albumViews().size(), 2);
        tab.device.feed(1, 2);
        QVERIFY(tab.controller.albumViews().at(0)->isVisible());
        QCOMPARE(tab.controller.albumViews().at(1)->getImages().size(), 1);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        // An album keeps its frames in memory until the user saves it, so there must be no file,
        // and the index must not move.
        QVERIFY(filesIn(dir.path()).isEmpty());
        QCOMPARE(tab.controller.model()->getFileIndex(), 0);
        for (AlbumView* v : tab.controller.albumViews()) {
            v->setForcedClose(true);
            v->close();
        }
    }

    // Saving an album asks for a name; a name typed without an extension takes the one of the
    // filter the user chose, and the file is written by the matching writer.
    void albumSaveTakesTheChosenFiltersExtension_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        // The tab is set to save data files, yet a bare name without a filter becomes a .tif: the
        // tab's own setting plays no part here.
        QTest::newRow("no filter reported") << "shots" << QString() << "shots.tif";
        QTest::newRow("data-file filter") << "shots" << "Orvex Files (*.orvex)" << "shots.orvex";
        QTest::newRow("image filter") << "shots" << "Images (*.tif)" << "shots.tif";
        QTest::newRow("typed extension wins") << "shots.tif" << "Orvex Files (*.orvex)" << "shots.tif";
    }
    void albumSaveTakesTheChosenFiltersExtension()
    {
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        Tab tab(1, dir.path(), 1);
        tab.controller.album();
        tab.device.feed(1);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        AlbumView* album = tab.controller.albumViews().at(0);
        QCOMPARE(album->getImages().size(), 1);
        // The answers have to be queued before the signal is emitted, as the save asks for them
        // while it runs. An empty filter column queues none, which stands for a dialog that
        // reports no filter.
        prompt.queuePath(dir.filePath(typed));
        if (!filter.isEmpty())
            prompt.queueFilter(filter);
        emit album->saveClicked(album);
        QCOMPARE(prompt.count("save"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(filesIn(dir.path()), QSet<QString>{written}, 10000);
        album->setForcedClose(true);
        album->close();
    }

    // Closing an album window during a recording keeps the recording's frames.
    void closingAlbumKeepsRecording()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        prompt.queueButton(QMessageBox::Close);
        Tab tab(1, dir.path(), 1);
        tab.controller.album();
        tab.device.feed(1);
        QTRY_VERIFY(!tab.controller.isGrabbing());
        tab.controller.record();
        // 40 frames are less than a batch of 101, so they are all still in memory when the album
        // closes. Clearing the wrong list there would lose them, which the count of 40 and the
        // file's contents would both show.
        tab.device.feed(40);
        AlbumView* album = tab.controller.albumViews().at(0);
        album->setForcedClose(true);
        album->close();
        QCOMPARE(tab.controller.model()->getFrameCount(0), 40);
        tab.controller.stop(false);
        QTRY_COMPARE_WITH_TIMEOUT(dataFrames(tab, dir.filePath("rec_000.orvex")), frameNames(40), 5000);
    }

    void displayMapping_data()
    {
        QTest::addColumn<int>("contrast");
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::addColumn<int>("pixel");
        QTest::addColumn<int>("shown");
        // The pixel is scaled between min and max, raised to a tenth of the contrast value and
        // stretched to 255. 512 / 1020 is about 0.502, which gives 128; squared it is about 0.252,
        // which gives 64. In the window row (228 - 100) / 255 x 255 is 128.
        QTest::newRow("linear") << 10 << 0 << 1020 << 512 << 128;
        QTest::newRow("gamma 2") << 20 << 0 << 1020 << 512 << 64;
        QTest::newRow("window") << 10 << 100 << 355 << 228 << 128;
        // With max not above min there is no range to divide by. The expected picture is black or
        // white: 301 lies above 300 and becomes 255, and 100 lies below both limits and becomes 0.
        QTest::newRow("max equal to min") << 10 << 300 << 300 << 301 << 255;
        QTest::newRow("max below min") << 10 << 300 << 200 << 100 << 0;
    }
    void displayMapping()
    {
        QFETCH(int, contrast);
        QFETCH(int, lo);
        QFETCH(int, hi);
        QFETCH(int, pixel);
        QFETCH(int, shown);
        MicroscopeController controller(1, 17, false);
        controller.model()->setContrast(contrast, 0);
        controller.model()->setContrastMin(lo, 0);
        controller.model()->setContrastMax(hi, 0);
        auto image = frame(0, 0, 4);
        image->setMat(cv::Mat(4, 4, CV_16UC1, cv::Scalar(pixel)));
        const cv::Mat out = controller.toDisplayMat(image);
        QCOMPARE(out.type(), CV_8UC1);
        QCOMPARE(int(out.at<uchar>(1, 1)), shown);
    }

    // The region's intensity is the mean of the pixels it encloses, outline included.
    void roiMeanIsOverTheFilledRegion()
    {
        MicroscopeController controller(1, 17, false);
        cv::Mat m(20, 20, CV_16UC1, cv::Scalar(0));
        m(cv::Rect(5, 5, 11, 11)).setTo(100);
        m(cv::Rect(6, 6, 9, 9)).setTo(300);
        // The corners are part of the region, so it is 11 x 11 = 121 pixels. The expected mean is
        // (24300 + 4000) / 121, about 233.9; leaving the outline out would give 300.
        controller.model()->setRoi({QPoint(5, 5), QPoint(15, 5), QPoint(15, 15), QPoint(5, 15)});
        // 81 inner pixels at 300 and 40 outline pixels at 100.
        QCOMPARE(controller.roiMean(m), (81 * 300.0 + 40 * 100.0) / 121.0);
        controller.model()->setRoi({QPoint(0, 0), QPoint(2, 0), QPoint(2, 2)});
        // This tiny triangle gets -1.0 in place of a mean, a value that unsigned pixels cannot
        // average to.
        QCOMPARE(controller.roiMean(m), -1.0);
    }

    void cropAtTheFrameEdgeIsApplied_data()
    {
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<bool>("applied");
        QTest::newRow("inside") << QRect(2, 3, 10, 5) << true;
        // The frame is 32 x 32. 22 + 10 and 12 + 20 both come to 32, so the last column and row
        // are just inside. In the last row of the table 23 + 10 = 33 is one too many.
        QTest::newRow("to the last row and column") << QRect(22, 12, 10, 20) << true;
        QTest::newRow("whole frame") << QRect(0, 0, 32, 32) << true;
        QTest::newRow("one past the last column") << QRect(23, 0, 10, 5) << false;
    }
    void cropAtTheFrameEdgeIsApplied()
    {
        QFETCH(QRect, crop);
        QFETCH(bool, applied);
        MicroscopeController controller(1, 17, false);
        Contour c;
        c.setFromRect(crop);
        controller.model()->setCrop(true, c.getPoints());
        // The model keeps the rectangle even when it does not fit. The fit is judged when a frame
        // is processed, and a crop that does not fit leaves the frame whole instead of being cut
        // down.
        QCOMPARE(controller.model()->getCropRect(), crop);
        auto image = frame(0, 1, 32);
        controller.processImage(image);
        QCOMPARE(image->getWidth(), applied ? crop.width() : 32);
        QCOMPARE(image->getHeight(), applied ? crop.height() : 32);
    }

    void cropOutsideTheFrameDoesNotFit()
    {
        // A negative corner, an empty width and a bottom edge at 28 + 5 = 33 are refused; 27 + 5 =
        // 32 still fits.
        QVERIFY(!MicroscopeController::cropFits(QRect(-1, 0, 10, 5), 32, 32));
        QVERIFY(!MicroscopeController::cropFits(QRect(0, 0, 0, 5), 32, 32));
        QVERIFY(!MicroscopeController::cropFits(QRect(0, 28, 10, 5), 32, 32));
        QVERIFY(MicroscopeController::cropFits(QRect(0, 27, 10, 5), 32, 32));
    }

    void binningHalvesTheFrame()
    {
        MicroscopeController controller(1, 17, false);
        controller.updateBinning(2);
        auto image = frame(0, 1, 32);
        controller.processImage(image);
        // The matrix and the width the image reports are both checked, since they have to change
        // together.
        QCOMPARE(image->getMat().cols, 16);
        QCOMPARE(image->getWidth(), 16);
    }

    void settingsReachTheDevice()
    {
        QTemporaryDir dir;
        Tab tab(2, dir.path());
        QSignalSpy power(&tab.controller, &AbstractMicroscopeDeviceModel::powerChanged);
        QSignalSpy source(&tab.controller, &AbstractMicroscopeDeviceModel::lightSourceIdxChanged);
        QSignalSpy exposure(&tab.controller, &AbstractMicroscopeDeviceModel::exposureChanged);
        // Changing the light source sends the power along with it, so the power spy already holds
        // one signal before the power itself is changed.
        tab.controller.valueChangedHandler("lightSource", 1, 1);
        QCOMPARE(source.size(), 1);
        QCOMPARE(power.size(), 1);
        tab.controller.valueChangedHandler("power", 40, 1);
        QCOMPARE(power.size(), 2);
        QCOMPARE(power.last().at(1).toInt(), 1); // the illumination id, not the sensor
        // The same value again must send nothing, so the count stays at 2.
        tab.controller.valueChangedHandler("power", 40, 1);
        QCOMPARE(power.size(), 2);
        tab.controller.valueChangedHandler("exposure", 50, 0);
        QCOMPARE(exposure.size(), 1);
        tab.controller.valueChangedHandler("exposure", 50, 2);
        QCOMPARE(exposure.size(), 1);

        // A one-sensor microscope has sensor index 0 alone, so a gain for index 1 must not reach
        // the device.
        MicroscopeController single(1, 17, false);
        QSignalSpy gain(&single, &AbstractMicroscopeDeviceModel::gainChanged);
        single.valueChangedHandler("gain", 1, 1);
        QCOMPARE(gain.size(), 0);
    }

    // The configuration's records member by member, read back with the plain HDF5 API.
    void configurationRecordsAreExact()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        const QString path = dir.filePath("config.orvex");
        Tab tab(2, dir.path());
        MicroscopeModel* model = tab.controller.model();
        model->setExposure(123);
        // Sensor index 1 is stored as "Sensor 2", the record examined below. The contrast limits
        // are set for index 0 and are checked after loading the file again.
        model->setGain(2, 1);
        model->setContrastMin(24, 0);
        model->setContrastMax(900, 0);
        Contour c;
        c.setFromRect(QRect(10, 20, 100, 50));
        model->setCrop(true, c.getPoints());
        model->setTimeSerieSettings({7, 3, 2.5});
        prompt.queuePath(path);
        tab.controller.saveHDF5Configuration();
        const hid_t file = raw::open(path);
        QVERIFY(file >= 0);
        const hid_t ds = H5Dopen2(file, "/Sensor(s)_Settings/Sensor 2", H5P_DEFAULT);
        QVERIFY(ds >= 0);
        const hid_t type = H5Dget_type(ds);
        QCOMPARE(int(H5Tget_size(type)), 64);
        const QStringList names{"Exposure", "Gain", "Illumination power", "Auto Contrast", "Contrast", "Min",
                                "Max", "Illumination Id", "Crop Area", "Binning Factor", "Working Distance"};
        // The byte offset of each member, in the order of the names above. The members do not lie
        // in ascending order: Max is at 20 before Min at 24, and Binning Factor is at 32 before
        // Crop Area at 36. The crop ends at byte 52 and the next member starts at 56.
        const QList<int> offsets{0, 4, 8, 12, 16, 24, 20, 28, 36, 32, 56};
        QCOMPARE(H5Tget_nmembers(type), 11);
        for (int i = 0; i < 11; ++i) {
            char* name = H5Tget_member_name(type, unsigned(i));
            QCOMPARE(QString::fromUtf8(name), names[i]);
            // HDF5 allocated the name, so HDF5 has to free it.
            H5free_memory(name);
            QCOMPARE(int(H5Tget_member_offset(type, unsigned(i))), offsets[i]);
        }
        unsigned char bytes[64];
        // Read with the data set's own type, so HDF5 converts nothing and the buffer holds the
        // record just as it is stored.
        QVERIFY(H5Dread(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes) >= 0);
        qint32 crop[4];
        memcpy(crop, bytes + 36, 16);
        // The crop is stored as x, y, height, width, so the rectangle 100 wide and 50 high comes
        // back as 10, 20, 50, 100.
        QCOMPARE((QList<int>{crop[0], crop[1], crop[2], crop[3]}), (QList<int>{10, 20, 50, 100}));
        qint32 gain;
        memcpy(&gain, bytes + 4, 4);
        QCOMPARE(gain, 2);
        H5Tclose(type);
        H5Dclose(ds);
        for (const auto& [name, size] : {std::pair<const char*, int>{"/Trigger Settings", 12}, {"/TimeSerie Settings", 16}}) {
            const hid_t d = H5Dopen2(file, name, H5P_DEFAULT);
            const hid_t t = H5Dget_type(d);
            QCOMPARE(int(H5Tget_size(t)), size);
            H5Tclose(t);
            H5Dclose(d);
        }
        QCOMPARE(raw::exists(file, "/Sensor(s)_Settings/Sensor 1"), true);
        H5Fclose(file);

        // Back into a fresh tab: the same settings.
        Tab other(2, dir.path());
        other.controller.loadHDF5ConfigurationFromFile(path);
        QCOMPARE(other.controller.model()->getExposure(), 123);
        QCOMPARE(other.controller.model()->getGain(1), 2);
        QCOMPARE(other.controller.model()->getContrastMin(0), 24);
        QCOMPARE(other.controller.model()->getContrastMax(0), 900);
        QCOMPARE(other.controller.model()->getCropRect(), QRect(10, 20, 100, 50));
        QVERIFY(other.controller.model()->isCropEnabled());
        QCOMPARE(other.controller.model()->getTimeSerieSettings().numberOfTimePoints, 7);
        QCOMPARE(other.controller.model()->getTimeSerieSettings().timeInterval, 2.5);
    }

    // Out-of-range values in a loaded file are refused with a message; nothing is applied.
    // Binning factors other than 2 load as binning off.
    void loadedConfigurationIsChecked_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("refused");
        // The offsets are those of the stored sensor record: exposure at 0, gain 4, power 8,
        // contrast 16, max 20, min 24, illumination 28 and binning 32. The crop fields follow at
        // 36 for x, 40 for y, 44 for height and 48 for width.
        QTest::newRow("gain 3") << 4 << 3 << true;
        QTest::newRow("power 101") << 8 << 101 << true;
        QTest::newRow("exposure 21") << 0 << 21 << true;
        QTest::newRow("exposure 1001") << 0 << 1001 << true;
        QTest::newRow("contrast 0") << 16 << 0 << true;
        QTest::newRow("contrast 51") << 16 << 51 << true;
        QTest::newRow("max 1021") << 20 << 1021 << true;
        // The saved maximum is 900, so a minimum of 900 leaves no range between the two.
        QTest::newRow("min at max") << 24 << 900 << true;
        QTest::newRow("min negative") << 24 << -1 << true;
        QTest::newRow("illumination 2") << 28 << 2 << true;
        QTest::newRow("crop beyond the frame") << 36 << 600 << true;
        // The largest 32-bit value in each field of the crop area: refused before any sum.
        QTest::newRow("crop x 2^31-1") << 36 << std::numeric_limits<qint32>::max() << true;
        QTest::newRow("crop y 2^31-1") << 40 << std::numeric_limits<qint32>::max() << true;
        QTest::newRow("crop height 2^31-1") << 44 << std::numeric_limits<qint32>::max() << true;
        QTest::newRow("crop width 2^31-1") << 48 << std::numeric_limits<qint32>::max() << true;
        QTest::newRow("crop width -2^31") << 48 << std::numeric_limits<qint32>::min() << true;
        QTest::newRow("binning 1") << 32 << 1 << false;
        QTest::newRow("binning 0") << 32 << 0 << false;
        QTest::newRow("binning 4") << 32 << 4 << false;
        QTest::newRow("binning 2") << 32 << 2 << false;
    }
    void loadedConfigurationIsChecked()
    {
        QFETCH(int, offset);
        QFETCH(int, value);
        QFETCH(bool, refused);
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        const QString path = dir.filePath("c.orvex");
        {
            // Writes a valid file first, with values unlike those of a fresh tab, so that each row
            // differs from a good file in one member alone. This tab is gone before the file is
            // opened for patching.
            Tab tab(1, dir.path());
            tab.controller.model()->setExposure(200);
            tab.controller.model()->setContrastMax(900, 0);
            Contour c;
            c.setFromRect(QRect(10, 20, 100, 50));
            tab.controller.model()->setCrop(true, c.getPoints());
            prompt.queuePath(path);
            tab.controller.saveHDF5Configuration();
        }
        {
            // Patch one member of the stored record.
            const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
            const hid_t ds = H5Dopen2(file, "/Sensor(s)_Settings/Sensor 1", H5P_DEFAULT);
            const hid_t type = H5Dget_type(ds);
            unsigned char bytes[64];
            H5Dread(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes);
            // Overwrites four bytes of the 64-byte record and leaves the rest as saved. Reading
            // and writing with the stored type keeps HDF5 from converting anything in between.
            memcpy(bytes + offset, &value, 4);
            H5Dwrite(ds, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes);
            H5Tclose(type);
            H5Dclose(ds);
            H5Fclose(file);
        }
        Tab tab(1, dir.path());
        // Forgets what was asked while saving, so the count below covers the load alone.
        prompt.clear();
        tab.controller.loadHDF5ConfigurationFromFile(path);
        QCOMPARE(prompt.count("message"), refused ? 1 : 0);
        // Exposure serves as the probe in all rows. The file holds 200 and a fresh tab 100, so a
        // refused file must leave 100 even when the bad value sits in another member.
        QCOMPARE(tab.controller.model()->getExposure(), refused ? 100 : 200);
        if (!refused) {
            // A factor of 2 switches binning on. 0, 1 and 4 are accepted without a message, but
            // load as off with a factor of 1.
            QCOMPARE(tab.controller.model()->isBinningEnabled(), value == 2);
            QCOMPARE(tab.controller.model()->getBinningFactor(), value == 2 ? 2 : 1);
        }
    }

    void loadKeepsCurrentValuesOfMissingMembers()
    {
        QTemporaryDir dir;
        ScriptedPrompt prompt;
        const QString path = dir.filePath("partial.orvex");
        {
            HDF5Manager manager;
            QVERIFY(manager.createConfigurationFile(nsHDF5::Microscope, path));
            const hid_t group = manager.createGroup("Sensor(s)_Settings");
            // A record with two of the eleven members, 8 bytes in all, laid out like the
            // two-element array written below: exposure at 0, gain at 4.
            const hid_t type = H5Tcreate(H5T_COMPOUND, 8);
            H5Tinsert(type, "Exposure", 0, H5T_NATIVE_INT);
            H5Tinsert(type, "Gain", 4, H5T_NATIVE_INT);
            const qint32 record[2] = {300, 1};
            QVERIFY(manager.writeRecord(record, "Sensor 1", group, type));
            H5Tclose(type);
            H5Gclose(group);
        }
        Tab tab(1, dir.path());
        // Set before loading, so that 700 afterwards shows the current value was kept, neither
        // zeroed nor put back to a default.
        tab.controller.model()->setContrastMax(700, 0);
        tab.controller.loadHDF5ConfigurationFromFile(path);
        QCOMPARE(prompt.count("message"), 0);
        QCOMPARE(tab.controller.model()->getExposure(), 300);
        QCOMPARE(tab.controller.model()->getGain(0), 1);
        QCOMPARE(tab.controller.model()->getContrastMax(0), 700);
    }

    void timeSerieWindowFigures()
    {
        TimeSerieView window;
        QCOMPARE(window.totalImagesText(), QString("50"));
        // 50 images at 776 KB each are 38800 KB, shown with 1000 KB to the MB. The single image
        // further down gives the 776 KB directly. The total time of 7.5 s is five intervals of
        // 1500 ms.
        QCOMPARE(window.totalMemoryText(), QString("38.80 MB"));
        QCOMPARE(window.totalTimeText(), QString("0:00:00:07:500"));
        QCOMPARE(window.model()->getMinimumIntervalMs(), 1500);
        QSignalSpy reported(&window, &TimeSerieView::updateControllerModel);
        window.unitBox()->setCurrentIndex(0);
        // Unit index 0 shows the interval in milliseconds and index 1 in seconds, so the minimum
        // appears as 1500 here and as 1.5 below.
        QCOMPARE(window.intervalBox()->value(), 1500.0);
        window.pointsBox()->setValue(1);
        window.imagesBox()->setValue(1);
        QCOMPARE(window.totalMemoryText(), QString("776.00 KB"));
        QVERIFY(!reported.isEmpty());
        // A typed interval below the minimum is raised after 1.5 s.
        window.unitBox()->setCurrentIndex(1);
        window.imagesBox()->setValue(10);
        window.intervalBox()->setValue(1.0);
        // The value is left alone at first, so a user who is still typing is not interrupted. The
        // raise to 1.5 comes later, and the 3 s limit leaves time for it.
        QCOMPARE(window.intervalBox()->value(), 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(window.intervalBox()->value(), 1.5, 3000);
        // Stopping holds the launch button for 500 ms.
        window.launchButton()->setChecked(true);
        window.launchButton()->setChecked(false);
        QVERIFY(!window.launchButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(window.launchButton()->isEnabled(), 2000);
    }
};

// Creates a full QApplication, which the views need, since they are widgets.
QTEST_MAIN(TestMicroscopeController)
#include "test_microscopecontroller.moc"
