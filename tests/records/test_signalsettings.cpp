/*
 * Pins down how the channel settings records behave: what a fresh record holds, what a copy takes
 * over, shares or drops, which fields count in a comparison, and which setters change other fields
 * as a side effect. The tests build their records as locals and the class has no members, so
 * nothing is carried from one test to the next. Most tests set values that differ from the
 * defaults first, so that a kept value can be told from a reset one. Changing a default, a
 * property's position or the sharing of a pointer in the records will show up here.
 */
#include <QtTest>

#include "signals/AInSettings.h"
#include "signals/ConsoleGlobalSettings.h"
#include "signals/AOutSettings.h"
#include "common/Constants.h"
#include "signals/HdmiGlobalSettings.h"
#include "signals/HdmiSettings.h"
#include "signals/IntanSettings.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"

using namespace nsConsoleDevices;

// The channel settings records: defaults, names, copies and the operations the forms, the
// console and the data file rely on.
class TestSignalSettings : public QObject
{
    Q_OBJECT

private slots:
    void baseRecord();
    void filterCopiesAreIndependent();
    void filtersSamplingRate();
    void copyKeepsParent();

    void outputDefaults();
    void ttlModeNameDrivesInputFlag();
    // Qt Test pairs a slot with its table by the _data suffix and runs the slot once per row, so
    // both names must change together.
    void outputEquality_data();
    void outputEquality();
    void aoutCopyAndReset();
    void outputPropertiesInOrder();

    void ainDefaults();
    void ainLockinList();
    void ainGlobalIsShared();

    void tavoDeviceIdentifier_data();
    void tavoDeviceIdentifier();
    void tavoNameSettersIgnoreNotApplicable();
    void tavoDefaults();

    void hdmiCopy();
    void intanCopy();
};

void TestSignalSettings::baseRecord()
{
    SignalSettings settings;
    QCOMPARE(settings.getChannelIndex(), -1);
    // The base setter leaves the index alone: 5 goes in and the getter still answers -1.
    settings.setChannelIndex(5);
    QCOMPARE(settings.getChannelIndex(), -1);
    QCOMPARE(settings.getDeviceIdentifier(), Uninitialized);
    QVERIFY(settings.needToAddView());
    QVERIFY(!settings.isValid() && !settings.isInput() && !settings.isFakeSettings());
    QCOMPARE(settings.getDecimationFactor(), 100);
    // Records and their filters travel in queued signals.
    QVERIFY(QMetaType::type("DspFilterParams") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("nsConsoleDevices::StartingMethod") != QMetaType::UnknownType);

    // Through the base interface the analog input's own setter is not reached.
    AInSettings ain;
    // The cast makes the call use the base interface, so the 2 is not stored and the index keeps
    // its default of 0. A virtual setter overridden in AInSettings would store 2 and break this
    // check.
    static_cast<SignalSettings&>(ain).setChannelIndex(2);
    QCOMPARE(ain.getChannelIndex(), 0);
}

void TestSignalSettings::filterCopiesAreIndependent()
{
    TTLSettings source;
    DspFilterParams filter;
    filter.filterFamily = QStringLiteral("Bessel");
    source.setFilters({filter, filter, filter});
    TTLSettings copy(source);
    QCOMPARE(copy.getFilters(), source.getFilters());

    // The edit is made on a local vector and reaches copy only through setFilters. Afterwards copy
    // holds order 9 at index 1, while source must still hold the default 0 there.
    QVector<DspFilterParams> changed = copy.getFilters();
    changed[1].order = 9;
    copy.setFilters(changed);
    QCOMPARE(source.getFilters().at(1).order, 0);
}

void TestSignalSettings::filtersSamplingRate()
{
    TavoSettings tavo;
    // Snapshot taken before the rate changes. The loop patches only samplingRate in it, so
    // comparing whole entries afterwards shows that the setter altered no other field that the
    // comparison covers.
    QVector<DspFilterParams> before = tavo.getFilters();
    tavo.setFiltersSamplingRate(12166);
    const QVector<DspFilterParams> after = tavo.getFilters();
    QCOMPARE(after.size(), 4);
    for (int i = 0; i < after.size(); ++i) {
        QCOMPARE(after.at(i).samplingRate, 12166.0);
        before[i].samplingRate = 12166.0;
        QCOMPARE(after.at(i), before.at(i));
    }
    // A base record has no filters; setting a rate on it must neither fail nor create one.
    SignalSettings empty;
    empty.setFiltersSamplingRate(100);
    QVERIFY(empty.getFilters().isEmpty());
}

void TestSignalSettings::copyKeepsParent()
{
    // Must be declared before the records. Locals are destroyed in reverse order, so both children
    // detach themselves before owner goes; the other way round, owner would delete objects that
    // live on the stack.
    QObject owner;
    AOutSettings source(&owner);
    AOutSettings copy(source);
    // QObject itself cannot be copied, so the record's own copy constructor has to pass the parent
    // on.
    QCOMPARE(copy.parent(), &owner);
}

void TestSignalSettings::outputDefaults()
{
    TTLSettings ttl;
    QCOMPARE(ttl.getMode(), ContinuousWaveMode);
    QCOMPARE(ttl.getModeName(), QStringLiteral("CW (Continuous Wave)"));
    QCOMPARE(ttl.getFrequencyInHz(), 10.0);
    // Frequency and period defaults describe the same signal: 1000 / 10 Hz = 100 ms.
    QCOMPARE(ttl.getPeriodInMs(), 100.0);
    QCOMPARE(ttl.getDutyCycle(), 50.0);
    QCOMPARE(ttl.getTimeOnInMs(), 0.0);
    QCOMPARE(ttl.getMaxVoltage(), 4.75);
    QCOMPARE(ttl.getMinVoltage(), 0.0);
    QCOMPARE(ttl.getNbOfSequence(), 1);
    QCOMPARE(ttl.getNbPulsePerSequence(), 0);
    QCOMPARE(ttl.getTriggerMode(), NormalTrigger);
    QCOMPARE(ttl.getTriggerModeName(), QStringLiteral("Triggered (Normal)"));
    QCOMPARE(ttl.getTriggerSource(), ManualTrigger);
    QCOMPARE(ttl.getTriggerSourceName(), QStringLiteral("Manual"));
    QVERIFY(ttl.isFrequency());
    QVERIFY(!ttl.isTimeOn());
    QCOMPARE(ttl.objectName(), QStringLiteral("Digital I/O | Ch.1"));
    QCOMPARE(ttl.getDeviceIdentifier(), DigitalIO);

    AOutSettings aout;
    QCOMPARE(aout.objectName(), QStringLiteral("Analog Out. | Ch.1"));
    QCOMPARE(aout.getDeviceIdentifier(), AnalogOut);
    QCOMPARE(aout.getWaveformPointCount(), 2500);
    // The plain output record has no name; the names checked above come with the derived types.
    QVERIFY(OutputSettings().objectName().isEmpty());
}

void TestSignalSettings::ttlModeNameDrivesInputFlag()
{
    TTLSettings ttl;
    // On a digital channel the mode name also decides the direction: the input name sets the flag,
    // and the square name or a reset to continuous wave clears it.
    ttl.setModeName(inputModeName);
    QVERIFY(ttl.isInput());
    ttl.setModeName(squareModeName);
    QVERIFY(!ttl.isInput());
    ttl.setModeName(inputModeName);
    ttl.resetToContinuousWave();
    QVERIFY(!ttl.isInput());

    // An analog output takes the same mode name but stays an output.
    AOutSettings aout;
    aout.setModeName(inputModeName);
    QVERIFY(!aout.isInput());
}

void TestSignalSettings::outputEquality_data()
{
    // Each row changes one property on a copy and says whether the copy still equals its source.
    // The values differ from the defaults, for example a duty cycle of 12 against 50, because an
    // unchanged field would make the "ignored" rows pass without proving anything.
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("equal");
    QTest::newRow("dutyCycle ignored") << "dutyCycle" << QVariant(12.0) << true;
    QTest::newRow("periodInMs ignored") << "periodInMs" << QVariant(3.0) << true;
    QTest::newRow("isTimeOn ignored") << "isTimeOn" << QVariant(true) << true;
    QTest::newRow("triggerModeName ignored") << "triggerModeName" << QVariant("Gated") << true;
    QTest::newRow("timeOnInMs counts") << "timeOnInMs" << QVariant(1.0) << false;
    QTest::newRow("maxVoltage counts") << "maxVoltage" << QVariant(2.0) << false;
    QTest::newRow("modeName counts") << "modeName" << QVariant("Square") << false;
    // NaN is unequal even to itself, so two records that both hold it differ.
    QTest::newRow("totalTime NaN never equal") << "totalTime" << QVariant(qQNaN()) << false;
}

void TestSignalSettings::outputEquality()
{
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QFETCH(bool, equal);
    TTLSettings a;
    TTLSettings b(a);
    QVERIFY(a == b);
    // setProperty returns true only for a declared property, so a misspelled name in the table
    // fails here instead of quietly adding a dynamic property.
    QVERIFY(b.setProperty(property.toLatin1().constData(), value));
    // Puts NaN on both sides, so that the inequality comes from NaN itself and not from NaN
    // against an ordinary number.
    if (property == QLatin1String("totalTime"))
        a.setTotalTime(qQNaN());
    QCOMPARE(a == b, equal);

    // In the rows that expect equality the records still match at this point, so the channel index
    // alone must make them differ.
    b.setChannelIndex(1);
    QVERIFY(!(a == b));
}

void TestSignalSettings::aoutCopyAndReset()
{
    AOutSettings source;
    source.setChannelIndex(2);
    source.setPhase(90);
    AOutSettings copy(source);
    QCOMPARE(copy.getChannelIndex(), 2);
    // The name counts from 1 and the index from 0, so index 2 reads Ch.3.
    QCOMPARE(copy.objectName(), QStringLiteral("Analog Out. | Ch.3"));
    QCOMPARE(copy.getPhase(), 90);

    // Values set here sort the fields by what the reset does. Voltages, period, starting delay,
    // phase and both trigger settings survive; mode, pulse count, frequency and duty cycle are
    // rewritten.
    copy.setMaxVoltage(3.3);
    copy.setMinVoltage(0.5);
    copy.setPeriodInMs(20.0);
    copy.setStartingDelayInMs(7.0);
    copy.setTriggerMode(GatedTrigger);
    copy.setTriggerSource(DigitalIOTrigger2);
    copy.setMode(SineMode);
    copy.setNbPulsePerSequence(8);
    copy.resetToContinuousWave();
    QCOMPARE(copy.getMaxVoltage(), 3.3);
    QCOMPARE(copy.getMinVoltage(), 0.5);
    QCOMPARE(copy.getPeriodInMs(), 20.0);
    QCOMPARE(copy.getStartingDelayInMs(), 7.0);
    QCOMPARE(copy.getPhase(), 90);
    QCOMPARE(copy.getTriggerMode(), GatedTrigger);
    QCOMPARE(copy.getTriggerSource(), DigitalIOTrigger2);
    QCOMPARE(copy.getMode(), ContinuousWaveMode);
    QCOMPARE(copy.getNbPulsePerSequence(), 0);
    // A reset does not give the values of a fresh record, which are 10 Hz and 50 percent. The
    // period stays at 20 ms although the frequency becomes 0.01 Hz, so one cannot be worked out
    // from the other after a reset.
    QCOMPARE(copy.getFrequencyInHz(), 0.01);
    QCOMPARE(copy.getDutyCycle(), 100.0);

    // The converting constructor starts on channel 1 whatever the source.
    OutputSettings plain(copy);
    // Going through OutputSettings drops what only AOutSettings has: the phase falls from 90 to 0
    // and the channel returns to index 0, while the shared output field maxVoltage keeps its 3.3.
    AOutSettings converted(plain);
    QCOMPARE(converted.getChannelIndex(), 0);
    QCOMPARE(converted.getPhase(), 0);
    QCOMPARE(converted.getMaxVoltage(), 3.3);
}

void TestSignalSettings::outputPropertiesInOrder()
{
    // The order is checked as well as the names. Qt numbers properties in the order of their
    // declaration, so adding or moving one in OutputSettings means changing this list too.
    const QStringList expected = {"startingDelayInMs", "nbOfSequence", "delayBetweenSequenceInMs",
                                  "nbPulsePerSequence", "frequencyInHz", "periodInMs", "timeOnInMs",
                                  "dutyCycle", "maxVoltage", "minVoltage", "isFrequency", "isTimeOn",
                                  "totalTime", "modeName", "mode", "triggerMode", "triggerSource",
                                  "triggerModeName", "triggerSourceName"};
    const QMetaObject& meta = OutputSettings::staticMetaObject;
    // propertyOffset skips the inherited properties, such as objectName from QObject, and leaves
    // those that OutputSettings declares itself.
    QCOMPARE(meta.propertyCount() - meta.propertyOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(QString::fromLatin1(meta.property(meta.propertyOffset() + i).name()), expected.at(i));
    QCOMPARE(QString::fromLatin1(TTLSettings().metaObject()->className()), QStringLiteral("TTLSettings"));
    // metaObject describes the nearest class that declares Q_OBJECT, so a LockinSettings answers
    // with its base's name. Code that tells records apart by className cannot recognise it.
    QCOMPARE(QString::fromLatin1(LockinSettings().metaObject()->className()), QStringLiteral("SignalSettings"));
}

void TestSignalSettings::ainDefaults()
{
    AInSettings ain;
    QCOMPARE(ain.objectName(), QStringLiteral("Analog In. | Ch.1"));
    QCOMPARE(ain.getAcquisitionMode(), 0);
    QCOMPARE(ain.getInterleavedChannel1(), -1);
    QCOMPARE(ain.getInterleavedChannel2(), -1);
    QCOMPARE(ain.getInterleavedPreconfiguration(), 4);
    QVERIFY(ain.isInput());
    QCOMPARE(ain.getDeviceIdentifier(), AnalogIn);
    QCOMPARE(ain.getLockinSettings().size(), 1);
    const QSharedPointer<LockinSettings> lockin = ain.getLockinSettings().first();
    // -1 means that no input holds the lock-in; claiming and releasing in ainLockinList work with
    // this value.
    QCOMPARE(lockin->getMasterChannel(), -1);
    QCOMPARE(lockin->getCarrierChannel(), 0);
    QCOMPARE(lockin->getReferenceFrequency(), 208.616);
    QCOMPARE(lockin->getMaximumVoltage(), 1.0);
    QCOMPARE(lockin->getMinimumVoltage(), 0.2);
    QCOMPARE(ain.getFilters().size(), 1);
    QCOMPARE(ain.getFilters().first().samplingRate, 12.0);
    // value() gives an empty string for a missing key, so this fails cleanly if key 5 is gone.
    QCOMPARE(ain.getInterleavedChannelNames().value(5), QStringLiteral("Analog Out. | Ch.2"));
    QCOMPARE(ain.getInterleavedPreconfigurationNames().keys(), QList<int>({1, 2, 3, 4, 5}));
}

void TestSignalSettings::ainLockinList()
{
    AInSettings source;
    AInSettings copy(source);
    // The copy shares the lock-in records with its source.
    copy.getLockinSettings().first()->setReferenceFrequency(500.0);
    QCOMPARE(source.getLockinSettings().first()->getReferenceFrequency(), 500.0);

    // updateLockinSettings gives the copy a record of its own.
    auto replacement = QSharedPointer<LockinSettings>::create();
    replacement->setReferenceFrequency(777.0);
    // Entries are matched by carrier channel. The replacement still has the default carrier 0, the
    // same as the entry in the list, so it takes effect; source keeps the old record with 500.
    copy.updateLockinSettings(replacement);
    QCOMPARE(copy.getLockinSettings().first()->getReferenceFrequency(), 777.0);
    QCOMPARE(source.getLockinSettings().first()->getReferenceFrequency(), 500.0);

    // A carrier nobody has changes nothing; a shared carrier replaces both entries.
    auto other = QSharedPointer<LockinSettings>::create();
    other->setCarrierChannel(3);
    auto second = QSharedPointer<LockinSettings>::create();
    // Only the master differs between the two entries; both have carrier 0, which the shared
    // carrier case below depends on.
    second->setMasterChannel(0);
    copy.setLockinSettings({copy.getLockinSettings().first(), second});
    const auto before = copy.getLockinSettings();
    copy.updateLockinSettings(other);
    // Comparing QSharedPointers compares addresses, so this checks that the very same records are
    // still in place, not just equal ones.
    QCOMPARE(copy.getLockinSettings(), before);
    auto carrier0 = QSharedPointer<LockinSettings>::create();
    carrier0->setBandpassRange(4.0);
    copy.updateLockinSettings(carrier0);
    QCOMPARE(copy.getLockinSettings().at(0)->getBandpassRange(), 4.0);
    QCOMPARE(copy.getLockinSettings().at(1)->getBandpassRange(), 4.0);
    // Each matching entry gets a record of its own. If both held one pointer, a later edit of one
    // entry would change the other as well.
    QVERIFY(copy.getLockinSettings().at(0) != copy.getLockinSettings().at(1));

    // claim on input 2: a free lock-in is taken, a held one keeps its master.
    AInSettings input;
    input.setChannelIndex(2);
    auto free = QSharedPointer<LockinSettings>::create();
    auto held = QSharedPointer<LockinSettings>::create();
    held->setMasterChannel(0);
    input.setLockinSettings({free, held});
    input.claimLockinSettings();
    QCOMPARE(free->getMasterChannel(), 2);
    QCOMPARE(held->getMasterChannel(), 0);
    // Release does not look at who the holder is: held belongs to master 0, not to this input 2,
    // and still returns to -1.
    input.releaseLockinSettings();
    QCOMPARE(held->getMasterChannel(), -1);
    input.clearLockinSettings();
    QVERIFY(input.getLockinSettings().isEmpty());
}

void TestSignalSettings::ainGlobalIsShared()
{
    // A console's copies name the same records; another console's set is its own.
    const ConsoleGlobalSettings console;
    const ConsoleGlobalSettings copy = console;
    const ConsoleGlobalSettings other;
    // This pointer names the record inside console, so the writes below are visible through copy
    // without any call on copy.
    const auto global = console.analogIn();
    AInSettings first;
    AInSettings second;
    QCOMPARE(copy.analogIn(), global);
    global->setAcquisitionRate(372);
    // QCOMPARE needs the same type on both sides, hence the quint16 around the literals.
    QCOMPARE(copy.analogIn()->getAcquisitionRate(), quint16(372));
    QCOMPARE(other.analogIn()->getAcquisitionRate(), quint16(12166));
    QVERIFY(console.intan() != global);
    QCOMPARE(console.intan()->getAcquisitionRate(), quint16(12166));
    QVERIFY(other.hdmi() != console.hdmi());
    // Resetting rewrites the values inside the shared record.
    global->resetToDefaults();
    QCOMPARE(global->getAcquisitionRate(), quint16(12166));
    QCOMPARE(global->getAcquisitionRateCode(), quint16(130));

    auto incoming = QSharedPointer<AInGlobalSettings>::create();
    incoming->setAcquisitionRate(2534);
    incoming->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.2"));
    // copyFrom likewise moves values into the existing record and does not swap the pointer, so
    // copy reads 2534 through the pointer it already had.
    global->copyFrom(incoming);
    QCOMPARE(copy.analogIn()->getAcquisitionRate(), quint16(2534));
    QCOMPARE(global->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.2"));
    QCOMPARE(other.analogIn()->getAcquisitionRate(), quint16(12166));
}

void TestSignalSettings::tavoDeviceIdentifier_data()
{
    // The identifier travels as an int, which needs no meta-type declaration to be a column, and
    // is cast back in the test.
    QTest::addColumn<int>("identifier");
    QTest::addColumn<int>("pairing");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::newRow("antenna 1") << int(Antenna1) << 100 << 0 << "Antenna 1";
    QTest::newRow("antenna 2") << int(Antenna2) << 110 << 1 << "Antenna 2";
    // An identifier that is neither antenna gets the same treatment as Antenna2.
    QTest::newRow("any other") << int(AnalogIn) << 110 << 1 << "Antenna 2";
}

void TestSignalSettings::tavoDeviceIdentifier()
{
    QFETCH(int, identifier);
    QFETCH(int, pairing);
    QFETCH(int, index);
    QFETCH(QString, name);
    TavoSettings tavo;
    // Unlike setChannelIndex in baseRecord, this setter does reach the derived version through the
    // base reference. One call sets pairing channel, index and name together.
    SignalSettings& base = tavo;
    base.setDeviceIdentifier(static_cast<ConsoleDeviceIdentifier>(identifier));
    QCOMPARE(tavo.getPairingChannel(), pairing);
    QCOMPARE(tavo.getChannelIndex(), index);
    QCOMPARE(tavo.objectName(), name);
}

void TestSignalSettings::tavoNameSettersIgnoreNotApplicable()
{
    TavoSettings tavo;
    tavo.setModeName(notApplicableText);
    QCOMPARE(tavo.getModeName(), QStringLiteral("Square"));
    // Shows that the setter does work for a real name, so the Square above was kept because the
    // text was ignored.
    tavo.setModeName(sineModeName);
    QCOMPARE(tavo.getModeName(), QStringLiteral("Sine"));
    tavo.setTriggerModeName(QStringLiteral("N / A"));
    tavo.setTriggerSourceName(QStringLiteral("N / A"));
    QCOMPARE(tavo.getTriggerModeName(), QStringLiteral("Triggered (Normal)"));
    QCOMPARE(tavo.getTriggerSourceName(), QStringLiteral("Manual"));
}

void TestSignalSettings::tavoDefaults()
{
    TavoSettings tavo;
    // The default keeps its %1 marker, which is still to be filled through QString::arg.
    QCOMPARE(tavo.getNickname(), QStringLiteral("Headstage_%1"));
    QCOMPARE(tavo.getProbesUsedAsTrigger(), QByteArray(4, '\0'));
    QCOMPARE(tavo.getSamplingRate(), 14000);
    QCOMPARE(tavo.getCutoffTime(), 0.0002);
    QCOMPARE(tavo.getFilters().size(), 4);
    QCOMPARE(tavo.getFilters().first().filterType, QStringLiteral("LowPass"));

    tavo.setDeviceIdentifier(Antenna2);
    tavo.setRisingEdgeMs(3);
    TavoSettings copy(tavo);
    QCOMPARE(copy.objectName(), QStringLiteral("Antenna 2"));
    QCOMPARE(copy.getPairingChannel(), 110);
    QCOMPARE(copy.getDeviceIdentifier(), Antenna2);
    QCOMPARE(copy.getRisingEdgeMs(), 3);
}

void TestSignalSettings::hdmiCopy()
{
    HdmiSettings source;
    source.setFilters({DspFilterParams()});
    // The HDMI copy is partial. Filters and both decimation values return to their defaults, here
    // an empty list, false and 100, while the reference frequency of 99 is carried over.
    source.setIsUsingDecimation(true);
    source.setDecimationFactor(7);
    source.setReferenceFrequency(99.0);
    HdmiSettings copy(source);
    QCOMPARE(copy.getInterleavedPreconfigurationNames(), source.getInterleavedPreconfigurationNames());
    QCOMPARE(copy.getInterleavedPreconfigurationNames().size(), 7);
    QCOMPARE(copy.getCarrierChannelNames(), source.getCarrierChannelNames());
    QVERIFY(copy.getFilters().isEmpty());
    QVERIFY(!copy.isUsingDecimation());
    QCOMPARE(copy.getDecimationFactor(), 100);
    QCOMPARE(copy.getReferenceFrequency(), 99.0);
    QCOMPARE(copy.objectName(), QStringLiteral("HDMI/Intan."));

    // A new channel record leaves its console's HDMI record as it was.
    const ConsoleGlobalSettings console;
    console.hdmi()->setAcquisitionRate(1008);
    HdmiSettings another;
    QCOMPARE(console.hdmi()->getAcquisitionRate(), quint16(1008));
    // QMap keeps its keys sorted, so firstKey is the smallest rate key and not the first one
    // inserted.
    QCOMPARE(console.hdmi()->getAcquisitionRateNames().firstKey(), HdmiGlobalSettings::RateKey(372, 255));
}

void TestSignalSettings::intanCopy()
{
    IntanSettings source;
    QCOMPARE(source.getFilters().size(), 16);
    QList<int> all;
    for (int i = 0; i < 16; ++i)
        all << i;
    source.setElectrodes(all);
    source.setLowCutoffFreqPre(1.5);
    IntanSettings copy(source);
    QCOMPARE(copy.getElectrodes(), all);
    QCOMPARE(copy.getLowCutoffFreqPre(), 1.5);
    QCOMPARE(copy.getDeviceIdentifier(), Hdmi);
    // HdmiSettings carries the same object name, so the name alone cannot tell the two records
    // apart.
    QCOMPARE(copy.objectName(), QStringLiteral("HDMI/Intan."));
}

// Creates only a QCoreApplication, so a test added here must not build widgets. The moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSignalSettings)
#include "test_signalsettings.moc"
