/*
 * Checks how settings, graph and note records lie in an HDF5 file and that values survive
 * conversion to a record and back. A test typically fills a settings object and has a factory turn
 * it into a SettingsRecord. It then writes the record with a compound type or hands it straight
 * back, and compares the loaded object. The member tables near the top state the byte layout, and
 * the data slots combine them per release. Text in a record needs care: strings made by the
 * factory go through releaseRecordStrings, while strings allocated by an HDF5 read go through
 * reclaim. Both happen after the last use of the record and before its type is closed.
 */
#include <QtTest>

#include <cmath>
#include <cstring>

#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "datafile/HDF5ConsoleManager.h"
#include "datafile/Hdf5ModelFactory.h"
#include "signals/IntanSettings.h"
#include "tests/records/RecordFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"

using namespace nsConsoleDevices;
using fixtures::Member;

// Lets QTest carry a member table through a data row: addColumn and QFETCH move values as
// QVariant, which needs a registered type. It must stand at global scope and before the first use
// of the vector as a column.
Q_DECLARE_METATYPE(QVector<fixtures::Member>)

namespace
{
// Short names for the last column of the tables below. The class alone does not fix a member,
// since a one-byte flag and a four-byte number are both H5T_INTEGER, so each row also gives the
// size in bytes.
constexpr H5T_class_t I = H5T_INTEGER;
constexpr H5T_class_t F = H5T_FLOAT;
constexpr H5T_class_t S = H5T_STRING;
constexpr H5T_class_t A = H5T_ARRAY;

// A row is member name, byte offset, byte size and class. Rows are looked up by name, so their
// order is free, but offset and size are a file format: changing one means existing files no
// longer match. Strings count 8 bytes because a variable-length string is held as a pointer in a
// 64-bit build. Digital lines use this table as it is, and analog outputs add phase at 136.
const QVector<Member> outputMembers = {
    {"deviceIdentifier", 0, 4, I},   {"isValid", 8, 1, I},
    {"isInput", 9, 1, I},            {"needToAddView", 10, 1, I},
    {"isFakeSettings", 11, 1, I},    {"decimationFactor", 152, 4, I},
    {"isUsingDecimation", 156, 1, I}, {"channelIndex", 4, 4, I},
    {"startingDelayInMs", 16, 8, F}, {"nbOfSequence", 24, 4, I},
    {"delayBetweenSequenceInMs", 32, 8, F}, {"nbPulsePerSequence", 40, 4, I},
    {"frequencyInHz", 48, 8, F},     {"periodInMs", 56, 8, F},
    {"timeOnInMs", 64, 8, F},        {"dutyCycle", 72, 8, F},
    {"maxVoltage", 360, 8, F},       {"minVoltage", 368, 8, F},
    {"isFrequency", 80, 1, I},       {"isTimeOn", 81, 1, I},
    {"totalTime", 88, 8, F},         {"mode", 104, 4, I},
    {"triggerMode", 108, 4, I},      {"triggerSource", 112, 4, I},
    {"modeName", 96, 8, S},          {"triggerModeName", 120, 8, S},
    {"triggerSourceName", 128, 8, S}};

// The part that the analog input layouts from 5000 to 5400 have in common. What differs between
// releases is in the three tables that follow. Note that bandpassRange is one double for the whole
// channel even where several lock-ins are stored.
const QVector<Member> ainBaseMembers = {
    {"deviceIdentifier", 0, 4, I},       {"isValid", 8, 1, I},
    {"isInput", 9, 1, I},                {"needToAddView", 10, 1, I},
    {"isFakeSettings", 11, 1, I},        {"channelIndex", 4, 4, I},
    {"acquisitionMode", 160, 4, I},      {"interleavedChannel1", 164, 4, I},
    {"interleavedChannel2", 168, 4, I},  {"interleavedPreconfiguration", 172, 4, I},
    {"bandpassRange", 208, 8, F},        {"cutoffFrequency", 176, 8, F},
    {"deviceIndex", 184, 4, I},          {"triggerMode", 108, 4, I},
    {"triggerSource", 112, 4, I},        {"saturation", 144, 8, F},
    {"decimationFactor", 152, 4, I},     {"isUsingDecimation", 156, 1, I},
    {"triggerModeName", 120, 8, S},      {"triggerSourceName", 128, 8, S},
    {"acquisitionRate", 188, 4, I},      {"acquisitionRateCode", 192, 4, I}};

// Four slots for each lock-in value: 16 bytes are four 4-byte integers and 32 bytes are four
// doubles. The arrays follow each other without gaps, from carrierChannel at 216 through
// referenceFrequency at 232, maximumVoltage at 264 and minimumVoltage at 296 to masterChannel,
// which ends at 344.
const QVector<Member> ainLockinArrays = {
    {"isLockinSoftware", 196, 1, I},  {"nbOfLockin", 200, 4, I},
    {"maximumVoltage", 264, 32, A},   {"minimumVoltage", 296, 32, A},
    {"carrierChannel", 216, 16, A},   {"referenceFrequency", 232, 32, A},
    {"masterChannel", 328, 16, A}};

// The form with a single lock-in. It reuses the names of the array members for plain values at
// other offsets, so a layout takes either this table or ainLockinArrays, not both. The voltages
// share bytes 360 and 368 with maxVoltage and minVoltage of the output layouts. There is no master
// channel, count or software flag here.
const QVector<Member> ainSingleLockin = {
    {"maximumVoltage", 360, 8, F}, {"minimumVoltage", 368, 8, F},
    {"carrierChannel", 344, 4, I}, {"referenceFrequency", 352, 8, F}};

// One filter per analog input, so these are plain values where the antenna and electrode layouts
// use arrays. The blanks in the two ripple names belong to the stored member names and have to
// stay.
const QVector<Member> ainFilter = {
    {"filterActivated", 376, 1, I},     {"filterName", 384, 8, S},
    {"filterType", 392, 8, S},          {"lowCutoffFreq_post", 400, 8, F},
    {"highCutoffFreq_post", 408, 8, F}, {"order", 432, 4, I},
    {"passBand ripple", 416, 8, F},     {"stopBand ripple", 424, 8, F}};

// Shared by both antennas and by the antenna layouts from 5000 to 5400. Later releases only append
// the tables below, so these offsets stay the same across versions.
const QVector<Member> tavoBaseMembers = {
    {"deviceIdentifier", 0, 4, I},   {"isValid", 8, 1, I},
    {"isInput", 9, 1, I},            {"needToAddView", 10, 1, I},
    {"isFakeSettings", 11, 1, I},    {"decimationFactor", 152, 4, I},
    {"isUsingDecimation", 156, 1, I}, {"channelIndex", 4, 4, I},
    {"mode", 104, 4, I},             {"triggerMode", 108, 4, I},
    {"triggerSource", 112, 4, I},    {"triggerModeName", 120, 8, S},
    {"triggerSourceName", 128, 8, S}, {"modeName", 96, 8, S},
    {"startingDelayInMs", 16, 8, F}, {"nbOfSequence", 24, 4, I},
    {"delayBetweenSequenceInMs", 32, 8, F}, {"nbPulsePerSequence", 40, 4, I},
    {"frequencyInHz", 48, 8, F},     {"periodInMs", 56, 8, F},
    {"timeOnInMs", 64, 8, F},        {"dutyCycle", 72, 8, F},
    {"isFrequency", 80, 1, I},       {"isTimeOn", 81, 1, I},
    {"phase", 136, 4, I},            {"totalTime", 88, 8, F},
    {"nickname", 448, 8, S},         {"ledTriggerType", 456, 4, I},
    {"voltThreshold", 464, 8, F},    {"pairingChannel", 472, 4, I},
    {"maxCurrent", 480, 8, F},       {"minCurrent", 488, 8, F},
    {"lowPassIdx", 496, 4, I},       {"highPassIdx", 500, 4, I},
    {"probesUsedAsTrigger", 504, 8, S}};

// Four filters, stored member by member instead of filter by filter: 4 bytes are four one-byte
// flags, 32 bytes are four doubles or four string pointers, and 16 bytes are four integers. The
// names have class A because the member is an array of strings, so the variable-string check in
// layoutInFile does not look inside them.
const QVector<Member> tavoFilters = {
    {"filterActivated", 524, 4, A},      {"filterName", 528, 32, A},
    {"filterType", 560, 32, A},          {"lowCutoffFreq_post", 592, 32, A},
    {"highCutoffFreq_post", 624, 32, A}, {"order", 720, 16, A},
    {"passBand ripple", 656, 32, A},     {"stopBand ripple", 688, 32, A}};

// The falling edge has no row of its own. The 8 bytes from 516 hold the rising edge in 516 to 519
// and the falling edge in 520 to 523, directly before filterActivated at 524.
const QVector<Member> tavoEdges = {{"isSmoothedEdges", 512, 1, I}, {"risingEdgeMs", 516, 8, F}};
const QVector<Member> tavoSpikes = {{"isRemoveLedSpikes", 436, 1, I}, {"cutoffTime", 440, 8, F}};

// Sixteen slots for filters and electrodes: filterActivated takes 16 single bytes, the strings and
// doubles 128 bytes, and channelActivated 64 bytes. There are no rows for ripples and order, so
// those filter values are lost on saving. The last member, highCutoffFreq_pre, ends at 1352, which
// is the size of the whole record.
const QVector<Member> intanMembers = {
    {"deviceIdentifier", 0, 4, I},     {"isValid", 8, 1, I},
    {"isInput", 9, 1, I},              {"needToAddView", 10, 1, I},
    {"isFakeSettings", 11, 1, I},      {"decimationFactor", 152, 4, I},
    {"isUsingDecimation", 156, 1, I},  {"channelIndex", 4, 4, I},
    {"triggerMode", 108, 4, I},        {"triggerSource", 112, 4, I},
    {"numberOfChannelsActivated", 1328, 4, I}, {"triggerModeName", 120, 8, S},
    {"triggerSourceName", 128, 8, S},  {"lowCutoffFreq_pre", 1336, 8, F},
    {"highCutoffFreq_pre", 1344, 8, F}, {"filterActivated", 736, 16, A},
    {"filterName", 752, 128, A},       {"filterType", 880, 128, A},
    {"lowCutoffFreq_post", 1008, 128, A}, {"highCutoffFreq_post", 1136, 128, A},
    {"channelActivated", 1264, 64, A}, {"sampleRate", 1332, 4, I}};

// Graphs have their own 64-byte record, separate from SettingsRecord. The offsets leave no gap:
// the last member starts at 60 and takes 4 bytes.
const QVector<Member> graphMembers = {
    {"physicalDataModelIdx", 0, 4, I},  {"associateGraphChannel", 4, 4, I},
    {"traceIdx", 16, 4, I},             {"interleavedDataModelIdx", 8, 4, I},
    {"graphType", 12, 4, I},            {"graphName", 24, 8, S},
    {"graphColor", 32, 8, S},           {"penSize", 40, 4, I},
    {"penStyle", 44, 4, I},             {"ptsStyle", 48, 4, I},
    {"deviceIdentifier", 52, 4, I},     {"relatedInterDataModelIdxFirst", 56, 4, I},
    {"relatedInterDataModelIdxSecond", 60, 4, I}};

// A note is four string pointers and nothing else, hence 4 times 8 or 32 bytes. The member names
// contain blanks and punctuation and must match the file exactly.
const QVector<Member> noteMembers = {
    {"Title", 0, 8, S}, {"Time (hh:mm:ss:zzz)", 8, 8, S}, {"Text", 16, 8, S}, {"Graph associated", 24, 8, S}};

// Gives the exact bit pattern of a double, so that stored values can be compared bit by bit.
// QCOMPARE on doubles allows a small tolerance and cannot tell one NaN pattern from another.
// Copying with memcpy avoids reading the double through a pointer of another type, which C++ does
// not allow.
quint64 bitsOf(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// What a double slot holds when no lock-in fills it. Sign bit, exponent bits and the top fraction
// bit are set, which makes it a quiet NaN with a negative sign. The sign is part of the format: a
// NaN without it would fail the comparison.
const quint64 unusedSlotBits = Q_UINT64_C(0xFFF8000000000000);

// Writes a record with a type into a fresh file and hands back the file and the stored type.
struct StoredRecord
{
    hid_t file = -1;
    hid_t type = -1;
    ~StoredRecord()
    {
        if (type >= 0)
            H5Tclose(type);
        if (file >= 0)
            H5Fclose(file);
    }
};
} // namespace

// The stored records: their layouts as the file shows them, their round trips and the older
// layouts every earlier release wrote.
class TestRecordLayouts : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls the private slots in the order declared here, with initTestCase once before
    // the others. A slot ending in _data is not a test: it fills the rows, and the slot of the
    // same name without the suffix then runs once per row.
    void initTestCase();

    void layoutInFile_data();
    void layoutInFile();

    void outputRoundTrip();
    void analogInputLockinSlots_data();
    void analogInputLockinSlots();
    void analogInputRoundTrip();
    void saturationRule_data();
    void saturationRule();
    void textTranslation();
    void tavoRoundTrip();
    void tavoProbeFlags_data();
    void tavoProbeFlags();
    void intanRoundTrip();
    void dispatch();

    void versionChoice_data();
    void versionChoice();
    void olderAnalogInputLayouts();
    void olderAntennaLayouts_data();
    void olderAntennaLayouts();

private:
    QString path(const QString& name) const { return mDir.filePath(name); }
    // Writes the record with the type to path(name) as dataset "r" and reads it back with
    // readType into a zero-filled record.
    SettingsRecord storeAndRead(const QString& name, hid_t writeType, const SettingsRecord& record, hid_t readType);
    void reclaim(hid_t type, SettingsRecord& record);

    // One directory for the whole run, removed with its contents when the test object is
    // destroyed. The tests share it, so a data-driven test puts something unique to the row in its
    // file name.
    QTemporaryDir mDir;
};

void TestRecordLayouts::initTestCase()
{
    // If this fails, Qt Test skips the other tests, which would have no place for their files.
    QVERIFY(mDir.isValid());
}

// Does the full trip through a file for tests that want the record as a reader sees it. A failed
// read gives back an empty record, because QVERIFY returns without a value and so cannot be used
// in a function that returns one. The caller's comparisons then fail. On success the caller owns
// the strings in the result and passes them to reclaim with the same read type.
SettingsRecord TestRecordLayouts::storeAndRead(const QString& name, hid_t writeType, const SettingsRecord& record,
                                               hid_t readType)
{
    const hid_t file = fixtures::createPlainFile(path(name));
    fixtures::writeOne(file, QStringLiteral("r"), writeType, &record);
    // The read type describes only some of the record's bytes, and an analog input type has no
    // phase, for example. Starting from an initialised record means that no member is left
    // undefined.
    SettingsRecord read = Hdf5ModelFactory::emptySettingsRecord();
    const hid_t dataset = H5Dopen2(file, "r", H5P_DEFAULT);
    const bool ok = H5Dread(dataset, readType, H5S_ALL, H5S_ALL, H5P_DEFAULT, &read) >= 0;
    // Both handles are closed before the result is looked at, so a failed read does not leave the
    // file open.
    H5Dclose(dataset);
    H5Fclose(file);
    if (!ok)
        return Hdf5ModelFactory::emptySettingsRecord();
    return read;
}

// Frees the strings that H5Dread allocated for one record. The library finds them by walking the
// type over the dataspace, so the type must be the one used for reading and must still be open,
// and the space must have exactly one element. Convert the record with toSignalSettings first: the
// settings keep their own text, while the record's string pointers must not be used afterwards.
void TestRecordLayouts::reclaim(hid_t type, SettingsRecord& record)
{
    const hsize_t one[1] = {1};
    const hid_t space = H5Screate_simple(1, one, nullptr);
    H5Dvlen_reclaim(type, space, H5P_DEFAULT, &record);
    H5Sclose(space);
}

// One row per record type and release. The expected table of a row is the sum of its parts, so
// analog input in 5400 has 22 common members, 7 for the lock-in arrays and 8 for the filter, 37 in
// all, while 5000 has 22 and 4.
void TestRecordLayouts::layoutInFile_data()
{
    QTest::addColumn<QString>("factoryVersion");
    QTest::addColumn<int>("kind"); // -2 graph, -3 note
    QTest::addColumn<int>("size");
    QTest::addColumn<QVector<Member>>("members");

    // The settings types all span 1352 bytes although their members differ: each type names its
    // own members inside the same SettingsRecord.
    QTest::newRow("digital I/O") << "5400" << 0 << 1352 << outputMembers;
    QTest::newRow("analog output") << "5400" << 2 << 1352 << outputMembers + QVector<Member>{{"phase", 136, 4, I}};
    QTest::newRow("analog input") << "5400" << 3 << 1352 << ainBaseMembers + ainLockinArrays + ainFilter;
    QTest::newRow("antenna 1") << "5400" << 4 << 1352 << tavoBaseMembers + tavoFilters + tavoEdges + tavoSpikes;
    QTest::newRow("antenna 2") << "5400" << 5 << 1352 << tavoBaseMembers + tavoFilters + tavoEdges + tavoSpikes;
    QTest::newRow("intan") << "5400" << 1 << 1352 << intanMembers;
    QTest::newRow("graph") << "5400" << -2 << 64 << graphMembers;
    QTest::newRow("note") << "5400" << -3 << 32 << noteMembers;

    // Older layouts keep the size of 1352 bytes and leave out what came later. Analog input goes
    // from single lock-in values to arrays and then gains a filter. Antennas gain filters in 5320,
    // edges in 5330 and spike removal in 5400.
    QTest::newRow("analog input 5000") << "5000" << 3 << 1352 << ainBaseMembers + ainSingleLockin;
    QTest::newRow("analog input 5310") << "5310" << 3 << 1352 << ainBaseMembers + ainLockinArrays;
    QTest::newRow("analog input 5330") << "5330" << 3 << 1352 << ainBaseMembers + ainLockinArrays + ainFilter;
    QTest::newRow("antenna 5000") << "5000" << 4 << 1352 << tavoBaseMembers;
    QTest::newRow("antenna 5310") << "5310" << 4 << 1352 << tavoBaseMembers;
    QTest::newRow("antenna 5320") << "5320" << 4 << 1352 << tavoBaseMembers + tavoFilters;
    QTest::newRow("antenna 5330") << "5330" << 4 << 1352 << tavoBaseMembers + tavoFilters + tavoEdges;
}

void TestRecordLayouts::layoutInFile()
{
    QFETCH(QString, factoryVersion);
    QFETCH(int, kind);
    QFETCH(int, size);
    QFETCH(QVector<Member>, members);

    const QSharedPointer<Hdf5ModelFactory> factory =
        HDF5ConsoleManager::createModelFactoryForVersion(HDF5Manager::versionNumber(
            factoryVersion.left(1) + '.' + factoryVersion.mid(1, 1) + '.' + factoryVersion.mid(2, 1) + ".0"));
    // Negative kinds are this test's own markers for the two types that have no device identifier.
    // Other values go to createSettingsType unchanged.
    const hid_t type = kind == -2 ? factory->createGraphType()
                       : kind == -3 ? factory->createNoteType()
                                    : factory->createSettingsType(kind);
    QVERIFY(type >= 0);

    // A zero record of the type, written and then inspected from the file alone.
    QByteArray zero(size, '\0');
    // The kind is part of the name because several rows share a version, such as the two antennas
    // of 5400.
    const QString file = path(QStringLiteral("layout_%1_%2.h5").arg(factoryVersion).arg(kind));
    {
        const hid_t f = fixtures::createPlainFile(file);
        // The string members are null pointers in this record, which HDF5 can store. The write
        // takes one whole element from the buffer, so the size in the data row must not be smaller
        // than the type.
        QVERIFY(fixtures::writeOne(f, QStringLiteral("record"), type, zero.constData()));
        H5Fclose(f);
    }
    H5Tclose(type);

    const hid_t f = H5Fopen((file).toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(f >= 0);
    const hid_t stored = fixtures::storedType(f, QStringLiteral("record"));
    QVERIFY(stored >= 0);
    QCOMPARE(H5Tget_class(stored), H5T_COMPOUND);
    QCOMPARE(int(H5Tget_size(stored)), size);
    // Together with the name lookups below this proves the set of members is exact. The lookups
    // find missing members, and the count catches extra ones that no row mentions.
    QCOMPARE(H5Tget_nmembers(stored), members.size());
    for (const Member& expected : members) {
        // A missing name gives a negative index, so the check has to come before the casts to
        // unsigned. The member name is passed as the message because the loop would otherwise not
        // tell which row failed.
        const int index = H5Tget_member_index(stored, expected.name);
        QVERIFY2(index >= 0, expected.name);
        char* name = H5Tget_member_name(stored, unsigned(index));
        QCOMPARE(QString::fromUtf8(name), QString::fromUtf8(expected.name));
        // HDF5 allocated the name, so it goes back through the library's own free function, which
        // may use a different heap from free().
        H5free_memory(name);
        QVERIFY2(H5Tget_member_offset(stored, unsigned(index)) == expected.offset, expected.name);
        QCOMPARE(H5Tget_member_class(stored, unsigned(index)), expected.typeClass);
        const hid_t memberType = H5Tget_member_type(stored, unsigned(index));
        QVERIFY2(H5Tget_size(memberType) == expected.size, expected.name);
        // A fixed string of 8 characters would also have class S and size 8, so the size check
        // cannot tell it from a pointer. The call returns a positive value for yes, zero for no
        // and a negative one on error, hence the comparison with 0.
        if (expected.typeClass == S)
            QVERIFY(H5Tis_variable_str(memberType) > 0);
        H5Tclose(memberType);
    }
    H5Tclose(stored);
    H5Fclose(f);
}

// Gives nearly every field a value of its own, so that two members swapped in the record or in the
// type show up as a wrong number. The analog output goes through a file, and the digital line
// later only through the record.
void TestRecordLayouts::outputRoundTrip()
{
    Hdf5ModelFactory5400 factory;
    auto aout = QSharedPointer<AOutSettings>::create();
    aout->setChannelIndex(3);
    aout->setPhase(45);
    aout->setStartingDelayInMs(1.5);
    aout->setNbOfSequence(7);
    aout->setDelayBetweenSequenceInMs(2.5);
    aout->setNbPulsePerSequence(11);
    aout->setFrequencyInHz(33.0);
    aout->setPeriodInMs(30.303);
    aout->setTimeOnInMs(4.0);
    aout->setDutyCycle(13.2);
    aout->setMaxVoltage(3.3);
    aout->setMinVoltage(-1.0);
    aout->setIsFrequency(false);
    aout->setIsTimeOn(true);
    aout->setTotalTime(1234.5);
    aout->setMode(SineMode);
    aout->setModeName(sineModeName);
    aout->setTriggerMode(GatedTrigger);
    aout->setTriggerModeName(gatedTriggerModeName);
    aout->setTriggerSource(DigitalIOTrigger3);
    aout->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.3"));
    aout->setIsValid(true);
    aout->setIsFakeSettings(true);
    aout->setNeedToAddView(false);
    aout->setIsUsingDecimation(true);
    aout->setDecimationFactor(25);

    SettingsRecord record = factory.toSettingsRecord(aout);
    const hid_t type = factory.createSettingsType(AnalogOut);
    SettingsRecord read = storeAndRead(QStringLiteral("aout.h5"), type, record, type);
    // The record owns strings made by toSettingsRecord and must keep them until the write is done.
    // The copy in read has separate strings from HDF5, so it stays usable.
    releaseRecordStrings(record);
    // Offset 128 is triggerSourceName. The byte array copies the pointer and not the text, so this
    // has to run before reclaim. It shows the slash stored as two hyphens, while the loaded
    // settings further down have the slash again.
    QCOMPARE(fixtures::textAt(QByteArray(reinterpret_cast<const char*>(&read), sizeof(read)), 128),
             QStringLiteral("Digital I--O | Ch.3"));
    const QSharedPointer<SignalSettings> loaded = factory.toSignalSettings(read);
    reclaim(type, read);
    H5Tclose(type);

    const auto copy = qSharedPointerDynamicCast<AOutSettings>(loaded);
    QVERIFY(copy);
    QVERIFY(*copy == *aout);
    // Object names count channels from 1 and the index counts from 0, so index 3 becomes Ch.4.
    QCOMPARE(copy->objectName(), QStringLiteral("Analog Out. | Ch.4"));
    QCOMPARE(copy->getPhase(), 45);
    QCOMPARE(copy->getPeriodInMs(), 30.303);
    QCOMPARE(copy->getDutyCycle(), 13.2);
    QCOMPARE(copy->isFrequency(), false);
    QCOMPARE(copy->isTimeOn(), true);
    QCOMPARE(copy->getMode(), SineMode);
    QCOMPARE(copy->getTriggerMode(), GatedTrigger);
    QCOMPARE(copy->getTriggerSource(), DigitalIOTrigger3);
    QCOMPARE(copy->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.3"));
    QVERIFY(copy->isValid() && copy->isFakeSettings() && !copy->needToAddView() && copy->isUsingDecimation());
    QCOMPARE(copy->getDecimationFactor(), 25);

    // A digital line in input mode keeps its input flag and its kind.
    auto ttl = QSharedPointer<TTLSettings>::create();
    ttl->setChannelIndex(1);
    ttl->setModeName(inputModeName);
    ttl->setMode(InputMode);
    record = factory.toSettingsRecord(ttl);
    // No file is involved here, so the strings still belong to the record and are released with
    // releaseRecordStrings, not reclaim.
    const QSharedPointer<SignalSettings> ttlLoaded = factory.toSignalSettings(record);
    releaseRecordStrings(record);
    const auto ttlCopy = qSharedPointerDynamicCast<TTLSettings>(ttlLoaded);
    QVERIFY(ttlCopy);
    QVERIFY(ttlCopy->isInput());
    QCOMPARE(ttlCopy->objectName(), QStringLiteral("Digital I/O | Ch.2"));
    QVERIFY(*ttlCopy == *ttl);
}

void TestRecordLayouts::analogInputLockinSlots_data()
{
    QTest::addColumn<int>("lockins");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("four") << 4;
    QTest::newRow("six, four stored") << 6;
}

// Shows what happens when the number of lock-ins does not match the four slots of the layout. With
// six, the first four are stored and the count says 4. With one, slots 1 to 3 get the unused
// values. With none, all four do, and loading gives an empty list.
void TestRecordLayouts::analogInputLockinSlots()
{
    QFETCH(int, lockins);
    Hdf5ModelFactory5400 factory;
    auto ain = QSharedPointer<AInSettings>::create();
    QList<QSharedPointer<LockinSettings>> list;
    for (int i = 0; i < lockins; ++i) {
        auto lockin = QSharedPointer<LockinSettings>::create();
        lockin->setCarrierChannel(i);
        lockin->setMasterChannel(i == 0 ? -1 : 2);
        // The values depend on i, so a lock-in that lands in the wrong slot is noticed. The
        // band-pass ranges differ as well, although the file has room for just one of them.
        lockin->setReferenceFrequency(100.0 + i);
        lockin->setMaximumVoltage(1.0 + i);
        lockin->setMinimumVoltage(0.1 * i);
        lockin->setBandpassRange(5.0 + i);
        list << lockin;
    }
    ain->setLockinSettings(list);

    SettingsRecord record = factory.toSettingsRecord(ain);
    const hid_t type = factory.createSettingsType(AnalogIn);
    const QString file = path(QStringLiteral("ain_slots_%1.h5").arg(lockins));
    {
        const hid_t f = fixtures::createPlainFile(file);
        QVERIFY(fixtures::writeOne(f, QStringLiteral("r"), type, &record));
        H5Fclose(f);
    }
    releaseRecordStrings(record);

    const int stored = qMin(lockins, 4);
    const hid_t f = H5Fopen((file).toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    {
        // Looks at the raw bytes first, because the conversion back to settings would hide what
        // the unused slots hold. The block ends the raw record's life while its type and file are
        // still open.
        fixtures::RawRecord raw(f, QStringLiteral("r"), type, sizeof(SettingsRecord));
        QVERIFY(raw.isRead());
        const QByteArray& bytes = raw.bytes();
        QCOMPARE(fixtures::intAt(bytes, 200), stored);
        // The offsets are those of the lock-in arrays: for slot 3 the carrier channel is at 216 +
        // 12 = 228 and the reference frequency at 232 + 24 = 256. Unused integers are -1 and
        // unused doubles have the bits of unusedSlotBits.
        for (int i = 0; i < 4; ++i) {
            if (i < stored) {
                QCOMPARE(fixtures::intAt(bytes, 216 + 4 * i), i);
                QCOMPARE(fixtures::bitsAt(bytes, 232 + 8 * i), bitsOf(100.0 + i));
            } else {
                QCOMPARE(fixtures::intAt(bytes, 216 + 4 * i), -1);
                QCOMPARE(fixtures::intAt(bytes, 328 + 4 * i), -1);
                QCOMPARE(fixtures::bitsAt(bytes, 232 + 8 * i), unusedSlotBits);
                QCOMPARE(fixtures::bitsAt(bytes, 264 + 8 * i), unusedSlotBits);
                QCOMPARE(fixtures::bitsAt(bytes, 296 + 8 * i), unusedSlotBits);
            }
        }
        // The last stored lock-in's band-pass range, or the unused value when there is none.
        QCOMPARE(fixtures::bitsAt(bytes, 208), stored ? bitsOf(5.0 + stored - 1) : unusedSlotBits);
    }

    SettingsRecord read = Hdf5ModelFactory::emptySettingsRecord();
    const hid_t dataset = H5Dopen2(f, "r", H5P_DEFAULT);
    QVERIFY(H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &read) >= 0);
    H5Dclose(dataset);
    H5Fclose(f);
    const auto loaded = qSharedPointerDynamicCast<AInSettings>(factory.toSignalSettings(read));
    reclaim(type, read);
    H5Tclose(type);
    QVERIFY(loaded);
    const auto loadedList = loaded->getLockinSettings();
    QCOMPARE(loadedList.size(), stored);
    for (int i = 0; i < stored; ++i) {
        QCOMPARE(loadedList.at(i)->getCarrierChannel(), i);
        QCOMPARE(loadedList.at(i)->getMasterChannel(), i == 0 ? -1 : 2);
        QCOMPARE(loadedList.at(i)->getReferenceFrequency(), 100.0 + i);
        QCOMPARE(loadedList.at(i)->getMaximumVoltage(), 1.0 + i);
        // The lock-ins share the one stored range. With four or with six configured, the fourth
        // one is the last stored, so the loaded ones all get 5.0 + 4 - 1 = 8.0, and their own
        // ranges of 5.0, 6.0 and 7.0 are gone.
        QCOMPARE(loadedList.at(i)->getBandpassRange(), 5.0 + stored - 1);
    }
}

void TestRecordLayouts::analogInputRoundTrip()
{
    Hdf5ModelFactory5400 factory;
    auto ain = QSharedPointer<AInSettings>::create();
    ain->setChannelIndex(2);
    ain->setAcquisitionMode(2);
    ain->setInterleavedChannel1(1);
    ain->setInterleavedChannel2(5);
    ain->setInterleavedPreconfiguration(3);
    ain->setCutoffFrequency(7.5);
    ain->setDeviceIndex(9);
    ain->setIsLockinSoftware(false);
    ain->setSaturationLevel(4.5);
    // Starts from the default filter, so that a field not set here keeps a valid default.
    DspFilterParams filter = ain->getFilters().first();
    filter.filterFamily = QStringLiteral("ChebyshevI");
    filter.filterType = QStringLiteral("BandPass");
    filter.lowCutoff = 3.0;
    filter.highCutoff = 90.0;
    filter.samplingRate = 12166.0;
    filter.isActivated = true;
    filter.passBandRipple = 0.5;
    filter.stopBandRipple = 40.0;
    filter.order = 6;
    ain->setFilters({filter});
    // Acquisition rate and trigger belong to the factory's global analog input settings, not to a
    // channel. toSettingsRecord copies them into the channel's record, and toSignalSettings writes
    // them back to the global object as a side effect.
    const auto global = factory.globalSettings().analogIn();
    global->setAcquisitionRate(6041);
    global->setAcquisitionRateCode(134);
    global->setTriggerMode(GatedTrigger);
    global->setTriggerModeName(gatedTriggerModeName);
    global->setTriggerSource(DigitalIOTrigger1);
    global->setTriggerSourceName(QStringLiteral("Digital I/O | Ch.1"));

    SettingsRecord record = factory.toSettingsRecord(ain);
    // Without this reset the checks below would pass even if loading ignored the global values,
    // since the same factory would still hold them.
    global->resetToDefaults();
    const auto loaded = qSharedPointerDynamicCast<AInSettings>(factory.toSignalSettings(record));
    releaseRecordStrings(record);
    QVERIFY(loaded);
    QCOMPARE(loaded->objectName(), QStringLiteral("Analog In. | Ch.3"));
    QCOMPARE(loaded->getAcquisitionMode(), 2);
    QCOMPARE(loaded->getInterleavedChannel1(), 1);
    QCOMPARE(loaded->getInterleavedChannel2(), 5);
    QCOMPARE(loaded->getInterleavedPreconfiguration(), 3);
    QCOMPARE(loaded->getCutoffFrequency(), 7.5);
    QCOMPARE(loaded->getDeviceIndex(), 9);
    QVERIFY(!loaded->isLockinSoftware());
    QCOMPARE(loaded->getSaturationLevel(), 4.5);
    QCOMPARE(global->getAcquisitionRate(), quint16(6041));
    QCOMPARE(global->getAcquisitionRateCode(), quint16(134));
    QCOMPARE(global->getTriggerMode(), GatedTrigger);
    QCOMPARE(global->getTriggerSourceName(), QStringLiteral("Digital I/O | Ch.1"));
    // The sampling rate is not stored: a loaded filter has 0 until the channel is configured.
    filter.samplingRate = 0.0;
    QCOMPARE(loaded->getFilters(), QVector<DspFilterParams>({filter}));
}

// A stored saturation of 0.1, zero, a negative number or NaN is replaced by 10.0 on loading, while
// 0.2 and 5.0 are kept. So a channel really saved with 0.1 comes back as 10.0.
void TestRecordLayouts::saturationRule_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("loaded");
    QTest::newRow("0.1 is an old default") << 0.1 << 10.0;
    QTest::newRow("0.2 stays") << 0.2 << 0.2;
    QTest::newRow("zero") << 0.0 << 10.0;
    QTest::newRow("negative") << -3.0 << 10.0;
    QTest::newRow("NaN") << qQNaN() << 10.0;
    QTest::newRow("5 stays") << 5.0 << 5.0;
}

void TestRecordLayouts::saturationRule()
{
    QFETCH(double, stored);
    QFETCH(double, loaded);
    Hdf5ModelFactory5400 factory;
    SettingsRecord record = Hdf5ModelFactory::emptySettingsRecord();
    // The identifier selects the settings class. With one that is not a known kind,
    // toSignalSettings would return null and the test would stop at the QVERIFY.
    record.deviceIdentifier = AnalogIn;
    record.saturation = stored;
    const auto settings = qSharedPointerDynamicCast<AInSettings>(factory.toSignalSettings(record));
    QVERIFY(settings);
    QCOMPARE(settings->getSaturationLevel(), loaded);
}

// Covers the text conversion in both directions. A null pointer gives an empty string, so members
// that were not filled can be read. The stored bytes are UTF-8.
void TestRecordLayouts::textTranslation()
{
    QCOMPARE(Hdf5ModelFactory::fromStoredText(nullptr), QString());
    char* stored = Hdf5ModelFactory::toStoredText(QStringLiteral("a/b/c"));
    QCOMPARE(QString::fromUtf8(stored), QStringLiteral("a--b--c"));
    // The text is released with std::free, so toStoredText has to allocate with malloc or a
    // relative of it and not with new.
    std::free(stored);
    // Two hyphens of the user's own also load as a slash.
    QCOMPARE(Hdf5ModelFactory::fromStoredText("x--y"), QStringLiteral("x/y"));
    QCOMPARE(Hdf5ModelFactory::fromStoredText("\xc3\xa9t\xc3\xa9"), QStringLiteral("\u00e9t\u00e9"));
}

// Sends an antenna through a file and checks which values come back. Antenna 2 is chosen because
// its identifier must be kept: both antennas share one settings class and one layout, so only the
// identifier tells them apart.
void TestRecordLayouts::tavoRoundTrip()
{
    Hdf5ModelFactory5400 factory;
    auto tavo = QSharedPointer<TavoSettings>::create();
    tavo->setDeviceIdentifier(Antenna2);
    tavo->setPairingChannel(100); // kept as stored, not the 110 of antenna 2
    tavo->setNickname(QStringLiteral("mouse/3"));
    tavo->setModeName(sineModeName);
    tavo->setMode(SineMode);
    tavo->setLedTriggerType(2);
    tavo->setVoltThreshold(150.0);
    tavo->setMaxCurrent(80.0);
    tavo->setMinCurrent(1.0);
    tavo->setLowPassIdx(0);
    tavo->setHighPassIdx(2);
    tavo->setPhase(30);
    tavo->setNbPulsePerSequence(12);
    tavo->setIsSmoothedEdges(true);
    tavo->setRisingEdgeMs(3);
    tavo->setFallingEdgeMs(7);
    tavo->setIsRemoveLedSpikes(true);
    tavo->setCutoffTime(0.0005);
    tavo->setSamplingRate(20000);
    QVector<DspFilterParams> filters = tavo->getFilters();
    // Changes one of the four filters, so the comparison at the end also shows that slot 2 is
    // loaded into slot 2.
    filters[2].filterType = QStringLiteral("HighPass");
    filters[2].isActivated = true;
    filters[2].order = 2;
    tavo->setFilters(filters);

    SettingsRecord record = factory.toSettingsRecord(tavo);
    const hid_t type = factory.createSettingsType(Antenna2);
    SettingsRecord read = storeAndRead(QStringLiteral("tavo.h5"), type, record, type);
    releaseRecordStrings(record);
    // The edge times travel as two int32 inside the member declared as a double.
    QCOMPARE(read.risingEdgeMs, 3);
    QCOMPARE(read.fallingEdgeMs, 7);
    const auto loaded = qSharedPointerDynamicCast<TavoSettings>(factory.toSignalSettings(read));
    reclaim(type, read);
    H5Tclose(type);
    QVERIFY(loaded);
    QCOMPARE(loaded->getDeviceIdentifier(), Antenna2);
    QCOMPARE(loaded->objectName(), QStringLiteral("Antenna 2"));
    QCOMPARE(loaded->getPairingChannel(), 100);
    QCOMPARE(loaded->getNickname(), QStringLiteral("mouse/3"));
    QCOMPARE(loaded->getModeName(), QStringLiteral("Sine"));
    QCOMPARE(loaded->getMode(), SineMode);
    QCOMPARE(loaded->getLedTriggerType(), 2);
    QCOMPARE(loaded->getVoltThreshold(), 150.0);
    QCOMPARE(loaded->getMaxCurrent(), 80.0);
    QCOMPARE(loaded->getHighPassIdx(), 2);
    QCOMPARE(loaded->getPhase(), 30);
    QCOMPARE(loaded->getNbPulsePerSequence(), 12);
    QVERIFY(loaded->isSmoothedEdges());
    QCOMPARE(loaded->getRisingEdgeMs(), 3);
    QCOMPARE(loaded->getFallingEdgeMs(), 7);
    QVERIFY(loaded->isRemoveLedSpikes());
    QCOMPARE(loaded->getCutoffTime(), 0.0005);
    QCOMPARE(loaded->getSamplingRate(), 14000); // not stored
    // The sampling rate of a filter is not part of the layout, so the expected filters get the 0
    // that loading gives. The channel's own rate, 20000 here, falls back to 14000 in the same way.
    for (DspFilterParams& filter : filters)
        filter.samplingRate = 0.0;
    QCOMPARE(loaded->getFilters(), filters);
}

// The flags are stored as decimal numbers with commas between them. What is stored and what is
// loaded may differ: a 2 is written as 2 but comes back as 1, and no flags at all come back as a
// single 0.
void TestRecordLayouts::tavoProbeFlags_data()
{
    QTest::addColumn<QByteArray>("flags");
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<QByteArray>("loadedFlags");
    // The length of 4 is needed because the data contains zero bytes. Without it QByteArray would
    // stop at the first one, and this row would be empty.
    QTest::newRow("0,1,0,0") << QByteArray("\x00\x01\x00\x00", 4) << "0,1,0,0" << QByteArray("\x00\x01\x00\x00", 4);
    QTest::newRow("a 2 loads as 1") << QByteArray("\x02\x00\x00\x00", 4) << "2,0,0,0"
                                    << QByteArray("\x01\x00\x00\x00", 4);
    QTest::newRow("empty loads one 0") << QByteArray() << "" << QByteArray(1, '\0');
}

void TestRecordLayouts::tavoProbeFlags()
{
    QFETCH(QByteArray, flags);
    QFETCH(QString, storedText);
    QFETCH(QByteArray, loadedFlags);
    Hdf5ModelFactory5400 factory;
    auto tavo = QSharedPointer<TavoSettings>::create();
    tavo->setProbesUsedAsTrigger(flags);
    SettingsRecord record = factory.toSettingsRecord(tavo);
    // Read the stored text here, before the strings are released below.
    QCOMPARE(QString::fromUtf8(record.probesUsedAsTrigger), storedText);
    const auto loaded = qSharedPointerDynamicCast<TavoSettings>(factory.toSignalSettings(record));
    releaseRecordStrings(record);
    QCOMPARE(loaded->getProbesUsedAsTrigger(), loadedFlags);

    // A stored "N / A" leaves the new record's mode name.
    record = Hdf5ModelFactory::emptySettingsRecord();
    record.deviceIdentifier = Antenna1;
    // Built with toStoredText for two reasons: the slash takes its stored form, as in a record
    // from a file, and releaseRecordStrings can free the result.
    record.modeName = Hdf5ModelFactory::toStoredText(notApplicableText);
    const auto na = qSharedPointerDynamicCast<TavoSettings>(factory.toSignalSettings(record));
    releaseRecordStrings(record);
    QCOMPARE(na->getModeName(), QStringLiteral("Square"));
}

// Twenty electrodes meet sixteen slots. The stored count stays 20, unlike the lock-in count, which
// is cut to the number of slots. Loading returns the first sixteen.
void TestRecordLayouts::intanRoundTrip()
{
    Hdf5ModelFactory5400 factory;
    auto intan = QSharedPointer<IntanSettings>::create();
    QList<int> twenty;
    // Steps of 3 modulo 32 give twenty different numbers that are not sorted: 0, 3, 6 up to 30,
    // then 1, 4 and so on. Slot 15 holds 45 % 32 = 13. A sorted or shifted list would therefore be
    // noticed.
    for (int i = 0; i < 20; ++i)
        twenty << (i * 3) % 32;
    intan->setElectrodes(twenty);
    intan->setLowCutoffFreqPre(1.0);
    intan->setHighCutoffFreqPre(7500.0);
    QVector<DspFilterParams> filters = intan->getFilters();
    filters[5].filterFamily = QStringLiteral("Bessel");
    filters[5].filterType = QStringLiteral("LowPass");
    filters[5].highCutoff = 300.0;
    filters[5].isActivated = true;
    intan->setFilters(filters);
    factory.globalSettings().intan()->setAcquisitionRate(20000);
    factory.globalSettings().intan()->setTriggerModeName(QStringLiteral("Gated/x"));

    SettingsRecord record = factory.toSettingsRecord(intan);
    QCOMPARE(record.numberOfChannelsActivated, 20);
    QCOMPARE(record.channelActivated[15], twenty.at(15));
    QCOMPARE(QString::fromUtf8(record.triggerModeName), QStringLiteral("Gated--x"));
    // Clears the global name, so that the value found after loading must come from the record.
    factory.globalSettings().intan()->setTriggerModeName(QString());
    const auto loaded = qSharedPointerDynamicCast<IntanSettings>(factory.toSignalSettings(record));
    releaseRecordStrings(record);
    QVERIFY(loaded);
    QCOMPARE(loaded->getElectrodes(), twenty.mid(0, 16));
    QCOMPARE(loaded->getLowCutoffFreqPre(), 1.0);
    QCOMPARE(loaded->getHighCutoffFreqPre(), 7500.0);
    QCOMPARE(factory.globalSettings().intan()->getTriggerModeName(), QStringLiteral("Gated/x"));
    const DspFilterParams five = loaded->getFilters().at(5);
    QCOMPARE(five.filterFamily, QStringLiteral("Bessel"));
    QCOMPARE(five.highCutoff, 300.0);
    QVERIFY(five.isActivated);
    // Unlike analog inputs and antennas, electrode filters do get a sampling rate on loading. It
    // matches the acquisition rate of 20000 set above.
    QCOMPARE(five.samplingRate, 20000.0);
    // Ripples and order are not stored: they keep the electrode filter's defaults.
    QCOMPARE(five.passBandRipple, 0.01);
    QCOMPARE(five.stopBandRipple, 30.0);
    QCOMPARE(five.order, 4);

    // Slots of -1 are skipped.
    record = Hdf5ModelFactory::emptySettingsRecord();
    record.deviceIdentifier = Hdmi;
    for (int i = 0; i < 16; ++i)
        record.channelActivated[i] = -1;
    // The -1 in slot 1 lies between two used slots, so this shows that loading goes on after a gap
    // and closes it: 3 and 5 end up next to each other. The stored channel count is not set here.
    record.channelActivated[0] = 3;
    record.channelActivated[2] = 5;
    const auto sparse = qSharedPointerDynamicCast<IntanSettings>(factory.toSignalSettings(record));
    QCOMPARE(sparse->getElectrodes(), QList<int>({3, 5}));
}

void TestRecordLayouts::dispatch()
{
    Hdf5ModelFactory5400 factory;
    SettingsRecord record = Hdf5ModelFactory::emptySettingsRecord();
    // The kinds with a stored form are 0 to 5. The values here lie just outside that range and far
    // from it on both sides. They give a null object and an invalid type identifier, which callers
    // must not use or close.
    for (int kind : {-1, 6, 42, -100}) {
        record.deviceIdentifier = kind;
        QVERIFY(factory.toSignalSettings(record).isNull());
        QCOMPARE(factory.createSettingsType(kind), hid_t(H5I_INVALID_HID));
    }
    // A settings kind without a stored form gives no record.
    record = factory.toSettingsRecord(QSharedPointer<SignalSettings>(new LockinSettings()));
    // An identifier of -1 marks a record that holds nothing. Loading it gives null, as the loop
    // above shows, so an unsupported or null settings object does not turn into a channel of some
    // other kind.
    QCOMPARE(record.deviceIdentifier, -1);
    record = factory.toSettingsRecord({});
    QCOMPARE(record.deviceIdentifier, -1);
}

void TestRecordLayouts::versionChoice_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("className");
    QTest::newRow("5.4.1.23") << "5.4.1.23" << "Hdf5ModelFactory5400";
    QTest::newRow("5.3.3.0") << "5.3.3.0" << "Hdf5ModelFactory5330";
    QTest::newRow("5.3.2.9") << "5.3.2.9" << "Hdf5ModelFactory5320";
    QTest::newRow("5.3.9.9") << "5.3.9.9" << "Hdf5ModelFactory5330";
    QTest::newRow("5.3.1.9") << "5.3.1.9" << "Hdf5ModelFactory5310";
    QTest::newRow("5.3.0.9") << "5.3.0.9" << "Hdf5ModelFactory5000";
    QTest::newRow("6.0.0.0") << "6.0.0.0" << "Hdf5ModelFactory5400";
    QTest::newRow("Undefined") << "Undefined" << "Hdf5ModelFactory5000";
    QTest::newRow("missing") << "" << "Hdf5ModelFactory5000";
}

void TestRecordLayouts::versionChoice()
{
    QFETCH(QString, version);
    QFETCH(QString, className);
    const QString file = path(QStringLiteral("version_%1.orvex").arg(QString(version).replace('.', '_')));
    {
        // The writer's scope ends before the manager opens the same file.
        fixtures::ConfigurationFile config;
        fixtures::openConfigurationFile(config, file, version);
    }
    HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
    QVERIFY(manager.openConfigurationFile(nsHDF5::VORuzuroz, file));
    // The class name comes from the meta-object, so a factory class must have Q_OBJECT to be
    // recognised here. Without it the name of its base class would be reported.
    QCOMPARE(QString::fromLatin1(manager.createModelFactory()->metaObject()->className()), className);
}

// Writes a channel with the type of an earlier release and loads it through the manager, which
// must pick the matching layout from the version in the file. Members that the release did not
// know must come out as defaults, although the record in memory had values for them.
void TestRecordLayouts::olderAnalogInputLayouts()
{
    ScriptedPrompt prompt;
    struct Case
    {
        QString version;
        int factoryVersion;
    };
    for (const Case& c : {Case{"5.0.0.0", 5000}, Case{"5.3.1.0", 5310}, Case{"5.3.2.0", 5320}}) {
        const QString file = path(QStringLiteral("ain_%1.orvex").arg(c.factoryVersion));
        const QSharedPointer<Hdf5ModelFactory> writer = HDF5ConsoleManager::createModelFactoryForVersion(c.factoryVersion);
        {
            fixtures::ConfigurationFile config;
            fixtures::openConfigurationFile(config, file, c.version);
            // One record serves the three layouts. It has values for both the single lock-in and
            // the arrays, and the writer's type decides which of them reach the file.
            SettingsRecord record = Hdf5ModelFactory::emptySettingsRecord();
            record.deviceIdentifier = AnalogIn;
            record.channelIndex = 1;
            record.isValid = 1;
            record.saturation = 2.0;
            record.acquisitionRate = 2534;
            record.acquisitionRateCode = 145;
            record.triggerModeName = Hdf5ModelFactory::toStoredText(normalTriggerModeName);
            record.triggerSourceName = Hdf5ModelFactory::toStoredText(manualTriggerSourceName);
            record.bandpassRange = 3.0;
            // The oldest layout keeps one lock-in in single members.
            record.singleCarrierChannel = 1;
            record.singleReferenceFrequency = 321.0;
            // The oldest layout has no fields of its own for the lock-in voltages. Its
            // maximumVoltage and minimumVoltage lie at 360 and 368, the place of these two.
            record.maxVoltage = 2.5;
            record.minVoltage = 0.5;
            record.isLockinSoftware = 1;
            // The four slots are all filled but the count says 2, so the check for two loaded
            // lock-ins proves that the count limits the list and not the slot contents.
            record.nbOfLockin = 2;
            for (int i = 0; i < 4; ++i) {
                record.lockinCarrierChannel[i] = i;
                record.lockinMasterChannel[i] = 1;
                record.lockinReferenceFrequency[i] = 400.0 + i;
                record.lockinMaximumVoltage[i] = 3.0;
                record.lockinMinimumVoltage[i] = 1.0;
            }
            record.filterName = Hdf5ModelFactory::toStoredText(QStringLiteral("Bessel"));
            record.filterType = Hdf5ModelFactory::toStoredText(QStringLiteral("HighPass"));
            record.filterActivated = 1;
            record.filterOrder = 3;
            const hid_t type = writer->createAInType();
            QVERIFY(fixtures::addChannel(config.channels, QStringLiteral("Analog In. | Ch.2"), QStringLiteral("3"),
                                         type, &record));
            H5Tclose(type);
            releaseRecordStrings(record);
        }

        HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
        const HDF5ConsoleManager::ChannelMap channels = manager.loadChannelsConfiguration(file);
        // This comes before firstKey(), which needs a map with at least one entry.
        QCOMPARE(channels.size(), 1);
        const auto ain = qSharedPointerDynamicCast<AInSettings>(channels.firstKey());
        QVERIFY(ain);
        QCOMPARE(ain->getChannelIndex(), 1);
        QCOMPARE(ain->getSaturationLevel(), 2.0);
        QCOMPARE(manager.globalSettings().analogIn()->getAcquisitionRate(), quint16(2534));
        const auto lockins = ain->getLockinSettings();
        const DspFilterParams filter = ain->getFilters().first();
        // The record had the software flag and master channels set, but 5000 has no members for
        // them, so they load as false and -1. The lock-in comes from the single members: 321.0 and
        // not the 400.0 of array slot 0.
        if (c.factoryVersion == 5000) {
            QVERIFY(!ain->isLockinSoftware());
            QCOMPARE(lockins.size(), 1);
            QCOMPARE(lockins.first()->getMasterChannel(), -1);
            QCOMPARE(lockins.first()->getCarrierChannel(), 1);
            QCOMPARE(lockins.first()->getReferenceFrequency(), 321.0);
            QCOMPARE(lockins.first()->getMaximumVoltage(), 2.5);
            QCOMPARE(lockins.first()->getBandpassRange(), 3.0);
        } else {
            QVERIFY(ain->isLockinSoftware());
            QCOMPARE(lockins.size(), 2);
            QCOMPARE(lockins.at(1)->getReferenceFrequency(), 401.0);
            QCOMPARE(lockins.at(1)->getMasterChannel(), 1);
        }
        // Filters begin with 5320. For the two older layouts the stored Bessel high-pass never
        // reaches the file, and the channel keeps the filter it was created with.
        if (c.factoryVersion < 5320) {
            QCOMPARE(filter.filterType, QStringLiteral("LowPass")); // the default filter stays
            QCOMPARE(filter.samplingRate, 12.0);
        } else {
            QCOMPARE(filter.filterFamily, QStringLiteral("Bessel"));
            QCOMPARE(filter.filterType, QStringLiteral("HighPass"));
            QCOMPARE(filter.order, 3);
        }
    }
}

void TestRecordLayouts::olderAntennaLayouts_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("layout");
    QTest::newRow("5000") << "5.2.0.0" << 5000;
    QTest::newRow("5310") << "5.3.1.5" << 5310;
    QTest::newRow("5320") << "5.3.2.0" << 5320;
    QTest::newRow("5330") << "5.3.3.0" << 5330;
    QTest::newRow("5400") << "5.4.0.0" << 5400;
}

void TestRecordLayouts::olderAntennaLayouts()
{
    QFETCH(QString, version);
    QFETCH(int, layout);
    ScriptedPrompt prompt;
    const QString file = path(QStringLiteral("tavo_%1.orvex").arg(layout));
    {
        // The file holds only the members its release knew; the full record is written with
        // that release's type.
        fixtures::ConfigurationFile config;
        fixtures::openConfigurationFile(config, file, version, nsHDF5::DAReruzoz);
        Hdf5ModelFactory5400 current;
        auto tavo = QSharedPointer<TavoSettings>::create();
        tavo->setNickname(QStringLiteral("rat"));
        tavo->setMaxCurrent(42.0);
        QVector<DspFilterParams> filters = tavo->getFilters();
        // Sets a type other than the default LowPass on the filters, so that the check on the
        // first one tells a loaded filter from a default one.
        for (DspFilterParams& filter : filters)
            filter.filterType = QStringLiteral("BandStop");
        tavo->setFilters(filters);
        tavo->setIsSmoothedEdges(true);
        tavo->setRisingEdgeMs(2);
        tavo->setFallingEdgeMs(4);
        tavo->setIsRemoveLedSpikes(true);
        tavo->setCutoffTime(0.001);
        SettingsRecord record = current.toSettingsRecord(tavo);
        // The temporary factory is gone after this statement, but the type is a plain HDF5 handle
        // and stays valid until H5Tclose. It must outlive addChannel, and so must the strings in
        // the record.
        const hid_t type = HDF5ConsoleManager::createModelFactoryForVersion(layout)->createTavoType();
        QVERIFY(fixtures::addChannel(config.channels, QStringLiteral("Antenna 1"), QStringLiteral("4"), type, &record));
        H5Tclose(type);
        releaseRecordStrings(record);
    }

    HDF5ConsoleManager manager(nsHDF5::DAReruzoz);
    const HDF5ConsoleManager::ChannelMap channels = manager.loadChannelsConfiguration(file);
    QCOMPARE(channels.size(), 1);
    const auto tavo = qSharedPointerDynamicCast<TavoSettings>(channels.firstKey());
    QVERIFY(tavo);
    QCOMPARE(tavo->getNickname(), QStringLiteral("rat"));
    QCOMPARE(tavo->getMaxCurrent(), 42.0);
    // From here each comparison has the layout that introduced the member as its limit. With 5320,
    // for example, the filter type is loaded, the edges are 0 and not smoothed, and the cut-off
    // time is the default 0.0002 instead of the 0.001 in the record.
    QCOMPARE(tavo->getFilters().first().filterType,
             layout >= 5320 ? QStringLiteral("BandStop") : QStringLiteral("LowPass"));
    QCOMPARE(tavo->isSmoothedEdges(), layout >= 5330);
    QCOMPARE(tavo->getRisingEdgeMs(), layout >= 5330 ? 2 : 0);
    QCOMPARE(tavo->getFallingEdgeMs(), layout >= 5330 ? 4 : 0);
    QCOMPARE(tavo->isRemoveLedSpikes(), layout >= 5400);
    QCOMPARE(tavo->getCutoffTime(), layout >= 5400 ? 0.001 : 0.0002);
}

// Supplies main(). The generated moc file has to be included after it because the class with
// Q_OBJECT is defined in this .cpp and the generated code needs its full definition.
QTEST_MAIN(TestRecordLayouts)
#include "test_recordlayouts.moc"
