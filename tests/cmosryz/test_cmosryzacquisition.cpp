// A whole photometry acquisition on the program's threads: the device controller over the fake
// box, two synthetic cameras triggered by the box's camera outputs, preset 3 with three regions,
// recorded to the saving manager on its own thread; and the same when the box goes away in the
// middle of the recording.
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <set>

#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzDeviceController.h"
#include "cmosryz/CmosRyzModel.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzView.h"
#include "cmosryz/DataFeed.h"
#include "platform/dshowlib/DShowLib.h"
#include "tests/cmosryz/fakes/FakePhotometryBox.h"
#include "tests/cmosryz/fakes/PhotometryCameras.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/Regions.h"

namespace Syn = DShowLib::Synthetic;

namespace {
// Seconds recorded by the long run; ORVEX_CMOSRYZ_RECORD_SECONDS shortens it by hand.
int recordSeconds()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("ORVEX_CMOSRYZ_RECORD_SECONDS", &ok);
    return ok && s > 0 ? s : 30;
}

// What reaches the saving manager, collected on its thread.
struct SavedPackages
{
    std::mutex mutex;
    QList<QSharedPointer<CmosRyzData>> packages;
    QList<int> chunkSizes;
    QList<cv::Mat> inputSamples;
    int recordingsEnded = 0;
};

// The packages the feeds produced while the recording ran, on the GUI thread.
struct ProducedPackages : QObject
{
    bool counting = false;
    QList<QSharedPointer<CmosRyzData>> packages;
    void watch(const QList<QSharedPointer<DataFeed>>& feeds)
    {
        for (const auto& feed : feeds)
            connect(feed.data(), &DataFeed::dataPackageReady, this, [this](QSharedPointer<CmosRyzData> data) {
                if (counting)
                    packages << data;
            });
    }
    int countOf(int video) const
    {
        int n = 0;
        for (const auto& p : packages)
            n += p->getVideoIndex() == video ? 1 : 0;
        return n;
    }
};

} // namespace

class TestCmosRyzAcquisition : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void recordingOnTheProgramsThreads();
    void deviceGoesMidRecording();
    void cameraLostMidRecording();

private:
    // The device with its fake box and two cameras, configured for preset 3 with three regions.
    void startInstrument();
    void collectFrom(CmosRyzSavingManager* manager);
    void checkEveryPackageSavedOnce();

    std::unique_ptr<FakePhotometryBox> box;
    std::unique_ptr<CmosRyzDeviceController> device;
    PhotometryBoxCommunicator* communicator = nullptr;
    std::shared_ptr<Syn::Control> cameraOne;
    std::shared_ptr<Syn::Control> cameraTwo;
    std::shared_ptr<SavedPackages> saved;
    std::unique_ptr<ProducedPackages> produced;
    std::unique_ptr<ScriptedPrompt> prompt;
    // Recordings are refused into a folder that does not exist.
    std::unique_ptr<QTemporaryDir> recordingFolder;
};

void TestCmosRyzAcquisition::initTestCase()
{
    DShowLib::InitLibrary();
    CmosRyzController::registerMetaTypes();
}

void TestCmosRyzAcquisition::init()
{
    prompt = std::make_unique<ScriptedPrompt>();
    recordingFolder = std::make_unique<QTemporaryDir>();
    box = std::make_unique<FakePhotometryBox>();
    cameraOne = Syn::registerCamera(photometryCamera(101));
    cameraTwo = Syn::registerCamera(photometryCamera(102));
    box->setCameras(cameraOne, cameraTwo);
    saved = std::make_shared<SavedPackages>();
    produced = std::make_unique<ProducedPackages>();
    CmosRyzDeviceController::setCommunicatorFactory([this](QExplicitlySharedDataPointer<UsbProperties>) {
        communicator = new PhotometryBoxCommunicator(box->usb(), QStringLiteral("NQLX-0007 V1.4"));
        return QSharedPointer<UsbCommunicator>(communicator);
    });
}

void TestCmosRyzAcquisition::cleanup()
{
    device.reset();
    produced.reset();
    box.reset();
    CmosRyzDeviceController::setCommunicatorFactory(nullptr);
    Syn::unregisterAll();
    prompt.reset();
}

void TestCmosRyzAcquisition::collectFrom(CmosRyzSavingManager* manager)
{
    auto sink = saved;
    connect(manager, &CmosRyzSavingManager::chunkProcessed, manager,
            [sink](QSharedPointer<CmosRyzSavingObject> chunk) {
                std::lock_guard<std::mutex> lock(sink->mutex);
                sink->packages << chunk->getRecords();
                sink->chunkSizes << chunk->getRecords().size();
                sink->inputSamples << chunk->getInputSamples();
            },
            Qt::DirectConnection);
    connect(manager, &CmosRyzSavingManager::saveDone, manager,
            [sink](QString, double, QString, bool) {
                std::lock_guard<std::mutex> lock(sink->mutex);
                ++sink->recordingsEnded;
            },
            Qt::DirectConnection);
}

void TestCmosRyzAcquisition::startInstrument()
{
    device = std::make_unique<CmosRyzDeviceController>(
        QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    QSignalSpy initialized(device.get(), &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(initialized.count(), 1);
    auto tab = device->getController();
    QCOMPARE(tab->getCameraServer()->getCameraSerials(), (QStringList{"101", "102"}));
    collectFrom(tab->getSavingManager());
    tab->getViewObject()->getSavingProperties()->folder = recordingFolder->path();

    QSharedPointer<CmosRyzSettings> settings(new CmosRyzSettings(2, 3, 2));
    settings->setFormat(QStringLiteral("Y16 (640x640)"));
    settings->setSamplingRate(20);
    settings->setBinFactor(2);
    settings->setTriggerSource(6); // DI/O #1: the box's input line is recorded too
    settings->setCameraSerials(tab->getCameraServer()->getCameraSerials());
    emit tab->getViewObject()->newCmosSettings(settings, true);
    QVERIFY(prompt->asked().isEmpty());
    QCOMPARE(tab->getDataFeeds().size(), 3);
    QCOMPARE(box->periodMs(0), 25.0);
    QCOMPARE(box->periodMs(4), 50.0);
    // The short run after the configuration, then the cameras' reset for the next start.
    QTRY_VERIFY(box->triggersOne() > 0);
    QTRY_VERIFY(!box->isRunning());
    QTest::qWait(800);

    auto view = tab->getViewObject();
    emit view->roiSet(rectangleRegion(100, 100, 60, 60));
    emit view->roiSet(rectangleRegion(150, 120, 20, 40));
    emit view->roiSet(rectangleRegion(10, 10, 30, 30));
    produced->watch(tab->getDataFeeds());
}

void TestCmosRyzAcquisition::checkEveryPackageSavedOnce()
{
    std::lock_guard<std::mutex> lock(saved->mutex);
    std::set<CmosRyzData*> savedSet;
    for (const auto& p : saved->packages)
        QVERIFY2(savedSet.insert(p.data()).second, "a package reached the saving manager twice");
    std::set<CmosRyzData*> producedSet;
    for (const auto& p : produced->packages)
        producedSet.insert(p.data());
    QCOMPARE(savedSet.size(), producedSet.size());
    QVERIFY(savedSet == producedSet);
}

void TestCmosRyzAcquisition::recordingOnTheProgramsThreads()
{
    startInstrument();
    auto tab = device->getController();
    auto view = tab->getViewObject();
    const quint64 oneBefore = box->triggersOne();
    const quint64 twoBefore = box->triggersTwo();
    produced->counting = true;
    QElapsedTimer recording;
    recording.start();
    view->toggleRecording(true);
    QTRY_VERIFY(box->isRunning());
    QTest::qWait(recordSeconds() * 1000);
    view->toggleRecording(false);
    const double recordedSeconds = double(recording.elapsed()) / 1000.0;
    QTRY_VERIFY(!box->isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(tab->getSavingManager()->finishedRecordings(), 1, 30000);
    produced->counting = false;
    const quint64 one = box->triggersOne() - oneBefore;
    const quint64 two = box->triggersTwo() - twoBefore;
    qInfo() << "triggers" << one << two << "packages" << produced->countOf(0) << produced->countOf(1)
            << produced->countOf(2);

    // Packages per channel match the triggers: camera one's frames alternate between the first
    // two channels, camera two's all go to the third.
    QVERIFY(one >= quint64(recordSeconds()) * 40 * 9 / 10);
    QCOMPARE(quint64(produced->countOf(0) + produced->countOf(1)), one);
    QVERIFY(std::abs(produced->countOf(0) - produced->countOf(1)) <= 1);
    QCOMPARE(quint64(produced->countOf(2)), two);
    checkEveryPackageSavedOnce();

    std::lock_guard<std::mutex> lock(saved->mutex);
    QCOMPARE(saved->recordingsEnded, 1);
    // A chunk holds at most 100 packages per video channel, and goes sooner once its first
    // package has waited half a second (what a kill may cost).
    for (int i = 0; i < saved->chunkSizes.size(); ++i)
        QVERIFY2(saved->chunkSizes.at(i) > 0 && saved->chunkSizes.at(i) <= 300,
                 qPrintable(QString::number(saved->chunkSizes.at(i))));
    QMap<int, double> firstTime;
    QMap<int, double> lastTime;
    for (const auto& p : saved->packages) {
        if (!firstTime.contains(p->getVideoIndex()))
            firstTime[p->getVideoIndex()] = p->getTimestamp();
        QCOMPARE(p->getFrame().rows, 320);
        QCOMPARE(p->getRoiValues().size(), 3);
        for (double v : p->getRoiValues())
            QVERIFY(std::isfinite(v) && v >= 0);
        // The first region sits on the fibre spots; the third on camera one's top-left corner,
        // which lies on the background (the level region detection measures there), and which
        // the mirrored camera-two channel shows on the other side.
        QVERIFY(p->getRoiValues().at(0) > 1000);
        if (p->getVideoIndex() < 2)
            QCOMPARE(p->getRoiValues().at(2), std::round(0.04 * 65535));
        else
            QVERIFY(p->getRoiValues().at(2) > 0);
        QVERIFY(p->getTimestamp() >= lastTime.value(p->getVideoIndex(), -1.0));
        lastTime[p->getVideoIndex()] = p->getTimestamp();
    }
    // The frames carry the times they were triggered: each channel's trace covers the
    // recording, not a fraction of it.
    QCOMPARE(lastTime.size(), 3);
    for (auto it = lastTime.constBegin(); it != lastTime.constEnd(); ++it) {
        const double span = it.value() - firstTime.value(it.key());
        QVERIFY2(span >= 0.8 * recordSeconds() && span <= recordedSeconds + 1.0,
                 qPrintable(QStringLiteral("channel %1 spans %2 s of %3 s").arg(it.key()).arg(span).arg(recordedSeconds)));
    }
    // The box's input line (output 5) was recorded beside the (silent) outputs.
    int inputRows = 0;
    for (const cv::Mat& m : saved->inputSamples) {
        if (m.empty())
            continue;
        QCOMPARE(m.cols, 1 + 6);
        inputRows += m.rows;
    }
    QVERIFY2(inputRows > recordSeconds() * 500, qPrintable(QString::number(inputRows)));
    QVERIFY(box->repliesSent(17) >= 1);
}

void TestCmosRyzAcquisition::deviceGoesMidRecording()
{
    startInstrument();
    auto tab = device->getController();
    QPointer<CmosRyzSavingManager> manager = tab->getSavingManager();
    QPointer<QThread> thread = tab->getSavingThread();
    tab.clear();
    // Dropped as the hardware server drops a device that closed.
    connect(device.get(), &AbstractDeviceController::driverClosed, this,
            [this]() { QTimer::singleShot(0, this, [this]() { device.reset(); }); });
    produced->counting = true;
    device->getController()->getViewObject()->toggleRecording(true);
    QTRY_VERIFY(box->isRunning());
    QTest::qWait(3000);
    communicator->loseDevice();
    QTRY_VERIFY(!device);
    produced->counting = false;
    // The saver was ended with the device, after closing the recording.
    QVERIFY(thread.isNull());
    QTRY_VERIFY(manager.isNull());
    QVERIFY(produced->packages.size() > 3 * 40);
    checkEveryPackageSavedOnce();
    std::lock_guard<std::mutex> lock(saved->mutex);
    QCOMPARE(saved->recordingsEnded, 1);
}

void TestCmosRyzAcquisition::cameraLostMidRecording()
{
    startInstrument();
    auto tab = device->getController();
    auto view = tab->getViewObject();
    QSignalSpy status(tab.data(), &AbstractChannelController::statusChanged);
    produced->counting = true;
    view->toggleRecording(true);
    QTRY_VERIFY(box->isRunning());
    QTest::qWait(2000);
    cameraTwo->loseDevice();

    // The user is told, the acquisition stops and its recording is finished with what arrived.
    QTRY_COMPARE(prompt->count("message"), 1);
    QCOMPARE(prompt->asked().first().title, QStringLiteral("Camera lost"));
    const QString told = ScriptedPrompt::shownText(prompt->asked().first().text);
    QVERIFY2(told.contains(QStringLiteral("102")) && told.contains(QStringLiteral("recording")), qPrintable(told));
    QTRY_VERIFY(!box->isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(tab->getSavingManager()->finishedRecordings(), 1, 30000);
    produced->counting = false;
    checkEveryPackageSavedOnce();
    {
        std::lock_guard<std::mutex> lock(saved->mutex);
        QCOMPARE(saved->recordingsEnded, 1);
    }
    // The table on disk, read as text: its rows are whole, and its last line ends.
    const QStringList tables = QDir(recordingFolder->path()).entryList({"*.csv"}, QDir::Files);
    QCOMPARE(tables.size(), 1);
    QFile table(QDir(recordingFolder->path()).filePath(tables.first()));
    QVERIFY(table.open(QIODevice::ReadOnly));
    const QByteArray text = table.readAll();
    QVERIFY(text.endsWith('\n'));
    const QList<QByteArray> lines = text.split('\n');
    QVERIFY2(lines.size() > 3 * 40, qPrintable(QString::number(lines.size())));
    const int columns = lines.at(lines.size() - 2).count(',');
    for (int i = lines.size() - 40; i < lines.size() - 1; ++i)
        QCOMPARE(lines.at(i).count(','), columns);

    // The camera comes back: its channel is fed again at the next start, with no new settings.
    cameraTwo = Syn::registerCamera(photometryCamera(102));
    box->setCameras(cameraOne, cameraTwo);
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(status.begin(), status.end(),
                                         [](const QList<QVariant>& s) {
                                             return s.first().toString() == QStringLiteral("Cameras connected again");
                                         }),
                             10000);
    QCOMPARE(tab->getCameraServer()->getCameraSerials(), (QStringList{"101", "102"}));
    produced->packages.clear();
    produced->counting = true;
    view->toggleRecording(true);
    QTRY_VERIFY(box->isRunning());
    QTest::qWait(1500);
    view->toggleRecording(false);
    QTRY_VERIFY(!box->isRunning());
    produced->counting = false;
    QVERIFY2(produced->countOf(2) > 10, qPrintable(QString::number(produced->countOf(2))));
    QVERIFY2(produced->countOf(0) > 10, qPrintable(QString::number(produced->countOf(0))));
    QCOMPARE(prompt->count("message"), 1);
}

QTEST_MAIN(TestCmosRyzAcquisition)
#include "test_cmosryzacquisition.moc"
