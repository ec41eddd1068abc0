// The photometry console's controller: the command sequences of start and stop, the start and
// stop signals its followers act on, channel settings applied by kind with the reference
// outputs of interleaved and lock-in inputs, refused configurations; the reference-output
// builders; the console model.
#include <QDockWidget>
#include <QMainWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "console/ConsoleWindowTexts.h"
#include "consoledevices/ConsoleUSBEncoder.h"
#include "consoledevices/StreamingDevices.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "datafile/HDF5ConsoleManager.h"
#include "plots/ChannelPlot.h"
#include "signals/AInGlobalSettings.h"
#include "signals/LockinSettings.h"
#include "signals/ReferenceOutputs.h"
#include "tests/photometry/PhotometryFixtures.h"
#include "tests/support/ConsoleChecks.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/DataPingPong.h"
#include "consoledevices/AbstractConsoleModel.h"
#include "tests/support/ConsoleReplies.h"

using Models = QList<QSharedPointer<DataModel>>;

namespace
{
// Builds a bare data model with the three things the model test sorts, filters and compares by.
// The channel is not checked here, so a row can ask for channel 4 on a block that has only
// channels 0 to 3.
QSharedPointer<DataModel> modelOf(nsConsoleDevices::ConsoleDeviceIdentifier device, int channel, const QString& name)
{
    auto m = QSharedPointer<DataModel>::create();
    m->setDeviceIdentifier(device);
    m->setChannelIndex(channel);
    m->setName(name);
    return m;
}

// Reduces models to their names in list order, so that one QCOMPARE checks both which models came
// back and how they were sorted.
QStringList namesOf(const Models& models)
{
    QStringList names;
    for (const auto& m : models)
        names << m->getName();
    return names;
}

// Finds a dock by device and zero-based channel index; the first match in the view's order wins. A
// null pointer means there is no such dock, which the tests read as "this channel was not
// applied". The shared pointer returned keeps the widget alive while a test holds it.
QSharedPointer<AbstractChannelWidget> dockOf(PhotometryConsole& console, nsConsoleDevices::ConsoleDeviceIdentifier device,
                                             int channel)
{
    for (const auto& w : console.view()->getChannelWidgets())
        if (w->getDeviceIdentifier() == device && w->getChannelIndex() == channel)
            return w;
    return {};
}

// Counts the docks of all devices, so a test that compares the total also notices a dock it did
// not expect.
int dockCount(PhotometryConsole& console)
{
    return console.view()->getChannelWidgets().size();
}

// Every message of the log whose first byte is the code.
int countCode(const QList<QVector<quint8>>& log, quint8 code)
{
    // An empty message must be ruled out before first() is called, because first() needs at least
    // one element; such a message counts as no match.
    int n = 0;
    for (const auto& m : log)
        n += !m.isEmpty() && m.first() == code ? 1 : 0;
    return n;
}
} // namespace

// The class has no data members, so nothing carries over from one test to the next through it; a
// test that needs a console builds its own. Qt Test calls a slot ending in _data before the slot
// of the same name and runs that slot once per row, with QFETCH reading the columns by name.
// Column names and types must therefore agree between the two.
class TestPhotometryController : public QObject
{
    Q_OBJECT

private slots:
    void referenceOutputs_data();
    void referenceOutputs();
    void unknownCodesBuildNothing_data();
    void unknownCodesBuildNothing();
    void lockInCarrierOfDefaultLockIn();
    void referenceChannels_data();
    void referenceChannels();
    void modelDataModels_data();
    void modelDataModels();
    void startCommandLog_data();
    void startCommandLog();
    void stopCommandLog_data();
    void stopCommandLog();
    void startAndStopSignalledOnce();
    void followerRecordsOnceAndStopsOnce();
    void hardwareLockInRefusedWithOneWarning();
    void refusedChannelReachesStatusAndWarning();
    void oldConfigurationWarnsOnceAndAppliesTheRest();
    void loadedRateCodeFollowsTheRate_data();
    void loadedRateCodeFollowsTheRate();
    void interleavingCodes_data();
    void interleavingCodes();
    void editedInterleavedInputRebuildsItsReferences();
    void lockInCarriersTabbedInLockInOrder();
    void triggerSourceLineBecomesInput();
};

// ---- reference outputs ---------------------------------------------------------------------

void TestPhotometryController::referenceOutputs_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("timeOn");
    QTest::addColumn<double>("secondDelay");
    // On-time 0.3 of the period; the second reference starts half a period after the first.
    QTest::newRow("code 1") << 1 << 10.0 << 30.0 << 51.0;
    // Worked through: 20 Hz has a period of 50 ms, so the on-time is 0.3 * 50 = 15 ms. The first
    // reference starts at 1 ms and the second half a period later, at 1 + 25 = 26 ms.
    QTest::newRow("code 2") << 2 << 20.0 << 15.0 << 26.0;
    QTest::newRow("code 3") << 3 << 50.0 << 6.0 << 11.0;
    QTest::newRow("code 4") << 4 << 100.0 << 3.0 << 6.0;
    QTest::newRow("code 5") << 5 << 200.0 << 1.5 << 3.5;
    QTest::newRow("code 6") << 6 << 500.0 << 0.6 << 2.0;
}

// Checks the analog and the digital builder against the same row, since both must give the same
// timing for a code. Only the digital pair is also checked for its channels, because only that
// builder is given them here.
void TestPhotometryController::referenceOutputs()
{
    QFETCH(int, code);
    QFETCH(double, frequency);
    QFETCH(double, timeOn);
    QFETCH(double, secondDelay);
    QCOMPARE(double(interleavingFrequencies().value(code)), frequency);
    const auto analog = createInterleavedAnalogOutReferences(code);
    const auto digital = createInterleavedDigitalReferences(code, 0, 3);
    // The size is checked before at(i) is used, as at() needs a valid index; QCOMPARE leaves the
    // test when it fails.
    for (const auto& pair : {analog, digital}) {
        QCOMPARE(pair.size(), 2);
        for (int i = 0; i < 2; ++i) {
            // Both kinds of reference are read through their common OutputSettings type. The cast
            // gives null for any other type, so it is verified before the pointer is used.
            const auto* out = qobject_cast<OutputSettings*>(pair.at(i).data());
            QVERIFY(out);
            QCOMPARE(out->getFrequencyInHz(), frequency);
            // On-time and delay can carry rounding errors, for example 0.3 of a 2 ms period, so
            // they are compared within 1e-9 instead of exactly.
            QVERIFY(std::abs(out->getTimeOnInMs() - timeOn) < 1e-9);
            QVERIFY(std::abs(out->getStartingDelayInMs() - (i == 0 ? 1.0 : secondDelay)) < 1e-9);
            QCOMPARE(int(out->getMode()), 2);
            QCOMPARE(out->getTriggerModeName(), QStringLiteral("Gated"));
            // Source 9 is the one that reports itself as "Analog In." in
            // lockInCarrierOfDefaultLockIn: the references are gated by the acquisition.
            QCOMPARE(int(out->getTriggerSource()), 9);
        }
    }
    // The channels come back in the order they were passed, so the first reference, the one
    // starting at 1 ms, is on line index 0.
    QCOMPARE(digital.at(0)->getChannelIndex(), 0);
    QCOMPARE(digital.at(1)->getChannelIndex(), 3);
}

// Codes on both sides of the known range 1 to 6, including 0, which is a valid choice for an input
// but has no references to build.
void TestPhotometryController::unknownCodesBuildNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::newRow("0 Custom") << 0;
    QTest::newRow("7") << 7;
    QTest::newRow("-1") << -1;
    QTest::newRow("255") << 255;
}

// An unknown code must give an empty list, not a pair with a frequency of zero. The same holds one
// level up, for the console's own builder.
void TestPhotometryController::unknownCodesBuildNothing()
{
    QFETCH(int, code);
    QVERIFY(createInterleavedAnalogOutReferences(code).isEmpty());
    QVERIFY(createInterleavedDigitalReferences(code, 0, 1).isEmpty());
    // The builders of a single reference have no list to leave empty; they answer 0 and negative
    // values with a null pointer.
    QVERIFY(!createInterleavedAnalogOutReference(0));
    QVERIFY(!createInterleavedDigitalReference(-10));
    auto input = makeInterleaved(0, code, 4, 5);
    QVERIFY(VORuzurozController::createInterleavedReferenceSettings(input).isEmpty());
}

// Pins the carrier derived from a lock-in whose settings were left at their defaults. The
// voltages, frequency and channel below are therefore default values that a change to
// LockinSettings would move.
void TestPhotometryController::lockInCarrierOfDefaultLockIn()
{
    auto input = makeAnalogIn(0, 2);
    // The input gets exactly one lock-in, so 0 is the only valid index to ask a carrier for.
    input->setLockinSettings({QSharedPointer<LockinSettings>::create()});
    const auto carrier = createLockInCarrierSettings(input, 0);
    QVERIFY(carrier);
    QCOMPARE(carrier->getDeviceIdentifier(), nsConsoleDevices::AnalogOut);
    QCOMPARE(carrier->getChannelIndex(), 0);
    QCOMPARE(int(carrier->getMode()), 5);
    QCOMPARE(carrier->getModeName(), QStringLiteral("Sine"));
    QCOMPARE(carrier->getFrequencyInHz(), 208.616);
    QCOMPARE(carrier->getMinVoltage(), 0.2);
    QCOMPARE(carrier->getMaxVoltage(), 1.0);
    QCOMPARE(carrier->getTriggerModeName(), QStringLiteral("Gated"));
    // The number and the name of the trigger source are both checked, so that the two cannot drift
    // apart.
    QCOMPARE(int(carrier->getTriggerSource()), 9);
    QCOMPARE(carrier->getTriggerSourceName(), QStringLiteral("Analog In."));
}

void TestPhotometryController::referenceChannels_data()
{
    QTest::addColumn<int>("reference1");
    QTest::addColumn<int>("reference2");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel1");
    QTest::addColumn<int>("channel2");
    // Reference numbers run over both devices: 0 to 3 are digital lines with the same index, and 4
    // to 7 are analog outputs with an index four lower. References 5 and 6 thus become analog
    // outputs with indices 1 and 2.
    QTest::newRow("analog outputs 2 and 3") << 5 << 6 << int(nsConsoleDevices::AnalogOut) << 1 << 2;
    QTest::newRow("digital lines 1 and 2") << 0 << 1 << int(nsConsoleDevices::DigitalIO) << 0 << 1;
    QTest::newRow("digital line 4, analog output 1") << 3 << 4 << int(nsConsoleDevices::DigitalIO) << 3 << 4;
}

void TestPhotometryController::referenceChannels()
{
    QFETCH(int, reference1);
    QFETCH(int, reference2);
    QFETCH(int, device);
    QFETCH(int, channel1);
    QFETCH(int, channel2);
    // Code 5 is a known code, so whether anything is built depends on the reference numbers alone.
    const auto references = AbstractConsole::createInterleavedReferenceSettings(makeInterleaved(0, 5, reference1, reference2));
    QCOMPARE(references.size(), 2);
    QCOMPARE(int(references.at(0)->getDeviceIdentifier()), device);
    QCOMPARE(references.at(0)->getChannelIndex(), channel1);
    QCOMPARE(references.at(1)->getChannelIndex(), channel2);
    // Reference numbers outside 0-7 build nothing.
    QVERIFY(AbstractConsole::createInterleavedReferenceSettings(makeInterleaved(0, 5, -1, 2)).isEmpty());
}

// ---- model ---------------------------------------------------------------------------------

void TestPhotometryController::modelDataModels_data()
{
    QTest::addColumn<bool>("withInput");
    QTest::addColumn<QList<int>>("channels");   // channel of each model, in device order
    QTest::addColumn<QList<int>>("devices");    // device identifier of each model
    QTest::addColumn<QStringList>("analogIn");  // getDataModelsForDevice(AnalogIn)
    QTest::addColumn<QStringList>("digital");   // getDataModelsForDevice(DigitalIO)

    // The lists are empty because the test adds its models through the analog-in device, which
    // does not exist in this row; the model's getters must then return empty lists.
    QTest::newRow("no analog-in device") << false << QList<int>{} << QList<int>{} << QStringList{} << QStringList{};
    // Sorted by channel, with equal channels kept in the order they were added: m2 is on channel 1
    // and comes first, then m0 and m1, both on channel 2. Device identifier 3 is the analog input.
    QTest::newRow("inputs 2, 2, 1") << true << QList<int>{2, 2, 1} << QList<int>{3, 3, 3}
                                    << QStringList{"m2", "m0", "m1"} << QStringList{};
    // The block has four channels, so the valid indices are 0 to 3. The model on channel 4 is
    // missing from the list for the device but still appears in getDataModels().
    QTest::newRow("channel 4 left out") << true << QList<int>{4, 0} << QList<int>{3, 3} << QStringList{"m1"}
                                        << QStringList{};
    // Identifier 0 is the digital device. Its models m0 (channel 3) and m2 (channel 0) come back
    // as m2, m0, while m1 is the only one on the analog input.
    QTest::newRow("by device kind") << true << QList<int>{3, 1, 0} << QList<int>{0, 3, 0}
                                    << QStringList{"m1"} << QStringList{"m2", "m0"};
}

// Contrasts the two ways to read the models: getDataModels() gives them as they were added,
// whatever their channel, while getDataModelsForDevice() filters by device, sorts by channel and
// drops channels the device lacks.
void TestPhotometryController::modelDataModels()
{
    QFETCH(bool, withInput);
    QFETCH(QList<int>, channels);
    QFETCH(QList<int>, devices);
    QFETCH(QStringList, analogIn);
    QFETCH(QStringList, digital);
    // Built without blocks, so that the row decides whether an analog-in device exists.
    PhotometryConsole console(false);
    if (withInput)
        console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4));
    QStringList all;
    // Names follow the order of adding, m0, m1 and so on. All models go in through the analog-in
    // device, even those marked as digital.
    for (int i = 0; i < channels.size(); ++i) {
        all << QStringLiteral("m%1").arg(i);
        console.model()->getAnalogInDevice()->addDataModel(
            modelOf(nsConsoleDevices::ConsoleDeviceIdentifier(devices.at(i)), channels.at(i), all.last()));
    }
    QCOMPARE(namesOf(console.model()->getDataModels()), all);
    QCOMPARE(namesOf(console.model()->getDataModelsForDevice(nsConsoleDevices::AnalogIn)), analogIn);
    QCOMPARE(namesOf(console.model()->getDataModelsForDevice(nsConsoleDevices::DigitalIO)), digital);
    // No row has a model for the analog outputs, so this list must be empty in each of them.
    QVERIFY(console.model()->getDataModelsForDevice(nsConsoleDevices::AnalogOut).isEmpty());
}

// ---- start and stop ------------------------------------------------------------------------

void TestPhotometryController::startCommandLog_data()
{
    QTest::addColumn<bool>("withInput");
    QTest::addColumn<int>("method");
    QTest::addColumn<QStringList>("expected");
    // Outputs first (digital line 2, analog output 1), the analog-input block last: its rate,
    // its channel, its start.
    // The digital line's square wave (0x84), the analog output's timing and level (0x88, 0x8E),
    // then the block: rate code 130 (12166 Hz, 0x8A), the channel (0x8B), the start (0x82).
    const QString digitalLine = QStringLiteral("84 00 01 85 00 00 00 01 00 00 01 00 00 00 4e 20 00 01 01 38 80 00 00 03 e8 00 01 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    const QString outputTiming = QStringLiteral("88 02 00 85 00 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 01 00 00 00 00 00 00");
    const QString outputLevel = QStringLiteral("8e 02 00 85 01 b5 e4 00 00 01 00 00 00 00 00 00");
    const QString blockStart = QStringLiteral("82 03 00 00 00 00 03 e8 00 01 00 00 00 00 00 01 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    // Input 3 has index 2, which is the third byte of its channel message "8b 03 02". The rate
    // message before it ends in 82, the hex form of code 130.
    QTest::newRow("live with input 3") << true << 0
                                       << QStringList{digitalLine, outputTiming, outputLevel, "8a 03 00 82",
                                                      "8b 03 02 00 00", blockStart};
    QTest::newRow("record without input: fake settings at 12166 Hz")
        << false << 1
        << QStringList{digitalLine, outputTiming, outputLevel, "8a 03 00 82", "8b 03 00 00 00", blockStart};
}

// Compares the whole log, so a missing, extra or reordered message fails the test. The order
// matters because the outputs wait for the analog-input block, which therefore has to start last.
void TestPhotometryController::startCommandLog()
{
    QFETCH(bool, withInput);
    QFETCH(int, method);
    QFETCH(QStringList, expected);
    PhotometryConsole console;
    console.onNewSignalSettingsReceived(makeDigitalOut(1));
    console.onNewSignalSettingsReceived(makeAnalogOut(0, 2.0));
    if (withInput)
        console.onNewSignalSettingsReceived(makeAnalogIn(2));
    // Applying settings may already write to the box; clearing here leaves only what the start
    // itself sends.
    console.log.clear();
    console.onStartStopReceived(true, nsConsoleDevices::StartingMethod(method));
    QCOMPARE(hexLog(console.log), expected);
    if (!withInput)
        QCOMPARE(console.globalSettings().analogIn()->getAcquisitionRate(), 12166);
}

void TestPhotometryController::stopCommandLog_data()
{
    QTest::addColumn<bool>("withInput");
    QTest::addColumn<QStringList>("expected");
    // The block's stop (0x47, device 3) first, then every channel in the devices' order: the
    // input, digital line 2, analog output 1 (its table length, then its stop).
    const QString tableLength = QStringLiteral("8d 02 00 00 09 c4 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    QTest::newRow("with input 3") << true
                                  << QStringList{"47 03 00", "47 03 00", "47 00 01", tableLength, "47 02 00"};
    // The fake settings that ran the clock are stopped as the input.
    QTest::newRow("without input") << false
                                   << QStringList{"47 03 00", "47 03 00", "47 00 01", tableLength, "47 02 00"};
}

void TestPhotometryController::stopCommandLog()
{
    QFETCH(bool, withInput);
    QFETCH(QStringList, expected);
    PhotometryConsole console;
    console.onNewSignalSettingsReceived(makeDigitalOut(1));
    console.onNewSignalSettingsReceived(makeAnalogOut(0, 2.0));
    if (withInput)
        console.onNewSignalSettingsReceived(makeAnalogIn(2));
    console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    // Drops the start sequence, so the log compared below holds the stop sequence alone.
    console.log.clear();
    console.onStartStopReceived(false, nsConsoleDevices::LiveStart);
    QCOMPARE(hexLog(console.log), expected);
}

void TestPhotometryController::startAndStopSignalledOnce()
{
    PhotometryConsole console;
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    verifyStartAndStopSignalledOnce(console);
}

// Links three consoles in a chain, master to follower to second. The second listens to the
// follower and not to the master, so it runs only if the follower, itself started by a signal,
// passes the start and the stop on. Each console must act exactly once per command, since a repeat
// would start or stop a recording twice.
void TestPhotometryController::followerRecordsOnceAndStopsOnce()
{
    QTemporaryDir dir;
    PhotometryConsole master;
    PhotometryConsole follower;
    PhotometryConsole second;
    // As the hardware server links followers to their master.
    connect(&master, &AbstractChannelController::startSignal, &follower, &AbstractChannelController::start);
    connect(&master, &AbstractChannelController::stopSignal, &follower, &AbstractChannelController::stop);
    connect(&follower, &AbstractChannelController::startSignal, &second, &AbstractChannelController::start);
    connect(&follower, &AbstractChannelController::stopSignal, &second, &AbstractChannelController::stop);
    // Each console gets an input to acquire from and the temporary folder to save to, so that the
    // recordings go into a directory removed when the test ends.
    for (PhotometryConsole* c : {&master, &follower, &second}) {
        c->onNewSignalSettingsReceived(makeAnalogIn(0));
        c->view()->getSavingProperties()->folder = dir.path();
    }
    // The spies watch the views, where a start or a stop shows up as one signal carrying the
    // on/off flag and the starting method.
    QSignalSpy followerRuns(follower.view(), &AbstractConsoleView::sendStartStopAcquisition);
    QSignalSpy secondRuns(second.view(), &AbstractConsoleView::sendStartStopAcquisition);

    master.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    QCOMPARE(followerRuns.count(), 1);
    QCOMPARE(secondRuns.count(), 1);
    QCOMPARE(followerRuns.first().at(0).toBool(), true);
    // The second argument is the starting method. The value 1 shows that the record start, and not
    // a live start, travelled down the whole chain.
    QCOMPARE(secondRuns.first().at(1).toInt(), 1);
    QVERIFY(follower.isStarted() && second.isStarted());
    QCOMPARE(follower.view()->form().tb_record->text(), consoleWindowTexts::stopButtonText);
    QCOMPARE(second.view()->form().tb_record->text(), consoleWindowTexts::stopButtonText);

    // The log is not cleared between start and stop, so the stop commands already in it are
    // counted here and subtracted at the end.
    const int followerStops = countCode(follower.log, ConsoleUSBEncoder::StopCommand);
    master.onStartStopReceived(false, nsConsoleDevices::RecordStart);
    // The spies keep the earlier start, so a total of two means exactly one further signal for the
    // stop.
    QCOMPARE(followerRuns.count(), 2);
    QCOMPARE(secondRuns.count(), 2);
    QCOMPARE(followerRuns.last().at(0).toBool(), false);
    QCOMPARE(secondRuns.last().at(0).toBool(), false);
    QVERIFY(!follower.isStarted() && !second.isStarted());
    QCOMPARE(follower.view()->form().tb_record->text(), consoleWindowTexts::recordText);
    // One stop sequence: the analog-input block and the input's own stop.
    QCOMPARE(countCode(follower.log, ConsoleUSBEncoder::StopCommand) - followerStops, 2);
}

// ---- settings ------------------------------------------------------------------------------

void TestPhotometryController::hardwareLockInRefusedWithOneWarning()
{
    // Collects the dialogs a console raises, so the test can count them and read their texts.
    ScriptedPrompt prompt;
    PhotometryConsole console;
    auto old = makeAnalogIn(1, 2);
    old->setIsLockinSoftware(false);
    console.log.clear();
    console.onNewSignalSettingsReceived(old);
    // The same settings are sent a second time on purpose: they must be refused again, but without
    // a second warning.
    console.onNewSignalSettingsReceived(old);
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incompatible configuration"));
    QVERIFY(prompt.asked().first().text.startsWith(
        QStringLiteral("This configuration was produced with a previous version of the software (< 5.3)")));
    QCOMPARE(prompt.asked().first().icon, QMessageBox::Warning);
    // A refusal must leave no trace: nothing written to the box, no dock, and no valid settings
    // that a later start could pick up.
    QVERIFY(console.log.isEmpty());
    QCOMPARE(dockCount(console), 0);
    QVERIFY(console.model()->getAnalogInDevice()->getValidSettings().isEmpty());
}

// Saves a configuration in which two inputs use the hardware lock-in and loads it twice. Only
// those two channels may be dropped, and the user is warned once, not once per channel or per
// load.
void TestPhotometryController::oldConfigurationWarnsOnceAndAppliesTheRest()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("old.orvex"));
    ScriptedPrompt prompt;
    {
        // Saved by a version that still had the hardware lock-in: inputs 1 and 4 use it.
        PhotometryConsole source;
        source.onNewSignalSettingsReceived(makeLockIn(0, {0}));
        source.onNewSignalSettingsReceived(makeLockIn(3, {1}));
        source.onNewSignalSettingsReceived(makeAnalogIn(1));
        source.onNewSignalSettingsReceived(makeDigitalOut(2));
        // The flag is changed on the settings already stored in the model. Received with the flag
        // off, they would have been refused, as hardwareLockInRefusedWithOneWarning shows, and
        // would never have reached the file.
        for (int channel : {0, 3})
            qSharedPointerDynamicCast<AInSettings>(
                source.model()->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::AnalogIn, channel))
                ->setIsLockinSoftware(false);
        // Queued before the save, which asks for the path of the file to write.
        prompt.queuePath(file);
        source.saveHDF5Configuration();
    }
    QVERIFY(QFile::exists(file));
    // Forgets what the saving console asked, so the count below covers the loading console alone.
    prompt.clear();
    PhotometryConsole console;
    console.loadHDF5ConfigurationFromFile(file);
    QCOMPARE(prompt.asked().size(), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incompatible configuration"));
    // Both the digital line and the ordinary input survive, so a refused input does not end the
    // loading.
    QVERIFY(dockOf(console, nsConsoleDevices::DigitalIO, 2));
    QVERIFY(dockOf(console, nsConsoleDevices::AnalogIn, 1));
    QVERIFY(!dockOf(console, nsConsoleDevices::AnalogIn, 0));
    QVERIFY(!dockOf(console, nsConsoleDevices::AnalogIn, 3));
    // Loaded again: still one warning for the console's life.
    console.view()->clearAllPlots();
    console.loadHDF5ConfigurationFromFile(file);
    QCOMPARE(prompt.asked().size(), 1);
}

// Saved with value and code apart, loaded back and started: the rate message the box gets
// ("8a 03 00 <code>") is the code of the value the program keeps its 60 s display with.
void TestPhotometryController::loadedRateCodeFollowsTheRate_data()
{
    QTest::addColumn<int>("storedRate");
    QTest::addColumn<int>("storedCode");
    QTest::addColumn<QString>("rateMessage");
    QTest::addColumn<int>("rate");
    // Value and code contradict each other here, and the value wins: 372 Hz is sent as ff, its own
    // code 255, and not as 82, the stored code 130.
    QTest::newRow("372 Hz saved with code 130") << 372 << 130 << "8a 03 00 ff" << 372;
    QTest::newRow("12166 Hz saved with code 255") << 12166 << 255 << "8a 03 00 82" << 12166;
    QTest::newRow("6041 Hz with its code") << 6041 << 134 << "8a 03 00 86" << 6041;
}

// The rate is kept twice, as a value in Hz and as the code sent to the box. If the two disagreed,
// the box would sample at one rate while the program sized its buffers for another.
void TestPhotometryController::loadedRateCodeFollowsTheRate()
{
    QFETCH(int, storedRate);
    QFETCH(int, storedCode);
    QFETCH(QString, rateMessage);
    QFETCH(int, rate);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("pair.orvex"));
    ScriptedPrompt prompt;
    {
        PhotometryConsole source;
        saveWithRatePair(source, prompt, file, 2, storedRate, storedCode);
    }
    PhotometryConsole console;
    // This pointer is taken before the load and read again after the start, so the check on it
    // also shows that loading updates this object and does not replace it.
    const auto global = console.globalSettings().analogIn();
    // A rate and code used in none of the rows, so that the expected values can only come from the
    // loaded file.
    global->setAcquisitionRate(1008);
    global->setAcquisitionRateCode(174);
    prompt.clear();
    console.loadHDF5ConfigurationFromFile(file);
    // A mismatched pair is put right silently, with no dialog.
    QCOMPARE(prompt.asked().size(), 0);
    QVERIFY(dockOf(console, nsConsoleDevices::AnalogIn, 2));
    console.log.clear();
    console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    const QStringList sent = hexLog(console.log);
    // The start message of the analog-input block serves as the anchor, since other messages may
    // come before the block's.
    const int start = sent.indexOf(QRegularExpression(QStringLiteral("^82 03 .*")));
    QVERIFY(start > 0);
    // With one input the block sends rate, channel and start in that order, so the rate message is
    // two places before the start.
    QCOMPARE(sent.at(start - 2), rateMessage);
    QCOMPARE(int(global->getAcquisitionRate()), rate);
    // Sixty seconds of samples at the corrected rate: 60 * 372 = 22320 points in the first row,
    // where the other rate would have given 729960.
    QCOMPARE(console.model()->getAnalogInDevice()->getDataPingPong()->getPointsToKeep(), 60 * rate);
    console.onStartStopReceived(false, nsConsoleDevices::LiveStart);
}

// Follows one refused channel through both stages. When its settings arrive, only the status line
// reports it; when the user starts, a warning dialog names it as well, and the remaining channels
// run all the same.
void TestPhotometryController::refusedChannelReachesStatusAndWarning()
{
    ScriptedPrompt prompt;
    PhotometryConsole console;
    QSignalSpy status(&console, &AbstractChannelController::statusChanged);
    // Searches every status received since the last clear for one that starts with the channel's
    // name. It holds the spy by reference and so sees later signals too; value(0) gives an empty
    // variant if a signal had no arguments.
    const auto statusNames = [&status](const QString& channel) {
        for (const auto& args : status)
            if (args.value(0).toString().startsWith(channel))
                return true;
        return false;
    };
    console.onNewSignalSettingsReceived(makeAnalogOut(0, 2.0));
    // A line at 0 Hz: the encoder sends nothing for it.
    auto line = makeDigitalOut(2);
    line->setFrequencyInHz(0.0);
    console.onNewSignalSettingsReceived(line);
    // Names count from one: line index 2 is shown as "Digital I/O 3".
    QVERIFY(statusNames(QStringLiteral("Digital I/O 3:")));
    QCOMPARE(prompt.asked().size(), 0);
    // Without this the message from applying the settings would satisfy the next check, even if
    // the start reported nothing.
    status.clear();

    console.log.clear();
    console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    QVERIFY(statusNames(QStringLiteral("Digital I/O 3:")));
    QCOMPARE(prompt.asked().size(), 1);
    const auto warning = prompt.asked().first();
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QStringLiteral("Channels not started"));
    QVERIFY2(warning.informativeText.startsWith(QStringLiteral("Digital I/O 3:")), qPrintable(warning.informativeText));
    // The other output and the acquisition block started; the refused line sent nothing.
    const QStringList sent = hexLog(console.log);
    // The prefixes are code, device and channel: "88 02 00" is the timing of analog output 1, "82
    // 03" the start of the acquisition block, and "84 00 02" would be the refused line.
    QVERIFY(std::any_of(sent.cbegin(), sent.cend(), [](const QString& m) { return m.startsWith("88 02 00"); }));
    QVERIFY(std::any_of(sent.cbegin(), sent.cend(), [](const QString& m) { return m.startsWith("82 03"); }));
    QVERIFY(std::none_of(sent.cbegin(), sent.cend(), [](const QString& m) { return m.startsWith("84 00 02"); }));

    // A second start warns again; a stop does not.
    console.onStartStopReceived(false, nsConsoleDevices::RecordStart);
    QCOMPARE(prompt.asked().size(), 1);
    console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    QCOMPARE(prompt.asked().size(), 2);
    console.onStartStopReceived(false, nsConsoleDevices::LiveStart);
}

void TestPhotometryController::interleavingCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<int>("references");
    QTest::addColumn<bool>("warned");
    // References 4 and 5 are the first two analog outputs, so this row expects three docks: the
    // input and its two references.
    QTest::newRow("4: two references") << 4 << true << 2 << false;
    // Code 0 is accepted although it builds no references, so the input's dock stands alone.
    QTest::newRow("0 Custom: the user sets them up") << 0 << true << 0 << false;
    // An unknown code drops the input itself, not just its references, and tells the user why.
    QTest::newRow("7 from a file: refused") << 7 << false << 0 << true;
}

// Separates the two cases in which no references are built: code 0 is a legitimate choice and
// applies quietly, while code 7 is refused with a warning.
void TestPhotometryController::interleavingCodes()
{
    QFETCH(int, code);
    QFETCH(bool, applied);
    QFETCH(int, references);
    QFETCH(bool, warned);
    ScriptedPrompt prompt;
    PhotometryConsole console;
    // Watches the encoder's refusals, which would reveal settings with an impossible frequency or
    // timing that got past the controller.
    QSignalSpy refused(console.encoder(), &ConsoleUSBEncoder::commandRefusedSignal);
    console.log.clear();
    console.onNewSignalSettingsReceived(makeInterleaved(1, code, 4, 5));
    QCOMPARE(bool(dockOf(console, nsConsoleDevices::AnalogIn, 1)), applied);
    // The total covers the input and its references; in the refused row it must be zero.
    QCOMPARE(dockCount(console), (applied ? 1 : 0) + references);
    QCOMPARE(prompt.asked().size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(prompt.asked().first().text, QStringLiteral("<b>Interleaving code 7 is not known.</b>"));
        QVERIFY(console.log.isEmpty());
    }
    // Nothing reached the encoder that it had to refuse (no 0 Hz, no infinite timing).
    QCOMPARE(refused.count(), 0);
    console.log.clear();
    // Starting sends the stored settings again, so a bad reference that had gone unnoticed when
    // applied would be refused here.
    console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    QCOMPARE(refused.count(), 0);
}

// Editing an interleaved input replaces the docks of its references, which would lose the colours
// and pen sizes the user chose. The test gives each reference its own look, changes the rate, and
// expects new docks with the old looks, each on the right channel.
void TestPhotometryController::editedInterleavedInputRebuildsItsReferences()
{
    PhotometryConsole console;
    // References on digital lines 1 and 3.
    console.onNewSignalSettingsReceived(makeInterleaved(0, 4, 1, 3));
    QCOMPARE(dockCount(console), 3);
    // Holding these pointers keeps the old widgets alive, so a new widget cannot get the same
    // address and the comparison by pointer further down is reliable.
    const auto input = dockOf(console, nsConsoleDevices::AnalogIn, 0);
    const auto first = dockOf(console, nsConsoleDevices::DigitalIO, 1);
    const auto second = dockOf(console, nsConsoleDevices::DigitalIO, 3);
    QVERIFY(input && first && second);
    QVERIFY(first->isInterleavedReference());
    // Each reference gets an appearance of its own.
    auto firstLook = first->getGraphsProperties();
    auto secondLook = second->getGraphsProperties();
    firstLook.first()->graphColor = QColor(Qt::magenta);
    firstLook.first()->penSize = 3;
    secondLook.first()->graphColor = QColor(Qt::cyan);
    // The settings passed are newly built ones, not the stored objects, so the view has to find
    // the dock by what they describe.
    console.view()->updateGraphsPropertiesForSettings(firstLook, createInterleavedDigitalReferences(4, 1, 3).at(0));
    console.view()->updateGraphsPropertiesForSettings(secondLook, createInterleavedDigitalReferences(4, 1, 3).at(1));

    // The input is edited to 50 Hz: both references are rebuilt.
    auto edited = makeInterleaved(0, 3, 1, 3);
    edited->setNeedToAddView(false);
    console.onNewSignalSettingsReceived(edited);
    QCOMPARE(dockCount(console), 3);
    const auto newInput = dockOf(console, nsConsoleDevices::AnalogIn, 0);
    const auto newFirst = dockOf(console, nsConsoleDevices::DigitalIO, 1);
    const auto newSecond = dockOf(console, nsConsoleDevices::DigitalIO, 3);
    QVERIFY(newFirst && newSecond && newInput);
    // Different pointers show that the docks were rebuilt and not merely updated, while the count
    // of three shows that the old ones are gone from the view.
    QVERIFY(newFirst != first && newSecond != second);
    // The two references carry different colours, so a look restored to the wrong one would be
    // caught.
    QCOMPARE(newFirst->getGraphsProperties().first()->graphColor, QColor(Qt::magenta));
    QCOMPARE(newFirst->getGraphsProperties().first()->penSize, 3);
    QCOMPARE(newSecond->getGraphsProperties().first()->graphColor, QColor(Qt::cyan));
    const auto stored = qSharedPointerDynamicCast<OutputSettings>(
        console.model()->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::DigitalIO, 3));
    // The model must follow the edit too: code 3 is 50 Hz with a period of 20 ms, so the second
    // reference starts at 1 + 10 = 11 ms.
    QCOMPARE(stored->getFrequencyInHz(), 50.0);
    QCOMPARE(stored->getStartingDelayInMs(), 11.0);
    // Tabbed behind the input's dock.
    const QList<QDockWidget*> tabbed = console.view()->getDockWindow()->tabifiedDockWidgets(newInput.data());
    QVERIFY(tabbed.contains(newFirst.data()));
    QVERIFY(tabbed.contains(newSecond.data()));

    // Deleting the input turns its references back into ordinary channels.
    console.view()->deleteChannelWidgetForSettings(edited);
    // The dock is still held by newFirst; what must change is its flag, so that the channel is no
    // longer tied to an input that does not exist.
    QVERIFY(!newFirst->isInterleavedReference());
}

// The carriers are given as outputs 3 and 1, in descending order, so that the order of the
// lock-ins can be told apart from a plain sort by channel.
void TestPhotometryController::lockInCarriersTabbedInLockInOrder()
{
    PhotometryConsole console;
    console.log.clear();
    console.onNewSignalSettingsReceived(makeLockIn(2, {3, 1}));
    const auto input = dockOf(console, nsConsoleDevices::AnalogIn, 2);
    const auto carrier4 = dockOf(console, nsConsoleDevices::AnalogOut, 3);
    const auto carrier2 = dockOf(console, nsConsoleDevices::AnalogOut, 1);
    QVERIFY(input && carrier4 && carrier2);
    const auto widgets = console.view()->getChannelWidgets();
    // The position in the view's list follows the lock-ins: output index 3 belongs to the first
    // and comes before index 1.
    QVERIFY(widgets.indexOf(carrier4) < widgets.indexOf(carrier2));
    // Mode 5 is the sine mode that createLockInCarrierSettings chooses.
    QCOMPARE(carrier4->getChannelMode(), 5);
    const QList<QDockWidget*> tabbed = console.view()->getDockWindow()->tabifiedDockWidgets(input.data());
    QVERIFY(tabbed.contains(carrier4.data()));
    QVERIFY(tabbed.contains(carrier2.data()));
    // The box makes the carriers' sine: no waveform table is uploaded for them.
    QCOMPARE(countCode(console.log, ConsoleUSBEncoder::WaveformSamplesCommand), 0);
    const auto stored = qSharedPointerDynamicCast<AOutSettings>(
        console.model()->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::AnalogOut, 1));
    // Index 1 is the carrier of the second lock-in, so this also shows that each carrier keeps the
    // frequency of its own lock-in.
    QCOMPARE(stored->getFrequencyInHz(), 300.0);
}

// An output triggered by a digital line needs that line to be an input. Applying the output alone
// must therefore create the line's settings and its dock, without the user adding the channel.
void TestPhotometryController::triggerSourceLineBecomesInput()
{
    PhotometryConsole console;
    auto out = makeAnalogOut(0, 1.0);
    // Trigger names count from one, so DigitalIOTrigger3 is the line with index 2.
    out->setTriggerSource(nsConsoleDevices::DigitalIOTrigger3);
    console.onNewSignalSettingsReceived(out);
    const auto line = qSharedPointerDynamicCast<TTLSettings>(
        console.model()->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::DigitalIO, 2));
    // The cast gives null if nothing was stored for the line, so the pointer is tested before
    // isValid() is called on it.
    QVERIFY(line && line->isValid());
    QVERIFY(line->isInput());
    QVERIFY(dockOf(console, nsConsoleDevices::DigitalIO, 2));
}

// QTEST_MAIN creates the application object that the docks and windows need and runs the test
// slots. The moc file is included below because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestPhotometryController)
#include "test_photometrycontroller.moc"
