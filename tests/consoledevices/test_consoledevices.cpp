// Console devices and the console model: the device factory, channel records and trigger
// sources, the removal rule, lock-in bookkeeping, and generated streams through the real
// receivers on their threads.
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include "consoledevices/AbstractConsoleModel.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/OutputDevices.h"
#include "consoledevices/StreamingDevices.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TTLSettings.h"
#include "realtime/InterleavedOperation.h"
#include "realtime/SequentialOperation.h"
#include "tests/acq/AcqPacketBuilder.h"
#include "tests/consoledevices/DeviceFixtures.h"
#include "usb/DataModel.h"
#include "usb/DataPingPong.h"
#include "usb/DataUSBStreamReceiver.h"
#include "tests/support/EnableDiagnostics.h"
#include "tests/support/ConsoleReplies.h"

using namespace nsConsoleDevices;
using Batch = QVector<QVector<QPointF>>;

namespace
{
// `count` points on one series at 1/rate s apart, starting at `t0`, inside a batch of 13.
Batch batchOf(int count, double t0, double rate, int series = 8)
{
    // Thirteen series match the batches these tests build by hand. The default series 8 is the one
    // most models here are bound to, and the other twelve stay empty. For t0 = 0 and rate 1000 the
    // keys run 0, 0.001, 0.002 and so on.
    Batch b(13);
    b[series].reserve(count);
    for (int i = 0; i < count; ++i)
        b[series].append(QPointF(t0 + i / rate, 1.0));
    return b;
}

// The record is valid but asks for no view, so applying it leaves the view signal quiet.
// modelLookups turns the view request back on to test the relay.
QSharedPointer<AInSettings> validAIn(int channel)
{
    auto s = QSharedPointer<AInSettings>::create();
    s->setChannelIndex(channel);
    s->setIsValid(true);
    s->setNeedToAddView(false);
    return s;
}

// Frames of stream `streamId` whose analog channel c carries the count 1000 × (c + 1).
QVector<UsbCommFrame> frames(int frameCount, int streamId, int channels)
{
    QVector<UsbCommFrame> out;
    // The timestamp runs on through every frame instead of restarting, so a receiver sees one
    // continuous stream.
    quint64 t = 1000;
    // Each packet carries 16 words shared by the channels: 4 channels give 4 samples each, 2
    // channels give 8. Twenty frames of 16 packets are then 1280 samples per channel with 4
    // channels.
    const int samples = 16 / channels;
    for (int f = 0; f < frameCount; ++f)
    {
        QVector<QVector<quint8>> packets;
        for (int p = 0; p < 16; ++p, t += 330)
        {
            AcqPacket packet;
            packet.streamId = quint8(streamId);
            packet.timestamp = t;
            // The words are interleaved, all channels of one sample before the next sample. With 4
            // channels, word 5 is sample 1 of channel 1 and carries 2000.
            for (int s = 0; s < samples; ++s)
                for (int c = 0; c < channels; ++c)
                    packet.words[s * channels + c] = quint16(1000 * (c + 1));
            packets << packet.bytes();
        }
        out << makeFrame(packets);
    }
    return out;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the one it is named after. There is no shared setup: each test builds its own model or
// devices, so none depends on another having run.
class TestConsoleDevices : public QObject
{
    Q_OBJECT

private slots:
    void modelBuildsDevicesFromReplies();
    void modelLookups();
    void digitalLinesAndTriggerSources();
    void recordsOfOtherKindsOrOutsideIgnored();
    void isDataSourceFor_data();
    void isDataSourceFor();
    void analogInRemovalRule();
    void analogInReferenceTraces();
    void hdmiRemovalKeepsHistoryBounded();
    void lastValidChannelRestoresRate();
    void lockinCarrierReleased();
    void analogInStreamEndToEnd();
    void hdmiStreamKeepsItsOwnPackets();
    void destroyedMidStream();
};

// Walks one model through a growing sequence of block replies. The sizes and positions checked
// later count the devices added earlier, so moving a reply changes the expected numbers below it.
void TestConsoleDevices::modelBuildsDevicesFromReplies()
{
    TestModel m;
    // Both replies name the analog input block and differ in the count. A count of 1 gives the
    // HDMI device, with two settings records, and a count of 4 gives the analog inputs.
    m.addConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 1));
    m.addConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
    QCOMPARE(m.getConsoleDevices().size(), 2);
    auto hdmi = qSharedPointerDynamicCast<HDMIDevice>(m.getConsoleDevices().at(0));
    QVERIFY(hdmi);
    QCOMPARE(hdmi->getDeviceIdentifier(), Hdmi);
    QCOMPARE(hdmi->getSettingsList().size(), 2);
    QCOMPARE(hdmi->getName(), QStringLiteral("HDMI"));
    auto ain = m.getAnalogInDevice();
    QVERIFY(ain);
    QCOMPARE(ain->getSettingsList().size(), 4);
    // The typed getter must return the very object in the device list, not a second device;
    // comparing shared pointers compares the addresses.
    QCOMPARE(m.getConsoleDevices().at(1), qSharedPointerCast<AbstractConsoleDevice>(ain));
    QVERIFY(!m.getIntanDevice()); // the identifier-1 device is an HDMI port

    // Antennas: 4, then 5; a third block is refused (a console has two).
    m.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
    m.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
    // The expected warning has to be registered before the call that emits it. Qt Test also fails
    // the test if the message does not come, so this line checks that the refusal is reported.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("third antenna block")));
    m.addConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1));
    QCOMPARE(m.getConsoleDevices().size(), 4);
    // Antennas take their identifier from the order of arrival, as the two replies are identical.
    QCOMPARE(m.getConsoleDevices().at(2)->getDeviceIdentifier(), Antenna1);
    QCOMPARE(m.getConsoleDevices().at(3)->getDeviceIdentifier(), Antenna2);
    QCOMPARE(m.getConsoleDevice(Antenna2), m.getConsoleDevices().at(3));
    QCOMPARE(m.getAntennaDevices().at(1)->getName(), QStringLiteral("Antenna 2"));

    // Unknown type, no channel, more analog inputs than the buffer map holds, short reply.
    m.addConsoleDevice(blockReply(14, 2));
    m.addConsoleDevice(blockReply(AbstractConsoleModel::DigitalIOBlock, 0));
    m.addConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 0));
    m.addConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 5));
    // Three bytes are too few for a block reply, and it must be dropped like the four before it.
    m.addConsoleDevice({0x13, 0x00, 12});
    QCOMPARE(m.getConsoleDevices().size(), 4);

    m.addConsoleDevice(blockReply(AbstractConsoleModel::DigitalIOBlock, 4));
    m.addConsoleDevice(blockReply(AbstractConsoleModel::AnalogOutBlock, 4));
    m.addConsoleDevice(blockReply(AbstractConsoleModel::IntanBlock, 8));
    QVERIFY(m.getDigitalIODevice());
    QVERIFY(qSharedPointerDynamicCast<AnalogOutDevice>(m.getConsoleDevice(AnalogOut)));
    // Four devices were there before, and the digital, analog output and Intan blocks add three.
    // The refused replies left no empty entries behind.
    QCOMPARE(m.getConsoleDevices().size(), 7);
}

// Looks things up on an empty model, then outside a device's range, and last sends records through
// the model's own signals instead of calling the devices.
void TestConsoleDevices::modelLookups()
{
    TestModel m;
    // The antenna list has two slots even with no antenna present, so a caller must test the
    // pointer and not the size.
    const auto none = m.getAntennaDevices();
    QCOMPARE(none.size(), 2);
    QVERIFY(!none.at(0) && !none.at(1));
    QVERIFY(m.getTriggerSources().isEmpty());

    m.addConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
    QRegularExpression problem(QStringLiteral(" Problem: index >= settingsList.length\\(\\)"));
    // An ignored message is used up by one occurrence, hence a registration before each failing
    // lookup. Index 4 is the first past four channels, -1 lies below them, and the digital block
    // does not exist here; all three end in a null result with the same debug text.
    QTest::ignoreMessage(QtDebugMsg, problem);
    QVERIFY(!m.getSettingsForDeviceIdentifierAtIndex(AnalogIn, 4));
    QTest::ignoreMessage(QtDebugMsg, problem);
    QVERIFY(!m.getSettingsForDeviceIdentifierAtIndex(AnalogIn, -1));
    QTest::ignoreMessage(QtDebugMsg, problem);
    QVERIFY(!m.getSettingsForDeviceIdentifierAtIndex(DigitalIO, 0));
    QVERIFY(m.getSettingsForDeviceIdentifierAtIndex(AnalogIn, 3));

    // Records reach the devices through the model; a record asking for a view is relayed.
    QSignalSpy view(&m, &AbstractConsoleModel::sendNewSignalSettingsToCreateChannelView);
    auto s = validAIn(2);
    s->setNeedToAddView(true);
    // The results are read right after the emit with no event loop in between, so the model must
    // reach its devices synchronously.
    emit m.sendNewSignalSettingsToDevices(s);
    QCOMPARE(view.size(), 1);
    QCOMPARE(m.getValidSettings().size(), 1);
    // The channel comes first and the identifier second. The same channel number exists on several
    // devices, so the identifier decides which one drops its record.
    emit m.sendInvalidataSetting(2, AnalogIn);
    QVERIFY(m.getValidSettings().isEmpty());
}

// Follows two properties of a digital line that change separately: whether it can serve as a
// trigger source and whether it is free for a new channel.
void TestConsoleDevices::digitalLinesAndTriggerSources()
{
    DigitalIODevice device(4);
    const QMap<int, bool> allTrue{{0, true}, {1, true}, {2, true}, {3, true}};
    // Mode 4 and source 9 are compared as plain numbers next to their names, because a fresh
    // record must have number and name agree.
    for (const auto& s : device.getSettingsList())
    {
        auto ttl = qSharedPointerDynamicCast<TTLSettings>(s);
        QVERIFY(ttl);
        QCOMPARE(int(ttl->getMode()), 4);
        QCOMPARE(ttl->getModeName(), QStringLiteral("Input"));
        QCOMPARE(int(ttl->getTriggerSource()), 9);
        QCOMPARE(ttl->getTriggerSourceName(), QStringLiteral("Manual"));
        QVERIFY(ttl->isInput());
    }
    QCOMPARE(device.getTriggerSourceChannels(), allTrue);
    QCOMPARE(device.getAvailableChannels(), allTrue);

    QSignalSpy view(&device, &AbstractConsoleDevice::sendNewSignalSettingsToCreateChannelView);
    // This record keeps its default view request, and it accounts for the single view signal
    // counted below. The input record switches the request off.
    auto pulses = QSharedPointer<TTLSettings>::create();
    pulses->setChannelIndex(1);
    pulses->setMode(SquareMode);
    pulses->setModeName(QStringLiteral("Square"));
    pulses->setIsValid(true);
    device.onNewSettingsReceived(pulses);
    auto input = QSharedPointer<TTLSettings>::create();
    input->setChannelIndex(2);
    input->setModeName(QStringLiteral("Input"));
    input->setIsValid(true);
    input->setNeedToAddView(false);
    device.onNewSettingsReceived(input);
    QCOMPARE(view.size(), 1); // the input line asked for no view

    QCOMPARE(device.getTriggerSourceChannels(), (QMap<int, bool>{{0, true}, {1, false}, {2, true}, {3, true}}));
    QCOMPARE(device.getAvailableChannels(), (QMap<int, bool>{{0, true}, {1, false}, {2, false}, {3, true}}));

    device.onInvalidateSettingReceived(1, AnalogOut); // another device's channel
    QCOMPARE(device.getTriggerSourceChannels().value(1), false);
    // With the right identifier the line returns to its fresh state in both maps.
    device.onInvalidateSettingReceived(1, DigitalIO);
    QCOMPARE(device.getTriggerSourceChannels(), allTrue);
    QCOMPARE(device.getAvailableChannels().value(1), true);
}

// The devices get records of the wrong kind and indices out of range. The records are marked
// valid, so validity cannot be the reason they are dropped.
void TestConsoleDevices::recordsOfOtherKindsOrOutsideIgnored()
{
    DigitalIODevice digital(4);
    AnalogOutDevice analog(4);
    QSignalSpy digitalView(&digital, &AbstractConsoleDevice::sendNewSignalSettingsToCreateChannelView);
    QSignalSpy analogView(&analog, &AbstractConsoleDevice::sendNewSignalSettingsToCreateChannelView);
    // The lists hold shared pointers, so the comparison at the end fails even if a record was
    // merely replaced by an equal one.
    const auto digitalBefore = digital.getSettingsList();
    const auto analogBefore = analog.getSettingsList();

    auto aout = QSharedPointer<AOutSettings>::create();
    aout->setIsValid(true);
    digital.onNewSettingsReceived(aout);
    auto ttl = QSharedPointer<TTLSettings>::create();
    ttl->setIsValid(true);
    analog.onNewSettingsReceived(ttl);
    // Indices outside the device: from a record, an invalidation, an edit request.
    auto outside = QSharedPointer<AOutSettings>::create();
    // Index 7 is above the four channels and -1 below them. The invalidations use 4, the first
    // index past the end, to catch a check that is off by one.
    outside->setChannelIndex(7);
    outside->setIsValid(true);
    analog.onNewSettingsReceived(outside);
    outside->setChannelIndex(-1);
    analog.onNewSettingsReceived(outside);
    analog.onInvalidateSettingReceived(4, AnalogOut);
    analog.onInvalidateSettingReceived(-1, AnalogOut);
    QVERIFY(!analog.createEditSettingWidget(9));

    QCOMPARE(digital.getSettingsList(), digitalBefore);
    QCOMPARE(analog.getSettingsList(), analogBefore);
    // Adding the two counts covers both devices, since neither can be negative.
    QCOMPARE(digitalView.size() + analogView.size(), 0);
    // Fresh analog outputs start with the manual trigger.
    QCOMPARE(int(qSharedPointerDynamicCast<AOutSettings>(analogBefore.at(2))->getTriggerSource()), 9);

    // Nor do the non-streaming devices take data.
    auto m = seriesModel(0, 8);
    // Series 8 is filled in the batch and the model asks for it, so a count of zero shows that the
    // digital device itself passes nothing on.
    digital.addDataModel(m);
    digital.addNewDataPts(batchOf(10, 0, 1000));
    QCOMPARE(m->getNewPointCount(), 0);
}

// Each row gives a model's device identifier and one digit per device, 1 where that device must
// feed the model. Digital and analog output traces come from the analog inputs, so rows 0, 2 and 3
// share one pattern. Identifier 1 belongs to both HDMI and Intan and is the one row with two
// digits set.
void TestConsoleDevices::isDataSourceFor_data()
{
    QTest::addColumn<int>("identifier");
    QTest::addColumn<QString>("sources"); // digital, analog out, analog in, hdmi, antenna 1, antenna 2, intan
    QTest::newRow("digital trace (0)") << 0 << "0010000";
    QTest::newRow("HDMI or Intan (1)") << 1 << "0001001";
    QTest::newRow("analog output trace (2)") << 2 << "0010000";
    QTest::newRow("analog input (3)") << 3 << "0010000";
    QTest::newRow("antenna 1 (4)") << 4 << "0000100";
    QTest::newRow("antenna 2 (5)") << 5 << "0000010";
}

void TestConsoleDevices::isDataSourceFor()
{
    QFETCH(int, identifier);
    QFETCH(QString, sources);
    DigitalIODevice d(4);
    AnalogOutDevice ao(4);
    AnalogInDevice ai(4);
    HDMIDevice hdmi(2);
    TavoDevice a1(1, Antenna1);
    TavoDevice a2(1, Antenna2);
    IntanDevice intan(8);
    // The order of this list must match the digits in the sources column; swapping two devices
    // here would misread each row.
    const QList<AbstractConsoleDevice*> devices{&d, &ao, &ai, &hdmi, &a1, &a2, &intan};
    QString got;
    for (AbstractConsoleDevice* device : devices)
        got += device->isDataSourceFor(seriesModel(identifier, 8)) ? '1' : '0';
    QCOMPARE(got, sources);
}

// Old points are removed in lumps: the device keeps a set number and waits until a minimum excess
// has built up. Both numbers start at defaults and change with the acquisition rate once a valid
// channel is applied.
void TestConsoleDevices::analogInRemovalRule()
{
    AnalogInDevice device(4);
    QCOMPARE(device.getDataPingPong()->getMinPointsToSave(), 300);
    QCOMPARE(device.getDataPingPong()->getPointsToKeep(), 700000);
    QSignalSpy removals(&device, &AnalogInDevice::removeData);
    device.addNewDataPts(batchOf(10, 0, 12166)); // no model: nothing
    QCOMPARE(removals.size(), 0);

    device.onNewSettingsReceived(validAIn(0)); // applies 12166 Hz
    QCOMPARE(device.getDataPingPong()->getMinPointsToSave(), 364);
    // 729960 is 60 × 12166, one minute of samples. The rate test further down gets 60000 for 1000
    // Hz in the same way.
    QCOMPARE(device.getDataPingPong()->getPointsToKeep(), 729960);

    auto m = seriesModel(AnalogIn, 8);
    device.addDataModel(m);
    device.addDataModel(seriesModel(Hdmi, 8)); // not from this stream
    QCOMPARE(device.getDataModels().size(), 1);
    // 363 points over the number kept is one short of the minimum of 364, so nothing goes. The
    // next point makes the excess 364, and the whole excess is removed at once. Reaching the
    // minimum is enough here, whereas the HDMI test below expects an excess of exactly 300 to
    // stay.
    device.addNewDataPts(batchOf(729960 + 363, 0, 12166));
    QCOMPARE(removals.size(), 0);
    // The first batch ends near 60.03 s, so a point at 100 s is a new one at the end and not a
    // second value at an old time.
    device.addNewDataPts(batchOf(1, 100, 12166));
    QCOMPARE(removals.size(), 1);
    QCOMPARE(removals.first().first().toInt(), 364);

    // A model whose series is not in the batch gets nothing and breaks nothing.
    auto far = seriesModel(AnalogIn, 40);
    device.addDataModel(far);
    device.addNewDataPts(batchOf(5, 200, 12166));
    QCOMPARE(far->getNewPointCount(), 0);
}

// Traces computed against an output line: the input's own samples are the data, the line is the
// on/off reference. Inputs below 1 V, so that taking the input as the on/off state would leave
// the interleaved trace empty.
void TestConsoleDevices::analogInReferenceTraces()
{
    // The valid record comes first so that the device is set to 12166 Hz, the spacing of the
    // points built below.
    AnalogInDevice device(4);
    device.onNewSettingsReceived(validAIn(0));
    constexpr int input = 8;  // AIn-1
    constexpr int line = 0;   // a digital line
    // The model gets its kind, reference and operation before it joins the device, so it is
    // complete when data arrives. Kind 4 goes with the interleaved operation and kind 2 with the
    // sequential one.
    const auto traceOf = [&device](int kind, RealTimeOperation* operation) {
        auto m = seriesModel(AnalogIn, input);
        m->setGraphType(kind);
        m->setReferenceIndex(line);
        m->setOperation(operation);
        device.addDataModel(m);
        return m;
    };
    const auto interleaved = traceOf(4, new InterleavedOperation);
    const auto sequential = traceOf(2, new SequentialOperation);

    // t0 off, t1..t5 on, t6 and t7 off.
    const QVector<double> y{0.05, 0.1, 0.2, 0.3, 0.7, 0.9, 0.4, 0.6};
    const QVector<double> on{0, 1, 1, 1, 1, 1, 0, 0};
    Batch batch(13);
    for (int i = 0; i < y.size(); ++i) {
        // Input and line share the same times, so point i of one matches point i of the other,
        // which both checks rely on.
        const double t = 0.5 + i / 12166.0;
        batch[input].append(QPointF(t, y.at(i)));
        batch[line].append(QPointF(t, on.at(i)));
    }
    device.addNewDataPts(batch);

    // Copies the stored points in container order so that they can be compared by index.
    const auto points = [](const QSharedPointer<DataModel>& m) {
        QVector<QPointF> out;
        for (auto it = m->getData()->constBegin(); it != m->getData()->constEnd(); ++it)
            out << QPointF(it->key, it->value);
        return out;
    };
    const QVector<QPointF> mean = points(interleaved);
    // The single on period gives a single point. Its five samples are 0.1, 0.2, 0.3, 0.7 and 0.9;
    // the first and last are left out, and the mean of the middle three is 0.4, placed at t3, the
    // middle of the period.
    QCOMPARE(mean.size(), 1);
    QCOMPARE(mean.first().x(), batch[line].at(3).x());
    QCOMPARE(mean.first().y(), (0.2 + 0.3 + 0.7) / 3);

    // The sequential trace keeps the output's times: one point per line point, line × input.
    const QVector<QPointF> product = points(sequential);
    // The expected values are 0, 0.1, 0.2, 0.3, 0.7, 0.9, 0, 0. QCOMPARE on doubles is relative,
    // so the zeros must be exact and the off samples must really be multiplied out.
    QCOMPARE(product.size(), y.size());
    for (int i = 0; i < y.size(); ++i) {
        QCOMPARE(product.at(i).x(), batch[line].at(i).x());
        QCOMPARE(product.at(i).y(), on.at(i) * y.at(i));
    }
}

// Checks the same kind of removal on the HDMI device at its default settings, with one model that
// reads series 8 and one with series -1 that reads none.
void TestConsoleDevices::hdmiRemovalKeepsHistoryBounded()
{
    HDMIDevice device(2);
    QSignalSpy removals(&device, &HDMIDevice::removeData);
    auto m = seriesModel(Hdmi, 8);
    auto idle = seriesModel(Hdmi, -1);
    device.addDataModel(m);
    device.addDataModel(idle);
    device.addNewDataPts(batchOf(700300, 0, 12166));
    QCOMPARE(removals.size(), 0); // strictly above the threshold only
    QCOMPARE(m->getNewPointCount(), 700300);
    // The total is now 700301, and the 301 points above 700000 go in one removal. The model's own
    // count falls back to 700000, which shows that the points left the model and that the signal
    // did not just announce it.
    device.addNewDataPts(batchOf(1, 100, 12166));
    QCOMPARE(removals.size(), 1);
    QCOMPARE(removals.first().first().toInt(), 301);
    QCOMPARE(m->getNewPointCount(), 700000);
    QCOMPARE(idle->getNewPointCount(), 0);

    // A reset keeps the port's models in its buffer.
    device.resetAcquisition();
    // The count includes the idle model, so a reset must not drop models that hold no data.
    QCOMPARE(device.getDataModels().size(), 2);
}

// The rate belongs to all analog inputs together, so it has to survive until the last valid
// channel is gone. Rate 1000 and code 7 are set to differ from the values restored at the end,
// 12166 and 130.
void TestConsoleDevices::lastValidChannelRestoresRate()
{
    AnalogInDevice device(4);
    const auto global = device.globalSettings().analogIn();
    global->setAcquisitionRate(1000);
    global->setAcquisitionRateCode(7);
    device.onNewSettingsReceived(validAIn(0));
    device.onNewSettingsReceived(validAIn(1));
    QCOMPARE(device.getDataPingPong()->getPointsToKeep(), 60000);
    // Channel 1 is still valid, so the rate stays at 1000.
    device.onInvalidateSettingReceived(0, AnalogIn);
    QCOMPARE(global->getAcquisitionRate(), quint16(1000));
    // Channel 1 exists here, but the identifier names the digital lines. Taking it would remove
    // the last valid channel and restore the rate too early.
    device.onInvalidateSettingReceived(1, DigitalIO); // not ours
    QCOMPARE(device.getValidSettings().size(), 1);
    device.onInvalidateSettingReceived(1, AnalogIn);
    QCOMPARE(global->getAcquisitionRate(), quint16(12166));
    QCOMPARE(global->getAcquisitionRateCode(), quint16(130));
}

// Lock-in entries tie a master channel to a carrier, and one channel's record may hold an entry
// whose master is another channel. The test keeps pointers to the records it sends and reads the
// device's changes through them.
void TestConsoleDevices::lockinCarrierReleased()
{
    AnalogInDevice device(4);
    auto lockin = [](int master, int carrier) {
        auto l = QSharedPointer<LockinSettings>::create();
        l->setMasterChannel(master);
        l->setCarrierChannel(carrier);
        return l;
    };
    // Channel 0 holds an entry demodulated by channel 1 on carrier 2.
    auto first = validAIn(0);
    first->setAcquisitionMode(2);
    auto carrier2 = lockin(1, 2);
    first->setLockinSettings({lockin(0, 1), carrier2});
    device.onNewSettingsReceived(first);
    // The keys are the carriers in use, 1 and 2, and not the masters 0 and 1.
    QCOMPARE(device.getUsedLockins().keys(), (QList<int>{1, 2}));

    // Channel 1 comes back without carrier 2: the entry falls back to no channel.
    auto second = validAIn(1);
    second->setAcquisitionMode(2);
    second->setLockinSettings({lockin(1, 3)});
    device.onNewSettingsReceived(second);
    // Only the kept pointer shows this: the device must change the entry inside channel 0's
    // record, as channel 1's new record does not contain it.
    QCOMPARE(carrier2->getMasterChannel(), -1);

    // Invalidating a lock-in channel empties the list of whoever still holds its record.
    device.onInvalidateSettingReceived(0, AnalogIn);
    QVERIFY(first->getLockinSettings().isEmpty());
}

// Sends generated frames through the real receiver and checks the points that reach two models.
// Channel 0 lands in series 8 and channel 1 in series 9.
void TestConsoleDevices::analogInStreamEndToEnd()
{
    AnalogInDevice device(4);
    device.onNewSettingsReceived(validAIn(0));
    auto ch0 = seriesModel(AnalogIn, 8);
    auto ch1 = seriesModel(AnalogIn, 9);
    device.addDataModel(ch0);
    device.addDataModel(ch1);
    // The device must have started its thread and placed the receiver there, otherwise the frames
    // would be handled on the test's own thread and the test would prove little.
    QVERIFY(device.getThread()->isRunning());
    QVERIFY(device.getReceiver()->thread() == device.getThread());

    feedQueued(device.getReceiver(), frames(20, AnalogIn, 4));
    // The points arrive from another thread, so the test polls for up to 5 s while events keep
    // running. The frames hold 1280 samples per channel, well above the count awaited.
    QTRY_VERIFY_WITH_TIMEOUT(ch0->getNewPointCount() >= 121, 5000);
    const double expected0 = qint16(1000) * AnalogInDevice::kVoltsPerCount;
    const double expected1 = qint16(2000) * AnalogInDevice::kVoltsPerCount;
    const auto data0 = ch0->getData();
    const auto data1 = ch1->getData();
    double previous = -1;
    for (auto it = data0->constBegin(); it != data0->constEnd(); ++it)
    {
        // Strict comparison rejects a repeated time as well as a step back; starting from -1 lets
        // the first key be 0.
        QVERIFY(it->key > previous);
        previous = it->key;
    }
    // Channel 1's points differ from channel 0's by exactly the count difference.
    const double v0 = data0->constBegin()->value;
    const double v1 = data1->constBegin()->value;
    // Taking the difference cancels any offset common to both channels. Adding 1.0 to each side is
    // needed because qFuzzyCompare is relative and would be far too strict for values near zero.
    QVERIFY(qFuzzyCompare(1.0 + (v1 - v0), 1.0 + (expected1 - expected0)));
    // The first sample sits at the start of the time base, the next one a sample period on.
    QVERIFY(data0->constBegin()->key >= 0.0);
    QVERIFY(data0->constBegin()->key < 0.01);
}

// Other streams' packets must be dropped by their stream identifier. Feeding the right stream
// afterwards to the same device shows that the earlier silence was the filter and not a receiver
// that had stopped.
void TestConsoleDevices::hdmiStreamKeepsItsOwnPackets()
{
    HDMIDevice device(2);
    auto ch0 = seriesModel(Hdmi, 8);
    device.addDataModel(ch0);
    feedQueued(device.getReceiver(), frames(10, AnalogIn, 2)); // the analog inputs' stream: not ours
    // There is no event to wait for when nothing should arrive, so a fixed time gives a wrong
    // point the chance to show up.
    QTest::qWait(200);
    QCOMPARE(ch0->getNewPointCount(), 0);
    feedQueued(device.getReceiver(), frames(20, Hdmi, 2));
    QTRY_VERIFY_WITH_TIMEOUT(ch0->getNewPointCount() >= 121, 5000);
}

// Destroys the device while its receiver probably still has frames to work through. The pass
// condition is mostly that the loop ends without a crash or a hang; three rounds vary the moment
// at which the thread is caught.
void TestConsoleDevices::destroyedMidStream()
{
    for (int round = 0; round < 3; ++round)
    {
        auto device = QSharedPointer<AnalogInDevice>::create(4);
        auto held = device->getReceiver(); // the console keeps its own copy
        device->addDataModel(seriesModel(AnalogIn, 8));
        // 200 frames are 3200 packets, a load meant to outlast the 5 ms wait before the device
        // goes.
        feedQueued(held, frames(200, AnalogIn, 4));
        QTest::qWait(5);
        device.reset();
        QVERIFY(held);
    }
}

// QTEST_MAIN supplies the application object and event handling that the timed waits and queued
// deliveries depend on. The moc include after it is needed because the Q_OBJECT class is declared
// in this source file.
QTEST_MAIN(TestConsoleDevices)
#include "test_consoledevices.moc"
