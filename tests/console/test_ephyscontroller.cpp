// The electrophysiology console's controller and model: the headstage replies (battery,
// signal strength, identity, the Intan channel report) with their length checks, the command
// sequences of start, stop, pairing and closing, the start and stop signals, and the model's
// stores, orderings and default Intan registers.
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "console/DAReruzozController.h"
#include "console/DAReruzozModel.h"
#include "console/DAReruzozView.h"
#include "consoledevices/HeadstageDevices.h"
#include "consoledevices/IntanConsoleEncoder.h"
#include "consoledevices/StreamingDevices.h"
#include "consoledevices/TaVoConsoleUSBEncoder.h"
#include "consolewidgets/AbstractChannelWidget.h"
#include "consolewidgets/TavoChannelWidget.h"
#include "signals/AInGlobalSettings.h"
#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "signals/IntanSettings.h"
#include "signals/LockinSettings.h"
#include "signals/TavoSettings.h"
#include "tests/console/ConsoleFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "usb/DataPingPong.h"
#include "tests/support/ConsoleChannels.h"
#include "tests/support/ConsoleChecks.h"
#include "tests/support/ConsoleReplies.h"

using Message = QVector<quint8>;
using Models = QList<QSharedPointer<DataModel>>;

namespace
{
// Identification replies of the console's blocks, in the order the box reports them: antenna 1,
// antenna 2, analog inputs, digital lines, analog outputs, the Intan port. The position in this
// list is the device's index in the model.
enum DeviceIndex
{
    // These values are positions in the model's device list, not device identifiers. The Intan
    // channel report addresses a device by this index, while battery, identity and headstage
    // commands carry an identifier such as 4 for antenna 1. Adding a block to the constructor
    // means adding it here at the same place, or the later indexes point at the wrong device.
    Antenna1Index,
    Antenna2Index,
    AnalogInIndex,
    DigitalIndex,
    AnalogOutIndex,
    IntanIndex
};

// The console as the tests drive it: both encoders without their pause, every message written
// to the box logged.
class EphysConsole : public DAReruzozController
{
public:
    // Without the Intan block the console has five devices instead of six. A start still sends the
    // default Intan registers in that case, so the expected logs of such consoles begin with them
    // too.
    explicit EphysConsole(bool withIntan = true)
    {
        getTavoEncoder()->setMessagePauseMs(0);
        getIntanEncoder()->setMessagePauseMs(0);
        // The connection is made before any block is added, so whatever adding a block sends would
        // land in the log. Tests that check for an empty log without clearing it first rely on the
        // construction sending nothing.
        connect(this, &AbstractOptogenChannelController::writeUsbSignal, this,
                [this](QVector<quint8> message) { log << message; });
        onAddConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1, Antenna1Index));
        onAddConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1, Antenna2Index));
        onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogInBlock, 4, AnalogInIndex));
        onAddConsoleDevice(blockReply(AbstractConsoleModel::DigitalIOBlock, 4, DigitalIndex));
        onAddConsoleDevice(blockReply(AbstractConsoleModel::AnalogOutBlock, 4, AnalogOutIndex));
        if (withIntan)
            onAddConsoleDevice(blockReply(AbstractConsoleModel::IntanBlock, 1, IntanIndex));
    }

    // The length goes to the handler as one byte, so a test message has to stay within 255 bytes;
    // a longer one would arrive with a wrapped length. An empty message arrives with length 0.
    void reply(const Message& message) { handleReceivedMessage(message.constData(), uchar(message.size())); }

    // The console reports a headstage on an antenna (uid 0: none), firmware 2.5.0.
    void identity(int antennaPosition, quint32 uid)
    {
        // Ten bytes: code, antenna identifier (4 or 5), a zero, the uid with its lowest byte
        // first, and three firmware bytes. The uid 0x00ABCDEF travels as ef cd ab 00.
        reply({0x52, quint8(4 + antennaPosition), 0, quint8(uid), quint8(uid >> 8), quint8(uid >> 16),
               quint8(uid >> 24), 2, 5, 0});
    }

    // Applies valid settings for one antenna and returns the very object handed to the controller.
    // Tests keep it to read what a start writes into it, such as the trigger source, and to pass
    // it back in pairing and LED calls.
    QSharedPointer<TavoSettings> headstage(int antennaPosition)
    {
        auto s = QSharedPointer<TavoSettings>::create();
        s->setDeviceIdentifier(antennaPosition == 0 ? nsConsoleDevices::Antenna1 : nsConsoleDevices::Antenna2);
        s->setIsValid(true);
        onNewSignalSettingsReceived(s);
        return s;
    }

    DAReruzozModel* model() const { return getDAReruzozModel().data(); }

    // Messages in the order they were written, oldest first. Tests clear it just before the action
    // they examine, so that the setup's traffic does not count.
    QList<Message> log;

};

// The last rate message before the acquisition block's start is the rate the box samples at:
// its code, or -1 when the block never starts.
int rateCodeBeforeStart(const QList<Message>& log)
{
    // Also the result when the start comes with no rate message ahead of it. A caller therefore
    // cannot tell a missing rate from a missing start, and both fail a comparison with a real
    // code.
    int code = -1;
    for (const Message& m : log) {
        // value() yields 0 for a byte that is not there, so a short or empty message simply fails
        // to match instead of reading past its end.
        if (m.value(0) == 0x82 && m.value(1) == nsConsoleDevices::AnalogIn)
            return code;
        // The code is the fourth byte: 8a 03 00 82 gives 0x82, which is 130. A later rate message
        // replaces an earlier one until the start is met.
        if (m.value(0) == 0x8A)
            code = m.value(3);
    }
    return -1;
}

// The console with a window that builds real channel docks, so the analog inputs' reference
// outputs can be seen as docks.
class DockedEphysConsole : public EphysConsole
{
public:
    // The base constructor has already run with the ordinary view, so the view is exchanged
    // afterwards. The old one is deleted at once, which drops its signal connections, and
    // initConnections() then has to run again because the new view is not yet connected to the
    // controller.
    DockedEphysConsole()
    {
        AbstractConsoleView* old = mView.data();
        mView = QSharedPointer<AbstractConsoleView>(new TestConsoleView(mGlobals), &QObject::deleteLater);
        delete old;
        initConnections();
    }

    // The static cast holds because the constructor put a TestConsoleView into mView. Replacing
    // mView with another view type would break every caller of this accessor and of dock().
    TestConsoleView* view() const { return static_cast<TestConsoleView*>(mView.data()); }

    // Finds a dock by device and channel together, since channel numbers repeat between devices. A
    // null pointer means no such dock, which is how tests check that one was removed or never
    // built.
    QSharedPointer<AbstractChannelWidget> dock(nsConsoleDevices::ConsoleDeviceIdentifier device, int channel) const
    {
        for (const auto& w : view()->getChannelWidgets())
            if (w->getDeviceIdentifier() == device && w->getChannelIndex() == channel)
                return w;
        return {};
    }
};

// An analog output playing a square wave (0 Hz: one the encoder refuses).
QSharedPointer<AOutSettings> analogOutSquare(int channel, double frequency)
{
    auto s = makeAnalogOut(channel, 2.0);
    s->setMode(nsConsoleDevices::SquareMode);
    s->setModeName(QStringLiteral("Square"));
    s->setFrequencyInHz(frequency);
    // At the 10 Hz used by the rate test a period lasts 100 ms, so 20 ms on fits into it. At 0 Hz
    // there is no period to fit, and that is the case the refusal test needs.
    s->setTimeOnInMs(20.0);
    s->setNbOfSequence(1);
    return s;
}

// Intan channel 0 with four electrodes, not yet applied. The caller may still alter it, as the
// refusal test does with its cut-off frequency, before passing it to the controller.
QSharedPointer<IntanSettings> intanChannel()
{
    auto s = QSharedPointer<IntanSettings>::create();
    s->setChannelIndex(0);
    s->setElectrodes({0, 1, 2, 3});
    s->setIsValid(true);
    return s;
}

// A message as hex text; a long one (configuration blocks, programmes) by its code, its device
// and its length.
QString brief(const Message& m)
{
    // Up to six bytes are shown whole; anything longer shows two bytes and the number left out. A
    // 34-byte block starting 56 04 becomes "56 04 +32", so a comparison notices a changed length
    // but not changed contents behind the first two bytes.
    QStringList bytes;
    const int shown = m.size() <= 6 ? m.size() : 2;
    for (int i = 0; i < shown; ++i)
        bytes << QStringLiteral("%1").arg(m.at(i), 2, 16, QLatin1Char('0'));
    if (shown < m.size())
        bytes << QStringLiteral("+%1").arg(m.size() - shown);
    return bytes.join(QLatin1Char(' '));
}

// One line per message, so that a failed QCOMPARE of two lists names the first message that
// differs.
QStringList briefLog(const QList<Message>& log)
{
    QStringList lines;
    for (const auto& m : log)
        lines << brief(m);
    return lines;
}

// Builds the 18 expected register messages, 0 to 17. A register missing from the map is expected
// as 0: register 0 with 222 gives "d5 01 00 de", register 5 gives "d5 01 05 00" and register 16
// with 255 gives "d5 01 10 ff". Changing a default in the model means changing this map as well.
QStringList defaultRegisterLog()
{
    const QMap<int, int> values{{0, 222}, {1, 32}, {2, 40}, {3, 1}, {4, 221}, {8, 22}, {10, 23}, {12, 11}, {15, 255}, {16, 255}};
    QStringList lines;
    for (int r = 0; r < 18; ++r)
        lines << QStringLiteral("d5 01 %1 %2").arg(r, 2, 16, QLatin1Char('0')).arg(values.value(r, 0), 2, 16, QLatin1Char('0'));
    return lines;
}

// Builds a data model without any device behind it. The graph type matters to the recording test,
// where type 6 marks the filtered curve that must be left out and type 1 the raw one that must be
// listed.
QSharedPointer<DataModel> modelOf(int device, int channel, int dataIndex, int graphType, const QString& name)
{
    auto m = QSharedPointer<DataModel>::create();
    m->setDeviceIdentifier(device);
    m->setChannelIndex(channel);
    m->setDataIndex(dataIndex);
    m->setGraphType(graphType);
    m->setName(name);
    return m;
}

// Reduces models to their names, so that one comparison covers which models remain and in which
// order. Names must differ within a test for this to work, hence c2a and c2b for two models of the
// same channel.
QStringList namesOf(const Models& models)
{
    QStringList names;
    for (const auto& m : models)
        names << m->getName();
    return names;
}
} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. The class has no fields, so nothing carries
// over from one slot or row to the next; what a test needs, it builds itself.
class TestEphysController : public QObject
{
    Q_OBJECT

private slots:
    // Replies.
    void batteryLevels_data();
    void batteryLevels();
    void signalStrengthSumAndDisplay();
    void identityPairsAndStartsTimers();
    void statusReachesTheAntennaDock();
    void intanChannelReport();
    void malformedRepliesChangeNothing_data();
    void malformedRepliesChangeNothing();
    // Commands.
    void defaultIntanRegistersAtStart();
    void headstagesOnlyStart();
    void analogInputWithManualHeadstage();
    void oneAcquisitionRateForBoxAndProgram_data();
    void oneAcquisitionRateForBoxAndProgram();
    void loadedRatePairAgreesWithTheBox_data();
    void loadedRatePairAgreesWithTheBox();
    void refusalsReachStatusAndWarning_data();
    void refusalsReachStatusAndWarning();
    void thirdAntennaBlockRefused();
    void stopOrder();
    void startAndStopSignalledOnce();
    void pairingAndLed();
    void closingReleasesHeadstages();
    // Analog inputs and their reference outputs.
    void carrierOfAnotherInputSurvives();
    void unusedCarrierRemoved();
    void interleavedReferenceDocks_data();
    void interleavedReferenceDocks();
    // Model.
    void antennaValueStores();
    void orderDataModels_data();
    void orderDataModels();
    void filteredModelsNeverRecorded();
    void nonHeadstageChannels();
};

// ---- replies -------------------------------------------------------------------------------

void TestEphysController::batteryLevels_data()
{
    // The byte is the raw battery reading of a status reply. Both labelled voltages agree with
    // byte * 5 / 255: 166 gives 3.255 V and 214 gives 4.196 V.
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("percent");
    QTest::newRow("3.255 V: empty") << 166 << 0;
    QTest::newRow("170") << 170 << 1;
    QTest::newRow("190") << 190 << 52;
    QTest::newRow("200") << 200 << 84;
    QTest::newRow("204") << 204 << 93;
    QTest::newRow("208") << 208 << 99;
    // The percentage is not monotonic here: 208 gives 99 and 209 gives 97. The row pins this down,
    // so a new formula that rises steadily would fail it.
    QTest::newRow("209: the fit's bend") << 209 << 97;
    QTest::newRow("4.196 V: full") << 214 << 100;
    // One step above the empty reading of 166, where the computed value can fall slightly below 0.
    // It has to be held at 0 before it is stored.
    QTest::newRow("a rounding below 0 is empty, not full") << 167 << 0;
}

void TestEphysController::batteryLevels()
{
    QFETCH(int, byte);
    QFETCH(int, percent);
    EphysConsole console;
    // A status reply has nine bytes, the battery reading third and the signal strength last.
    // Identifier 5 is the second antenna, so the value belongs at index 5 - 4 = 1.
    console.reply({0x51, 5, quint8(byte), 0, 0, 0, 0, 0, 0});
    QCOMPARE(int(console.model()->getBatteryValueAtIndex(1)), percent);
    // The other antenna's value stays at its initial 0, which shows that the reply did not write
    // to both.
    QCOMPARE(int(console.model()->getBatteryValueAtIndex(0)), 0);
}

void TestEphysController::signalStrengthSumAndDisplay()
{
    EphysConsole console;
    // High nibble counts 15, low nibble 1.
    console.reply({0x51, 4, 200, 0, 0, 0, 0, 0, 0x3A});
    // 0x3A is 3 * 15 + 10 = 55.
    QCOMPARE(console.model()->getSignalStrengthValueAtIndex(0), 55u);

    // Puts the sum back to 0 by hand, because replies add to it and the 55 would otherwise be
    // carried into the next check.
    console.model()->setSignalStrengthValueAtIndex(0, 0);
    console.reply({0x51, 4, 200, 0, 0, 0, 0, 0, 0x20});
    console.reply({0x51, 4, 200, 0, 0, 0, 0, 0, 0x10});
    // 0x20 adds 2 * 15 = 30 and 0x10 adds 15, so two replies accumulate to 45. The sum grows with
    // a weaker link, which is why the percentage falls as it rises.
    QCOMPARE(console.model()->getSignalStrengthValueAtIndex(0), 45u);
    QCOMPARE(DAReruzozController::signalStrengthPercentage(45), 75.0);
    // The display refresh of antenna 1 restarts the sum; antenna 2's is its own.
    console.reply({0x51, 5, 200, 0, 0, 0, 0, 0, 0x11});
    auto timer = console.getSignalStrengthTimer(0);
    // The refresh interval is shortened to 1 ms so the test does not wait for the usual period.
    // The 20000 ms below is just an upper limit, as the wait ends as soon as the sum reads 0.
    timer->setInterval(1);
    timer->start();
    QTRY_COMPARE_WITH_TIMEOUT(console.model()->getSignalStrengthValueAtIndex(0), 0u, 20000);
    timer->stop();
    // 0x11 is 15 + 1 = 16. It was added before antenna 1's timer ran, so finding it intact shows
    // that the refresh cleared one antenna's sum alone.
    QCOMPARE(console.model()->getSignalStrengthValueAtIndex(1), 16u);

    // A weak link never shows a negative percentage.
    QCOMPARE(DAReruzozController::signalStrengthPercentage(0), 100.0);
    // The scale ends at 180. Beyond it the formula would go negative, since (180 - 240) / 180 is
    // about -33 %, so the result is held at 0.
    QCOMPARE(DAReruzozController::signalStrengthPercentage(180), 0.0);
    QCOMPARE(DAReruzozController::signalStrengthPercentage(240), 0.0);
    QCOMPARE(DAReruzozController::signalStrengthPercentage(100000), 0.0);
}

// An identity reply alone decides the paired state and the timers: a uid other than 0 pairs the
// antenna and starts both of its timers, and uid 0 undoes both. No headstage settings are applied
// here, so neither step depends on a configured channel.
void TestEphysController::identityPairsAndStartsTimers()
{
    EphysConsole console;
    QVERIFY(!console.getBatteryTimer(1)->isActive());
    console.identity(1, 0x00ABCDEF);
    QCOMPARE(console.getPairedHeadstages(), QVector<bool>({false, true}));
    QVERIFY(console.getBatteryTimer(1)->isActive());
    QVERIFY(console.getSignalStrengthTimer(1)->isActive());
    QVERIFY(!console.getBatteryTimer(0)->isActive());
    QCOMPARE(console.getBatteryTimer(1)->interval(), 2000);
    // A coarse timer may be off by up to 5 %, which is 100 ms at a 2 s interval, and the signal
    // strength is a sum over exactly that period.
    QCOMPARE(console.getBatteryTimer(1)->timerType(), Qt::PreciseTimer);

    console.identity(1, 0);
    QCOMPARE(console.getPairedHeadstages(), QVector<bool>({false, false}));
    QVERIFY(!console.getBatteryTimer(1)->isActive());
    QVERIFY(!console.getSignalStrengthTimer(1)->isActive());
    // Nothing is sent on an identity reply.
    QVERIFY(console.log.isEmpty());
}

// Follows replies through the controller to the widgets: the uid appears at once on an identity
// reply, while battery and signal strength reach the bars when the antenna's refresh timers fire.
void TestEphysController::statusReachesTheAntennaDock()
{
    EphysConsole console;
    console.headstage(0);
    console.headstage(1);
    // Filled by channel index, which for an antenna dock is its position, 0 or 1. The cast skips
    // docks of other types.
    TavoChannelWidget* docks[2] = {nullptr, nullptr};
    for (const auto& w : console.getDAReruzozView()->getChannelWidgets())
        if (auto* tavo = qobject_cast<TavoChannelWidget*>(w.data()))
            docks[tavo->getChannelIndex()] = tavo;
    // Ends the test here if a dock is missing, before the helpers below dereference a null
    // pointer.
    QVERIFY(docks[0] && docks[1]);
    // The widgets are looked up by object name, and findChild returns null for an unknown one.
    // Renaming le_uniqueID, pb_battery or pb_signalStrength in the dock therefore requires the
    // same change here.
    auto uid = [&](int a) { return docks[a]->findChild<QLineEdit*>(QStringLiteral("le_uniqueID"))->text(); };
    auto bar = [&](int a, const char* name) {
        return docks[a]->findChild<QProgressBar*>(QString::fromLatin1(name))->value();
    };

    console.identity(1, 0x00ABCDEF);
    // The uid is shown as lower-case hex without leading zeros, so 0x00ABCDEF reads abcdef.
    QCOMPARE(uid(1), QStringLiteral("abcdef"));
    QVERIFY(docks[1]->isPaired());
    QVERIFY(!docks[0]->isPaired());

    // Two samples within one refresh period: (180 - 45) / 180 shows 75 %.
    console.reply({0x51, 5, 190, 0, 0, 0, 0, 0, 0x20});
    console.reply({0x51, 5, 190, 0, 0, 0, 0, 0, 0x10});
    // Each refresh fires once here, as the 2 s timers would.
    for (const auto& timer : {console.getBatteryTimer(1), console.getSignalStrengthTimer(1)}) {
        // Slots run in the order they were connected, so the refresh connected earlier by the
        // console runs before the timer stops itself. The connection stays in place, which makes
        // the later start() of the signal timer a single shot as well.
        QObject::connect(timer.data(), &QTimer::timeout, timer.data(), &QTimer::stop);
        timer->setInterval(1);
        timer->start();
    }
    QTRY_COMPARE_WITH_TIMEOUT(bar(1, "pb_signalStrength"), 75, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(bar(1, "pb_battery"), 52, 20000);
    // The other antenna's bars stay at 0, since neither its replies nor its timers were involved.
    QCOMPARE(bar(0, "pb_battery"), 0);
    QCOMPARE(bar(0, "pb_signalStrength"), 0);
    // The next period starts from 0; a weak link shows 0 %.
    QCOMPARE(console.model()->getSignalStrengthValueAtIndex(1), 0u);
    // 0xFF adds 15 * 15 + 15 = 240, more than the 180 at which the display reaches 0 %. The bar
    // still stands at 75 from the previous refresh, so waiting for 0 sees a real change.
    console.reply({0x51, 5, 190, 0, 0, 0, 0, 0, 0xFF});
    console.getSignalStrengthTimer(1)->start();
    QTRY_COMPARE_WITH_TIMEOUT(bar(1, "pb_signalStrength"), 0, 20000);

    console.identity(1, 0);
    // Checks just that the old uid is gone, without fixing the text the dock shows when nothing is
    // paired.
    QVERIFY(uid(1) != QStringLiteral("abcdef"));
    QVERIFY(!docks[1]->isPaired());
    QVERIFY(!console.getBatteryTimer(1)->isActive());
}

// The report's second byte is the device's index in the model and its third the number of
// channels. The block was added with one channel, so the report is what brings the list to eight.
void TestEphysController::intanChannelReport()
{
    EphysConsole console;
    const auto intan = console.model()->getIntanDevice();
    QVERIFY(intan);
    console.reply({0x13, IntanIndex, 8});
    QCOMPARE(intan->getNbOfChannels(), 8);
    const auto settings = intan->getSettingsList();
    QCOMPARE(settings.size(), 8);
    for (const auto& s : settings)
        QVERIFY(qSharedPointerDynamicCast<IntanSettings>(s));
    // A later report gives the list afresh.
    console.reply({0x13, IntanIndex, 3});
    // Three and not eleven: the new list replaces the old one instead of being added to it.
    QCOMPARE(intan->getSettingsList().size(), 3);
}

// Most rows are a well-formed reply with one thing wrong, so that a failure points to the check
// that let it through.
void TestEphysController::malformedRepliesChangeNothing_data()
{
    QTest::addColumn<Message>("message");
    // Eight bytes where a status has nine. The battery byte is present, yet it must not be stored
    // from an incomplete reply.
    QTest::newRow("status without its strength byte") << Message{0x51, 4, 214, 0, 0, 0, 0, 0};
    // Identifier 6 would give index 6 - 4 = 2, one past the two stores; identifier 3 in the next
    // row would give -1.
    QTest::newRow("status of a third antenna") << Message{0x51, 6, 214, 0, 0, 0, 0, 0, 0x3A};
    QTest::newRow("status of no antenna") << Message{0x51, 3, 214, 0, 0, 0, 0, 0, 0x3A};
    QTest::newRow("identity without its revision byte") << Message{0x52, 4, 0, 0xEF, 0xCD, 0xAB, 0, 2, 5};
    QTest::newRow("identity of a third antenna") << Message{0x52, 6, 0, 0xEF, 0xCD, 0xAB, 0, 2, 5, 0};
    QTest::newRow("channel report without its count") << Message{0x13, IntanIndex};
    // Index 40 lies far beyond the six devices of this console, so the lookup has to be checked
    // before the device is used.
    QTest::newRow("channel report of no device") << Message{0x13, 40, 8};
    // The index is valid here but belongs to the analog inputs. The report may change an Intan
    // device alone, so the count of 4 has to survive.
    QTest::newRow("channel report of the analog inputs") << Message{0x13, AnalogInIndex, 8};
    // Ten bytes are enough for a status as well as an identity, so the length cannot be the reason
    // for ignoring this one; the code has to be.
    QTest::newRow("another code") << Message{0x50, 4, 214, 0, 0, 0, 0, 0, 0x3A, 0};
    QTest::newRow("the code alone") << Message{0x51};
    QTest::newRow("empty") << Message{};
}

void TestEphysController::malformedRepliesChangeNothing()
{
    QFETCH(Message, message);
    EphysConsole console;
    const auto intan = console.model()->getIntanDevice();
    // Both devices are fetched before the reply so that their channel counts can be compared with
    // those set at construction, 1 for the Intan port and 4 for the analog inputs.
    const auto input = console.model()->getAnalogInDevice();
    console.reply(message);
    for (int a = 0; a < 2; ++a) {
        QCOMPARE(int(console.model()->getBatteryValueAtIndex(a)), 0);
        QCOMPARE(console.model()->getSignalStrengthValueAtIndex(a), 0u);
        QVERIFY(!console.getBatteryTimer(a)->isActive());
    }
    QCOMPARE(console.getPairedHeadstages(), QVector<bool>({false, false}));
    QCOMPARE(intan->getNbOfChannels(), 1);
    QCOMPARE(input->getNbOfChannels(), 4);
    QVERIFY(console.log.isEmpty());
}

// ---- commands ------------------------------------------------------------------------------

void TestEphysController::defaultIntanRegistersAtStart()
{
    EphysConsole console;
    console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    // mid() returns fewer entries when the log is short. Checking the size first reports a missing
    // message as such and not as a difference between lists.
    QVERIFY(console.log.size() >= 18);
    // Every start begins with the register map, in ascending register order.
    QCOMPARE(briefLog(console.log.mid(0, 18)), defaultRegisterLog());
}

// With headstages alone the box runs no acquisition block. Of the two configured headstages just
// the paired one is started: the expected list has no message for identifier 05 and no 82 03 line.
void TestEphysController::headstagesOnlyStart()
{
    EphysConsole console(false);
    console.identity(0, 0x1234);
    auto paired = console.headstage(0);
    auto unpaired = console.headstage(1);
    // A trigger source left from an earlier start with the console's acquisition.
    paired->setTriggerSource(nsConsoleDevices::TriggerSource(9));
    // Drops whatever applying the headstages sent, so the log below begins with the start itself.
    console.log.clear();
    QSignalSpy started(&console, &AbstractChannelController::startSignal);

    console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    QStringList expected = defaultRegisterLog();
    // LED off (source 9 still: sent as 5), then the configuration: LED programme (by hand
    // again) and block.
    expected << "81 04 00 00 00 05"
             << "81 04 00 00 20 00"
             << "56 04 +32";
    QCOMPARE(briefLog(console.log), expected);
    // The headstage is started by hand again, and no acquisition block runs.
    QCOMPARE(int(paired->getTriggerSource()), 0);
    QCOMPARE(int(unpaired->getTriggerSource()), 0);
    QCOMPARE(started.count(), 1);
}

// The counterpart of the previous case: once an analog input is configured, the start changes the
// headstage's trigger source from 0 to 9, so the console's block sets it off. The headstage must
// be configured before the block starts, or it would miss its trigger.
void TestEphysController::analogInputWithManualHeadstage()
{
    EphysConsole console(false);
    console.identity(0, 0x1234);
    auto tavo = console.headstage(0);
    QCOMPARE(int(tavo->getTriggerSource()), 0);
    console.onNewSignalSettingsReceived(makeAnalogIn(2));
    console.log.clear();

    console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    // LED off while still by hand, then the programme triggered by the console (9, sent as
    // 0x85) and the block; the acquisition block last.
    QStringList expected = defaultRegisterLog();
    // In an 81 message the fifth byte is 00 for LED off and 20 for on, and the last carries the
    // trigger. The LED-off message still shows 00 because it goes out before the source is
    // switched, so the order of these two steps is visible in the log.
    expected << "81 04 00 00 00 00"
             << "81 04 00 00 20 85"
             << "56 04 +32"
             << "8a 03 00 82"
             << "8b 03 02 00 00"
             << "82 03 +30";
    QCOMPARE(briefLog(console.log), expected);
    // The console's acquisition triggers the headstage; the block runs at the inputs' rate,
    // told to the box right before its start.
    QCOMPARE(int(tavo->getTriggerSource()), 9);
    // 12166 is the rate that belongs to code 130, the 0x82 in the 8a message above. Both fields of
    // the record have to match what the box was told.
    QCOMPARE(int(console.globalSettings().analogIn()->getAcquisitionRate()), 12166);
    QCOMPARE(int(console.globalSettings().analogIn()->getAcquisitionRateCode()), 130);
}

void TestEphysController::oneAcquisitionRateForBoxAndProgram_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("withInput");
    QTest::newRow("12.0 kSps input") << 12166 << 130 << true;
    QTest::newRow("1.0 kSps input") << 1008 << 174 << true;
    QTest::newRow("0.3 kSps input") << 372 << 255 << true;
    // An earlier 6.0 kSps choice left in the console's record; only an output is configured, so
    // the block runs on the stand-in input at the default rate.
    QTest::newRow("outputs only") << 6041 << 134 << false;
}

// Compares the rate the box is told with the rate the program computes with. If they differed,
// recorded points would be placed at wrong times although both sides run without an error.
void TestEphysController::oneAcquisitionRateForBoxAndProgram()
{
    QFETCH(int, rate);
    QFETCH(int, code);
    QFETCH(bool, withInput);
    // The box's rate codes, as its command set lists them.
    const QMap<int, int> rateOfCode{{255, 372}, {174, 1008}, {145, 2534}, {134, 6041}, {130, 12166}};
    EphysConsole console(false);
    const auto global = console.globalSettings().analogIn();
    // Set before any channel is applied, as a choice already made in the console's settings would
    // be.
    global->setAcquisitionRate(quint16(rate));
    global->setAcquisitionRateCode(quint16(code));
    console.identity(0, 0x1234);
    console.headstage(0);
    if (withInput)
        console.onNewSignalSettingsReceived(makeAnalogIn(1));
    else
        console.onNewSignalSettingsReceived(analogOutSquare(0, 10.0));
    console.log.clear();

    console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    const int boxCode = rateCodeBeforeStart(console.log);
    // Stops at a code outside the table, including the -1 for no start, and prints it. Otherwise
    // value() would turn it into rate 0 and hide the cause.
    QVERIFY2(rateOfCode.contains(boxCode), qPrintable(QString::number(boxCode)));
    const int boxRate = rateOfCode.value(boxCode);
    QCOMPARE(int(global->getAcquisitionRate()), boxRate);
    QCOMPARE(int(global->getAcquisitionRateCode()), boxCode);
    // With outputs only, the stored 6041 is not what the block runs at, so that row asks just that
    // box and record agree with each other.
    if (withInput)
        QCOMPARE(boxRate, rate);
    // The input's 60 s display window and its receiver follow the same value.
    console.onNewSignalSettingsReceived(makeAnalogIn(1));
    // At 12166 points per second 60 s make 729960 points; at 372 they make 22320. A window sized
    // from an outdated rate would show a different length of time.
    QCOMPARE(console.model()->getAnalogInDevice()->getDataPingPong()->getPointsToKeep(), 60 * boxRate);
    console.onStartStopReceived(false, nsConsoleDevices::RecordStart);
}

// A configuration saved with a rate value and a code that disagree (earlier releases saved
// 372 Hz with code 130) and loaded back: the box gets the code of the rate the program
// computes with.
void TestEphysController::loadedRatePairAgreesWithTheBox_data()
{
    QTest::addColumn<int>("storedRate");
    QTest::addColumn<int>("storedCode");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("code");
    // When the stored rate is one the box offers, the rate decides and the code is derived from
    // it: 372 leads to 255, whatever code was saved beside it.
    QTest::newRow("0.3 kSps with the 12.0 kSps code") << 372 << 130 << 372 << 255;
    QTest::newRow("12.0 kSps with the 0.3 kSps code") << 12166 << 255 << 12166 << 130;
    QTest::newRow("agreeing pair") << 2534 << 145 << 2534 << 145;
    // 1000 is not an offered rate, so the code decides instead: 174 stands for 1008. In the next
    // row neither helps and the default pair 12166 and 130 is used.
    QTest::newRow("unoffered value, known code") << 1000 << 174 << 1008 << 174;
    QTest::newRow("neither known") << 999 << 7 << 12166 << 130;
}

void TestEphysController::loadedRatePairAgreesWithTheBox()
{
    QFETCH(int, storedRate);
    QFETCH(int, storedCode);
    QFETCH(int, rate);
    QFETCH(int, code);
    // The directory and the saved file are removed when this object goes out of scope, so rows do
    // not see each other's file.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("rate.orvex"));
    ScriptedPrompt prompt;
    {
        // The inner block destroys the saving console before the file is read, so the second
        // console can take its values from the file alone.
        EphysConsole source(false);
        saveWithRatePair(source, prompt, file, 1, storedRate, storedCode);
    }
    QVERIFY(QFile::exists(file));

    EphysConsole console(false);
    const auto global = console.globalSettings().analogIn();
    // No row expects 6041 and 134, so a matching result below must come from loading and not from
    // what the record already held.
    global->setAcquisitionRate(6041);
    global->setAcquisitionRateCode(134);
    console.identity(0, 0x1234);
    console.headstage(0);
    // Forgets any prompt from saving, so the next check counts those of loading alone. A corrected
    // pair is not reported to the user.
    prompt.clear();
    console.loadHDF5ConfigurationFromFile(file);
    QCOMPARE(prompt.asked().size(), 0);
    // Makes sure the input on channel 1 was really restored. Without it the start would run no
    // input of its own and the rate checks would test something else.
    QVERIFY(console.model()->getSettingsForDeviceIdentifierAtIndex(nsConsoleDevices::AnalogIn, 1));
    QCOMPARE(int(global->getAcquisitionRate()), rate);
    QCOMPARE(int(global->getAcquisitionRateCode()), code);
    console.log.clear();
    console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    QCOMPARE(rateCodeBeforeStart(console.log), code);
    QCOMPARE(console.model()->getAnalogInDevice()->getDataPingPong()->getPointsToKeep(), 60 * rate);
    console.onStartStopReceived(false, nsConsoleDevices::RecordStart);
}

void TestEphysController::refusalsReachStatusAndWarning_data()
{
    // The kind selects which encoder has to refuse the channel: 0 the console's, 1 the Intan one,
    // 2 the headstage's. The last column tells whether the refusal already shows when the channel
    // is applied or not until the start.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("atApply");
    QTest::newRow("analog output at 0 Hz: console encoder") << 0 << "Analog output 2" << true;
    QTest::newRow("cut-off the chip lacks: Intan encoder") << 1 << "Intan headstage" << false;
    // The LED programme alone carries no period; the configuration block at start does.
    QTest::newRow("LED at 0 Hz: headstage encoder") << 2 << "Antenna 1" << false;
}

void TestEphysController::refusalsReachStatusAndWarning()
{
    QFETCH(int, kind);
    QFETCH(QString, named);
    QFETCH(bool, atApply);
    ScriptedPrompt prompt;
    EphysConsole console;
    console.identity(0, 0x1234);
    QSignalSpy status(&console, &AbstractChannelController::statusChanged);
    // Searches all status texts collected since the spy was last cleared, because other messages
    // may come before or after the one naming the channel.
    const auto statusNames = [&status, &named]() {
        for (const auto& args : status)
            if (args.value(0).toString().contains(named))
                return true;
        return false;
    };
    // A channel that nothing refuses, so the acquisition block has something to run and the test
    // can see that one bad channel does not hold back the others.
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    if (kind == 0) {
        // Channel index 1 appears to the user as "Analog output 2", since the names count from 1.
        console.onNewSignalSettingsReceived(analogOutSquare(1, 0.0));
    } else if (kind == 1) {
        auto intan = intanChannel();
        intan->setLowCutoffFreqPre(42.0);
        console.onNewSignalSettingsReceived(intan);
    } else {
        // Built here and not with headstage(), because that helper applies the settings at once
        // and the frequency has to be 0 before they reach the encoder.
        auto tavo = QSharedPointer<TavoSettings>::create();
        tavo->setDeviceIdentifier(nsConsoleDevices::Antenna1);
        tavo->setFrequencyInHz(0.0);
        tavo->setIsValid(true);
        console.onNewSignalSettingsReceived(tavo);
    }
    QCOMPARE(statusNames(), atApply);
    // Applying a channel warns in the status text only.
    QCOMPARE(prompt.asked().size(), 0);
    // Removes the texts from applying, so the check after the start cannot be met by an old
    // message.
    status.clear();

    console.onStartStopReceived(true, nsConsoleDevices::RecordStart);
    QVERIFY(statusNames());
    // One warning box for the start, naming the refused channel in its informative text.
    QCOMPARE(prompt.asked().size(), 1);
    const auto warning = prompt.asked().first();
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QStringLiteral("Channels not started"));
    QVERIFY2(warning.informativeText.contains(named), qPrintable(warning.informativeText));
    // The rest of the console started all the same.
    QVERIFY(briefLog(console.log).contains(QStringLiteral("82 03 +30")));
    console.onStartStopReceived(false, nsConsoleDevices::RecordStart);
    // Still one: stopping does not repeat the warning.
    QCOMPARE(prompt.asked().size(), 1);
}

void TestEphysController::thirdAntennaBlockRefused()
{
    EphysConsole console(false);
    // Five devices, as this console has no Intan port. The size is also the index the next block
    // would receive.
    const int before = console.model()->getConsoleDevices().size();
    // Expects the warning as well as silencing it: Qt Test fails the test if no matching message
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("third antenna block")));
    console.onAddConsoleDevice(blockReply(AbstractConsoleModel::AntennaBlock, 1, before));
    QCOMPARE(console.model()->getConsoleDevices().size(), before);
    int antennas = 0;
    for (const auto& device : console.model()->getConsoleDevices())
        antennas += qobject_cast<TavoDevice*>(device.data()) ? 1 : 0;
    QCOMPARE(antennas, 2);
    // The second antenna keeps its identifier, so the refused block neither replaced it nor
    // renumbered it.
    QCOMPARE(int(console.model()->getAntennaDevices().at(1)->getDeviceIdentifier()), int(nsConsoleDevices::Antenna2));
}

void TestEphysController::stopOrder()
{
    EphysConsole console;
    console.identity(0, 0x1234);
    console.headstage(0);
    console.headstage(1); // unpaired: still stopped
    console.onNewSignalSettingsReceived(makeAnalogIn(2));
    console.onNewSignalSettingsReceived(intanChannel());
    console.onStartStopReceived(true, nsConsoleDevices::LiveStart);
    console.log.clear();

    // 47 03 00 appears twice on purpose, first for the whole acquisition block and later for the
    // analog input's own channel. The LED-off for antenna 1 ends in 05 because the start set its
    // trigger to the console; the unpaired antenna 2 was left by hand and ends in 00.
    console.onStartStopReceived(false, nsConsoleDevices::LiveStart);
    // The block first; then every channel in the devices' order.
    const QStringList expected{"47 03 00",
                               "47 04 00", "81 04 00 00 00 05",
                               "47 05 00", "81 05 00 00 00 00",
                               "47 03 00",
                               "47 01 00"};
    QCOMPARE(briefLog(console.log), expected);
}

void TestEphysController::startAndStopSignalledOnce()
{
    EphysConsole console;
    // One analog input gives the start something to run; the shared helper then does the counting
    // of both signals.
    console.onNewSignalSettingsReceived(makeAnalogIn(0));
    verifyStartAndStopSignalledOnce(console);
}

// Walks through pairing commands in one console, so the steps build on each other: which message a
// button sends depends on the last identity reply for that antenna.
void TestEphysController::pairingAndLed()
{
    EphysConsole console;
    auto first = console.headstage(0);
    auto second = console.headstage(1);
    console.identity(0, 0xBEEF);
    console.log.clear();

    // A paired headstage's button unpairs it; an unpaired one's pairs on its antenna's channel.
    console.onPairingButtonClicked(first);
    console.onPairingButtonClicked(second);
    // A third byte of 00 unpairs, any other is the channel to pair on: 0x6e is 110 for antenna 2
    // and 0x64, further down, is 100 for antenna 1.
    QCOMPARE(briefLog(console.log), QStringList({"54 04 00", "54 05 6e"}));
    // The paired state follows the console's identity reply only.
    QCOMPARE(console.getPairedHeadstages(), QVector<bool>({true, false}));
    // Sending the unpair command has not changed the state yet. This reply does, and without it
    // the next click would unpair again instead of pairing.
    console.identity(0, 0);
    console.log.clear();
    console.onPairingButtonClicked(first);
    QCOMPARE(briefLog(console.log), QStringList({"54 04 64"}));

    console.log.clear();
    // The LED can be switched by hand on a headstage that is not paired; the two messages differ
    // in the fifth byte alone, 20 for on and 00 for off.
    console.onStartHeadstageLEDReceived(true, second);
    console.onStartHeadstageLEDReceived(false, second);
    QCOMPARE(briefLog(console.log), QStringList({"81 05 00 00 20 00", "81 05 00 00 00 00"}));

    // The device's unpair request: LED off, and unpairing only of a paired headstage.
    console.identity(1, 0xCAFE);
    console.log.clear();
    // Antenna 2 is paired at this point and antenna 1 is not, so the first request gives two
    // messages and the second gives the LED-off alone.
    emit console.model()->sendUnpairCommand(nsConsoleDevices::Antenna2);
    emit console.model()->sendUnpairCommand(nsConsoleDevices::Antenna1);
    QCOMPARE(briefLog(console.log), QStringList({"81 05 00 00 00 00", "54 05 00", "81 04 00 00 00 00"}));
}

void TestEphysController::closingReleasesHeadstages()
{
    EphysConsole console;
    console.headstage(0);
    console.headstage(1);
    console.identity(1, 0xCAFE);
    console.log.clear();
    // The tab's close: the console stops, then lets go of the headstages, LED off for each and
    // the paired one unpaired.
    console.stop(true);
    // The stop itself sends messages ahead of the release, so just the last three are compared.
    // The size is checked first because a shorter log would make the start position negative.
    const QStringList sent = briefLog(console.log);
    QVERIFY2(sent.size() >= 3, qPrintable(sent.join(QStringLiteral(" | "))));
    QCOMPARE(sent.mid(sent.size() - 3), QStringList({"81 04 00 00 00 00", "81 05 00 00 00 00", "54 05 00"}));
}

// ---- analog inputs and their references ----------------------------------------------------

void TestEphysController::carrierOfAnotherInputSurvives()
{
    DockedEphysConsole console;
    console.onNewSignalSettingsReceived(makeLockIn(0, {0}));
    console.onNewSignalSettingsReceived(makeLockIn(1, {1}));
    // Input 1's carrier is not input 0's business, nor the other way round.
    const auto carrierA = console.dock(nsConsoleDevices::AnalogOut, 0);
    const auto carrierB = console.dock(nsConsoleDevices::AnalogOut, 1);
    QVERIFY(carrierA && carrierB);
    // Mode 5 is what the output's dock shows while it serves as a lock-in carrier; the user did
    // not set this output up.
    QCOMPARE(carrierA->getChannelMode(), 5);
    auto editedA = makeLockIn(0, {0});
    // Without the request to add a view the settings count as an edit of the channel already
    // shown, and the input's dock is kept.
    editedA->setNeedToAddView(false);
    console.onNewSignalSettingsReceived(editedA);
    QVERIFY(console.dock(nsConsoleDevices::AnalogOut, 0));
    // Compares the widget itself and not just its presence, so a carrier that was removed and
    // built again would fail.
    QCOMPARE(console.dock(nsConsoleDevices::AnalogOut, 1), carrierB);
    // Each carrier is tabbed behind its own input.
    const auto tabbedB = console.view()->getDockWindow()->tabifiedDockWidgets(console.dock(nsConsoleDevices::AnalogIn, 1).data());
    QVERIFY(tabbedB.contains(carrierB.data()));
}

void TestEphysController::unusedCarrierRemoved()
{
    DockedEphysConsole console;
    // Input 2 with its lock-in on output index 1, which the user sees as analog output 2.
    console.onNewSignalSettingsReceived(makeLockIn(2, {1}));
    QVERIFY(console.dock(nsConsoleDevices::AnalogOut, 1));
    // The input's lock-in moves to analog output 1: the carrier on output 2 serves nobody.
    auto moved = makeLockIn(2, {0});
    moved->setNeedToAddView(false);
    console.onNewSignalSettingsReceived(moved);
    QVERIFY(console.dock(nsConsoleDevices::AnalogOut, 0));
    QVERIFY(!console.dock(nsConsoleDevices::AnalogOut, 1));
    QCOMPARE(console.dock(nsConsoleDevices::AnalogOut, 0)->getChannelMode(), 5);
    // An ordinary output is no carrier and stays.
    auto input = makeAnalogIn(3);
    console.onNewSignalSettingsReceived(input);
    QVERIFY(console.dock(nsConsoleDevices::AnalogOut, 0));
    // The three are input 2, its carrier on output index 0, and input 3. A carrier left behind
    // would make four.
    QCOMPARE(console.view()->getChannelWidgets().size(), 3);
}

void TestEphysController::interleavedReferenceDocks_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("reference1");
    QTest::addColumn<int>("reference2");
    QTest::addColumn<int>("device");
    QTest::addColumn<int>("channel1");
    QTest::addColumn<int>("channel2");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<int>("references");
    const int aout = int(nsConsoleDevices::AnalogOut);
    const int dio = int(nsConsoleDevices::DigitalIO);
    // The reference numbers count the four digital lines first and the analog outputs after them:
    // 5 - 4 = 1 and 6 - 4 = 2 as output channels, while 0 and 1 are digital lines unchanged.
    QTest::newRow("analog outputs 2 and 3") << 5 << 5 << 6 << aout << 1 << 2 << true << 2;
    QTest::newRow("digital lines 1 and 2") << 5 << 0 << 1 << dio << 0 << 1 << true << 2;
    // The codes the photometry console takes, and refuses, alike.
    QTest::newRow("code 1, the first") << 1 << 0 << 1 << dio << 0 << 1 << true << 2;
    QTest::newRow("code 6, the last") << 6 << 0 << 1 << dio << 0 << 1 << true << 2;
    // Code 0 is accepted but creates no reference docks, so the input's own dock is the only one
    // expected.
    QTest::newRow("code 0, Custom: the user sets them up") << 0 << 0 << 1 << dio << 0 << 1 << true << 0;
    QTest::newRow("code 7 from a file: refused") << 7 << 0 << 1 << dio << 0 << 1 << false << 0;
    QTest::newRow("code -1 from a file: refused") << -1 << 5 << 6 << aout << 1 << 2 << false << 0;
}

// An interleaved input gets its two reference outputs as docks tabbed behind its own; one whose
// code names no reference pair is refused with a warning and changes nothing.
void TestEphysController::interleavedReferenceDocks()
{
    QFETCH(int, code);
    QFETCH(int, reference1);
    QFETCH(int, reference2);
    QFETCH(int, device);
    QFETCH(int, channel1);
    QFETCH(int, channel2);
    QFETCH(bool, applied);
    QFETCH(int, references);
    ScriptedPrompt prompt;
    DockedEphysConsole console;
    console.log.clear();
    console.onNewSignalSettingsReceived(makeInterleaved(0, code, reference1, reference2));
    const auto input = console.dock(nsConsoleDevices::AnalogIn, 0);
    QCOMPARE(bool(input), applied);
    // The whole count is checked, so a stray dock fails the test even when the expected ones are
    // there.
    QCOMPARE(console.view()->getChannelWidgets().size(), (applied ? 1 : 0) + references);
    QCOMPARE(prompt.asked().size(), applied ? 0 : 1);
    if (!applied) {
        QCOMPARE(prompt.asked().first().text, QStringLiteral("<b>Interleaving code %1 is not known.</b>").arg(code));
        // Refused settings must leave no trace: nothing valid stored for the inputs and nothing
        // sent to the box.
        QVERIFY(console.getModel()->getAnalogInDevice()->getValidSettings().isEmpty());
        QVERIFY(console.log.isEmpty());
    }
    // The remaining checks need a reference pair, which neither the custom code nor a refused one
    // has.
    if (references == 0)
        return;
    const auto first = console.dock(nsConsoleDevices::ConsoleDeviceIdentifier(device), channel1);
    const auto second = console.dock(nsConsoleDevices::ConsoleDeviceIdentifier(device), channel2);
    QVERIFY(input && first && second);
    QVERIFY(first->isInterleavedReference());
    QVERIFY(second->isInterleavedReference());
    const QList<QDockWidget*> tabbed = console.view()->getDockWindow()->tabifiedDockWidgets(input.data());
    QVERIFY(tabbed.contains(first.data()));
    QVERIFY(tabbed.contains(second.data()));
}

// ---- model ---------------------------------------------------------------------------------

void TestEphysController::antennaValueStores()
{
    DAReruzozModel model;
    // Before the controller sizes the stores, the guarded writes are ignored.
    model.setBatteryValueAtIndex(50, 0);
    model.addSignalStrengthValueAtIndex(10, 0);
    // Creates stores for two antennas, so the valid indexes are 0 and 1. In these setters the
    // value comes first and the index second.
    model.initAntennaValues(2);
    model.setBatteryValueAtIndex(50, 1);
    // Index 2 is one past the end. The write has to be dropped without growing the store or
    // touching its neighbours.
    model.setBatteryValueAtIndex(70, 2);
    QCOMPARE(int(model.getBatteryValueAtIndex(0)), 0);
    QCOMPARE(int(model.getBatteryValueAtIndex(1)), 50);
    model.addSignalStrengthValueAtIndex(10, 0);
    model.addSignalStrengthValueAtIndex(20, 0);
    model.addSignalStrengthValueAtIndex(30, 2);
    // 10 + 20 = 30: adding accumulates, whereas the setter below overwrites. The 30 added at index
    // 2 went nowhere.
    QCOMPARE(model.getSignalStrengthValueAtIndex(0), 30u);
    QCOMPARE(model.getSignalStrengthValueAtIndex(1), 0u);
    model.setSignalStrengthValueAtIndex(0, 0);
    QCOMPARE(model.getSignalStrengthValueAtIndex(0), 0u);

    const auto registers = DAReruzozModel::getDefaultIntanRegisterValues();
    QCOMPARE(registers.size(), 18);
    QCOMPARE(registers.firstKey(), 0);
    QCOMPARE(registers.lastKey(), 17);
}

void TestEphysController::orderDataModels_data()
{
    QTest::addColumn<int>("device");
    QTest::addColumn<Models>("models");
    QTest::addColumn<QStringList>("expected");
    // Given out of order on purpose. The wanted sequence is 1, 2, 3, 4, 0, so d1 and d3 come
    // before d0, and index 7 has no place in it.
    const Models antenna{modelOf(4, 0, 0, 1, "d0"), modelOf(4, 0, 3, 1, "d3"), modelOf(4, 0, 1, 1, "d1"),
                         modelOf(4, 0, 7, 1, "d7")};
    QTest::newRow("antenna: data index 1 to 4, then 0; others dropped") << 4 << antenna
                                                                        << QStringList{"d1", "d3", "d0"};
    // Sorted by channel, and two models of the same channel keep the order they came in, c2a
    // before c2b.
    const Models console{modelOf(3, 5, 0, 1, "c5"), modelOf(3, 2, 0, 1, "c2a"), modelOf(3, 0, 0, 1, "c0"),
                         modelOf(3, 2, 0, 1, "c2b")};
    QTest::newRow("analog inputs: channel 0 to 3; channel 5 dropped") << 3 << console
                                                                      << QStringList{"c0", "c2a", "c2b"};
    // This device's models pass through as they are, even channel 5, which the analog inputs would
    // drop.
    QTest::newRow("HDMI port: unchanged") << 1 << Models{modelOf(1, 5, 2, 1, "h5"), modelOf(1, 0, 0, 1, "h0")}
                                          << QStringList{"h5", "h0"};
}

void TestEphysController::orderDataModels()
{
    QFETCH(int, device);
    QFETCH(Models, models);
    QFETCH(QStringList, expected);
    QCOMPARE(namesOf(DAReruzozModel::orderDataModels(models, nsConsoleDevices::ConsoleDeviceIdentifier(device))),
             expected);
}

void TestEphysController::filteredModelsNeverRecorded()
{
    EphysConsole console;
    const auto antenna = qSharedPointerDynamicCast<TavoDevice>(console.model()->getAntennaDevices().at(1));
    QVERIFY(antenna);
    // Graph type 6 on antenna 2. The device accepts the model, but both queries that collect
    // models for recording have to leave it out.
    antenna->addDataModel(modelOf(5, 1, 0, 6, "filtered"));
    QVERIFY(console.model()->getAntennaDataModels(1).isEmpty());
    QVERIFY(console.model()->getDataModelsForDevice(nsConsoleDevices::Antenna2).isEmpty());
    antenna->addDataModel(modelOf(5, 1, 2, 1, "raw"));
    QCOMPARE(namesOf(console.model()->getAntennaDataModels(1)), QStringList{"raw"});
    QCOMPARE(namesOf(console.model()->getDataModelsForDevice(nsConsoleDevices::Antenna2)), QStringList{"raw"});
    // Index 2 is past the last antenna and gives an empty list. Antenna 1 in the next line is
    // valid but holds no models.
    QVERIFY(console.model()->getAntennaDataModels(2).isEmpty());
    QVERIFY(console.model()->getAntennaDataModels(0).isEmpty());
    // One entry per antenna, even where an antenna has nothing to record, so positions in the
    // outer list match the antennas.
    QCOMPARE(console.model()->getAllAntennaDataModels().size(), 2);
}

void TestEphysController::nonHeadstageChannels()
{
    EphysConsole console;
    // Free channels keep placeholder records: no channel yet.
    QVERIFY(!console.model()->hasNonHeadstageChannels());
    console.headstage(0);
    console.headstage(1);
    QVERIFY(!console.model()->hasNonHeadstageChannels());
    // The stand-in that only runs the acquisition clock is no channel either.
    auto fake = makeAnalogIn(0);
    fake->setIsFakeSettings(true);
    fake->setNeedToAddView(false);
    emit console.model()->sendNewSignalSettingsToDevices(fake);
    QVERIFY(!console.model()->hasNonHeadstageChannels());
    console.onNewSignalSettingsReceived(makeAnalogIn(1));
    QVERIFY(console.model()->hasNonHeadstageChannels());

    DAReruzozModel empty;
    // A model without any devices answers no as well, so the query can be used before a console
    // has reported its blocks.
    QVERIFY(!empty.hasNonHeadstageChannels());
}

// Provides main() with the application object the docks and timers need. The moc include after it
// is required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestEphysController)
#include "test_ephyscontroller.moc"
