// The behaviour camera end to end over synthetic cameras of the camera library: the device
// controller (demo mode, lists, indices, relayed errors, device-wide start) and the tab as a
// user drives it (Live, Record, Stop with the video read back by ffprobe, fifty record rounds
// numbered in order with nothing overwritten, snapshots read back with libtiff, white balance,
// external trigger), and every failure said: no writer thread, a file that cannot be opened,
// a snapshot that cannot be written.

#include "devices/CameraProperties.h"
#include "camera/CameraController.h"
#include "camera/CameraDeviceController.h"
#include "camera/CameraModel.h"
#include "camera/CameraView.h"
#include "camera/EncoderTrial.h"
#include "common/HasAccessToQtAwesome.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "platform/qtawesome/QtAwesome.h"
#include "camera/AsyncVideoWriter.h"
#include "tests/support/VideoReadBack.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TimeScale.h"
#include "tests/support/EnableDiagnostics.h"
#include "tests/support/WindowHelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QtTest>
#include <QTabWidget>
#include <QScreen>

#include <algorithm>
#include <atomic>

#include <tiffio.h>

#include <cstring>
#include <memory>
#include "common/HandOver.h"

using namespace DShowLib;
namespace Syn = DShowLib::Synthetic;

namespace {

qint64 probeFrames(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames", "-of", "default=noprint_wrappers=1:nokey=1", file});
    const bool finished = p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "ffprobe refused" << file << QFileInfo(file).size() << "bytes:" << p.readAllStandardError();
        return -1;
    }
    // ffprobe accepts an MP4 that holds no frame but lists no video track of it: none was made.
    if (out.isEmpty())
        return 0;
    bool ok = false;
    const qint64 n = out.toLongLong(&ok);
    return ok ? n : -1;
}

// A camera rate the encoder keeps up with in this build: a sanitizer build encodes several times
// slower, so its camera runs slower by as much.
double encodableRate(double framesPerSecond)
{
    return framesPerSecond / testTime::scale();
}

Syn::CameraConfig behaviourCamera(const std::string& name, VideoFormatItem format, std::vector<double> rates)
{
    Syn::CameraConfig c;
    c.friendlyName = name;
    c.serial = 77;
    c.formats = {format};
    c.frameRates = std::move(rates);
    c.realTimeFactor = 1.0;
    return c;
}

QExplicitlySharedDataPointer<AbstractProperties> cameraRecord(const std::string& name, quint8 connection)
{
    CameraProperties::camera_device_info info;
    info.manufacturer = QStringLiteral("Manufacturer String");
    info.serialNumber = 77;
    info.deviceName = name;
    QExplicitlySharedDataPointer<AbstractProperties> record(new CameraProperties(info));
    record->setConnectionType(connection);
    return record;
}

// A device controller with its tab as the main window sets it up: worker thread, saver, view.
struct Rig
{
    std::unique_ptr<CameraDeviceController> device;
    QSharedPointer<QThread> thread;
    CameraController* tab = nullptr;
    std::unique_ptr<CameraView> view;
    QList<QPair<QString, int>> status;
    QMetaObject::Connection statusConnection;

    bool build(const std::string& name, const QString& folder, bool withThread = true)
    {
        device = std::make_unique<CameraDeviceController>(cameraRecord(name, AbstractProperties::ConnectionCamera));
        QSignalSpy ready(device.get(), &AbstractDeviceController::driverInitialized);
        if (!ready.wait(5000))
            return false;
        tab = device->tabController().data();
        statusConnection = QObject::connect(tab, &AbstractChannelController::statusChanged, tab,
                                            [this](QString text, int timeout) { status.append({text, timeout}); });
        if (withThread) {
            thread.reset(new QThread);
            thread->start();
            tab->setSavingThread(thread);
        }
        tab->initSaver();
        view.reset(static_cast<CameraView*>(tab->getView(QStringLiteral("D1-Camera"))));
        CodecParameters params = view->getCodecParameters();
        params.filepath = folder;
        params.filename = QStringLiteral("mouse_");
        params.fileExtension = QStringLiteral(".mp4");
        view->setCodecParameters(params);
        return true;
    }

    // A synthetic behaviour camera of that name, format and frame rates, and the rig around it.
    bool buildCamera(const std::string& name, VideoFormatItem format, std::vector<double> rates, const QString& folder,
                     bool withThread = true)
    {
        Syn::registerCamera(behaviourCamera(name, format, std::move(rates)));
        return build(name, folder, withThread);
    }

    void setPreset(const QString& preset)
    {
        CodecParameters params = view->getCodecParameters();
        params.speedPreset = preset;
        view->setCodecParameters(params);
    }

    QStringList saved() const
    {
        QStringList files;
        static const QRegularExpression savedText(QStringLiteral("^Recording saved: (\\d+) frames in (.+)$"));
        for (const auto& s : status) {
            const auto m = savedText.match(s.first);
            if (m.hasMatch())
                files << m.captured(2) + QLatin1Char('|') + m.captured(1);
        }
        return files;
    }

    ~Rig()
    {
        // The tab may outlive the rig (a queued call still holds it); what it says afterwards
        // must not be written into this rig's list, which lives on a test's stack.
        QObject::disconnect(statusConnection);
        view.reset();
        device.reset();
        if (thread) {
            thread->quit();
            thread->wait();
        }
    }
};

} // namespace

class TestCameraController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void demoMode();
    void listsAndReady();
    void indicesOutsideTheListChangeNothing();
    void relayedErrorText_data();
    void relayedErrorText();
    void startAllPerTriggerMode_data();
    void startAllPerTriggerMode();
    void stopWhileRecordingSaysNotClosing_data();
    void stopWhileRecordingSaysNotClosing();
    void snapRequestClearedByNumberedFrame();

    void liveRecordStop();
    void fiftyRecordings();
    void externalTriggerLiveRecords();
    void snapshotToTiff();
    void snapshotWriteFailureSaid();
    void whiteBalance();
    void whiteBalanceEndedEarlyKeepsLaterLive();
    void noWriterThreadRefusesRecording();
    void failedOpenReleasesRecordButton();
    void fullDiskIsNotSaidSaved();
    void recordingWithoutFrameIsAFailure();
    void noFormatDoesNotRecord();
    void writerBacklogSaid();
    void slowWriterLongRun_data();
    void slowWriterLongRun();
    void slowEncoderWarnedBeforeRecording_data();
    void slowEncoderWarnedBeforeRecording();
    void guiAnswersThroughoutRecordClick_data();
    void guiAnswersThroughoutRecordClick();
    void recordReleasedDuringTrialRecordsNothing();
    void summaryPanelFollowsTheTab();
    void screenshot();

private:
    QtAwesome* mAwesome = nullptr;
};

void TestCameraController::initTestCase()
{
    // As every test of the program's windows: a recording's start on a nearly full disk (the
    // machine's, not the test's) would otherwise ask, and the tab's Start All would wait on it.
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
    InitLibrary();
    if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
        QSKIP("ffprobe (package ffmpeg) is needed to read the videos back");
}

void TestCameraController::cleanup()
{
    Syn::unregisterAll();
}

// ---- Device controller.

void TestCameraController::demoMode()
{
    auto record = cameraRecord("DemoCam", AbstractProperties::ConnectionDemo);
    record->setTabNames({QStringLiteral("D0: Camera")});
    CameraDeviceController device(record);
    QSignalSpy ready(&device, &AbstractDeviceController::driverInitialized);
    QSignalSpy status(&device, &AbstractDeviceController::statusChanged);
    QVERIFY(ready.wait(5000));
    QCOMPARE(record->getConnectionType(), quint8(AbstractProperties::ConnectionDemo));
    QVERIFY(record->getCanBeMasterTabNames().isEmpty());  // channel types untouched
    QCOMPARE(record->getNumberOfChannels(), quint8(1));
    QVERIFY(device.tabController()->signalsBlocked());
    QVERIFY(device.tabController()->model()->getFpsList().isEmpty());
    QVERIFY(device.tabController()->model()->getFormatList().isEmpty());
    QCOMPARE(status.last().at(0).toString(), QStringLiteral("Camera is ready"));
    QCOMPARE(device.getChannelControllers().size(), 1);
    QCOMPARE(device.getHardwareVersion(), QStringLiteral("0.1"));
    QVERIFY(device.getFirmwareVersion().isEmpty());
}

void TestCameraController::listsAndReady()
{
    Syn::registerCamera(behaviourCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {15, 30, 60}));
    auto record = cameraRecord("DFK 33UX290", AbstractProperties::ConnectionUsb);
    record->setTabNames({QStringLiteral("D0: Camera")});
    CameraDeviceController device(record);
    QSignalSpy ready(&device, &AbstractDeviceController::driverInitialized);
    QVERIFY(ready.wait(5000));
    QCOMPARE(record->getConnectionType(), quint8(AbstractProperties::ConnectionCamera));
    QCOMPARE(record->getCanBeMasterTabNames(), QStringList{"D0: Camera"});
    const auto model = device.tabController()->model();
    QCOMPARE(model->getFormatList(), QList<std::string>{"RGB32 (640x480)"});
    QCOMPARE(model->getFpsList().size(), 3);
    QCOMPARE(model->getDevice(), std::string("DFK 33UX290"));
    QVERIFY(model->getExposure().maximum > 0);
    QVERIFY(device.isInitialized());
    // A second initialisation while initialised does nothing.
    QMetaObject::invokeMethod(&device, "handleInitialization", Q_ARG(bool, false));
    QCOMPARE(ready.count(), 1);
}

void TestCameraController::indicesOutsideTheListChangeNothing()
{
    Syn::registerCamera(behaviourCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {15, 30, 60}));
    CameraDeviceController device(cameraRecord("DFK 33UX290", AbstractProperties::ConnectionCamera));
    QSignalSpy ready(&device, &AbstractDeviceController::driverInitialized);
    QVERIFY(ready.wait(5000));
    QSignalSpy rates(device.tabController()->model().data(), &CameraModel::fpsListChanged);
    const double before = device.getCamera()->grabber()->getFPS();
    for (int idx : {-1, 3, 100}) {
        QMetaObject::invokeMethod(&device, "setCurrentFps", Q_ARG(int, idx));
        QMetaObject::invokeMethod(&device, "setCurrentFormat", Q_ARG(int, idx));
    }
    QCOMPARE(rates.count(), 0);
    QCOMPARE(device.getCamera()->grabber()->getFPS(), before);
    // A valid format while the camera runs leaves it running.
    device.getCamera()->startLive();
    QMetaObject::invokeMethod(&device, "setCurrentFormat", Q_ARG(int, 0));
    QVERIFY(device.getCamera()->isRunning());
    QCOMPARE(rates.count(), 1);
    device.getCamera()->stopLive();
    QMetaObject::invokeMethod(&device, "setCurrentFps", Q_ARG(int, 2));
    QVERIFY(!device.getCamera()->isRunning());
    QCOMPARE(device.getCamera()->grabber()->getFPS(), 60.0);
}

void TestCameraController::relayedErrorText_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("three parts") << "void Camera::grab::snap()" << "Snap failed " << "Snap failed in snap()";
    QTest::newRow("no blank before in") << "Camera::setFps" << "Failed" << "Failedin setFps";
    QTest::newRow("no parts") << "snap" << "E " << "E in snap";
}

void TestCameraController::relayedErrorText()
{
    QFETCH(QString, call);
    QFETCH(QString, message);
    QFETCH(QString, shown);
    CameraDeviceController device(cameraRecord("DemoCam", AbstractProperties::ConnectionDemo));
    QSignalSpy ready(&device, &AbstractDeviceController::driverInitialized);
    QVERIFY(ready.wait(5000));
    QSignalSpy status(&device, &AbstractDeviceController::statusChanged);
    emit device.getCamera()->errorCaught(call, message);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toString(), shown);
    QCOMPARE(status.at(0).at(1).toInt(), 0);
}

void TestCameraController::startAllPerTriggerMode_data()
{
    QTest::addColumn<int>("triggerMode");
    QTest::addColumn<bool>("started");
    QTest::newRow("manual starts") << 0 << true;
    QTest::newRow("external trigger is left alone") << 1 << false;
    QTest::newRow("External from a file is left alone") << 2 << false;
}

void TestCameraController::startAllPerTriggerMode()
{
    QFETCH(int, triggerMode);
    QFETCH(bool, started);
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {15, 30, 60}, dir.path()));
    rig.tab->model()->setTriggerModeIndex(triggerMode);
    rig.device->startAll();
    QCOMPARE(rig.tab->isStarted(), started);
    QCOMPARE(rig.device->getCamera()->isRunning(), started);
    if (started) {
        // The device-wide start in manual mode records (the view's record button).
        QVERIFY(rig.tab->isRecording());
        QVERIFY(child<QToolButton>(rig.view.get(), "tb_record")->isChecked());
        QTest::qWait(300);
        rig.device->stopAll(false);
        QTRY_COMPARE(rig.saved().size(), 1);
    }
}

void TestCameraController::stopWhileRecordingSaysNotClosing_data()
{
    QTest::addColumn<int>("triggerMode");
    QTest::newRow("manual, record button") << 0;
    QTest::newRow("external trigger, Live") << 1;
}

void TestCameraController::stopWhileRecordingSaysNotClosing()
{
    QFETCH(int, triggerMode);
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path()));
    // External triggering: Live records, the record button stays as it is.
    child<QComboBox>(rig.view.get(), "cb_triggerMode")->setCurrentIndex(triggerMode);
    QTest::mouseClick(child<QToolButton>(rig.view.get(), triggerMode ? "tb_live" : "tb_record"), Qt::LeftButton);
    // A Record click starts the recording once the encoder is measured (off the GUI thread).
    QTRY_VERIFY(rig.tab->isRecording());
    // Frames first: a recording that holds none is a failure, not a saved video.
    QTest::qWait(500);
    QSignalSpy stops(rig.tab, &AbstractChannelController::stopSignal);
    rig.tab->stop(true);
    QVERIFY(!stops.isEmpty());
    for (const auto& s : stops)
        QCOMPARE(s.at(0).toBool(), false);
    QVERIFY(!rig.tab->isStarted());
    QTRY_COMPARE(rig.saved().size(), 1);
}

void TestCameraController::snapRequestClearedByNumberedFrame()
{
    ScriptedPrompt prompt;
    CameraController tab;
    QMetaObject::invokeMethod(&tab, "snap");
    tab.onFrameReady(cv::Mat(480, 640, CV_8UC1, cv::Scalar(1)), 0, 0, true);
    QCOMPARE(prompt.count("save"), 0);
    // Not a pending snapshot any more: a raw buffer now is just shown.
    auto buffer = std::make_shared<MemBuffer>(0, eY800, 640, 480);
    tab.onImageReady(buffer);
    QCOMPARE(prompt.count("save"), 0);
}

// ---- As a user.

void TestCameraController::liveRecordStop()
{
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {15, 30, 60}, dir.path()));
    QComboBox* fps = child<QComboBox>(rig.view.get(), "cb_fps");
    fps->setCurrentIndex(fps->findText("30"));
    QToolButton* live = child<QToolButton>(rig.view.get(), "tb_live");
    QToolButton* record = child<QToolButton>(rig.view.get(), "tb_record");

    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(rig.device->getCamera()->isRunning());
    QTest::qWait(500);
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(!rig.device->getCamera()->isRunning());

    QTest::mouseClick(record, Qt::LeftButton);
    QTRY_VERIFY(rig.tab->isRecording());
    QVERIFY(rig.device->getCamera()->isRunning());
    QTest::qWait(10000);
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!rig.tab->isRecording());
    QVERIFY(!rig.device->getCamera()->isRunning());

    // The file is whole when the stop returns; the report follows on the event loop.
    const QString file = dir.filePath("mouse_0000.mp4");
    QVERIFY(QFileInfo(file).size() > 0);
    QTRY_COMPARE(rig.saved().size(), 1);
    const QStringList entry = rig.saved().first().split('|');
    QCOMPARE(entry.at(0), file);
    const qint64 written = entry.at(1).toLongLong();
    QVERIFY2(written >= 250 && written <= 305, qPrintable(QString::number(written)));
    QCOMPARE(probeFrames(file), written);
    QCOMPARE(rig.tab->writerBacklog(), qint64(0));
    // The next recording takes the next number.
    QCOMPARE(rig.view->getCodecParameters().fileIndex, 1);
}

void TestCameraController::fiftyRecordings()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    {
        QFile earlier(dir.filePath("mouse_0003.mp4"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier recording");
    }
    // The encoder's trial at the first start must find the camera's rate within its reach.
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {encodableRate(60.0)}, dir.path()));
    QToolButton* record = child<QToolButton>(rig.view.get(), "tb_record");
    for (int round = 0; round < 50; ++round) {
        QTest::mouseClick(record, Qt::LeftButton);
        QTRY_VERIFY(rig.tab->isRecording());
        QTest::qWait(testTime::ms(120));
        QTest::mouseClick(record, Qt::LeftButton);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rig.saved().size(), 50, testTime::ms(5000));
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        QVERIFY2(asked.kind != "message", qPrintable(asked.title + ": " + asked.text));

    QStringList expected;
    for (int i = 0; i <= 50; ++i)
        if (i != 3)
            expected << dir.filePath(QStringLiteral("mouse_%1.mp4").arg(i, 4, 10, QChar('0')));
    QStringList files;
    for (const QString& entry : rig.saved()) {
        const QStringList parts = entry.split('|');
        files << parts.at(0);
        QCOMPARE(probeFrames(parts.at(0)), parts.at(1).toLongLong());
    }
    QCOMPARE(files, expected);
    QFile earlier(dir.filePath("mouse_0003.mp4"));
    QVERIFY(earlier.open(QIODevice::ReadOnly));
    QCOMPARE(earlier.readAll(), QByteArray("an earlier recording"));
    // The taken name was said.
    bool said = false;
    for (const auto& s : rig.status)
        said = said || s.first.contains("mouse_0003.mp4 exists already");
    QVERIFY(said);
}

void TestCameraController::externalTriggerLiveRecords()
{
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {15, 30, 60}, dir.path()));
    child<QComboBox>(rig.view.get(), "cb_triggerMode")->setCurrentIndex(1);
    QCOMPARE(rig.tab->model()->getTriggerModeIndex(), 1);
    QVERIFY(rig.device->getCamera()->grabber()->getExternalTrigger());
    QToolButton* live = child<QToolButton>(rig.view.get(), "tb_live");
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(rig.tab->isRecording());
    QTest::qWait(500);
    QTest::mouseClick(live, Qt::LeftButton);
    QTRY_COMPARE(rig.saved().size(), 1);
    const QStringList entry = rig.saved().first().split('|');
    QVERIFY(entry.at(1).toLongLong() > 0);
    QCOMPARE(probeFrames(entry.at(0)), entry.at(1).toLongLong());
}

void TestCameraController::snapshotToTiff()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path()));
    const QString file = dir.filePath("snap.tif");
    prompt.queuePath(file);
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_snap"), Qt::LeftButton);
    QTRY_COMPARE(prompt.count("save"), 1);
    QCOMPARE(prompt.asked().at(0).text, QStringLiteral("File (*.tif)"));
    QVERIFY(!rig.device->getCamera()->isRunning());

    TIFF* tiff = TIFFOpen(file.toLocal8Bit().constData(), "r");
    QVERIFY(tiff);
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    QCOMPARE(width, 640u);
    QCOMPARE(height, 480u);
    QCOMPARE(samples, uint16_t(3));
    QCOMPARE(bits, uint16_t(8));
    std::vector<unsigned char> row(TIFFScanlineSize(tiff));
    QCOMPARE(TIFFReadScanline(tiff, row.data(), 0), 1);
    TIFFClose(tiff);
    // The next snapshot starts in the folder of this one.
    prompt.queuePath(QString());
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_snap"), Qt::LeftButton);
    QTRY_COMPARE(prompt.count("save"), 2);
    QCOMPARE(prompt.asked().at(1).dir, dir.path());
}

void TestCameraController::snapshotWriteFailureSaid()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path()));
    prompt.queuePath(dir.filePath("no/such/folder/snap.tif"));
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_snap"), Qt::LeftButton);
    QTRY_COMPARE(prompt.count("message"), 1);
    const auto asked = prompt.asked().last();
    QCOMPARE(asked.title, QStringLiteral("Snapshot not saved"));
    QVERIFY(asked.text.contains("no/such/folder/snap.tif"));
}

void TestCameraController::whiteBalance()
{
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path()));
    QSignalSpy capture(rig.view.get(), &CameraView::captureChanged);
    QSignalSpy balance(rig.tab, &CameraController::toggleWhiteBalance);
    QToolButton* white = child<QToolButton>(rig.view.get(), "tb_white");
    QTest::mouseClick(white, Qt::LeftButton);
    QVERIFY(rig.device->getCamera()->isRunning());
    QCOMPARE(balance.at(0).at(0).toBool(), true);
    QVERIFY(capture.count() >= 1);
    QCOMPARE(capture.last().at(0).toString(), QStringLiteral("Balancing white"));
    QVERIFY(!child<QToolButton>(rig.view.get(), "tb_live")->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(!white->isChecked(), 5000);
    QCOMPARE(balance.last().at(0).toBool(), false);
    // Started for the balance, stopped after it.
    QVERIFY(!rig.device->getCamera()->isRunning());
    QVERIFY(child<QToolButton>(rig.view.get(), "tb_live")->isEnabled());

    // On a live camera it stays live and says so.
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_live"), Qt::LeftButton);
    QTest::mouseClick(white, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!white->isChecked(), 5000);
    QVERIFY(rig.device->getCamera()->isRunning());
    QCOMPARE(capture.last().at(0).toString(), QStringLiteral("Live"));
}

void TestCameraController::whiteBalanceEndedEarlyKeepsLaterLive()
{
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path()));
    QToolButton* white = child<QToolButton>(rig.view.get(), "tb_white");
    QToolButton* live = child<QToolButton>(rig.view.get(), "tb_live");
    QTest::mouseClick(white, Qt::LeftButton);
    QTest::qWait(300);
    QTest::mouseClick(white, Qt::LeftButton);  // ended early
    QVERIFY(!rig.device->getCamera()->isRunning());
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(rig.device->getCamera()->isRunning());
    QTest::qWait(3500);
    QVERIFY(rig.device->getCamera()->isRunning());
    QVERIFY(live->isChecked());
}

void TestCameraController::noWriterThreadRefusesRecording()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path(), false));
    QToolButton* record = child<QToolButton>(rig.view.get(), "tb_record");
    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().at(0).title, QStringLiteral("Recording not possible"));
    QVERIFY(!record->isChecked());
    QCOMPARE(record->text(), QStringLiteral("Record"));
    QVERIFY(child<QToolButton>(rig.view.get(), "tb_live")->isEnabled());
    QVERIFY(!rig.tab->isRecording());
    // External triggering makes Live a recording: refused the same way.
    child<QComboBox>(rig.view.get(), "cb_triggerMode")->setCurrentIndex(1);
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_live"), Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 2);
    QVERIFY(!rig.tab->isStarted());
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestCameraController::failedOpenReleasesRecordButton()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    // Odd on both sides: the encoder cannot take it.
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33GX236", VideoFormatItem(eRGB24, 641, 481), {30}, dir.path()));
    QCOMPARE(rig.view->getCodecParameters().frameSize, QSize(641, 481));
    QToolButton* record = child<QToolButton>(rig.view.get(), "tb_record");
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Invalid resolution"));
    QTest::mouseClick(record, Qt::LeftButton);
    QTRY_COMPARE(prompt.count("message"), 1);
    const auto asked = prompt.asked().first();
    QCOMPARE(asked.title, QStringLiteral("Recording failed"));
    QCOMPARE(asked.icon, QMessageBox::Critical);
    QVERIFY(asked.text.contains("Invalid resolution"));
    QVERIFY(!record->isChecked());
    QVERIFY(!rig.tab->isRecording());
    QVERIFY(!rig.device->getCamera()->isRunning());
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestCameraController::fullDiskIsNotSaidSaved()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path()));
    CodecParameters params = rig.view->getCodecParameters();
    params.fileExtension = QStringLiteral(".mkv");
    rig.view->setCodecParameters(params);
    QToolButton* record = child<QToolButton>(rig.view.get(), "tb_record");

    // The disk fills under the writer's own file.
    FileSizeLimit full(48 * 1024);
    QVERIFY(full.ok());
    QTest::mouseClick(record, Qt::LeftButton);
    const bool said = QTest::qWaitFor([&] { return prompt.count("message") > 0; }, 30000);
    full.lift();
    QVERIFY(said);

    const auto asked = prompt.asked().first();
    QCOMPARE(asked.title, QStringLiteral("Recording failed"));
    const QString shown = ScriptedPrompt::shownText(asked.text);
    QVERIFY2(shown.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(shown));
    QVERIFY(!rig.tab->isRecording());
    QVERIFY(!record->isChecked());
    QTRY_VERIFY(std::any_of(rig.status.begin(), rig.status.end(),
                            [](const QPair<QString, int>& s) { return s.first.startsWith("Recording failed: "); }));
    QVERIFY2(rig.saved().isEmpty(), qPrintable(rig.saved().join(", ")));
    static const QRegularExpression failedText(QStringLiteral("^Recording failed: (\\d+) frames in (.+)$"));
    QRegularExpressionMatch match;
    for (const auto& s : rig.status)
        if (failedText.match(s.first).hasMatch())
            match = failedText.match(s.first);
    QVERIFY(match.hasMatch());
    const qint64 counted = match.captured(1).toLongLong();
    QVERIFY(counted > 0);
    QCOMPARE(match.captured(2), dir.filePath("mouse_0000.mkv"));
    QCOMPARE(probeFrames(match.captured(2)), counted);
    QCOMPARE(prompt.count("message"), 1);
}

// A triggered recording whose trigger never came holds no frame: it is a failure with its
// reason, and no empty video is left looking like a recording.
void TestCameraController::recordingWithoutFrameIsAFailure()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    Syn::CameraConfig config = behaviourCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30});
    config.triggerFreeRuns = false;
    Syn::registerCamera(config);
    Rig rig;
    QVERIFY(rig.build("DFK 33UX290", dir.path()));
    child<QComboBox>(rig.view.get(), "cb_triggerMode")->setCurrentIndex(1);
    QToolButton* live = child<QToolButton>(rig.view.get(), "tb_live");
    QTest::mouseClick(live, Qt::LeftButton);
    QVERIFY(rig.tab->isRecording());
    QTest::qWait(300);
    QTest::mouseClick(live, Qt::LeftButton);
    QTRY_COMPARE(prompt.count("message"), 1);
    const auto asked = prompt.asked().first();
    QCOMPARE(asked.title, QStringLiteral("Recording failed"));
    const QString shown = ScriptedPrompt::shownText(asked.text);
    QVERIFY2(shown.contains(QStringLiteral("No frame was recorded in ") + dir.filePath("mouse_0000.mp4")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("the camera delivered no frame")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("The empty file was removed.")), qPrintable(shown));
    QTRY_VERIFY(std::any_of(rig.status.begin(), rig.status.end(), [](const QPair<QString, int>& s) {
        return s.first == QStringLiteral("Recording failed: no frame was saved");
    }));
    QVERIFY2(rig.saved().isEmpty(), qPrintable(rig.saved().join(", ")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

// A camera that offers no format has no frame size to record at: Record is refused and says so.
void TestCameraController::noFormatDoesNotRecord()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path()));
    rig.tab->model()->setFormatList({});
    QVERIFY(rig.tab->model()->getFormatList().isEmpty());
    QToolButton* record = child<QToolButton>(rig.view.get(), "tb_record");
    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Recording not possible"));
    QVERIFY(ScriptedPrompt::shownText(prompt.asked().first().text).contains(QStringLiteral("no video format")));
    QVERIFY(!rig.tab->isRecording());
    QVERIFY(!record->isChecked());
    QTest::qWait(300);
    QVERIFY(rig.saved().isEmpty());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

void TestCameraController::writerBacklogSaid()
{
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {30}, dir.path()));
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_record"), Qt::LeftButton);
    QTRY_VERIFY(rig.tab->isRecording());
    // The writer's thread is held up for two seconds; frames queue behind it, none dropped.
    auto* blocker = new QObject;
    blocker->moveToThread(rig.tab->videoWriter()->thread());
    QMetaObject::invokeMethod(blocker, handOver::posted([] { QThread::msleep(2000); }), Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(rig.tab->writerBacklog() >= 40, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(rig.status.begin(), rig.status.end(),
                    [](const QPair<QString, int>& s) { return s.first.startsWith("Video writer is "); }),
        3000);
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_record"), Qt::LeftButton);
    QCOMPARE(rig.tab->writerBacklog(), qint64(0));
    QTRY_COMPARE(rig.saved().size(), 1);
    const QStringList entry = rig.saved().first().split('|');
    QCOMPARE(probeFrames(entry.at(0)), entry.at(1).toLongLong());
    QVERIFY(entry.at(1).toLongLong() >= 40);
    blocker->deleteLater();
}

namespace {

// The resident memory of this process.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * 4096 : 0;
}

// How long the calling thread has run, and waited ready for a processor (0 where not known).
struct ThreadTimes
{
    qint64 runningMs = 0;
    qint64 waitingMs = 0;
};

ThreadTimes threadTimes()
{
    ThreadTimes t;
    QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
    if (!stat.open(QIODevice::ReadOnly))
        return t;
    const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
    if (fields.size() > 1) {
        t.runningMs = fields.at(0).toLongLong() / 1000000;
        t.waitingMs = fields.at(1).toLongLong() / 1000000;
    }
    return t;
}

} // namespace

void TestCameraController::slowWriterLongRun_data()
{
    QTest::addColumn<bool>("slowThroughout");
    QTest::newRow("slow for 6 s: drops counted, the recording goes on") << false;
    QTest::newRow("slow throughout: the recording ends itself and says why") << true;
}

void TestCameraController::slowWriterLongRun()
{
    QFETCH(bool, slowThroughout);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    // The writer, once no longer slowed, must still outrun the camera.
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {encodableRate(60.0)}, dir.path()));
    rig.tab->setCheckEncoderSpeed(false);  // the writer is slowed below, not the encoder
    CodecParameters params = rig.view->getCodecParameters();
    params.fileExtension = QStringLiteral(".avi");  // MPEG-4: when not slowed, far faster than the camera
    rig.view->setCodecParameters(params);
    // A writer that takes 5 frames/s of a camera's 60: for the first 6 s only, or throughout.
    QElapsedTimer run;
    std::atomic<bool> slowing{true};
    rig.tab->videoWriter()->setBeforeEncode([&run, &slowing, slowThroughout]() {
        if (slowing && (slowThroughout || run.elapsed() < 6000))
            QThread::msleep(200);
    });

    // The GUI thread's answers are timed throughout by a 10 ms timer. The time the system kept
    // the ready thread waiting for a processor (a loaded machine) is not the program's: it is
    // taken off each gap. A gap in which the thread ran for less than half of it was mostly the
    // machine's own stall (an idle test process here sees ~110 ms ones): such may reach 250 ms,
    // far below the seconds a thread waiting on the writer would be held.
    QElapsedTimer tick;
    qint64 longestBusyGap = 0;
    qint64 longestIdleGap = 0;
    qint64 longestRawGap = 0;
    ThreadTimes before = threadTimes();
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&]() {
        const qint64 gap = tick.restart();
        const ThreadTimes now = threadTimes();
        const qint64 net = gap - (now.waitingMs - before.waitingMs);
        longestRawGap = qMax(longestRawGap, gap);
        if (2 * (now.runningMs - before.runningMs) >= net)
            longestBusyGap = qMax(longestBusyGap, net);
        else
            longestIdleGap = qMax(longestIdleGap, net);
        before = now;
    });
    const qint64 memoryBefore = residentBytes();
    qint64 memoryPeak = memoryBefore;
    QTimer memoryWatch;
    memoryWatch.setInterval(50);
    connect(&memoryWatch, &QTimer::timeout, this, [&]() { memoryPeak = qMax(memoryPeak, residentBytes()); });

    QToolButton* record = child<QToolButton>(rig.view.get(), "tb_record");
    run.start();
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(rig.tab->isRecording());
    const VideoFrameQueuePointer queue = rig.tab->recordingQueue();
    QVERIFY(queue);
    tick.start();
    ticker.start();
    memoryWatch.start();
    // Fifteen seconds, or until the writer gives up.
    while (run.elapsed() < 15000 && rig.tab->isRecording())
        QTest::qWait(20);
    if (slowThroughout) {
        QVERIFY(!rig.tab->isRecording());
        QVERIFY(!record->isChecked());
        QVERIFY2(run.elapsed() >= 5000, "the writer gave up before frames were dropped for five seconds");
    } else {
        QVERIFY(rig.tab->isRecording());
        QElapsedTimer stopping;
        stopping.start();
        QTest::mouseClick(record, Qt::LeftButton);
        QVERIFY2(stopping.elapsed() < testTime::ms(100), qPrintable(QString::number(stopping.elapsed())));
    }
    // The frames still queued are finished on the writer's thread, counted down in the status bar.
    QTRY_COMPARE_WITH_TIMEOUT(rig.saved().size(), 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.tab->isFinishingRecording(), 60000);
    ticker.stop();
    memoryWatch.stop();
    slowing = false;
    QVERIFY(std::any_of(rig.status.begin(), rig.status.end(), [](const QPair<QString, int>& s) {
        return s.first.startsWith(QStringLiteral("Finishing the video "));
    }));

    QVERIFY2(longestBusyGap < testTime::ms(100) && longestIdleGap < testTime::ms(250),
             qPrintable(QStringLiteral("the GUI thread did not answer for %1 ms at work, %2 ms held (%3 ms with the "
                                       "system's run-queue waits)")
                            .arg(longestBusyGap)
                            .arg(longestIdleGap)
                            .arg(longestRawGap)));
    QVERIFY(queue->peakBytes() <= queue->maxBytes());
    QVERIFY(queue->dropped() > 0);
    // The queue's bound, and some room for the encoder and the picture.
    const qint64 growth = memoryPeak - memoryBefore;
    QVERIFY2(growth <= queue->maxBytes() + qint64(200) * 1024 * 1024,
             qPrintable(QStringLiteral("grew %1 MB, queue bound %2 MB").arg(growth >> 20).arg(queue->maxBytes() >> 20)));

    const QStringList entry = rig.saved().first().split('|');
    const qint64 written = entry.at(1).toLongLong();
    const VideoReadBack back = readVideoBack(entry.at(0));
    QVERIFY2(back.opened, qPrintable(back.error));
    QCOMPARE(back.decodeErrors, 0);
    QCOMPARE(back.frames, written);
    QCOMPARE(written + queue->dropped(), queue->pushed() + queue->dropped());
    // The video keeps the camera's time: every dropped frame's time is there, empty, rather
    // than the frames after it moved up (a writer that gave up may drop a last few after the
    // last frame it took, which leave no time inside the video).
    QVERIFY2(back.usualStep > 0, qPrintable(back.error));
    if (slowThroughout)
        QVERIFY2(back.emptySteps > 0 && back.emptySteps <= queue->dropped(),
                 qPrintable(QStringLiteral("%1 empty steps, %2 dropped").arg(back.emptySteps).arg(queue->dropped())));
    else
        QCOMPARE(back.emptySteps, queue->dropped());
    // The user is told what was dropped, and why when the writer gave up.
    QCOMPARE(prompt.count("message"), 1);
    const QString said = prompt.asked().first().text;
    QVERIFY2(said.contains(QStringLiteral("%1 frame(s) of the recording are not in the video").arg(queue->dropped())), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("The video holds %1 frame(s)").arg(written)), qPrintable(said));
    QCOMPARE(said.contains(QStringLiteral("frames were dropped for 5 s")), slowThroughout);
}

void TestCameraController::slowEncoderWarnedBeforeRecording_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("faster setting taken") << int(QMessageBox::Yes);
    QTest::newRow("cancelled") << int(QMessageBox::Cancel);
}

void TestCameraController::slowEncoderWarnedBeforeRecording()
{
    // H.264 "veryslow" at 1920x1200 cannot give 60 frames/s on any machine this runs on.
    QFETCH(int, answer);
    ScriptedPrompt prompt;
    prompt.queueButton(QMessageBox::StandardButton(answer));
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 1920, 1200), {60}, dir.path()));
    rig.setPreset(QStringLiteral("veryslow"));
    QCOMPARE(rig.view->getCodecParameters().frameSize, QSize(1920, 1200));
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_record"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count("message"), 1, testTime::ms(10000));
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Video encoding too slow"));
    QVERIFY2(prompt.asked().first().text.contains(QStringLiteral("the camera delivers 60 frames/s")),
             qPrintable(prompt.asked().first().text));
    QVERIFY(prompt.asked().first().text.contains(QStringLiteral("Record with the H.264 preset \"slower\" instead?")));
    if (answer == QMessageBox::Cancel) {
        QVERIFY(!rig.tab->isRecording());
        QVERIFY(!child<QToolButton>(rig.view.get(), "tb_record")->isChecked());
        QCOMPARE(rig.view->getCodecParameters().speedPreset, QStringLiteral("veryslow"));
        return;
    }
    QVERIFY(rig.tab->isRecording());
    QCOMPARE(rig.view->getCodecParameters().speedPreset, QStringLiteral("slower"));
    // Frames first: a recording that holds none is a failure, not a saved video.
    QTest::qWait(500);
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_record"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.saved().size(), 1, 60000);
}

void TestCameraController::guiAnswersThroughoutRecordClick_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("preset");
    QTest::addColumn<double>("rate");
    QTest::newRow("640x480") << QSize(640, 480) << "veryfast" << encodableRate(15.0);
    QTest::newRow("1280x1024") << QSize(1280, 1024) << "veryfast" << encodableRate(15.0);
    QTest::newRow("1920x1200") << QSize(1920, 1200) << "veryfast" << encodableRate(15.0);
    // H.264 "veryslow" at 1920x1200 cannot give 60 frames/s: the warning comes after the trial.
    QTest::newRow("1920x1200 too slow, faster taken") << QSize(1920, 1200) << "veryslow" << 60.0;
}

// The encoder's trial at the first Record of a setting takes a second or more at a large size:
// it runs off the GUI thread, which answers a 5 ms timer within 100 ms from the click until
// the recording runs.
void TestCameraController::guiAnswersThroughoutRecordClick()
{
    QFETCH(QSize, size);
    QFETCH(QString, preset);
    QFETCH(double, rate);
    ScriptedPrompt prompt;
    prompt.queueButton(QMessageBox::Yes);
    EncoderTrial::clearCache();
    QTemporaryDir dir;
    Syn::registerCamera(behaviourCamera("DFK 33UX290", VideoFormatItem(eRGB32, size.width(), size.height()), {rate}));
    Rig rig;
    QVERIFY(rig.build("DFK 33UX290", dir.path()));
    rig.setPreset(preset);
    QCOMPARE(rig.view->getCodecParameters().frameSize, size);

    QElapsedTimer clock;
    qint64 last = -1;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (last >= 0)
            longest = std::max(longest, now - last);
        last = now;
    });
    clock.start();
    tick.start();
    QTest::qWait(50);
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_record"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(rig.tab->isRecording(), testTime::ms(20000));
    QTest::qWait(200);
    tick.stop();
    qInfo("longest gap of the GUI thread's 5 ms timer through the Record click: %lld ms", longest);
    QVERIFY2(longest <= testTime::ms(100), qPrintable(QStringLiteral("the GUI thread was held %1 ms").arg(longest)));
    if (preset == QLatin1String("veryslow"))
        QCOMPARE(prompt.count("message"), 1);
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_record"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(rig.saved().size(), 1, testTime::ms(60000));
}

// Record released while the encoder is measured: no recording starts, nothing is asked, and
// the next Record of the same setting starts at once from the kept measurement.
void TestCameraController::recordReleasedDuringTrialRecordsNothing()
{
    ScriptedPrompt prompt;
    EncoderTrial::clearCache();
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 1920, 1200), {60}, dir.path()));
    rig.setPreset(QStringLiteral("veryslow"));
    QToolButton* record = child<QToolButton>(rig.view.get(), "tb_record");
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!rig.tab->isRecording());
    QTest::mouseClick(record, Qt::LeftButton);
    QVERIFY(!record->isChecked());
    // The trial ends on its thread; its answer is not taken.
    EncoderTrial::Result kept;
    QTRY_VERIFY_WITH_TIMEOUT(EncoderTrial::known(rig.view->getCodecParameters(), &kept), testTime::ms(20000));
    QVERIFY(kept.measured);
    QTest::qWait(100);
    QVERIFY(!rig.tab->isRecording());
    QCOMPARE(prompt.count("message"), 0);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // Measured before: the warning comes within the click.
    prompt.queueButton(QMessageBox::Cancel);
    QTest::mouseClick(record, Qt::LeftButton);
    QCOMPARE(prompt.count("message"), 1);
    QVERIFY(!rig.tab->isRecording());
    QVERIFY(!record->isChecked());
}

void TestCameraController::summaryPanelFollowsTheTab()
{
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {15, 30, 60}, dir.path()));
    rig.tab->model()->setExposure(Camera::Property{0.0, 1.0, 0.0123456, false});
    rig.tab->model()->setGain(Camera::Property{0.0, 48.0, 4.5, false});
    std::unique_ptr<QWidget> panel(rig.tab->getSummaryView(QStringLiteral("D1-Camera")));
    QVERIFY(panel);
    QCOMPARE(child<QLabel>(panel.get(), "lb_exposure")->text(), QStringLiteral("12.34 ms"));
    QCOMPARE(child<QLabel>(panel.get(), "lb_fps")->text(),
             QString::number(rig.tab->model()->getCurrentFps(), 'g', 6));
    QCOMPARE(child<QLabel>(panel.get(), "lb_gain")->text(), QStringLiteral("4.5 dB"));
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_live"), Qt::LeftButton);
    QCOMPARE(child<QLabel>(panel.get(), "lb_status")->text(), QStringLiteral("Live"));
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_live"), Qt::LeftButton);
    QCOMPARE(child<QLabel>(panel.get(), "lb_status")->text(), QStringLiteral("Stopped"));
    QTest::mouseClick(child<QCheckBox>(panel.get(), "cb_record"), Qt::LeftButton);
    QVERIFY(rig.tab->model()->getShouldRecord());
}

void TestCameraController::screenshot()
{
    const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("set ORVEX_SCREENSHOT_DIR to keep a screenshot of the tab");
    QTemporaryDir dir;
    Rig rig;
    QVERIFY(rig.buildCamera("DFK 33UX290", VideoFormatItem(eRGB32, 640, 480), {15, 30, 60}, dir.path()));
    rig.view->resize(1100, 900);
    rig.view->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.view.get()));
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_live"), Qt::LeftButton);
    QTest::qWait(1500);
    QVERIFY(rig.view->grab().save(folder + "/camera_tab_live.png"));
    // On a real display the image view draws through OpenGL, which only the screen shows.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QVERIFY(rig.view->screen()->grabWindow(0).save(folder + "/camera_tab_live_screen.png"));
    rig.view->findChild<QTabWidget*>("tw_control")->setCurrentIndex(3);
    QTest::qWait(300);
    QVERIFY(rig.view->grab().save(folder + "/camera_tab_settings.png"));
    QTest::mouseClick(child<QToolButton>(rig.view.get(), "tb_live"), Qt::LeftButton);
}

QTEST_MAIN(TestCameraController)
#include "test_cameracontroller.moc"
