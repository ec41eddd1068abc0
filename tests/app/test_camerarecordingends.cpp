// A behaviour camera's video after every way its recording ends. The main window runs the demo
// camera from the Device Manager and its tab's Record is pressed; the recording then ends by its
// own Record, Run -> Stop All, closing the window, SIGTERM, or kill -9 of a child process that
// runs the same window, after which the next start names the video with what came back of it.
// Each video is read back with libavformat and libavcodec themselves (tests/support/
// VideoReadBack.h): the frames that decode and the times of the first and the last.
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>

#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "camera/CameraController.h"
#include "camera/CameraDeviceController.h"
#include "camera/CameraView.h"
#include "camera/CodecParameters.h"
#include "datafile/RecordingRecovery.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/support/ProgramSetUp.h"
#include "tests/support/RecordingChild.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/VideoReadBack.h"

using namespace demolauncher;

using namespace programwindow;

namespace
{
const QString childOption = QStringLiteral("--camera-child");
const QString cameraKind = QStringLiteral("Behavior Tracking Camera");
// The demo camera's rate (its first, the tab's choice).
constexpr double cameraRate = 30.0;

struct CameraRecording
{
    QSharedPointer<CameraController> tab;
    CameraView* view = nullptr;
    QToolButton* record = nullptr;
    QString file;
    // The queue the camera fills for the writer: every frame it took is one the video must hold.
    VideoFrameQueuePointer queue;
};

// The demo camera launched from the Device Manager, its tab recording to <folder>/rat_0000<extension>
// since its first frame went to the writer; false with a reason in *why.
bool startCameraRecording(MainWindow& window, const QString& folder, const QString& extension, CameraRecording* r,
                          QString* why)
{
    r->tab = launchChannel<CameraController>(window, cameraKind, QStringLiteral("None"));
    if (!r->tab) {
        *why = QStringLiteral("no demo camera");
        return false;
    }
    if (!QTest::qWaitFor([&] { return r->tab->view() && !r->tab->model()->getFormatList().isEmpty(); }, 10000)) {
        *why = QStringLiteral("the demo camera offers no format");
        return false;
    }
    r->view = r->tab->view();
    tabsOf(window)->setCurrentWidget(r->view);
    // As the saving menu sets the folder, name and container.
    CodecParameters params = r->view->getCodecParameters();
    params.filepath = folder;
    params.filename = QStringLiteral("rat_");
    params.fileExtension = extension;
    params.fileIndex = 0;
    r->view->setCodecParameters(params);
    r->file = QDir(folder).filePath(QStringLiteral("rat_0000") + extension);
    r->record = r->view->findChild<QToolButton*>(QStringLiteral("tb_record"));
    if (!r->record) {
        *why = QStringLiteral("no Record button");
        return false;
    }
    r->record->click();
    // The encoder is measured first (off the GUI thread); then the frames go to the writer.
    if (!QTest::qWaitFor([&] { return r->tab->isRecording() && r->tab->recordingQueue() && r->tab->recordingQueue()->pushed() > 0; },
                         30000)) {
        *why = QStringLiteral("no frame went to the video writer");
        return false;
    }
    r->queue = r->tab->recordingQueue();
    return true;
}

// The child of the kill rows: it records and says every 50 ms how many frames the camera has
// handed to the recording.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = app.arguments().value(2);
    const QString extension = app.arguments().value(3);
    ChildProgram child(app, folder);
    if (!child.awesome)
        return 1;
    CameraRecording recording;
    QString why;
    if (!startCameraRecording(child.window, folder, extension, &recording, &why))
        return childFailed(why);
    tell(QStringLiteral("RECORDING"));
    QTimer say;
    const VideoFrameQueuePointer queue = recording.queue;
    QObject::connect(&say, &QTimer::timeout, [queue] {
        tell(QStringLiteral("QUEUED %1").arg(static_cast<long long>(queue->pushed())));
    });
    say.start(50);
    return app.exec();
}

} // namespace

class TestCameraRecordingEnds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUpProgramTest(this)); }
    void everyEndKeepsTheVideo_data();
    void everyEndKeepsTheVideo();
    void killLosesAtMostASecond_data();
    void killLosesAtMostASecond();
    void damagedLeftOverNamedWithItsReason();
};

void TestCameraRecordingEnds::everyEndKeepsTheVideo_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("extension");
    QTest::newRow("own Record, .mp4") << QStringLiteral("own stop") << QStringLiteral(".mp4");
    QTest::newRow("Stop All, .mkv") << QStringLiteral("Stop All") << QStringLiteral(".mkv");
    QTest::newRow("close window, .avi") << QStringLiteral("close window") << QStringLiteral(".avi");
    QTest::newRow("SIGTERM, .mp4") << QStringLiteral("SIGTERM") << QStringLiteral(".mp4");
    QTest::newRow("tab close, Stop and keep, .mkv") << QStringLiteral("tab close") << QStringLiteral(".mkv");
}

// Recorded for 2 s, then ended: the video is registered for recovery while it records and no
// longer once it ends, and holds every frame the camera handed to it.
void TestCameraRecordingEnds::everyEndKeepsTheVideo()
{
    QFETCH(QString, end);
    QFETCH(QString, extension);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    auto* window = new MainWindow();
    QVERIFY(showWindow(*window));
    CameraRecording r;
    QString why;
    QVERIFY2(startCameraRecording(*window, dir.path(), extension, &r, &why), qPrintable(why));
    QTest::qWait(2000);
    // Registered from its first frame on: a kill now would be named at the next start.
    const QList<RecordingRecovery::LeftOver> during = RecordingRecovery::findLeftOvers();
    QCOMPARE(during.size(), 1);
    QCOMPARE(during.first().tempFile, QFileInfo(r.file).absoluteFilePath());
    QVERIFY(during.first().images);

    if (end == QStringLiteral("own stop") || end == QStringLiteral("Stop All")) {
        if (end == QStringLiteral("own stop"))
            r.record->click();
        else
            window->findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!r.tab->isRecording(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!r.tab->isFinishingRecording(), 20000);
        // The stop itself takes it out, with the window still open.
        QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished video is left for recovery");
    } else if (end == QStringLiteral("close window")) {
        QVERIFY(window->close());
    } else if (end == QStringLiteral("tab close")) {
        QTabWidget* tabs = tabsOf(*window);
        const int tab = tabs->indexOf(r.view);
        QVERIFY(tab >= 0);
        auto* close = tabs->tabBar()->tabButton(tab, QTabBar::RightSide);
        QVERIFY(close);
        // Closing a recording tab asks first: Cancel keeps it recording, "Stop and keep" ends
        // the recording as its Record does and keeps the video.
        const QString closing = closeRecordingTab(prompt, close, [&r] { return r.tab->isRecording(); });
        QVERIFY2(closing.isEmpty(), qPrintable(closing));
        QTRY_COMPARE_WITH_TIMEOUT(tabs->indexOf(r.view), -1, 20000);
        QCOMPARE(prompt.count(QStringLiteral("message")), 2);
    } else {
        QVERIFY(closeBySigterm(*window));
    }
    r.tab.clear();
    delete window;

    const VideoReadBack back = readVideoBack(r.file);
    QVERIFY2(back.opened, qPrintable(r.file + QStringLiteral(": ") + back.error));
    qInfo("%s: %lld frames, %.3f .. %.3f s; %lld handed to the writer, %lld dropped", qPrintable(end), back.frames,
          back.firstSeconds, back.lastSeconds, static_cast<long long>(r.queue->pushed()),
          static_cast<long long>(r.queue->dropped()));
    QCOMPARE(back.decodeErrors, 0);
    // Every frame the camera handed to the recording is in the video.
    QCOMPARE(back.frames, r.queue->pushed());
    QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished video is left for recovery");
    for (const auto& asked : prompt.asked())
        QVERIFY2(asked.title != QStringLiteral("Frames not recorded"), qPrintable(asked.text));
}

void TestCameraRecordingEnds::killLosesAtMostASecond_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<double>("killAt");
    for (const QString& extension : CodecParameters::fileExtensions()) {
        QTest::addRow("%s, kill -9 at 2 s", qPrintable(extension)) << extension << 2.0;
        QTest::addRow("%s, kill -9 at 9 s", qPrintable(extension)) << extension << 9.0;
    }
}

// The child records until kill -9. The video holds every frame up to about a second before the
// kill, as it stands; the next start names it with its frames, the seconds that came back and
// the recording's length, and leaves the file as it was.
void TestCameraRecordingEnds::killLosesAtMostASecond()
{
    QFETCH(QString, extension);
    QFETCH(double, killAt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingChild child;
    QVERIFY2(child.start({childOption, dir.path(), extension}), child.said.constData());
    const double recorded = child.killAfter(killAt);
    QVERIFY(recorded >= 0);
    qint64 queued = -1;
    for (const QByteArray& line : child.said.split('\n'))
        if (line.startsWith("QUEUED "))
            queued = line.mid(7).toLongLong();
    QVERIFY2(queued > 0, child.said.right(200).constData());

    const QString file = dir.filePath(QStringLiteral("rat_0000") + extension);
    QVERIFY2(QFile::exists(file), qPrintable(QDir(dir.path()).entryList().join(QStringLiteral(", "))));
    const qint64 bytes = QFileInfo(file).size();
    const VideoReadBack back = readVideoBack(file);
    const double span = back.lastSeconds - back.firstSeconds;
    qInfo("%s killed after %.2f s: %lld frames (%.3f .. %.3f s) of %lld handed to the writer", qPrintable(extension),
          recorded, back.frames, back.firstSeconds, back.lastSeconds, static_cast<long long>(queued));
    const QString problem = killedVideoProblem(back, queued, recorded, cameraRate);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // The next start.
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    {
        MainWindow window;
        StartUp::recoverRecordings(&window);
    }
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    const ReportedVideo reported = reportedVideo(text, file);
    qInfo("%s", qPrintable(text));
    QVERIFY2(reported.found, qPrintable(text));
    // It counts the frames a reader decodes (the last whole one), and their span.
    QVERIFY2(reported.frames <= back.frames && reported.frames >= back.frames - 1, qPrintable(text));
    QVERIFY2(qAbs(reported.seconds - span) <= 0.05 + 1.0 / cameraRate, qPrintable(text));
    // The recording's length, as long as it ran, and at most about a second of it lost.
    QVERIFY2(reported.recording >= recorded - 0.5 && reported.recording <= recorded + 1.0, qPrintable(text));
    QVERIFY2(reported.lost <= 1.0, qPrintable(text));
    // Kept as it stands, and named once.
    QCOMPARE(QFileInfo(file).size(), bytes);
    QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
}

// A left-over video that no reader can take (here cut to its first bytes after the kill, as a
// disk that lost its end leaves it) is named with the reason, told once and left as it is.
void TestCameraRecordingEnds::damagedLeftOverNamedWithItsReason()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    RecordingChild child;
    QVERIFY2(child.start({childOption, dir.path(), QStringLiteral(".mp4")}), child.said.constData());
    QVERIFY(child.killAfter(2.0) >= 0);
    const QString file = dir.filePath(QStringLiteral("rat_0000.mp4"));
    QFile cut(file);
    QVERIFY(cut.resize(24));

    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    {
        MainWindow window;
        StartUp::recoverRecordings(&window);
    }
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const ScriptedPrompt::Asked& asked = prompt.asked().first();
    qInfo("%s", qPrintable(asked.text));
    QCOMPARE(asked.icon, QMessageBox::Warning);
    const QString named = QDir::toNativeSeparators(file) + QStringLiteral(": ");
    QVERIFY2(asked.text.contains(named + QStringLiteral("it cannot be read as a video"))
                 || asked.text.contains(named + QStringLiteral("it holds no readable video stream"))
                 || asked.text.contains(named + QStringLiteral("no whole frame of it can be read")),
             qPrintable(asked.text));
    QCOMPARE(QFileInfo(file).size(), qint64(24));
    QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
}

int main(int argc, char** argv)
{
    return testMain<TestCameraRecordingEnds>(argc, argv, {{childOption, runChild}});
}

#include "test_camerarecordingends.moc"
