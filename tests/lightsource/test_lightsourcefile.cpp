// The light-source configuration file read back through the raw HDF5 API: the exact compound
// layouts, golden element bytes, the group tree, and files from outside that must be refused
// without reading past a buffer.
#include <QTemporaryDir>
#include <QtTest>

#include <hdf5.h>

#include <cstring>
#include <vector>

#include "datafile/DataFileCheck.h"
#include "tests/support/CheckerScript.h"
#include "tests/support/ScriptedPrompt.h"
#include "common/constants/LightSourceConstants.h"
#include "lightsource/HDF5LightSourceManager.h"

using nsLightSources::PulseSettings;
using nsLightSources::Settings;

namespace
{
// Builds a valid LED setting. The flag matters because the save leaves out settings that are not
// valid, and the current of 100 + channelIndex gives channel 0 a current of 100 and channel 9 one
// of 109.
Settings led(int channelIndex)
{
    Settings s;
    s.lightType = 0;
    s.generalType = 0;
    s.mode = 4;
    s.channelIndex = channelIndex;
    s.maxCurrent = 2000;
    s.current = 100 + channelIndex;
    s.isValid = true;
    return s;
}

// Builds a valid scope input. The tests recognise it after a reload by generalType 4. It is saved
// under a "Scope Settings" group that holds a "Setting" dataset and no modulation groups.
Settings scope(int channelIndex)
{
    Settings s;
    s.lightType = 15;
    s.generalType = 4;
    s.mode = 6;
    s.channelIndex = channelIndex;
    s.isValid = true;
    s.samplingRate = 100.0;
    return s;
}

// A known setting and its bytes, derived by hand from the stored layout.
Settings goldenSetting()
{
    Settings s;
    s.lightType = 2;
    s.generalType = 1;
    s.mode = 4;
    s.triggerMode = 1;
    s.channelIndex = 3;
    s.maxCurrent = 300;
    s.current = 150;
    s.isValid = true;
    s.overdrive = true;
    s.totalDurationInMs = 5000;
    s.samplingRate = 2.5;
    return s;
}

// Integers are little-endian: 300 is 0x012c and so reads 2c010000, and 5000 is 0x1388 and reads
// 88130000. The four single bytes at offsets 28 to 31 are the valid, TTL, overdrive and low power
// flags. The sampling rate of 2.5 ends the record as the integer 2. Seven integers, four flags and
// two integers make 40 bytes.
const QByteArray goldenSettingHex = "02000000" "01000000" "04000000" "01000000" "03000000" "2c010000" "96000000"
                                    "01" "00" "01" "00" "88130000" "02000000";

// The timing values agree with each other: 40 Hz gives a period of 1000 / 40 = 25 ms, and 12.5 ms
// on is half of that, a duty cycle of 50 %.
PulseSettings goldenPulse()
{
    PulseSettings p;
    p.isValid = true;
    p.isSmoothed = true;
    p.risingTimeInMs = 2;
    p.fallingTimeInMs = 3;
    p.pulseType = 1;
    p.maxCurrent = 300;
    p.current = 150;
    p.startingDelayInMs = 10;
    p.nbOfSequence = 2;
    p.delayBetweenSequenceInMs = 100;
    p.nbPulsePerSequence = 300;
    p.frequencyInHz = 40.0;
    p.timeOnInMs = 12.5;
    p.dutyCycle = 50.0;
    p.periodInMs = 25.0;
    // Two sequences of 300 pulses at 25 ms take 15000 ms. One delay of 100 ms between them and the
    // starting delay of 10 ms bring the total to 15110.
    p.totalDurationInMs = 15110;
    return p;
}

// Two flag bytes are followed by two bytes of padding, so that the first integer starts at offset
// 4. Nine integers then lead up to offset 40, where four 8-byte doubles begin: 40.0 is
// 0x4044000000000000, stored lowest byte first. The total 15110 is 0x3b06, and four bytes of
// padding fill the record from 76 to 80.
const QByteArray goldenPulseHex = "01" "01" "0000" "02000000" "03000000" "01000000" "2c010000" "96000000" "0a000000"
                                  "02000000" "64000000" "2c010000" "0000000000004440" "0000000000002940"
                                  "0000000000004940" "0000000000003940" "063b0000" "00000000";

// Saves through the manager, answering its save dialog with path.
void save(const QString& path, const QList<Settings>& list, const QByteArray& state = QByteArray())
{
    // The path has to be queued before saveConfiguration() opens its dialog. The function returns
    // void because QVERIFY leaves with a plain return; a failure here ends only this helper, and
    // the calling test runs on.
    ScriptedPrompt prompt;
    prompt.queuePath(path);
    HDF5LightSourceManager manager;
    QVERIFY(manager.saveConfiguration(list));
    // The state goes through the same manager, after the configuration, since the manager writes
    // it to the file that saveConfiguration() has opened.
    manager.saveWindowState(state);
}

// Reads a configuration back with a fresh manager, so nothing kept in memory by the save can hide
// a loss in the file. With fromFile the path is passed directly, as for a dropped file; otherwise
// it answers the open dialog. A test passes its own prompt when it wants to look at the messages
// afterwards.
QList<Settings> load(const QString& path, ScriptedPrompt* prompt = nullptr, bool fromFile = false)
{
    // A prompt installs itself: only one may exist at a time.
    QScopedPointer<ScriptedPrompt> own(prompt ? nullptr : new ScriptedPrompt);
    ScriptedPrompt* p = prompt ? prompt : own.data();
    HDF5LightSourceManager manager;
    if (fromFile)
        return manager.loadConfigurationFromFile(path);
    p->queuePath(path);
    return manager.loadConfiguration();
}

// Lists the links of a group by name in increasing order, whatever order they were created in, so
// the expected lists in the tests have to be sorted byte by byte. A name longer than 255 bytes
// would come back cut short.
QStringList linkNames(hid_t group)
{
    QStringList names;
    H5G_info_t info;
    H5Gget_info(group, &info);
    for (hsize_t i = 0; i < info.nlinks; ++i) {
        char name[256] = {};
        H5Lget_name_by_idx(group, ".", H5_INDEX_NAME, H5_ITER_INC, i, name, sizeof name, H5P_DEFAULT);
        names << QString::fromUtf8(name);
    }
    return names;
}

// The raw bytes of every element of a dataset, read with the file's own type.
QByteArray rawElements(hid_t file, const char* path)
{
    // A dataset that cannot be opened and a dataset without rows both give an empty array.
    const hid_t dataset = H5Dopen2(file, path, H5P_DEFAULT);
    if (dataset < 0)
        return QByteArray();
    const hid_t type = H5Dget_type(dataset);
    const hid_t space = H5Dget_space(dataset);
    const hssize_t n = H5Sget_simple_extent_npoints(space);
    // Sized from the extent and the element size of the file itself, for example 2 rows of 80
    // bytes make 160. Because the memory type passed to H5Dread is the file type, no conversion
    // takes place and padding bytes show up as well.
    QByteArray bytes(int(n * hssize_t(H5Tget_size(type))), '\0');
    if (n > 0)
        H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data());
    H5Sclose(space);
    H5Tclose(type);
    H5Dclose(dataset);
    return bytes;
}

struct Member
{
    QString name;
    size_t offset;
    H5T_class_t typeClass;
    size_t size;
};

// Replaces the dataset at path by one of the given type, dimension and bytes.
void replaceDataset(const QString& file, const char* group, const char* name, hid_t type, hsize_t rows,
                    const void* data)
{
    const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    QVERIFY(f >= 0);
    const hid_t g = H5Gopen2(f, group, H5P_DEFAULT);
    QVERIFY(g >= 0);
    // H5Dcreate2 fails on a name that is already linked, so the old dataset has to be unlinked
    // first.
    if (H5Lexists(g, name, H5P_DEFAULT) > 0)
        H5Ldelete(g, name, H5P_DEFAULT);
    const hid_t space = H5Screate_simple(1, &rows, nullptr);
    const hid_t d = H5Dcreate2(g, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    QVERIFY(d >= 0);
    // The same type describes memory and file, so the bytes are stored as given. That lets a test
    // plant values that the normal save would not produce.
    if (data && rows > 0)
        QVERIFY(H5Dwrite(d, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0);
    H5Dclose(d);
    H5Sclose(space);
    H5Gclose(g);
    H5Fclose(f);
}
} // namespace

// The tests share one temporary directory, which is removed with the object, and keep apart by
// using different file names in it. The checker program set through dataFileCheck is shared too,
// so a test that changes it has to put it back.
class TestLightSourceFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { nsLightSources::registerLightSourceMetaTypes(); }
    void compoundLayouts_data();
    void compoundLayouts();
    void goldenElementBytes();
    void pulseTrainRoundTrips();
    void treeCountsValidSettingsOnly();
    void tenChannelsReloadInNameOrder();
    void samplingRateStoredTruncated();
    void zeroRowsAndEmptyLists();
    void windowStateIsLowerCaseHex();
    void missingMembersKeepDefaults();
    void hostileFilesAreRefused_data();
    void hostileFilesAreRefused();
    void truncatedFileIsRefused();
    void loaderOpensOnlyWhatTheCheckerHandsBack();
    void programsCheckerHandsBackTheChannels();

private:
    QTemporaryDir mDir;
};

// Gives one row per compound type. The five lists run in parallel, one entry per member in stored
// order, so a new member needs an entry in each of them.
void TestLightSourceFile::compoundLayouts_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("offsets");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("classes");
    QTest::addColumn<QList<int>>("sizes");
    const int I = H5T_INTEGER, F = H5T_FLOAT;
    // The members leave no gaps: seven integers up to 28, four one-byte flags up to 32 and two
    // integers up to 40. The sampling rate is declared as an integer although Settings holds a
    // floating-point value.
    QTest::newRow("Setting") << "/LightSource Settings/LightSource | Ch. 1/Setting" << 40
                             << QList<int>{0, 4, 8, 12, 16, 20, 24, 28, 29, 30, 31, 32, 36}
                             << QStringList{"Light Type", "General Type", "Mode", "Trigger Mode", "Channel Index",
                                            "Max Current (mA)", "Current (mA)", "Valid", "TTL Output", "Overdrive",
                                            "Low Power", "Total Duration (ms)", "Sampling rate"}
                             << QList<int>{I, I, I, I, I, I, I, I, I, I, I, I, I}
                             << QList<int>{4, 4, 4, 4, 4, 4, 4, 1, 1, 1, 1, 4, 4};
    // Bytes 2 and 3, and 76 to 79, belong to no member but count towards the 80. The sizes are
    // those the type declares, which can be smaller than the stored value: the pulse count is
    // declared as one byte at 36 and the time on as four at 48, where goldenPulseHex has four and
    // eight bytes.
    QTest::newRow("Modulation") << "/LightSource Settings/LightSource | Ch. 1/Modulation TTL/Modulation" << 80
                                << QList<int>{0, 1, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72}
                                << QStringList{"Valid", "Smoothed", "Rising Time (ms)", "Falling Time (ms)",
                                               "Pulse Type", "Max Current (mA)", "Current (mA)",
                                               "Starting Delay (ms)", "Number of Sequence(s)",
                                               "Delay Between Sequence(s) (ms)", "Number of Pulse per Sequence",
                                               "Frequency (Hz)", "Time ON (ms)", "Duty Cycle (%)", "Period (ms)",
                                               "Total Duration (ms)"}
                                << QList<int>{I, I, I, I, I, I, I, I, I, I, I, F, I, F, I, I}
                                << QList<int>{1, 1, 4, 4, 4, 4, 4, 4, 4, 4, 1, 8, 4, 8, 4, 4};
}

void TestLightSourceFile::compoundLayouts()
{
    QFETCH(QString, dataset);
    QFETCH(int, size);
    QFETCH(QList<int>, offsets);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, classes);
    QFETCH(QList<int>, sizes);
    const QString path = mDir.filePath(QStringLiteral("layout.orvex"));
    // The group is called "Ch. 1" although the setting has channel index 3: the number is the
    // position among the saved settings, not the index.
    save(path, {goldenSetting()});

    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    const hid_t d = H5Dopen2(file, dataset.toUtf8().constData(), H5P_DEFAULT);
    QVERIFY(d >= 0);
    const hid_t type = H5Dget_type(d);
    QCOMPARE(H5Tget_class(type), H5T_COMPOUND);
    QCOMPARE(int(H5Tget_size(type)), size);
    QCOMPARE(H5Tget_nmembers(type), names.size());
    for (int i = 0; i < names.size(); ++i) {
        char* name = H5Tget_member_name(type, unsigned(i));
        QCOMPARE(QString::fromUtf8(name), names.at(i));
        // The name was allocated inside the HDF5 library and has to be released by the library's
        // own function, not by free().
        H5free_memory(name);
        QCOMPARE(int(H5Tget_member_offset(type, unsigned(i))), offsets.at(i));
        QCOMPARE(int(H5Tget_member_class(type, unsigned(i))), classes.at(i));
        const hid_t member = H5Tget_member_type(type, unsigned(i));
        QCOMPARE(int(H5Tget_size(member)), sizes.at(i));
        // One-byte integers have to be unsigned and the wider ones signed. Floating-point members
        // have no such property, so they are skipped here.
        if (classes.at(i) == H5T_INTEGER)
            QCOMPARE(H5Tget_sign(member), sizes.at(i) == 1 ? H5T_SGN_NONE : H5T_SGN_2);
        QCOMPARE(H5Tget_order(member), H5T_ORDER_LE);
        H5Tclose(member);
    }
    H5Tclose(type);
    H5Dclose(d);
    H5Fclose(file);
}

void TestLightSourceFile::goldenElementBytes()
{
    Settings s = goldenSetting();
    s.pulse = goldenPulse();
    s.sequences = {goldenPulse(), PulseSettings()};
    // Checks the packing in memory first, so that a failure tells whether the record was packed
    // wrongly or changed on its way into the file.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(lightSourceRecords::packSetting(s).data()), 40).toHex(),
             goldenSettingHex);

    const QString path = mDir.filePath(QStringLiteral("golden.orvex"));
    save(path, {s});
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(file >= 0);
    QCOMPARE(rawElements(file, "/LightSource Settings/LightSource | Ch. 1/Setting").toHex(), goldenSettingHex);
    QCOMPARE(rawElements(file, "/LightSource Settings/LightSource | Ch. 1/Modulation TTL/Modulation").toHex(),
             goldenPulseHex);
    const QByteArray rows = rawElements(file, "/LightSource Settings/LightSource | Ch. 1/Modulation Complex/Modulation");
    // The sequences form one dataset with a row of 80 bytes each, so two of them give 160. Only
    // the first row is compared with the golden bytes.
    QCOMPARE(rows.size(), 160);
    QCOMPARE(rows.left(80).toHex(), goldenPulseHex);
    H5Fclose(file);
}

void TestLightSourceFile::pulseTrainRoundTrips()
{
    Settings s = led(0);
    s.pulse = goldenPulse();
    s.sequences = {goldenPulse(), goldenPulse()};
    // These values break under any narrowing: an integer would turn 0.25 into 0 and 1000000.5 into
    // 1000000, and 70000 does not fit in 16 bits. They have to survive although the file type
    // declares some of these members narrower than the stored values.
    s.sequences[1].timeOnInMs = 0.25;
    s.sequences[1].periodInMs = 1e6 + 0.5;
    s.sequences[1].nbPulsePerSequence = 70000;
    const QString path = mDir.filePath(QStringLiteral("train.orvex"));
    save(path, {s});
    const QList<Settings> back = load(path);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].pulse.timeOnInMs, 12.5);
    QCOMPARE(back[0].pulse.periodInMs, 25.0);
    QCOMPARE(back[0].pulse.nbPulsePerSequence, 300);
    QVERIFY(back[0].pulse == goldenPulse());
    QCOMPARE(back[0].sequences.size(), 2);
    QVERIFY(back[0].sequences[1] == s.sequences[1]);
    QCOMPARE(back[0].current, s.current);
}

void TestLightSourceFile::treeCountsValidSettingsOnly()
{
    Settings invalid = led(1);
    invalid.isValid = false;
    const QString path = mDir.filePath(QStringLiteral("tree.orvex"));
    // The invalid setting in the middle is neither written nor counted, so the scope input with
    // channel index 2 becomes "Ch. 2" and not "Ch. 3".
    save(path, {led(0), invalid, scope(2)});

    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t group = H5Gopen2(file, "LightSource Settings", H5P_DEFAULT);
    QCOMPARE(linkNames(group), (QStringList{"LightSource | Ch. 1", "Scope Settings| Ch. 2"}));
    const hid_t light = H5Gopen2(group, "LightSource | Ch. 1", H5P_DEFAULT);
    QCOMPARE(linkNames(light), (QStringList{"Modulation Complex", "Modulation TTL", "Setting"}));
    const hid_t scopeGroup = H5Gopen2(group, "Scope Settings| Ch. 2", H5P_DEFAULT);
    QCOMPARE(linkNames(scopeGroup), QStringList{"Setting"});
    H5Gclose(scopeGroup);
    H5Gclose(light);
    H5Gclose(group);
    H5Fclose(file);

    QList<Settings> back = load(path);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[0].generalType, 0);
    // led() sets no sequences, so this single row is the one a default Settings already holds.
    QCOMPARE(back[0].sequences.size(), 1);
    QCOMPARE(back[1].generalType, 4);
    QCOMPARE(back[1].channelIndex, 2);
    // A scope group has no modulation datasets to read. Its sequences come back empty and its
    // pulse keeps the default values.
    QVERIFY(back[1].sequences.isEmpty());
    QVERIFY(back[1].pulse == PulseSettings());

    // Saving onto it again replaces it completely.
    save(path, {scope(3)});
    // Groups left from the first save would show up here as additional channels.
    back = load(path);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].channelIndex, 3);
}

void TestLightSourceFile::tenChannelsReloadInNameOrder()
{
    QList<Settings> list;
    // Ten LEDs are the fewest for which the order by name differs from the order by number, since
    // "Ch. 10" sorts before "Ch. 2". Code that uses a reloaded list has to go by channelIndex and
    // not by position.
    for (int i = 0; i < 10; ++i)
        list << led(i);
    list << scope(11);
    const QString path = mDir.filePath(QStringLiteral("ten.orvex"));
    save(path, list);
    QList<int> order;
    for (const Settings& s : load(path))
        order << s.channelIndex;
    // Subgroups 1..10 hold channels 0..9 and sort byte by byte (1, 10, 2, …); the scope comes last.
    QCOMPARE(order, (QList<int>{0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 11}));
}

void TestLightSourceFile::samplingRateStoredTruncated()
{
    Settings s = scope(1);
    s.samplingRate = 2.5;
    const QString path = mDir.filePath(QStringLiteral("rate.orvex"));
    save(path, {s});
    QCOMPARE(load(path).value(0).samplingRate, 2.0);
    // A file dropped on the tab gives the same rate.
    QCOMPARE(load(path, nullptr, true).value(0).samplingRate, 2.0);

    // A rate that no 32-bit integer holds is stored at the limit, not wrapped.
    s.samplingRate = 1e12;
    // Byte 39 is the highest byte of the little-endian integer at offset 36. The largest value,
    // 0x7fffffff, puts 0x7f there. Keeping only the low 32 bits of 1e12, which is 0xe8d4a51000,
    // would give 0xd4.
    QCOMPARE(lightSourceRecords::packSetting(s)[39], quint8(0x7f));
}

void TestLightSourceFile::zeroRowsAndEmptyLists()
{
    Settings s = led(0);
    // The list has to be cleared by hand because a default Settings comes with one sequence. A
    // list saved empty must stay empty and not come back with that default row.
    s.sequences.clear();
    const QString path = mDir.filePath(QStringLiteral("zero.orvex"));
    save(path, {s});
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    QVERIFY(rawElements(file, "/LightSource Settings/LightSource | Ch. 1/Modulation Complex/Modulation").isEmpty());
    H5Fclose(file);
    const QList<Settings> back = load(path);
    QCOMPARE(back.size(), 1);
    QVERIFY(back[0].sequences.isEmpty());

    Settings invalid = led(1);
    invalid.isValid = false;
    const QString empty = mDir.filePath(QStringLiteral("empty.orvex"));
    save(empty, {invalid});
    const hid_t f = H5Fopen(empty.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    // The top group is written even when no setting is valid. It marks a configuration without
    // channels, whereas a file lacking the group is refused with a message, as
    // truncatedFileIsRefused() checks.
    QVERIFY(H5Lexists(f, "LightSource Settings", H5P_DEFAULT) > 0);
    H5Fclose(f);
    QVERIFY(load(empty).isEmpty());
}

void TestLightSourceFile::windowStateIsLowerCaseHex()
{
    // The first byte is zero, which would end a plain C string at once, so the state can only be
    // kept in a string attribute as text. The mixed case of the input shows that the stored digits
    // are made lower case.
    const QByteArray state = QByteArray::fromHex("00abCDef10ff");
    const QString path = mDir.filePath(QStringLiteral("state.orvex"));
    save(path, {led(0)}, state);
    const hid_t file = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t group = H5Gopen2(file, "LightSource Settings", H5P_DEFAULT);
    const hid_t attribute = H5Aopen(group, "WindowState", H5P_DEFAULT);
    QVERIFY(attribute >= 0);
    const hid_t type = H5Aget_type(attribute);
    QVERIFY(H5Tis_variable_str(type) > 0);
    char* text = nullptr;
    // For a variable-length string the library allocates the text and stores only its address in
    // the pointer, hence the address of the pointer here and H5free_memory afterwards.
    H5Aread(attribute, type, &text);
    QCOMPARE(QByteArray(text), QByteArray("00abcdef10ff"));
    H5free_memory(text);
    H5Tclose(type);
    H5Aclose(attribute);
    H5Gclose(group);
    H5Fclose(file);

    ScriptedPrompt prompt;
    prompt.queuePath(path);
    HDF5LightSourceManager manager;
    // The configuration is loaded first, since loadWindowState() is given no path and works on the
    // file this manager has opened.
    QCOMPARE(manager.loadConfiguration().size(), 1);
    QCOMPARE(manager.loadWindowState(), state);

    // A cancelled save writes nothing, and the window state then has no file to go to.
    HDF5LightSourceManager cancelled;
    // The only queued path was used up by the load above, so this save dialog gets no answer and
    // counts as cancelled.
    QVERIFY(!cancelled.saveConfiguration({led(0)}));
    cancelled.saveWindowState(state);
    QVERIFY(!cancelled.isFileOpen());
}

void TestLightSourceFile::missingMembersKeepDefaults()
{
    const QString path = mDir.filePath(QStringLiteral("members.orvex"));
    save(path, {led(0)});
    // An older writer's record: only three members, at offsets of its own.
    struct Small
    {
        int mode;
        int channelIndex;
        int lightType;
    } small{1, 3, 6};
    // The three members sit at offsets 0, 4 and 8 in another order than in the full record, where
    // "Light Type" is at 0 and "Mode" at 8. A reader going by position would take the light type
    // as 1 instead of 6, so the test passes only if members are matched by name.
    const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(Small));
    H5Tinsert(type, "Mode", offsetof(Small, mode), H5T_NATIVE_INT);
    H5Tinsert(type, "Channel Index", offsetof(Small, channelIndex), H5T_NATIVE_INT);
    H5Tinsert(type, "Light Type", offsetof(Small, lightType), H5T_NATIVE_INT);
    replaceDataset(path, "/LightSource Settings/LightSource | Ch. 1", "Setting", type, 1, &small);
    H5Tclose(type);

    const QList<Settings> back = load(path);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].mode, 1);
    QCOMPARE(back[0].channelIndex, 3);
    QCOMPARE(back[0].lightType, 6);
    const Settings defaults;
    QCOMPARE(back[0].current, defaults.current);
    QCOMPARE(back[0].samplingRate, defaults.samplingRate);
    // The record has no "Valid" member, yet the channel is loaded: a missing flag takes its
    // default and does not drop the channel.
    QCOMPARE(back[0].isValid, defaults.isValid);
}

// Each kind selects the case in hostileFilesAreRefused() that damages the file, and the reason is
// text the message must contain. The two have to be changed together. Rows are counted from 1 in
// the messages, so the first complex record is "row 1".
void TestLightSourceFile::hostileFilesAreRefused_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("Setting with 1000 elements") << 0 << "holds 1000 records instead of 1";
    QTest::newRow("100000 complex rows") << 1 << "holds 100000 records, more than 255";
    QTest::newRow("wrong member type") << 2 << "member \"Mode\" of \"Setting\" has the wrong type";
    QTest::newRow("a string instead of records") << 3 << "\"Setting\" does not hold records";
    QTest::newRow("mode out of range") << 4 << "mode 7 is unknown";
    QTest::newRow("negative pulse count") << 5 << "complex row 1: a time, count or current is negative (-3)";
    QTest::newRow("pulse type out of range") << 6 << "square train: pulse type 9 is unknown";
    QTest::newRow("two-dimensional records") << 7 << "\"Setting\" is not a list of records";
    // Loaded as a default LED before; values no editor takes loaded and were applied.
    QTest::newRow("no Setting dataset") << 8 << "its \"Setting\" dataset is missing";
    QTest::newRow("channel index 2^31-1") << 9 << "\"channelIndex\" 2147483647 is above 255";
    QTest::newRow("starting delay 2^31-1 ms") << 10 << "square train: \"startingDelay\" 2147483647 is above 86399999";
    QTest::newRow("1e300 Hz") << 11 << "complex row 1: \"frequency\" 1e+300 is above 65535";
}

void TestLightSourceFile::hostileFilesAreRefused()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    const QString path = mDir.filePath(QStringLiteral("hostile%1.orvex").arg(kind));
    // Only the LED channel is damaged later. The scope input stays intact to show that one bad
    // channel does not cost the others.
    save(path, {led(0), scope(1)});
    const char* channel = "/LightSource Settings/LightSource | Ch. 1";
    const QByteArray complexGroup = QByteArray(channel) + "/Modulation Complex";
    const QByteArray squareGroup = QByteArray(channel) + "/Modulation TTL";
    // Using the manager's own types keeps the declared layout correct, so the cases that change a
    // value get past the type checks and are stopped by the range checks.
    const hid_t settingType = HDF5LightSourceManager::createSettingType();
    const hid_t modulationType = HDF5LightSourceManager::createModulationType();
    // The channel's settings record, or one modulation record, replaced by these values.
    const auto withSetting = [&](const Settings& s) {
        const auto bytes = lightSourceRecords::packSetting(s);
        replaceDataset(path, channel, "Setting", settingType, 1, bytes.data());
    };
    const auto withModulation = [&](const QByteArray& group, const PulseSettings& p) {
        const auto bytes = lightSourceRecords::packModulation(p);
        replaceDataset(path, group.constData(), "Modulation", modulationType, 1, bytes.data());
    };

    switch (kind) {
    // The element type is right and only the count is wrong. Reading the whole dataset would
    // deliver 40000 bytes where one record takes 40, so the count has to be checked before the
    // read.
    case 0: {
        std::vector<quint8> many(1000 * 40, 0);
        replaceDataset(path, channel, "Setting", settingType, 1000, many.data());
        break;
    }
    case 1: {
        std::vector<quint8> many(size_t(100000) * 80, 0);
        replaceDataset(path, complexGroup.constData(), "Modulation", modulationType, 100000, many.data());
        break;
    }
    // "Light Type" is a proper integer and "Mode" an 8-byte string at offset 4, which makes 12
    // bytes. The predefined H5T_C_S1 cannot be changed, so its size is set on a copy.
    case 2: {
        const hid_t text = H5Tcopy(H5T_C_S1);
        H5Tset_size(text, 8);
        const hid_t type = H5Tcreate(H5T_COMPOUND, 12);
        H5Tinsert(type, "Light Type", 0, H5T_NATIVE_INT);
        H5Tinsert(type, "Mode", 4, text);
        char bytes[12] = {0, 0, 0, 0, 'f', 'o', 'u', 'r'};
        replaceDataset(path, channel, "Setting", type, 1, bytes);
        H5Tclose(type);
        H5Tclose(text);
        break;
    }
    case 3: {
        const hid_t text = H5Tcopy(H5T_C_S1);
        H5Tset_size(text, 64);
        char bytes[64] = "not a setting at all";
        replaceDataset(path, channel, "Setting", text, 1, bytes);
        H5Tclose(text);
        break;
    }
    case 4: {
        Settings s = led(0);
        s.mode = 7;
        withSetting(s);
        break;
    }
    case 5: {
        PulseSettings p;
        p.nbPulsePerSequence = -3;
        withModulation(complexGroup, p);
        break;
    }
    case 6: {
        PulseSettings p;
        p.pulseType = 9;
        withModulation(squareGroup, p);
        break;
    }
    // Built by hand because replaceDataset() creates one-dimensional datasets only. An extent of 1
    // x 1 still holds exactly one sound record, so a check of the element count would let it pass;
    // only the number of dimensions gives it away.
    case 7: {
        const hid_t f = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        const hid_t g = H5Gopen2(f, channel, H5P_DEFAULT);
        H5Ldelete(g, "Setting", H5P_DEFAULT);
        const hsize_t dims[2] = {1, 1};
        const hid_t space = H5Screate_simple(2, dims, nullptr);
        const auto bytes = lightSourceRecords::packSetting(led(0));
        const hid_t d = H5Dcreate2(g, "Setting", settingType, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(d, settingType, H5S_ALL, H5S_ALL, H5P_DEFAULT, bytes.data());
        H5Dclose(d);
        H5Sclose(space);
        H5Gclose(g);
        H5Fclose(f);
        break;
    }
    // The channel's group stays and only the link to its record goes, so the loader still finds a
    // channel but nothing that describes it.
    case 8: {
        const hid_t f = H5Fopen(path.toUtf8().constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        const hid_t g = H5Gopen2(f, channel, H5P_DEFAULT);
        H5Ldelete(g, "Setting", H5P_DEFAULT);
        H5Gclose(g);
        H5Fclose(f);
        break;
    }
    case 9: {
        Settings s = led(0);
        s.channelIndex = 2147483647;
        withSetting(s);
        break;
    }
    case 10: {
        PulseSettings p;
        p.startingDelayInMs = 2147483647;
        withModulation(squareGroup, p);
        break;
    }
    case 11: {
        PulseSettings p;
        p.frequencyInHz = 1e300;
        withModulation(complexGroup, p);
        break;
    }
    }
    H5Tclose(settingType);
    H5Tclose(modulationType);

    ScriptedPrompt prompt;
    const QList<Settings> back = load(path, &prompt);
    // The bad channel is left out and named; the scope input still loads.
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].generalType, 4);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().constLast().text;
    QCOMPARE(prompt.asked().constLast().title, lightSourceFileTexts::refusedTitle);
    QVERIFY2(text.contains(QStringLiteral("LightSource | Ch. 1")), qPrintable(text));
    // The message is HTML, so the reason is escaped before the search: a quotation mark in it
    // appears as &quot; in the text.
    QVERIFY2(text.contains(reason.toHtmlEscaped()), qPrintable(text));
}

void TestLightSourceFile::truncatedFileIsRefused()
{
    const QString path = mDir.filePath(QStringLiteral("truncated.orvex"));
    save(path, {led(0), scope(1)});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The first third keeps the HDF5 signature at the start of the file, so the file still looks
    // like HDF5 but lacks much of what it refers to.
    QVERIFY(file.resize(file.size() / 3));
    file.close();
    ScriptedPrompt prompt;
    QVERIFY(load(path, &prompt).isEmpty());
    QVERIFY(prompt.count(QStringLiteral("message")) >= 1);

    // A file without its group of channels: said, not an empty load without a word.
    const QString bare = mDir.filePath(QStringLiteral("bare.orvex"));
    save(bare, {led(0)});
    {
        const hid_t f = H5Fopen(QFile::encodeName(bare).constData(), H5F_ACC_RDWR, H5P_DEFAULT);
        QVERIFY(f >= 0);
        QVERIFY(H5Ldelete(f, "LightSource Settings", H5P_DEFAULT) >= 0);
        H5Fclose(f);
    }
    {
        ScriptedPrompt told;
        QVERIFY(load(bare, &told, true).isEmpty());
        QCOMPARE(told.count(QStringLiteral("message")), 1);
        QVERIFY2(told.asked().constLast().text.contains(QStringLiteral("LightSource Settings")),
                 qPrintable(told.asked().constLast().text));
    }

    // Garbage with the right name is no better.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Here even the signature is missing, so the content cannot be taken for HDF5 at all.
    file.write(QByteArray(4096, '\x42'));
    file.close();
    ScriptedPrompt again;
    QVERIFY(load(path, &again).isEmpty());
}

// The loader opens only the file the checker hands back, never the one from outside, and
// says what the checker left out.
void TestLightSourceFile::loaderOpensOnlyWhatTheCheckerHandsBack()
{
    const QString original = mDir.filePath(QStringLiteral("outside.orvex"));
    const QString checked = mDir.filePath(QStringLiteral("checked-by-script.orvex"));
    // The two files differ on purpose: three channels outside and one in the file the script hands
    // back. The size of the loaded list tells which of them was opened.
    save(original, {led(0), led(1), scope(2)});
    save(checked, {scope(2)});
    const QString runs = mDir.filePath(QStringLiteral("handback-runs.txt"));
    // The script stands in for the checker. It logs its third argument and the number of
    // arguments, copies the prepared file to the path given as the fourth, and prints one problem.
    // "Ch. 7" exists in neither file, so the name can reach the message only through the script's
    // output.
    dataFileCheck::setCheckerProgram(writeCheckerScript(
        mDir.filePath(QStringLiteral("handback.sh")),
        "echo \"$3 $#\" >> '" + runs.toLocal8Bit() + "'\ncp '" + checked.toLocal8Bit()
            + "' \"$4\"\necho 'LightSource | Ch. 7: its \"Setting\" dataset is missing'"));
    ScriptedPrompt prompt;
    const QList<Settings> back = load(original, &prompt, true);
    // Put back right after the load and before the checks, because a failing check leaves the
    // function at once and later tests would then run with this script.
    dataFileCheck::setCheckerProgram(QString());
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].generalType, 4);
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    const QString text = prompt.asked().constLast().text;
    QVERIFY2(text.contains(QStringLiteral("LightSource | Ch. 7: its &quot;Setting&quot; dataset is missing")),
             qPrintable(text));
    QFile log(runs);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // The script appends to its log, so the exact match also proves that the checker ran once for
    // the load. The 4 is the number of arguments.
    QCOMPARE(log.readAll(), QByteArray("light-source-configuration 4\n"));
}

// The program's own checker hands back a sound file whole; a channel it refuses is left out of
// what it hands back and named.
void TestLightSourceFile::programsCheckerHandsBackTheChannels()
{
    // The checker is a separate program, looked up in the directory named by the environment
    // variable. Without an executable there the test is skipped and does not fail.
    const QString checker = qEnvironmentVariable("ORVEX_BIN_DIR") + QStringLiteral("/OrvexFileCheck");
    if (!QFileInfo(checker).isExecutable())
        QSKIP("OrvexFileCheck is not built");
    const QString sound = mDir.filePath(QStringLiteral("checked-sound.orvex"));
    const QString damaged = mDir.filePath(QStringLiteral("checked-damaged.orvex"));
    Settings withTrain = led(0);
    withTrain.pulse = goldenPulse();
    for (const QString& file : {sound, damaged})
        save(file, {withTrain, scope(1)}, QByteArray("layout"));
    {
        // Only the second file is changed, and only in one value: the record keeps its type and
        // size, so the refusal has to come from the check of the mode.
        Settings s = led(0);
        s.mode = 7;
        const auto bytes = lightSourceRecords::packSetting(s);
        const hid_t type = HDF5LightSourceManager::createSettingType();
        replaceDataset(damaged, "/LightSource Settings/LightSource | Ch. 1", "Setting", type, 1, bytes.data());
        H5Tclose(type);
    }
    dataFileCheck::setCheckerProgram(checker);
    ScriptedPrompt prompt;
    {
        HDF5LightSourceManager manager;
        const QList<Settings> back = manager.loadConfigurationFromFile(sound);
        // The same prompt serves both loads and its count goes on, so the single message expected
        // after the damaged file relies on there being none here.
        QCOMPARE(prompt.count(QStringLiteral("message")), 0);
        QCOMPARE(back.size(), 2);
        QCOMPARE(back[0].current, withTrain.current);
        QCOMPARE(back[0].pulse.nbPulsePerSequence, 300);
        QCOMPARE(back[0].pulse.frequencyInHz, 40.0);
        QCOMPARE(back[1].generalType, 4);
        // The window state is an attribute and not a channel, so this shows that what the checker
        // hands back carries it along too.
        QCOMPARE(manager.loadWindowState(), QByteArray("layout"));
    }
    {
        HDF5LightSourceManager manager;
        const QList<Settings> back = manager.loadConfigurationFromFile(damaged);
        QCOMPARE(back.size(), 1);
        QCOMPARE(back[0].generalType, 4);
        QCOMPARE(prompt.count(QStringLiteral("message")), 1);
        const QString text = prompt.asked().constLast().text;
        QVERIFY2(text.contains(QStringLiteral("LightSource | Ch. 1")) && text.contains(QStringLiteral("mode 7 is unknown")),
                 qPrintable(text));
    }
    dataFileCheck::setCheckerProgram(QString());
}

// The class with Q_OBJECT is defined in this .cpp, so the generated moc code has to be included
// here, below the class it refers to.
QTEST_MAIN(TestLightSourceFile)
#include "test_lightsourcefile.moc"
