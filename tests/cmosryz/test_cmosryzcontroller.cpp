// The photometry tab and device controllers: identification from the serial string, reply
// routing, the frames of starts and stops, input samples, time series, region routing, chunks
// to the saver, temporary names, renames and configuration restores.
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <QScopeGuard>
#include <QSemaphore>

#include <tiffio.h>

#include <memory>

#include "cmosryz/CameraServer.h"
#include "cmosryz/CmosRyzController.h"
#include "cmosryz/CmosRyzDeviceController.h"
#include "cmosryz/CmosRyzModel.h"
#include "cmosryz/CmosRyzSavingManager.h"
#include "cmosryz/CmosRyzSavingMenu.h"
#include "cmosryz/CmosRyzView.h"
#include "cmosryz/DataFeed.h"
#include "platform/dshowlib/DShowLib.h"
#include "pulsegen/ZEKAChannelWidget.h"
#include "pulsegen/ZEKAUSBEncoder.h"
#include "tests/cmosryz/fakes/FakePhotometryBox.h"
#include "tests/cmosryz/fakes/PhotometryCameras.h"
#include "tests/support/ScriptedPrompt.h"
#include "common/HandOver.h"

namespace Syn = DShowLib::Synthetic;

namespace {
// Description handed to controllers that are built directly, without a USB device behind them. The
// device-level tests get theirs from the serial string instead, so the 1.2 here must not be read
// as something that was parsed.
ZEKADeviceDescription nqlx()
{
    ZEKADeviceDescription d;
    d.deviceKind = NQLXPulseChannels;
    d.firmwareVersion = 1.2;
    d.supportsGlobalSettings = true;
    return d;
}

// Collects the frames a controller emits, in the order of emission. It hears nothing sent before
// its construction, so where a test creates it decides what counts: startAndStopFrames builds it
// after translateSettings to leave that step's frames out, while refusedSettingsSendNothing builds
// it before any settings are applied.
struct FrameRecorder : QObject
{
    QList<QVector<quint8>> frames;
    explicit FrameRecorder(CmosRyzController& controller)
    {
        // The recorder itself is the context object, so the connection ends with it and the lambda
        // cannot write into a destroyed list.
        connect(&controller, &CmosRyzController::sendEncodedUSBMessageSignal, this,
                [this](QVector<quint8> f) { frames << f; });
    }
};

// Gives the expected bytes for a sequence of encoder calls, so the tests compare a controller with
// the encoder itself instead of with hand-written frames. It relies on the encoder emitting while
// the calls run; a frame emitted later would not be in the list.
QList<QVector<quint8>> framesOf(ZEKAUSBEncoder& encoder, const std::function<void()>& calls)
{
    QList<QVector<quint8>> frames;
    // No context object is given and the lambda refers to a local list, so the explicit disconnect
    // is what keeps the encoder, which outlives this call, from writing to that list in a later
    // use.
    auto connection = QObject::connect(&encoder, &ZEKAUSBEncoder::sendEncodedUSBMessageSignal,
                                       [&](QVector<quint8> f) { frames << f; });
    calls();
    QObject::disconnect(connection);
    return frames;
}

// Settings with the three numbers that shape a configuration plus a sampling rate. With one camera
// and three excitations, for instance, outputs 0 to 3 are configured, as the frame tests below
// check. Format, camera serials and trigger source are left for each test to set.
QSharedPointer<CmosRyzSettings> record(int cameras, int excitations, int cycles, int rate = 20)
{
    QSharedPointer<CmosRyzSettings> s(new CmosRyzSettings(cameras, excitations, cycles));
    s->setSamplingRate(rate);
    return s;
}

// Builds an input-sample message: code 18 in byte 0, the claimed sample count in byte 2, and
// 6-byte samples from byte 4 on. The claimed count and the samples present are independent, so a
// message can claim more than it holds. Length must be at least 1, because byte 0 is written
// unconditionally.
QVector<quint8> inputMessage(int n, int length = 64, quint64 firstCounter = 1)
{
    QVector<quint8> msg(length, 0);
    msg[0] = 18;
    if (length > 2)
        msg[2] = quint8(n);
    // As many samples as fit are written, whatever n says: 64 bytes hold (64 - 4) / 6 = 10, and 30
    // bytes hold 4, since a fifth would end at byte 34. Each starts with a 5-byte counter, lowest
    // byte first, so 1000 becomes E8 03 00 00 00; the sixth byte stays 0.
    for (int i = 0; 4 + 6 * i + 6 <= length; ++i)
        for (int b = 0; b < 5; ++b)
            msg[4 + 6 * i + b] = quint8((firstCounter + quint64(i)) >> (8 * b));
    return msg;
}

// Invokes a slot by its name, as a string-based connection would, and runs it before returning. A
// slot that was renamed, or whose argument types changed, still compiles here and fails at run
// time. QVERIFY returns from this helper alone, so the calling test is marked as failed but runs
// on.
template <class... Args>
void call(QObject* target, const char* slot, Args... args)
{
    QVERIFY(QMetaObject::invokeMethod(target, slot, Qt::DirectConnection, args...));
}

// Puts a fake box behind every device controller created after install(). The factory is static
// and keeps a pointer to this object, so a Device has to be declared before its controllers and
// thereby outlive them. A later install() on another Device replaces the factory.
struct Device
{
    FakePhotometryBox box;
    QString serial = QStringLiteral("NQLX-0042 V1.2");
    bool opens = true;
    // Not owned: the shared pointer returned by the factory owns the communicator, so this is
    // usable just as long as somebody holds that pointer. It stays null until the factory has run.
    PhotometryBoxCommunicator* communicator = nullptr;
    void install()
    {
        CmosRyzDeviceController::setCommunicatorFactory([this](QExplicitlySharedDataPointer<UsbProperties>) {
            // Serial and opens are read when the controller asks for its communicator, not at
            // install(), so a test may set them up to that moment.
            communicator = new PhotometryBoxCommunicator(box.usb(), serial, opens);
            return QSharedPointer<UsbCommunicator>(communicator);
        });
    }
    // Without this the static factory would keep a lambda pointing at a destroyed Device, and the
    // next test to create a device controller would call it.
    ~Device() { CmosRyzDeviceController::setCommunicatorFactory(nullptr); }
};
} // namespace

// Qt Test runs the private slots in order of declaration, and a slot ending in _data supplies the
// rows for the one of the same name. Each test builds its own controllers; what outlives a test is
// the list of registered cameras, which cleanup() empties, and the communicator factory, which
// Device resets.
class TestCmosRyzController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs after every test function and after every data row, also when one fails, so a camera
    // registered in one test is not found as connected in the next.
    void cleanup() { Syn::unregisterAll(); }
    void serialStrings_data();
    void serialStrings();
    void statusTextsInOrder();
    void replies();
    void startAndStopFrames();
    void recordingContainersOnlyWhenRecording();
    void inputSampleCounts_data();
    void inputSampleCounts();
    void inputPlotBounded();
    void timeSeries_data();
    void timeSeries();
    void refusedSettingsSendNothing();
    void configurationFramesReachTheBox();
    void regionRouting();
    void temporaryNames_data();
    void temporaryNames();
    void recordingKeepsItsNames();
    void failedRenameReported();
    void fileExistsQuestionAskedAgain();
    void restoreRefusals();
    void restoreAppliesExposures();
    void callsThroughTheMetaObject();
    void savingErrorsShown();
    void savingBacklogBounded_data();
    void savingBacklogBounded();
};

void TestCmosRyzController::initTestCase()
{
    // Both steps come before the first controller: the camera library must be initialised, and
    // custom types must be registered before queued signals and signal spies can carry them.
    DShowLib::InitLibrary();
    CmosRyzController::registerMetaTypes();
}

// The version is the text after the V in an NQLX string, in either case, and the firmware number
// is its numeric value, or 0.0 for an empty version. The pulse generator row has a V4.9 and still
// expects no version. Channel counts come from a digit next to the name: the digits of 0042 give
// 0, not 42.
void TestCmosRyzController::serialStrings_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("version");
    QTest::addColumn<double>("firmware");
    QTest::addColumn<int>("channels");
    QTest::newRow("NQLX V1.2") << "NQLX-0042 V1.2" << "1.2" << 1.2 << 0;
    QTest::newRow("lower case") << "nqlx-0042 v2.5" << "2.5" << 2.5 << 0;
    QTest::newRow("pulse generator string") << "ZEKA8-0417 V4.9" << "" << 0.0 << 8;
    QTest::newRow("digit first") << "8NQLX V3" << "3" << 3.0 << 8;
    QTest::newRow("empty") << "" << "" << 0.0 << 0;
}

// Checks the parsing twice: through the static functions, then through a controller that read the
// same string from the box, so an error in passing the string on would show as well.
void TestCmosRyzController::serialStrings()
{
    QFETCH(QString, serial);
    QFETCH(QString, version);
    QFETCH(int, channels);
    QCOMPARE(CmosRyzDeviceController::hardwareVersionOf(serial), version);
    QCOMPARE(CmosRyzDeviceController::channelCountOf(serial), channels);

    Device device;
    device.serial = serial;
    device.install();
    CmosRyzDeviceController controller(QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    // The spy is attached after the constructor, which works because the driver is initialised in
    // a later turn of the event loop; the QTRY below runs that loop.
    QSignalSpy initialized(&controller, &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(initialized.count(), 1);
    QCOMPARE(controller.getHardwareVersion(), version);
    QCOMPARE(controller.getFirmwareVersion(), version);
    QCOMPARE(controller.getNumberOfChannels(), channels);
    QTEST(controller.getFirmwareInfo().firmwareVersion, "firmware");
    // The kind is the same for every row, including the pulse generator string and the empty one:
    // it does not depend on what the serial string says.
    QCOMPARE(controller.getFirmwareInfo().deviceKind, qint32(NQLXPulseChannels));
    QCOMPARE(controller.getChannelControllers().size(), 1);
    QCOMPARE(controller.getController()->getTabName(), QStringLiteral("NQL Driver"));
}

// Follows one controller from ready through connected to disconnected, then a second whose box
// refuses to open.
void TestCmosRyzController::statusTextsInOrder()
{
    Device device;
    device.install();
    auto properties = QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity()));
    auto controller = std::make_unique<CmosRyzDeviceController>(properties);
    QStringList statuses;
    connect(controller.get(), &AbstractDeviceController::statusChanged, this, [&](QString s, int) { statuses << s; });
    QSignalSpy closed(controller.get(), &AbstractDeviceController::driverClosed);
    // Waiting for both texts first lets the next line compare the whole list, so a wrong order or
    // an unexpected text in between fails too.
    QTRY_COMPARE(statuses.size(), 2);
    QCOMPARE(statuses, (QStringList{"NQLX ready", "NQLX connected !"}));
    // The loss is raised at the communicator, so the test covers the whole way up to driverClosed
    // and the last status text.
    device.communicator->loseDevice();
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(statuses.last(), QStringLiteral("NQLX disconnected !"));

    // A box that cannot be opened still gets its tab; its version is empty.
    Device unopened;
    unopened.opens = false;
    // Replaces the factory of the first device, so the second controller gets a communicator built
    // with opens set to false.
    unopened.install();
    CmosRyzDeviceController second(QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    QSignalSpy initialized(&second, &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(initialized.count(), 1);
    QCOMPARE(second.getHardwareVersion(), QString());
    QCOMPARE(second.getChannelControllers().size(), 1);
}

// Shows that the first byte of a reply decides where it goes: code 18 reaches the decoder, 17 and
// 19 do not.
void TestCmosRyzController::replies()
{
    Device device;
    device.install();
    CmosRyzDeviceController controller(QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    QSignalSpy initialized(&controller, &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(initialized.count(), 1);
    const auto decoder = controller.getController()->getDecoder();
    // The decoder starts its work with a run; without one, the test has to take it out of its
    // stopped state by hand before samples can be counted.
    decoder->setStopped(false);
    auto bytes = [](const QVector<quint8>& v) { return QByteArray(reinterpret_cast<const char*>(v.constData()), v.size()); };
    QVector<quint8> trigger(64, 0);
    trigger[0] = 17;
    // Apart from its code this is a valid message with five samples, so if it were routed to the
    // decoder the pending count would become 5 and show it.
    QVector<quint8> other = inputMessage(5);
    other[0] = 19;
    // Bit 7 of a USB endpoint address marks the direction towards the host, so 0x81 is where the
    // box's replies come in.
    device.box.usb()->completeIn(0x81, bytes(trigger));
    device.box.usb()->completeIn(0x81, bytes(other));
    QVERIFY(device.box.usb()->waitIdle());
    // There is no signal to wait for when nothing should happen. The pause turns the event loop,
    // so a wrongly routed message would have time to arrive before the count is checked.
    QTest::qWait(50);
    QCOMPARE(decoder->pendingSamples(), 0);
    device.box.usb()->completeIn(0x81, bytes(inputMessage(5)));
    QVERIFY(device.box.usb()->waitIdle());
    QTRY_COMPARE(decoder->pendingSamples(), 5);
}

// Compares the frames of a start, a stop and a single-channel start with those a separate encoder
// produces from the same channel list and global settings. The order of the encoder calls is part
// of what is checked, since the frame lists are compared element by element.
void TestCmosRyzController::startAndStopFrames()
{
    ScriptedPrompt prompt;
    CmosRyzController controller(nqlx());
    // With recording off, starting needs no folder to write to, and the test looks at the frames
    // alone.
    controller.getViewObject()->setRecordingEnabled(false);
    controller.getModel()->translateSettings(record(1, 3, 3, 10), true);
    FrameRecorder recorder(controller);
    QSignalSpy started(&controller, &AbstractChannelController::startSignal);
    QSignalSpy stopped(&controller, &AbstractChannelController::stopSignal);
    NQLX8USBEncoder reference;
    const auto list = controller.getModel()->getZEKAChannels();
    const auto global = controller.getViewObject()->getGlobalSettings();

    controller.start(false);
    auto expected = framesOf(reference, [&] {
        // Output inversion goes out before any output is started, and the controller has to keep
        // this order for the two lists to match.
        reference.encodeOutputInversion(list);
        reference.startAll(list, global);
    });
    QCOMPARE(recorder.frames, expected);
    QCOMPARE(started.count(), 1);
    QVERIFY(controller.isStarted());
    QVERIFY(!controller.getDecoder()->stopped());
    // Four outputs configured, then one start frame with their flags.
    QCOMPARE(recorder.frames.size(), 1 + 4 + 1);
    // The start code is followed by one flag for each of eight outputs: 0 to 3 are switched on, 4
    // to 7 stay off.
    QCOMPARE(recorder.frames.last(), (QVector<quint8>{0x81, 1, 1, 1, 1, 0, 0, 0, 0}));

    recorder.frames.clear();
    controller.stop(false);
    // Stopping is two steps: first all outputs are stopped, in a frame that begins with 0x59, then
    // the trigger of every channel is released, one channel after the other.
    expected = framesOf(reference, [&] {
        reference.stopAll(list);
        for (const auto& s : list)
            reference.releaseTrigger(s);
    });
    QCOMPARE(recorder.frames, expected);
    QCOMPARE(recorder.frames.first().first(), quint8(0x59));
    QCOMPARE(stopped.count(), 1);
    QVERIFY(!controller.isStarted());
    QVERIFY(controller.getDecoder()->stopped());

    // A single channel from its dock.
    recorder.frames.clear();
    // The dock's request names one channel, yet the inversion of the whole list is sent again
    // before it, as in a full start.
    call(&controller, "onStartChannelReceived", Q_ARG(QSharedPointer<ZEKASettings>, list.at(2)), Q_ARG(bool, true));
    expected = framesOf(reference, [&] {
        reference.encodeOutputInversion(list);
        reference.startChannel(list.at(2), global);
    });
    QCOMPARE(recorder.frames, expected);
}

// Recording containers are made at start, and only if recording is switched on at that moment. The
// same controller is started twice to show that the switch is read anew each time. One camera and
// one excitation use outputs 0 and 1, hence the expected list.
void TestCmosRyzController::recordingContainersOnlyWhenRecording()
{
    ScriptedPrompt prompt;
    QTemporaryDir folder;
    CmosRyzController controller(nqlx());
    // The folder has to exist, because a recording into a missing one is refused and the second
    // start would then not record.
    controller.getViewObject()->getSavingProperties()->folder = folder.path();
    controller.getModel()->translateSettings(record(1, 1, 1), true);
    controller.getViewObject()->setRecordingEnabled(false);
    controller.start(false);
    QVERIFY(controller.getModel()->getRecordingChannels().isEmpty());
    QVERIFY(!controller.isRecordingOn());
    controller.stop(false);
    controller.getViewObject()->setRecordingEnabled(true);
    controller.start(false);
    QCOMPARE(controller.getModel()->getRecordingChannels(), (QList<int>{0, 1}));
    QVERIFY(controller.isRecordingOn());
    controller.stop(false);
}

// The expected number is the smaller of the claimed count and the whole samples after the 4-byte
// header. Claiming 12 in 64 bytes gives 10, and claiming 9 in 30 bytes gives 26 / 6 = 4. Messages
// no longer than the header give none, down to a single byte.
void TestCmosRyzController::inputSampleCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("decoded");
    QTest::newRow("n = 3") << 3 << 64 << 3;
    QTest::newRow("n = 10") << 10 << 64 << 10;
    QTest::newRow("n = 12 beyond the message") << 12 << 64 << 10;
    QTest::newRow("n = 9 in a 30-byte message") << 9 << 30 << 4;
    QTest::newRow("n = 0") << 0 << 64 << 0;
    QTest::newRow("header only") << 5 << 4 << 0;
    QTest::newRow("shorter than the header") << 5 << 3 << 0;
    QTest::newRow("code only") << 5 << 1 << 0;
}

void TestCmosRyzController::inputSampleCounts()
{
    QFETCH(int, count);
    QFETCH(int, length);
    QFETCH(int, decoded);
    CmosRyzController controller(nqlx());
    controller.getDecoder()->setStopped(false);
    // The counter begins at 1000 on purpose: the decoded times must still begin at 0, so they are
    // taken relative to the first counter of the run.
    controller.handleInputSamplesMessage(inputMessage(count, length, 1000));
    QCOMPARE(controller.getDecoder()->pendingSamples(), decoded);
    // No zero-filled sample reaches the traces: every decoded time is a counter's, one step of
    // the rate after the one before, from the run's start at 0.
    QSignalSpy batches(controller.getDecoder().data(), &ZEKADecoder::newSamplingValuesAvailable);
    // Pending samples are handed on in batches; flushing delivers them now, so the spy has to be
    // attached before it.
    controller.getDecoder()->flush();
    // With nothing decoded there may be no batch, and taking the first element of an empty spy is
    // not allowed.
    if (decoded > 0) {
        const auto vector = batches.first().first().value<GraphDataContainerVector>();
        QCOMPARE(vector.at(0).size(), decoded);
        // Samples are one millisecond apart: counter 1000 gives 0.000 s, 1001 gives 0.001 s, 1002
        // gives 0.002 s.
        for (int i = 0; i < decoded; ++i)
            QCOMPARE(vector.at(0).at(i)->key, i / 1000.0);
    }
}

// Feeds far more samples than a plot may keep and checks both the counter and the container that
// is drawn. Trigger source 6 is what makes channel index 5 an input with a dock: the source counts
// from 1, the index from 0.
void TestCmosRyzController::inputPlotBounded()
{
    CmosRyzController controller(nqlx());
    controller.getViewObject()->getGlobalSettings()->setGlobalMode(0);
    auto s = record(1, 1, 1);
    s->setTriggerSource(6);
    controller.getModel()->translateSettings(s, true);
    ZEKAChannelWidget* dock = nullptr;
    for (ZEKAChannelWidget* d : controller.getViewObject()->getChannelDocks())
        if (d->getChannelIndex() == 5)
            dock = d;
    QVERIFY(dock);
    GraphDataContainerVector vector(8);
    // Times run from 0.001 s to 100.000 s in steps of 1 ms, five times as many samples as the plot
    // keeps.
    for (int i = 1; i <= 100000; ++i)
        vector[5].add(QCPGraphData(i / 1000.0, i % 2));
    vector[0].add(QCPGraphData(0.001, 1)); // square output, global mode 0: not plotted
    call(&controller, "onNewInputSamplesDataAvailable", Q_ARG(GraphDataContainerVector, vector));
    // The count stops at the limit, it does not go on to 100000.
    QCOMPARE(controller.getSampleCount(5), 20000);
    QCOMPARE(controller.getSampleCount(0), 0);
    const auto preview = controller.getModel()->getPreviewContainer(5);
    QVERIFY(preview);
    // The plot keeps the last 20,000 samples' time span.
    QVERIFY2(preview->size() <= 20001, qPrintable(QString::number(preview->size())));
    QVERIFY(preview->constBegin()->key >= 100.0 - 20.0 - 1e-9);
    QVERIFY(controller.getModel()->getPreviewContainer(0)->isEmpty());

    // A restart of the time axis resets the count.
    GraphDataContainerVector again(8);
    // Time 0.0 lies before the last one plotted, 100.0, and that step back is what marks a new
    // run. Without the reset the count would remain at its limit.
    again[5].add(QCPGraphData(0.0, 1));
    call(&controller, "onNewInputSamplesDataAvailable", Q_ARG(GraphDataContainerVector, again));
    QCOMPARE(controller.getSampleCount(5), 1);
    // A vector shorter than the dock's channel skips it.
    call(&controller, "onNewInputSamplesDataAvailable", Q_ARG(GraphDataContainerVector, GraphDataContainerVector(3)));
    QCOMPARE(controller.getSampleCount(5), 1);
}

// The last series and a series with a successor end differently, and one row covers each. A delay
// of zero is the edge case of the second: the next cycle may begin at once.
void TestCmosRyzController::timeSeries_data()
{
    QTest::addColumn<int>("series");
    QTest::newRow("one series") << 1;
    QTest::newRow("two series, no delay") << 2;
}

// Drives the cycles by hand: the slots are called directly, and the packages themselves make the
// controller look at the clock. With 60 ms ON and no delay, the first cycle ends at 60 ms and a
// second would end at 120 ms.
void TestCmosRyzController::timeSeries()
{
    QFETCH(int, series);
    CmosRyzController controller(nqlx());
    controller.getModel()->translateSettings(record(1, 1, 1), true);
    QSharedPointer<TimeSeriesProperties> properties(new TimeSeriesProperties());
    properties->numberOfSeries = series;
    properties->timeOnMs = 60;
    properties->delayBetweenSeriesMs = 0;
    call(&controller, "onTimesSeriesPropertiesReceived", Q_ARG(QSharedPointer<TimeSeriesProperties>, properties));
    call(&controller, "onStartTimeSeries", Q_ARG(bool, true));
    QVERIFY(controller.isTimeSeriesRunning());
    QVERIFY(controller.isCycleActive());
    QCOMPARE(controller.getCycleEndMs(), 60);
    call(&controller, "onStartSignalReceived");
    const qint64 origin = controller.getStartTimeMs();
    QVERIFY(origin > 0);
    // Lets the clock move on, so that a second start signal which wrongly reset the origin would
    // give a different time. The next cycle's start sends this signal again, and all cycles count
    // from one origin.
    QTest::qWait(5);
    call(&controller, "onStartSignalReceived");
    QCOMPARE(controller.getStartTimeMs(), origin);

    // Makes a fresh record on each call: a small frame and one region value, enough to be shown
    // and collected.
    auto package = []() {
        QSharedPointer<CmosRyzData> data(new CmosRyzData());
        data->setFrame(cv::Mat(4, 4, CV_16UC1, cv::Scalar(3)));
        data->addRoiValue(3.0);
        data->addRoiIndex(0);
        return data;
    };
    // Attached after the series has begun, so it holds just the frames caused by the change of
    // cycle.
    FrameRecorder recorder(controller);
    // During the cycle a package is collected, also without pressing record.
    call(&controller, "onDataReady", Q_ARG(QSharedPointer<CmosRyzData>, package()));
    QCOMPARE(controller.getModel()->pendingPackageCount(), 1);
    // Goes past the 60 ms of time ON; the cycle does not end until a package arrives and finds the
    // time exceeded.
    QTest::qWait(80);
    // The first package at or after time ON ends the cycle and is still collected.
    call(&controller, "onDataReady", Q_ARG(QSharedPointer<CmosRyzData>, package()));
    QVERIFY(!controller.isCycleActive());
    QCOMPARE(controller.getModel()->pendingPackageCount(), 2);
    // Between cycles packages are blanked: not shown, not collected.
    const auto between = package();
    const int shown = controller.getViewObject()->shownPackages(0);
    call(&controller, "onDataReady", Q_ARG(QSharedPointer<CmosRyzData>, between));
    QVERIFY(between->isBlank());
    QCOMPARE(controller.getViewObject()->shownPackages(0), shown);
    QCOMPARE(controller.getModel()->pendingPackageCount(), 2);
    if (series == 1) {
        QVERIFY(recorder.frames.isEmpty()); // the outputs keep running
        // Gives a wrongly scheduled second cycle the chance to begin before the checks.
        QTest::qWait(20);
        QVERIFY(!controller.isCycleActive());
        QCOMPARE(controller.getCurrentCycle(), 1);
    } else {
        // Between two series the outputs are stopped, and the start frame checked below shows that
        // they are started again for the second cycle.
        QCOMPARE(recorder.frames.first().first(), quint8(0x59));
        QCOMPARE(controller.getCycleEndMs(), 120); // time ON only: no delay
        QTRY_VERIFY(controller.isCycleActive()); // the next turn of the event loop
        QCOMPARE(controller.getCurrentCycle(), 2);
        QCOMPARE(recorder.frames.last().first(), quint8(0x81));
    }
    // Leaving the series sets the cycle number back to 1, from 2 in the second row, ready for the
    // next series.
    call(&controller, "onStartTimeSeries", Q_ARG(bool, false));
    QCOMPARE(controller.getCurrentCycle(), 1);
    QVERIFY(!controller.isTimeSeriesRunning());
}

// Settings that fail validation must leave no trace: each one is reported, no frame is sent, the
// model has no settings and the view does not take over the refused record. The first record fails
// by its combination of two cameras, two excitations and two cycles.
void TestCmosRyzController::refusedSettingsSendNothing()
{
    ScriptedPrompt prompt;
    CmosRyzController controller(nqlx());
    FrameRecorder recorder(controller);
    auto bad = record(2, 2, 2);
    emit controller.getViewObject()->newCmosSettings(bad, true);
    auto outside = record(1, 1, 1);
    // Sources count from 1, so 9 would mean channel index 8, one past the last of the eight
    // outputs.
    outside->setTriggerSource(9);
    emit controller.getViewObject()->newCmosSettings(outside, true);
    QCOMPARE(prompt.count("message"), 2);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Acquisition Error"));
    QVERIFY(!prompt.asked().first().informativeText.isEmpty());
    QVERIFY(recorder.frames.isEmpty());
    QVERIFY(!controller.getModel()->getCmosSettings());
    QVERIFY(controller.getViewObject()->getCmosSettings() != bad);
    QVERIFY(controller.getViewObject()->getCmosSettings() != outside);
}

// Sends a configuration the whole way, from the view's signal to the bytes the fake box received.
void TestCmosRyzController::configurationFramesReachTheBox()
{
    // Without cameras the configuration goes to the box only; its frames are the encoder's.
    Device device;
    device.install();
    CmosRyzDeviceController controller(QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(UsbDeviceIdentity())));
    QSignalSpy initialized(&controller, &AbstractDeviceController::driverInitialized);
    QTRY_COMPARE(initialized.count(), 1);
    auto tab = controller.getController();
    auto s = record(1, 3, 3);
    s->setTriggerSource(7);
    emit tab->getViewObject()->newCmosSettings(s, true);
    NQLX8USBEncoder reference;
    const auto global = tab->getViewObject()->getGlobalSettings();
    const auto channels = tab->getModel()->getZEKAChannels();
    const auto expected = framesOf(reference, [&] {
        // One camera and three excitations take channels 0 to 3, and trigger source 7 adds index
        // 6. Channels 4 and 5 are unused, and no frame is expected for them.
        for (int i : {0, 1, 2, 3, 6})
            reference.encodeChannelSettings(channels.at(i), global);
    });
    // The transport's set-up sends one empty frame first.
    QTRY_COMPARE(device.box.frames().size(), expected.size() + 1);
    QCOMPARE(device.box.frames().first(), QByteArray(64, 0));
    const auto frames = device.box.frames().mid(1);
    // The transport fills each frame up to a fixed size, so the encoder's bytes are compared as a
    // prefix and the remainder must be zero. Leftovers from a longer frame sent before would fail
    // here.
    for (int i = 0; i < expected.size(); ++i) {
        const QByteArray want(reinterpret_cast<const char*>(expected.at(i).constData()), expected.at(i).size());
        QCOMPARE(frames.at(i).left(want.size()), want);
        QCOMPARE(frames.at(i).mid(want.size()), QByteArray(frames.at(i).size() - want.size(), 0));
    }
    // Three light phases at 20 samples per second make 60 pulses per second on output 0, and 1000
    // / 60 ms, kept to two decimals, is 16.67.
    QCOMPARE(device.box.periodMs(0), 16.67);
}

// Two cameras and three excitations give three feeds: the first two belong to the first camera,
// the last to the second. The test changes regions through the view's signals and checks which
// feeds follow each change.
void TestCmosRyzController::regionRouting()
{
    Syn::registerCamera(photometryCamera(1));
    Syn::registerCamera(photometryCamera(2));
    CmosRyzController controller(nqlx());
    auto s = record(2, 3, 2);
    s->setFormat(QStringLiteral("Y16 (640x640)"));
    // Taking the serials from the server ties the record to the cameras registered above.
    s->setCameraSerials(controller.getCameraServer()->getCameraSerials());
    emit controller.getViewObject()->newCmosSettings(s, true);
    const auto feeds = controller.getDataFeeds();
    QCOMPARE(feeds.size(), 3);
    // The position doubles as a label: a region made with 20 has 20 as the x of its first point,
    // so firstPoint tells which version a feed holds.
    auto rect = [](int x) {
        Contour c;
        c.setFromRect(QRect(x, x, 4, 4));
        return c;
    };
    auto firstPoint = [](const QSharedPointer<DataFeed>& feed, int i) {
        return feed->getChannel()->rois.at(i).getPoints().first().x();
    };
    auto view = controller.getViewObject();
    emit view->roiSet(rect(1));
    emit view->roiSet(rect(2));
    emit view->roiSet(rect(3));
    // A new region goes to all feeds, which keeps the index of a region the same in each of them.
    // The calls by index below depend on that.
    for (const auto& feed : feeds)
        QCOMPARE(feed->getChannel()->rois.size(), 3);
    // With the flag false the change stays with feeds 0 and 1, and feed 2 keeps the region made
    // with 3. With the flag true, further down, all three take it.
    emit view->changeRoi(rect(20), 2, false);
    QCOMPARE(firstPoint(feeds[0], 2), 20);
    QCOMPARE(firstPoint(feeds[1], 2), 20);
    QCOMPARE(firstPoint(feeds[2], 2), 3);
    emit view->changeRoi(rect(30), 2, true);
    for (const auto& feed : feeds)
        QCOMPARE(firstPoint(feed, 2), 30);
    // Here it is the second camera's feed that takes the new outline, while feed 0 still has the 2
    // it was given at first.
    emit view->changeRoiScale(rect(40), 1);
    QCOMPARE(firstPoint(feeds[2], 1), 40);
    QCOMPARE(firstPoint(feeds[0], 1), 2);
    emit view->removeRoi(0);
    // Index 9 does not exist and is ignored, so the two calls together take one region from each
    // feed: three become two.
    emit view->removeRoi(9);
    for (const auto& feed : feeds)
        QCOMPARE(feed->getChannel()->rois.size(), 2);
    emit view->clearRoi();
    for (const auto& feed : feeds)
        QVERIFY(feed->getChannel()->rois.isEmpty());
    // A new configuration with the same bin factor keeps the regions, another clears them.
    QVERIFY(view->roisKept());
    // The bin factor changes the size of the image, so outlines drawn for the old size no longer
    // fit. The first use of this record clears them; applying it again changes nothing in the
    // size, and they are kept.
    auto binned = record(2, 3, 2);
    binned->setFormat(QStringLiteral("Y16 (640x640)"));
    binned->setBinFactor(2);
    binned->setCameraSerials(s->getCameraSerials());
    emit view->newCmosSettings(binned, true);
    QVERIFY(!view->roisKept());
    emit view->newCmosSettings(binned, true);
    QVERIFY(view->roisKept());
    QCOMPARE(controller.getDataFeeds().first()->getChannel()->binFactor, 2);
}

// The time is written without separators as hours, minutes, seconds and milliseconds, padded with
// zeros: 14:03:27.045 becomes 140327045. Extension code 1 gives .csv, 0 gives .orvex, and an
// unknown code adds no extension.
void TestCmosRyzController::temporaryNames_data()
{
    QTest::addColumn<int>("extension");
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << 1 << "/data/temp_DefaultAcquisition140327045.csv";
    QTest::newRow("data file") << 0 << "/data/temp_DefaultAcquisition140327045.orvex";
    QTest::newRow("unknown code") << 2 << "/data/temp_DefaultAcquisition140327045";
}

void TestCmosRyzController::temporaryNames()
{
    QFETCH(int, extension);
    SavingProperties p;
    p.folder = QStringLiteral("/data");
    p.fileName = QStringLiteral("DefaultAcquisition");
    p.extension = extension;
    // The time is passed in instead of being read from the clock, which makes the name
    // predictable.
    QTEST(CmosRyzController::temporaryFilenameFor(p, QTime(14, 3, 27, 45)), "name");
}

// File names are fixed when a recording starts. Later edits change the name the controller shows,
// but the chunks of the running recording keep the names they began with.
void TestCmosRyzController::recordingKeepsItsNames()
{
    // A recording is refused into a folder that does not exist.
    ScriptedPrompt prompt;
    QTemporaryDir first;
    QTemporaryDir second;
    CmosRyzController controller(nqlx());
    controller.getModel()->translateSettings(record(1, 1, 1), true);
    auto view = controller.getViewObject();
    view->getSavingProperties()->folder = first.path();
    controller.start(false);
    const QString temp = controller.getTemporaryFilename();
    QVERIFY(temp.startsWith(first.path() + QStringLiteral("/temp_")));
    // The user edits the saving options while the recording runs.
    view->getSavingProperties()->folder = second.path();
    // The same signal as for an edit of the saving options: the controller works out a new
    // temporary name at once, now in the second folder.
    emit view->verifyTempFile();
    QVERIFY(controller.getTemporaryFilename().startsWith(second.path() + QStringLiteral("/")));
    // The saver reports on its own thread: the chunks are collected on this one (a signal spy
    // would append on the saver's thread while this thread reads it).
    QList<QSharedPointer<CmosRyzSavingObject>> processed;
    // Declared after the list, so it is destroyed first and the connection is gone before the list
    // is. As it lives in this thread, the queued chunks are added here, while QTRY turns the event
    // loop.
    QObject collector;
    connect(controller.getSavingManager(), &CmosRyzSavingManager::chunkProcessed, &collector,
            [&processed](QSharedPointer<CmosRyzSavingObject> chunk) { processed << chunk; }, Qt::QueuedConnection);
    // One channel fills a chunk with 100 packages, so the last of these calls hands over exactly
    // one.
    for (int i = 0; i < 100; ++i) {
        QSharedPointer<CmosRyzData> data(new CmosRyzData());
        call(&controller, "onDataReady", Q_ARG(QSharedPointer<CmosRyzData>, data));
    }
    QTRY_COMPARE(processed.size(), 1);
    const auto chunk = processed.first();
    QCOMPARE(chunk->getTempFilename(), temp);
    QVERIFY(chunk->getBasePath().startsWith(first.path() + QStringLiteral("/DefaultAcquisition_")));
    QCOMPARE(chunk->getRecords().size(), 100);
    QVERIFY(chunk->getTags().isEmpty());
    QCOMPARE(chunk->getChannelTitles(), view->getChannelDockTitles());
    QCOMPARE(chunk->getInputSamples().cols, 3); // time and outputs 0 and 1
    controller.stop(false);
    QVERIFY(prompt.asked().isEmpty());
}

// Covers the answer Yes to the overwrite question twice: once with a temporary file that is not
// there, once with both files present.
void TestCmosRyzController::failedRenameReported()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    CmosRyzController controller(nqlx());
    const int index = controller.getViewObject()->getSavingProperties()->fileIndex;
    const QString missing = dir.filePath(QStringLiteral("temp_gone.csv"));
    prompt.queueButton(QMessageBox::Yes);
    call(&controller, "warnFileExist", Q_ARG(QString, dir.filePath(QStringLiteral("run_0000.csv"))),
         Q_ARG(QString, missing));
    // Two messages: the question, then the report that the rename failed, which has to name the
    // missing file so the user knows what was looked for.
    QCOMPARE(prompt.count("message"), 2);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Confirm Save As"));
    QCOMPARE(prompt.asked().first().text, QStringLiteral("run_0000.csv already exists. \n\n Do you want to overwrite it?"));
    QVERIFY(prompt.asked().at(1).text.contains(missing));
    // The file index moves on even though the rename failed, so the next recording asks for
    // another name.
    QTRY_COMPARE(controller.getViewObject()->getSavingProperties()->fileIndex, index + 1);

    // Yes replaces the file.
    QFile existing(dir.filePath(QStringLiteral("run_0001.csv")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    QFile temp(dir.filePath(QStringLiteral("temp_1.csv")));
    QVERIFY(temp.open(QIODevice::WriteOnly));
    temp.write("new");
    temp.close();
    prompt.clear();
    prompt.queueButton(QMessageBox::Yes);
    // QFile::rename does not replace an existing file, so the old one has to be out of the way
    // first. The checks below expect the new content under the final name and no temporary file
    // left behind.
    call(&controller, "warnFileExist", Q_ARG(QString, existing.fileName()), Q_ARG(QString, temp.fileName()));
    QCOMPARE(prompt.count("message"), 1);
    QVERIFY(existing.open(QIODevice::ReadOnly));
    QCOMPARE(existing.readAll(), QByteArray("new"));
    QVERIFY(!QFile::exists(temp.fileName()));
}

// Cancelling the file dialog must not lose the recording: the question comes back until there is
// an answer that gives the file a name.
void TestCmosRyzController::fileExistsQuestionAskedAgain()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    CmosRyzController controller(nqlx());
    QFile temp(dir.filePath(QStringLiteral("temp_2.csv")));
    QVERIFY(temp.open(QIODevice::WriteOnly));
    temp.close();
    // "Change name", cancel the file dialog: the same question again; then a new name.
    prompt.queueButton(QMessageBox::Apply);
    prompt.queueButton(QMessageBox::Apply);
    prompt.queuePath(QString());
    prompt.queuePath(dir.filePath(QStringLiteral("renamed.csv")));
    call(&controller, "warnFileExist", Q_ARG(QString, dir.filePath(QStringLiteral("run.csv"))),
         Q_ARG(QString, temp.fileName()));
    QCOMPARE(prompt.count("message"), 2);
    // Questions and file dialogs are logged together, so entry 1 is the cancelled dialog and entry
    // 2 the repeated question.
    QCOMPARE(prompt.asked().at(0).text, prompt.asked().at(2).text);
    QCOMPARE(prompt.asked().at(0).buttonTexts.value(QMessageBox::Apply), QStringLiteral("Change name"));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("renamed.csv"))));
}

// Restores two stored configurations that do not fit the one connected camera, serial 11: the
// first needs two cameras, the second names serial 99. Each has its own explanation, and neither
// may change the model, the box or the order of the cameras.
void TestCmosRyzController::restoreRefusals()
{
    ScriptedPrompt prompt;
    Syn::registerCamera(photometryCamera(11));
    CmosRyzController controller(nqlx());
    FrameRecorder recorder(controller);
    // Stored in configuration files, loaded back through the file dialog.
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("two.orvex"));
    const QString second = dir.filePath(QStringLiteral("other.orvex"));
    auto twoCameras = record(2, 3, 2);
    twoCameras->setCameraOneSerial(QStringLiteral("11"));
    // Saving and loading each open a file dialog, so the same path is queued once for each.
    prompt.queuePath(first);
    QVERIFY(controller.getSavingManager()->saveConfiguration(twoCameras));
    prompt.queuePath(first);
    controller.loadHDF5Configuration();
    auto otherCamera = record(1, 1, 1);
    otherCamera->setCameraOneSerial(QStringLiteral("99"));
    prompt.queuePath(second);
    QVERIFY(controller.getSavingManager()->saveConfiguration(otherCamera));
    prompt.queuePath(second);
    controller.loadHDF5Configuration();
    QCOMPARE(prompt.count("message"), 2);
    QList<ScriptedPrompt::Asked> messages;
    // File dialogs are logged as well; picking out the messages makes the indexes below count
    // messages alone.
    for (const auto& asked : prompt.asked())
        if (asked.kind == QLatin1String("message"))
            messages << asked;
    QCOMPARE(messages.at(0).title, QStringLiteral("Acquisition Error"));
    QCOMPARE(messages.at(0).text, QStringLiteral("Not able to load"));
    QCOMPARE(messages.at(0).informativeText,
             QStringLiteral("The number of connected cameras don't match this configuration"));
    QCOMPARE(messages.at(1).informativeText, QStringLiteral("The connected cameras don't match this configuration"));
    QVERIFY(recorder.frames.isEmpty());
    QVERIFY(!controller.getModel()->getCmosSettings());
    QCOMPARE(controller.getCameraServer()->getCameraSerials(), QStringList{"11"});
}

// A restore brings back the order of the cameras along with their values. The connected order is
// 21, 22, but the record names 22 as the first camera, so 22 gets the first exposure, 0.004, and
// 21 the second, 0.006.
void TestCmosRyzController::restoreAppliesExposures()
{
    ScriptedPrompt prompt;
    Syn::registerCamera(photometryCamera(21));
    Syn::registerCamera(photometryCamera(22));
    CmosRyzController controller(nqlx());
    auto s = record(2, 3, 2);
    s->setFormat(QStringLiteral("Y16 (640x640)"));
    s->setCameraOneSerial(QStringLiteral("22"));
    s->setExposures({0.004, 0.006});
    s->setGains({2.0, 3.0});
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("config.orvex"));
    prompt.queuePath(file);
    QVERIFY(controller.getSavingManager()->saveConfiguration(s));
    prompt.queuePath(file);
    controller.loadHDF5Configuration();
    QCOMPARE(prompt.count("message"), 0);
    QCOMPARE(controller.getCameraServer()->getCameraSerials(), (QStringList{"22", "21"}));
    QCOMPARE(controller.getCameraServer()->getCamera("22")->getExposure().value, 0.004);
    QCOMPARE(controller.getCameraServer()->getCamera("21")->getExposure().value, 0.006);
    QCOMPARE(controller.getCameraServer()->getCamera("21")->getGain().value, 3.0);
    // The record read back from the file is applied.
    const auto applied = controller.getModel()->getCmosSettings();
    QVERIFY(applied);
    QCOMPARE(applied->getNbOfCamera(), 2);
    QCOMPARE(applied->getNbExcitations(), 3);
    QCOMPARE(applied->getNbOfCycle(), 2);
    QCOMPARE(applied->getFormat(), s->getFormat());
    QCOMPARE(applied->getSamplingRate(), s->getSamplingRate());
    QCOMPARE(controller.getDataFeeds().size(), 3);
    // The last feed belongs to the second camera, which is 21 after the reordering.
    QCOMPARE(controller.getDataFeeds().last()->getChannel()->cameraSerial, QStringLiteral("21"));
    QVERIFY(!controller.getViewObject()->isConfiguring());

    // Storing takes the first feed's camera and the cameras' own values back.
    controller.getCameraServer()->onExposureChanged(0.005, QStringLiteral("21"));
    const QString again = dir.filePath(QStringLiteral("again.orvex"));
    prompt.queuePath(again);
    controller.saveHDF5Configuration();
    // Read back by its path, without a dialog, so no further answer has to be queued.
    const auto stored = controller.getSavingManager()->loadConfiguration(again);
    QVERIFY(stored);
    QCOMPARE(stored->getCameraOneSerial(), QStringLiteral("22"));
    QCOMPARE(stored->getExposures(), (QVector<double>{0.005, 0.004})); // key order: 21, 22
}

// Slots, results and overridden methods have to work when they are reached by name as well as
// through a direct C++ call.
void TestCmosRyzController::callsThroughTheMetaObject()
{
    ScriptedPrompt prompt;
    Syn::registerCamera(photometryCamera(5));
    CmosRyzController controller(nqlx());
    auto s = record(1, 1, 1);
    s->setFormat(QStringLiteral("Y16 (640x640)"));
    s->setCameraSerials(controller.getCameraServer()->getCameraSerials());
    emit controller.getViewObject()->newCmosSettings(s, true);
    QCOMPARE(controller.getDataFeeds().size(), 1);

    // The controller's onDataReady gets the very record the feed emitted, not a copy.
    const auto feed = controller.getDataFeeds().first();
    QSignalSpy emitted(feed.data(), &DataFeed::dataPackageReady);
    // The frame has the 640 x 640 size of the configured format, and the call is made straight on
    // the feed, without waiting for a camera.
    feed->onFrameReady(cv::Mat(640, 640, CV_16UC1, cv::Scalar(100)), 1, 1000000000ull, true);
    QCOMPARE(emitted.count(), 1);
    const auto sent = emitted.first().first().value<QSharedPointer<CmosRyzData>>();
    QVERIFY(sent);
    // Compares addresses: equal content would not be enough, because marks set on the record, such
    // as the blank flag, must be seen by all who hold it.
    QCOMPARE(controller.getViewObject()->lastShown(0).data(), sent.data());

    // Slots with a result answer through the meta object.
    bool running = true;
    QVERIFY(QMetaObject::invokeMethod(&controller, "isStarted", Qt::DirectConnection, Q_RETURN_ARG(bool, running)));
    QCOMPARE(running, controller.isStarted());
    QVERIFY(!running);
    QSharedPointer<CameraSettings> camera;
    QVERIFY(QMetaObject::invokeMethod(controller.getModel(), "getCameraSettings", Qt::DirectConnection,
                                      Q_RETURN_ARG(QSharedPointer<CameraSettings>, camera)));
    QVERIFY(camera);
    QCOMPARE(camera, controller.getModel()->getCameraSettings());
    // A re-declared virtual reached through the meta object runs the override: it asks for the file.
    QVERIFY(QMetaObject::invokeMethod(&controller, "saveHDF5Configuration", Qt::DirectConnection));
    QCOMPARE(prompt.count("save"), 1);
}

// Errors found on the saving thread have to reach the user in this one. Each request goes out by
// signal and its answer comes back queued, which is why the checks wait for the message count.
void TestCmosRyzController::savingErrorsShown()
{
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    CmosRyzController controller(nqlx());
    // A region file that cannot be read: the saving thread reports it, the user is told.
    prompt.queuePath(dir.filePath(QStringLiteral("missing.csv")));
    emit controller.getViewObject()->sendLoadRoisClicked();
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count("message"), 1, 20000);
    const auto& shown = prompt.asked().last();
    QCOMPARE(shown.title, QStringLiteral("Recording"));
    QVERIFY2(shown.text.contains(QStringLiteral("missing.csv")), qPrintable(shown.text));

    // Quotes and ampersands of the message and of the file's name are shown as they are.
    const QString odd = dir.filePath(QStringLiteral("mouse \"A\" & co.csv"));
    QFile bad(odd);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // Region A is well formed and B has a letter where a number belongs, so the message has to
    // name that point and not just the file.
    bad.write("ROI Index,ROI coordinates\nA,(1;2)\nB,(x;4)\n");
    bad.close();
    prompt.queuePath(odd);
    emit controller.getViewObject()->sendLoadRoisClicked();
    QTRY_COMPARE_WITH_TIMEOUT(prompt.count("message"), 2, 20000);
    // The comparison uses the text as the user reads it. Had the name been escaped twice, or
    // escaped in a plain-text message, &quot; or &amp; would be left over in it.
    const QString text = ScriptedPrompt::shownText(prompt.asked().last().text);
    QVERIFY2(text.contains(QDir::toNativeSeparators(odd)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("the point \"(x;4)\"")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("&quot;")) && !text.contains(QStringLiteral("&amp;")), qPrintable(text));
}

void TestCmosRyzController::savingBacklogBounded_data()
{
    QTest::addColumn<int>("side");        // frames of side x side 16-bit pixels
    QTest::addColumn<int>("chunks");      // chunks of 100 frames handed over
    QTest::addColumn<int>("saverMs");     // the saving thread's extra time per chunk; -1: stalled
    QTest::addColumn<int>("persistMs");   // drops this long end the recording
    QTest::addColumn<bool>("ended");
    // 0.5 MiB frames: 320 frames may wait (three chunks), the rest is dropped.
    QTest::newRow("stalled, frame bound") << 512 << 8 << -1 << 600000 << false;
    // 2 MiB frames: 256 MiB may wait (one chunk of 200 MiB; a second would pass the bound).
    QTest::newRow("stalled, byte bound") << 1024 << 4 << -1 << 600000 << false;
    // A saver slower than the frames: the backlog stays within its bound, what is not dropped is
    // written.
    QTest::newRow("slowed") << 512 << 16 << 150 << 600000 << false;
    // Drops that go on end the recording as Stop would.
    QTest::newRow("stalled, drops persist") << 512 << 12 << -1 << 200 << true;
}

// The chunks handed to the photometry saving thread wait only up to the camera's bound; past it
// their frames are dropped and counted, and the stacks hold exactly the frames not dropped.
void TestCmosRyzController::savingBacklogBounded()
{
    // Sizes for the rows: 512 x 512 pixels of 2 bytes are 0.5 MiB, so a chunk of 100 frames is 50
    // MiB; at 1024 x 1024 it is 200 MiB.
    QFETCH(int, side);
    QFETCH(int, chunks);
    QFETCH(int, saverMs);
    QFETCH(int, persistMs);
    QFETCH(bool, ended);
    ScriptedPrompt prompt;
    QTemporaryDir dir;
    CmosRyzController controller(nqlx());
    controller.getModel()->translateSettings(record(1, 1, 1), true);
    auto view = controller.getViewObject();
    view->getSavingProperties()->folder = dir.path();
    view->getSavingProperties()->saveVideo = true;
    CmosRyzSavingBacklog& backlog = controller.getSavingBacklog();
    // Set before the start, so the limit holds from the first drop of this recording.
    backlog.setPersistentDropMs(persistMs);
    controller.start(false);
    CmosRyzSavingManager* manager = controller.getSavingManager();

    QSemaphore release;
    // A failing check must not leave the saving thread stalled: the controller joins it.
    const auto unstall = qScopeGuard([&release] { release.release(); });
    // Posted to the manager's own thread ahead of the first chunk, it blocks there, and every
    // chunk handed over later has to wait behind it.
    if (saverMs < 0)
        QMetaObject::invokeMethod(manager, handOver::posted([&release] { release.acquire(); }), Qt::QueuedConnection);
    const cv::Mat frame(side, side, CV_16UC1, cv::Scalar(1234));
    const qint64 frameBytes = qint64(side) * side * 2;
    int peakFrames = 0;
    qint64 peakBytes = 0;
    for (int c = 0; c < chunks; ++c) {
        // One pause is queued in front of each chunk, so the saver needs at least 150 ms per
        // chunk.
        if (saverMs > 0)
            QMetaObject::invokeMethod(manager, handOver::posted([saverMs] { QThread::msleep(ulong(saverMs)); }), Qt::QueuedConnection);
        for (int i = 0; i < CmosRyzModel::chunkPackagesPerChannel; ++i) {
            QSharedPointer<CmosRyzData> data(new CmosRyzData());
            // Copies of a cv::Mat share their pixels; the clone gives each package memory of its
            // own, as the byte bound assumes.
            data->setFrame(frame.clone());
            data->setTimestamp(c + i / 100.0);
            call(&controller, "onDataReady", Q_ARG(QSharedPointer<CmosRyzData>, data));
        }
        peakFrames = qMax(peakFrames, backlog.queuedFrames());
        peakBytes = qMax(peakBytes, backlog.queuedBytes());
        // In the slowed row chunks come far faster than the 150 ms the saver needs, so the backlog
        // has to reach its bound. In the row that ends by itself, twelve waits of 40 ms make 480
        // ms; three chunks fit, and the drops after them last longer than the 200 ms allowed.
        QTest::qWait(saverMs > 0 ? 30 : (ended ? 40 : 0));
    }
    QVERIFY(peakFrames <= backlog.maxFrames());
    QVERIFY(peakBytes <= CmosRyzSavingBacklog::maxBytes());
    QVERIFY(backlog.peakFrames() <= backlog.maxFrames());
    const qint64 dropped = backlog.droppedFrames();
    QVERIFY2(dropped > 0, "the saver fell behind: frames are dropped");
    if (saverMs < 0 && !ended) {
        // Whole chunks that fit under the tighter bound. For 0.5 MiB frames that is min(320 / 100,
        // 256 / 50) = min(3, 5) = 3, so 8 chunks lose 500 frames; for 2 MiB frames it is min(3, 1)
        // = 1, so 4 chunks lose 300. The count is exact because a stalled saver takes nothing out.
        const qint64 fit = qMin<qint64>(backlog.maxFrames() / 100, CmosRyzSavingBacklog::maxBytes() / (100 * frameBytes));
        QCOMPARE(dropped, (chunks - qMax<qint64>(1, fit)) * 100);
    }
    release.release();
    // In the row where drops persist the recording has ended by itself, and the wait below relies
    // on that.
    if (!ended)
        controller.stop(false);
    // The stack is complete once the manager has finished the recording, so it must not be opened
    // earlier. By then everything that waited has been written, and both backlog counts are back
    // at zero.
    QTRY_COMPARE_WITH_TIMEOUT(manager->finishedRecordings(), 1, 60000);
    QCOMPARE(backlog.queuedFrames(), 0);
    QCOMPARE(backlog.queuedBytes(), qint64(0));

    // The stack, read by libtiff, holds every frame not dropped.
    const QStringList stacks = QDir(dir.path()).entryList({QStringLiteral("*.tif")}, QDir::Files);
    QCOMPARE(stacks.size(), 1);
    TIFF* tif = TIFFOpen(QFile::encodeName(dir.filePath(stacks.first())).constData(), "r");
    QVERIFY(tif);
    // One page of the stack is one frame. The file is closed before the next check, which could
    // leave the function.
    const int pages = TIFFNumberOfDirectories(tif);
    TIFFClose(tif);
    QVERIFY(pages > 0);
    // With a normal stop the sum is exact: 800 frames less 500 dropped leave 300 pages. When the
    // recording ended early, frames that came afterwards are neither written nor counted as
    // dropped, so the sum may fall short of the total.
    if (ended)
        QVERIFY(pages + dropped <= qint64(chunks) * 100); // frames after the end are not recorded
    else
        QCOMPARE(qint64(pages), qint64(chunks) * 100 - dropped);

    // The user is told what was written and what was dropped (the saving thread's report
    // arrives queued, after the recording's end).
    const auto told = [&prompt] {
        QStringList texts;
        for (const auto& asked : prompt.asked())
            texts << ScriptedPrompt::shownText(asked.text);
        return texts.join(QLatin1Char('\n'));
    };
    const QString counts = QStringLiteral("%1 frames were handed to the stacks and %2 frames were dropped").arg(pages).arg(dropped);
    QTRY_VERIFY2_WITH_TIMEOUT(told().contains(counts), qPrintable(told()), 20000);
    QCOMPARE(told().contains(QStringLiteral("the recording was stopped")), ended);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the moc output
// has to be included after it for its slots to be found.
QTEST_MAIN(TestCmosRyzController)
#include "test_cmosryzcontroller.moc"
