#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <cmath>

#include "app/DeviceConstants.h"
#include "console/DAReruzozController.h"
#include "tests/ctrl/fakes/FakeBoxCommunicator.h"
#include "tests/ctrl/fakes/FakeDevices.h"
#include "tests/support/DropFile.h"
#include "tests/support/IntanElectrodes.h"
#include "tests/support/ReplyLog.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/StreamFixture.h"
#include "tests/support/WindowHelpers.h"
#include "lightsource/HDF5LightSourceManager.h"
#include "lightsource/LightChannelConfigurationView.h"
#include "lightsource/LightSourceSettingWidget.h"
#include "lightsource/LightSourceUSBEncoder.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceChannelView.h"
#include "lightsource/LightSourceController.h"
#include "lightsource/LightSourceView.h"
#include "common/constants/ConsoleConstants.h"
#include "lightsource/LightSourceTexts.h"
#include "app/OptogenDeviceController.h"
#include "devices/UsbProperties.h"
#include "console/VORuzurozController.h"
#include "signals/AInSettings.h"

using Bytes = QVector<quint8>;
Q_DECLARE_METATYPE(QList<Bytes>)

namespace {
QExplicitlySharedDataPointer<UsbProperties> newRecord(quint8 address = 7)
{
    UsbProperties::libusb_device_info info;
    info.product = QStringLiteral("Optogen Box");
    info.vendorId = 0x04D8;
    info.productId = 0xF57E;
    info.busNumber = 1;
    info.deviceAddress = address;
    return QExplicitlySharedDataPointer<UsbProperties>(new UsbProperties(info));
}

// A box controller on a scripted box, connected.
struct Rig
{
    explicit Rig(const FakeBoxScript& script)
    {
        record = newRecord();
        box = new FakeBoxCommunicator(script);
        controller.reset(new OptogenDeviceController(record, QSharedPointer<UsbCommunicator>(box)));
        initialized.reset(new QSignalSpy(controller.data(), &AbstractDeviceController::driverInitialized));
        box->connectDevice();
    }
    QExplicitlySharedDataPointer<UsbProperties> record;
    FakeBoxCommunicator* box = nullptr;
    QScopedPointer<OptogenDeviceController> controller;
    QScopedPointer<QSignalSpy> initialized;
};

// Keeps records in the grabbers' shared list for the length of a test.
class ListedRecords
{
public:
    void add(QExplicitlySharedDataPointer<AbstractProperties> record)
    {
        mGrabber.addPropertiesToList(record);
        mRecords.append(record);
    }
    ~ListedRecords()
    {
        for (const auto& record : mRecords)
            mGrabber.removePropertiesFromList(record);
    }

private:
    FakeGrabber mGrabber;
    QList<QExplicitlySharedDataPointer<AbstractProperties>> mRecords;
};

// How a setting reaches a light channel: the tab's Load button, a file dropped on the tab, a
// dialog's Apply, an edit in the channel's dock, or entries typed into the add-channel
// dialog's form and applied.
enum SettingPath
{
    LoadButton,
    DropOnTab,
    DialogApply,
    DockEdit,
    FormEntry
};

// What an overdriven head is asked to do, at its whole limit.
enum OverdriveAsk
{
    ContinuousWave,
    TrainAtHalf,      // a square train at 50 %
    TrainPastHalf,    // at 95 %
    RowsPastHalf,     // complex rows: 95 % at the limit, 50 % at the limit, 95 % at half the limit
    ContinuousRow     // a 10 s continuous complex row at the limit
};

quint32 littleEndian32(const Bytes& w, int at)
{
    return quint32(w.value(at)) | quint32(w.value(at + 1)) << 8 | quint32(w.value(at + 2)) << 16 |
           quint32(w.value(at + 3)) << 24;
}

// Everything wrong in what the box was given for a light channel, judged as the setting forms
// judge: no current past the limit (the head's maximum with overdrive, else half), and an
// overdriven LED never lit continuously, nor above half its maximum for more than half a period.
QStringList overdriveFaults(const QList<Bytes>& written, int channel, bool isLed, int maxCurrent, int fullScale)
{
    const auto raw = [fullScale](int mA) { return int(std::ceil(mA * 4000.0 / fullScale)); };
    QStringList faults;
    bool overdrive = false;
    for (const Bytes& w : written) {
        const int code = w.value(0);
        if (code == 20 && w.value(2) == channel) {
            overdrive = w.value(1) != 0;
            continue;
        }
        if (w.value(1) != channel)
            continue;
        const int limit = raw(overdrive ? maxCurrent : maxCurrent / 2);
        const bool pulsesOnly = isLed && overdrive;
        if (code == 5 && (w.at(2) | (w.at(3) << 8)) > limit)
            faults << QStringLiteral("current raw %1 past %2").arg(w.at(2) | (w.at(3) << 8)).arg(limit);
        if (code == 3 && pulsesOnly && w.value(2) == nsLightSources::ModeContinuousWave)
            faults << QStringLiteral("continuous wave in overdrive");
        if (code == 10 && pulsesOnly) {
            const quint32 lit = littleEndian32(w, 10) + littleEndian32(w, 18) + littleEndian32(w, 22);
            if (lit > littleEndian32(w, 14))
                faults << QStringLiteral("square train %1 ms lit, %2 ms off").arg(lit).arg(littleEndian32(w, 14));
        }
        if (code == 13) {
            const int rowRaw = w.at(4) | (w.at(5) << 8);
            if (rowRaw > limit)
                faults << QStringLiteral("row %1 raw %2 past %3").arg(w.at(2)).arg(rowRaw).arg(limit);
            if (pulsesOnly && rowRaw > raw(maxCurrent / 2)) {
                const bool pulses = w.at(3) <= nsLightSources::RampDownPulse;
                if (!pulses || littleEndian32(w, 10) > littleEndian32(w, 14))
                    faults << QStringLiteral("row %1 (type %2) at raw %3: %4 ms lit, %5 ms off")
                                  .arg(w.at(2))
                                  .arg(w.at(3))
                                  .arg(rowRaw)
                                  .arg(littleEndian32(w, 10))
                                  .arg(littleEndian32(w, 14));
            }
        }
    }
    return faults;
}

nsLightSources::PulseSettings pulseRow(int type, int current, double on, double period)
{
    nsLightSources::PulseSettings p;
    p.pulseType = type;
    p.current = current;
    p.timeOnInMs = on;
    p.periodInMs = period;
    p.dutyCycle = on / period * 100.0;
    p.frequencyInHz = 1000.0 / period;
    p.nbOfSequence = 1;
    p.nbPulsePerSequence = 2;
    return p;
}
} // namespace
Q_DECLARE_METATYPE(SettingPath)
Q_DECLARE_METATYPE(OverdriveAsk)

class TestOptogenDevice : public QObject
{
    Q_OBJECT

private slots:
    void handshakeIsByteExact();
    void deviceIdIsUnique_data();
    void deviceIdIsUnique();
    void noAnswerToDeviceIdAsksAgain();
    void bootingBoxIsRetried();
    void strayChannelRepliesDoNotLoop();
    void boxWithoutChannelsEndsHandshake();
    void controllersPerChannelType_data();
    void controllersPerChannelType();
    void damagedHandshakeMakesNoTab_data();
    void damagedHandshakeMakesNoTab();
    void handshakeDamagedOnceIsAskedAgain();
    void laserWithoutLimitTakesFullScale();
    // The scope's stream from the box, with packets cut short on the way.
    void damagedScopeStreamKeepsItsTimes_data();
    void damagedScopeStreamKeepsItsTimes();
    void lightLimitsAreTheHeadsFromTheFirstCommand();
    void overdrivenLedOnlyPulses_data();
    void overdrivenLedOnlyPulses();
    void damagedHeadReportsAreNotBelieved_data();
    void damagedHeadReportsAreNotBelieved();
    void encoderFollowsFirmware_data();
    void encoderFollowsFirmware();
    void extendedFeatures_data();
    void extendedFeatures();
    void repliesAreRouted();
    void shortAndMalformedRepliesAreDropped_data();
    void shortAndMalformedRepliesAreDropped();
    void streamFramesReachTheConsole();
    void commandsAndShutdown();
    void consoleStartLeavesItsPausesToTheCommunicator();
    void lostBoxReportsClosed();
    void reconnectedBoxIsIdentifiedAfresh_data();
    void reconnectedBoxIsIdentifiedAfresh();
};

void TestOptogenDevice::handshakeIsByteExact()
{
    FakeBoxScript script;
    script.channelCount = 4;
    script.channelTypes = {0, 0, 0, 0};
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    // The light-source tab re-initialises each channel it registers (30, 3, 20, 5), asks the
    // interlock (29) and, half a second after its view is built, the first two channels (19):
    // the device's own handshake is what is left.
    auto light = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelMap().value(0));
    QVERIFY(light);
    QTRY_COMPARE(light->pendingMessages(), 0);
    QList<Bytes> handshake;
    QList<Bytes> tab;
    for (const Bytes& w : rig.box->written()) {
        const int code = w.value(0);
        if (code == 30 || code == 3 || code == 20 || code == 5 || code == 29)
            tab.append(w);
        else
            handshake.append(w);
    }
    const QList<Bytes> expected = {{21, 0, 0}, {7, 0},  {7, 1},  {7, 2},  {7, 3}, {73, 0},
                                   {19, 0},    {19, 1}, {19, 2}, {19, 3}, {73, 0}};
    QCOMPARE(handshake.mid(0, expected.size()), expected);
    // Four LEDs and four scope inputs: five commands per LED, one interlock query per input.
    QCOMPARE(tab.size(), 4 * 5 + 4);

    // Queries: the code, then the delay and number of transmissions the box is given.
    const QList<QVector<int>> expectedQueries = {{21, 500, 10}, {73, 1000, 4}, {19, 1000, 10}, {19, 500, 3},
                                                 {19, 500, 3},  {19, 500, 3},  {73, 1000, 4}};
    QCOMPARE(rig.box->queries.size(), expectedQueries.size());
    for (int i = 0; i < expectedQueries.size(); ++i) {
        const auto& q = rig.box->queries.at(i);
        QCOMPARE(int(q.msg.at(0)), expectedQueries.at(i).at(0));
        QCOMPARE(int(q.delay), expectedQueries.at(i).at(1));
        QCOMPARE(int(q.retries), expectedQueries.at(i).at(2));
    }

    QCOMPARE(rig.record->deviceId, 3);
    QCOMPARE(int(rig.record->getNumberOfChannels()), 4);
    QCOMPARE(rig.controller->getFirmwareVersion(), QStringLiteral("4.7.0"));
    QCOMPARE(rig.controller->getHardwareVersion(), QStringLiteral("2.18.0"));
    QVERIFY(rig.controller->isInitialized());
    QCOMPARE(int(rig.controller->getInitStep()), 3);
    QCOMPARE(rig.initialized->first().first().value<AbstractDeviceController*>(), rig.controller.data());

    // One light-source controller for the four channels, plus four scope inputs 5..8.
    const auto channels = rig.controller->getChannelControllers();
    QCOMPARE(channels.size(), 1);
    auto lightSource = qSharedPointerObjectCast<LightSourceController>(channels.first());
    QVERIFY(lightSource);
    const auto infos = lightSource->getChannels();
    QCOMPARE(infos.size(), 8);
    QList<int> indices;
    for (const auto& info : infos)
        indices.append(info.channelIndex);
    QCOMPARE(indices, (QList<int>{0, 1, 2, 3, 5, 6, 7, 8}));
    QCOMPARE(infos.at(1).wavelength, 470);
    QCOMPARE(infos.at(1).maxPower, 30);
    QCOMPARE(infos.at(1).maxCurrent, 1000);
    QCOMPARE(infos.at(5).lightType, 15);
    QCOMPARE(lightSource->getDeviceChannelCount(), 4);
    QCOMPARE(lightSource->driverVersion(), (QVector<int>{4, 7, 0}));
    QCOMPARE(rig.record->getCanBeMasterTabNames().size(), 0); // no tab names yet
    rig.record->setTabNames({QStringLiteral("D1: LED Driver")});
    QCOMPARE(rig.record->getCanBeMasterTabNames(), QStringList{QStringLiteral("D1: LED Driver")});
}

void TestOptogenDevice::deviceIdIsUnique_data()
{
    QTest::addColumn<QList<quint8>>("answers");
    QTest::addColumn<QList<int>>("otherIds");
    QTest::addColumn<int>("expectedReasks");
    QTest::addColumn<int>("expectedId");

    QTest::newRow("free id") << QList<quint8>{3} << QList<int>{} << 0 << 3;
    QTest::newRow("255 then free") << QList<quint8>{255, 4} << QList<int>{} << 1 << 4;
    QTest::newRow("duplicate then free") << QList<quint8>{5, 6} << QList<int>{5} << 1 << 6;
    // Two other boxes hold id 5: the box is asked once per holder.
    QTest::newRow("id held twice") << QList<quint8>{5, 9} << QList<int>{5, 5} << 2 << 9;
}

void TestOptogenDevice::deviceIdIsUnique()
{
    QFETCH(QList<quint8>, answers);
    QFETCH(QList<int>, otherIds);
    QFETCH(int, expectedReasks);
    QFETCH(int, expectedId);

    ListedRecords listed;
    quint8 address = 20;
    for (int id : otherIds) {
        auto other = newRecord(address++);
        other->deviceId = id;
        listed.add(QExplicitlySharedDataPointer<AbstractProperties>(other.data()));
    }
    FakeBoxScript script;
    script.deviceIds = answers;
    script.channelCount = 1;
    script.channelTypes = {0};
    Rig rig(script);
    listed.add(QExplicitlySharedDataPointer<AbstractProperties>(rig.record.data()));
    QTRY_COMPARE(rig.initialized->count(), 1);

    int reasks = 0;
    for (const auto& written : rig.box->written()) {
        if (written == Bytes{21, 0, 1})
            ++reasks;
    }
    QCOMPARE(reasks, expectedReasks);
    QCOMPARE(rig.record->deviceId, expectedId);
}

void TestOptogenDevice::noAnswerToDeviceIdAsksAgain()
{
    FakeBoxScript script;
    Rig rig(script);
    QTRY_VERIFY(rig.initialized->count() == 1);
    const int before = rig.box->queries.size();
    // A box that stays silent to the device-id query is asked again, without limit.
    QMetaObject::invokeMethod(rig.box, "noResponseReceived", Q_ARG(quint8, 21));
    QCOMPARE(rig.box->queries.size(), before + 1);
    QCOMPARE(rig.box->queries.last().msg, (Bytes{21, 0}));
    QCOMPARE(int(rig.box->queries.last().delay), 500);
    QCOMPARE(int(rig.box->queries.last().retries), 10);
    // Silence to any other query changes nothing.
    QMetaObject::invokeMethod(rig.box, "noResponseReceived", Q_ARG(quint8, 19));
    QCOMPARE(rig.box->queries.size(), before + 1);
}

// The communicator's own retries carry the handshake past a box that misses the first
// device-id queries.
void TestOptogenDevice::bootingBoxIsRetried()
{
    FakeBoxScript script;
    script.ignoredIdQueries = 2;
    Rig rig(script);
    QTRY_COMPARE_WITH_TIMEOUT(rig.initialized->count(), 1, 5000);
    int idQueries = 0;
    for (const Bytes& w : rig.box->written())
        idQueries += w.value(0) == 21 ? 1 : 0;
    QCOMPARE(idQueries, 3);
    QCOMPARE(rig.record->deviceId, 3);
}

// A box that names another channel than the one asked for is not asked again at once on
// every reply: the handshake asks a few times at the query's pace, then says so.
void TestOptogenDevice::strayChannelRepliesDoNotLoop()
{
    FakeBoxScript script;
    script.strayChannelIndex = 0;
    Rig rig(script);
    QSignalSpy status(rig.controller.data(), &AbstractDeviceController::statusChanged);
    const QString giveUp = deviceChannelNotIdentifiedText.arg(1);
    QTRY_VERIFY_WITH_TIMEOUT(status.count() > 0 && status.last().first().toString() == giveUp, 5000);
    QTest::qWait(700);
    // The handshake's own asks (the light-source tab asks channels 0 and 1 once more itself).
    int channelQueries = 0;
    for (const auto& q : rig.box->queries)
        channelQueries += q.msg.value(0) == 19 ? 1 : 0;
    QCOMPARE(channelQueries, 1 + 1 + 3); // channel 0, channel 1, then three more asks
    QCOMPARE(rig.initialized->count(), 0);
    QVERIFY(!rig.controller->isInitialized());
}

void TestOptogenDevice::boxWithoutChannelsEndsHandshake()
{
    FakeBoxScript script;
    script.channelCount = 0;
    script.channelTypes = {};
    Rig rig(script);
    QSignalSpy status(rig.controller.data(), &AbstractDeviceController::statusChanged);
    QTRY_VERIFY_WITH_TIMEOUT(status.count() > 0 && status.last().first().toString() == deviceNoChannelsText, 3000);
    QTest::qWait(300);
    for (const Bytes& w : rig.box->written())
        QVERIFY(w.value(0) != 19);
    QCOMPARE(rig.initialized->count(), 0);
}

void TestOptogenDevice::controllersPerChannelType_data()
{
    QTest::addColumn<int>("channelCount");
    QTest::addColumn<QVector<quint8>>("types");
    QTest::addColumn<QString>("expectedClass");
    QTest::addColumn<int>("consoleConnectors");

    QTest::newRow("photometry console") << 4 << QVector<quint8>{12, 11, 13, 11} << "VORuzurozController" << 4;
    QTest::newRow("electrophysiology console") << 6 << QVector<quint8>{12, 17, 13, 11, 10, 10}
                                               << "DAReruzozController" << 6;
    QTest::newRow("electrophysiology console, plain port")
        << 6 << QVector<quint8>{12, 11, 13, 11, 10, 10} << "DAReruzozController" << 6;
    QTest::newRow("light source") << 2 << QVector<quint8>{19, 8} << "LightSourceController" << 0;
    QTest::newRow("laser") << 1 << QVector<quint8>{3} << "LightSourceController" << 0;
    QTest::newRow("eight LEDs") << 8 << QVector<quint8>(8, 0) << "LightSourceController" << 0;
}

void TestOptogenDevice::controllersPerChannelType()
{
    QFETCH(int, channelCount);
    QFETCH(QVector<quint8>, types);
    QFETCH(QString, expectedClass);
    QFETCH(int, consoleConnectors);

    FakeBoxScript script;
    script.channelCount = channelCount;
    script.channelTypes = types;
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);

    const auto channels = rig.controller->getChannelControllers();
    QCOMPARE(channels.size(), 1);
    QCOMPARE(QString::fromLatin1(channels.first()->metaObject()->className()), expectedClass);
    QCOMPARE(rig.controller->getChannelMap().size(), channelCount);
    QCOMPARE(rig.record->getCanBeMasterTabNames().size(), 0);
    // The box reports 1000 mA; no head takes more than its type's full scale (400 mA for a
    // type-3 laser).
    if (auto lightSource = qSharedPointerObjectCast<LightSourceController>(channels.first()))
        QCOMPARE(lightSource->getChannels().first().maxCurrent,
                 qMin(1000, nsLightSources::lightTypeFullScale.value(int(types.first()))));
    if (auto console = qSharedPointerObjectCast<AbstractConsole>(channels.first())) {
        QCOMPARE(console->getConnectors().size(), consoleConnectors);
        QCOMPARE(console->getConnectors().first().kind, int(types.first()));
        QCOMPARE(console->getDeviceChannelCount(), channelCount);
    }
}

// The boxes the program knows, each handshake with one byte of its channel count or of one
// channel's kind damaged (or one channel's reply lost) every time it is asked: no tab is made,
// the box is asked again, and the status says what was wrong; never "ready to go".
void TestOptogenDevice::damagedHandshakeMakesNoTab_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QVector<quint8>>("types");
    QTest::addColumn<int>("silentChannel");
    QTest::addColumn<QString>("said");
    QTest::addColumn<QVector<int>>("countBytes"); // per channel, byte 3 of its reply; empty: the box's count

    const QVector<int> asBox; // every reply's count byte is the box's channel count
    const QVector<quint8> photometry{12, 11, 13, 11};
    const QVector<quint8> ephys{12, 17, 13, 11, 10, 10};
    const QVector<quint8> light{0, 3};
    const auto kinds = [](int count, const QString& list) {
        return deviceUnknownBoxText.arg(QStringLiteral("its %1 channels report the kinds %2").arg(count).arg(list));
    };
    const auto counted = [](int count) {
        return deviceUnknownBoxText.arg(QStringLiteral("it reports %1 channels (the boxes the program knows have 1 to 8)")
                                            .arg(count));
    };
    QTest::newRow("photometry, count 4 -> 5") << 5 << photometry << -1 << kinds(5, "12, 11, 13, 11, 255") << asBox;
    QTest::newRow("photometry, count 4 -> 3") << 3 << photometry << -1 << kinds(3, "12, 11, 13") << asBox;
    QTest::newRow("photometry, count 4 -> 6") << 6 << photometry << -1 << kinds(6, "12, 11, 13, 11, 255, 255") << asBox;
    QTest::newRow("photometry, count 4 -> 255") << 255 << photometry << -1 << counted(255) << asBox;
    QTest::newRow("photometry, count 4 -> 12") << 12 << photometry << -1 << counted(12) << asBox;
    QTest::newRow("photometry, kind 0: 12 -> 1") << 4 << QVector<quint8>{1, 11, 13, 11} << -1
                                                 << kinds(4, "1, 11, 13, 11") << asBox;
    QTest::newRow("photometry, kind 0: 12 -> 13") << 4 << QVector<quint8>{13, 11, 13, 11} << -1
                                                  << kinds(4, "13, 11, 13, 11") << asBox;
    QTest::newRow("photometry, kind 1: 11 -> 10") << 4 << QVector<quint8>{12, 10, 13, 11} << -1
                                                  << kinds(4, "12, 10, 13, 11") << asBox;
    QTest::newRow("photometry, kind 2: 13 -> 12") << 4 << QVector<quint8>{12, 11, 12, 11} << -1
                                                  << kinds(4, "12, 11, 12, 11") << asBox;
    QTest::newRow("photometry, kind 3: 11 -> 3") << 4 << QVector<quint8>{12, 11, 13, 3} << -1
                                                 << kinds(4, "12, 11, 13, 3") << asBox;
    QTest::newRow("photometry, channel 3's reply lost") << 4 << photometry << 3 << deviceChannelLostText.arg(3) << asBox;
    QTest::newRow("electrophysiology, count 6 -> 3") << 3 << ephys << -1 << kinds(3, "12, 17, 13") << asBox;
    QTest::newRow("electrophysiology, count 6 -> 4") << 4 << ephys << -1 << kinds(4, "12, 17, 13, 11") << asBox;
    QTest::newRow("electrophysiology, count 6 -> 7") << 7 << ephys << -1 << kinds(7, "12, 17, 13, 11, 10, 10, 255") << asBox;
    QTest::newRow("electrophysiology, kind 1: 17 -> 1") << 6 << QVector<quint8>{12, 1, 13, 11, 10, 10} << -1
                                                        << kinds(6, "12, 1, 13, 11, 10, 10") << asBox;
    QTest::newRow("electrophysiology, kind 5: 10 -> 2") << 6 << QVector<quint8>{12, 17, 13, 11, 10, 2} << -1
                                                        << kinds(6, "12, 17, 13, 11, 10, 2") << asBox;
    QTest::newRow("electrophysiology, kind 3: 11 -> 10") << 6 << QVector<quint8>{12, 17, 13, 11 ^ 1, 10, 10} << -1
                                                         << kinds(6, "12, 17, 13, 10, 10, 10") << asBox;
    QTest::newRow("light source, count 2 -> 9") << 9 << light << -1 << counted(9) << asBox;
    QTest::newRow("light source, kind 0: 0 -> 12") << 2 << QVector<quint8>{12, 3} << -1 << kinds(2, "12, 3") << asBox;
    QTest::newRow("light source, kind 1: 3 -> 11") << 2 << QVector<quint8>{0, 11} << -1 << kinds(2, "0, 11") << asBox;
    QTest::newRow("light source, kind 1: 3 -> 99") << 2 << QVector<quint8>{0, 99} << -1 << kinds(2, "0, 99") << asBox;
    QTest::newRow("console connector beside a kind of no box") << 2 << QVector<quint8>{10, 99} << -1
                                                                << kinds(2, "10, 99") << asBox;
    QTest::newRow("light-source heads beside console connectors") << 4 << QVector<quint8>{0, 0, 0, 10} << -1
                                                                   << kinds(4, "0, 0, 0, 10") << asBox;
    QTest::newRow("light source, channel 1's reply lost") << 2 << light << 1 << deviceChannelLostText.arg(1) << asBox;
    // Byte 3 of each reply: a head repeats the box's channel count, a console block gives its own.
    const auto countOf = [](int channel, int count, int box) {
        return deviceUnknownBoxText.arg(
            QStringLiteral("its Channel ID #%1 reports %2 channels where the box reports %3").arg(channel).arg(count).arg(box));
    };
    const auto noChannels = [](int channel) {
        return deviceUnknownBoxText.arg(QStringLiteral("its Channel ID #%1 reports a block without channels").arg(channel));
    };
    QTest::newRow("light source, channel 1's count 2 -> 3") << 2 << light << -1 << countOf(1, 3, 2) << QVector<int>{-1, 3};
    QTest::newRow("light source, channel 0's count 2 -> 0") << 2 << light << -1 << countOf(0, 0, 2) << QVector<int>{0};
    QTest::newRow("eight LEDs, channel 7's count 8 -> 136")
        << 8 << QVector<quint8>(8, 0) << -1 << countOf(7, 136, 8) << QVector<int>{-1, -1, -1, -1, -1, -1, -1, 136};
    QTest::newRow("photometry, channel 1's count -> 0") << 4 << photometry << -1 << noChannels(1) << QVector<int>{-1, 0};
    QTest::newRow("electrophysiology, channel 5's count -> 0")
        << 6 << ephys << -1 << noChannels(5) << QVector<int>{-1, -1, -1, -1, -1, 0};
}

void TestOptogenDevice::damagedHandshakeMakesNoTab()
{
    QFETCH(int, count);
    QFETCH(QVector<quint8>, types);
    QFETCH(int, silentChannel);
    QFETCH(QString, said);
    QFETCH(QVector<int>, countBytes);
    FakeBoxScript script;
    script.channelCount = count;
    script.channelTypes = types;
    script.countBytes = countBytes;
    if (silentChannel >= 0)
        script.silentChannels = {silentChannel};
    Rig rig(script);
    QSignalSpy status(rig.controller.data(), &AbstractDeviceController::statusChanged);
    const auto texts = [&status] {
        QStringList t;
        for (const auto& args : status)
            t << args.first().toString();
        return t;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(texts().contains(said), qPrintable(texts().join(QStringLiteral(" | "))), 20000);
    QTest::qWait(600);
    QVERIFY2(!texts().contains(deviceReadyText), qPrintable(texts().join(QStringLiteral(" | "))));
    QCOMPARE(texts().last(), said);
    QCOMPARE(rig.initialized->count(), 0);
    QVERIFY(!rig.controller->isInitialized());
    QVERIFY(rig.controller->getChannelControllers().isEmpty());
    // Asked again before refusing.
    int idQueries = 0;
    for (const auto& q : rig.box->queries)
        idQueries += q.msg.value(0) == 21 ? 1 : 0;
    QVERIFY2(idQueries >= 2, qPrintable(QString::number(idQueries)));
}

// A byte damaged in the first handshake only: asked again, the box is identified as it is.
void TestOptogenDevice::handshakeDamagedOnceIsAskedAgain()
{
    FakeBoxScript script;
    script.channelCount = 4;
    script.channelTypes = {12, 11, 13, 11};
    script.damagedHandshakes = 1;
    script.damagedChannelTypes = {1, 11, 13, 11};
    Rig rig(script);
    QSignalSpy status(rig.controller.data(), &AbstractDeviceController::statusChanged);
    QTRY_COMPARE_WITH_TIMEOUT(rig.initialized->count(), 1, 10000);
    const auto channels = rig.controller->getChannelControllers();
    QCOMPARE(channels.size(), 1);
    QVERIFY(qSharedPointerObjectCast<VORuzurozController>(channels.first()));
    QCOMPARE(status.last().first().toString(), deviceReadyText);
}

// Transfer index -> the bytes left of its last packet.
using ScopeCuts = QMap<int, int>;

namespace
{
// The scope stream a box sends: transfers of whole 64-byte packets (the code 6, an unused byte,
// 62 samples), sample n of the stream holding 10 + n % 230. `cuts` cuts the last packet of a
// transfer short: transfer index -> the bytes left of it.
QVector<UsbCommFrame> scopeStream(const QVector<int>& packetsPerTransfer, const ScopeCuts& cuts)
{
    QVector<UsbCommFrame> transfers;
    int sample = 0;
    for (int t = 0; t < packetsPerTransfer.size(); ++t) {
        UsbCommFrame transfer;
        for (int p = 0; p < packetsPerTransfer.at(t); ++p) {
            QVector<quint8> packet(UsbCommunicator::USB_BUFFER_SIZE, 0);
            packet[0] = UsbCommunicator::GET_MODULATION_DATA;
            for (int i = 2; i < packet.size(); ++i)
                packet[i] = quint8(10 + sample++ % 230);
            if (p == packetsPerTransfer.at(t) - 1 && cuts.contains(t))
                packet.resize(cuts.value(t));
            transfer.packets.append(packet);
        }
        transfer.packetCount = quint8(transfer.packets.size());
        transfers.append(transfer);
    }
    return transfers;
}
} // namespace

// Cut scope packets through the device controller as the box's transport delivers them: each
// dropped and counted in the tab's status, and every sample handed on at its own time (the
// scope's samples are timed by their count, so a packet lost in silence moved all later ones).
void TestOptogenDevice::damagedScopeStreamKeepsItsTimes_data()
{
    QTest::addColumn<QVector<int>>("transfers"); // packets per transfer
    QTest::addColumn<ScopeCuts>("cuts");    // transfer -> bytes left of its last packet
    QTest::addColumn<QString>("first");          // why the first was dropped; empty: none was

    QTest::newRow("sound") << QVector<int>{4, 4, 4} << ScopeCuts() << QString();
    QTest::newRow("a packet cut at 40 bytes inside the scope's block")
        << QVector<int>{3, 3, 3, 3} << ScopeCuts{{0, 40}} << "cut short at 40 of 64 bytes";
    QTest::newRow("a transfer of 10 bytes") << QVector<int>{4, 1, 4, 3} << ScopeCuts{{1, 10}}
                                            << "cut short at 10 of 64 bytes";
    QTest::newRow("two cut, one a byte short") << QVector<int>{2, 4, 3, 3} << ScopeCuts{{1, 63}, {3, 2}}
                                              << "cut short at 63 of 64 bytes";
}

void TestOptogenDevice::damagedScopeStreamKeepsItsTimes()
{
    QFETCH(QVector<int>, transfers);
    QFETCH(ScopeCuts, cuts);
    QFETCH(QString, first);
    QVector<UsbCommFrame> stream;
    QString why;
    QVERIFY2(streamfixture::keep(QStringLiteral("ctrl"), streamfixture::nameOf(QStringLiteral("scope"), QTest::currentDataTag()),
                                 scopeStream(transfers, cuts), &stream, &why),
             qPrintable(why));

    ScriptedPrompt prompt;
    FakeBoxScript script;
    script.channelCount = 2;
    script.channelTypes = {0, 3};
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto lightSource = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelControllers().first());
    QVERIFY(lightSource);
    QTemporaryDir dir;
    QMetaObject::invokeMethod(lightSource.data(), "recordToggled", Q_ARG(QString, dir.filePath(QStringLiteral("scope.csv"))));
    QSignalSpy points(lightSource.data(), &LightSourceController::sendAddData);
    QSignalSpy status(lightSource.data(), &AbstractChannelController::statusChanged);

    // What the transport hands on: the samples of whole packets four at a time, or up to a cut.
    QSet<int> handed;
    QList<int> held;
    int packet = 0;
    int dropped = 0;
    for (const UsbCommFrame& transfer : qAsConst(stream)) {
        QVector<quint8> bytes;
        for (const QVector<quint8>& p : transfer.packets) {
            bytes += p;
            if (p.size() < UsbCommunicator::USB_BUFFER_SIZE) {
                for (int h : qAsConst(held))
                    handed.insert(h);
                held.clear();
                ++dropped;
            } else {
                held << packet;
                if (held.size() == 4) {
                    for (int h : qAsConst(held))
                        handed.insert(h);
                    held.clear();
                }
            }
            ++packet;
        }
        rig.box->scopeTransfer(bytes);
    }
    const int expected = int(handed.size()) * LightSourceController::scopeSamplesPerPacket;
    QTRY_COMPARE(points.count(), expected);

    // Every point at the time of its own sample.
    const double voltsPerValue = points.first().first().value<cv::Mat>().at<double>(0, 1) / 10.0;
    QSet<int> seen;
    for (const QList<QVariant>& args : qAsConst(points)) {
        const cv::Mat point = args.first().value<cv::Mat>();
        const int sample = int(std::lround(point.at<double>(0, 0) * LightSourceController::scopeStreamRate));
        const int value = int(std::lround(point.at<double>(0, 1) / voltsPerValue));
        QCOMPARE(value, 10 + sample % 230);
        QVERIFY2(handed.contains(sample / LightSourceController::scopeSamplesPerPacket), qPrintable(QString::number(sample)));
        seen.insert(sample);
    }
    QCOMPARE(seen.size(), expected);

    QStringList said;
    for (const QList<QVariant>& args : qAsConst(status))
        said << args.first().toString();
    if (first.isEmpty()) {
        QVERIFY2(said.isEmpty(), qPrintable(said.join(QStringLiteral(" | "))));
    } else {
        QVERIFY2(!said.isEmpty(), "nothing said");
        QCOMPARE(said.last(), streamPacketsDroppedText.arg(QStringLiteral("Light source scope")).arg(dropped).arg(first));
    }
}

void TestOptogenDevice::laserWithoutLimitTakesFullScale()
{
    FakeBoxScript script;
    script.channelCount = 4;
    script.channelTypes = {3, 0, 0, 2};
    script.maxCurrent = 0;
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto lightSource = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelControllers().first());
    // The identification reports no limit: each channel waits, and the box is asked for every
    // channel's information (channels 2 and up too), whose 0 says the type's full scale.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(lightSource->getChannels().at(i).maxCurrent, 0);
    const auto channels = lightSource->getLightChannels();
    QTRY_VERIFY(channels.at(0)->hasBoxLimit() && channels.at(1)->hasBoxLimit() && channels.at(2)->hasBoxLimit()
                && channels.at(3)->hasBoxLimit());
    QCOMPARE(channels.at(0)->getBoxMaxCurrent(), 400);  // laser of type 3
    QCOMPARE(channels.at(1)->getBoxMaxCurrent(), 2000); // LED of type 0
    QCOMPARE(channels.at(2)->getBoxMaxCurrent(), 2000);
    QCOMPARE(channels.at(3)->getBoxMaxCurrent(), 300); // laser of type 2
}

void TestOptogenDevice::lightLimitsAreTheHeadsFromTheFirstCommand()
{
    // Four plain LED heads of the 2 A type, which the box reports at 1000 and 150 mA.
    FakeBoxScript script;
    script.channelCount = 4;
    script.channelTypes = {0, 0, 0, 0};
    script.maxCurrents = {1000, 150, 1000, 150};
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto light = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelControllers().first());
    QVERIFY(light);
    const auto channels = light->getLightChannels();
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(channels.at(i)->getBoxMaxCurrent(), int(script.maxCurrents.at(i)));
        // Asked when the box connected, beside the identification's own query.
        QTRY_VERIFY(rig.box->written().count(Bytes{19, quint8(i)}) >= 2);
    }
    QTRY_COMPARE(light->pendingMessages(), 0);

    // Each channel asked for the whole 2 A and started from its dock (without overdrive an LED
    // takes half its limit).
    for (int i = 0; i < 4; ++i) {
        auto s = channels.at(i)->getSettings();
        s.isValid = true;
        s.mode = nsLightSources::ModeContinuousWave;
        s.overdrive = false;
        s.current = 2000;
        s.pulse.current = 2000;
        emit light->sendNewSettingToChannel(s);
        QTRY_COMPARE(light->pendingMessages(), 0);
        AbstractLightSourceDriverChannelView* dock = nullptr;
        for (const auto& d : light->view()->channelViews())
            dock = d->getChannelIndex() == i ? d.data() : dock;
        QVERIFY(dock);
        dock->startChannel();
        QTRY_COMPARE(light->pendingMessages(), 0);
    }
    // The highest raw current in the box's log is within each head's limit (raw 4000 is 2 A).
    for (int i = 0; i < 4; ++i) {
        int highest = -1;
        for (const Bytes& w : rig.box->written()) {
            if (w.value(0) == 5 && w.value(1) == i && w.size() >= 4)
                highest = qMax(highest, w.at(2) | (w.at(3) << 8));
        }
        QCOMPARE(highest, 2 * (int(script.maxCurrents.at(i)) / 2));
    }
    light->stopAll();
}

void TestOptogenDevice::overdrivenLedOnlyPulses_data()
{
    QTest::addColumn<int>("lightType");
    QTest::addColumn<int>("eeprom"); // the head type of the EEPROM reply; -1: no EEPROM reply
    QTest::addColumn<int>("maxCurrent");
    QTest::addColumn<OverdriveAsk>("ask");
    QTest::addColumn<SettingPath>("path");
    QTest::addColumn<QString>("said"); // what the status must say; empty: nothing is cut
    const QString pulse = QStringLiteral("an overdriven LED may only pulse");
    const QMap<SettingPath, QString> paths = {
        {LoadButton, "load"}, {DropOnTab, "drop"}, {DialogApply, "dialog"}, {DockEdit, "dock edit"},
        {FormEntry, "form entries"}};
    const QMap<OverdriveAsk, QString> asks = {{ContinuousWave, "continuous wave"},
                                              {TrainAtHalf, "train at 50 %"},
                                              {TrainPastHalf, "train at 95 %"},
                                              {RowsPastHalf, "rows at 95 %"},
                                              {ContinuousRow, "continuous row"}};
    // A plain LED head the box reports at 1000 mA, every ask along every path.
    for (auto path = paths.cbegin(); path != paths.cend(); ++path) {
        for (auto ask = asks.cbegin(); ask != asks.cend(); ++ask)
            QTest::newRow(qPrintable(QStringLiteral("LED, %1, %2").arg(ask.value(), path.value())))
                << 0 << -1 << 1000 << ask.key() << path.key() << (ask.key() == TrainAtHalf ? QString() : pulse);
    }
    // EEPROM LED heads of every type: types 3 and 4 take no overdrive at all (then half the
    // limit, continuously if asked), the others pulse as a plain LED does.
    for (int type : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
        const QString said = type == 3 || type == 4 ? QStringLiteral("this head takes none") : pulse;
        QTest::newRow(qPrintable(QStringLiteral("EEPROM type %1, continuous wave, load").arg(type)))
            << 8 << type << 1000 << ContinuousWave << LoadButton << said;
        QTest::newRow(qPrintable(QStringLiteral("EEPROM type %1, continuous row, dock edit").arg(type)))
            << 8 << type << 1000 << ContinuousRow << DockEdit << said;
    }
    // A laser may run continuously at its whole limit: nothing is cut.
    for (OverdriveAsk ask : {ContinuousWave, TrainPastHalf, RowsPastHalf, ContinuousRow})
        QTest::newRow(qPrintable(QStringLiteral("laser, %1, load").arg(asks.value(ask))))
            << 2 << -1 << 300 << ask << LoadButton << QString();
}

void TestOptogenDevice::overdrivenLedOnlyPulses()
{
    QFETCH(int, lightType);
    QFETCH(int, eeprom);
    QFETCH(int, maxCurrent);
    QFETCH(OverdriveAsk, ask);
    QFETCH(SettingPath, path);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    ScriptedPrompt prompt;
    FakeBoxScript script;
    script.channelCount = 1;
    script.channelTypes = {quint8(lightType)};
    script.maxCurrent = quint16(maxCurrent);
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto light = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelControllers().first());
    QVERIFY(light);
    const auto channel = light->getLightChannels().first();
    if (eeprom >= 0) {
        // Reply 64: an EEPROM value whose first digit is the head type, and the head's limit.
        const quint32 value = quint32(eeprom * 10000 + 2345);
        rig.box->receive(FakeBoxCommunicator::packet({64, 0, 1, 0, quint8(value), quint8(value >> 8),
                                                      quint8(value >> 16), quint8(value >> 24),
                                                      quint8(maxCurrent & 0xFF), quint8(maxCurrent >> 8)}));
    } else if (lightType == 8) {
        rig.box->receive(FakeBoxCommunicator::packet({64, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    }
    QTRY_COMPARE(channel->getBoxMaxCurrent(), maxCurrent);
    QTRY_COMPARE(light->pendingMessages(), 0);

    // The setting as a saved configuration, a form or a hand edit has it: overdrive on, the
    // head's whole limit.
    nsLightSources::Settings asked = channel->getSettings();
    asked.isValid = true;
    asked.overdrive = true;
    asked.isLowPower = false;
    asked.maxCurrent = maxCurrent;
    asked.current = maxCurrent;
    asked.pulse = pulseRow(nsLightSources::SquarePulse, maxCurrent, ask == TrainAtHalf ? 50 : 95, 100);
    asked.pulse.pulseType = nsLightSources::CwPulse;
    switch (ask) {
    case ContinuousWave:
        asked.mode = nsLightSources::ModeContinuousWave;
        break;
    case TrainAtHalf:
    case TrainPastHalf:
        asked.mode = nsLightSources::ModeSquareSequence;
        asked.pulse.pulseType = nsLightSources::SquarePulse;
        break;
    case RowsPastHalf:
        asked.mode = nsLightSources::ModeComplexSequence;
        asked.sequences = {pulseRow(nsLightSources::SquarePulse, maxCurrent, 95, 100),
                           pulseRow(nsLightSources::TrianglePulse, maxCurrent, 50, 100),
                           pulseRow(nsLightSources::SquarePulse, maxCurrent / 2, 95, 100)};
        break;
    case ContinuousRow:
        asked.mode = nsLightSources::ModeComplexSequence;
        asked.sequences = {pulseRow(nsLightSources::SquarePulse, maxCurrent / 2, 50, 100),
                           pulseRow(nsLightSources::CwPulse, maxCurrent, 10000, 10000)};
        break;
    }
    const QString file = dir.filePath(QStringLiteral("overdrive.orvex"));
    if (path == LoadButton || path == DropOnTab) {
        HDF5LightSourceManager manager;
        prompt.queuePath(file);
        QVERIFY(manager.saveConfiguration({asked}));
    }
    QSignalSpy status(light.data(), &AbstractChannelController::statusChanged);
    rig.box->clearWritten();

    auto* view = light->view();
    QVERIFY(view);
    QString formNotice; // what the form itself said of the entries
    switch (path) {
    case FormEntry: {
        bool shown = false;
        QTimer::singleShot(0, [&] {
            auto* running = visibleWindow<LightChannelConfigurationView>();
            shown = running && running->currentForm();
            if (!shown)
                return;
            LightSourceSettingWidget* form = running->currentForm();
            form->setSettings(asked);
            if (auto* notice = form->findChild<QLabel*>(QStringLiteral("lb_overdriveNotice")); notice && !notice->isHidden())
                formNotice = notice->text();
            running->findChild<QPushButton*>(QStringLiteral("pb_apply"))->click();
            running->reject();
        });
        emit view->askForLightChannels();
        QVERIFY(shown);
        break;
    }
    case LoadButton:
        prompt.queuePath(file);
        view->findChild<QToolButton*>(QStringLiteral("tb_loadConfig"))->click();
        break;
    case DropOnTab:
        dropFile(view, file);
        break;
    case DialogApply:
        emit view->sendNewSettingToChannel(asked);
        break;
    case DockEdit: {
        // A dock made within every rule, then edited to the setting asked.
        nsLightSources::Settings within = asked;
        within.overdrive = false;
        within.mode = nsLightSources::ModeExternalTtl;
        within.current = 10;
        within.pulse.current = 10;
        within.sequences.clear();
        emit view->sendNewSettingToChannel(within);
        QTRY_COMPARE(view->channelViews().size(), 1);
        emit view->channelViews().first()->sendUpdatedSettingToChannel(asked, nsLightSources::FullUpdate);
        break;
    }
    }
    QTRY_COMPARE(light->pendingMessages(), 0);
    QTRY_COMPARE(view->channelViews().size(), 1);
    auto dock = view->channelViews().first();
    if (path == DockEdit)
        dock->setSettings(asked); // the dock kept what it was edited to
    dock->startChannel();
    QTRY_COMPARE(light->pendingMessages(), 0);
    QVERIFY(channel->isStarted());

    const QList<Bytes> written = rig.box->written();
    const bool isLed = lightType != 2;
    const QStringList faults = overdriveFaults(written, 0, isLed, maxCurrent,
                                               LightSourceUSBEncoder::fullScale(channel->getSettings()));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    // The start reached the box: its mode, and the sequence of a sequence mode.
    bool started = false;
    for (const Bytes& w : written)
        started = started || (w.value(0) == 3 && w.value(1) == 0 && w.value(2) != nsLightSources::ModeOff);
    QVERIFY(started);
    if (asked.mode == nsLightSources::ModeSquareSequence)
        QVERIFY(std::any_of(written.cbegin(), written.cend(), [](const Bytes& w) { return w.value(0) == 10; }));
    if (asked.mode == nsLightSources::ModeComplexSequence)
        QVERIFY(std::any_of(written.cbegin(), written.cend(), [](const Bytes& w) { return w.value(0) == 13; }));

    // Each cut is said; nothing is said where nothing was cut.
    QStringList texts;
    for (const auto& args : qAsConst(status))
        texts << args.first().toString();
    if (!formNotice.isEmpty())
        texts << formNotice;
    const QString all = texts.join(QStringLiteral(" | "));
    if (said.isEmpty()) {
        QVERIFY2(!all.contains(QStringLiteral("may only pulse")) && !all.contains(QStringLiteral("mA sent")),
                 qPrintable(all));
    } else {
        QVERIFY2(all.contains(said), qPrintable(all));
    }
    light->stopAll();
}

void TestOptogenDevice::damagedHeadReportsAreNotBelieved_data()
{
    QTest::addColumn<QVector<quint8>>("types");     // the identification's type per channel
    QTest::addColumn<int>("maxCurrent");           // mA in every identification reply
    QTest::addColumn<int>("wavelength");           // nm in every identification reply
    QTest::addColumn<int>("power");                // mW in every identification reply
    QTest::addColumn<Bytes>("later");              // a channel-information reply after it, or none
    QTest::addColumn<int>("limit");                // the first channel's limit then
    QTest::addColumn<int>("shownWavelength");
    QTest::addColumn<int>("shownPower");
    QTest::addColumn<int>("heads");                // light channels in the tab; -1: no tab, the box refused
    QTest::addColumn<QString>("said");             // in the statuses; empty: the plain ready text
    QTest::newRow("sound identification") << QVector<quint8>{1} << 1000 << 470 << 30 << Bytes() << 1000 << 470 << 30
                                          << 1 << QString();
    QTest::newRow("identification: limit past the type's full scale")
        << QVector<quint8>{1} << 65430 << 470 << 30 << Bytes() << 1000 << 470 << 30 << 1
        << QStringLiteral("Ch.1: the box reported a limit of 65430 mA, more than a type 1 head takes (1000 mA): not taken, the lower limit holds");
    QTest::newRow("identification: a 30 mW laser as 1054 mW")
        << QVector<quint8>{2} << 300 << 473 << 1054 << Bytes() << 300 << 473 << 0 << 1
        << QStringLiteral("Ch.1: the box reported a power of 1054 mW, more than 1000 mW; none is shown");
    QTest::newRow("identification: 32767 nm")
        << QVector<quint8>{1} << 1000 << 32767 << 30 << Bytes() << 1000 << 0 << 30 << 1
        << QStringLiteral("Ch.1: the box reported a wavelength of 32767, outside 200-2000; none is shown");
    // A type no light-source head has makes the handshake one of no box the program knows: it
    // is asked again and then refused whole, with what the box reported.
    QTest::newRow("identification: a head's type damaged to one nothing drives")
        << QVector<quint8>{1, 9} << 1000 << 470 << 30 << Bytes() << 1000 << 470 << 30 << -1
        << QStringLiteral("no instrument the program knows");
    QTest::newRow("later reply lowers the limit 1000 -> 7 mA")
        << QVector<quint8>{1} << 1000 << 470 << 30 << Bytes{19, 0, 1, 1, 470 & 0xFF, 470 >> 8, 30, 0, 7, 0} << 7 << 470
        << 30 << 1 << QStringLiteral("Ch.1: the box now reports a limit of 7 mA, lower than the 1000 mA it reported before");
    QTest::newRow("later reply past the full scale")
        << QVector<quint8>{1} << 800 << 470 << 30 << Bytes{19, 0, 1, 1, 470 & 0xFF, 470 >> 8, 30, 0, 0x96, 0xFF} << 800
        << 470 << 30 << 1
        << QStringLiteral("Ch.1: the box reported a limit of 65430 mA, more than a type 1 head takes (1000 mA): not taken, the lower limit holds");
    QTest::newRow("later reply with a damaged wavelength and power")
        << QVector<quint8>{2} << 300 << 473 << 30 << Bytes{19, 0, 2, 1, 0xFF, 0x7F, 0x1E, 0x04, 0x2C, 0x01} << 300 << 473
        << 30 << 1 << QStringLiteral("Ch.1: the box reported a wavelength of 32767, outside 200-2000; 473 is shown");
}

// Damaged identification and channel-information replies through the scripted box and the
// device controller: no limit a head of its type cannot have, no wavelength or power out of
// range, no head left out and no limit lowered without a word.
void TestOptogenDevice::damagedHeadReportsAreNotBelieved()
{
    QFETCH(QVector<quint8>, types);
    QFETCH(int, maxCurrent);
    QFETCH(int, wavelength);
    QFETCH(int, power);
    QFETCH(Bytes, later);
    QFETCH(int, limit);
    QFETCH(int, shownWavelength);
    QFETCH(int, shownPower);
    QFETCH(int, heads);
    QFETCH(QString, said);
    FakeBoxScript script;
    script.channelCount = types.size();
    script.channelTypes = types;
    script.maxCurrent = quint16(maxCurrent);
    script.wavelength = quint16(wavelength);
    script.maxPower = quint16(power);
    Rig rig(script);
    QSignalSpy deviceStatus(rig.controller.data(), &AbstractDeviceController::statusChanged);
    if (heads < 0) {
        const auto refused = [&deviceStatus, &said] {
            for (const auto& args : deviceStatus)
                if (args.first().toString().contains(said))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(refused(), 20000);
        QCOMPARE(rig.initialized->count(), 0);
        QVERIFY(rig.controller->getChannelControllers().isEmpty());
        return;
    }
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto light = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelControllers().first());
    QVERIFY(light);
    QSignalSpy lightStatus(light.data(), &AbstractChannelController::statusChanged);
    QTRY_COMPARE(light->pendingMessages(), 0);
    if (!later.isEmpty()) {
        rig.box->receive(FakeBoxCommunicator::packet(later));
        QTRY_COMPARE(light->pendingMessages(), 0);
    }
    QTest::qWait(50);

    QStringList texts;
    for (const auto* spy : {&deviceStatus, &lightStatus})
        for (const auto& args : *spy)
            texts << args.first().toString();
    const QString all = texts.join(QStringLiteral(" | "));
    int lightHeads = 0;
    for (const auto& channel : light->getLightChannels())
        lightHeads += channel->getGeneralType() == 4 ? 0 : 1;
    QCOMPARE(lightHeads, heads);
    const auto first = light->getLightChannels().first();
    QCOMPARE(first->getBoxMaxCurrent(), limit);
    QCOMPARE(first->getSettings().wavelength, shownWavelength);
    QCOMPARE(first->getSettings().maxPower, shownPower);
    if (said.isEmpty()) {
        QVERIFY2(texts.contains(deviceReadyText), qPrintable(all));
        QVERIFY2(!all.contains(QStringLiteral("the box reported")) && !all.contains(QStringLiteral("missing")),
                 qPrintable(all));
    } else {
        QVERIFY2(all.contains(said), qPrintable(all));
    }
    // Never "successfully initialized" with a head missing.
    if (heads < types.size())
        QVERIFY2(!all.contains(QStringLiteral("successfully initialized")), qPrintable(all));
    light->stopAll();
}

void TestOptogenDevice::encoderFollowsFirmware_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("answersVersion");
    QTest::addColumn<bool>("deprecated");

    QTest::newRow("4.6") << 4 << 6 << true << true;
    QTest::newRow("3.9") << 3 << 9 << true << true;
    QTest::newRow("4.7") << 4 << 7 << true << false;
    QTest::newRow("5.7") << 5 << 7 << true << false;
    QTest::newRow("5.2") << 5 << 2 << true << true;
    // No version known when channel 0 is identified: 0.0.0.
    QTest::newRow("no version reply") << 5 << 7 << false << true;
}

void TestOptogenDevice::encoderFollowsFirmware()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(bool, answersVersion);
    QFETCH(bool, deprecated);

    FakeBoxScript script;
    script.channelCount = 1;
    script.channelTypes = {0};
    script.firmwareMajor = quint8(major);
    script.firmwareMinor = quint8(minor);
    script.answersVersion = answersVersion;
    Rig rig(script);
    // The handshake does not wait for the version reply.
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto lightSource = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelControllers().first());
    QVERIFY(lightSource && lightSource->getEncoder());
    QCOMPARE(lightSource->getEncoder()->isDeprecated(), deprecated);
}

void TestOptogenDevice::extendedFeatures_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<bool>("extended");

    QTest::newRow("2.18.0, 4.6.5") << "OPTOGEN2.18.0" << 4 << 6 << 5 << true;
    QTest::newRow("2.17.9, 4.6.5") << "OPTOGEN2.17.9" << 4 << 6 << 5 << false;
    QTest::newRow("2.18.0, 4.6.4") << "OPTOGEN2.18.0" << 4 << 6 << 4 << false;
    QTest::newRow("3.0.0, 5.0.0") << "OPTOGEN3.0.0" << 5 << 0 << 0 << true;
    QTest::newRow("two parts") << "OPTOGEN2.18" << 5 << 0 << 0 << false;
    QTest::newRow("short serial") << "OPT" << 5 << 0 << 0 << false;
}

void TestOptogenDevice::extendedFeatures()
{
    QFETCH(QString, serial);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(bool, extended);

    FakeBoxScript script;
    script.channelCount = 1;
    script.channelTypes = {0};
    script.serialNumber = serial;
    script.firmwareMajor = quint8(major);
    script.firmwareMinor = quint8(minor);
    script.firmwarePatch = quint8(patch);
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto lightSource = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelControllers().first());
    QCOMPARE(lightSource->hasExtendedFeatures(), extended);
    QCOMPARE(lightSource->getChannels().first().spare, extended ? 1 : 0);
}

void TestOptogenDevice::repliesAreRouted()
{
    // A light source of four heads: its controller sits under key 0.
    FakeBoxScript script;
    script.channelCount = 4;
    script.channelTypes = {0, 0, 0, 0};
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    const auto map = rig.controller->getChannelMap();
    auto lightSource = qSharedPointerObjectCast<LightSourceController>(map.value(0));
    QVERIFY(lightSource);
    QVERIFY(!map.value(1) && !map.value(2) && !map.value(3));
    ReplyLog lightLog(lightSource.data());

    rig.box->receive(FakeBoxCommunicator::packet({6, 0, 1}));  // scope/mode code: channel 0's controller
    rig.box->receive(FakeBoxCommunicator::packet({30, 2, 5})); // channel 2: nearest lower controller
    rig.box->receive(FakeBoxCommunicator::packet({9, 3}));     // stream code: ignored
    rig.box->receive(FakeBoxCommunicator::packet({19, 1, 0})); // light-source type after init: length 10
    rig.box->receive(FakeBoxCommunicator::packet({19, 9, 0})); // index beyond those identified: dropped
    rig.box->receive(FakeBoxCommunicator::packet({40, 9, 1})); // nearest lower controller

    const auto light = lightLog.messages;
    QCOMPARE(light.size(), 4);
    QCOMPARE(int(light.at(0).at(0)), 6);
    QCOMPARE(light.at(0).size(), 64);
    QCOMPARE(int(light.at(1).at(0)), 30);
    QCOMPARE(int(light.at(2).at(0)), 19);
    QCOMPARE(light.at(2).size(), 10);
    QCOMPARE(int(light.at(3).at(1)), 9);
    // Choosing a receiver never adds keys.
    QCOMPARE(rig.controller->getChannelMap().size(), 4);

    // A photometry console: its controller sits under its first connector's key (0); its own
    // index 3 and any higher index reach it.
    FakeBoxScript consoleScript;
    consoleScript.channelCount = 4;
    consoleScript.channelTypes = {12, 11, 13, 11};
    Rig consoleRig(consoleScript);
    QTRY_COMPARE(consoleRig.initialized->count(), 1);
    auto console = qSharedPointerObjectCast<VORuzurozController>(consoleRig.controller->getChannelMap().value(0));
    QVERIFY(console);
    ReplyLog consoleLog(console.data());
    consoleRig.box->receive(FakeBoxCommunicator::packet({40, 3, 1})); // photometry console's own index
    consoleRig.box->receive(FakeBoxCommunicator::packet({9, 3}));     // stream code: ignored
    consoleRig.box->receive(FakeBoxCommunicator::packet({40, 9, 1})); // nearest lower controller: the console
    const auto consoleMessages = consoleLog.messages;
    QCOMPARE(consoleMessages.size(), 2);
    QCOMPARE(int(consoleMessages.at(0).at(1)), 3);
    QCOMPARE(int(consoleMessages.at(1).at(1)), 9);
    QCOMPARE(consoleRig.controller->getChannelMap().size(), 4);
}

void TestOptogenDevice::shortAndMalformedRepliesAreDropped_data()
{
    QTest::addColumn<QList<Bytes>>("messages");

    QTest::newRow("empty") << QList<Bytes>{Bytes{}};
    QTest::newRow("code only") << QList<Bytes>{Bytes{30}, Bytes{6}};
    QTest::newRow("short version") << QList<Bytes>{Bytes{73, 0, 9}};
    QTest::newRow("short identification") << QList<Bytes>{Bytes{19, 0, 0, 4}};
    QTest::newRow("short device id") << QList<Bytes>{Bytes{21}};
}

void TestOptogenDevice::shortAndMalformedRepliesAreDropped()
{
    QFETCH(QList<Bytes>, messages);
    FakeBoxScript script;
    script.channelCount = 2;
    script.channelTypes = {0, 0};
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto lightSource = qSharedPointerObjectCast<LightSourceController>(rig.controller->getChannelMap().value(0));
    ReplyLog log(lightSource.data());
    for (const Bytes& msg : messages)
        rig.controller->handleDataThread(msg);
    // Code 6 of one byte still belongs to channel 0 and carries its length.
    for (const auto& received : log.messages)
        QVERIFY(received.size() <= 1);
    QCOMPARE(rig.controller->getFirmwareVersion(), QStringLiteral("4.7.0"));
    QCOMPARE(rig.controller->getNumberOfChannels(), 2);
    QCOMPARE(lightSource->getChannels().size(), 4);
}

void TestOptogenDevice::streamFramesReachTheConsole()
{
    FakeBoxScript script;
    script.channelCount = 4;
    script.channelTypes = {12, 11, 13, 11};
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto console = qSharedPointerObjectCast<VORuzurozController>(rig.controller->getChannelControllers().first());
    QVERIFY(console);
    QSignalSpy frames(console.data(), &AbstractConsole::streamFrameReceived);
    for (int i = 0; i < 5; ++i)
        rig.box->streamFrame(1);
    // Frames cross by a queued connection.
    QCOMPARE(frames.count(), 0);
    QTRY_COMPARE(frames.count(), 5);
}

void TestOptogenDevice::commandsAndShutdown()
{
    FakeBoxScript script;
    script.channelCount = 4;
    script.channelTypes = {12, 11, 13, 11};
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto console = rig.controller->getChannelControllers().first();
    // The photometry console starts with its channels: it gets analog input 1.
    auto photometry = qSharedPointerObjectCast<VORuzurozController>(console);
    QVERIFY(photometry);
    auto input = QSharedPointer<AInSettings>::create();
    input->setIsValid(true);
    photometry->onNewSignalSettingsReceived(input);
    // The input's settings reach the box 5 ms apart, after the call.
    QTRY_COMPARE(rig.box->heldMessageCount(), 0);

    rig.box->clearWritten();
    rig.controller->SendConfigToDriver(1, 20, 1, 3);
    // It follows the last of them by 5 ms at least.
    QTRY_COMPARE(rig.box->written(), (QList<Bytes>{{20, 1, 1, 3}}));

    rig.box->clearWritten();
    rig.controller->startAll();
    QVERIFY(console->isStarted());
    // The console's own start sequence (ending with the analog-input block's start, 0x82), then
    // the box's synchronised start.
    QTRY_VERIFY(!rig.box->written().isEmpty() && rig.box->written().last() == (Bytes{76, 0}));
    QVERIFY(rig.box->written().size() >= 2);
    QCOMPARE(int(rig.box->written().at(rig.box->written().size() - 2).value(0)), 0x82);

    rig.box->clearWritten();
    rig.controller->prepareForShutdown();
    QVERIFY(!console->isStarted());
    // The console's stop sequence (the analog-input block first), then the box's shutdown.
    QTRY_VERIFY(!rig.box->written().isEmpty() && rig.box->written().last() == (Bytes{7, 7, 0, 7}));
    QCOMPARE(rig.box->written().first(), (Bytes{0x47, 3, 0}));
    QCOMPARE(rig.box->closeCount, 1);
}

// The electrophysiology console's start (Intan registers and programme, channel settings,
// the acquisition block) is dozens of commands the box takes 5 ms apart. The start returns
// before they have all gone (it is the Record click on the GUI thread, three consoles' worth
// with Start All); the communicator hands them to the box afterwards, in the order given, each
// at least 5 ms after the one before, the box's synchronised start last.
void TestOptogenDevice::consoleStartLeavesItsPausesToTheCommunicator()
{
    FakeBoxScript script;
    script.channelCount = 6;
    script.channelTypes = {12, 17, 13, 11, 10, 10};
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    auto ephys = qSharedPointerObjectCast<DAReruzozController>(rig.controller->getChannelControllers().first());
    QVERIFY(ephys);
    auto input = QSharedPointer<AInSettings>::create();
    input->setIsValid(true);
    ephys->onNewSignalSettingsReceived(input);
    ephys->onNewSignalSettingsReceived(sixteenIntanElectrodes());
    QTRY_COMPARE(rig.box->heldMessageCount(), 0);

    QList<Bytes> sent;
    connect(ephys.data(), &AbstractOptogenChannelController::writeUsbSignal, this,
            [&sent](const Bytes& msg) { sent << msg; });
    rig.box->clearWritten();
    QElapsedTimer clock;
    clock.start();
    rig.controller->startAll();
    const qint64 startMs = clock.elapsed();
    const int heldAfterStart = rig.box->heldMessageCount();
    QVERIFY(ephys->isStarted());
    QVERIFY2(sent.size() >= 20, qPrintable(QString::number(sent.size())));
    QVERIFY2(heldAfterStart > 0 && startMs < 5 * (sent.size() - 1),
             qPrintable(QStringLiteral("the start of %1 commands took %2 ms; %3 held when it returned")
                            .arg(sent.size())
                            .arg(startMs)
                            .arg(heldAfterStart)));

    QTRY_COMPARE_WITH_TIMEOUT(rig.box->heldMessageCount(), 0, 10000);
    const QList<Bytes> written = rig.box->written();
    const QList<qint64> at = rig.box->writtenAtNs();
    QCOMPARE(written, (sent + QList<Bytes>{{76, 0}}));
    for (int i = 1; i < written.size(); ++i)
        QVERIFY2(at.at(i) - at.at(i - 1) >= 5000000,
                 qPrintable(QStringLiteral("command %1 (code %2) went %3 ms after the one before")
                                .arg(i)
                                .arg(written.at(i).value(0))
                                .arg((at.at(i) - at.at(i - 1)) / 1e6)));
    // Its stop goes before the box closes.
    rig.box->clearWritten();
    rig.controller->prepareForShutdown();
    QCOMPARE(rig.box->heldMessageCount(), 0);
    QVERIFY(rig.box->written().size() >= 2);
    QCOMPARE(rig.box->written().last(), (Bytes{7, 7, 0, 7}));
}

void TestOptogenDevice::lostBoxReportsClosed()
{
    FakeBoxScript script;
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    QSignalSpy closed(rig.controller.data(), &AbstractDeviceController::driverClosed);
    QSignalSpy status(rig.controller.data(), &AbstractDeviceController::statusChanged);
    rig.box->unplug();
    QTRY_COMPARE(closed.count(), 1);
    QCOMPARE(status.last().at(0).toString(),
             QStringLiteral("Device Not Detected: Verify Connection/Correct Firmware. No instrument? Try Hardware \u2192 Start Demo Mode"));
    QCOMPARE(status.last().at(1).toInt(), 0);
}

void TestOptogenDevice::reconnectedBoxIsIdentifiedAfresh_data()
{
    QTest::addColumn<QVector<quint8>>("types");
    QTest::addColumn<int>("expectedChannels");
    QTest::newRow("light source") << QVector<quint8>{0, 0} << 4;
    QTest::newRow("console") << QVector<quint8>{12, 11, 13, 11} << 4;
}

void TestOptogenDevice::reconnectedBoxIsIdentifiedAfresh()
{
    QFETCH(QVector<quint8>, types);
    QFETCH(int, expectedChannels);
    FakeBoxScript script;
    script.channelCount = types.size();
    script.channelTypes = types;
    Rig rig(script);
    QTRY_COMPARE(rig.initialized->count(), 1);
    QPointer<QObject> first = rig.controller->getChannelControllers().first().data();

    rig.box->unplug();
    rig.box->replug();
    QTRY_COMPARE(rig.initialized->count(), 2);
    const auto channels = rig.controller->getChannelControllers();
    QCOMPARE(channels.size(), 1);
    QTRY_VERIFY(first.isNull());
    rig.record->setTabNames({QStringLiteral("D1: x")});
    QCOMPARE(rig.record->getCanBeMasterTabNames().size(), 1);
    if (auto lightSource = qSharedPointerObjectCast<LightSourceController>(channels.first()))
        QCOMPARE(lightSource->getChannels().size(), expectedChannels);
    if (auto console = qSharedPointerObjectCast<AbstractConsole>(channels.first()))
        QCOMPARE(console->getConnectors().size(), expectedChannels);
}

QTEST_MAIN(TestOptogenDevice)
#include "test_optogendevice.moc"
