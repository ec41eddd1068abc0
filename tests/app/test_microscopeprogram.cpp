// The program itself against the fake microscope on 127.0.0.1: the main window's hardware
// server offers the network microscope, its device controller reaches the fake through the
// library's endpoint settings, the microscope tab appears in the window, and closing the
// window in the middle of a recording still leaves every recorded frame in the files.
#include <QDir>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include "app/HardwareServer.h"
#include "app/MainWindow.h"
#include "app/MicroscopeGrabber.h"
#include "common/CommonResources.h"
#include "common/HasAccessToQtAwesome.h"
#include "driver/Vistrel.h"
#include "microscope/MicroscopeController.h"
#include "microscope/MicroscopeDeviceController.h"
#include "microscope/MicroscopeSaveProperties.h"
#include "microscope/MicroscopeView.h"
#include "platform/qtawesome/QtAwesome.h"
#include "image/Contour.h"
#include "tests/app/ImageFilesReadBack.h"
#include "tests/app/MicroscopeOnlyProgram.h"
#include "tests/driver/FakeMicroscope.h"
#include "tests/driver/FakeMicroscopeSetup.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TimeScale.h"

namespace {
MicroscopeDeviceController* microscopeOf(MainWindow& window)
{
    if (!window.hardwareServer())
        return nullptr;
    for (const auto& device : window.hardwareServer()->getDeviceControllers()) {
        if (auto* microscope = qobject_cast<MicroscopeDeviceController*>(device.data()))
            return microscope;
    }
    return nullptr;
}
} // namespace

class TestMicroscopeProgram : public QObject
{
    Q_OBJECT

    QtAwesome* mAwesome = nullptr;
    ScriptedPrompt mPrompt;
    int mFramesHanded = 0;

public slots:
    void countFrame() { ++mFramesHanded; }

private slots:
    void initTestCase() { mAwesome = microscopeonly::start(QStringLiteral("test_microscopeprogram"), this); }
    void cleanupTestCase() { microscopeonly::end(); }

    // Two sensors recording through the program; the window is closed while frames still
    // arrive. The files hold every frame from the first on, numbered without a gap, and no
    // more than the library handed over.
    void closingMidRecordingKeepsEveryFrame()
    {
        QTemporaryDir dir;
        const FakeMicroscope::Settings settings = fakescope::twoSensors();
        FakeMicroscope fake(settings);
        QVERIFY(fake.start());
        fakescope::pointSettingsAt(fake.port());

        int handedAtClose = 0;
        {
            MainWindow window;
            window.resize(1500, 950);
            window.show();
            auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
            QVERIFY(tabs);
            // The offer, the device controller, the library and the fake: a tab appears.
            QTRY_VERIFY_WITH_TIMEOUT(microscopeOf(window) && microscopeOf(window)->channelController(), 20000);
            MicroscopeDeviceController* device = microscopeOf(window);
            MicroscopeController* tab = device->channelController().data();
            QTRY_VERIFY_WITH_TIMEOUT(tabs->indexOf(tab->view()) >= 0, 20000);
            QVERIFY(tabs->tabText(tabs->indexOf(tab->view())).startsWith(QLatin1Char('D')));
            QCOMPARE(tab->numberOfSensors(), 2);

            device->setIpAddress("127.0.0.1");
            QTRY_VERIFY_WITH_TIMEOUT(tab->view()->isEnabled(), 20000);
            auto props = QSharedPointer<MicroscopeSaveProperties>::create();
            props->setFolder(dir.path());
            props->setBaseName(QStringLiteral("closing"));
            props->setExtensionKey(1);
            tab->model()->setSaveProperties(props);

            QObject* driver = dynamic_cast<QObject*>(getControllerPtr());
            QVERIFY(driver);
            connect(driver, SIGNAL(frameAvailable(QSharedPointer<IImage>)), this, SLOT(countFrame()));
            mFramesHanded = 0;
            tabs->setCurrentWidget(tab->view());
            tab->record();
            QVERIFY(tab->isRecordingFrames());
            // Past one block of 101 frames per sensor, so that a batch is on the saver's thread
            // when the window closes and a part-filled buffer is still in memory.
            QTRY_VERIFY_WITH_TIMEOUT(mFramesHanded >= 2 * 130, testTime::ms(60000));
            handedAtClose = mFramesHanded;
            QVERIFY(window.close());
        }
        // The window, its server and every controller are gone: the files are complete.
        const QStringList first = imagefiles::readMicroscopeFile(dir.filePath("closing_sensor1_000.orvex")).frames;
        const QStringList second = imagefiles::readMicroscopeFile(dir.filePath("closing_sensor2_000.orvex")).frames;
        QVERIFY2(first.size() >= 101 && second.size() >= 101,
                 qPrintable(QStringLiteral("%1 and %2 frames").arg(first.size()).arg(second.size())));
        QCOMPARE(first, imagefiles::expectedFrames(first.size()));
        QCOMPARE(second, imagefiles::expectedFrames(second.size()));
        QVERIFY(first.size() + second.size() <= mFramesHanded);
        qInfo("handed before the close %d, after it %d, in the files %d", handedAtClose,
              mFramesHanded - handedAtClose, int(first.size() + second.size()));
        QVERIFY(first.size() + second.size() >= handedAtClose);
        QCOMPARE(VistrelTesting::startCount(), 0);
    }

    // With ORVEX_SCREENSHOT_DIR set (run under Xvfb): the program's window with the microscope
    // tab fed live by the fake two-sensor microscope, the overlay shown and a region plotted.
    void screenshot()
    {
        const QString folder = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("ORVEX_SCREENSHOT_DIR not set");
        const FakeMicroscope::Settings settings = fakescope::twoSensors();
        FakeMicroscope fake(settings);
        QVERIFY(fake.start());
        fakescope::pointSettingsAt(fake.port());
        MainWindow window;
        window.resize(1600, 1000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(microscopeOf(window) && microscopeOf(window)->channelController(), 20000);
        MicroscopeDeviceController* device = microscopeOf(window);
        MicroscopeController* tab = device->channelController().data();
        auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QTRY_VERIFY_WITH_TIMEOUT(tabs->indexOf(tab->view()) >= 0, 20000);
        tabs->setCurrentWidget(tab->view());
        device->setIpAddress("127.0.0.1");
        QTRY_VERIFY_WITH_TIMEOUT(tab->view()->isEnabled(), 20000);
        Contour roi;
        roi.setFromRect(QRect(200, 200, 150, 120));
        tab->setRoi(roi, false);
        tab->view()->setLiveState(true);
        QTest::qWait(2500);
        if (auto* viewers = tab->view()->findChild<QTabWidget*>(QStringLiteral("tw_viewer")))
            viewers->setCurrentIndex(viewers->count() - 1);
        QTest::qWait(800);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QStringLiteral("/microscope_program.png")));
        tab->view()->setLiveState(false);
        QTest::qWait(200);
        window.close();
    }
};

QTEST_MAIN(TestMicroscopeProgram)
#include "test_microscopeprogram.moc"
