/*
 * Stores console channels, their plot properties, notes and the window state as HDF5 compound
 * records, and reads channels and window state back. Each channel is a group with a device
 * identifier attribute, a subgroup with its settings record and one with its graphs. Writing uses
 * the 5400 layout throughout, while reading settings picks the layout by the file's version and
 * tests the stored type before a record is filled. Methods that save to a data file open it with a
 * writer of their own and close it again; the others work on the file this manager has open. What
 * cannot be read is skipped and named in a list, so that one bad channel does not stop the rest.
 */
#include "datafile/HDF5ConsoleManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTime>

#include "common/Prompt.h"

#include "common/Constants.h"
#include "datafile/FileConstants.h"
#include "datafile/DataFileCheck.h"
#include "datafile/Hdf5Errors.h"
#include "datafile/Hdf5ModelFactory.h"
#include "datafile/Hdf5Writer.h"
#include "signals/SignalSettings.h"
#include "datafile/SaverConstants.h"

#include "plots/GraphProperties.h"
#include "plotbase/QCPPointMarker.h"
#include "common/LogCategories.h"

namespace
{
// HDF5 takes a slash in a name as a path, so "A/B" is stored as "A--B".
QString escaped(const QString& name)
{
    QString result = name;
    result.replace(QLatin1String("/"), dataFileVocabulary::storedSlash);
    return result;
}

// Kinds 4 and 5 share one record layout; every other kind has its own.
int layoutOfKind(int kind)
{
    // Compared this way, a record of either antenna kind is accepted for a channel of the other.
    return kind == nsConsoleDevices::Antenna2 ? int(nsConsoleDevices::Antenna1) : kind;
}

// Builds a complete record only to see whether the factory gives it a valid device identifier,
// then frees its texts. saveChannelTree() asks this before it creates a group, so a channel that
// cannot be stored leaves no empty group behind.
bool hasStoredForm(const QSharedPointer<SignalSettings>& settings)
{
    Hdf5ModelFactory5400 factory;
    SettingsRecord record = factory.toSettingsRecord(settings);
    const bool stored = nsConsoleDevices::isValidDeviceIdentifier(record.deviceIdentifier);
    releaseRecordStrings(record);
    return stored;
}

// Frees the texts HDF5 allocated while reading one element of the given type.
void reclaimReadStrings(hid_t type, void* buffer)
{
    // One element, because the callers read a single record at a time.
    const hsize_t one[1] = {1};
    const hid_t space = H5Screate_simple(1, one, nullptr);
    if (space < 0)
        return;
    // The texts inside the buffer were allocated by the library during the read, so the library
    // frees them. Records filled by the factory go through releaseRecordStrings() instead.
    H5Dvlen_reclaim(type, space, H5P_DEFAULT, buffer);
    H5Sclose(space);
}

void closeGroup(hid_t group)
{
    // Accepts the negative handle of a failed open, so callers can close without testing first.
    if (group >= 0)
        H5Gclose(group);
}

// Whether the type stored with a record can be read into the layout chosen for it. The file
// is outside input: a damaged stored type (a member outside the record, a string stored as a
// number...) would make the library convert past the end of the buffer. Checked: a compound
// of the layout's size, every member inside the record, and every member that the layout
// also names of the layout's class (variable-length strings stay so, arrays keep their shape).
bool storedTypeFits(hid_t group, const QString& name, hid_t layout)
{
    const QByteArray bytes = name.toUtf8();
    const hid_t dataset = H5Dopen2(group, bytes.constData(), H5P_DEFAULT);
    if (dataset < 0)
        return false;
    const hid_t stored = H5Dget_type(dataset);
    // The type is a handle of its own and stays usable after the dataset is closed.
    H5Dclose(dataset);
    if (stored < 0)
        return false;
    // Equal sizes are required because the offsets below are checked against the layout's size,
    // which is also the size of the buffer being filled.
    bool fits = H5Tget_class(stored) == H5T_COMPOUND && H5Tget_class(layout) == H5T_COMPOUND
                && H5Tget_size(stored) == H5Tget_size(layout);
    const size_t recordSize = H5Tget_size(layout);
    // The count is -1 when the types already disagree, which keeps the loop from running. The
    // upper limit bounds the work on a damaged type.
    const int members = fits ? H5Tget_nmembers(stored) : -1;
    fits = fits && members >= 0 && members <= 1024;
    for (int i = 0; fits && i < members; ++i) {
        const hid_t memberType = H5Tget_member_type(stored, unsigned(i));
        char* memberName = H5Tget_member_name(stored, unsigned(i));
        const size_t offset = H5Tget_member_offset(stored, unsigned(i));
        const size_t size = memberType >= 0 ? H5Tget_size(memberType) : 0;
        // The offset is tested first because the sizes are unsigned and the subtraction would wrap
        // around. In a record of 64 bytes a member of 8 at offset 56 fits (8 <= 8), while one at
        // offset 60 does not (8 <= 4).
        fits = memberType >= 0 && memberName && size > 0 && offset <= recordSize && size <= recordSize - offset;
        // A member the layout does not name gives a negative index and has passed with the bounds
        // check alone.
        const int index = fits ? H5Tget_member_index(layout, memberName) : -1;
        if (fits && index >= 0) {
            const hid_t expected = H5Tget_member_type(layout, unsigned(index));
            const H5T_class_t kind = H5Tget_class(expected);
            fits = expected >= 0 && H5Tget_class(memberType) == kind;
            // The layout keeps texts as pointers; characters stored in place would otherwise end
            // up where a pointer is expected.
            if (fits && kind == H5T_STRING)
                fits = H5Tis_variable_str(memberType) > 0 && H5Tis_variable_str(expected) > 0;
            if (fits && (kind == H5T_INTEGER || kind == H5T_FLOAT))
                fits = size <= 16;
            if (fits && kind == H5T_ARRAY) {
                hsize_t storedDims[4] = {0, 0, 0, 0};
                hsize_t expectedDims[4] = {0, 0, 0, 0};
                const int storedRank = H5Tget_array_ndims(memberType);
                // The rank is settled before the dimensions are fetched: the library writes one
                // value per dimension, and the arrays have room for four.
                fits = storedRank == 1 && H5Tget_array_ndims(expected) == 1
                       && H5Tget_array_dims2(memberType, storedDims) == 1
                       && H5Tget_array_dims2(expected, expectedDims) == 1 && storedDims[0] == expectedDims[0];
                // Two arrays of equal length can still hold different things, so their element
                // types are compared by class and limited in size like single numbers.
                if (fits) {
                    const hid_t storedBase = H5Tget_super(memberType);
                    const hid_t expectedBase = H5Tget_super(expected);
                    fits = storedBase >= 0 && expectedBase >= 0
                           && H5Tget_class(storedBase) == H5Tget_class(expectedBase)
                           && H5Tget_size(storedBase) <= 16;
                    if (storedBase >= 0)
                        H5Tclose(storedBase);
                    if (expectedBase >= 0)
                        H5Tclose(expectedBase);
                }
            }
            // The loop condition is tested only after the body has finished, so the handles of a
            // member that failed are closed here and below too.
            if (expected >= 0)
                H5Tclose(expected);
        }
        // The library allocated this name, so it must be freed with the library's own function.
        if (memberName)
            H5free_memory(memberName);
        if (memberType >= 0)
            H5Tclose(memberType);
    }
    H5Tclose(stored);
    return fits;
}
} // namespace

HDF5ConsoleManager::HDF5ConsoleManager(int deviceType, const ConsoleGlobalSettings& globals, QObject* parent)
    : HDF5Manager(parent)
    , mDeviceType(deviceType)
    , mGlobals(globals)
{
    // The checker reads the records with this manager's own record types before the load.
    setConfigurationCheckMode(QString::fromLatin1(dataFileCheck::consoleConfigurationMode));
}

// ---------------------------------------------------------------------------------------------
// Layout choice

QSharedPointer<Hdf5ModelFactory> HDF5ConsoleManager::createModelFactory()
{
    // The choice follows the version of the file at hand, so loadSignalSettings() reads a record
    // in the layout it was written with.
    return createModelFactoryForVersion(getFileVersion(), mGlobals);
}

QSharedPointer<Hdf5ModelFactory> HDF5ConsoleManager::createModelFactoryForVersion(int version,
                                                                                  const ConsoleGlobalSettings& globals)
{
    // The limits rise and the first that holds wins, so the order of the tests matters. Version
    // 5325 fails the first two and takes the 5320 layout; anything from 5400 on takes the newest.
    // A new layout needs its own limit before the last return.
    if (version <= 5309)
        return QSharedPointer<Hdf5ModelFactory>(new Hdf5ModelFactory5000(globals));
    if (version <= 5319)
        return QSharedPointer<Hdf5ModelFactory>(new Hdf5ModelFactory5310(globals));
    if (version <= 5329)
        return QSharedPointer<Hdf5ModelFactory>(new Hdf5ModelFactory5320(globals));
    if (version <= 5399)
        return QSharedPointer<Hdf5ModelFactory>(new Hdf5ModelFactory5330(globals));
    return QSharedPointer<Hdf5ModelFactory>(new Hdf5ModelFactory5400(globals));
}

// ---------------------------------------------------------------------------------------------
// Saving

void HDF5ConsoleManager::saveChannelsConfiguration(const ChannelMap& channels)
{
    // The file is not closed here, so saveWindowState() can add to it afterwards.
    if (!createConfigurationFile(mDeviceType))
        return;
    const hid_t parent = createGroup(dataFileVocabulary::channelsGroup);
    if (parent < 0)
        return;
    saveChannelTree(channels, parent);
    closeGroup(parent);
}

void HDF5ConsoleManager::saveChannelsConfigurationToDataFile(const ChannelMap& channels, const QString& fileName)
{
    Hdf5Writer writer;
    const hid_t file = writer.createFile(fileName);
    if (file < 0) {
        emit statusChanged(dataFileTexts::cannotOpenText.arg(fileName), 0);
        return;
    }
    // A data file keeps its channels under another group name than a configuration file.
    // saveChannelTree() works from a group handle and so serves both.
    const hid_t parent = writer.createGroup(dataFileVocabulary::configurationsGroup, file);
    if (parent >= 0) {
        saveChannelTree(channels, parent);
        closeGroup(parent);
    }
    // The writer hands out the file handle and this method closes it, after the groups opened in
    // it.
    H5Fclose(file);
}

void HDF5ConsoleManager::saveChannelTree(const ChannelMap& channels, hid_t parent)
{
    for (auto it = channels.cbegin(); it != channels.cend(); ++it) {
        const QSharedPointer<SignalSettings>& settings = it.key();
        if (settings.isNull())
            continue;
        if (!hasStoredForm(settings)) {
            // The user must know that this channel is not in the file.
            emit statusChanged(recordingTexts::channelNotStoredStatus.arg(settings->objectName()), 0);
            continue;
        }
        // A group that cannot be created costs only this channel; the loop goes on with the next.
        const hid_t channel = createSubGroup(escaped(settings->objectName()), parent);
        if (channel < 0)
            continue;
        // loadSignalSettings() reads this attribute first, to choose the record layout. Without it
        // the channel is left out on loading.
        writeStringAttribute(dataFileVocabulary::deviceIdentifierAttribute,
                             QString::number(int(settings->getDeviceIdentifier())), channel);
        saveSignalSettings(settings, channel);
        saveGraphsProperties(it.value(), channel);
        closeGroup(channel);
    }
}

void HDF5ConsoleManager::saveSignalSettings(const QSharedPointer<SignalSettings>& settings, hid_t channelGroup)
{
    if (settings.isNull())
        return;
    // Records are always written in the current layout, whatever the file.
    Hdf5ModelFactory5400 factory(mGlobals);
    SettingsRecord record = factory.toSettingsRecord(settings);
    // The same test as in hasStoredForm(), repeated because this method can be called on its own.
    if (!nsConsoleDevices::isValidDeviceIdentifier(record.deviceIdentifier)) {
        releaseRecordStrings(record);
        return;
    }
    const hid_t group = createSubGroup(dataFileVocabulary::settingsGroup, channelGroup);
    const hid_t type = factory.createSettingsType(record.deviceIdentifier);
    // The dataset carries the same escaped name as the channel's group, because
    // loadSignalSettings() looks it up by the group's name. If one name is changed, the other must
    // follow.
    if (group >= 0 && type >= 0)
        writeRecord(&record, escaped(settings->objectName()), group, type);
    // The record must keep its texts until it has been written; they are freed here even when the
    // group or the type could not be made.
    releaseRecordStrings(record);
    if (type >= 0)
        H5Tclose(type);
    closeGroup(group);
}

void HDF5ConsoleManager::saveGraphsProperties(const QList<QSharedPointer<GraphProperties>>& graphs,
                                              hid_t channelGroup)
{
    // Created even for a channel without graphs, which then loads with an empty list.
    const hid_t group = createSubGroup(dataFileVocabulary::graphsGroup, channelGroup);
    if (group < 0)
        return;
    Hdf5ModelFactory5400 factory;
    for (const QSharedPointer<GraphProperties>& graph : graphs) {
        if (graph.isNull())
            continue;
        GraphRecord record = factory.toGraphRecord(graph);
        const hid_t type = factory.createGraphType();
        // One dataset per graph, named after it; loadGraphsProperties() finds them by listing the
        // group's members.
        writeRecord(&record, escaped(graph->graphName), group, type);
        releaseRecordStrings(record);
        H5Tclose(type);
    }
    closeGroup(group);
}

void HDF5ConsoleManager::saveWindowState(const QByteArray& state)
{
    // Needs a file that is already open, such as the one saveChannelsConfiguration() leaves
    // behind.
    if (!isFileOpen())
        return;
    const hid_t group = createGroup(dataFileVocabulary::channelsGroup);
    if (group < 0)
        return;
    // The state is binary and may hold zero bytes, which would end a text, so it is written as hex
    // digits: the bytes 00 and FF become "00ff". loadWindowState() turns them back.
    writeStringAttribute(dataFileVocabulary::windowStateAttribute, QString::fromLatin1(state.toHex()), group);
    closeGroup(group);
}

void HDF5ConsoleManager::saveWindowStateToDataFile(const QByteArray& state, const QString& fileName)
{
    Hdf5Writer writer;
    const hid_t file = writer.createFile(fileName);
    if (file < 0) {
        emit statusChanged(dataFileTexts::cannotOpenText.arg(fileName), 0);
        return;
    }
    const hid_t group = writer.createGroup(dataFileVocabulary::configurationsGroup, file);
    // Goes on the same group that saveChannelsConfigurationToDataFile() uses for the channels.
    if (group >= 0) {
        writer.writeStringAttribute(dataFileVocabulary::windowStateAttribute, QString::fromLatin1(state.toHex()),
                                    group);
        closeGroup(group);
    }
    H5Fclose(file);
}

bool HDF5ConsoleManager::isFileWritable(const QString& fileName)
{
    return mWriter->isFileWritable(fileName);
}

// ---------------------------------------------------------------------------------------------
// Notes

void HDF5ConsoleManager::saveNotes(const QList<QCPPointMarker*>& notes, hid_t group)
{
    // Takes any open group, so that notes in a data file and in a separate note file have the same
    // form.
    Hdf5ModelFactory5400 factory;
    for (QCPPointMarker* marker : notes) {
        if (!marker)
            continue;
        NoteRecord record = factory.toNoteRecord(marker);
        const hid_t type = factory.createNoteType();
        // The dataset's name is the marker's time as text, in the format the streams' note below
        // also uses for its time field.
        writeRecord(&record, marker->getTime().toString(noteTimeFormat), group, type);
        releaseRecordStrings(record);
        H5Tclose(type);
    }
}

void HDF5ConsoleManager::saveNotesToDataFile(const QString& fileName, const QList<QCPPointMarker*>& notes)
{
    Hdf5Writer writer;
    const hid_t file = writer.createFile(fileName);
    if (file < 0) {
        emit statusChanged(dataFileTexts::cannotOpenText.arg(fileName), 0);
        return;
    }
    // A group that cannot be created means no notes are written, and the file is still closed.
    const hid_t group = writer.createGroup(dataFileVocabulary::notesGroup, file);
    if (group >= 0) {
        saveNotes(notes, group);
        closeGroup(group);
    }
    H5Fclose(file);
}

bool HDF5ConsoleManager::saveStreamRecordToDataFile(const QString& fileName, const QMap<QString, double>& startOffsets,
                                                    const QMap<QString, double>& samplingRates,
                                                    const QStringList& streamNotes)
{
    // With nothing to store the file is not even opened, and that counts as success.
    if (startOffsets.isEmpty() && samplingRates.isEmpty() && streamNotes.isEmpty())
        return true;
    Hdf5Writer writer;
    const hid_t file = writer.createFile(fileName);
    if (file < 0) {
        emit statusChanged(dataFileTexts::cannotOpenText.arg(fileName), 0);
        return false;
    }
    // Gathers the outcome of the separate steps: a failure is remembered and the remaining values
    // are still written.
    bool ok = true;
    // One value per stream's trace group; a stream that saved no trace has no group to qualify.
    const auto writeToTraceGroups = [&](const QMap<QString, double>& values, const char* name, double scale) {
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const QByteArray path = QStringLiteral("/Traces/%1").arg(Hdf5Writer::escapeName(it.key())).toUtf8();
            // The parent is asked for first because H5Lexists needs the earlier parts of a path to
            // exist; asking for the full path alone would be an error in a file without traces.
            if (H5Lexists(file, "/Traces", H5P_DEFAULT) <= 0 || H5Lexists(file, path.constData(), H5P_DEFAULT) <= 0)
                continue;
            const hid_t group = H5Gopen2(file, path.constData(), H5P_DEFAULT);
            if (group < 0) {
                ok = false;
                continue;
            }
            // The write stands before "&& ok" so that it still runs after an earlier failure.
            ok = writer.writeDoubleAttribute(QString::fromLatin1(name), it.value() * scale, group) && ok;
            H5Gclose(group);
        }
    };
    // The factor turns microseconds into the seconds that the attribute's name promises: 2500000
    // is stored as 2.5.
    writeToTraceGroups(startOffsets, "Start offset (s)", 1e-6);
    writeToTraceGroups(samplingRates, "Sampling rate (Hz)", 1.0);
    if (!streamNotes.isEmpty()) {
        const hid_t group = writer.createGroup(dataFileVocabulary::notesGroup, file);
        if (group >= 0) {
            Hdf5ModelFactory5400 factory;
            // The notes are joined into one record, one per line, dated at midnight because they
            // belong to no moment of the recording.
            NoteRecord record = Hdf5ModelFactory::emptyNoteRecord();
            record.title = Hdf5ModelFactory::toStoredText(QStringLiteral("Streams"));
            record.time = Hdf5ModelFactory::toStoredText(QTime(0, 0).toString(noteTimeFormat));
            record.text = Hdf5ModelFactory::toStoredText(streamNotes.join(QLatin1Char('\n')));
            // An empty text is stored rather than leaving the field unset, since these notes
            // belong to no graph.
            record.graphAssociated = Hdf5ModelFactory::toStoredText(QString());
            const hid_t type = factory.createNoteType();
            // Named apart from the user's notes (named by their times), so none is overwritten.
            ok = writeRecord(&record, QStringLiteral("Streams"), group, type) && ok;
            // Frees the four texts made above, whether or not the record was written.
            releaseRecordStrings(record);
            H5Tclose(type);
            closeGroup(group);
        } else {
            ok = false;
        }
    }
    H5Fclose(file);
    return ok;
}

void HDF5ConsoleManager::saveNotesToNoteFile(const QString& fileName, const QList<QCPPointMarker*>& notes)
{
    // Unlike saveNotesToDataFile(), this goes through the base class and makes the file the one
    // this manager has open; it is not closed here.
    if (!createNoteFile(mDeviceType, fileName))
        return;
    const hid_t group = createGroup(dataFileVocabulary::notesGroup);
    if (group < 0)
        return;
    saveNotes(notes, group);
    closeGroup(group);
}

// ---------------------------------------------------------------------------------------------
// Loading

HDF5ConsoleManager::ChannelMap HDF5ConsoleManager::loadChannelsConfiguration(const QString& fileName)
{
    // A file that cannot be opened gives an empty map, the same as a file without channels.
    if (!openConfigurationFile(mDeviceType, fileName))
        return {};
    // What the checker left out, then what this reading leaves out: the user is told both.
    QStringList leftOut = checkerLeftOut();
    const ChannelMap channels = readChannels(&leftOut);
    if (!leftOut.isEmpty()) {
        qWarning() << "channels left out of" << mFilePath << leftOut;
        // Names come from the file and may hold characters that mean something in HTML. The list
        // is therefore escaped first and its line ends are replaced afterwards; the other way
        // round the breaks themselves would show as text.
        Prompt::warning(nullptr, dataFileTexts::channelsLeftOutTitle,
                        dataFileTexts::channelsLeftOutText.arg(QDir::toNativeSeparators(mFilePath).toHtmlEscaped(),
                                                               leftOut.join(QStringLiteral("\n"))
                                                                   .toHtmlEscaped()
                                                                   .replace(QStringLiteral("\n"), QStringLiteral("<br>"))));
    }
    return channels;
}

void HDF5ConsoleManager::readChannelsForCheck(const QString& path)
{
    // Accepts any device type, since only the reading is of interest here.
    HDF5ConsoleManager manager(nsHDF5::AnyDevice);
    manager.mFilePath = path;
    hdf5errors::QuietErrors quiet;
    if (!manager.initializeHDF5File(nsHDF5::OpenReadOnly))
        return;
    // The results are thrown away: the point is to go through the same reading steps as a real
    // load, on the same kinds of records.
    manager.readChannels();
    manager.loadWindowState();
    manager.closeFile();
}

bool HDF5ConsoleManager::handBackChannels(const QString& path, const QString& out, QStringList* leftOut)
{
    hdf5errors::QuietErrors quiet;
    HDF5ConsoleManager reader(nsHDF5::AnyDevice);
    // The acquisition settings the reader loads are the ones the writer stores.
    HDF5ConsoleManager writer(nsHDF5::AnyDevice, reader.globalSettings());
    // Opens the source for the reader and the output for the writer; nothing has been read or
    // written if this fails.
    if (!beginHandBack(reader, path, writer, out))
        return false;
    const ChannelMap channels = reader.readChannels(leftOut);
    const QByteArray state = reader.loadWindowState();
    // Channels and state are in memory by now, so the source can be closed before the output is
    // filled.
    reader.closeFile();

    const hid_t parent = writer.createGroup(dataFileVocabulary::channelsGroup);
    if (parent >= 0) {
        // The records are written in the newest layout, even when the source used an older one.
        writer.saveChannelTree(channels, parent);
        if (!state.isEmpty())
            writer.writeStringAttribute(dataFileVocabulary::windowStateAttribute, QString::fromLatin1(state.toHex()),
                                        parent);
        closeGroup(parent);
    }
    writer.closeFile();
    // An output without the channels' group is of no use and is deleted, after it has been closed.
    // True does not mean that nothing was lost: what could not be read is named in leftOut.
    if (parent < 0) {
        QFile::remove(out);
        return false;
    }
    return true;
}

HDF5ConsoleManager::ChannelMap HDF5ConsoleManager::readChannels(QStringList* leftOut)
{
    ChannelMap channels;
    // The caller may pass no list, so each report below tests leftOut first.
    const hid_t parent = openGroup(dataFileVocabulary::channelsGroup);
    if (parent < 0) {
        if (leftOut)
            *leftOut << QStringLiteral("%1: the group of the channels cannot be read").arg(dataFileVocabulary::channelsGroup);
        return channels;
    }
    bool complete = true;
    // When the listing breaks off, the names found up to there are still read.
    const QStringList names = mReader->getMemberNames(parent, &complete);
    if (!complete && leftOut) {
        *leftOut << QStringLiteral("%1: the list of channels breaks off after %2 of them")
                        .arg(dataFileVocabulary::channelsGroup)
                        .arg(names.size());
    }
    for (const QString& name : names) {
        const hid_t channel = openSubGroup(name, parent);
        if (channel < 0) {
            if (leftOut)
                *leftOut << QStringLiteral("%1: it is not a group").arg(name);
            continue;
        }
        // The group's name is passed on because the settings dataset inside has the same one.
        const QSharedPointer<SignalSettings> settings = loadSignalSettings(name, channel);
        QStringList graphsLeftOut;
        const QList<QSharedPointer<GraphProperties>> graphs = loadGraphsProperties(channel, &graphsLeftOut);
        closeGroup(channel);
        // Without settings there is no key to file the channel under, so its graphs are dropped
        // with it and only the settings are reported.
        if (settings.isNull()) {
            if (leftOut)
                *leftOut << QStringLiteral("%1: its settings cannot be read").arg(name);
            continue;
        }
        // Missing graphs do not cost the channel; each is reported with the channel's name in
        // front.
        if (leftOut) {
            for (const QString& graph : qAsConst(graphsLeftOut))
                *leftOut << QStringLiteral("%1: %2").arg(name, graph);
        }
        channels.insert(settings, graphs);
    }
    closeGroup(parent);
    return channels;
}

QSharedPointer<SignalSettings> HDF5ConsoleManager::loadSignalSettings(const QString& name, hid_t channelGroup)
{
    bool isNumber = false;
    const int kind =
        readStringAttribute(dataFileVocabulary::deviceIdentifierAttribute, channelGroup).trimmed().toInt(&isNumber);
    // An attribute that is missing or not a number ends here, before a layout is looked up for it.
    if (!isNumber || !nsConsoleDevices::isValidDeviceIdentifier(kind))
        return {};

    const QSharedPointer<Hdf5ModelFactory> factory = createModelFactory();
    const hid_t type = factory->createSettingsType(kind);
    const hid_t group = openSubGroup(dataFileVocabulary::settingsGroup, channelGroup);
    QSharedPointer<SignalSettings> settings;
    // The tests run from cheap to thorough and stop at the first failure. Exactly one element is
    // required because the buffer is a single record, and a longer dataset would be written past
    // its end.
    if (type >= 0 && group >= 0 && mReader->datasetSize(name, group) == 1 && storedTypeFits(group, name, type)) {
        SettingsRecord record = Hdf5ModelFactory::emptySettingsRecord();
        if (readDataset(&record, type, name, group, 1)) {
            // A record of another layout than its channel's kind was read with the wrong type.
            if (nsConsoleDevices::isValidDeviceIdentifier(record.deviceIdentifier)
                && layoutOfKind(record.deviceIdentifier) == layoutOfKind(kind))
                settings = factory->toSignalSettings(record);
            // Comes after the conversion, which still needs the texts, and also runs when the
            // record was rejected for its kind.
            reclaimReadStrings(type, &record);
        }
    }
    if (type >= 0)
        H5Tclose(type);
    closeGroup(group);
    return settings;
}

QList<QSharedPointer<GraphProperties>> HDF5ConsoleManager::loadGraphsProperties(hid_t channelGroup, QStringList* leftOut)
{
    QList<QSharedPointer<GraphProperties>> graphs;
    const hid_t group = openSubGroup(dataFileVocabulary::graphsGroup, channelGroup);
    // A channel without this group simply has no graphs; nothing is reported for it.
    if (group < 0)
        return graphs;
    // Graph records are read in this one layout whatever the file's version, unlike the settings.
    Hdf5ModelFactory5400 factory;
    const hid_t type = factory.createGraphType();
    // A record that cannot be read whole is left out, and named: a channel that comes back
    // with fewer traces than were saved is not to look complete.
    bool complete = true;
    const QStringList names = mReader->getMemberNames(group, &complete);
    if (!complete && leftOut)
        *leftOut << QStringLiteral("the list of its graphs breaks off after %1 of them").arg(names.size());
    for (const QString& name : names) {
        // The same guards as for settings, made for each graph, so one damaged record costs only
        // itself.
        if (mReader->datasetSize(name, group) != 1 || !storedTypeFits(group, name, type)) {
            if (leftOut)
                *leftOut << QStringLiteral("its graph %1 cannot be read").arg(name);
            continue;
        }
        GraphRecord record = Hdf5ModelFactory::emptyGraphRecord();
        if (!readDataset(&record, type, name, group, 1)) {
            if (leftOut)
                *leftOut << QStringLiteral("its graph %1 cannot be read").arg(name);
            continue;
        }
        graphs.append(factory.toGraphProperties(record));
        // Only after the graph has been built from the record, as the texts in it are freed here.
        reclaimReadStrings(type, &record);
    }
    H5Tclose(type);
    closeGroup(group);
    return graphs;
}

QByteArray HDF5ConsoleManager::loadWindowState()
{
    const hid_t group = openGroup(dataFileVocabulary::channelsGroup);
    if (group < 0)
        return QByteArray();
    // A missing group or an attribute without text gives an empty state, which handBackChannels()
    // then does not write.
    const QString text = readStringAttribute(dataFileVocabulary::windowStateAttribute, group);
    closeGroup(group);
    return QByteArray::fromHex(text.toLatin1());
}
