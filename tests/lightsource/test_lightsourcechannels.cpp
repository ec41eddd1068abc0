// Light-source records, shared tables and channel kinds: defaults, copy-on-write rows, the
// factory's choice of kind and limits, names, mode and version reactions, raw currents.
#include <QSignalSpy>
#include <QtTest>

#include "common/Constants.h"
#include "lightsource/LightSourceTexts.h"
#include "tests/lightsource/LightSourceRecords.h"
#include "lightsource/LightSourceChannel.h"
#include "lightsource/LightSourceChannels.h"

using nsLightSources::ChannelInfo;
using nsLightSources::Settings;

Q_DECLARE_METATYPE(QSharedPointer<LightSourceChannel>)


class TestLightSourceChannels : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. The spies keep signal arguments as QVariant,
    // and the tests read Settings and UpdateTypes back out of them, so the types must be
    // registered before a spy is created.
    void initTestCase() { nsLightSources::registerLightSourceMetaTypes(); }

    // Qt Test runs the slots in declaration order and calls a slot ending in _data to fill the
    // table of the test with the same name. Each test builds its own channels, so no test relies
    // on what another left behind.
    void defaultSettings();
    void rowsAreCopiedOnWrite();
    void sharedTables();

    void factoryChoosesKind_data();
    void factoryChoosesKind();
    void scopeNumbersItselfFromOne();
    void descriptionsAndLabels_data();
    void descriptionsAndLabels();
    void driverName_data();
    void driverName();
    void iconsLoad();

    void modeReply_data();
    void modeReply();
    void scopeIgnoresModes();
    void yagVersionRule();

    void addressing();
    void invalidSettingReinitializes();
    void currentFromRaw_data();
    void currentFromRaw();
    void lowPowerFollowsReports();
    void maxCurrentLowersCurrent();
    void driverCurrentIsExternalMode();
};

// Pins the values of a setting nobody has filled in. The timing values agree with each other: 50
// ms on in a 100 ms period is a 50 % duty cycle, and 1000 / 100 gives 10 Hz.
void TestLightSourceChannels::defaultSettings()
{
    const Settings s;
    QCOMPARE(s.isValid, false);
    QCOMPARE(s.samplingRate, 13513.0);
    QCOMPARE(s.maxCurrent, 0);
    QCOMPARE(s.mode, 0);
    QCOMPARE(s.eepromLightType, nsLightSources::EepromNone);
    // The pulse starts valid although the setting around it does not; the two flags are separate.
    QCOMPARE(s.pulse.isValid, true);
    QCOMPARE(s.pulse.nbOfSequence, 1);
    QCOMPARE(s.pulse.nbPulsePerSequence, 0);
    QCOMPARE(s.pulse.frequencyInHz, 10.0);
    QCOMPARE(s.pulse.timeOnInMs, 50.0);
    QCOMPARE(s.pulse.dutyCycle, 50.0);
    QCOMPARE(s.pulse.periodInMs, 100.0);
    // The row list is never empty at the start: it holds one row equal to the pulse, which is why
    // other tests can call sequences.first() on a fresh setting.
    QCOMPARE(s.sequences.size(), 1);
    QVERIFY(s.sequences.first() == s.pulse);
}

// Checks that two settings never see each other's row edits, whether the second came from copy
// construction or from assignment. The edits are made after the copy, when shared row data would
// show up in the original.
void TestLightSourceChannels::rowsAreCopiedOnWrite()
{
    Settings original;
    original.sequences.first().current = 100;
    original.sequences.append(nsLightSources::PulseSettings());

    Settings copy = original;
    copy.sequences[0].current = 900;
    copy.sequences.append(nsLightSources::PulseSettings());
    QCOMPARE(original.sequences.size(), 2);
    QCOMPARE(original.sequences.first().current, 100);
    QCOMPARE(copy.sequences.size(), 3);

    // Assignment takes a different path from the copy construction above, so it gets its own check
    // on the second row.
    Settings assigned;
    assigned = original;
    assigned.sequences[1].pulseType = nsLightSources::TrianglePulse;
    // QCOMPARE needs the same type on both sides, hence the cast of the enumerator to int.
    QCOMPARE(original.sequences.at(1).pulseType, int(nsLightSources::SquarePulse));

    // A setting crosses queued connections by value.
    QVariant carried = QVariant::fromValue(original);
    QCOMPARE(carried.value<Settings>().sequences.first().current, 100);
}

void TestLightSourceChannels::sharedTables()
{
    // The second argument is the fallback, so these two checks hold for a type that is absent from
    // the table as well as for one stored with 0.
    QCOMPARE(nsLightSources::lightTypeFullScale.value(20, 0), 0);
    QCOMPARE(nsLightSources::lightTypeFullScale.value(15, 0), 0);
    // This entry is not the scale used for raw currents: currentFromRaw_data expects 1350 mA, not
    // 1200, for raw 4000 on type 19.
    QCOMPARE(nsLightSources::lightTypeFullScale.value(19, 0), 1200);
    QCOMPARE(nsLightSources::lightTypeToGeneralType.value(12, 0), 0);
    QCOMPARE(nsLightSources::generalTypeNames.value(7), QString());
    // Each arg() call fills the lowest-numbered marker still left, so the channel number has to be
    // passed before the description.
    QCOMPARE(nsLightSources::channelComboItemFormat.arg(2).arg(QStringLiteral("LED (1000 mA)")),
             QStringLiteral("Ch.2 | LED (1000 mA)"));
    QCOMPARE(lightSourceFileVocabulary::scopeChannelGroupFormat.arg(1), QStringLiteral("Scope Settings| Ch. 1"));
    QCOMPARE(nsLightSources::modeNames.size(), 5);
    // Mode codes and list positions differ by one here: code 4 has the name at index 3. Indexing
    // the name list with a code would pick the wrong name.
    QCOMPARE(nsLightSources::modeCodes.value(4), nsLightSources::modeNames.at(3));
    // Both must give the same names in the same order, so a trigger mode moved or added in one
    // table alone fails here.
    QCOMPARE(nsLightSources::triggerModeCodes.values(), nsLightSources::triggerModeNames);
}

void TestLightSourceChannels::factoryChoosesKind_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("reportedMax");
    QTest::addColumn<QString>("className");
    QTest::addColumn<int>("generalType");
    QTest::addColumn<bool>("overdrive");
    QTest::addColumn<int>("maxCurrent");
    // The plain LED rows alone expect the reported limit in the pulse as well. Laser, Ce:YAG and
    // EEPROM LED channels are built with 0 there, even when the box reported a limit.
    QTest::addColumn<int>("pulseMaxCurrent");

    // Every kind takes the limit the box reported, none a type's full scale: without a report
    // the channel waits for the box (0 mA).
    QTest::newRow("LED 2 A, 700 reported") << 0 << 700 << "LEDChannel" << 0 << false << 700 << 700;
    QTest::newRow("LED 1 A, 700 reported") << 1 << 700 << "LEDChannel" << 0 << false << 700 << 700;
    QTest::newRow("LED 500 mA without a report") << 6 << 0 << "LEDChannel" << 0 << false << 0 << 0;
    // A code without a kind of its own falls back to LED and still takes the reported 800 mA.
    QTest::newRow("unknown code 12 is an LED") << 12 << 800 << "LEDChannel" << 0 << false << 800 << 800;
    QTest::newRow("laser keeps 700") << 2 << 700 << "LaserChannel" << 1 << true << 700 << 0;
    QTest::newRow("laser without limit") << 3 << 0 << "LaserChannel" << 1 << true << 0 << 0;
    QTest::newRow("laser 20 keeps 0") << 20 << 0 << "LaserChannel" << 1 << true << 0 << 0;
    QTest::newRow("Ce:YAG without limit") << 7 << 0 << "YAGChannel" << 2 << true << 0 << 0;
    QTest::newRow("Ce:YAG 19 reported") << 19 << 1100 << "YAGChannel" << 2 << true << 1100 << 0;
    QTest::newRow("EEPROM LED without limit") << 8 << 0 << "LEDEEPROMChannel" << 3 << false << 0 << 0;
    QTest::newRow("EEPROM LED reported") << 8 << 1500 << "LEDEEPROMChannel" << 3 << false << 1500 << 0;
}

// Builds one channel per row through the factory and checks its class, its limits and the values
// passed through unchanged from the record.
void TestLightSourceChannels::factoryChoosesKind()
{
    QFETCH(int, type);
    QFETCH(int, reportedMax);
    const auto channel = createLightSourceChannel(channelInfo(type, 2, reportedMax, 470, 30), 4);
    QVERIFY(channel);
    // The shared pointer must be the sole owner. With a QObject parent the channel would have two
    // owners and could be deleted twice.
    QVERIFY(!channel->parent());
    QTEST(QString::fromLatin1(channel->metaObject()->className()), "className");
    QTEST(channel->getGeneralType(), "generalType");
    const Settings s = channel->getSettings();
    QTEST(s.overdrive, "overdrive");
    QTEST(s.maxCurrent, "maxCurrent");
    QTEST(s.pulse.maxCurrent, "pulseMaxCurrent");
    // A reported maximum of 0 means no report yet, so hasBoxLimit() has to be false for it while
    // getBoxMaxCurrent() gives 0.
    QCOMPARE(channel->hasBoxLimit(), reportedMax > 0);
    QCOMPARE(channel->getBoxMaxCurrent(), s.maxCurrent);
    QCOMPARE(s.lightType, type);
    QCOMPARE(s.channelIndex, 2);
    QCOMPARE(s.wavelength, 470);
    QCOMPARE(s.maxPower, 30);
    // A new channel is not valid until a mode reply other than 0 arrives, as modeReply shows.
    QCOMPARE(s.isValid, false);
    QCOMPARE(channel->getNumberOfChannels(), 4);
    // qt_metacast searches the class's meta-object data by name, so this finds the base without a
    // compile-time cast to it.
    QVERIFY(channel->qt_metacast("HasAccessToQtAwesome"));
}

// A scope keeps two numbers: its own, starting at 1, and the one the box uses. The record has
// index 9 with 8 channels, which fits 9 - 8 = 1. The other tests keep the scope index above the
// channel count too, for example 3 with 2 channels.
void TestLightSourceChannels::scopeNumbersItselfFromOne()
{
    const auto channel = createLightSourceChannel(channelInfo(15, 9, 1, 1, 1), 8);
    auto* scope = qobject_cast<ScopeChannel*>(channel.data());
    QVERIFY(scope);
    QCOMPARE(channel->getSettings().channelIndex, 1);
    QCOMPARE(scope->getDriverChannelNumber(), 9);
    // Scopes are valid as built. They ignore mode replies, so no later reply could make them
    // valid.
    QVERIFY(channel->isValid());
    QCOMPARE(channel->getGeneralType(), 4);
    QCOMPARE(channel->getChannelLabel(), QStringLiteral("Scope Channel"));
    QCOMPARE(channel->getDescription(), QStringLiteral("Scope (1 mA)"));
    QCOMPARE(channel->getNumberOfChannels(), 8);
}

// The description holds the kind and current; the label adds the wavelength when it is not 0. For
// lasers the label then adds the power too, which is 30 mW throughout because the test passes that
// to each channel.
void TestLightSourceChannels::descriptionsAndLabels_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("maxCurrent");
    QTest::addColumn<int>("wavelength");
    QTest::addColumn<int>("eeprom");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("label");

    QTest::newRow("LED with wavelength") << 1 << 1000 << 470 << 0 << "" << "LED (1000 mA)" << "LED (470 nm / 1000 mA)";
    QTest::newRow("LED without wavelength") << 0 << 2000 << 0 << 0 << "" << "LED (2000 mA)" << "LED (2000 mA)";
    QTest::newRow("laser with wavelength")
        << 2 << 250 << 405 << 0 << "" << "Laser (250 mA)" << "Laser (405 nm / 30 mW / 250 mA)";
    QTest::newRow("laser without wavelength") << 2 << 250 << 0 << 0 << "" << "Laser (250 mA)" << "Laser (250 mA)";
    // The version text goes into the label alone, and an empty one leaves no trailing "V".
    QTest::newRow("Ce:YAG with version") << 19 << 1200 << 0 << 0 << "2.5" << "Ce:YAG (1200 mA)"
                                         << "Ce:YAG (1200 mA) V2.5";
    QTest::newRow("Ce:YAG without version") << 19 << 1200 << 0 << 0 << "" << "Ce:YAG (1200 mA)" << "Ce:YAG (1200 mA)";
    QTest::newRow("EEPROM plain") << 8 << 2000 << 530 << 0 << "" << "LED (2000 mA)" << "LED (530 nm / 2000 mA)";
    // EEPROM type 3 halves the current in the description, 2000 to 1000, while the label keeps the
    // full 2000.
    QTest::newRow("EEPROM half current") << 8 << 2000 << 530 << 3 << "" << "LED (1000 mA)"
                                         << "LED (530 nm / 2000 mA)";
    // The halving is integer division: 1001 / 2 gives 500.
    QTest::newRow("EEPROM half current, odd") << 8 << 1001 << 0 << 3 << "" << "LED (500 mA)" << "LED (1001 mA)";
    // For a Y cable both texts are replaced outright; current and wavelength do not appear.
    QTest::newRow("EEPROM Y cable") << 8 << 2000 << 530 << 4 << "" << "Y Cable (Splitter)" << "Y Cable (Splitter)";
    // With EEPROM type 5 the wavelength field carries a colour temperature, so 6500 is shown in K
    // instead of nm.
    QTest::newRow("EEPROM white") << 8 << 2000 << 6500 << 5 << "" << "LED (2000 mA)" << "LED (6500 K / 2000 mA)";
    QTest::newRow("EEPROM other digit") << 8 << 2000 << 0 << 7 << "" << "LED (2000 mA)" << "LED (2000 mA)";
}

void TestLightSourceChannels::descriptionsAndLabels()
{
    QFETCH(int, type);
    QFETCH(int, maxCurrent);
    QFETCH(int, wavelength);
    QFETCH(int, eeprom);
    QFETCH(QString, version);
    const auto channel = createLightSourceChannel(channelInfo(type, 0, maxCurrent, wavelength, 30), 2);
    // In the table 0 stands for "leave as built", so the setter is skipped and the plain rows test
    // a channel that never had an EEPROM type set.
    if (eeprom != 0)
        channel->setEPROMLightType(nsLightSources::EPROMLightType(eeprom));
    // The cast gives null for the other kinds, so their version column has no effect.
    if (auto* yag = qobject_cast<YAGChannel*>(channel.data()))
        yag->setVersionText(version);
    QTEST(channel->getDescription(), "description");
    QTEST(channel->getChannelLabel(), "label");
}

// The name depends on which kinds are present, not on how many. A laser outranks an LED, Ce:YAG is
// named alongside either, and scopes count only when nothing else is there.
void TestLightSourceChannels::driverName_data()
{
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QList<int>{} << "";
    QTest::newRow("LED") << QList<int>{0, 1} << "LED Driver";
    QTest::newRow("EEPROM LED") << QList<int>{8} << "LED Driver";
    QTest::newRow("LED and laser") << QList<int>{0, 2} << "Laser Driver";
    QTest::newRow("Ce:YAG") << QList<int>{7} << "Ce:YAG Driver";
    // The doubled ampersand is deliberate: Qt widgets read a single one as a shortcut mark and
    // show "&&" as one "&".
    QTest::newRow("Ce:YAG and LED") << QList<int>{19, 0} << "Ce:YAG && LED Driver";
    QTest::newRow("Ce:YAG, LED and laser") << QList<int>{19, 0, 3} << "Ce:YAG && LD Driver";
    QTest::newRow("scopes only") << QList<int>{15, 15} << "Scope";
    QTest::newRow("LED and scopes") << QList<int>{1, 15} << "LED Driver";
}

void TestLightSourceChannels::driverName()
{
    QFETCH(QList<int>, types);
    QList<QSharedPointer<LightSourceChannel>> channels;
    // Scopes get index 3 + i to stay above the channel count of 2; the others use their list
    // position. The limit of 0 shows that the name does not need a report from the box.
    for (int i = 0; i < types.size(); ++i)
        channels.append(createLightSourceChannel(channelInfo(types.at(i), types.at(i) == 15 ? 3 + i : i, 0), 2));
    QTEST(lightSourceDriverName(channels), "name");
}

// Takes one type from each of the five kinds. A QIcon can be non-null and still draw nothing, so
// pixmaps are rendered too, in the Active and Selected modes.
void TestLightSourceChannels::iconsLoad()
{
    for (int type : {0, 2, 7, 8, 15}) {
        const auto channel = createLightSourceChannel(channelInfo(type, type == 15 ? 3 : 0, 0), 2);
        const QIcon icon = channel->getIcon();
        // The loop has no data rows to name the failing case, so the message carries the type.
        QVERIFY2(!icon.isNull(), qPrintable(QString::number(type)));
        QVERIFY(!icon.pixmap(QSize(32, 32), QIcon::Active, QIcon::Off).isNull());
        QVERIFY(!icon.pixmap(QSize(32, 32), QIcon::Selected, QIcon::Off).isNull());
    }
}

void TestLightSourceChannels::modeReply_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("valid");
    // The test sets overdrive to false before the reply, so the true in the laser rows is put back
    // by the reply itself. Ce:YAG stays false although it is built with overdrive on.
    QTest::addColumn<bool>("overdrive");
    QTest::addColumn<int>("pulseType");
    QTest::addColumn<double>("timeOn");
    QTest::addColumn<int>("startingDelay");
    QTest::addColumn<int>("triggerMode");

    // Before the reply: pulse type 1, on-time 20, delay 7, trigger 1, overdrive as built.
    QTest::newRow("LED off") << 0 << 0 << false << false << 1 << 20.0 << 7 << 1;
    // For LEDs, modes 1 to 3 give pulse type 5 and clear on-time and delay, with trigger 0 for CW
    // and 2 for TTL and analog. Modes 4 and 5 give a square pulse with trigger 0 and keep the
    // times.
    QTest::newRow("LED CW") << 0 << 1 << true << false << 5 << 0.0 << 0 << 0;
    QTest::newRow("LED TTL") << 0 << 2 << true << false << 5 << 0.0 << 0 << 2;
    QTest::newRow("LED analog") << 1 << 3 << true << false << 5 << 0.0 << 0 << 2;
    QTest::newRow("LED square") << 0 << 4 << true << false << 0 << 20.0 << 7 << 0;
    QTest::newRow("LED complex") << 0 << 5 << true << false << 0 << 20.0 << 7 << 0;
    // Mode 10 makes the LED channel valid but leaves its pulse and trigger untouched.
    QTest::newRow("LED mode 10") << 0 << 10 << true << false << 1 << 20.0 << 7 << 1;
    QTest::newRow("EEPROM LED TTL") << 8 << 2 << true << false << 5 << 0.0 << 0 << 2;
    // A laser has two outcomes: CW gives pulse type 5 with cleared times, and the other modes
    // listed, off included, give type 0 and keep the times. Its trigger mode stays at 1 in each
    // case.
    QTest::newRow("laser CW") << 2 << 1 << true << true << 5 << 0.0 << 0 << 1;
    QTest::newRow("laser TTL") << 2 << 2 << true << true << 0 << 20.0 << 7 << 1;
    QTest::newRow("laser off") << 3 << 0 << false << true << 0 << 20.0 << 7 << 1;
    QTest::newRow("laser mode 10") << 3 << 10 << true << true << 0 << 20.0 << 7 << 1;
    // Ce:YAG ends up as CW with cleared times whatever the mode, even when off; the mode affects
    // just the valid flag.
    QTest::newRow("Ce:YAG square") << 7 << 4 << true << false << 5 << 0.0 << 0 << 1;
    QTest::newRow("Ce:YAG off") << 19 << 0 << false << false << 5 << 0.0 << 0 << 1;
}

// Gives the channel a known state that differs from the defaults, sends one mode reply and checks
// both the stored setting and the signals. The non-default values make it visible which fields a
// reply leaves alone.
void TestLightSourceChannels::modeReply()
{
    QFETCH(int, type);
    QFETCH(int, mode);
    const auto channel = createLightSourceChannel(channelInfo(type, 1, 0), 2);
    Settings before = channel->getSettings();
    before.pulse.pulseType = 1;
    before.pulse.timeOnInMs = 20.0;
    before.pulse.startingDelayInMs = 7;
    before.triggerMode = 1;
    before.overdrive = false;
    channel->setSettings(before);

    // The spies are created after setSettings, so they count just what the reply emits.
    QSignalSpy toView(channel.data(), &LightSourceChannel::sendNewModeToView);
    QSignalSpy toEncoder(channel.data(), &LightSourceChannel::sendNewSettingForEncoding);
    channel->onModeReceivedFromDriver(mode);

    const Settings s = channel->getSettings();
    QCOMPARE(s.mode, mode);
    QTEST(s.isValid, "valid");
    QTEST(s.overdrive, "overdrive");
    QTEST(s.pulse.pulseType, "pulseType");
    QTEST(s.pulse.timeOnInMs, "timeOn");
    QTEST(s.pulse.startingDelayInMs, "startingDelay");
    QTEST(s.triggerMode, "triggerMode");
    // Mode 0 also emits once to each side, although it makes the setting invalid.
    QCOMPARE(toView.count(), 1);
    QCOMPARE(toEncoder.count(), 1);
    QCOMPARE(toEncoder.first().at(1).value<nsLightSources::UpdateTypes>(), nsLightSources::FullUpdate);
    QCOMPARE(toEncoder.first().at(0).value<Settings>().mode, mode);
}

void TestLightSourceChannels::scopeIgnoresModes()
{
    const auto channel = createLightSourceChannel(channelInfo(15, 3, 1, 1, 1), 2);
    QSignalSpy toView(channel.data(), &LightSourceChannel::sendNewModeToView);
    QSignalSpy toEncoder(channel.data(), &LightSourceChannel::sendNewSettingForEncoding);
    channel->onModeReceivedFromDriver(1);
    channel->onDriverVersionReceivedFromDriver(5, 0, 0);
    QCOMPARE(channel->getSettings().mode, 0);
    // Counts cannot be negative, so a sum of 0 proves that neither signal was sent.
    QCOMPARE(toView.count() + toEncoder.count(), 0);
}

// The major version decides: 3.9.9 leaves a type-7 channel alone, while 4.0.0 turns it into type
// 19.
void TestLightSourceChannels::yagVersionRule()
{
    const auto channel = createLightSourceChannel(channelInfo(7, 0, 900), 1);
    channel->onDriverVersionReceivedFromDriver(3, 9, 9);
    QCOMPARE(channel->getSettings().lightType, 7);
    QCOMPARE(channel->getSettings().maxCurrent, 900);

    // A new type starts the limit again: nothing until the box reports it for type 19.
    const auto reported = createLightSourceChannel(channelInfo(7, 0, 900), 1);
    reported->onDriverVersionReceivedFromDriver(4, 0, 0);
    QCOMPARE(reported->getSettings().lightType, 19);
    QCOMPARE(reported->getSettings().maxCurrent, 0);
    QVERIFY(!reported->hasBoxLimit());
    reported->setMaxCurrent(1200);
    QCOMPARE(reported->getSettings().maxCurrent, 1200);
    // A second report of the same version changes nothing.
    reported->onDriverVersionReceivedFromDriver(4, 1, 0);
    // The channel is already type 19, so 4.1.0 must not start the limit again; otherwise the 1200
    // would drop back to 0.
    QCOMPARE(reported->getSettings().maxCurrent, 1200);

    // Other kinds ignore versions.
    const auto led = createLightSourceChannel(channelInfo(0, 0, 0), 1);
    led->onDriverVersionReceivedFromDriver(5, 0, 0);
    QCOMPARE(led->getSettings().lightType, 0);
}

// A channel takes a setting only when both index and light type match its own. A mismatch must
// change nothing and emit nothing through any of the three receiving slots.
void TestLightSourceChannels::addressing()
{
    const auto channel = createLightSourceChannel(channelInfo(1, 2, 1000), 4);
    QSignalSpy toView(channel.data(), &LightSourceChannel::sendNewSettingToView);
    QSignalSpy toEncoder(channel.data(), &LightSourceChannel::sendNewSettingForEncoding);

    Settings other = channel->getSettings();
    other.lightType = 0; // same index, another head
    other.current = 321;
    other.isValid = true;
    channel->onNewSettingReceived(other);
    channel->onUpdatedSettingReceived(other, nsLightSources::OptionsUpdate);
    channel->onInvalidSettingReceived(other);
    QCOMPARE(channel->getSettings().current, 0);
    QCOMPARE(toView.count() + toEncoder.count(), 0);

    Settings mine = channel->getSettings();
    mine.current = 321;
    // An invalid setting is still stored and sent for encoding; just the view is left out.
    mine.isValid = false;
    channel->onNewSettingReceived(mine);
    QCOMPARE(channel->getSettings().current, 321);
    QCOMPARE(toView.count(), 0); // an invalid setting is not shown
    QCOMPARE(toEncoder.count(), 1);
    QCOMPARE(toEncoder.takeFirst().at(1).value<nsLightSources::UpdateTypes>(), nsLightSources::FullUpdate);

    mine.isValid = true;
    channel->onNewSettingReceived(mine);
    QCOMPARE(toView.count(), 1);

    mine.current = 400;
    // The update type given by the caller is passed on to the encoder, whereas
    // onNewSettingReceived sends FullUpdate.
    channel->onUpdatedSettingReceived(mine, nsLightSources::OptionsUpdate);
    QCOMPARE(channel->getSettings().current, 400);
    QCOMPARE(toEncoder.last().at(1).value<nsLightSources::UpdateTypes>(), nsLightSources::OptionsUpdate);
}

// An invalid setting resets the valid flag, mode and trigger mode but keeps the current of 300.
// The result goes to the encoder once and not to the view.
void TestLightSourceChannels::invalidSettingReinitializes()
{
    const auto channel = createLightSourceChannel(channelInfo(0, 0, 0), 2);
    Settings s = channel->getSettings();
    s.isValid = true;
    s.mode = 4;
    s.triggerMode = 2;
    s.current = 300;
    channel->setSettings(s);
    QSignalSpy toView(channel.data(), &LightSourceChannel::sendNewSettingToView);
    QSignalSpy toEncoder(channel.data(), &LightSourceChannel::sendNewSettingForEncoding);
    channel->onInvalidSettingReceived(s);
    const Settings after = channel->getSettings();
    QCOMPARE(after.isValid, false);
    QCOMPARE(after.mode, 0);
    QCOMPARE(after.triggerMode, 0);
    QCOMPARE(after.current, 300);
    QCOMPARE(toEncoder.count(), 1);
    QCOMPARE(toView.count(), 0);
}

// The result is raw * scale / 4000, truncated. Raw 2000 on 1000 mA gives 500; raw 1 on 300 mA
// gives 0.075 and so 0. A type without a scale gives 0.
void TestLightSourceChannels::currentFromRaw_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("lowPower");
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("mA");
    QTest::newRow("raw 4000 on 2000") << 0 << false << 4000 << 2000;
    QTest::newRow("raw 1 on 300 truncates") << 2 << false << 1 << 0;
    QTest::newRow("raw 2000 on 1000") << 1 << false << 2000 << 500;
    QTest::newRow("type 19 on 1350") << 19 << false << 4000 << 1350;
    QTest::newRow("type 20 has no scale") << 20 << false << 4000 << 0;
    QTest::newRow("type 15 has no scale") << 15 << false << 4000 << 0;
    // Low power swaps the type's scale for 200 mA: 2000 * 200 / 4000 = 100. The next row shows the
    // same 200 for a laser whose own scale is 300.
    QTest::newRow("low power on 2000") << 8 << true << 2000 << 100;
    QTest::newRow("low power on 300 keeps 200") << 2 << true << 4000 << 200;
}

void TestLightSourceChannels::currentFromRaw()
{
    QFETCH(int, type);
    QFETCH(bool, lowPower);
    QFETCH(int, raw);
    // The reported limit is 0, so the scale can come from the light type alone and not from the
    // box's limit.
    const auto channel = createLightSourceChannel(channelInfo(type, type == 15 ? 3 : 0, 0), 2);
    Settings s = channel->getSettings();
    s.isLowPower = lowPower;
    channel->setSettings(s);
    QTEST(channel->currentFromRaw(raw), "mA");
}

void TestLightSourceChannels::lowPowerFollowsReports()
{
    // The type-8 head: a report is read on the range before it, then switches the range.
    const auto eeprom = createLightSourceChannel(channelInfo(8, 0, 0), 2);
    QSignalSpy spy(eeprom.data(), &LightSourceChannel::sendNewCurrentValueToView);
    // Raw 2000 is converted on the normal 2000 mA scale first, giving 1000, and the flag is stored
    // afterwards. The same report again then gives 2000 * 200 / 4000 = 100. Setting the flag first
    // would make the first reading 100.
    eeprom->onCurrentReceivedFromDriver(2000, true);
    QCOMPARE(eeprom->getSettings().current, 1000);
    QCOMPARE(eeprom->getSettings().pulse.current, 1000);
    QVERIFY(eeprom->getSettings().isLowPower);
    eeprom->onCurrentReceivedFromDriver(2000, true);
    QCOMPARE(eeprom->getSettings().current, 100);
    QCOMPARE(spy.count(), 2);

    // No other head has the low-power range.
    const auto led = createLightSourceChannel(channelInfo(0, 0, 0), 2);
    led->onCurrentReceivedFromDriver(2000, true);
    QVERIFY(!led->getSettings().isLowPower);
    led->onCurrentReceivedFromDriver(2000, true);
    QCOMPARE(led->getSettings().current, 1000);
}

// Follows the limit through its life: the first report sets it, later ones can lower it but not
// raise it, and a new head clears it. The current is pulled down whenever the limit falls below
// it.
void TestLightSourceChannels::maxCurrentLowersCurrent()
{
    const auto channel = createLightSourceChannel(channelInfo(8, 0, 0), 2);
    Settings s = channel->getSettings();
    s.current = 500;
    channel->setSettings(s);
    QSignalSpy spy(channel.data(), &LightSourceChannel::sendNewEEPROMStatusToView);
    channel->setMaxCurrent(300);
    QCOMPARE(channel->getSettings().maxCurrent, 300);
    QCOMPARE(channel->getSettings().current, 300);
    QCOMPARE(channel->getSettings().pulse.maxCurrent, 300);
    // A later, higher report never raises the limit.
    channel->setMaxCurrent(800);
    QCOMPARE(channel->getSettings().maxCurrent, 300);
    QCOMPARE(channel->getSettings().current, 300);
    // The ignored report of 800 emits nothing, so the count is still 1 from the first report.
    QCOMPARE(spy.count(), 1);
    channel->setMaxCurrent(250);
    QCOMPARE(channel->getSettings().maxCurrent, 250);
    QCOMPARE(channel->getSettings().current, 250);
    // A new head starts it again.
    channel->startNewHead();
    QVERIFY(!channel->hasBoxLimit());
    QCOMPARE(channel->getSettings().current, 0);
    channel->setMaxCurrent(800);
    QCOMPARE(channel->getSettings().maxCurrent, 800);
    QCOMPARE(spy.count(), 4);

    channel->setWavelength(455);
    channel->setMaxPower(12);
    QCOMPARE(channel->getSettings().wavelength, 455);
    QCOMPARE(channel->getSettings().maxPower, 12);
    // Wavelength and power are stored without this signal, so the count stays at 4.
    QCOMPARE(spy.count(), 4);
}

// Setting the driver current also switches the channel to external control with a CW pulse and
// makes the same 250 mA the pulse's limit, with one signal to the view.
void TestLightSourceChannels::driverCurrentIsExternalMode()
{
    const auto channel = createLightSourceChannel(channelInfo(0, 0, 0), 2);
    QSignalSpy spy(channel.data(), &LightSourceChannel::sendNewCurrentValueToView);
    channel->setDriverCurrent(250);
    const Settings s = channel->getSettings();
    QCOMPARE(s.current, 250);
    QCOMPARE(s.pulse.maxCurrent, 250);
    QCOMPARE(s.pulse.pulseType, int(nsLightSources::CwPulse));
    QCOMPARE(s.mode, int(nsLightSources::ModeExternalControl));
    QCOMPARE(spy.count(), 1);

    Settings other;
    other.mode = 4;
    other.current = 999;
    // Takes the mode alone from the other setting: the current stays 250 although the source holds
    // 999.
    channel->setModeFromSettings(other);
    QCOMPARE(channel->getSettings().mode, 4);
    QCOMPARE(channel->getSettings().current, 250);
    channel->setStarted(true);
    QVERIFY(channel->isStarted());
}

// Supplies main() with the application object that iconsLoad needs for its pixmaps. The moc output
// is included below because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestLightSourceChannels)
#include "test_lightsourcechannels.moc"
