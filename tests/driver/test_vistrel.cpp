// The driver library as the program uses it: linked by name, started with startDriver, driven
// through its exports and its controller interface, with a fake microscope on 127.0.0.1.
#include "tests/driver/DriverTestSupport.h"
#include "tests/driver/FakeMicroscope.h"
#include "tests/support/TimeScale.h"

#include "driver/DriverV1.h"
#include "driver/EthernetCommunicator.h"
#include "driver/EthernetDriverController.h"
#include "driver/Microscope.h"
#include "driver/Vistrel.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <mutex>

using namespace DriverTest;

namespace {

// Filled by catchFailedCalls, emptied by init() and checked at the end of cleanup(), so an entry
// fails the very test during which it was logged.
QStringList failedCalls;
QtMessageHandler previousHandler = nullptr;

// What the library said of mask archives, from whichever thread said it.
std::mutex archiveNewsLock;
// Guarded by archiveNewsLock. init() does not empty it, so lines pile up from test to test until
// takeArchiveNews() is called.
QStringList archiveNews;

// Hands over the collected lines and leaves the list empty by swapping under the lock. A call
// whose result is dropped serves as a reset.
QStringList takeArchiveNews()
{
    std::lock_guard<std::mutex> locker(archiveNewsLock);
    QStringList news;
    news.swap(archiveNews);
    return news;
}

// A call by name into the driver that fails is a fault of the library: every test fails on it.
void catchFailedCalls(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Messages are sorted by their wording alone, so a change of these texts in the library has to
    // be made here too. The two checks are independent, and a message that matches both lands in
    // both lists.
    if (message.contains(QLatin1String("mask archive"))) {
        std::lock_guard<std::mutex> locker(archiveNewsLock);
        archiveNews << message;
    }
    if (message.contains(QLatin1String("Vistrel: the call of")))
        failedCalls << message;
    // Passing the message on keeps the usual log output of the test run; without it, installing
    // this handler would silence every Qt message.
    if (previousHandler)
        previousHandler(type, context, message);
}

// Binding to port 0 lets the system choose an unused port. The probe socket closes on return,
// which gives the number back so that the driver can bind it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    return probe.localPort();
}

// Lets expected bytes be written in readable groups: "C0 A8 01 14" becomes the four bytes 0xC0,
// 0xA8, 0x01, 0x14.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Receives the controller's signals, connected by their signature texts as the program does.
class Host : public QObject
{
    Q_OBJECT
public:
    // Holds a null entry where the delivered image is not an Image, because the slot stores the
    // result of a dynamic cast. Tests that look into a frame rely on that cast having succeeded.
    QList<QSharedPointer<Image>> frames;
    int connectionChanges = 0;
    int trigEdges = 0;
    QList<QByteArray> canMessages;

    void attach(IMicroscopeDriverController* controller)
    {
        // The interface pointer is cast across to QObject at run time, since connecting by
        // signature text needs a QObject. A controller that is no QObject gives null and fails the
        // next check.
        QObject* object = dynamic_cast<QObject*>(controller);
        QVERIFY(object);
        // Connections by text are resolved only at run time and merely return false on a mismatch,
        // hence the check around each of them.
        QVERIFY(connect(object, SIGNAL(connectionChanged()), this, SLOT(onConnectionChanged())));
        // The argument type must be spelled as in the signal's declaration, with IImage and not
        // Image, or the texts do not match.
        QVERIFY(connect(object, SIGNAL(frameAvailable(QSharedPointer<IImage>)), this, SLOT(tryGetFrame(QSharedPointer<IImage>))));
        QVERIFY(connect(object, SIGNAL(canMessageReceived(QByteArray)), this, SLOT(onCan(QByteArray))));
        // Queued, so the edge is counted only when this object's thread gets back to its event
        // loop, not inside the emitting call.
        QVERIFY(connect(object, SIGNAL(trigFallingEdgeReceived()), this, SLOT(onTrig()), Qt::QueuedConnection));
    }

public slots:
    void onConnectionChanged() { ++connectionChanges; }
    void tryGetFrame(QSharedPointer<IImage> image) { frames.append(qSharedPointerDynamicCast<Image>(image)); }
    void onCan(QByteArray message) { canMessages.append(message); }
    void onTrig() { ++trigEdges; }
};

// A mask archive: a configuration and 12 tables with multiplier 1 and zero offsets.
QByteArray unitArchive(const QString& folder, const QString& name = QStringLiteral("unit.zip"))
{
    // The archive stays on disk under this path, because some tests load it by name, while others
    // use only the returned bytes. An empty result means that writing failed.
    const QString path = folder + QLatin1Char('/') + name;
    QList<QPair<QString, QByteArray>> entries;
    entries.append({QStringLiteral("config.json"), QByteArray(R"({"D":{"sensor0":1.0,"sensor1":1.0},"crop":{"width":630,"height":630}})")});
    const QByteArray zero = tableText(0.0f);
    const QByteArray one = tableText(1.0f);
    // Integer division picks the second group of three: k = 3, 4 and 5 get the table of ones, and
    // the other nine get zeros. The names run from table_00.txt to table_11.txt.
    for (int k = 0; k < 12; ++k)
        entries.append({QStringLiteral("table_%1.txt").arg(k, 2, 10, QLatin1Char('0')), (k / 3 == 1) ? one : zero});
    if (!writeZip(path, entries))
        return {};
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// An archive of stored (uncompressed) entries whose lines all differ: a chunk swapped inside
// an entry changes its bytes and is found by the entry's CRC alone.
QByteArray storedArchive(const QString& path)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    // Entry 0 is the configuration, and entries 1 to 12 become table_00.txt to table_11.txt, hence
    // the k - 1 in the name.
    for (int k = 0; k < 13; ++k) {
        QByteArray text;
        if (k == 0) {
            text = R"({"offset_sensor1":{"x":5,"y":2}})";
        } else {
            // Entry 1 holds the numbers 1000 to 2499, five bytes a line with the newline, which
            // makes 7500 bytes. Every table therefore spans several transfer chunks, so that two
            // neighbouring chunks can lie wholly inside one entry.
            for (int line = 0; line < 1500; ++line)
                text += QByteArray::number(k * 1000 + line) + "\n";
        }
        QuaZipFile entry(&zip);
        const QString name = k == 0 ? QStringLiteral("config.json") : QStringLiteral("table_%1.txt").arg(k - 1, 2, 10, QLatin1Char('0'));
        // The last argument is compression method 0, stored. With deflated data a swapped chunk
        // could already break the unpacking, before any check sum is compared.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, 0))
            return {};
        entry.write(text);
        entry.close();
    }
    // Closing writes the central directory and the end record, so the file can be read back as a
    // complete archive only after this.
    zip.close();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The result depends on the test mode and the application name, both set in initTestCase(); a call
// before that would name another folder.
QString maskFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

// Checks that frames sent one after another from one thread are at least 3 ms apart
// (measured on arrival, which may shorten a gap by a little scheduling jitter).
bool pacedAtLeast3ms(const QList<FakeMicroscope::Received>& frames, QString* why)
{
    // Starts at the second frame, so an empty list or a single frame passes.
    for (int i = 1; i < frames.size(); ++i) {
        // Arrival times are in nanoseconds: a difference of 3 000 000 gives 3.0 ms, while 2 400
        // 000 gives 2.4 ms and is reported as too close.
        const double gapMs = (frames.at(i).atNs - frames.at(i - 1).atNs) / 1e6;
        if (gapMs < 2.5) {
            *why = QStringLiteral("frames %1 and %2 only %3 ms apart").arg(i - 1).arg(i).arg(gapMs);
            return false;
        }
    }
    return true;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() before and
// cleanup() after each test and each data row. No driver is running when a test begins: a test
// starts its own, mostly through startWith(), and cleanup() stops whatever is left.
class TestVistrel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void exportsBeforeStart();
    void startsAndKillsAreCounted();
    void computerAddress_data();
    void computerAddress();
    void noMicroscope();
    void firstGenerationSerialFetchesArchive();
    void firstGenerationLens();
    void secondGenerationCanFramesAndTrigger();
    void dropAtSixthSilentTick();
    void identityCannotLeaveDataFolder_data();
    void identityCannotLeaveDataFolder();
    void hostileArchivesAreRefused();
    void announcedTransferTooLong();
    void stalledTransferRetriedThenReported();
    void damagedTransferKeepsSavedArchive_data();
    void damagedTransferKeepsSavedArchive();
    void hostWithoutApplication();

private:
    // Starts the fake, points the driver at it, starts the driver and attaches mHost to its
    // signals. A failed check inside returns from this helper alone, and the calling test runs on
    // although it is already marked as failed.
    void startWith(FakeMicroscope& fake);
    // Holds the archives the tests write themselves, apart from the mask folder into which the
    // driver saves. It is removed together with the test object.
    QTemporaryDir mFiles;
    // Made anew by init() for each test, so frames, CAN messages and counters start from nothing.
    Host* mHost = nullptr;
};

void TestVistrel::initTestCase()
{
    previousHandler = qInstallMessageHandler(catchFailedCalls);
    // Moves the standard paths to a test location, so that removing the mask folder below and in
    // cleanupTestCase() cannot touch a user's real data.
    QStandardPaths::setTestModeEnabled(true);
    // Mask files go to a folder of this run alone: the suite may run in several build
    // folders at once.
    QCoreApplication::setApplicationName(QStringLiteral("test_vistrel_%1").arg(QCoreApplication::applicationPid()));
    // Process numbers are reused, so a folder left by an earlier run could carry the same name.
    // Its archives would make tests that expect no mask find one.
    QDir(maskFolder()).removeRecursively();
    QVERIFY(mFiles.isValid());
}

void TestVistrel::init()
{
    failedCalls.clear();
    DriverV1::resetSharedIdentityCount();
    // Restored before every test, because the tests of stalled and damaged transfers lower this to
    // 300 ms.
    DriverV1::setZipTransferTimeout(3000);
    mHost = new Host;
}

void TestVistrel::cleanup()
{
    // A test that fails returns at once and may leave one or more starts open. Each kill takes
    // back one start, so the loop runs until the count is zero.
    while (VistrelTesting::startCount() > 0)
        killDriver();
    // Deleted only after the driver has stopped, so the receiver outlives the sender of its
    // signals.
    delete mHost;
    mHost = nullptr;
    MicroscopeEndpoint::resetOverride();
    VistrelTesting::resetHostAddresses();
    // Comes last because a failing check returns from the function; placed earlier it would skip
    // the resets above and carry their settings into the next test.
    QVERIFY2(failedCalls.isEmpty(), qPrintable(failedCalls.join(QLatin1Char('\n'))));
}

void TestVistrel::startWith(FakeMicroscope& fake)
{
    QVERIFY(fake.start());
    MicroscopeEndpoint endpoint;
    // The override has to be in place before startDriver(), so that the driver talks to the fake
    // on the loopback address from its first datagram on.
    endpoint.deviceAddress = QHostAddress(QHostAddress::LocalHost);
    endpoint.devicePort = fake.port();
    endpoint.localPort = freeUdpPort();
    MicroscopeEndpoint::setOverride(endpoint);
    startDriver(0);
    QVERIFY(getControllerPtr());
    mHost->attach(getControllerPtr());
}

void TestVistrel::exportsBeforeStart()
{
    // No startDriver() has been called in this test. Each export must then return a neutral value
    // or do nothing, and must not touch a controller that does not exist.
    QVERIFY(!dataAvailable(5));
    QVERIFY(!readData(5));
    QVERIFY(!getControllerPtr());
    killDriver(); // nothing to stop
    QVERIFY(!isDriverConnected());
    QVERIFY(!isMicroscopeReady());
    startCapture();
    setExposure(50);
    setDestinationIpAddress(nullptr);
    QCOMPARE(getFirmwareVersion(), std::string("0.0"));
    QCOMPARE(getUid(), std::string());
    QCOMPARE(getNumberOfSensors(), quint8(0));
    QVERIFY(!loadNewMaskFile("/nonexistent.zip"));
    // Exactly four bytes are copied, because the address is raw bytes and not text: a zero byte
    // would end a C string early.
    QCOMPARE(QByteArray(fetchComputerIPaddress(), 4), QByteArray(4, '\0'));
}

void TestVistrel::startsAndKillsAreCounted()
{
    QCoreApplication* application = QCoreApplication::instance();
    // 256 is 0x100, whose low byte is 0, so this must behave like startDriver(0).
    startDriver(256); // the low 8 bits: normal mode
    IMicroscopeDriverController* first = getControllerPtr();
    QVERIFY(first);
    startDriver(0); // a second user
    QCOMPARE(getControllerPtr(), first);
    // The second start returns the same controller and only raises the count, so two kills are
    // needed before the pointer becomes null.
    QCOMPARE(VistrelTesting::startCount(), 2);
    QVERIFY(!dataAvailable(5));
    killDriver(); // the second user's kill leaves the library running for the first
    QCOMPARE(getControllerPtr(), first);
    killDriver();
    QVERIFY(!getControllerPtr());
    // The host's own application is neither replaced nor deleted.
    QCOMPARE(QCoreApplication::instance(), application);
    // A start after the last kill has to build a working controller again. It is left running
    // here, and cleanup() stops it.
    startDriver(0);
    QVERIFY(getControllerPtr());
}

void TestVistrel::computerAddress_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QByteArray>("expected");
    // Neither address counts: the first is the loopback address and the second ends in .1. With
    // nothing left, the result is four zero bytes.
    QTest::newRow("loopback and .1 only") << QStringList{"127.0.0.1", "192.168.1.1"} << hex("00 00 00 00");
    QTest::newRow("last qualifying wins") << QStringList{"10.0.0.5", "192.168.1.20"} << hex("C0 A8 01 14");
    QTest::newRow("IPv6 skipped") << QStringList{"10.0.0.5", "fe80::1"} << hex("0A 00 00 05");
}

void TestVistrel::computerAddress()
{
    QFETCH(QStringList, addresses);
    QFETCH(QByteArray, expected);
    QList<QHostAddress> list;
    for (const QString& a : addresses)
        list << QHostAddress(a);
    // Replaces the machine's own address list, so the result does not depend on the network where
    // the test runs. cleanup() takes the replacement back.
    VistrelTesting::setHostAddresses(list);
    FakeMicroscope::Settings settings;
    // The address is worked out without a microscope, so the fake stays silent and no connection
    // is made.
    settings.answerStatus = false;
    FakeMicroscope fake(settings);
    startWith(fake);
    QCOMPARE(QByteArray(fetchComputerIPaddress(), 4).toHex(' '), expected.toHex(' '));
}

void TestVistrel::noMicroscope()
{
    FakeMicroscope::Settings settings;
    settings.answerStatus = false;
    FakeMicroscope fake(settings);
    startWith(fake);
    // Two requests show that the polling repeats while nobody answers; one alone could come from
    // the start itself.
    QTRY_VERIFY_WITH_TIMEOUT(fake.connectionRequests() >= 2, 3500);
    // While there is no driver, the status request is the one thing that may be sent, so every
    // datagram must equal it byte for byte.
    for (const auto& r : fake.received())
        QCOMPARE(r.bytes.toHex(' '), QByteArray("23 08 10 00 00 00 00 7d 0d"));
    QCOMPARE(fake.badChecksums(), 0);
    QVERIFY(!isDriverConnected());
    QCOMPARE(getFirmwareVersion(), std::string("0.0"));
    QCOMPARE(getUid(), std::string());
    IMicroscopeDriverController* controller = getControllerPtr();
    QCOMPARE(controller->getLensMinimum(), -45);
    QCOMPARE(controller->getLensMaximum(), 45);
    QCOMPARE(controller->getLensInitialPosition(), 0);
    QVERIFY(!controller->isImageAvailable());
    QVERIFY(controller->getImage().isNull());
    const int before = fake.received().size();
    controller->toggleCapture(true); // no driver: nothing is sent
    // Gives a wrongly sent capture command time to arrive; without the wait the next check could
    // pass merely because it came too early.
    QTest::qWait(50);
    QCOMPARE(fake.commandPayloads(192).size(), 0);
    // One more datagram is allowed, since a status request may fall into the 50 ms wait.
    QVERIFY(fake.received().size() <= before + 1);
}

void TestVistrel::firstGenerationSerialFetchesArchive()
{
    const QByteArray zip = unitArchive(mFiles.path());
    QVERIFY(!zip.isEmpty());
    FakeMicroscope::Settings settings;
    settings.major = 1;
    settings.minor = 17;
    // Twenty bytes, of which the last four, DE AD BE EF, are expected back as the uid "deadbeef"
    // and in the name of the saved archive.
    settings.identity = hex("20 BB 00 00 00 00 00 00 00 00 00 00 00 00 00 00 DE AD BE EF");
    settings.zip = zip;
    FakeMicroscope fake(settings);
    startWith(fake);

    // Allows more time than the tests without an archive, because the microscope becomes ready
    // only after the archive has been transferred.
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 8000);
    QCOMPARE(getFirmwareVersion(), std::string("1.17"));
    QCOMPARE(getUid(), std::string("deadbeef"));
    QVERIFY(!isVorin());
    QCOMPARE(getNumberOfSensors(), quint8(1));
    QVERIFY(isMaskFileLoaded());
    QFile saved(maskFolder() + QStringLiteral("/OrvexMaskFile_deadbeef.zip"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // The file must hold the very bytes the fake sent, neither repacked nor shortened.
    QCOMPARE(saved.readAll(), zip);
    QVERIFY(mHost->connectionChanges > 0);
    QCOMPARE(fake.badChecksums(), 0);
    // The microscope was told it is ready; polling runs again.
    QTRY_VERIFY_WITH_TIMEOUT(fake.commandPayloads(194).contains(hex("01")), 1000);

    // CAN messages are not passed on for a first-generation microscope.
    fake.sendCan(hex("01 02 03 04 05 06 07 08 09 0A 0B 0C"));

    startCapture();
    QTRY_VERIFY_WITH_TIMEOUT(mHost->frames.size() >= 3, 3000);
    stopCapture();
    QTRY_VERIFY_WITH_TIMEOUT(!fake.capturing(), 1000);
    const QSharedPointer<Image> frame = mHost->frames.last();
    QVERIFY(frame);
    QVERIFY(frame->isValid());
    QCOMPARE(frame->getWidth(), 630);
    // Rows are flipped; the fake's pixel i is 100 + i % 800; multiplier 1 and gain 0: x 1.2.
    QCOMPARE(int(frame->getMat().at<quint16>(0, 0)), int((100 + (629 * 630) % 800) * 1.2f));
    // Row 629 is the first row sent, so this is pixel 5: 105 x 1.2 = 126. The check above reads
    // pixel 629 x 630 = 396270, which has the value 100 + 270 = 370 and becomes 444.
    QCOMPARE(int(frame->getMat().at<quint16>(629, 5)), int((100 + 5) * 1.2f));
    // Checked only now, after frames sent later than the CAN message have arrived, so that a
    // message passed on by mistake would have had time to show up.
    QVERIFY(mHost->canMessages.isEmpty());

    // Leaves only what killDriver() sends in the log. The capture has already ended by now, so its
    // stop command cannot slip in.
    fake.clearLog();
    killDriver();
    QVERIFY(!getControllerPtr());
    const QList<Command> shutdown = commandsOf([&] {
        QList<QByteArray> frames;
        for (const auto& r : fake.received())
            frames << r.bytes;
        return frames;
    }());
    // The number of commands, their order and their payloads are all fixed for the shutdown of
    // this microscope.
    QCOMPARE(shutdown.size(), 4);
    QCOMPARE(shutdown.at(0).number, 195);
    QCOMPARE(shutdown.at(0).payload, hex("00 00"));
    QCOMPARE(shutdown.at(1).number, 192);
    QCOMPARE(shutdown.at(1).payload, hex("02"));
    QCOMPARE(shutdown.at(2).number, 194);
    QCOMPARE(shutdown.at(2).payload, hex("02"));
    QCOMPARE(shutdown.at(3).number, 261);
    QCOMPARE(shutdown.at(3).payload, hex("FF FF FF FF 00 00 00 00 00 00 03"));
    QString why;
    QVERIFY2(pacedAtLeast3ms(fake.received(), &why), qPrintable(why));
}

void TestVistrel::firstGenerationLens()
{
    FakeMicroscope::Settings settings;
    // A short text identity is returned unchanged as the uid and makes isVorin() true, unlike the
    // 20-byte identity in the test before.
    settings.identity = QByteArray("ABC");
    FakeMicroscope fake(settings);
    startWith(fake);
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 4000);
    QVERIFY(isVorin());
    QCOMPARE(getUid(), std::string("ABC"));
    // No archive on disk for this lens microscope: not loaded, default lens limits.
    QVERIFY(!isMaskFileLoaded());
    IMicroscopeDriverController* controller = getControllerPtr();
    QCOMPARE(controller->getLensMinimum(), -45);
    QCOMPARE(controller->getLensMaximum(), 45);
    // Removes what was sent during the connection, so that the count below covers only the lens
    // call.
    fake.clearLog();
    setLensValueFromMicrons(0);
    // The driver keeps polling the status meanwhile; under load a poll can arrive first.
    const auto lensFrames = [&fake] {
        int count = 0;
        // Compares six bytes from offset 3 and leaves out the frame's start and end. Status
        // requests differ there and are not counted.
        for (const auto& r : fake.received())
            if (r.bytes.mid(3, 6).toHex(' ') == QByteArray("00 ee 01 08 7f 02"))
                ++count;
        return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(lensFrames(), 1, 1000);

    // A status reply of another generation does not replace the driver; only the version
    // text follows it.
    QByteArray status(16, '\0');
    // Only the first of the 16 bytes is set, which makes the version 2.0, while the driver in use
    // stays the one made for the first generation.
    status[0] = 2;
    fake.sendRaw(status);
    QTRY_COMPARE_WITH_TIMEOUT(getFirmwareVersion(), std::string("2.0"), 1000);
    QVERIFY(isVorin());
    QVERIFY(isDriverConnected());

    // Without planes frames are passed uncorrected (flipped only), never made black.
    startCapture();
    QTRY_VERIFY_WITH_TIMEOUT(!mHost->frames.isEmpty(), 3000);
    stopCapture();
    // Pixel 5 of the first row sent is 100 + 5 = 105, with no factor applied. With a mask loaded
    // the same pixel would come out as 126.
    QCOMPARE(int(mHost->frames.first()->getMat().at<quint16>(629, 5)), 105);
}

void TestVistrel::secondGenerationCanFramesAndTrigger()
{
    FakeMicroscope::Settings settings;
    settings.major = 2;
    settings.minor = 3;
    settings.identity = QByteArray("SCOPE2");
    settings.sensors = 2;
    FakeMicroscope fake(settings);
    startWith(fake);
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 4000);
    QCOMPARE(getFirmwareVersion(), std::string("2.3"));
    QCOMPARE(getNumberOfSensors(), quint8(2));
    QVERIFY(!isMaskFileLoaded());

    unitArchive(mFiles.path(), QStringLiteral("scope2.zip"));
    QVERIFY(loadNewMaskFile(QString(mFiles.path() + QStringLiteral("/scope2.zip")).toStdString()));
    QVERIFY(isMaskFileLoaded());
    // Loading an archive may interrupt readiness for a moment, so this waits instead of checking
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 1000);

    // CAN both ways.
    const QByteArray can = hex("01 02 03 04 05 06 07 08 09 0A 0B 0C");
    fake.sendCan(can);
    QTRY_COMPARE_WITH_TIMEOUT(mHost->canMessages.size(), 1, 1000);
    // The message arrives whole, with all 12 bytes in their order, whereas the first-generation
    // test expects none to be passed on.
    QCOMPARE(mHost->canMessages.at(0), can);
    sendCanCmdViaEthernet(hex("01 02"));
    sendCanConfigViaEthernet(hex("0A"));
    // Looked at right after the sends, before events are processed again: sending CAN messages has
    // to stop the connection timer.
    QVERIFY(!static_cast<EthernetDriverController*>(getControllerPtr())->isConnectionTimerActive());
    // The wait is for the command sent second; once 385 is there, 384 can be compared without
    // waiting.
    QTRY_COMPARE_WITH_TIMEOUT(fake.commandPayloads(385).size(), 1, 1000);
    QCOMPARE(fake.commandPayloads(384), QList<QByteArray>{hex("01 02")});

    // Values outside the accepted ranges never reach the microscope.
    fake.clearLog();
    // The first four calls must be refused: exposures of 20 and 1000.5, a gain of 1.5 and an LED
    // current of 101. The three after them are valid, so anything extra in the log comes from a
    // refused value.
    setExposure(20);
    setExposure(1000.5);
    setGain(1.5, 0);
    setLedCurrent(101);
    setExposure(50);
    setGain(2.0, 1);
    setTriggerOutMode(true);
    // The trigger mode is set last, so its arrival shows that the commands sent before it are in
    // the log as well.
    QTRY_COMPARE_WITH_TIMEOUT(fake.commandPayloads(197).size(), 1, 1000);
    QCOMPARE(fake.commandPayloads(197).at(0), hex("01"));
    // 0x001312D0 is 1 250 000, which is 50 x 25 000. The list has one element, so neither refused
    // exposure was sent.
    QCOMPARE(fake.commandPayloads(64), QList<QByteArray>{hex("00 13 12 D0")});
    QList<QByteArray> registerWrites;
    for (const auto& r : fake.received()) {
        // Register writes are told from other datagrams by their length of 8 and the 0x03 in their
        // second byte; the three bytes from offset 3 are kept.
        if (r.bytes.size() == 8 && r.bytes.at(1) == 0x03)
            registerWrites << r.bytes.mid(3, 3);
    }
    // Firmware 2.3 writes a register as device select and one short frame: bus 1, register 11, 0x40.
    QCOMPARE(registerWrites, QList<QByteArray>{hex("01 0B 40")});
    QCOMPARE(fake.commandPayloads(195).size(), 0);

    // Both counters run on from earlier activity, so the comparison below uses what was added
    // since this point on each side.
    const int sentBefore = fake.framesSent();
    const int receivedBefore = mHost->frames.size();
    startCapture();
    QTRY_VERIFY_WITH_TIMEOUT(mHost->frames.size() >= 4, 3000);
    stopCapture();
    // Every frame of the capture is in before the trigger's are counted: on a loaded machine the
    // last ones are still on their way when the stop has been sent.
    QTRY_VERIFY_WITH_TIMEOUT(!fake.capturing(), testTime::ms(2000));
    QTRY_COMPARE_WITH_TIMEOUT(mHost->frames.size() - receivedBefore, fake.framesSent() - sentBefore,
                              testTime::ms(2000));
    QSet<int> sensors;
    for (const auto& frame : mHost->frames)
        sensors << frame->getSensorId();
    QCOMPARE(sensors, (QSet<int>{0, 1}));

    // An external trigger: both sensors' frames arrive, then one falling edge.
    setExternalTrigger(true, 1);
    // The fake must have received the trigger setting before it fires, or the trigger would meet a
    // microscope not yet set up for it.
    QTRY_COMPARE_WITH_TIMEOUT(fake.commandPayloads(201).size(), 1, 1000);
    mHost->frames.clear();
    fake.sendTrigger();
    QTRY_COMPARE_WITH_TIMEOUT(mHost->trigEdges, 1, 2000);
    // Needs no wait of its own: the edge is reported after the frames, so both must be here once
    // it has been counted. A third frame would be a leftover of the earlier capture.
    QCOMPARE(mHost->frames.size(), 2);
    // Command 192 was already sent by the capture above, so the check is for one more and not for
    // a total.
    const int triggerOffsBefore = fake.commandPayloads(192).size();
    setExternalTrigger(false, 1);
    // The trigger-off datagrams (201, 202, 192) must have reached the fake before its log is
    // cleared, or a loaded machine delivers them into the shutdown log below.
    QTRY_COMPARE_WITH_TIMEOUT(fake.commandPayloads(192).size(), triggerOffsBefore + 1, 2000);
    QCOMPARE(fake.badChecksums(), 0);

    fake.clearLog();
    killDriver();
    const auto shutdownCommands = [&] {
        QList<QByteArray> frames;
        for (const auto& r : fake.received())
            frames << r.bytes;
        return commandsOf(frames);
    };
    // Command 261 closes the shutdown, so its arrival means that the log is complete.
    QTRY_VERIFY_WITH_TIMEOUT(!shutdownCommands().isEmpty() && shutdownCommands().last().number == 261, 2000);
    const QList<Command> commands = shutdownCommands();
    // Only the last two commands are fixed here. Others may come before them, unlike in the
    // first-generation test, where the whole list is compared.
    QVERIFY(commands.size() >= 2);
    QCOMPARE(commands.at(commands.size() - 2).number, 194);
    QCOMPARE(commands.last().number, 261);
}

void TestVistrel::dropAtSixthSilentTick()
{
    FakeMicroscope::Settings settings;
    settings.major = 2;
    settings.identity = QByteArray("SCOPE2");
    settings.sensors = 2;
    FakeMicroscope fake(settings);
    startWith(fake);
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 4000);
    // The microscope stops answering: the driver is dropped at the sixth silent tick.
    fake.setAnswerStatus(false);
    QElapsedTimer silence;
    silence.start();
    // Taken before the drop, so that the check below sees the signal caused by it and not one from
    // connecting.
    const int changesBefore = mHost->connectionChanges;
    QTRY_VERIFY_WITH_TIMEOUT(!isDriverConnected(), 9000);
    // The lower bound fails a driver that gives up after only a few silent ticks; the 9 s above
    // fails one that never gives up.
    QVERIFY2(silence.elapsed() >= 4500, qPrintable(QString::number(silence.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(mHost->connectionChanges > changesBefore, 1000);
    QVERIFY(!isMicroscopeReady());
    // Polling goes on, and a microscope that answers again gets a new driver.
    fake.setAnswerStatus(true);
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 4000);
}

void TestVistrel::identityCannotLeaveDataFolder_data()
{
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<QString>("fileName");
    // A full stop becomes ~2e and a slash ~2f, the hexadecimal codes of these characters, so the
    // identity cannot form a path.
    QTest::newRow("parent folders") << QByteArray("../../x") << QStringLiteral("OrvexMaskFile_~2e~2e~2f~2e~2e~2fx.zip");
    QTest::newRow("subfolder") << QByteArray("a/b") << QStringLiteral("OrvexMaskFile_a~2fb.zip");
}

void TestVistrel::identityCannotLeaveDataFolder()
{
    QFETCH(QByteArray, identity);
    QFETCH(QString, fileName);
    FakeMicroscope::Settings settings;
    settings.major = 2;
    settings.identity = identity;
    settings.sensors = 2;
    FakeMicroscope fake(settings);
    startWith(fake);
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 4000);
    // Only the file name is rewritten; the uid reported to the program keeps the original
    // characters.
    QCOMPARE(QByteArray::fromStdString(getUid()), identity);
    unitArchive(mFiles.path(), QStringLiteral("id.zip"));
    QVERIFY(loadNewMaskFile(QString(mFiles.path() + QStringLiteral("/id.zip")).toStdString()));
    QVERIFY(QFile::exists(maskFolder() + QLatin1Char('/') + fileName));
    const QDir folder(maskFolder());
    // These are the traces a raw identity could leave: a file two folders up, a name cut off at
    // the slash, or a new subfolder.
    QVERIFY(!QFile::exists(folder.absoluteFilePath(QStringLiteral("../../x.zip"))));
    QVERIFY(!QFile::exists(folder.absoluteFilePath(QStringLiteral("OrvexMaskFile_a"))));
    QVERIFY(folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void TestVistrel::hostileArchivesAreRefused()
{
    FakeMicroscope::Settings settings;
    settings.major = 2;
    settings.identity = QByteArray("HOSTILE");
    settings.sensors = 2;
    FakeMicroscope fake(settings);
    startWith(fake);
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 4000);
    const QByteArray good = unitArchive(mFiles.path(), QStringLiteral("good.zip"));
    // A good archive is loaded first, because the loop below has to show that a refused one leaves
    // it both on disk and in use.
    QVERIFY(loadNewMaskFile(QString(mFiles.path() + QStringLiteral("/good.zip")).toStdString()));

    // A zip bomb: an entry that unpacks to far more than any table.
    const QString bomb = mFiles.path() + QStringLiteral("/bomb.zip");
    // Only 1024 bytes above the limit, and all the same character, so the file on disk is tiny
    // while the unpacked entry is too large.
    QVERIFY(writeZip(bomb, {{QStringLiteral("table.txt"), QByteArray(Microscope::maxEntryBytes + 1024, '0')}}));
    const QString garbage = mFiles.path() + QStringLiteral("/garbage.zip");
    {
        // The braces close the file before it is loaded, so that its 5000 bytes are written out.
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(5000, '\xA5'));
    }
    const QString empty = mFiles.path() + QStringLiteral("/empty.zip");
    // A well-formed archive without entries, so it must be refused for what it lacks and not for
    // damage.
    QVERIFY(writeZip(empty, {}));
    QList<QPair<QString, QByteArray>> many;
    // The loop includes the limit itself and so makes one entry more than is accepted, each of
    // them harmless alone.
    for (int i = 0; i <= Microscope::maxArchiveEntries; ++i)
        many.append({QStringLiteral("t%1.txt").arg(i), QByteArray("1\n")});
    const QString crowded = mFiles.path() + QStringLiteral("/crowded.zip");
    QVERIFY(writeZip(crowded, many));

    for (const QString& path : {bomb, garbage, empty, crowded, mFiles.path() + QStringLiteral("/missing.zip")}) {
        QVERIFY2(!loadNewMaskFile(path.toStdString()), qPrintable(path));
        // The microscope's archive stays as it was, and loaded.
        QVERIFY(isMaskFileLoaded());
        QVERIFY(isMicroscopeReady());
        QFile saved(maskFolder() + QStringLiteral("/OrvexMaskFile_HOSTILE.zip"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), good);
    }
}

void TestVistrel::announcedTransferTooLong()
{
    FakeMicroscope::Settings settings;
    settings.identity = hex("20 BB 00 00 00 00 00 00 00 00 00 00 00 00 00 00 0B AD F0 0D");
    // The smallest possible zip file: the end record's signature and 18 zero bytes, 22 bytes in
    // all. Only the announced length is out of range.
    settings.zip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    settings.announcedLength = 0xFFFFFFFFu; // 4 GB
    FakeMicroscope fake(settings);
    startWith(fake);
    // Refused and reported; the microscope is usable, without a mask.
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 8000);
    QVERIFY(!isMaskFileLoaded());
    QVERIFY(!QFile::exists(maskFolder() + QStringLiteral("/OrvexMaskFile_badf00d.zip")));
    // Only the header was asked for: the transfer itself was never requested.
    QCOMPARE(fake.commandPayloads(321).size(), 1);
}

void TestVistrel::stalledTransferRetriedThenReported()
{
    // Each attempt has to run into this timeout, so a short one keeps the test quick. It is set
    // before the driver starts.
    DriverV1::setZipTransferTimeout(300);
    FakeMicroscope::Settings settings;
    settings.identity = hex("20 BB 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5A 11 ED 00");
    settings.zip = unitArchive(mFiles.path(), QStringLiteral("stall.zip"));
    settings.stallTransfer = true;
    FakeMicroscope fake(settings);
    startWith(fake);
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 8000);
    QVERIFY(!isMaskFileLoaded());
    // Header and data asked for once, then twice again after the transfer stalled.
    QCOMPARE(fake.commandPayloads(321).size(), 2 + 2 * (DriverV1::zipTransferAttempts - 1));
}

// Transfers damaged on the way, the same on every request, against an archive saved before for
// the microscope: the saved archive stays as it was and is used, and the damage is said. A
// whole transfer replaces it.
void TestVistrel::damagedTransferKeepsSavedArchive_data()
{
    // Names the damage to apply. An empty text is the undamaged case, which shows that the setup
    // itself delivers a whole archive.
    QTest::addColumn<QString>("damage");
    // A piece of the message the driver must log for this damage, so a refusal for the wrong
    // reason fails too.
    QTest::addColumn<QString>("said");
    QTest::newRow("whole") << QString() << QString();
    QTest::newRow("data chunk duplicated") << QStringLiteral("duplicate") << QStringLiteral("end record is missing");
    QTest::newRow("header chunk duplicated") << QStringLiteral("header twice") << QStringLiteral("end record is missing");
    // The entries are stored and keep their length, so the archive's structure stays intact and
    // only the check sum can tell.
    QTest::newRow("chunks swapped inside an entry") << QStringLiteral("swap") << QStringLiteral("does not match its check sum");
    QTest::newRow("chunks swapped over entry headers") << QStringLiteral("swap headers") << QStringLiteral("damaged (");
    QTest::newRow("chunk lost") << QStringLiteral("lose") << QStringLiteral("stalled");
    QTest::newRow("chunk cut in flight") << QStringLiteral("cut") << QStringLiteral("stalled");
    QTest::newRow("transfer cut short") << QStringLiteral("short") << QStringLiteral("end record is missing");
}

void TestVistrel::damagedTransferKeepsSavedArchive()
{
    QFETCH(QString, damage);
    QFETCH(QString, said);
    DriverV1::setZipTransferTimeout(300);
    const QByteArray sent = storedArchive(mFiles.path() + QStringLiteral("/sent.zip"));
    QVERIFY(!sent.isEmpty());
    // Lays out the byte stream as it is cut into chunks: four leading bytes and then the archive.
    // Without these four bytes the chunk borders computed below would be shifted.
    const QByteArray transfer = QByteArray(4, '\1') + sent;
    constexpr int chunk = 1468;
    // Rounds up, so a last, partly filled chunk counts: 1469 bytes make two chunks.
    const int chunks = (transfer.size() + chunk - 1) / chunk;
    // A chunk holds an entry's header, or lies within 64 bytes of one.
    const auto holdsEntryHeader = [&](int i) { return transfer.mid(i * chunk - 64, chunk + 128).contains("PK\x03\x04"); };
    // Two neighbouring chunks inside one entry's data, and two where entries begin.
    int inside = 1;
    // Both chunks of the pair must be free of entry headers; otherwise the swap would damage the
    // structure and not just the data.
    while (holdsEntryHeader(inside) || holdsEntryHeader(inside + 1))
        ++inside;
    int headers = 1;
    while (!holdsEntryHeader(headers))
        ++headers;
    // Keeps both swaps away from the last chunks, where the archive's directory and end record
    // lie; damage there would give a different message.
    QVERIFY(inside + 2 < chunks - 2 && headers + 2 < chunks - 2);

    FakeMicroscope::Settings settings;
    settings.identity = hex("20 BB 00 00 00 00 00 00 00 00 00 00 00 00 00 00 CA 11 AB 1E");
    settings.zip = sent;
    // Starts as the correct order 0, 1, 2 and so on; most kinds of damage below are made by
    // editing this list.
    QList<int> order;
    for (int i = 0; i < chunks; ++i)
        order.append(i);
    if (damage == QLatin1String("duplicate")) {
        // Sends chunk 3 twice in a row, giving 0, 1, 2, 3, 3, 4 and so on.
        order.insert(3, 3);
    } else if (damage == QLatin1String("header twice")) {
        // The entry -1 stands for the header chunk, which this way is sent a second time ahead of
        // the data.
        order.prepend(-1);
    } else if (damage == QLatin1String("swap")) {
        order.swapItemsAt(inside, inside + 1);
    } else if (damage == QLatin1String("swap headers")) {
        order.swapItemsAt(headers - 1, headers);
    } else if (damage == QLatin1String("lose")) {
        order.removeAt(3);
    } else if (damage == QLatin1String("cut")) {
        settings.cutChunk = 3;
        settings.cutBytes = 700;
    } else if (damage == QLatin1String("short")) {
        // Announces 100 bytes fewer than there are. The end record takes up the last 22 bytes and
        // is therefore cut off.
        settings.announcedLength = quint32(transfer.size() - 100);
    }
    settings.transferOrder = order;

    // The archive saved at an earlier connection.
    const QString saved = maskFolder() + QStringLiteral("/OrvexMaskFile_ca11ab1e.zip");
    QVERIFY(QDir().mkpath(maskFolder()));
    // QFile::copy does not overwrite an existing file, and the previous data row leaves its
    // archive under this same name.
    QFile::remove(saved);
    const QByteArray before = unitArchive(mFiles.path(), QStringLiteral("before.zip"));
    QVERIFY(QFile::copy(mFiles.path() + QStringLiteral("/before.zip"), saved));
    // Throws away what earlier tests and rows logged, so that the messages read below belong to
    // this transfer.
    takeArchiveNews();

    FakeMicroscope fake(settings);
    startWith(fake);
    // Damaged transfers are the same on every request, so the time has to cover all attempts and
    // their timeouts.
    QTRY_VERIFY_WITH_TIMEOUT(isMicroscopeReady(), 10000);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    file.close();
    const QStringList news = takeArchiveNews();
    if (damage.isEmpty()) {
        // The saved archive must be replaced by the new one, and a good transfer must log nothing
        // about archives.
        QCOMPARE(after, sent);
        QVERIFY2(news.isEmpty(), qPrintable(news.join(QLatin1Char('\n'))));
    } else {
        QVERIFY2(after == before, qPrintable(QStringLiteral("the saved archive is now %1 bytes, was %2").arg(after.size()).arg(before.size())));
        QVERIFY2(news.filter(said).size() > 0, qPrintable(news.join(QLatin1Char('\n'))));
    }
    // Holds in every row: the mask comes from the new archive if it was whole, and from the saved
    // one otherwise.
    QVERIFY(isMaskFileLoaded());
    // No partly received file may stay beside the saved archive, whether the transfer succeeded or
    // not.
    QVERIFY(!QFile::exists(saved + QStringLiteral(".incoming")));
}

// Runs in a process of its own, because this one already has a QCoreApplication and could not show
// how the library creates and removes one.
void TestVistrel::hostWithoutApplication()
{
    FakeMicroscope::Settings settings;
    settings.major = 2;
    settings.minor = 0;
    settings.identity = QByteArray("PLAIN");
    settings.sensors = 2;
    FakeMicroscope fake(settings);
    QVERIFY(fake.start());
    QProcess host;
    host.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/vistrel_plainhost"));
    // The host gets the fake's port first and then a free local port, the same two numbers that
    // startWith() puts into the endpoint.
    host.setArguments({QString::number(fake.port()), QString::number(freeUdpPort())});
    // Joins error output to normal output, so that the text shown on failure contains both.
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start();
    // This wait runs no event loop, so the fake has to answer the host without one in this thread.
    QVERIFY(host.waitForFinished(20000));
    const QString output = QString::fromLocal8Bit(host.readAll());
    QVERIFY2(host.exitCode() == 0, qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("application created by the library")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("ready PLAIN 2.0 sensors 2")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("frames 2")), qPrintable(output));
    QVERIFY2(output.contains(QLatin1String("application removed")), qPrintable(output));
}

void TestVistrel::cleanupTestCase()
{
    // The folder carries this run's process number, so later runs would not reuse it and such
    // folders would pile up.
    QDir(QStandardPaths::writableLocation(QStandardPaths::DataLocation)).removeRecursively();
}

// Creates a QCoreApplication without a user interface, the one startsAndKillsAreCounted() expects
// to survive. The include after it brings in the meta-object code for the Q_OBJECT classes defined
// in this source file.
QTEST_GUILESS_MAIN(TestVistrel)
#include "test_vistrel.moc"
