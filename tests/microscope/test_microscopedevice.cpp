// The microscope's device controller with the real driver library and the fake microscope on
// 127.0.0.1, reached through the library's endpoint settings as the program reaches it: status
// texts in order, frames shown, settings on the wire after their range checks, the destination
// address, the light source over CAN, percent to mA, and the shutdown frames.
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include "datafile/AsyncSaver.h"
#include "datafile/Hdf5Errors.h"
#include "devices/MicroscopeProperties.h"
#include "driver/Vistrel.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceController.h"
#include "microscope/MicroscopeController.h"
#include "microscope/MicroscopeDeviceController.h"
#include "microscope/MicroscopeLightSourceEncoder.h"
#include "microscope/MicroscopeViewForm.h"
#include "microscope/SensorModel.h"
#include "tests/driver/DriverTestSupport.h"
#include "tests/driver/FakeMicroscope.h"
#include "tests/driver/FakeMicroscopeSetup.h"
#include "tests/image/TiffReadBack.h"
#include "tests/support/ReplyLog.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/SpiedTexts.h"
#include "tests/support/TimeScale.h"
#include "common/HandOver.h"

using namespace microscopeStatus;

namespace {
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

QByteArray bigEndian(quint32 value)
{
    QByteArray b(4, '\0');
    b[0] = char(value >> 24);
    b[1] = char(value >> 16);
    b[2] = char(value >> 8);
    b[3] = char(value);
    return b;
}

QByteArray payload64(const QByteArray& head)
{
    QByteArray p = head;
    p.append(QByteArray(64 - head.size(), '\0'));
    return p;
}

QExplicitlySharedDataPointer<AbstractProperties> networkMicroscope()
{
    MicroscopeProperties::microscope_device_info info;
    info.type = 1;
    auto* record = new MicroscopeProperties(info);
    record->setConnectionType(1);
    return QExplicitlySharedDataPointer<AbstractProperties>(record);
}

// A fake microscope of these settings listening on a port of its own, the program's settings
// pointed at it, and the device controller the program makes for a network microscope, its
// status and initialization spied. The controller is made even when the fake could not listen
// (`listening` says so).
struct ScopeOnFake
{
    explicit ScopeOnFake(const FakeMicroscope::Settings& settings) : fake(settings), listening(listen(fake)) {}

    static bool listen(FakeMicroscope& fake)
    {
        if (!fake.start())
            return false;
        fakescope::pointSettingsAt(fake.port());
        return true;
    }

    FakeMicroscope fake;
    bool listening;
    MicroscopeDeviceController device{networkMicroscope()};
    QSignalSpy status{&device, &AbstractDeviceController::statusChanged};
    QSignalSpy initialized{&device, &AbstractDeviceController::driverInitialized};
};

// Register writes other than the focus lens's (peripheral 0x00EE), which follows the view.
int registerWrites(const FakeMicroscope& fake)
{
    int n = 0;
    for (const auto& r : fake.received())
        if (r.bytes.size() >= 5 && r.bytes.at(1) == 0x03 && r.bytes.mid(3, 2) != hex("00 EE"))
            ++n;
    return n;
}

// The sensor's gain register (11 on device 0xB0): the last write of the sensor's
// initialization, sent before the library says the microscope is ready.
bool sensorInitializationArrived(const FakeMicroscope& fake)
{
    for (const auto& r : fake.received())
        if (r.bytes.size() >= 7 && r.bytes.at(1) == 0x03 && r.bytes.mid(3, 4) == hex("00 B0 01 0B"))
            return true;
    return false;
}
} // namespace

class TestMicroscopeDevice : public QObject
{
    Q_OBJECT

    // Answers the mask-missing question of a microscope without its archive.
    ScriptedPrompt mPrompt;

    int mFrames = 0;
    static QStringList framesIn(const QString& path)
    {
        hdf5errors::QuietErrors quiet;
        const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        if (file < 0)
            return {};
        QStringList names;
        const hid_t group = H5Gopen2(file, "/Images", H5P_DEFAULT);
        if (group >= 0) {
            H5G_info_t info;
            if (H5Gget_info(group, &info) >= 0)
                for (hsize_t i = 0; i < info.nlinks; ++i)
                    names << QString::number(i);
            H5Gclose(group);
        }
        H5Fclose(file);
        return names;
    }

    // Frames of the tab's acquisitions per sensor, as the library hands them.
    int mSensorFrames[2] = {0, 0};

    static int tiffPages(const QString& path)
    {
        return readTiffStack(path, false).size();
    }
    // The savers write on their own threads. A read first waits until every batch handed over
    // so far is written, and the test thread hands over nothing while it reads, so a read never
    // meets a file in the middle of a write.
    static void settle(MicroscopeController* tab)
    {
        for (int s = 0; s < 2; ++s)
            if (SensorModel* sensor = tab->model()->sensor(s))
                handOver::callBlocking(sensor->saver(), [] {});
    }

    static int framesOf(const QString& path)
    {
        return path.endsWith(QLatin1String(".tif")) ? tiffPages(path) : framesIn(path).size();
    }

    // Waits until the library has the microscope and its tab takes captures; *tab stays null
    // when it does not come.
    static void readyTab(MicroscopeDeviceController& device, MicroscopeController** tab)
    {
        *tab = nullptr;
        QSignalSpy initialized(&device, &AbstractDeviceController::driverInitialized);
        QTRY_COMPARE_WITH_TIMEOUT(initialized.size(), 1, 30000);
        MicroscopeController* ready = device.channelController().data();
        QVERIFY(ready);
        ready->getView(QStringLiteral("rec"));
        device.setIpAddress("127.0.0.1");
        QTRY_VERIFY_WITH_TIMEOUT(ready->view()->isEnabled(), 30000);
        *tab = ready;
    }

public slots:
    void countFrame() { ++mFrames; }
    void countSensorFrame(QSharedPointer<IImage> image)
    {
        if (image && image->getSensorId() >= 0 && image->getSensorId() < 2)
            ++mSensorFrames[image->getSensorId()];
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setOrganizationName(QStringLiteral("OrvexTest"));
        QCoreApplication::setApplicationName(
            QStringLiteral("test_microscopedevice_%1").arg(QCoreApplication::applicationPid()));
    }
    void cleanup()
    {
        while (VistrelTesting::startCount() > 0)
            killDriver();
        QSettings().clear();
    }

    void versionsAndAddresses()
    {
        QCOMPARE(MicroscopeDeviceController::parseVersion("1.17"), qMakePair(1, 17));
        QCOMPARE(MicroscopeDeviceController::parseVersion("2.3.1"), qMakePair(3, 1));
        QCOMPARE(MicroscopeDeviceController::parseVersion("12.5"), qMakePair(12, 5));
        QCOMPARE(MicroscopeDeviceController::parseVersion(""), qMakePair(-1, -1));
        QCOMPARE(MicroscopeDeviceController::parseVersion("v2"), qMakePair(-1, -1));
        QCOMPARE(MicroscopeDeviceController::addressBytes("192.168.1.5 "), hex("C0 A8 01 05"));
        QCOMPARE(MicroscopeDeviceController::addressBytes("256.1.1.1"), QByteArray());
        QCOMPARE(MicroscopeDeviceController::addressBytes("1.2.3"), QByteArray());
        QCOMPARE(MicroscopeDeviceController::addressBytes("1.2.3.4.5"), QByteArray());
        QCOMPARE(MicroscopeDeviceController::addressBytes("a.b.c.d"), QByteArray());
        QCOMPARE(MicroscopeDeviceController::addressBytes("-1.0.0.1"), QByteArray());
    }

    void firstGeneration_data()
    {
        QTest::addColumn<QByteArray>("identity");
        QTest::addColumn<bool>("lens");
        QTest::newRow("lens") << QByteArray("LENS1") << true;
        QTest::newRow("serial") << QByteArray("SERIAL9") << false;
    }
    void firstGeneration()
    {
        QFETCH(QByteArray, identity);
        QFETCH(bool, lens);
        FakeMicroscope::Settings settings;
        settings.major = 1;
        settings.minor = 17;
        settings.identity = identity;
        ScopeOnFake scope(settings);
        QVERIFY(scope.listening);
        if (!lens) {
            // Without the lens and its archive on disk, the serial microscope is ready once the
            // library has its identity; the archive transfer is not part of this test.
        }
        QTRY_COMPARE_WITH_TIMEOUT(scope.initialized.size(), 1, 30000);
        MicroscopeController* tab = scope.device.channelController().data();
        QVERIFY(tab);
        QCOMPARE(tab->numberOfSensors(), 1);
        QCOMPARE(scope.device.lightSource(), QSharedPointer<LightSourceController>());
        tab->getView(QStringLiteral("D1-Microscope"));
        QTRY_VERIFY_WITH_TIMEOUT(!scope.status.isEmpty(), 20000);
        QCOMPARE(spiedTexts(scope.status).last(), microscopeIpNotSetText);
        QVERIFY(spiedTexts(scope.status).contains(microscopeIpNotSetText));

        // Values out of range never reach the wire; the first value in range does. The
        // initialization's own writes may still be on their way to the fake on a loaded
        // machine: they must be in before the log is cleared.
        QTRY_VERIFY_WITH_TIMEOUT(sensorInitializationArrived(scope.fake), 30000);
        scope.fake.clearLog();
        scope.device.setExposure(21);
        scope.device.setExposure(1001);
        scope.device.setGain(3, 0);
        scope.device.setLedCurrent(101, 0);
        QTest::qWait(300);
        QCOMPARE(registerWrites(scope.fake), 0);
        QCOMPARE(scope.fake.commandPayloads(64).size(), 0);
        QCOMPARE(scope.fake.commandPayloads(195).size(), 0);
        scope.device.setExposure(22);
        QTRY_COMPARE_WITH_TIMEOUT(scope.fake.commandPayloads(64).size(), 1, 30000);
        QCOMPARE(scope.fake.commandPayloads(64).first(), bigEndian(22 * 25000));
        scope.device.setLedCurrent(100, 0);
        QTRY_COMPARE_WITH_TIMEOUT(scope.fake.commandPayloads(195).size(), 1, 30000);
        QCOMPARE(scope.fake.commandPayloads(195).first(), hex("0F FF"));

        // The destination address: four bytes, then ready.
        scope.status.clear();
        scope.device.setIpAddress("127.0.0.1");
        QTRY_VERIFY_WITH_TIMEOUT(!scope.fake.commandPayloads(261).isEmpty(), 30000);
        QCOMPARE(scope.fake.commandPayloads(261).last().left(4), hex("7F 00 00 01"));
        QCOMPARE(spiedTexts(scope.status), QStringList{microscopeReadyText});
        scope.device.setIpAddress("300.0.0.1");
        QCOMPARE(scope.fake.commandPayloads(261).size(), 1);

        // Frames of a capture reach the view.
        tab->start(false);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->view()->lastImage(0).empty(), 30000);
        QCOMPARE(tab->view()->lastImage(0).cols, 630);
        tab->stop(false);
        QTRY_VERIFY_WITH_TIMEOUT(!scope.fake.capturing(), 30000);

        scope.fake.clearLog();
        scope.device.prepareForShutdown();
        QVERIFY(!scope.device.isDriverStarted());
        QCOMPARE(VistrelTesting::startCount(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!scope.fake.commandPayloads(261).isEmpty(), 30000);
        QCOMPARE(scope.fake.commandPayloads(261).last().left(4), hex("FF FF FF FF"));
    }

    // A first-generation microscope whose mask archive is slow to come: the tab waits, the
    // status says the microscope is initializing, and the address question follows once the
    // library gives up on the archive.
    void initializingComesBeforeReady()
    {
        FakeMicroscope::Settings settings;
        settings.major = 1;
        settings.minor = 17;
        settings.identity = hex("20 BB 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A 11 ED 01");
        settings.zip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
        settings.stallTransfer = true;
        ScopeOnFake scope(settings);
        QVERIFY(scope.listening);
        QTRY_VERIFY_WITH_TIMEOUT(spiedTexts(scope.status).contains(microscopeInitializingText), 30000);
        QCOMPARE(scope.initialized.size(), 0);
        QVERIFY(!scope.device.channelController());
        // The library tries the transfer three times, 3 s each, before it goes on without it.
        QTRY_COMPARE_WITH_TIMEOUT(scope.initialized.size(), 1, 60000);
        const QStringList seen = spiedTexts(scope.status);
        QVERIFY2(seen.indexOf(microscopeInitializingText) < seen.indexOf(microscopeIpNotSetText),
                 qPrintable(seen.join(QLatin1String(" | "))));
        QVERIFY(!seen.mid(0, seen.indexOf(microscopeInitializingText)).contains(microscopeReadyText));
        QCOMPARE(seen.last(), microscopeIpNotSetText);
        scope.device.prepareForShutdown();
    }

    void secondGenerationLightSourceOverCan()
    {
        const FakeMicroscope::Settings settings = fakescope::twoSensors();
        ScopeOnFake scope(settings);
        QVERIFY(scope.listening);
        QTRY_COMPARE_WITH_TIMEOUT(scope.initialized.size(), 1, 30000);
        MicroscopeController* tab = scope.device.channelController().data();
        QCOMPARE(tab->numberOfSensors(), 2);
        QVERIFY(scope.device.lightSource());
        QCOMPARE(scope.device.getChannelControllers().size(), 2);
        tab->getView(QStringLiteral("D1-Microscope"));
        // The last text after the ready microscope is always the ready text.
        QTRY_COMPARE_WITH_TIMEOUT(spiedTexts(scope.status).isEmpty() ? QString() : spiedTexts(scope.status).last(), microscopeReadyText, 30000);
        QVERIFY(spiedTexts(scope.status).indexOf(microscopeIpNotSetText) < spiedTexts(scope.status).lastIndexOf(microscopeReadyText));

        // The light source's driver parameter left as a 64-byte CAN payload at start-up.
        QTRY_VERIFY_WITH_TIMEOUT(scope.fake.commandPayloads(384).contains(payload64(hex("1F 01 09 D8"))), 30000);

        // Let the light source's own start-up messages leave first (they are paced).
        QTRY_COMPARE_WITH_TIMEOUT(scope.device.lightSource()->pendingMessages(), 0, 30000);
        QTest::qWait(200);
        scope.fake.clearLog();
        MicroscopeLightSourceEncoder encoder(nullptr);
        nsLightSources::Settings s;
        s.channelIndex = 1;
        s.mode = 1;
        emit scope.device.lightSource()->writeUsbSignal(encoder.encodeMode(s));
        for (const auto& m : encoder.encodeStart(s))
            emit scope.device.lightSource()->writeUsbSignal(m);
        s.mode = 3;
        QVERIFY(encoder.encodeStart(s).isEmpty());
        s.mode = 10;
        QVERIFY(encoder.encodeStart(s).isEmpty());
        const QByteArray modeMessage = payload64(hex("03 01 00"));
        const QByteArray startMessage = payload64(hex("03 01 01 00"));
        // The mode message, then the Mode-1 start twice, each its own 64-byte payload.
        const auto sequenceSent = [&] {
            const QList<QByteArray> sent = scope.fake.commandPayloads(384);
            const int at = sent.indexOf(modeMessage);
            return at >= 0 && at + 2 < sent.size() && sent.at(at + 1) == startMessage && sent.at(at + 2) == startMessage;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sequenceSent(), 30000);

        // A CAN reply reaches the light source with the channel in the low bits of byte 1.
        const ReplyLog replies(scope.device.lightSource().data());
        scope.fake.sendCan(hex("05 31 00 00 00 00 00 00 00 00 00 00"));
        QTRY_COMPARE_WITH_TIMEOUT(replies.messages.size(), 1, 30000);
        QCOMPARE(int(replies.messages.last().at(1)), 0x01);

        // Percent to mA.
        const auto channels = scope.device.lightSource()->getLightChannels();
        QCOMPARE(channels.size(), 2);
        scope.device.setDriverCurrent(50, 1);
        QCOMPARE(channels[1]->getSettings().current, 500);
        nsLightSources::Settings overdrive = channels[1]->getSettings();
        overdrive.overdrive = true;
        channels[1]->setSettings(overdrive);
        scope.device.setDriverCurrent(50, 1);
        QCOMPARE(channels[1]->getSettings().current, 1000);
        scope.device.setDriverCurrent(33, 0);
        QCOMPARE(channels[0]->getSettings().current, 396);
        scope.device.setDriverCurrent(101, 0);
        QCOMPARE(channels[0]->getSettings().current, 396);

        // Both sensors' frames reach their viewers.
        scope.device.setIpAddress("127.0.0.1");
        tab->start(false);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->view()->lastImage(0).empty() && !tab->view()->lastImage(1).empty(), 30000);
        tab->stop(false);
        QTRY_VERIFY_WITH_TIMEOUT(!scope.fake.capturing(), 30000);

        scope.fake.clearLog();
        scope.device.prepareForShutdown();
        QTRY_VERIFY_WITH_TIMEOUT(!scope.fake.commandPayloads(261).isEmpty(), 30000);
        QCOMPARE(scope.fake.commandPayloads(261).last().left(4), hex("FF FF FF FF"));
        QVERIFY(!scope.fake.commandPayloads(194).isEmpty());
    }

    // Two sensors recording through the fake microscope: every frame the tab took is in the
    // files. ORVEX_RECORD_SECONDS sets the length (3 s in the suite; 60 for the minute run).
    void recordingKeepsEveryFrame()
    {
        const int seconds = qEnvironmentVariableIsSet("ORVEX_RECORD_SECONDS")
                                ? qEnvironmentVariableIntValue("ORVEX_RECORD_SECONDS")
                                : 3;
        QTemporaryDir dir;
        ScopeOnFake scope(fakescope::twoSensors());
        QVERIFY(scope.listening);
        MicroscopeController* tab = nullptr;
        readyTab(scope.device, &tab);
        QVERIFY(tab);
        auto props = QSharedPointer<MicroscopeSaveProperties>::create();
        props->setFolder(dir.path());
        props->setBaseName("minute");
        props->setExtensionKey(1);
        tab->model()->setSaveProperties(props);
        // Count what the tab is handed, as the device controller hands it.
        int handed = 0;
        QObject* driver = dynamic_cast<QObject*>(getControllerPtr());
        QVERIFY(driver);
        connect(driver, SIGNAL(frameAvailable(QSharedPointer<IImage>)), this, SLOT(countFrame()));
        mFrames = 0;
        tab->record();
        QVERIFY(tab->isRecordingFrames());
        QTest::qWait(seconds * 1000);
        // A loaded machine may hand fewer frames in that time: the recording goes on until
        // the tab has had a few seconds' worth.
        QTRY_VERIFY_WITH_TIMEOUT(mFrames >= seconds * 20, testTime::ms(30000));
        tab->stop(false);
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isGrabbing(), 30000);
        handed = mFrames;
        QVERIFY(handed >= seconds * 20);
        const auto inFiles = [&dir, tab] {
            settle(tab);
            return framesIn(dir.filePath("minute_sensor1_000.orvex")).size()
                   + framesIn(dir.filePath("minute_sensor2_000.orvex")).size();
        };
        // The savers write on their own threads: wait for the last block of each sensor.
        QTRY_COMPARE_WITH_TIMEOUT(inFiles(), handed, 30000);
        QTest::qWait(200);
        QCOMPARE(inFiles(), handed);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
        scope.device.prepareForShutdown();
    }

    // The fake two-sensor microscope through the device and tab controllers: a recording, the
    // file index set back in the saving options, and a second recording. The second one is a
    // pair of files of its own under free names, never the end of the first pair, for
    // recordings of one block (shorter than 101 frames per sensor, saved at the stop) and of
    // several; read back with libtiff or the plain HDF5 API.
    void indexSetBackRecordsAnew_data()
    {
        QTest::addColumn<int>("extension");
        QTest::addColumn<int>("perSensor");
        // One block: a slow microscope, so that a loaded machine stops it below 101 frames.
        QTest::addColumn<double>("framesPerSecond");
        QTest::newRow("TIFF, one block") << 0 << 10 << 10.0;
        QTest::newRow("TIFF, several blocks") << 0 << 120 << 40.0;
        QTest::newRow("data file, one block") << 1 << 10 << 10.0;
        QTest::newRow("data file, several blocks") << 1 << 120 << 40.0;
    }
    void indexSetBackRecordsAnew()
    {
        QFETCH(int, extension);
        QFETCH(int, perSensor);
        QFETCH(double, framesPerSecond);
        const QString suffix = extension == 0 ? QStringLiteral(".tif") : QStringLiteral(".orvex");
        QTemporaryDir dir;
        ScopeOnFake scope(fakescope::twoSensors(framesPerSecond));
        QVERIFY(scope.listening);
        MicroscopeController* tab = nullptr;
        readyTab(scope.device, &tab);
        QVERIFY(tab);
        tab->updateBinning(2);
        auto props = QSharedPointer<MicroscopeSaveProperties>::create();
        props->setFolder(dir.path());
        props->setBaseName("again");
        props->setIndex(0);
        props->setExtensionKey(extension);
        tab->model()->setSaveProperties(props);
        QObject* driver = dynamic_cast<QObject*>(getControllerPtr());
        QVERIFY(driver);
        connect(driver, SIGNAL(frameAvailable(QSharedPointer<IImage>)), this,
                SLOT(countSensorFrame(QSharedPointer<IImage>)));

        // A test failure inside leaves *counts empty, which the checks after it catch.
        const auto record = [&](const QStringList& files, QVector<int>* counts) {
            counts->clear();
            mSensorFrames[0] = mSensorFrames[1] = 0;
            tab->record();
            QVERIFY(tab->isRecordingFrames());
            QTRY_VERIFY_WITH_TIMEOUT(mSensorFrames[0] >= perSensor && mSensorFrames[1] >= perSensor, testTime::ms(60000));
            tab->stop(false);
            QTRY_VERIFY_WITH_TIMEOUT(!tab->isGrabbing(), 30000);
            // The savers write on their own threads: wait for each sensor's last block.
            const auto written = [&] {
                settle(tab);
                return framesOf(files.at(0)) + framesOf(files.at(1));
            };
            QTRY_COMPARE_WITH_TIMEOUT(written(), mSensorFrames[0] + mSensorFrames[1], 30000);
            QTest::qWait(200);
            settle(tab);
            *counts = {framesOf(files.at(0)), framesOf(files.at(1))};
        };
        const QStringList first{dir.filePath("again_sensor1_000" + suffix), dir.filePath("again_sensor2_000" + suffix)};
        const QStringList second{dir.filePath("again_sensor1_000_1" + suffix),
                                 dir.filePath("again_sensor2_000_1" + suffix)};
        QVector<int> firstCounts;
        record(first, &firstCounts);
        QCOMPARE(firstCounts.size(), 2);
        QVERIFY(firstCounts.at(0) >= perSensor && firstCounts.at(1) >= perSensor);
        if (perSensor < 101)
            QVERIFY(firstCounts.at(0) < 101 && firstCounts.at(1) < 101);
        else
            QVERIFY(firstCounts.at(0) > 101 && firstCounts.at(1) > 101);
        QCOMPARE(tab->model()->getFileIndex(), 1);

        QVERIFY(QMetaObject::invokeMethod(tab, "setCurrentIncrement", Q_ARG(int, 0)));
        QCOMPARE(tab->view()->form()->lb_target->text(), second.join(QStringLiteral(" | ")));
        QVector<int> secondCounts;
        record(second, &secondCounts);
        QCOMPARE(secondCounts.size(), 2);
        QVERIFY(secondCounts.at(0) >= perSensor && secondCounts.at(1) >= perSensor);
        settle(tab);
        QCOMPARE((QVector<int>{framesOf(first.at(0)), framesOf(first.at(1))}), firstCounts);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 4);
        scope.device.prepareForShutdown();
    }

    // With ORVEX_SCREENSHOT_DIR set (run under Xvfb): the microscope tab fed by the fake
    // two-sensor microscope, live, with a region of interest and its intensity plot.
    void screenshot()
    {
        const QString dir = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("ORVEX_SCREENSHOT_DIR not set");
        const FakeMicroscope::Settings settings = fakescope::twoSensors();
        FakeMicroscope fake(settings);
        QVERIFY(fake.start());
        fakescope::pointSettingsAt(fake.port());
        MicroscopeDeviceController device(networkMicroscope());
        QSignalSpy initialized(&device, &AbstractDeviceController::driverInitialized);
        QTRY_COMPARE_WITH_TIMEOUT(initialized.size(), 1, 30000);
        MicroscopeController* tab = device.channelController().data();
        QWidget* view = tab->getView(QStringLiteral("D1-Microscope"));
        view->resize(1500, 950);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view, 20000));
        device.setIpAddress("127.0.0.1");
        QTRY_VERIFY_WITH_TIMEOUT(tab->view()->isEnabled(), 30000);
        Contour roi;
        roi.setFromRect(QRect(200, 200, 150, 120));
        tab->setRoi(roi, false);
        tab->view()->setLiveState(true);
        QTest::qWait(2500);
        if (auto* viewers = view->findChild<QTabWidget*>(QStringLiteral("tw_viewer")))
            viewers->setCurrentIndex(viewers->count() - 1);
        QTest::qWait(800);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QStringLiteral("/microscope_tab.png")));
        tab->view()->setLiveState(false);
        QTest::qWait(200);
        device.prepareForShutdown();
    }

    // The library stops with the controller even when no tab was ever built.
    void libraryStopsWithoutTab()
    {
        fakescope::pointSettingsAt(fakescope::freeUdpPort());
        {
            MicroscopeDeviceController device(networkMicroscope());
            QCOMPARE(VistrelTesting::startCount(), 1);
            QVERIFY(!device.channelController());
            const QList<DeviceInfo*> infos = device.getDeviceInfo();
            QCOMPARE(infos.first()->mName, QString("Microscope Invalid"));
            qDeleteAll(infos);
            device.prepareForShutdown();
            QCOMPARE(VistrelTesting::startCount(), 0);
        }
        {
            MicroscopeDeviceController device(networkMicroscope());
            QCOMPARE(VistrelTesting::startCount(), 1);
        }
        QCOMPARE(VistrelTesting::startCount(), 0);
    }
};

QTEST_MAIN(TestMicroscopeDevice)
#include "test_microscopedevice.moc"
