// The antenna and Intan devices and their connections in the console model: names and records,
// the relays to the console, LED spike removal routing, the electrodes' channel order, the
// records refused, generated streams through the devices' own threads, and destruction while a
// stream is being decoded.
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTime>
#include <QtTest>

#include <atomic>

#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/IntanDataStreamReceiver.h"
#include "consoledevices/IntanFrameDecoder.h"
#include "consoledevices/StreamingDevices.h"
#include "consoledevices/TaVoDataUsbStreamReceiver.h"
#include "consoledevices/TavoUsbFrameDecoder.h"
#include "realtime/ArtifactFilterOperation.h"
#include "realtime/RealTimeOperation.h"
#include "signals/IntanSettings.h"
#include "signals/TavoSettings.h"
#include "tests/consoledevices/DeviceFixtures.h"
#include "tests/consoledevices/HeadstageStreams.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"
#include "tests/support/EnableDiagnostics.h"
#include "common/HandOver.h"
#include "tests/support/ConsoleReplies.h"

using namespace nsConsoleDevices;
using Batch = QVector<QVector<QPointF>>;

namespace
{
// Records what its data model hands it.
class RecordingOperation : public RealTimeOperation
{
public:
    // Nothing is recorded for a reset or a flush, so the list of calls holds only data and
    // reference deliveries, in the order in which they came.
    void reset() override {}
    // Only the y of the first point is kept, which markedBatch sets to the series number. An empty
    // vector would be logged as "data 0", because value(0) then returns a default point, so
    // batches given to this operation need a point in each series under test.
    void processData(QVector<QPointF> points) override { calls << QStringLiteral("data %1").arg(points.value(0).y()); }
    void flush() override {}
    void addReferenceData(QVector<QPointF> points) override
    {
        calls << QStringLiteral("reference %1").arg(points.value(0).y());
    }
    QStringList calls;
};

// Series s of the batch holds one point of value s.
Batch markedBatch(int series)
{
    // With five series, b[3] holds the single point (0.1, 3), so the value a model ends up with
    // tells which series it was given.
    Batch b(series);
    for (int s = 0; s < series; ++s)
        b[s] = {QPointF(0.1, s)};
    return b;
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the test of the same name, which then runs once per row. Each test builds its own console model
// or device, so none depends on what another left behind.
class TestHeadstageDevices : public QObject
{
    Q_OBJECT

private slots:
    void antennasFromReplies();
    void antennaWithoutChannelRefused();
    void antennaRelays();
    void spikeRemovalRouting_data();
    void spikeRemovalRouting();
    void antennaSettings();
    void antennaInvalidationUnpairs();
    void antennaRemovalRuleAndOutsideSeries();
    void antennaTakesAnalogInStart_data();
    void antennaTakesAnalogInStart();
    void antennaResetRelayed();
    void antennaDestroyedMidBatch();

    void intanChannelOrder();
    void intanBatchDroppedOnMismatch();
    void intanSettingsRefused_data();
    void intanSettingsRefused();
    void intanRateFromFirstFilter();
    void intanResetChannelSettingsRebuilds();
    void intanStreamEndToEnd();
};

void TestHeadstageDevices::antennasFromReplies()
{
    TestModel consoleModel;
    consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 2));
    // The two replies are identical, so the name, identifier and index checked below can only come
    // from the order in which the replies arrive.
    consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 2));
    const auto antennas = consoleModel.getAntennaDevices();
    QCOMPARE(antennas.size(), 2);
    QVERIFY(antennas[0] && antennas[1]);
    QCOMPARE(antennas[0]->getName(), QStringLiteral("Antenna 1"));
    QCOMPARE(antennas[1]->getName(), QStringLiteral("Antenna 2"));
    QCOMPARE(antennas[0]->getDeviceIdentifier(), Antenna1);
    QCOMPARE(antennas[1]->getDeviceIdentifier(), Antenna2);
    // Both records of one antenna carry the same pairing channel and the same channel index. The
    // channel index follows the antenna, not the record's position: both records of the second
    // antenna have index 1 and pairing channel 110.
    const int pairing[] = {100, 110};
    for (int a = 0; a < 2; ++a)
    {
        QCOMPARE(antennas[a]->getAntennaIndex(), a);
        QCOMPARE(antennas[a]->getSettingsList().size(), 2);
        for (const auto& s : antennas[a]->getSettingsList())
        {
            auto tavo = qSharedPointerDynamicCast<TavoSettings>(s);
            QVERIFY(tavo);
            QCOMPARE(tavo->getPairingChannel(), pairing[a]);
            QCOMPARE(tavo->getChannelIndex(), a);
        }
        QVERIFY(antennas[a]->getThread()->isRunning());
        // The receiver must live on the device's own thread, otherwise its queued work would run
        // on the thread that created the device.
        QCOMPARE(antennas[a]->getReceiver()->thread(), antennas[a]->getThread());
    }
}

void TestHeadstageDevices::antennaWithoutChannelRefused()
{
    TestModel consoleModel;
    // The expected message has to be registered before the call that prints it. Qt Test also fails
    // the test if the message never comes, so this checks that the refusal is reported.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("without channels"));
    QVERIFY(!consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 0)));
    QVERIFY(consoleModel.getConsoleDevices().isEmpty());

    // Built directly, a device without a channel reads no record it does not have.
    TavoDevice device(0, Antenna1);
    QVERIFY(device.getSettingsList().isEmpty());
    auto m = seriesModel(Antenna1, 1);
    device.addDataModel(m);
    // Delivery does not depend on the settings list: the model for series 1 still gets its one
    // point from the five-series batch.
    device.addNewDataPts(markedBatch(5));
    QCOMPARE(m->getNewPointCount(), 1);
    QSignalSpy unpair(&device, &TavoDevice::sendUnpairCommand);
    // The unpair command goes out even though there is no record to replace, and asking for an
    // edit widget for record 0 gives null.
    device.onInvalidateSettingReceived(0, Antenna1);
    QCOMPARE(unpair.count(), 1);
    QVERIFY(!device.createEditSettingWidget(0));
}

void TestHeadstageDevices::antennaRelays()
{
    TestModel consoleModel;
    consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
    consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
    // The second antenna is used because its index, 1, differs from a default of 0. A relay that
    // dropped the index or mixed up the antennas would show in the arguments below.
    const auto antenna2 = consoleModel.getAntennaDevices().at(1);
    QSignalSpy battery(antenna2.data(), &TavoDevice::sendBatteryLevelToView);
    QSignalSpy strength(&consoleModel, &AbstractConsoleModel::setSignalStrengthValueAtIndexWhileAcquiring);
    QSignalSpy flush(&consoleModel, &AbstractConsoleModel::flushReceived);
    QSignalSpy unpair(&consoleModel, &AbstractConsoleModel::sendUnpairCommand);

    // The signals are emitted by hand and the spies read at once, without an event loop in
    // between. The relays therefore have to run directly in the emitting thread; a queued one
    // would leave the counts at 0 here.
    emit antenna2->getDecoder()->sendBatteryLevelToView(57);
    QCOMPARE(battery.count(), 1);
    QCOMPARE(int(battery.at(0).at(0).value<uchar>()), 57);
    QCOMPARE(battery.at(0).at(1).toInt(), 1);

    emit antenna2->getTavoReceiver()->signalStrengthUpdated(87.5);
    QCOMPARE(strength.count(), 1);
    QCOMPARE(strength.at(0).at(0).toDouble(), 87.5);
    QCOMPARE(strength.at(0).at(1).toInt(), 1);

    emit antenna2->getTavoReceiver()->flushReceived();
    QCOMPARE(flush.count(), 1);

    // The console model holds two antennas, so a count of exactly one, carrying Antenna2, shows
    // that antenna 1 did not answer an invalidation meant for the other.
    emit consoleModel.sendInvalidataSetting(0, Antenna2);
    QCOMPARE(unpair.count(), 1);
    QCOMPARE(unpair.at(0).at(0).value<ConsoleDeviceIdentifier>(), Antenna2);
}

void TestHeadstageDevices::spikeRemovalRouting_data()
{
    QTest::addColumn<bool>("removeSpikes");
    // The column lists the calls expected at the second model, which takes series 2. The order
    // counts: the reference has to arrive before the data it is used on.
    QTest::addColumn<QStringList>("model1");

    QTest::newRow("removal on: model 0's series as reference")
        << true << QStringList{QStringLiteral("reference 0"), QStringLiteral("data 2")};
    QTest::newRow("removal off: own series only") << false << QStringList{QStringLiteral("data 2")};
}

void TestHeadstageDevices::spikeRemovalRouting()
{
    QFETCH(bool, removeSpikes);
    QFETCH(QStringList, model1);

    TavoDevice device(1, Antenna1);
    auto settings = QSharedPointer<TavoSettings>::create();
    settings->setIsRemoveLedSpikes(removeSpikes);
    settings->setNeedToAddView(false);
    // The record is applied before any model is added. Applying one sets or clears the operation
    // of the models the device already has, which would replace the recording operations installed
    // below.
    device.onNewSettingsReceived(settings);

    QList<RecordingOperation*> operations;
    // The series differ from the models' positions: the second model takes series 2 and the third
    // series 3. Routing by position instead of by series index would record "data 1" and "data 2"
    // and fail.
    const int seriesOf[] = {0, 2, 3};
    for (int i = 0; i < 3; ++i)
    {
        auto m = seriesModel(Antenna1, seriesOf[i]);
        auto* op = new RecordingOperation;
        m->setOperation(op);
        operations << op;
        device.addDataModel(m);
    }
    device.addNewDataPts(markedBatch(5));
    // The first model gets only its own data in both rows; it is the source of the reference and
    // is not handed its own series as one.
    QCOMPARE(operations[0]->calls, QStringList{QStringLiteral("data 0")});
    QCOMPARE(operations[1]->calls, model1);
    QStringList model2 = model1;
    // Only the last entry changes, so with removal on the third model is expected to record
    // "reference 0", then "data 3". The reference is the first model's series, not that of the
    // preceding model.
    model2.last() = QStringLiteral("data 3");
    QCOMPARE(operations[2]->calls, model2);
}

void TestHeadstageDevices::antennaSettings()
{
    TavoDevice antenna1(2, Antenna1);
    auto m0 = seriesModel(Antenna1, 0);
    auto m1 = seriesModel(Antenna1, 1);
    antenna1.addDataModel(m0);
    antenna1.addDataModel(m1);
    antenna1.addDataModel(seriesModel(Antenna2, 1)); // another antenna's model is not taken
    QCOMPARE(antenna1.getDataModels().size(), 2);
    QSignalSpy views(&antenna1, &AbstractConsoleDevice::sendNewSignalSettingsToCreateChannelView);

    // A record of the other antenna changes nothing here.
    auto other = QSharedPointer<TavoSettings>::create();
    other->setDeviceIdentifier(Antenna2);
    antenna1.onNewSettingsReceived(other);
    // The device is built with its records already in place, so position 0 can be read, and it
    // must still hold a different object from the one just sent.
    QVERIFY(antenna1.getSettingsList().at(0) != other);
    QCOMPARE(views.count(), 0);

    // Spike removal on: every model of the antenna gets an artifact filter with the cut-off time;
    // the display filters take the headstage's rate.
    auto mine = QSharedPointer<TavoSettings>::create();
    mine->setIsRemoveLedSpikes(true);
    mine->setCutoffTime(0.0005);
    mine->setSamplingRate(20000);
    antenna1.onNewSettingsReceived(mine);
    // The device keeps the very record it was sent, not a copy: the comparison is between
    // pointers.
    QCOMPARE(antenna1.getSettingsList().at(0), QSharedPointer<SignalSettings>(mine));
    QCOMPARE(views.count(), 1);
    QVERIFY(dynamic_cast<ArtifactFilterOperation*>(m0->getOperation()));
    QVERIFY(dynamic_cast<ArtifactFilterOperation*>(m1->getOperation()));
    for (const auto& f : mine->getFilters())
        QCOMPARE(f.samplingRate, 20000.0);

    // Spike removal is not set on this record, and applying it has to take the filters off both
    // models again. With the view flag off, the count of view requests stays at one.
    auto off = QSharedPointer<TavoSettings>::create();
    off->setNeedToAddView(false);
    antenna1.onNewSettingsReceived(off);
    QVERIFY(!m0->getOperation());
    QVERIFY(!m1->getOperation());
    QCOMPARE(views.count(), 1);
}

void TestHeadstageDevices::antennaInvalidationUnpairs()
{
    TavoDevice antenna1(1, Antenna1);
    auto mine = QSharedPointer<TavoSettings>::create();
    mine->setNeedToAddView(false);
    // 42 is a marker that differs from the 110 of a fresh record, so the check at the end can tell
    // a replaced record from one that was kept.
    mine->setMaxCurrent(42.0);
    antenna1.onNewSettingsReceived(mine);
    QSignalSpy unpair(&antenna1, &TavoDevice::sendUnpairCommand);

    antenna1.onInvalidateSettingReceived(0, Antenna2);
    QCOMPARE(unpair.count(), 0);
    QCOMPARE(antenna1.getSettingsList().at(0), QSharedPointer<SignalSettings>(mine));

    antenna1.onInvalidateSettingReceived(0, Antenna1);
    QCOMPARE(unpair.count(), 1);
    QCOMPARE(unpair.at(0).at(0).value<ConsoleDeviceIdentifier>(), Antenna1);
    // The old record is still held by this test, so its address cannot be reused for the new one,
    // and the pointer comparison really proves that a new record was made.
    auto fresh = qSharedPointerDynamicCast<TavoSettings>(antenna1.getSettingsList().at(0));
    QVERIFY(fresh && fresh != mine);
    QCOMPARE(fresh->getMaxCurrent(), 110.0);
    QCOMPARE(fresh->getPairingChannel(), 100);
}

void TestHeadstageDevices::antennaRemovalRuleAndOutsideSeries()
{
    TavoDevice device(1, Antenna2);
    // With no points to keep, a removal covers everything collected so far, which is why the
    // signal below is expected to carry the full 301.
    device.getDataPingPong()->setPointsToKeep(0);
    auto m0 = seriesModel(Antenna2, 1);
    auto outside = seriesModel(Antenna2, 9); // a series the batch does not have
    device.addDataModel(m0);
    device.addDataModel(outside);
    QSignalSpy removal(&device, &TavoDevice::removeData);

    // Series 1 alone is filled, with 300 points. The following batch adds one more to the same
    // series, so the count goes from 300, where nothing is removed, to 301, where all are. The
    // model asking for series 9 of a batch holding 0 to 4 must be passed over without reading
    // beyond the end.
    Batch b(5);
    for (int i = 0; i < 300; ++i)
        b[1].append(QPointF(i * 0.001, 1.0));
    device.addNewDataPts(b);
    QCOMPARE(removal.count(), 0); // 300 is not above the threshold
    device.addNewDataPts(Batch{{}, {QPointF(0.5, 1.0)}, {}, {}, {}});
    QCOMPARE(removal.count(), 1);
    QCOMPARE(removal.at(0).at(0).toInt(), 301);
    QCOMPARE(outside->getNewPointCount(), 0);
}

void TestHeadstageDevices::antennaTakesAnalogInStart_data()
{
    QTest::addColumn<bool>("analogInFirst");
    // The antenna has to learn the inputs' start time whichever device is created first, so the
    // connection must be made from both sides.
    QTest::newRow("analog inputs announced first") << true;
    QTest::newRow("antenna announced first") << false;
}

void TestHeadstageDevices::antennaTakesAnalogInStart()
{
    QFETCH(bool, analogInFirst);

    TestModel consoleModel;
    if (analogInFirst)
        consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
    consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
    if (!analogInFirst)
        consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
    const auto antenna = consoleModel.getAntennaDevices().at(0);
    const auto ain = consoleModel.getAnalogInDevice();
    QVERIFY(antenna && ain);
    auto led = seriesModel(Antenna1, 0);
    antenna->addDataModel(led);

    // The inputs' first frame arrived 1 ms before the headstage's (both stamped on arrival on
    // one clock): the headstage's first sample is placed 1 ms after their time 0.
    const qint64 inputsArrival = 7000000000;
    emit ain->getReceiver()->sendFirstFrameArrival(inputsArrival);
    RadioStreamOptions o;
    o.packetCount = 60;
    QVector<UsbCommFrame> frames = radioFrames(makeRadioStream(o));
    // Every frame gets the same stamp, 1000 µs after the inputs' arrival, so the expected offset
    // is 1000 µs, or 0.001 s, whichever frame the receiver takes its start from.
    for (UsbCommFrame& f : frames)
        f.arrivalUs = inputsArrival + 1000;
    // The spy is set up before the frames are fed, because the flush comes from work on the
    // device's thread and could otherwise be missed.
    QSignalSpy flushed(antenna.data(), &TavoDevice::sendFlushReceived);
    feedQueued(antenna->getReceiver(), frames);
    QVERIFY(flushed.wait(5000));
    // 60 packets give 180 points, three per packet. The count is polled because the last points
    // may reach the model after the flush has been seen. It also has to hold before the first
    // point is read, since an empty container has none.
    QTRY_COMPARE(led->getNewPointCount(), 180);
    const double first = led->getData()->constBegin()->key;
    QVERIFY2(qAbs(first - 0.001) < 1e-9, qPrintable(QString::number(first, 'f', 7)));
}

void TestHeadstageDevices::antennaResetRelayed()
{
    TestModel consoleModel;
    consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
    QSignalSpy resets(&consoleModel, &AbstractConsoleModel::resetAllUSBMsg);
    consoleModel.getAntennaDevices().at(0)->resetAcquisition();
    // The reset is polled for, as the relay to the console may need the event loop to run first.
    QTRY_COMPARE(resets.count(), 1);
}

void TestHeadstageDevices::antennaDestroyedMidBatch()
{
    auto device = QSharedPointer<TavoDevice>::create(1, Antenna1);
    auto led = seriesModel(Antenna1, 0);
    device->addDataModel(led);
    RadioStreamOptions o;
    // At the three points per packet seen in the analog input test above, this is about 120000
    // points. The wait below ends just above 6000, so most of the stream is still to come when the
    // device is destroyed.
    o.packetCount = 40000; // paced, about eight seconds of output
    feedQueued(device->getReceiver(), radioFrames(makeRadioStream(o), false));
    // Once the paced batches are under way, the device goes.
    QTRY_VERIFY_WITH_TIMEOUT(led->getNewPointCount() > 3 * 2000, 10000);
    QElapsedTimer clock;
    clock.start();
    // This drops the test's reference and runs the destructor here while the device's thread is
    // busy. The clock starts just before it, so only the destruction is timed. The model outlives
    // the device because the test holds its own pointer.
    device.reset();
    // Far less than the seconds of paced output still queued.
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
}

void TestHeadstageDevices::intanChannelOrder()
{
    // Electrodes 8 to 15 come first in the buffer and 0 to 7 after them: 2 becomes channel 10, 9
    // becomes 1 and 12 becomes 4. The result is sorted by channel, not kept in the order of the
    // electrodes, which gives 1, 4, 10.
    QCOMPARE(IntanDevice::bufferChannelOrder({2, 9, 12}), QList<int>({1, 4, 10}));
    QCOMPARE(IntanDevice::bufferChannelOrder({0, 1, 2, 3, 4, 5, 6, 7}), QList<int>({8, 9, 10, 11, 12, 13, 14, 15}));

    IntanDevice device(1);
    auto settings = QSharedPointer<IntanSettings>::create();
    settings->setElectrodes({2, 9, 12});
    settings->setNeedToAddView(false);
    device.onNewSettingsReceived(settings);
    // The active electrodes change some time after the record is accepted, so the test waits for
    // them before sending a batch that depends on the channel order.
    QTRY_COMPARE(device.getActiveElectrodes(), QList<int>({2, 9, 12}));
    QCOMPARE(device.getDecoder()->getElectrodes(), QList<int>({2, 9, 12}));

    QList<QSharedPointer<DataModel>> models;
    for (int i = 0; i < 3; ++i)
    {
        models << seriesModel(Hdmi, i == 1 ? -1 : 7); // the own index does not pick the series
        device.addDataModel(models.last());
    }
    // All 16 buffer channels are sent and models are matched by the order in which they were
    // added: the first gets channel 1, the third channel 10. The middle model still takes up its
    // place, so channel 4 goes to nobody rather than to the third model.
    device.addNewDataPts(markedBatch(16));
    QCOMPARE(models[0]->getData()->constBegin()->value, 1.0);
    QCOMPARE(models[1]->getNewPointCount(), 0); // a model without a series index gets nothing
    QCOMPARE(models[2]->getData()->constBegin()->value, 10.0);
}

void TestHeadstageDevices::intanBatchDroppedOnMismatch()
{
    IntanDevice device(1);
    auto settings = QSharedPointer<IntanSettings>::create();
    settings->setElectrodes({0, 1, 2, 3});
    settings->setNeedToAddView(false);
    device.onNewSettingsReceived(settings);
    // Without this wait the batch could be dropped because the electrodes are not active yet, and
    // the mismatch of four electrodes against three models would go untested.
    QTRY_COMPARE(device.getActiveElectrodes().size(), 4);
    device.getDataPingPong()->setPointsToKeep(0);
    device.getDataPingPong()->setMinPointsToSave(0);
    QList<QSharedPointer<DataModel>> models;
    for (int i = 0; i < 3; ++i)
    {
        models << seriesModel(Hdmi, i);
        device.addDataModel(models.last());
    }
    QSignalSpy removal(&device, &IntanDevice::removeData);
    // With one model missing, the whole batch is dropped: even the three models that could be
    // matched get nothing, and no removal is signalled.
    device.addNewDataPts(markedBatch(16));
    for (const auto& m : models)
        QCOMPARE(m->getNewPointCount(), 0);
    QCOMPARE(removal.count(), 0);
}

void TestHeadstageDevices::intanSettingsRefused_data()
{
    QTest::addColumn<QList<int>>("electrodes");
    QTest::addColumn<int>("channelIndex");

    // Each row breaks one rule and is otherwise valid: at least one electrode, electrodes from 0
    // to 15, no electrode twice, and a channel index the device has. Here the device has one
    // channel, so index 5 is out of range.
    QTest::newRow("no electrode") << QList<int>() << 0;
    QTest::newRow("electrode 16") << QList<int>({1, 16}) << 0;
    QTest::newRow("electrode twice") << QList<int>({3, 3}) << 0;
    QTest::newRow("channel outside the headstage") << QList<int>({3}) << 5;
}

void TestHeadstageDevices::intanSettingsRefused()
{
    QFETCH(QList<int>, electrodes);
    QFETCH(int, channelIndex);

    IntanDevice device(1);
    // The list holds shared pointers, so comparing it later shows that the same record objects are
    // still in place, not just equal values.
    const auto before = device.getSettingsList();
    auto settings = QSharedPointer<IntanSettings>::create();
    settings->setElectrodes(electrodes);
    settings->setChannelIndex(channelIndex);
    QSignalSpy views(&device, &AbstractConsoleDevice::sendNewSignalSettingsToCreateChannelView);
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression("refused"));
    device.onNewSettingsReceived(settings);
    QCOMPARE(device.getSettingsList(), before);
    QCOMPARE(views.count(), 0);
    // An accepted record reaches the active electrodes and the decoder with a delay. Checking at
    // once would pass even if the refused record had been sent on, so the event loop gets 50 ms to
    // deliver it.
    QTest::qWait(50);
    QVERIFY(device.getActiveElectrodes().isEmpty());
    QVERIFY(device.getDecoder()->getElectrodes().isEmpty());
}

void TestHeadstageDevices::intanRateFromFirstFilter()
{
    IntanDevice device(1);
    const auto receiver = device.getReceiver();
    auto settings = QSharedPointer<IntanSettings>::create();
    settings->setNeedToAddView(false);
    settings->setFiltersSamplingRate(20000);
    device.onNewSettingsReceived(settings);
    // No electrodes were set, so the record's default of eight applies. Their arrival is the sign
    // that the record has been handed on.
    QTRY_COMPARE(device.getActiveElectrodes().size(), 8);
    // The rate reached the receiver on its thread; read it there.
    const auto rate = QSharedPointer<std::atomic<double>>::create(0.0);
    const auto readRate = [rate, receiver] { rate->store(receiver->getSamplingRate()); };
    handOver::callBlocking(receiver.data(), readRate);
    QCOMPARE(rate->load(), 20000.0);

    // No filter: the record is kept, the rate stays.
    auto bare = QSharedPointer<IntanSettings>::create();
    bare->setNeedToAddView(false);
    bare->setFilters({});
    // The single electrode gives the test something to wait for. Once it is active the bare record
    // has been handled, so reading 20000 again means the rate was left alone and not merely that
    // the update is still on its way.
    bare->setElectrodes({4});
    device.onNewSettingsReceived(bare);
    QCOMPARE(device.getSettingsList().at(0), QSharedPointer<SignalSettings>(bare));
    QTRY_COMPARE(device.getActiveElectrodes(), QList<int>({4}));
    handOver::callBlocking(receiver.data(), readRate);
    QCOMPARE(rate->load(), 20000.0);
}

void TestHeadstageDevices::intanResetChannelSettingsRebuilds()
{
    IntanDevice device(2);
    device.setNbOfChannels(4);
    device.resetChannelSettings();
    QCOMPARE(device.getSettingsList().size(), 4);
    // A second reset must still give four records: the list is rebuilt, not added to. With zero
    // channels, the reset leaves both the settings and the available channels empty.
    device.resetChannelSettings();
    QCOMPARE(device.getSettingsList().size(), 4);
    device.setNbOfChannels(0);
    device.resetChannelSettings();
    QVERIFY(device.getSettingsList().isEmpty());
    QVERIFY(device.getAvailableChannels().isEmpty());
}

void TestHeadstageDevices::intanStreamEndToEnd()
{
    TestModel consoleModel;
    consoleModel.addConsoleDevice(blockReply(AbstractConsoleModel::IntanBlock, 1));
    const auto device = consoleModel.getIntanDevice();
    QVERIFY(device);
    QVERIFY(device->getThread()->isRunning());
    auto settings = QSharedPointer<IntanSettings>::create();
    settings->setNeedToAddView(false);
    settings->setElectrodes({0, 9});
    settings->setFiltersSamplingRate(20000);
    // Settings and models are sent through the console model's signals rather than to the device
    // directly, so this also tests the connections made when the device was added.
    emit consoleModel.sendNewSignalSettingsToDevices(settings);
    QList<QSharedPointer<DataModel>> models{seriesModel(Hdmi, 0), seriesModel(Hdmi, 1)};
    for (const auto& m : models)
        emit consoleModel.sendDataModelToDevice(m);
    QSignalSpy flushed(&consoleModel, &AbstractConsoleModel::flushReceived);

    // The acquisition is reset before the first frame is queued, so the stream starts from a clean
    // state and its times count from 0.
    device->resetAcquisition();
    feedQueued(device->getReceiver(), toFrames(intanStream(2, 200, 1000, 400.0), true));
    QVERIFY(flushed.wait(5000));
    // Model 0 has buffer channel 1 (electrode 9), model 1 channel 8 (electrode 0).
    QTRY_COMPARE(models[0]->getNewPointCount(), 200 * 8);
    QCOMPARE(models[1]->getNewPointCount(), 200 * 8);
    // The first values of the two channels differ, 0.0195 for channel 1 and 0 for channel 8, so
    // swapped channels would be noticed.
    QCOMPARE(models[0]->getData()->constBegin()->value, 100 * 0.000195);
    QCOMPARE(models[1]->getData()->constBegin()->value, 0.0);
    auto last = models[1]->getData()->constEnd() - 1;
    // The last of 200 frames starts at 199 × 400 = 79600 µs, and its eighth sample lies 7 × 50 =
    // 350 µs later, at 0.07995 s. The 50 µs step is one period at the 20000 Hz set above, and
    // eight steps fill the 400 µs between frames.
    QVERIFY(qAbs(last->key - (199 * 400 + 7 * 50) * 1e-6) < 1e-9);
}

// An application without a GUI is enough: the tests need its event loop for queued signals and
// timed waits, but create no widget.
QTEST_GUILESS_MAIN(TestHeadstageDevices)
#include "test_headstagedevices.moc"
