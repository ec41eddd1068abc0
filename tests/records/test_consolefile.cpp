/*
 * Saves channel configurations, window state and notes through HDF5ConsoleManager, then checks the
 * result twice: through the raw HDF5 library, as another program would see the tree, and through a
 * second manager that loads it back. ScriptedPrompt stands in for the dialogs; a path must be
 * queued before a save that asks for one, and its log shows what the user was told. The
 * damaged-file test is table driven: each row names a Damage, buildDamaged() writes that file, and
 * the load must give the row's channel count and a message exactly when something was refused or
 * left out. Every file lives in one temporary directory.
 */
#include <QtTest>

#include <QFile>

#include <limits>

#include "signals/AInSettings.h"
#include "signals/AOutSettings.h"
#include "datafile/HDF5ConsoleManager.h"
#include "datafile/Hdf5ModelFactory.h"
#include "signals/IntanSettings.h"
#include "tests/records/RecordFixtures.h"
#include "tests/support/ScriptedPrompt.h"
#include "signals/TTLSettings.h"
#include "signals/TavoSettings.h"

#include "plots/GraphProperties.h"
#include "plotbase/QCPPointMarker.h"
#include "datafile/FileConstants.h"

#include <qcustomplot.h>

using namespace nsConsoleDevices;
using ChannelMap = HDF5ConsoleManager::ChannelMap;

namespace
{
// Loaded settings are new objects, so they cannot be looked up with the pointers that were saved;
// a scan by object name finds them. Each key is dereferenced, so the map must hold no null key,
// which rules out passing the result of sampleChannels() directly.
QSharedPointer<SignalSettings> findByName(const ChannelMap& map, const QString& name)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        if (it.key()->objectName() == name)
            return it.key();
    // An empty pointer stays empty through qSharedPointerDynamicCast, so one QVERIFY after the
    // cast catches both an absent channel and one of the wrong class.
    return {};
}

// Reads one text attribute of a group or dataset without going through the manager. Failures come
// back as marker texts instead of an empty string, so a failing QCOMPARE shows whether the file or
// the object could not be opened.
QString attributeOf(const QString& file, const QString& object, const QString& name)
{
    const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0)
        return QStringLiteral("<no file>");
    const hid_t o = H5Oopen(f, object.toUtf8().constData(), H5P_DEFAULT);
    QString value = QStringLiteral("<no object>");
    if (o >= 0) {
        value = Hdf5Reader().readStringAttribute(name, o);
        H5Oclose(o);
    }
    H5Fclose(f);
    return value;
}

// H5Lexists requires all links before the last one to exist, so the path is tested one step at a
// time: "/Channels/Antenna 2" checks "/Channels" first and then "/Channels/Antenna 2". The path is
// split at each slash, so channel names must be given in their stored form, with "--" in place of
// "/".
bool linkExists(const QString& file, const QString& path)
{
    const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (f < 0)
        return false;
    bool exists = true;
    QString sofar;
    for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        sofar += QLatin1Char('/') + part;
        // Zero means no such link and a negative value means the query failed; both count as not
        // existing.
        if (H5Lexists(f, sofar.toUtf8().constData(), H5P_DEFAULT) <= 0) {
            exists = false;
            break;
        }
    }
    H5Fclose(f);
    return exists;
}

// Precondition: the file and the group exist, since the handles are used as they come. Callers
// compare the whole list, so an unexpected extra member fails the test as well as an absent one.
QStringList membersOf(const QString& file, const QString& group)
{
    const hid_t f = H5Fopen(file.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t g = H5Gopen2(f, group.toUtf8().constData(), H5P_DEFAULT);
    const QStringList names = Hdf5Reader().getMemberNames(g);
    H5Gclose(g);
    H5Fclose(f);
    return names;
}

// A good digital line record, present in every damaged fixture to show that only the bad
// channel is left out.
void addGoodChannel(hid_t channels)
{
    // The frequency of 42 Hz is the mark that damagedFiles() looks for to prove that this channel
    // came back whole and not just under the right name.
    Hdf5ModelFactory5400 factory;
    auto ttl = QSharedPointer<TTLSettings>::create();
    ttl->setFrequencyInHz(42.0);
    SettingsRecord record = factory.toSettingsRecord(ttl);
    const hid_t type = factory.createTTLType();
    // The name is the stored form of "Digital I/O | Ch.1", and "0" is the device kind that goes
    // with a digital line.
    fixtures::addChannel(channels, QStringLiteral("Digital I--O | Ch.1"), QStringLiteral("0"), type, &record);
    H5Tclose(type);
    // The record's texts are released only after addChannel() has used them; releasing them
    // earlier would leave the record pointing at freed memory.
    releaseRecordStrings(record);
}

// Each value selects one way of spoiling a file in buildDamaged() and, as a number, becomes part
// of that file's name. A new value needs a branch there and a row in damagedFiles_data().
enum Damage
{
    NotHdf5,
    // Both truncated kinds start from a complete file saved by the manager, whereas the kinds from
    // MemberOfWrongShape on are assembled with the fixture helpers.
    TruncatedHalf,
    TruncatedHead,
    MemberOfWrongShape,
    TextMemberAsInteger,
    HugeLockinCount,
    NegativeLockinCount,
    ManyElements,
    KindOutOfRange,
    KindNotANumber,
    RecordKindOutOfRange,
    RecordOfAnotherKind,
    SettingsAsPlainInteger,
    NullTexts,
    ChannelIndexAtLimit,
    ChannelsIsADataset,
};
} // namespace

// Lets Damage be a column type for QTest::addColumn and QFETCH. The macro has to stand at global
// scope, which is why it follows the unnamed namespace.
Q_DECLARE_METATYPE(Damage)

// A console's configuration, data and note trees in the data file, and damaged files.
class TestConsoleFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot before the others, and a failure here stops the test functions from
    // running, so they can rely on the directory.
    void initTestCase();

    void configurationTree();
    void savingTruncatesTheOldFile();
    void cancelledDialogs();
    void dataFileTree();
    void notes();

    // Qt Test calls the _data slot first and then runs damagedFiles() once for each row it added;
    // the two are tied together by name only.
    void damagedFiles_data();
    void damagedFiles();

private:
    // Builds a name inside the temporary directory and creates nothing. Tests share the directory,
    // so each uses its own file names.
    QString path(const QString& name) const { return mDir.filePath(name); }
    ChannelMap sampleChannels();
    QString buildDamaged(Damage damage);

    // Removes the directory and the files in it when the test object is destroyed.
    QTemporaryDir mDir;
};

void TestConsoleFile::initTestCase()
{
    QVERIFY(mDir.isValid());
}


// Seven entries, of which five can be stored: the null key and the lock-in settings must drop out,
// so tests expect a size of 5. Values are set explicitly so that a reader can tell a stored value
// from one that was never written.
ChannelMap TestConsoleFile::sampleChannels()
{
    ChannelMap map;
    auto ttl = QSharedPointer<TTLSettings>::create();
    ttl->setModeName(squareModeName);
    ttl->setMode(SquareMode);
    ttl->setNbPulsePerSequence(5);
    auto aout = QSharedPointer<AOutSettings>::create();
    // Indexes count from zero and names from one: index 1 appears as "Analog Out. | Ch.2", and
    // index 3 below as "Analog In. | Ch.4".
    aout->setChannelIndex(1);
    aout->setPhase(180);
    auto ain = QSharedPointer<AInSettings>::create();
    ain->setChannelIndex(3);
    ain->setSaturationLevel(2.5);
    auto tavo = QSharedPointer<TavoSettings>::create();
    tavo->setDeviceIdentifier(Antenna2);
    tavo->setRisingEdgeMs(5);
    auto intan = QSharedPointer<IntanSettings>::create();
    intan->setElectrodes({1, 4, 9});

    QList<QSharedPointer<GraphProperties>> graphs;
    auto first = QSharedPointer<GraphProperties>::create();
    first->graphName = QStringLiteral("Digital I/O | Ch.1");
    first->graphColor = QColor(QStringLiteral("#12ab34"));
    first->graphType = 1;
    first->penSize = 2;
    first->deviceIdentifier = 0;
    first->associateGraphChannel = 0;
    // The associated channel is left unset here on purpose of comparison: the first graph stores
    // 0, a real channel index, while this one must come back as -1.
    auto second = QSharedPointer<GraphProperties>::create();
    second->graphName = QStringLiteral("Filtered");
    second->graphType = 6;
    graphs << first << second;
    map.insert(ttl, graphs);
    map.insert(aout, {});
    map.insert(ain, {});
    map.insert(tavo, {});
    map.insert(intan, {});
    map.insert(QSharedPointer<SignalSettings>(), {});                          // skipped
    map.insert(QSharedPointer<SignalSettings>(new LockinSettings()), {});      // no stored form
    return map;
}

void TestConsoleFile::configurationTree()
{
    ScriptedPrompt prompt;
    const QString file = path(QStringLiteral("config.orvex"));
    // The length is given because the fourth byte is zero; without it QByteArray would stop there
    // and keep three bytes instead of five.
    const QByteArray state("\x01\xab\xff\x00\x10", 5);
    {
        // This manager is gone before the checks start, so what they read can only come from the
        // file.
        HDF5ConsoleManager manager(nsHDF5::DAReruzoz);
        prompt.queuePath(file);
        manager.saveChannelsConfiguration(sampleChannels());
        manager.saveWindowState(state);
    }
    // One dialog for two saves: the window state goes into the file already chosen for the
    // channels.
    QCOMPARE(prompt.count(QStringLiteral("save")), 1);
    // The two entries that cannot be stored are dropped without a message.
    QCOMPARE(prompt.count(QStringLiteral("message")), 0);

    // The tree as other programs see it.
    QCOMPARE(attributeOf(file, QStringLiteral("/"), QStringLiteral("FileType")), QStringLiteral("Configuration"));
    // The window state is kept as hexadecimal text, two digits a byte, so the zero byte survives
    // as "00".
    QCOMPARE(attributeOf(file, QStringLiteral("/Channels"), QStringLiteral("WindowState")), QStringLiteral("01abff0010"));
    // A slash separates path steps in HDF5, so "Digital I/O | Ch.1" is stored with "--"; otherwise
    // it would name a group inside another group.
    QCOMPARE(membersOf(file, QStringLiteral("/Channels")),
             QStringList({"Analog In. | Ch.4", "Analog Out. | Ch.2", "Antenna 2", "Digital I--O | Ch.1",
                          "HDMI--Intan."}));
    QCOMPARE(attributeOf(file, QStringLiteral("/Channels/Digital I--O | Ch.1"), QStringLiteral("deviceIdentifier")),
             QStringLiteral("0"));
    QCOMPARE(attributeOf(file, QStringLiteral("/Channels/Antenna 2"), QStringLiteral("deviceIdentifier")),
             QStringLiteral("5"));
    // The channel name appears twice in the path: once for the channel's group and once for the
    // dataset under Settings.
    QVERIFY(linkExists(file, QStringLiteral("/Channels/Digital I--O | Ch.1/Settings/Digital I--O | Ch.1")));
    QVERIFY(linkExists(file, QStringLiteral("/Channels/HDMI--Intan./Settings/HDMI--Intan.")));
    // Graph names go through the same replacement of the slash as channel names.
    QCOMPARE(membersOf(file, QStringLiteral("/Channels/Digital I--O | Ch.1/Graphs")),
             QStringList({"Digital I--O | Ch.1", "Filtered"}));

    HDF5ConsoleManager manager(nsHDF5::DAReruzoz);
    const ChannelMap loaded = manager.loadChannelsConfiguration(file);
    QCOMPARE(loaded.size(), 5);
    // loadWindowState() takes no path and reads from the file that the load before it opened, so
    // the order of these calls matters.
    QCOMPARE(manager.loadWindowState(), state);

    // The loaded object carries the slash again, so the replacement is undone on reading.
    const auto ttl = qSharedPointerDynamicCast<TTLSettings>(findByName(loaded, QStringLiteral("Digital I/O | Ch.1")));
    QVERIFY(ttl);
    QCOMPARE(ttl->getModeName(), squareModeName);
    QCOMPARE(ttl->getNbPulsePerSequence(), 5);
    const auto aout = qSharedPointerDynamicCast<AOutSettings>(findByName(loaded, QStringLiteral("Analog Out. | Ch.2")));
    QVERIFY(aout);
    QCOMPARE(aout->getPhase(), 180);
    const auto ain = qSharedPointerDynamicCast<AInSettings>(findByName(loaded, QStringLiteral("Analog In. | Ch.4")));
    QVERIFY(ain);
    QCOMPARE(ain->getSaturationLevel(), 2.5);
    QCOMPARE(ain->getLockinSettings().size(), 1);
    const auto tavo = qSharedPointerDynamicCast<TavoSettings>(findByName(loaded, QStringLiteral("Antenna 2")));
    QVERIFY(tavo);
    QCOMPARE(tavo->getRisingEdgeMs(), 5);
    const auto intan = qSharedPointerDynamicCast<IntanSettings>(findByName(loaded, QStringLiteral("HDMI/Intan.")));
    QVERIFY(intan);
    QCOMPARE(intan->getElectrodes(), QList<int>({1, 4, 9}));

    // The cast pointer still refers to the object used as key in the loaded map, so it finds the
    // graphs of that channel.
    const QList<QSharedPointer<GraphProperties>> graphs = loaded.value(ttl);
    QCOMPARE(graphs.size(), 2);
    QCOMPARE(graphs.at(0)->graphName, QStringLiteral("Digital I/O | Ch.1"));
    QCOMPARE(graphs.at(0)->graphColor, QColor(QStringLiteral("#12ab34")));
    QCOMPARE(graphs.at(0)->penSize, 2);
    QCOMPARE(graphs.at(0)->associateGraphChannel, 0);
    QCOMPARE(graphs.at(1)->graphType, 6);
    QCOMPARE(graphs.at(1)->associateGraphChannel, -1);
}

// The two saves share no channel name: five channels first, then only "Analog Out. | Ch.1". If the
// second save added to the old file, six channels would load instead of one.
void TestConsoleFile::savingTruncatesTheOldFile()
{
    ScriptedPrompt prompt;
    const QString file = path(QStringLiteral("overwrite.orvex"));
    {
        HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
        prompt.queuePath(file);
        manager.saveChannelsConfiguration(sampleChannels());
    }
    {
        ChannelMap one;
        one.insert(QSharedPointer<AOutSettings>::create(), {});
        HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
        prompt.queuePath(file);
        manager.saveChannelsConfiguration(one);
    }
    HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
    const ChannelMap loaded = manager.loadChannelsConfiguration(file);
    QCOMPARE(loaded.size(), 1);
    QCOMPARE(loaded.firstKey()->objectName(), QStringLiteral("Analog Out. | Ch.1"));
    // No window state saved: an empty one.
    QVERIFY(manager.loadWindowState().isEmpty());

    // A configuration of the other console is refused with its message.
    HDF5ConsoleManager other(nsHDF5::DAReruzoz);
    // Empties the log so that the count and the first entry below belong to this load alone.
    prompt.clear();
    QVERIFY(other.loadChannelsConfiguration(file).isEmpty());
    QCOMPARE(prompt.count(QStringLiteral("message")), 1);
    QCOMPARE(prompt.asked().first().title, QStringLiteral("Incorrect Device Type"));
}

void TestConsoleFile::cancelledDialogs()
{
    ScriptedPrompt prompt; // no path queued: every dialog is cancelled
    HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
    manager.saveChannelsConfiguration(sampleChannels());
    manager.saveWindowState(QByteArray("ab"));
    // A cancelled save leaves no file open, so the window state that follows has nowhere to go and
    // is dropped.
    QVERIFY(!manager.isFileOpen());
    // Called without a path, the load has to ask for one, and that dialog is cancelled too.
    QVERIFY(manager.loadChannelsConfiguration().isEmpty());
    QVERIFY(manager.loadWindowState().isEmpty());
}

// In a data file the same channel tree hangs under "/Configurations" instead of "/Channels", and
// the file keeps its type "Data".
void TestConsoleFile::dataFileTree()
{
    ScriptedPrompt prompt;
    const QString file = path(QStringLiteral("recording.orvex"));
    {
        // The data file has to exist before the manager adds to it; unlike the configuration save,
        // this path is passed in and no dialog is queued.
        HDF5Manager creator;
        QVERIFY(creator.createFile(file, nsHDF5::VORuzuroz, nsHDF5::Data));
    }
    HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
    QVERIFY(manager.isFileWritable(file));
    QVERIFY(!manager.isFileWritable(path(QStringLiteral("missing.orvex"))));
    manager.saveChannelsConfigurationToDataFile(sampleChannels(), file);
    manager.saveWindowStateToDataFile(QByteArray("\x0f\xf0", 2), file);

    QCOMPARE(attributeOf(file, QStringLiteral("/"), QStringLiteral("FileType")), QStringLiteral("Data"));
    QCOMPARE(attributeOf(file, QStringLiteral("/Configurations"), QStringLiteral("WindowState")),
             QStringLiteral("0ff0"));
    QCOMPARE(membersOf(file, QStringLiteral("/Configurations")).size(), 5);
    QVERIFY(linkExists(file, QStringLiteral("/Configurations/Analog In. | Ch.4/Settings/Analog In. | Ch.4")));
    QVERIFY(!linkExists(file, QStringLiteral("/Channels")));
}

// Notes are stored one dataset each, named after their time down to the millisecond, so the time
// acts as the key.
void TestConsoleFile::notes()
{
    ScriptedPrompt prompt;
    QCustomPlot plot;
    QCPGraph* graph = plot.addGraph();
    graph->setName(QStringLiteral("Analog In. | Ch.1"));
    auto makeNote = [&](const QString& title, const QString& text, const QTime& time) {
        auto* marker = new QCPPointMarker(&plot);
        marker->setGraph(graph);
        marker->setIsNote(true);
        marker->setTitle(title);
        marker->setText(text);
        marker->setTime(time);
        return marker;
    };
    // The first title has a slash to test the replacement, and its small time values test the
    // padding: 1 s and 5 ms become "00:00:01:005". The other two share a time to test the
    // collision.
    const QList<QCPPointMarker*> notes = {makeNote(QStringLiteral("start/1"), QStringLiteral("light on"), QTime(0, 0, 1, 5)),
                                          makeNote(QStringLiteral("first"), QStringLiteral("a"), QTime(1, 2, 3, 456)),
                                          makeNote(QStringLiteral("second"), QStringLiteral("b"), QTime(1, 2, 3, 456))};

    const QString dataFile = path(QStringLiteral("notes.orvex"));
    {
        HDF5Manager creator;
        QVERIFY(creator.createFile(dataFile, nsHDF5::VORuzuroz, nsHDF5::Data));
    }
    HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
    manager.saveNotesToDataFile(dataFile, notes);
    // Two notes of the same millisecond leave one dataset: the later one.
    QCOMPARE(membersOf(dataFile, QStringLiteral("/Notes")), QStringList({"00:00:01:005", "01:02:03:456"}));

    Hdf5ModelFactory5400 factory;
    const hid_t type = factory.createNoteType();
    const hid_t f = H5Fopen(dataFile.toUtf8().constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    {
        // The block ends the life of the raw record before the file and the type are closed below.
        // The offsets 0, 8, 16 and 24 pick title, time, text and graph name.
        fixtures::RawRecord raw(f, QStringLiteral("/Notes/00:00:01:005"), type, sizeof(NoteRecord));
        QVERIFY(raw.isRead());
        QCOMPARE(fixtures::textAt(raw.bytes(), 0), QStringLiteral("start--1"));
        QCOMPARE(fixtures::textAt(raw.bytes(), 8), QStringLiteral("00:00:01:005"));
        QCOMPARE(fixtures::textAt(raw.bytes(), 16), QStringLiteral("light on"));
        QCOMPARE(fixtures::textAt(raw.bytes(), 24), QStringLiteral("Analog In. | Ch.1"));
    }
    {
        fixtures::RawRecord raw(f, QStringLiteral("/Notes/01:02:03:456"), type, sizeof(NoteRecord));
        QCOMPARE(fixtures::textAt(raw.bytes(), 0), QStringLiteral("second"));
    }
    H5Fclose(f);
    H5Tclose(type);

    const QString noteFile = path(QStringLiteral("rec_note.orvex"));
    HDF5ConsoleManager noteManager(nsHDF5::DAReruzoz);
    // No file is created beforehand here: the note file is made by this call and takes its Device
    // attribute from the manager's console.
    noteManager.saveNotesToNoteFile(noteFile, notes);
    QCOMPARE(attributeOf(noteFile, QStringLiteral("/"), QStringLiteral("FileType")), QStringLiteral("Note"));
    QCOMPARE(attributeOf(noteFile, QStringLiteral("/"), QStringLiteral("Device")), QStringLiteral("DAReruzoz"));
    QCOMPARE(membersOf(noteFile, QStringLiteral("/Notes")).size(), 2);
}

// Writes the file for one kind of damage and returns its path. The first kinds return early
// because they need no fixture tree; the others share one good channel and one prepared record,
// and each case changes only what it is about.
QString TestConsoleFile::buildDamaged(Damage damage)
{
    const QString file = path(QStringLiteral("damaged_%1.orvex").arg(int(damage)));
    if (damage == NotHdf5) {
        QFile text(file);
        text.open(QIODevice::WriteOnly);
        text.write("deviceIdentifier,channelIndex\n0,1\n");
        return file;
    }
    if (damage == TruncatedHalf || damage == TruncatedHead) {
        ScriptedPrompt prompt;
        {
            // The scope ends the manager before the file is cut, so nothing can write to it
            // afterwards.
            HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
            prompt.queuePath(file);
            manager.saveChannelsConfiguration(sampleChannels());
        }
        QFile whole(file);
        const qint64 size = whole.size();
        // Forty bytes keep the eight-byte HDF5 signature but not a complete superblock, so the
        // start looks right and the rest cannot be read. Half the size keeps the superblock but
        // loses later parts of the file.
        whole.resize(damage == TruncatedHalf ? size / 2 : 40);
        return file;
    }

    fixtures::ConfigurationFile config;
    fixtures::openConfigurationFile(config, file, dataFileVocabulary::programSoftwareVersion);
    if (damage == ChannelsIsADataset) {
        H5Gclose(config.channels);
        // The group was closed by hand, so the closed id is replaced by -1, which is never a valid
        // HDF5 id.
        config.channels = -1;
        // The link has to go first, because a dataset cannot be created under a name that is
        // taken. This kind returns before the good channel is added, as there is no group left to
        // hold it.
        H5Ldelete(config.file, "Channels", H5P_DEFAULT);
        const int value = 0;
        fixtures::writeOne(config.file, QStringLiteral("Channels"), H5T_NATIVE_INT, &value);
        return file;
    }
    addGoodChannel(config.channels);

    Hdf5ModelFactory5400 factory;
    // A plausible analog input to start from: index 1 matches the name "Analog In. | Ch.2", so a
    // case that spoils one thing leaves the rest consistent.
    SettingsRecord record = Hdf5ModelFactory::emptySettingsRecord();
    record.deviceIdentifier = AnalogIn;
    record.channelIndex = 1;
    const QString bad = QStringLiteral("Analog In. | Ch.2");
    switch (damage) {
    case MemberOfWrongShape: {
        // A current-version file whose lock-in members have the oldest, single-value shape.
        const hid_t type = Hdf5ModelFactory5000().createAInType();
        fixtures::addChannel(config.channels, bad, QStringLiteral("3"), type, &record);
        H5Tclose(type);
        break;
    }
    case TextMemberAsInteger: {
        // A compound with just two members, where modeName is an integer although the loader
        // expects text. The full record size is kept so that the member at offset 96 lies inside
        // the type.
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(SettingsRecord));
        H5Tinsert(type, "deviceIdentifier", 0, H5T_NATIVE_INT);
        H5Tinsert(type, "modeName", 96, H5T_NATIVE_INT);
        // Record and attribute both say digital line, so the kind check cannot be what rejects
        // this channel.
        record.deviceIdentifier = DigitalIO;
        fixtures::addChannel(config.channels, QStringLiteral("Digital I--O | Ch.2"), QStringLiteral("0"), type, &record);
        H5Tclose(type);
        break;
    }
    case HugeLockinCount:
    case NegativeLockinCount: {
        // The channel itself is still usable, so it must load with the count brought into range:
        // 1000000 gives four lock-ins and -7 gives none.
        record.nbOfLockin = damage == HugeLockinCount ? 1000000 : -7;
        const hid_t type = factory.createAInType();
        fixtures::addChannel(config.channels, bad, QStringLiteral("3"), type, &record);
        H5Tclose(type);
        break;
    }
    case ManyElements: {
        const hid_t type = factory.createAInType();
        const hid_t channel = H5Gcreate2(config.channels, bad.toUtf8().constData(), H5P_DEFAULT, H5P_DEFAULT,
                                         H5P_DEFAULT);
        fixtures::writeStringAttribute(channel, dataFileVocabulary::deviceIdentifierAttribute, QStringLiteral("3"));
        const hid_t settings = H5Gcreate2(channel, "Settings", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        // The buffer must hold as many records as the dataspace has elements, since H5S_ALL writes
        // the whole extent. Each of the 1000 copies is valid alone; only their number is wrong.
        QVector<SettingsRecord> many(1000, record);
        const hsize_t count[1] = {1000};
        const hid_t space = H5Screate_simple(1, count, nullptr);
        const hid_t dataset =
            H5Dcreate2(settings, bad.toUtf8().constData(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, many.constData());
        H5Dclose(dataset);
        H5Sclose(space);
        H5Gclose(settings);
        H5Gclose(channel);
        H5Tclose(type);
        break;
    }
    case KindOutOfRange:
    case KindNotANumber: {
        const hid_t type = factory.createAInType();
        // Here the attribute on the channel is wrong and the record is right. "x3" contains a
        // valid digit, so a reader that accepted part of the text would let it through.
        fixtures::addChannel(config.channels, bad, damage == KindOutOfRange ? QStringLiteral("9") : QStringLiteral("x3"),
                             type, &record);
        H5Tclose(type);
        break;
    }
    case RecordKindOutOfRange: {
        // The reverse of the two cases above: the attribute "3" is right and the kind inside the
        // record is out of range.
        record.deviceIdentifier = 42;
        const hid_t type = factory.createAInType();
        fixtures::addChannel(config.channels, bad, QStringLiteral("3"), type, &record);
        H5Tclose(type);
        break;
    }
    case RecordOfAnotherKind: {
        // An analog-input record under a channel that claims to be a digital line.
        const hid_t type = factory.createAInType();
        fixtures::addChannel(config.channels, bad, QStringLiteral("0"), type, &record);
        H5Tclose(type);
        break;
    }
    case SettingsAsPlainInteger: {
        // The settings dataset has no members at all, so there is nothing to match by name.
        const int value = 3;
        fixtures::addChannel(config.channels, bad, QStringLiteral("3"), H5T_NATIVE_INT, &value);
        break;
    }
    case NullTexts: {
        // A digital line whose texts are all null: it loads, with empty names.
        record.deviceIdentifier = DigitalIO;
        record.channelIndex = 3;
        const hid_t type = factory.createTTLType();
        fixtures::addChannel(config.channels, QStringLiteral("Digital I--O | Ch.4"), QStringLiteral("0"), type, &record);
        H5Tclose(type);
        break;
    }
    case ChannelIndexAtLimit: {
        // The name is built from the index plus one: no overflow at the largest index.
        record.deviceIdentifier = Antenna1;
        // The maximum is 2147483647, so the loaded name must end in 2147483648, which no longer
        // fits a signed 32-bit integer. The group is called "Antenna 1", which also shows that the
        // name comes from the record.
        record.channelIndex = std::numeric_limits<std::int32_t>::max();
        const hid_t type = factory.createTavoType();
        fixtures::addChannel(config.channels, QStringLiteral("Antenna 1"), QStringLiteral("4"), type, &record);
        H5Tclose(type);
        break;
    }
    // The kinds that returned earlier do not reach the switch.
    default:
        break;
    }
    return file;
}

// A count of 1 means only the good channel came back, and 2 means the altered channel was accepted
// as well. The last row is not refused although it loads nothing: the file opens, but "Channels"
// is no group.
void TestConsoleFile::damagedFiles_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<int>("channels");   // channels loaded; -1: any number up to the full five
    QTest::addColumn<bool>("refused");   // the user is told the file cannot be used
    QTest::newRow("not an HDF5 file") << NotHdf5 << 0 << true;
    QTest::newRow("truncated to half") << TruncatedHalf << 0 << true;
    QTest::newRow("truncated to its first bytes") << TruncatedHead << 0 << true;
    QTest::newRow("member of another shape") << MemberOfWrongShape << 1 << false;
    QTest::newRow("text member stored as integer") << TextMemberAsInteger << 1 << false;
    QTest::newRow("huge lock-in count") << HugeLockinCount << 2 << false;
    QTest::newRow("negative lock-in count") << NegativeLockinCount << 2 << false;
    QTest::newRow("a thousand records in one") << ManyElements << 1 << false;
    QTest::newRow("kind out of range") << KindOutOfRange << 1 << false;
    QTest::newRow("kind not a number") << KindNotANumber << 1 << false;
    QTest::newRow("record kind out of range") << RecordKindOutOfRange << 1 << false;
    QTest::newRow("record of another kind") << RecordOfAnotherKind << 1 << false;
    QTest::newRow("settings as a plain integer") << SettingsAsPlainInteger << 1 << false;
    QTest::newRow("null texts") << NullTexts << 2 << false;
    QTest::newRow("largest channel index") << ChannelIndexAtLimit << 2 << false;
    QTest::newRow("Channels is a dataset") << ChannelsIsADataset << 0 << false;
}

void TestConsoleFile::damagedFiles()
{
    QFETCH(Damage, damage);
    QFETCH(int, channels);
    QFETCH(bool, refused);
    // Built before the prompt below exists, because the truncated kinds use a ScriptedPrompt of
    // their own while saving; the log below then covers the load alone.
    const QString file = buildDamaged(damage);

    ScriptedPrompt prompt;
    HDF5ConsoleManager manager(nsHDF5::VORuzuroz);
    const ChannelMap loaded = manager.loadChannelsConfiguration(file);
    if (channels >= 0)
        QCOMPARE(loaded.size(), channels);
    else
        QVERIFY(loaded.size() <= 5);
    // Refused, or loaded without some of the channels the file holds (counted through the
    // raw library), or without its channel group: either way the user is told (channels left
    // out are named; they were left out without a word).
    qint64 held = -1;
    if (!refused) {
        const hid_t raw = H5Fopen(QFile::encodeName(file).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        H5O_info_t info;
        // The type is checked because a dataset called "Channels" is also found by name; in that
        // case held stays -1 and the load counts as partial.
        if (raw >= 0 && H5Oget_info_by_name(raw, "Channels", &info, H5P_DEFAULT) >= 0 && info.type == H5O_TYPE_GROUP) {
            H5G_info_t group;
            if (H5Gget_info_by_name(raw, "Channels", &group, H5P_DEFAULT) >= 0)
                held = qint64(group.nlinks);
        }
        if (raw >= 0)
            H5Fclose(raw);
    }
    // With a record kind of 42 the group holds 2 channels and 1 loads, so this is partial. With
    // null texts 2 of 2 load, so it is not.
    const bool partial = !refused && (held < 0 || loaded.size() < held);
    // Compares two truth values, so it fails for a silent loss and equally for a message when
    // nothing was lost.
    QCOMPARE(prompt.count(QStringLiteral("message")) > 0, refused || partial);
    if (partial)
        QVERIFY2(prompt.asked().last().text.contains(QStringLiteral("were not loaded")), qPrintable(prompt.asked().last().text));
    // The result is ignored: the call only has to return after a refused or partial load.
    manager.loadWindowState();

    // The good channel of the fixture loads whole.
    if (channels > 0 && damage != TruncatedHalf) {
        const auto good = qSharedPointerDynamicCast<TTLSettings>(findByName(loaded, QStringLiteral("Digital I/O | Ch.1")));
        QVERIFY(good);
        QCOMPARE(good->getFrequencyInHz(), 42.0);
    }
    if (damage == HugeLockinCount || damage == NegativeLockinCount) {
        const auto ain = qSharedPointerDynamicCast<AInSettings>(findByName(loaded, QStringLiteral("Analog In. | Ch.2")));
        QVERIFY(ain);
        // The default analog input in configurationTree() comes back with one lock-in, so 4 and 0
        // here can only stem from the altered counts.
        QCOMPARE(ain->getLockinSettings().size(), damage == HugeLockinCount ? 4 : 0);
    }
    if (damage == ChannelIndexAtLimit)
        QVERIFY(findByName(loaded, QStringLiteral("Antenna 2147483648")));
    if (damage == NullTexts) {
        const auto ttl = qSharedPointerDynamicCast<TTLSettings>(findByName(loaded, QStringLiteral("Digital I/O | Ch.4")));
        QVERIFY(ttl);
        QVERIFY(ttl->getModeName().isEmpty());
        QVERIFY(ttl->getTriggerSourceName().isEmpty());
    }
}

// Supplies main() and the application object, which the plot widget in notes() needs. The moc
// output is included below because the Q_OBJECT class is declared in a source file and not in a
// header.
QTEST_MAIN(TestConsoleFile)
#include "test_consolefile.moc"
