// The pulse generator's configuration in the data file: a round trip of every field, the
// record layout as the raw HDF5 API sees it, and files that do not fit the box refused.
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>

#include <hdf5.h>

#include "pulsegen/HDF5ZEKAManager.h"
#include "datafile/DataFileCheck.h"
#include "tests/datafile/RawHdf5.h"
#include "tests/support/CheckerScript.h"
#include "tests/support/ScriptedPrompt.h"

using Settings = QSharedPointer<ZEKASettings>;
using Global = QSharedPointer<ZEKAGlobalSettings>;

namespace {

// The values of one record agree with each other and differ between channels, so a record that
// lands on the wrong channel, or loses a member, shows up when the tests compare it with a fresh
// call.
Settings fullRecord(int channel)
{
    Settings s(new ZEKASettings);
    s->setChannelIndex(channel);
    s->setIsFrequency(false);
    s->setIsTimeOn(false);
    s->setIsInverted(true);
    s->setMode(nsZEKA::Square);
    // Channel 0 takes source 2 and the other channels take 0, so this member also tells the first
    // record from the rest.
    s->setTriggerSource(channel == 0 ? 2 : 0);
    s->setTriggerMode(1);
    // Gives 1.25, 2.25, 3.25 and 4.25 ms for channels 0 to 3. All are exact in binary, so they can
    // be compared without rounding.
    s->setStartingDelayInMs(1.25 + channel);
    // Frequency, period, on time and duty cycle describe one pulse: 1000 / 12.5 Hz = 80 ms, and
    // 7.5 ms of 80 ms is 9.375 %. Change them together to keep the record consistent.
    s->setFrequencyInHz(12.5);
    s->setPeriodInMs(80.0);
    s->setTimeOnInMs(7.5);
    s->setDutyCycle(9.375);
    s->setDelayBetweenSequenceInMs(333.0);
    s->setTotalDuration(4321.0);
    s->setNbOfSequence(3);
    s->setNbPulsePerSequence(17);
    return s;
}

Global fullGlobal()
{
    Global g(new ZEKAGlobalSettings);
    g->setSamplingFrequencyHz(10000);
    g->setGlobalMode(1);
    // Zero-based, so 3 is the last channel of a 4-channel box. One more is refused, as the
    // "globalTrigger" row of refusedFiles shows.
    g->setGlobalTriggerSourceIndex(3);
    g->setStartAllOnTrigger(true);
    return g;
}

using Member = raw::CompoundMember;

// Runs an edit on a saved file through the raw HDF5 API.
void editFile(const QString& path, const std::function<void(hid_t)>& edit)
{
    // The file is opened for writing, so it has to exist already and the manager that saved it
    // should be gone. That is why save() keeps its manager local.
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    QVERIFY(file >= 0);
    // The edit must close each handle it opens. With HDF5's default close behaviour, H5Fclose
    // leaves the file open underneath while an object in it is still open, and the load that
    // follows would meet a file still in use.
    edit(file);
    H5Fclose(file);
}

} // namespace

class TestZekaConfiguration : public QObject
{
    Q_OBJECT

private:
    // One directory serves all the test functions and is removed with the test object. Files from
    // earlier tests and data rows stay there meanwhile, so each save needs a name of its own.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // Saves through the manager with the prompt answering the "Save File As" dialog.
    void save(const QString& file, int channels, const QList<Settings>& list, const Global& global,
              const QByteArray& state = QByteArray())
    {
        ScriptedPrompt prompt;
        // The path has to be queued before saveConfiguration() asks for it.
        prompt.queuePath(file);
        // The channel count fixes the device type that goes with the file, which a later load
        // compares with its own box.
        HDF5ZEKAManager manager(channels);
        manager.saveConfiguration(list, global);
        // Comes after saveConfiguration(), because the window state is stored only once the
        // manager has a file open; layoutAsStored() checks the case without one.
        manager.saveWindowState(state);
        QVERIFY(QFile::exists(file));
    }

    // The load refuses the whole file with one "Configuration Error" holding the reason.
    void expectRefused(const QString& file, const QString& reason)
    {
        // A fresh prompt, so the count below covers this load alone and not the dialog used for
        // saving.
        ScriptedPrompt prompt;
        // Always a 4-channel box. The expected reasons depend on it, for example which channel
        // numbers do not exist.
        HDF5ZEKAManager manager(4);
        const ZEKAConfiguration loaded = manager.loadConfigurationFromFile(file);
        // Refusal is total: no records and a null global pointer, even when only one value of one
        // record was bad.
        QVERIFY(loaded.second.isEmpty());
        QVERIFY(!loaded.first);
        // The count is checked before first() is used, since first() must not be called on an
        // empty list and QCOMPARE leaves the function when it fails.
        QCOMPARE(prompt.count("message"), 1);
        QCOMPARE(prompt.asked().first().title, QStringLiteral("Configuration Error"));
        // A substring is enough, so a data row may give just the telling part of the message.
        QVERIFY2(prompt.asked().first().text.contains(reason), qPrintable(prompt.asked().first().text));
    }

private slots:
    void roundTrip();
    void layoutAsStored();
    // Qt Test pairs a slot with the one of the same name ending in "_data", and runs it once for
    // each row that one adds. Renaming one of a pair without the other breaks the link.
    void deviceTypes_data();
    void deviceTypes();
    void refusedFiles_data();
    void refusedFiles();
    void membersOutOfRangeRefused_data();
    void membersOutOfRangeRefused();
    void storedChannelIndexCheckedFirst_data();
    void storedChannelIndexCheckedFirst();
    void missingMemberKeepsDefault();
    void oversizedDatasetSkipped();
    void loaderOpensOnlyWhatTheCheckerHandsBack();
    void programsCheckerHandsBackTheRecords();
    void recordingChannelSettings();
};

void TestZekaConfiguration::roundTrip()
{
    const QString file = path("round.orvex");
    // Saved as 2, 0, 1, 3 so that the sorted result of the load cannot come from the saving order.
    QList<Settings> saved{fullRecord(2), fullRecord(0), fullRecord(1), fullRecord(3)};
    // The window state begins with a zero byte and holds bytes above 127, so treating it as a C
    // string or plain text on the way would damage it.
    save(file, 4, saved, fullGlobal(), QByteArray::fromHex("00ff10ab"));

    ScriptedPrompt prompt;
    HDF5ZEKAManager manager(4);
    const ZEKAConfiguration loaded = manager.loadConfigurationFromFile(file);
    QCOMPARE(prompt.count("message"), 0);
    QCOMPARE(loaded.second.size(), 4);
    // In the order of the group names, not of saving.
    for (int i = 0; i < 4; ++i) {
        const Settings s = loaded.second[i];
        QCOMPARE(s->getChannelIndex(), i);
        // fullRecord() never sets the active state, so this checks what a loaded record has
        // without it being asked for.
        QVERIFY(s->isActive());
        QVERIFY(*s == *fullRecord(i));
        // Names count from one: channel index 0 is "ZEKA | Ch.1". The same shift appears in the
        // group names and in the error messages.
        QCOMPARE(s->objectName(), QStringLiteral("ZEKA | Ch.%1").arg(i + 1));
        // The shared pointer owns the record. A QObject parent would be a second owner and would
        // delete it too.
        QVERIFY(!s->parent());
    }
    QVERIFY(loaded.first);
    QCOMPARE(loaded.first->getSamplingFrequencyHz(), 10000);
    QCOMPARE(loaded.first->getGlobalMode(), 1);
    QCOMPARE(loaded.first->getGlobalTriggerSourceIndex(), 3);
    QVERIFY(loaded.first->isStartAllOnTrigger());
    // Read through the same manager after the load, which shows that it still knows its file.
    QCOMPARE(manager.loadWindowState(), QByteArray::fromHex("00ff10ab"));
}

void TestZekaConfiguration::layoutAsStored()
{
    const QString file = path("layout.orvex");
    Settings slash = fullRecord(1);
    // A slash separates groups in an HDF5 path, so it cannot be part of a link name. The checks
    // below expect it to be stored as a dash.
    slash->setObjectName("ZEKA / odd");
    save(file, 4, {fullRecord(0), slash}, fullGlobal(), QByteArray::fromHex("abcdef"));

    const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(f >= 0);
    // H5Lexists gives 0 for a missing link and a negative value on an error, such as a missing
    // group on the way, so only a result above 0 counts.
    QVERIFY(H5Lexists(f, "Channels/ZEKA | Ch.1/ZEKA | Ch.1", H5P_DEFAULT) > 0);
    // The group is tested before the dataset inside it, because the longer path can be looked up
    // only when its group exists.
    QVERIFY(H5Lexists(f, "Channels/ZEKA - odd", H5P_DEFAULT) > 0);
    QVERIFY(H5Lexists(f, "Channels/ZEKA - odd/ZEKA - odd", H5P_DEFAULT) > 0);
    QVERIFY(H5Lexists(f, "Channels/ZEKA Global Settings/ZEKA Global Settings", H5P_DEFAULT) > 0);

    const hid_t dataset = H5Dopen2(f, "Channels/ZEKA | Ch.1/ZEKA | Ch.1", H5P_DEFAULT);
    const hid_t type = H5Dget_type(dataset);
    // The last member ends at 96 + 4 = 100, and the size is rounded up to 104 so that the 8-byte
    // doubles stay aligned from one record to the next.
    QCOMPARE(H5Tget_size(type), size_t(104));
    const hid_t space = H5Dget_space(dataset);
    QCOMPARE(H5Sget_simple_extent_ndims(space), 1);
    QCOMPARE(H5Sget_simple_extent_npoints(space), hssize_t(1));
    // Name, offset, class and size of each member, in stored order. The gaps are alignment
    // padding: the int at 0 ends at 4 but the next double starts at 8, and the three one-byte
    // flags at 72 to 74 are followed by a double at 80. Moving a member here means a different
    // file format.
    const QList<Member> expected{
        {"channelIndex", 0, H5T_INTEGER, 4},       {"startingDelayInMs", 8, H5T_FLOAT, 8},
        {"nbOfSequence", 16, H5T_INTEGER, 4},      {"delayBetweenSequenceInMs", 24, H5T_FLOAT, 8},
        {"nbPulsePerSequence", 32, H5T_INTEGER, 4}, {"frequencyInHz", 40, H5T_FLOAT, 8},
        {"periodInMs", 48, H5T_FLOAT, 8},          {"timeOnInMs", 56, H5T_FLOAT, 8},
        {"dutyCycle", 64, H5T_FLOAT, 8},           {"isFrequency", 72, H5T_INTEGER, 1},
        {"isTimeOn", 73, H5T_INTEGER, 1},          {"isInverted", 74, H5T_INTEGER, 1},
        {"totalDuration", 80, H5T_FLOAT, 8},       {"mode", 88, H5T_INTEGER, 4},
        {"triggerMode", 92, H5T_INTEGER, 4},       {"triggerSource", 96, H5T_INTEGER, 4}};
    const QList<Member> stored = raw::compoundMembers(type);
    // Equal sizes are required first, so the loop cannot index past the end of the stored list.
    QCOMPARE(stored.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(stored[i].name, expected[i].name);
        QCOMPARE(stored[i].offset, expected[i].offset);
        QCOMPARE(stored[i].typeClass, expected[i].typeClass);
        QCOMPARE(stored[i].size, expected[i].size);
    }
    // The bytes of the stored record at the format's offsets.
    unsigned char raw[104] = {};
    // Reading with the dataset's own type means no conversion, so the buffer has exactly the
    // stored offsets. It must be as large as the type, the 104 bytes checked above.
    QVERIFY(H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw) >= 0);
    double delay;
    int pulses;
    // Copied out with memcpy, because reading a double or an int through a cast byte pointer would
    // break C++ aliasing and alignment rules.
    std::memcpy(&delay, raw + 8, 8);
    std::memcpy(&pulses, raw + 32, 4);
    // Channel 0 of fullRecord(): 1.25 + 0.
    QCOMPARE(delay, 1.25);
    QCOMPARE(pulses, 17);
    QCOMPARE(int(raw[74]), 1);
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(dataset);

    const hid_t globalSet = H5Dopen2(f, "Channels/ZEKA Global Settings/ZEKA Global Settings", H5P_DEFAULT);
    const hid_t globalType = H5Dget_type(globalSet);
    // The last member starts at offset 12, and the whole record is padded to 16 bytes.
    QCOMPARE(H5Tget_size(globalType), size_t(16));
    const QList<Member> g = raw::compoundMembers(globalType);
    QCOMPARE(g.size(), 4);
    QCOMPARE(g[0].name, QStringLiteral("samplingFrequencyHz"));
    QCOMPARE(g[2].name, QStringLiteral("globalTriggerSourceIndex"));
    QCOMPARE(g[2].offset, size_t(8));
    QCOMPARE(g[3].name, QStringLiteral("startAllOnTrigger"));
    QCOMPARE(g[3].offset, size_t(12));
    H5Tclose(globalType);
    H5Dclose(globalSet);

    // The window layout: lower-case hexadecimal text.
    const hid_t channels = H5Gopen2(f, "Channels", H5P_DEFAULT);
    // The window state is an attribute of the "Channels" group itself, not a dataset beside the
    // channel records.
    const hid_t attribute = H5Aopen(channels, "WindowState", H5P_DEFAULT);
    const hid_t stringType = H5Aget_type(attribute);
    QVERIFY(H5Tis_variable_str(stringType) > 0);
    // For a variable-length string H5Aread fills in a pointer to memory that the library
    // allocates. The caller owns it and has to give it back with H5free_memory, not with free or
    // delete.
    char* text = nullptr;
    QVERIFY(H5Aread(attribute, stringType, &text) >= 0);
    QCOMPARE(QString::fromUtf8(text), QStringLiteral("abcdef"));
    H5free_memory(text);
    H5Tclose(stringType);
    H5Aclose(attribute);
    H5Gclose(channels);
    H5Fclose(f);

    // No window layout without an open file, and none stored: empty.
    HDF5ZEKAManager idle(4);
    idle.saveWindowState("x");
    QVERIFY(idle.loadWindowState().isEmpty());
}

void TestZekaConfiguration::deviceTypes_data()
{
    QTest::addColumn<int>("savedWith");
    QTest::addColumn<int>("loadedWith");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("4 → 4") << 4 << 4 << true;
    QTest::newRow("8 → 8") << 8 << 8 << true;
    // A box with 5 channels has the same device type as one with 8, so the file fits although the
    // channel counts differ.
    QTest::newRow("5 channels are ZEKA8") << 8 << 5 << true;
    QTest::newRow("ZEKA4 file on an 8-channel box") << 4 << 8 << false;
    QTest::newRow("ZEKA8 file on a 4-channel box") << 8 << 4 << false;
}

void TestZekaConfiguration::deviceTypes()
{
    QFETCH(int, savedWith);
    QFETCH(int, loadedWith);
    QFETCH(bool, accepted);
    // The type depends on the channel count: 4 gives type 5, and 5 gives type 6.
    QCOMPARE(HDF5ZEKAManager(4).getDeviceType(), 5);
    QCOMPARE(HDF5ZEKAManager(5).getDeviceType(), 6);
    // Both counts go into the name, so 4 → 8 and 8 → 4 do not share a file.
    const QString file = path(QStringLiteral("types_%1_%2.orvex").arg(savedWith).arg(loadedWith));
    save(file, savedWith, {fullRecord(0)}, fullGlobal());

    ScriptedPrompt prompt;
    HDF5ZEKAManager manager(loadedWith);
    const ZEKAConfiguration loaded = manager.loadConfigurationFromFile(file);
    QCOMPARE(!loaded.second.isEmpty(), accepted);
    if (!accepted) {
        // The type mismatch has a title of its own, which is why expectRefused(), which wants
        // "Configuration Error", is not used here.
        QCOMPARE(prompt.count("message"), 1);
        QCOMPARE(prompt.asked().first().title, QStringLiteral("Incorrect Device Type"));
        QVERIFY(!loaded.first);
    }
}

void TestZekaConfiguration::refusedFiles_data()
{
    // "field" is a key for the chain of comparisons in refusedFiles(), not the name of a stored
    // member. A new row needs a branch there, or the file is saved unchanged.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("reason");
    // Channel numbers in the messages are index + 1: stored 9 reads as 10, stored -1 as 0. Global
    // trigger indexes shift the same way, 4 to 5 and -2 to -1, while trigger source and mode are
    // shown as stored.
    QTest::newRow("channel 9 on a 4-channel box") << "channel" << "channel 10 does not exist";
    QTest::newRow("negative channel") << "negativeChannel" << "channel 0 does not exist";
    QTest::newRow("trigger source 12") << "source" << "trigger source 12";
    QTest::newRow("mode 7") << "mode" << "mode 7";
    QTest::newRow("sampling frequency 2000") << "rate" << "2000 Hz";
    QTest::newRow("global trigger 4 of 4") << "globalTrigger" << "global trigger channel 5";
    QTest::newRow("global trigger -2") << "globalTriggerNegative" << "global trigger channel -1";
    QTest::newRow("NaN frequency") << "nan" << "not a number";
    QTest::newRow("infinite starting delay") << "inf" << "not a number";
}

void TestZekaConfiguration::refusedFiles()
{
    QFETCH(QString, field);
    QFETCH(QString, reason);
    // Just one value is spoiled, in the second record or in the global settings. The first record
    // stays good, so its absence after the load proves that the whole file was refused.
    Settings s = fullRecord(1);
    Global g = fullGlobal();
    if (field == "channel") s->setChannelIndex(9);
    else if (field == "negativeChannel") s->setChannelIndex(-1);
    else if (field == "source") s->setTriggerSource(12);
    else if (field == "mode") s->setMode(nsZEKA::Mode(7));
    else if (field == "rate") g->setSamplingFrequencyHz(2000);
    else if (field == "globalTrigger") g->setGlobalTriggerSourceIndex(4);
    else if (field == "globalTriggerNegative") g->setGlobalTriggerSourceIndex(-2);
    else if (field == "nan") s->setFrequencyInHz(std::nan(""));
    else if (field == "inf") s->setStartingDelayInMs(INFINITY);
    const QString file = path("refused_" + field + ".orvex");
    save(file, 4, {fullRecord(0), s}, g);
    expectRefused(file, reason);
}

void TestZekaConfiguration::membersOutOfRangeRefused_data()
{
    // "member" is the real name inside the stored record. "integer" chooses how the value is
    // written, and a double column can carry both kinds because it holds every 32-bit int exactly.
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("integer");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("reason");
    QTest::newRow("trigger mode -1") << "triggerMode" << true << -1.0 << "\"triggerMode\" -1 is outside 0 to 1";
    QTest::newRow("trigger mode 2^31-1") << "triggerMode" << true << 2147483647.0
                                         << "\"triggerMode\" 2147483647 is outside 0 to 1";
    // One past the upper limit of 999999, so this row pins the boundary itself.
    QTest::newRow("10^6 pulses per sequence") << "nbPulsePerSequence" << true << 1e6
                                              << "\"nbPulsePerSequence\" 1000000 is outside 0 to 999999";
    QTest::newRow("2^31-1 sequences") << "nbOfSequence" << true << 2147483647.0 << "\"nbOfSequence\" 2147483647";
    // 10^300 is finite, so it passes as a number and has to be caught by the range check. Some
    // rows below leave the limits out of the expected text.
    QTest::newRow("starting delay 10^300 ms") << "startingDelayInMs" << false << 1e300
                                              << "\"startingDelayInMs\" 1e+300 is outside 0 to 86399999";
    QTest::newRow("delay between sequences 10^300 ms") << "delayBetweenSequenceInMs" << false << 1e300
                                                       << "\"delayBetweenSequenceInMs\" 1e+300";
    QTest::newRow("period 10^300 ms") << "periodInMs" << false << 1e300 << "\"periodInMs\" 1e+300";
    QTest::newRow("on time 10^300 ms") << "timeOnInMs" << false << 1e300 << "\"timeOnInMs\" 1e+300";
    QTest::newRow("total 10^300 ms") << "totalDuration" << false << 1e300 << "\"totalDuration\" 1e+300";
    QTest::newRow("frequency 10^300 Hz") << "frequencyInHz" << false << 1e300 << "\"frequencyInHz\" 1e+300";
    QTest::newRow("duty cycle 101 %") << "dutyCycle" << false << 101.0 << "\"dutyCycle\" 101 is outside 0 to 100";
}

// A file the program saved, one member of channel 2's record then overwritten through the raw
// API: the load refuses the file and names the member, nothing reaches the box.
void TestZekaConfiguration::membersOutOfRangeRefused()
{
    QFETCH(QString, member);
    QFETCH(bool, integer);
    QFETCH(double, value);
    QFETCH(QString, reason);
    // The value is part of the name because "triggerMode" has two rows: they give
    // "range_triggerMode-1.orvex" and "range_triggerMode2.14748e+09.orvex".
    const QString file = path("range_" + member + QString::number(value) + ".orvex");
    save(file, 4, {fullRecord(0), fullRecord(1)}, fullGlobal());
    editFile(file, [&](hid_t f) {
        const hid_t dataset = H5Dopen2(f, "Channels/ZEKA | Ch.2/ZEKA | Ch.2", H5P_DEFAULT);
        QVERIFY(dataset >= 0);
        // A compound of the one member: only it is written.
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(double));
        // HDF5 matches compound members by name, so offset 0 here is only the place in the memory
        // buffer. The library finds the stored offset, converts the value if needed and leaves the
        // other members as they were.
        H5Tinsert(type, member.toUtf8().constData(), 0, integer ? H5T_NATIVE_INT : H5T_NATIVE_DOUBLE);
        // Large enough for either kind. An int fills the first four bytes and the rest stays zero.
        unsigned char bytes[sizeof(double)] = {};
        if (integer) {
            const int number = int(value);
            std::memcpy(bytes, &number, sizeof number);
        } else {
            std::memcpy(bytes, &value, sizeof value);
        }
        QVERIFY(H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes) >= 0);
        H5Tclose(type);
        H5Dclose(dataset);
    });
    // The message must start its reason with the record's name, so that the user knows which
    // channel to look at.
    expectRefused(file, QStringLiteral("ZEKA | Ch.2: ") + reason);
}

void TestZekaConfiguration::storedChannelIndexCheckedFirst_data()
{
    QTest::addColumn<int>("index");
    QTest::newRow("2^31-1") << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot
    // be written as a plain negated int literal.
    QTest::newRow("-2^31") << int(-2147483647 - 1);
    QTest::newRow("-1") << -1;
    QTest::newRow("8, past the largest box") << 8;
}

// A stored channel index names its record (index + 1) before it is checked against the box: no
// stored int overflows on the way, and the file is refused with the channel it names.
void TestZekaConfiguration::storedChannelIndexCheckedFirst()
{
    QFETCH(int, index);
    const QString file = path("index" + QString::number(index) + ".orvex");
    save(file, 4, {fullRecord(0), fullRecord(1)}, fullGlobal());
    editFile(file, [&](hid_t f) {
        // Only the stored index changes; the group keeps the name "ZEKA | Ch.2". The name expected
        // in the message therefore comes from the index and not from the group.
        const hid_t dataset = H5Dopen2(f, "Channels/ZEKA | Ch.2/ZEKA | Ch.2", H5P_DEFAULT);
        QVERIFY(dataset >= 0);
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(int));
        H5Tinsert(type, "channelIndex", 0, H5T_NATIVE_INT);
        QVERIFY(H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &index) >= 0);
        H5Tclose(type);
        H5Dclose(dataset);
    });
    // Widened before adding: 2147483647 + 1 = 2147483648 overflows a 32-bit int. For -1 the result
    // is channel 0.
    const QString channel = QString::number(qint64(index) + 1);
    // The single arg() call replaces both places marked %1.
    expectRefused(file, QStringLiteral("ZEKA | Ch.%1: channel %1 does not exist on a box of 4 channels.").arg(channel));
}

void TestZekaConfiguration::missingMemberKeepsDefault()
{
    const QString file = path("missing.orvex");
    // Only channels 1 and 2 are saved, so the edit can create the groups for channels 3 and 4
    // without clashing with existing links.
    save(file, 4, {fullRecord(0), fullRecord(1)}, fullGlobal());
    // Channel 2's record written by an older writer: only three members.
    editFile(file, [](hid_t f) {
        const hid_t channels = H5Gopen2(f, "Channels", H5P_DEFAULT);
        const hid_t group = H5Gcreate2(channels, "ZEKA | Ch.3", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        // 16 bytes with ints at 0 and 4 and a double at 8, the same layout as the struct below, so
        // the struct can be written directly.
        const hid_t type = H5Tcreate(H5T_COMPOUND, 16);
        H5Tinsert(type, "channelIndex", 0, H5T_NATIVE_INT);
        H5Tinsert(type, "mode", 4, H5T_NATIVE_INT);
        H5Tinsert(type, "frequencyInHz", 8, H5T_NATIVE_DOUBLE);
        // Index 2 belongs to "ZEKA | Ch.3". Mode 1 is the value that must come back as
        // nsZEKA::Square.
        struct { int channel; int mode; double frequency; } record{2, 1, 40.0};
        const hsize_t one = 1;
        const hid_t space = H5Screate_simple(1, &one, nullptr);
        const hid_t dataset = H5Dcreate2(group, "ZEKA | Ch.3", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &record);
        H5Dclose(dataset);
        H5Sclose(space);
        H5Tclose(type);
        H5Gclose(group);
        // Channel 4's group has no dataset at all.
        H5Gclose(H5Gcreate2(channels, "ZEKA | Ch.4", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
        H5Gclose(channels);
    });

    ScriptedPrompt prompt;
    HDF5ZEKAManager manager(4);
    const ZEKAConfiguration loaded = manager.loadConfigurationFromFile(file);
    // The group without a dataset is left out, and named.
    QCOMPARE(prompt.count("message"), 1);
    QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("ZEKA | Ch.4: its record cannot be read")),
             qPrintable(prompt.asked().last().text));
    // Channels 1, 2 and 3 remain, in the order of their names, so the short record is the one at
    // index 2.
    QCOMPARE(loaded.second.size(), 3);
    const Settings partial = loaded.second[2];
    QCOMPARE(partial->getChannelIndex(), 2);
    QCOMPARE(partial->getMode(), nsZEKA::Square);
    QCOMPARE(partial->getFrequencyInHz(), 40.0);
    // Compared with a newly built object and not with fixed numbers, so the test still holds if
    // the defaults change.
    const ZEKASettings defaults;
    QCOMPARE(partial->getPeriodInMs(), defaults.getPeriodInMs());
    QCOMPARE(partial->getDutyCycle(), defaults.getDutyCycle());
    QCOMPARE(partial->getNbOfSequence(), defaults.getNbOfSequence());
    QCOMPARE(partial->isFrequency(), defaults.isFrequency());
    QCOMPARE(partial->getTriggerSource(), 0);
    QVERIFY(partial->isActive());
}

void TestZekaConfiguration::oversizedDatasetSkipped()
{
    const QString file = path("oversized.orvex");
    save(file, 4, {fullRecord(0), fullRecord(1)}, fullGlobal());
    // A second file, saved now and used at the end, for the case where the whole group is gone.
    const QString bare = path("nochannels.orvex");
    save(bare, 4, {fullRecord(0)}, fullGlobal());
    editFile(bare, [](hid_t f) { H5Ldelete(f, "Channels", H5P_DEFAULT); });
    // Channel 2's dataset replaced by 1000 records: never read into a one-record buffer.
    editFile(file, [](hid_t f) {
        // The link has to go first, because a dataset cannot be created under a name that is still
        // taken. The group around it stays and is opened again below.
        H5Ldelete(f, "Channels/ZEKA | Ch.2/ZEKA | Ch.2", H5P_DEFAULT);
        const hid_t group = H5Gopen2(f, "Channels/ZEKA | Ch.2", H5P_DEFAULT);
        // The program's own record type, so the number of records is the only thing wrong with
        // this dataset.
        const hid_t type = HDF5ZEKAManager::createChannelType();
        const hsize_t count = 1000;
        const hid_t space = H5Screate_simple(1, &count, nullptr);
        // H5S_ALL writes the whole extent, so the buffer must hold all 1000 records and not just
        // one.
        QVector<unsigned char> records(int(count * HDF5ZEKAManager::channelRecordSize), 0);
        const hid_t dataset = H5Dcreate2(group, "ZEKA | Ch.2", type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, records.constData());
        H5Dclose(dataset);
        H5Sclose(space);
        H5Tclose(type);
        H5Gclose(group);
    });
    ScriptedPrompt prompt;
    HDF5ZEKAManager manager(4);
    const ZEKAConfiguration loaded = manager.loadConfigurationFromFile(file);
    // An unreadable record costs only its own channel; channel 1 and the global settings still
    // load. A value out of range, by contrast, refuses the whole file.
    QCOMPARE(loaded.second.size(), 1);
    QCOMPARE(loaded.second.first()->getChannelIndex(), 0);
    QVERIFY(loaded.first);
    // The channel left out is named (it was a log line only).
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("ZEKA | Ch.2: its record cannot be read")),
             qPrintable(prompt.asked().last().text));

    // No channel group at all: said, not an empty load without a word.
    HDF5ZEKAManager again(4);
    const ZEKAConfiguration none = again.loadConfigurationFromFile(bare);
    QVERIFY(none.second.isEmpty());
    // The same prompt is still in use, so the count includes the message from the first load.
    QCOMPARE(prompt.count(QStringLiteral("message")), 2);
    QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("\"Channels\" cannot be read")),
             qPrintable(prompt.asked().last().text));
}

// The loader opens only the file the checker hands back, never the one from outside, and
// says what the checker left out.
void TestZekaConfiguration::loaderOpensOnlyWhatTheCheckerHandsBack()
{
    const QString original = path("outside.orvex");
    const QString checked = path("checked-by-script.orvex");
    // The original holds two channels and the replacement one, so the number of records loaded
    // tells which file was opened.
    save(original, 4, {fullRecord(0), fullRecord(1)}, fullGlobal());
    save(checked, 4, {fullRecord(0)}, fullGlobal());
    const QString runs = path("handback-runs.txt");
    dataFileCheck::setCheckerProgram(writeCheckerScript(
        path("handback.sh"), "echo \"$3 $#\" >> '" + runs.toLocal8Bit() + "'\ncp '" + checked.toLocal8Bit()
                                 + "' \"$4\"\necho 'ZEKA | Ch.2: its record cannot be read'"));
    ScriptedPrompt prompt;
    HDF5ZEKAManager manager(4);
    const ZEKAConfiguration loaded = manager.loadConfigurationFromFile(original);
    // Reset straight after the load and before the checks, since a failing check leaves the
    // function and later tests would still run this script.
    dataFileCheck::setCheckerProgram(QString());
    QCOMPARE(loaded.second.size(), 1);
    QCOMPARE(loaded.second.first()->getChannelIndex(), 0);
    QVERIFY(loaded.first);
    // The manager keeps reporting the path the user chose, not that of the checked copy.
    QCOMPARE(manager.getFilePath(), original);
    QCOMPARE(prompt.count("message"), 1);
    const QString text = prompt.asked().last().text;
    QVERIFY2(text.contains("were not loaded") && text.contains("ZEKA | Ch.2: its record cannot be read"),
             qPrintable(text));
    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Exactly one line: the checker ran once, was told the kind of file, and received four
    // arguments.
    QCOMPARE(log.readAll(), QByteArray("pulse-generator-configuration 4\n"));
}

// The program's own checker hands back a sound file whole, hands back a value out of range as
// it stands (the loader refuses it, naming the member), and names a record it cannot read.
void TestZekaConfiguration::programsCheckerHandsBackTheRecords()
{
    // If the variable is not set, the path is just "/OrvexFileCheck", and the test is skipped
    // unless such a program exists.
    const QString checker = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/OrvexFileCheck");
    if (!QFileInfo(checker).isExecutable())
        QSKIP("OrvexFileCheck is not built");
    const QString sound = path("checked-sound.orvex");
    const QString outOfRange = path("checked-range.orvex");
    const QString unreadable = path("checked-unreadable.orvex");
    for (const QString& file : {sound, outOfRange, unreadable})
        save(file, 4, {fullRecord(0), fullRecord(1)}, fullGlobal(), QByteArray::fromHex("00ff10ab"));
    // The record stays readable and only its value is wrong, so the checker passes it on and the
    // loader does the refusing.
    editFile(outOfRange, [](hid_t f) {
        const hid_t dataset = H5Dopen2(f, "Channels/ZEKA | Ch.2/ZEKA | Ch.2", H5P_DEFAULT);
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(int));
        H5Tinsert(type, "triggerMode", 0, H5T_NATIVE_INT);
        const int mode = -1;
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, &mode);
        H5Tclose(type);
        H5Dclose(dataset);
    });
    // Deletes the dataset but leaves its group, so the channel is still listed and can be named in
    // the message.
    editFile(unreadable, [](hid_t f) { H5Ldelete(f, "Channels/ZEKA | Ch.2/ZEKA | Ch.2", H5P_DEFAULT); });
    dataFileCheck::setCheckerProgram(checker);
    // Shared by the three blocks below, so the message counts add up: 0 after the sound file, 1
    // after the value out of range, 2 after the unreadable record. The blocks cannot be reordered
    // without changing them.
    ScriptedPrompt prompt;
    {
        HDF5ZEKAManager manager(4);
        const ZEKAConfiguration loaded = manager.loadConfigurationFromFile(sound);
        QCOMPARE(prompt.count("message"), 0);
        QCOMPARE(loaded.second.size(), 2);
        for (int i = 0; i < 2; ++i)
            QVERIFY(*loaded.second[i] == *fullRecord(i));
        QVERIFY(loaded.first);
        QCOMPARE(loaded.first->getSamplingFrequencyHz(), 10000);
        QCOMPARE(manager.loadWindowState(), QByteArray::fromHex("00ff10ab"));
    }
    {
        HDF5ZEKAManager manager(4);
        QVERIFY(manager.loadConfigurationFromFile(outOfRange).second.isEmpty());
        QCOMPARE(prompt.count("message"), 1);
        QVERIFY2(prompt.asked().last().text.contains("ZEKA | Ch.2: \"triggerMode\" -1 is outside 0 to 1"),
                 qPrintable(prompt.asked().last().text));
    }
    {
        HDF5ZEKAManager manager(4);
        QCOMPARE(manager.loadConfigurationFromFile(unreadable).second.size(), 1);
        QCOMPARE(prompt.count("message"), 2);
        QVERIFY2(prompt.asked().last().text.contains("ZEKA | Ch.2: its record cannot be read"),
                 qPrintable(prompt.asked().last().text));
    }
    dataFileCheck::setCheckerProgram(QString());
}

// Covers the other way to store a record: saveChannelSettings() writes one channel under a group
// the caller has open, in a "Configurations" group of its own.
void TestZekaConfiguration::recordingChannelSettings()
{
    const QString file = path("recording.orvex");
    const hid_t f = H5Fcreate(file.toUtf8().constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    const hid_t group = H5Gcreate2(f, "ZEKA | Ch.2", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    HDF5ZEKAManager manager(4);
    QVERIFY(manager.saveChannelSettings(fullRecord(1), group));
    QVERIFY(H5Lexists(group, "Configurations/ZEKA | Ch.2", H5P_DEFAULT) > 0);
    // createChannelType() hands out an HDF5 type handle that the caller has to close.
    const hid_t type = HDF5ZEKAManager::createChannelType();
    unsigned char raw[104] = {};
    const hid_t dataset = H5Dopen2(group, "Configurations/ZEKA | Ch.2", H5P_DEFAULT);
    QVERIFY(H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, raw) >= 0);
    int index;
    // channelIndex sits at offset 0, so the first four bytes are enough to recognise the record.
    std::memcpy(&index, raw, 4);
    QCOMPARE(index, 1);
    H5Dclose(dataset);
    H5Tclose(type);
    // -1 is never a valid HDF5 handle, so the call has to report failure by its return value.
    QVERIFY(!manager.saveChannelSettings(fullRecord(0), -1));
    H5Gclose(group);
    H5Fclose(f);
}

// Supplies main(), which runs the private slots in the order of their declaration. The .moc file
// is included below because a class with Q_OBJECT that is defined in a .cpp file needs its
// generated code in the same file.
QTEST_MAIN(TestZekaConfiguration)
#include "test_zekaconfiguration.moc"
