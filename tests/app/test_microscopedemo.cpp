// The microscope of demo mode in the whole program (offscreen): Hardware → Start Demo Mode and
// the Device Manager's launcher start the program's demo microscope on 127.0.0.1, the driver
// library is handed over to it from the network microscope's offer (which waits and takes the
// library back when the demo ends), and the demo's tab shows live frames whose picture moves.
// A second demo, or a demo while a microscope is driven, is refused with a message and never
// touches the library.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <opencv2/core.hpp>

#include <csignal>


#include "app/HardwareInfoDialog.h"
#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "app/MicroscopeGrabber.h"
#include "common/HandOver.h"
#include "common/constants/DataFileConstants.h"
#include "datafile/AsyncSaver.h"
#include "datafile/RecordingRecovery.h"
#include "driver/EthernetCommunicator.h"
#include "driver/Vistrel.h"
#include "demo/DemoMicroscope.h"
#include "microscope/MicroscopeController.h"
#include "microscope/MicroscopeDeviceController.h"
#include "microscope/MicroscopeModel.h"
#include "microscope/MicroscopeSaveProperties.h"
#include "microscope/MicroscopeView.h"
#include "microscope/SensorModel.h"
#include "platform/qtawesome/QtAwesome.h"
#include "tests/app/ProgramWindow.h"
#include "tests/app/DemoLauncher.h"
#include "tests/app/ImageFilesReadBack.h"
#include "tests/app/InstrumentRecordings.h"
#include "tests/app/ImageAnalyzerStack.h"
#include "tests/app/MicroscopeOnlyProgram.h"
#include "tests/driver/FakeMicroscope.h"
#include "tests/driver/FakeMicroscopeSetup.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/DiskShortage.h"
#include "tests/support/RecordingChild.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TimeScale.h"

using demolauncher::launchFromDeviceManager;
using demolauncher::tabsOf;

using namespace programwindow;

namespace {
using instruments::microscopesOf;
const auto demoOf = instruments::demoMicroscopeOf;

MicroscopeDeviceController* networkOf(MainWindow& window)
{
    for (MicroscopeDeviceController* device : microscopesOf(window))
        if (device->getProperties() && device->getProperties()->getConnectionType() != 2)
            return device;
    return nullptr;
}

// Hardware → Start Demo Mode → Microscope.
void startFromMenu(MainWindow& window)
{
    auto* action = window.findChild<QAction*>(QStringLiteral("actionStart_Demo_Mode"));
    QVERIFY(action && action->menu());
    for (QAction* entry : action->menu()->actions()) {
        if (entry->text() != QLatin1String("Microscope"))
            continue;
        QVERIFY(!entry->menu());
        entry->trigger();
        return;
    }
    QFAIL("no Microscope entry in the demo menu");
}

// Mean absolute difference of two 8-bit pictures of one size; -1 when they cannot be compared.
double meanDifference(const cv::Mat& a, const cv::Mat& b)
{
    if (a.empty() || b.empty() || a.size() != b.size() || a.type() != b.type())
        return -1.0;
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    return cv::mean(diff)[0];
}

const auto readyDemoTab = instruments::readyDemoMicroscopeTab;
const QString childOption = QStringLiteral("--record-child");

// The child of the kill rows: the demo microscope's tab records until the child is killed.
int runChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtAwesome* awesome = microscopeonly::start(QStringLiteral("test_microscopedemo_child"), &app);
    const QStringList args = app.arguments();
    const QString folder = args.value(2);
    const int extensionKey = args.value(3).toInt();
    RecordingRecovery::setRegistryFolder(QDir(folder).filePath(QStringLiteral("register")));
    ScriptedPrompt prompt;
    fakescope::pointSettingsAt(fakescope::freeUdpPort());
    MainWindow window;
    showWindow(window);
    startFromMenu(window);
    MicroscopeController* tab = readyDemoTab(window);
    auto* record = tab ? tab->view()->findChild<QAbstractButton*>(QStringLiteral("pb_record")) : nullptr;
    if (!record || !awesome)
        return childFailed(QStringLiteral("no demo tab"));
    auto props = QSharedPointer<MicroscopeSaveProperties>::create();
    props->setFolder(folder);
    props->setBaseName(QStringLiteral("demo"));
    props->setExtensionKey(extensionKey);
    tab->model()->setSaveProperties(props);
    record->click();
    tell(tab->isRecordingFrames() ? QStringLiteral("RECORDING") : QStringLiteral("FAILED not recording"));
    return app.exec();
}
} // namespace

class TestMicroscopeDemo : public QObject
{
    Q_OBJECT

    QtAwesome* mAwesome = nullptr;

private slots:
    void initTestCase() { mAwesome = microscopeonly::start(QStringLiteral("test_microscopedemo"), this); }
    void cleanupTestCase() { microscopeonly::end(); }

    void demoTakesTheLibraryShowsLiveFramesAndGivesItBack();
    void demoRefusedWhileAMicroscopeIsDriven();
    void demoRecordsFromItsTab_data();
    void demoRecordsFromItsTab();
    void configurationComesBackEqual();
    void orderlyEndsKeepTheRecording_data();
    void orderlyEndsKeepTheRecording();
    void killLosesAtMostASecond_data();
    void killLosesAtMostASecond();
};

// The network offer waits for a microscope that is not there; the demo takes the library over,
// its tab shows moving frames within 2 s of Live, a second demo is refused, and closing the
// demo's tab gives the library back to the offer, pointed at the configured microscope again.
void TestMicroscopeDemo::demoTakesTheLibraryShowsLiveFramesAndGivesItBack()
{
    ScriptedPrompt prompt;
    const quint16 configuredPort = fakescope::freeUdpPort();
    fakescope::pointSettingsAt(configuredPort);
    {
        MainWindow window;
        QVERIFY(showWindow(window));
        QTRY_VERIFY_WITH_TIMEOUT(networkOf(window) && networkOf(window)->isDriverStarted(), 10000);
        MicroscopeDeviceController* network = networkOf(window);
        QCOMPARE(VistrelTesting::startCount(), 1);

        startFromMenu(window);
        QTRY_VERIFY_WITH_TIMEOUT(demoOf(window), 10000);
        MicroscopeDeviceController* demo = demoOf(window);
        // One start of the library, the demo's: the offer stopped its own and waits.
        QVERIFY(network->isWaitingForLibrary());
        QVERIFY(!network->isDriverStarted());
        QCOMPARE(VistrelTesting::startCount(), 1);
        QCOMPARE(MicroscopeEndpoint::fromSettings().devicePort, demo->demoMicroscope()->port());

        QTRY_VERIFY_WITH_TIMEOUT(demo->channelController() && demo->channelController()->view(), 15000);
        MicroscopeController* tab = demo->channelController().data();
        MicroscopeView* view = tab->view();
        auto* tabs = tabsOf(window);
        QTRY_VERIFY_WITH_TIMEOUT(tabs->indexOf(view) >= 0, 10000);
        const int index = tabs->indexOf(view);
        QVERIFY2(tabs->tabText(index).endsWith(QStringLiteral("(Demo)")), qPrintable(tabs->tabText(index)));
        QVERIFY(tabs->tabBar()->tabButton(index, QTabBar::RightSide));
        tabs->setCurrentIndex(index);
        QCOMPARE(tab->numberOfSensors(), DemoMicroscope::sensors);
        // Ready without the user choosing a network interface: the stream comes to the loopback.
        QTRY_VERIFY2_WITH_TIMEOUT(view->isEnabled() && tab->isDeviceReady(),
                                  qPrintable(QStringLiteral("enabled %1, ready %2, library ready %3")
                                                 .arg(view->isEnabled())
                                                 .arg(tab->isDeviceReady())
                                                 .arg(isMicroscopeReady())),
                                  15000);

        auto* live = view->findChild<QAbstractButton*>(QStringLiteral("pb_start"));
        QVERIFY(live);
        QElapsedTimer clock;
        clock.start();
        live->click();
        QTRY_VERIFY2_WITH_TIMEOUT(!view->lastImage(0).empty() && !view->lastImage(1).empty(),
                                  qPrintable(QStringLiteral("%1 frames sent, capturing %2, started %3")
                                                 .arg(demo->demoMicroscope()->framesSent())
                                                 .arg(isCapturing())
                                                 .arg(tab->isStarted())),
                                  testTime::ms(2000));
        QVERIFY(clock.elapsed() <= testTime::ms(2000));
        // The picture moves: a frame a second later differs from the first one, well beyond noise.
        const cv::Mat first = view->lastImage(0).clone();
        QTest::qWait(1000);
        const double moved = meanDifference(first, view->lastImage(0));
        QVERIFY2(moved > 1.0, qPrintable(QString::number(moved)));
        cv::Scalar mean, deviation;
        cv::meanStdDev(view->lastImage(0), mean, deviation);
        QVERIFY2(mean[0] > 10 && mean[0] < 245 && deviation[0] > 5,
                 qPrintable(QStringLiteral("%1 %2").arg(mean[0]).arg(deviation[0])));
        live->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isStarted(), 5000);

        // A second demo would take the library from this one: it is refused, with a message.
        launchFromDeviceManager(window, QStringLiteral("Microscope"), QStringLiteral("Unique"));
        QTRY_COMPARE_WITH_TIMEOUT(prompt.asked().size(), 1, 5000);
        QCOMPARE(prompt.asked().first().title, microscopeDemoTexts::refusedTitle);
        QCOMPARE(prompt.asked().first().text, microscopeDemoTexts::refusedRunningText);
        QTRY_COMPARE_WITH_TIMEOUT(microscopesOf(window).size(), 2, 5000);
        QCOMPARE(demoOf(window), demo);
        QCOMPARE(VistrelTesting::startCount(), 1);

        // The demo's tab closes: the offer gets the library back, at the configured address.
        emit tabs->tabCloseRequested(tabs->indexOf(view));
        QTRY_VERIFY_WITH_TIMEOUT(!demoOf(window), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(network->isDriverStarted(), 5000);
        QVERIFY(!network->isWaitingForLibrary());
        QCOMPARE(VistrelTesting::startCount(), 1);
        QCOMPARE(MicroscopeEndpoint::fromSettings().devicePort, configuredPort);
    }
    QCOMPARE(VistrelTesting::startCount(), 0);
}

// A microscope found on the network keeps the library: the demo is refused with a message, its
// device closes, and the microscope goes on.
void TestMicroscopeDemo::demoRefusedWhileAMicroscopeIsDriven()
{
    ScriptedPrompt prompt;
    FakeMicroscope fake(fakescope::twoSensors());
    QVERIFY(fake.start());
    fakescope::pointSettingsAt(fake.port());
    {
        MainWindow window;
        window.resize(1366, 768);
        QTRY_VERIFY_WITH_TIMEOUT(networkOf(window) && networkOf(window)->channelController(), 20000);
        MicroscopeDeviceController* microscope = networkOf(window);
        const int requestsBefore = fake.connectionRequests();

        launchFromDeviceManager(window, QStringLiteral("Microscope"), QStringLiteral("Unique"));
        QTRY_COMPARE_WITH_TIMEOUT(prompt.asked().size(), 1, 5000);
        QCOMPARE(prompt.asked().first().title, microscopeDemoTexts::refusedTitle);
        QCOMPARE(prompt.asked().first().text, microscopeDemoTexts::refusedInUseText);
        QTRY_COMPARE_WITH_TIMEOUT(microscopesOf(window).size(), 1, 5000);
        QCOMPARE(networkOf(window), microscope);
        QVERIFY(microscope->isDriverStarted());
        QVERIFY(!microscope->isWaitingForLibrary());
        QCOMPARE(VistrelTesting::startCount(), 1);
        // Still the same library, still polling the microscope.
        QTRY_VERIFY_WITH_TIMEOUT(fake.connectionRequests() > requestsBefore, 5000);
        for (int i = 0; i < tabsOf(window)->count(); ++i)
            QVERIFY(!tabsOf(window)->tabText(i).endsWith(QStringLiteral("(Demo)")));
    }
    QCOMPARE(VistrelTesting::startCount(), 0);
}

void TestMicroscopeDemo::demoRecordsFromItsTab_data()
{
    QTest::addColumn<int>("extensionKey");
    QTest::newRow("data file") << 1;
    QTest::newRow("TIFF") << 0;
}

// Record in the demo's tab, as a user presses it after choosing a folder in the saving menu:
// each sensor's file holds every frame from the first, without a gap, and says that a demo
// device made it.
void TestMicroscopeDemo::demoRecordsFromItsTab()
{
    QFETCH(int, extensionKey);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    const auto defaultRegister = qScopeGuard([] { RecordingRecovery::setRegistryFolder(QString()); });
    fakescope::pointSettingsAt(fakescope::freeUdpPort());
    {
        MainWindow window;
        QVERIFY(showWindow(window));
        startFromMenu(window);
        MicroscopeController* tab = readyDemoTab(window);
        QVERIFY(tab);
        auto props = QSharedPointer<MicroscopeSaveProperties>::create();
        props->setFolder(dir.path());
        props->setBaseName(QStringLiteral("demo"));
        props->setExtensionKey(extensionKey);
        tab->model()->setSaveProperties(props);

        auto* record = tab->view()->findChild<QAbstractButton*>(QStringLiteral("pb_record"));
        QVERIFY(record && record->isEnabled());
        MicroscopeDeviceController* demo = demoOf(window);
        const QString refused = recordRefusedOnAFullDisk(prompt, record, [tab] { return tab->isRecordingFrames(); });
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
        const int sentBefore = demo->demoMicroscope()->framesSent();
        record->click();
        QVERIFY2(prompt.asked().isEmpty(), qPrintable(prompt.asked().value(0).text));
        QVERIFY(tab->isRecordingFrames());
        QTRY_VERIFY_WITH_TIMEOUT(demo->demoMicroscope()->framesSent() - sentBefore >= 20, testTime::ms(10000));
        QTest::qWait(1000);
        record->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isRecordingFrames(), 10000);
        const int sent = demo->demoMicroscope()->framesSent() - sentBefore;
        const QString extension = extensionKey == 1 ? QStringLiteral(".orvex") : QStringLiteral(".tif");
        for (int sensor = 1; sensor <= DemoMicroscope::sensors; ++sensor) {
            const QString path = dir.filePath(QStringLiteral("demo_sensor%1_000%2").arg(sensor).arg(extension));
            // The last batch was handed to the sensor's saver when the recording stopped: once the
            // saver's thread has taken everything queued before this call, the file is whole.
            QVERIFY(handOver::callBlocking(tab->model()->sensor(sensor - 1)->saver(), [] {}));
            QVERIFY2(QFileInfo(path).size() > 0, qPrintable(QDir(dir.path()).entryList().join(", ")));
            QStringList frames;
            QString mark;
            if (extensionKey == 1) {
                const imagefiles::MicroscopeFile back = imagefiles::readMicroscopeFile(path);
                frames = back.frames;
                mark = back.mark;
            } else {
                const imagefiles::TiffStack back = imagefiles::readTiffStack(path);
                frames = imagefiles::expectedFrames(back.pages);
                mark = back.make;
            }
            QVERIFY2(frames.size() >= 10, qPrintable(QString::number(frames.size())));
            QCOMPARE(frames, imagefiles::expectedFrames(frames.size()));
            QVERIFY2(frames.size() <= sent, qPrintable(QStringLiteral("%1 of %2").arg(frames.size()).arg(sent)));
            QCOMPARE(mark, dataFileVocabulary::demoDeviceAttributeText);
            // The image analyzer opens it whole, as the plain HDF5 C API or libtiff reads it.
            const imagefiles::StackFigures read =
                extensionKey == 1 ? imagefiles::storedFrames(path) : imagefiles::tiffPages(path);
            QCOMPARE(read.frames.size(), frames.size());
            QStringList skipped;
            QCOMPARE(imagefiles::analyzerStack(path, &skipped).text(), read.text());
            QVERIFY2(skipped.isEmpty(), qPrintable(skipped.join(QStringLiteral(" | "))));
        }
        // Whole files: the next start has nothing to recover.
        QVERIFY(RecordingRecovery::findLeftOvers().isEmpty());
    }
}

void TestMicroscopeDemo::orderlyEndsKeepTheRecording_data()
{
    QTest::addColumn<QString>("end");
    for (const QString& end : {QStringLiteral("Record again"), QStringLiteral("Stop All"), QStringLiteral("tab close"),
                               QStringLiteral("close window"), QStringLiteral("SIGTERM")})
        QTest::newRow(qPrintable(end)) << end;
}

// Recorded for 4 s in the demo's tab, then ended as a user or the system ends it: each sensor's
// data file holds every frame up to the end, and nothing is left for the next start to recover.
void TestMicroscopeDemo::orderlyEndsKeepTheRecording()
{
    QFETCH(QString, end);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    RecordingRecovery::setRegistryFolder(dir.filePath(QStringLiteral("register")));
    const auto defaultRegister = qScopeGuard([] { RecordingRecovery::setRegistryFolder(QString()); });
    fakescope::pointSettingsAt(fakescope::freeUdpPort());
    auto* window = new MainWindow();
    QVERIFY(showWindow(*window));
    startFromMenu(*window);
    MicroscopeController* tab = readyDemoTab(*window);
    QVERIFY(tab);
    auto props = QSharedPointer<MicroscopeSaveProperties>::create();
    props->setFolder(dir.path());
    props->setBaseName(QStringLiteral("demo"));
    props->setExtensionKey(1);
    tab->model()->setSaveProperties(props);
    auto* record = tab->view()->findChild<QAbstractButton*>(QStringLiteral("pb_record"));
    QVERIFY(record && record->isEnabled());
    record->click();
    QVERIFY(tab->isRecordingFrames());
    QElapsedTimer recording;
    recording.start();
    QTest::qWait(4000);
    const double recordedFor = recording.elapsed() / 1000.0;
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    QVERIFY(tabs);
    if (end == QLatin1String("Record again")) {
        record->click();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isRecordingFrames(), 10000);
    } else if (end == QLatin1String("Stop All")) {
        window->findChild<QAction*>(QStringLiteral("actionStop_All_2"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isRecordingFrames(), 10000);
    } else if (end == QLatin1String("tab close")) {
        const int index = tabs->indexOf(tab->view());
        QVERIFY(index >= 0);
        auto* close = tabs->tabBar()->tabButton(index, QTabBar::RightSide);
        QVERIFY(close);
        prompt.queueButton(QMessageBox::Yes);
        QPointer<QWidget> view = tab->view();
        QMetaObject::invokeMethod(close, "click");
        QTRY_VERIFY_WITH_TIMEOUT(!view || tabs->indexOf(view) < 0, 20000);
    } else if (end == QLatin1String("close window")) {
        QVERIFY(window->close());
    } else {
        QVERIFY(closeBySigterm(*window));
    }
    // Once the window is gone nothing of the recording is left to the event loop.
    delete window;
    for (int sensor = 1; sensor <= DemoMicroscope::sensors; ++sensor) {
        const QString path = dir.filePath(QStringLiteral("demo_sensor%1_000.orvex").arg(sensor));
        const imagefiles::MicroscopeFile back = imagefiles::readMicroscopeFile(path, true);
        QVERIFY2(back.stamps.size() >= 2, qPrintable(QDir(dir.path()).entryList().join(", ")));
        QCOMPARE(back.frames, imagefiles::expectedFrames(back.frames.size()));
        const double span = (back.stamps.last() - back.stamps.first()) / 1000.0;
        qInfo("%s: %d frames over %.2f s of %.2f s", qPrintable(QFileInfo(path).fileName()), int(back.stamps.size()),
              span, recordedFor);
        QVERIFY2(span > recordedFor - 0.8, qPrintable(QStringLiteral("%1: %2 s of %3 s").arg(path).arg(span).arg(recordedFor)));
    }
    QVERIFY2(RecordingRecovery::findLeftOvers().isEmpty(), "a finished recording is left for recovery");
}

void TestMicroscopeDemo::killLosesAtMostASecond_data()
{
    QTest::addColumn<int>("extensionKey");
    QTest::addColumn<double>("killAt");
    QTest::newRow("data file, kill -9 at 2 s") << 1 << 2.0;
    QTest::newRow("data file, kill -9 at 8 s") << 1 << 8.0;
    QTest::newRow("TIFF, kill -9 at 2 s") << 0 << 2.0;
    QTest::newRow("TIFF, kill -9 at 8 s") << 0 << 8.0;
}

// A child program records in the demo's tab until kill -9. Each sensor's file holds the frames
// up to about a second before the kill, read back by readers of their own, and the next start
// names every file with what it holds of how long a recording.
void TestMicroscopeDemo::killLosesAtMostASecond()
{
    QFETCH(int, extensionKey);
    QFETCH(double, killAt);
    QTemporaryDir dir;
    RecordingChild child;
    QVERIFY2(child.start({childOption, dir.path(), QString::number(extensionKey)}, 90000), child.said.constData());
    const double killedAfter = child.killAfter(killAt);
    QVERIFY(killedAfter >= 0);

    ScriptedPrompt prompt;
    const QList<RecordingRecovery::Result> results = recoverIn(dir.path());
    // Named once: the next start has nothing left over.
    const bool leftOver = !RecordingRecovery::findLeftOvers().isEmpty();
    RecordingRecovery::setRegistryFolder(QString());
    QVERIFY(!leftOver);
    const QString extension = extensionKey == 1 ? QStringLiteral(".orvex") : QStringLiteral(".tif");
    QStringList named;
    for (const RecordingRecovery::Result& result : results) {
        QVERIFY2(result.recovered, qPrintable(result.error));
        named << result.file;
    }
    named.sort();
    QStringList expected;
    for (int sensor = 1; sensor <= DemoMicroscope::sensors; ++sensor)
        expected << dir.filePath(QStringLiteral("demo_sensor%1_000%2").arg(sensor).arg(extension));
    QCOMPARE(named, expected);
    for (const QString& path : qAsConst(expected)) {
        QVector<qint64> stamps;
        if (extensionKey == 1) {
            const imagefiles::MicroscopeFile back = imagefiles::readMicroscopeFile(path, true);
            QCOMPARE(back.frames, imagefiles::expectedFrames(back.frames.size()));
            stamps = back.stamps;
        } else {
            stamps = imagefiles::readTiffStack(path).stamps;
        }
        QVERIFY2(stamps.size() >= 2, qPrintable(QStringLiteral("%1: %2 frames").arg(path).arg(stamps.size())));
        // The image analyzer opens it whole, as the plain HDF5 C API or libtiff reads it.
        const imagefiles::StackFigures read =
            extensionKey == 1 ? imagefiles::storedFrames(path) : imagefiles::tiffPages(path);
        QCOMPARE(read.frames.size(), stamps.size());
        QStringList skipped;
        QCOMPARE(imagefiles::analyzerStack(path, &skipped).text(), read.text());
        QVERIFY2(skipped.isEmpty(), qPrintable(skipped.join(QStringLiteral(" | "))));
        const double span = (stamps.last() - stamps.first()) / 1000.0;
        qInfo("%s killed after %.2f s: %d frames over %.2f s", qPrintable(QFileInfo(path).fileName()), killedAfter,
              int(stamps.size()), span);
        QVERIFY2(span > killedAfter - 1.5, qPrintable(QStringLiteral("%1: %2 s of %3 s").arg(path).arg(span).arg(killedAfter)));
    }
    // The report names each file with how much of how long a recording it holds.
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().first().text;
    for (const QString& path : qAsConst(expected))
        QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("s recovered of a recording of about")), qPrintable(text));
}

int main(int argc, char** argv)
{
    return testMain<TestMicroscopeDemo>(argc, argv, {{childOption, runChild}});
}
// The demo microscope's configuration saved with its tab's Save, loaded with Load in the next
// run's demo tab and saved again: every group, dataset and attribute the same (but the time the
// file was made), read through the plain HDF5 C API.
void TestMicroscopeDemo::configurationComesBackEqual()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first.orvex"));
    const QString again = dir.filePath(QStringLiteral("again.orvex"));
    fakescope::pointSettingsAt(fakescope::freeUdpPort());
    for (const bool loadFirst : {false, true}) {
        MainWindow window;
        QVERIFY(showWindow(window));
        startFromMenu(window);
        MicroscopeController* tab = readyDemoTab(window);
        QVERIFY(tab);
        auto* save = tab->view()->findChild<QAbstractButton*>(QStringLiteral("pb_save"));
        auto* load = tab->view()->findChild<QAbstractButton*>(QStringLiteral("pb_load"));
        QVERIFY(save && load);
        if (loadFirst) {
            prompt.queuePath(first);
            load->click();
            QTest::qWait(300);
        } else {
            // As the time-series dialog hands its values over.
            QVERIFY(QMetaObject::invokeMethod(tab, "updateControllerModel", Q_ARG(int, 7), Q_ARG(int, 3),
                                              Q_ARG(double, 1.5)));
        }
        prompt.queuePath(loadFirst ? again : first);
        save->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(loadFirst ? again : first), 5000);
    }
    QStringList said;
    for (const ScriptedPrompt::Asked& asked : prompt.asked())
        if (asked.kind == QLatin1String("message") && !(asked.buttons & QMessageBox::Yes))
            said << asked.title + QStringLiteral(": ") + asked.text;
    QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    QMap<QString, QString> saved = raw::fields(first);
    QMap<QString, QString> resaved = raw::fields(again);
    saved.remove(QStringLiteral("/ @Created"));
    resaved.remove(QStringLiteral("/ @Created"));
    QVERIFY2(saved.size() > 6, qPrintable(QStringList(saved.keys()).join(QStringLiteral(", "))));
    const QStringList differences = raw::differences(saved, resaved);
    QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("\n"))));
    bool series = false;
    for (auto it = saved.cbegin(); it != saved.cend(); ++it)
        series = series || it.value().contains(QStringLiteral("=7,")) || it.value().contains(QStringLiteral("=7}"));
    QVERIFY2(series, qPrintable(QStringList(saved.values()).join(QStringLiteral("; "))));
}

#include "test_microscopedemo.moc"
