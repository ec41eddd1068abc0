// Run -> Start All with behaviour cameras whose video setting was never measured on this machine
// and a demo photometry console, in the program's main window. The cameras are synthetic cameras
// of the camera library at 1920x1200, connected by the program's camera poll as a user's cameras
// are. A new setting's encoder trial takes a second or more at that size; the devices still start
// together, so Start All measures first (off the GUI thread, the cameras side by side) and starts
// every device once all are measured: the GUI thread answers a 5 ms timer within 100 ms
// throughout, and every recording starts and is read back (FFmpeg's libraries for the videos,
// the raw HDF5 API for the console). A preparation that ends in a refusal, or a Stop All while
// the cameras are measured, starts nothing at all.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "app/MainWindow.h"
#include "camera/CameraController.h"
#include "camera/CameraDeviceController.h"
#include "camera/CameraView.h"
#include "camera/EncoderTrial.h"
#include "console/VORuzurozController.h"
#include "console/VORuzurozView.h"
#include "datafile/RecordingRecovery.h"
#include "platform/dshowlib/SyntheticCamera.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/support/VideoReadBack.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TimeScale.h"

using namespace demolauncher;
namespace Syn = DShowLib::Synthetic;

using namespace programwindow;

namespace {

struct CameraTab
{
    QSharedPointer<CameraController> controller;
    CameraView* view = nullptr;
    QString file;
};

std::string cameraName(int i)
{
    return QStringLiteral("DFK 33UX290 Bench %1").arg(i + 1).toStdString();
}

// Cameras of this size and rate, registered before the window polls for them.
void registerCameras(int count, QSize size, double rate)
{
    for (int i = 0; i < count; ++i) {
        Syn::CameraConfig c;
        c.friendlyName = cameraName(i);
        c.baseName = "DFK 33UX290";
        c.serial = 4711 + i;
        c.formats = {DShowLib::VideoFormatItem(DShowLib::eRGB32, size.width(), size.height())};
        c.frameRates = {rate};
        c.realTimeFactor = 1.0;
        c.hasTrigger = false;
        Syn::registerCamera(c);
    }
}

// The window's camera tabs once the poll connected count cameras, each recording to
// <folder>/camN_0000.mp4 with this H.264 preset.
QList<CameraTab> cameraTabs(MainWindow& window, int count, const QString& folder, const QString& preset)
{
    QList<CameraTab> tabs;
    const auto find = [&] {
        tabs.clear();
        if (!window.hardwareServer())
            return false;
        for (const auto& device : window.hardwareServer()->getDeviceControllers())
            for (const auto& channel : device->getChannelControllers())
                if (auto camera = qSharedPointerObjectCast<CameraController>(channel))
                    if (camera->view() && tabsOf(window)->indexOf(camera->view()) >= 0 &&
                        !camera->model()->getFormatList().isEmpty())
                        tabs.append({camera, camera->view(), QString()});
        return tabs.size() == count;
    };
    if (!QTest::qWaitFor(find, 20000))
        return {};
    for (int i = 0; i < tabs.size(); ++i) {
        CodecParameters params = tabs[i].view->getCodecParameters();
        params.filepath = folder;
        params.filename = QStringLiteral("cam%1_").arg(i + 1);
        params.fileExtension = QStringLiteral(".mp4");
        params.speedPreset = preset;
        params.fileIndex = 0;
        tabs[i].view->setCodecParameters(params);
        tabs[i].file = QDir(folder).filePath(QStringLiteral("cam%1_0000.mp4").arg(i + 1));
    }
    return tabs;
}

// A demo photometry console recording input 1 to <folder>/rat_0000.orvex.
QSharedPointer<VORuzurozController> photometryConsole(MainWindow& window, const QString& folder)
{
    VORuzurozView* view = nullptr;
    const auto console = launchConsole<VORuzurozController>(window, QStringLiteral("Fiber Photometry Console"), &view);
    if (!console)
        return {};
    emit view->sendNewSignalSettingsToDevices(analogIn(0));
    setRecordingTarget(view, folder, QStringLiteral("rat"));
    return console;
}

void triggerAction(MainWindow& window, const char* name)
{
    window.findChild<QAction*>(QLatin1String(name))->trigger();
}

// What both tests start from: a temporary folder (also the recovery register's), the scripted
// prompt, and, once opened, the main window with the photometry console and the camera tabs
// recording into the folder.
struct StartAllWindow
{
    StartAllWindow() { RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register"))); }

    // Registers `cameras` cameras at 1920x1200 and `rate`, then opens the window with the
    // console and a camera tab for each (H.264 `preset`); fails the test when one did not come.
    void open(int cameras, double rate, const QString& preset)
    {
        EncoderTrial::clearCache();
        registerCameras(cameras, QSize(1920, 1200), rate);
        window.reset(new MainWindow);
        QVERIFY(showWindow(*window));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        console = photometryConsole(*window, dir.path());
        QVERIFY(console);
        tabs = cameraTabs(*window, cameras, dir.path(), preset);
        QCOMPARE(tabs.size(), cameras);
    }

    QTemporaryDir dir;
    ScriptedPrompt prompt;
    std::unique_ptr<MainWindow> window;
    QSharedPointer<VORuzurozController> console;
    QList<CameraTab> tabs;
};

// The GUI thread's longest gap between ticks of a 5 ms timer while it runs. The time the system
// kept the ready thread waiting for a processor (a loaded machine; the encoder trials take every
// core the process may use) is not the program's: it is taken off each gap (the thread's
// run-queue wait, /proc/thread-self/schedstat). A thread held by work of its own runs through
// the gap and keeps all of it.
class GapWatch
{
public:
    GapWatch()
    {
        mTick.setInterval(5);
        QObject::connect(&mTick, &QTimer::timeout, [this] {
            const qint64 now = mClock.elapsed();
            const qint64 waited = waitingMs();
            if (mLast >= 0) {
                mLongestRaw = std::max(mLongestRaw, now - mLast);
                mLongest = std::max(mLongest, now - mLast - (waited - mWaited));
            }
            mLast = now;
            mWaited = waited;
        });
        mClock.start();
        mTick.start();
    }
    qint64 longest() const { return mLongest; }
    qint64 longestRaw() const { return mLongestRaw; }

private:
    static qint64 waitingMs()
    {
        QFile stat(QStringLiteral("/proc/thread-self/schedstat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        return fields.size() > 1 ? fields.at(1).toLongLong() / 1000000 : 0;
    }

    QTimer mTick;
    QElapsedTimer mClock;
    qint64 mLast = -1;
    qint64 mWaited = 0;
    qint64 mLongest = 0;
    qint64 mLongestRaw = 0;
};

} // namespace

class TestStartAll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void guiAnswersThroughoutStartAll_data();
    void guiAnswersThroughoutStartAll();
    void nothingStartsWithoutEveryTab_data();
    void nothingStartsWithoutEveryTab();

private:
    QtAwesome* mAwesome = nullptr;
};

void TestStartAll::initTestCase()
{
    mAwesome = setUpProgramTest(this);
    QVERIFY(mAwesome);
    DShowLib::InitLibrary();
}

void TestStartAll::cleanup()
{
    Syn::unregisterAll();
}

void TestStartAll::guiAnswersThroughoutStartAll_data()
{
    QTest::addColumn<int>("cameras");
    QTest::newRow("one camera and a console") << 1;
    QTest::newRow("two cameras and a console") << 2;
}

void TestStartAll::guiAnswersThroughoutStartAll()
{
    QFETCH(int, cameras);
    StartAllWindow s;
    // A loaded machine may measure the encoder short of the camera: the faster setting is taken.
    for (int i = 0; i < cameras; ++i)
        s.prompt.queueButton(QMessageBox::Yes);
    // A rate the encoder keeps up with in this build (a sanitizer build encodes slower).
    s.open(cameras, 15.0 / testTime::scale(), QStringLiteral("veryfast"));
    if (QTest::currentTestFailed())
        return;
    const QTemporaryDir& dir = s.dir;
    MainWindow& window = *s.window;
    const auto& console = s.console;
    const QList<CameraTab>& tabs = s.tabs;
    EncoderTrial::Result known;
    QVERIFY(!EncoderTrial::known(tabs.first().view->getCodecParameters(), &known));

    const auto allRecording = [&] {
        bool all = console->isRecording();
        for (const CameraTab& tab : tabs)
            all = all && tab.controller->isRecording();
        return all;
    };
    std::unique_ptr<GapWatch> gaps(new GapWatch);
    QTest::qWait(50);
    triggerAction(window, "actionStart_All_2");
    // Measuring: nothing has started yet.
    QVERIFY(window.isPreparingStartAll());
    QVERIFY(!console->isStarted());
    QTRY_VERIFY_WITH_TIMEOUT(allRecording(), testTime::ms(30000));
    QTest::qWait(200);
    const qint64 longest = gaps->longest();
    qInfo("longest gap of the GUI thread's 5 ms timer through Start All: %lld ms (%lld ms with the system's "
          "run-queue waits)",
          longest, gaps->longestRaw());
    gaps.reset();
    QVERIFY2(longest <= testTime::ms(100), qPrintable(QStringLiteral("the GUI thread was held %1 ms").arg(longest)));
    QVERIFY(!window.isPreparingStartAll());

    QTest::qWait(1500);
    triggerAction(window, "actionStop_All_2");
    QTRY_VERIFY_WITH_TIMEOUT(!console->hasRecordingInProgress(), 30000);
    for (const CameraTab& tab : tabs)
        QTRY_VERIFY_WITH_TIMEOUT(!tab.controller->isFinishingRecording(), testTime::ms(60000));
    for (const CameraTab& tab : tabs) {
        const VideoReadBack video = readVideoBack(tab.file);
        QVERIFY2(video.opened && video.error.isEmpty(), qPrintable(tab.file + QStringLiteral(": ") + video.error));
        QVERIFY2(video.frames > 0, qPrintable(tab.file));
        QCOMPARE(QSize(video.width, video.height), QSize(1920, 1200));
    }
    // The console's input 1 and its time axis, as far as it recorded.
    const hid_t file = raw::open(dir.filePath(QStringLiteral("rat_0000.orvex")));
    QVERIFY(file >= 0);
    QString values;
    QString times;
    for (const QString& path : raw::datasetsUnder(file, QStringLiteral("/Traces"))) {
        if (path.endsWith(QLatin1String("/AIn-1")))
            values = path;
        if (path.startsWith(QLatin1String("/Traces/Console/Time(s)/")))
            times = path;
    }
    const QVector<double> samples = values.isEmpty() ? QVector<double>() : raw::doubles(file, values);
    const QVector<double> time = times.isEmpty() ? QVector<double>() : raw::doubles(file, times);
    H5Fclose(file);
    QVERIFY2(time.size() > 100 && samples.size() == time.size(),
             qPrintable(QStringLiteral("%1 samples on %2 times").arg(samples.size()).arg(time.size())));
    QVERIFY2(time.last() - time.first() > 1.0, qPrintable(QString::number(time.last() - time.first())));
}

void TestStartAll::nothingStartsWithoutEveryTab_data()
{
    QTest::addColumn<QString>("preset");
    QTest::addColumn<QString>("end");
    // H.264 "veryslow" at 1920x1200 cannot give 60 frames/s: the question comes after the trial.
    QTest::newRow("slow encoder, cancelled") << "veryslow" << "cancel";
    QTest::newRow("slow encoder, faster setting taken") << "veryslow" << "faster";
    QTest::newRow("Stop All while the encoder is measured") << "veryfast" << "stop";
}

// A camera's preparation decides for every device: cancelled at its question, or stopped while
// it measures, no device starts (the console neither); answered, every device starts with the
// answer, asked once.
void TestStartAll::nothingStartsWithoutEveryTab()
{
    QFETCH(QString, preset);
    QFETCH(QString, end);
    StartAllWindow s;
    s.prompt.queueButton(end == QLatin1String("cancel") ? QMessageBox::Cancel : QMessageBox::Yes);
    s.open(1, end == QLatin1String("stop") ? 15.0 : 60.0, preset);
    if (QTest::currentTestFailed())
        return;
    const QTemporaryDir& dir = s.dir;
    MainWindow& window = *s.window;
    const ScriptedPrompt& prompt = s.prompt;
    const auto& console = s.console;
    const CameraTab& camera = s.tabs.first();
    const CodecParameters measured = camera.view->getCodecParameters();

    triggerAction(window, "actionStart_All_2");
    QVERIFY(window.isPreparingStartAll());
    if (end == QLatin1String("stop")) {
        triggerAction(window, "actionStop_All_2");
        QVERIFY(!window.isPreparingStartAll());
        // The trial ends on its thread; its answer starts nothing.
        EncoderTrial::Result kept;
        QTRY_VERIFY_WITH_TIMEOUT(EncoderTrial::known(measured, &kept), testTime::ms(20000));
        QTest::qWait(300);
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!window.isPreparingStartAll(), testTime::ms(20000));
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        QCOMPARE(prompt.asked().first().title, QStringLiteral("Video encoding too slow"));
    }
    if (end != QLatin1String("faster")) {
        QTest::qWait(300);
        QVERIFY(!console->isStarted());
        QVERIFY(!camera.controller->isStarted());
        QVERIFY(!camera.view->findChild<QToolButton*>(QStringLiteral("tb_record"))->isChecked());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(console->isRecording() && camera.controller->isRecording(), 5000);
    QCOMPARE(camera.view->getCodecParameters().speedPreset, QStringLiteral("slower"));
    // Asked once: the start took the answer.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QTest::qWait(1000);
    triggerAction(window, "actionStop_All_2");
    QTRY_VERIFY_WITH_TIMEOUT(!console->hasRecordingInProgress(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!camera.controller->isFinishingRecording(), testTime::ms(60000));
    const VideoReadBack video = readVideoBack(camera.file);
    QVERIFY2(video.opened && video.frames > 0, qPrintable(camera.file + QStringLiteral(": ") + video.error));
}

QTEST_MAIN(TestStartAll)
#include "test_startall.moc"
