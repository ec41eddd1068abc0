#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include "datafile/HDF5Manager.h"
#include "signals/ConsoleGlobalSettings.h"

class Hdf5ModelFactory;
class QCPPointMarker;
class SignalSettings;
struct GraphProperties;

// The data-file manager of the two consoles: saves a console's configuration (every channel's
// settings record and the display settings of its traces, and the window layout) into a
// configuration file, loads it back, writes the same configuration into a recording's data
// file, and writes a recording's notes into its data file or a note file of their own.
//
// Files are outside input: a channel whose record cannot be read in full, or whose kind is
// unknown, is left out of the loaded configuration rather than loaded half-filled.
class HDF5ConsoleManager : public HDF5Manager
{
    Q_OBJECT

public:
    // Each channel's settings with the display settings of its traces.
    using ChannelMap = QMap<QSharedPointer<SignalSettings>, QList<QSharedPointer<GraphProperties>>>;

    // The analog-input and Intan records carry the acquisition rate and trigger of the console
    // whose records are given: saving writes them, loading writes them back there. A manager
    // given none has records of its own, for a file read apart from any console.
    explicit HDF5ConsoleManager(int deviceType, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings(),
                                QObject* parent = nullptr);

    int getDeviceType() const { return mDeviceType; }
    const ConsoleGlobalSettings& globalSettings() const { return mGlobals; }

    // Configuration files. The save asks for the file; the file stays open for the window state.
    void saveChannelsConfiguration(const ChannelMap& channels);
    void saveWindowState(const QByteArray& state);
    // An empty name asks for the file. A file of another kind gives an empty map.
    ChannelMap loadChannelsConfiguration(const QString& fileName = QString());
    // The file checker's part (DataFileCheck.h): opens the file quietly and reads every
    // channel's records exactly as loadChannelsConfiguration does, with the same record
    // types, and throws the result away.
    static void readChannelsForCheck(const QString& path);
    // The checker's part when it hands back: reads the file as loadChannelsConfiguration does
    // and writes what it read (file and device type, channels, window state) into a new file
    // at `out` with this manager's own writer; *leftOut gets one line per channel left out.
    // False when the file cannot be opened as HDF5 (nothing is written).
    static bool handBackChannels(const QString& path, const QString& out, QStringList* leftOut);
    QByteArray loadWindowState();

    // A recording's data file.
    void saveChannelsConfigurationToDataFile(const ChannelMap& channels, const QString& fileName);
    void saveWindowStateToDataFile(const QByteArray& state, const QString& fileName);
    bool isFileWritable(const QString& fileName);
    void saveNotesToDataFile(const QString& fileName, const QList<QCPPointMarker*>& notes);
    void saveNotesToNoteFile(const QString& fileName, const QList<QCPPointMarker*>& notes);
    // What the console's receivers did to a recording's streams, into its data file: each
    // headstage's trace group ("/Traces/<source>") gets the "Start offset (s)" at which its first
    // sample was placed after the console's time 0 (`startOffsets`, µs), a stream whose rate is
    // not a whole number of Hz (the Intan port's) gets the "Sampling rate (Hz)" the box runs it
    // at (`samplingRates`), and the lines of `streamNotes` (streams that dropped damaged packets) become the note
    // "Streams". False when the file or any of these cannot be written.
    bool saveStreamRecordToDataFile(const QString& fileName, const QMap<QString, double>& startOffsets,
                                    const QMap<QString, double>& samplingRates, const QStringList& streamNotes);

    // The same operations under the names the consoles use.
    void saveChannelsConfigurationToFile(const ChannelMap& channels, const QString& fileName)
    {
        saveChannelsConfigurationToDataFile(channels, fileName);
    }
    void saveWindowStateToFile(const QByteArray& state, const QString& fileName)
    {
        saveWindowStateToDataFile(state, fileName);
    }
    bool isWritableDataFile(const QString& fileName) { return isFileWritable(fileName); }
    void writeNotes(const QString& fileName, const QList<QCPPointMarker*>& notes)
    {
        saveNotesToDataFile(fileName, notes);
    }
    void writeNotesFile(const QString& fileName, const QList<QCPPointMarker*>& notes)
    {
        saveNotesToNoteFile(fileName, notes);
    }

    // Steps of the operations above.
    void saveSignalSettings(const QSharedPointer<SignalSettings>& settings, hid_t channelGroup);
    void saveGraphsProperties(const QList<QSharedPointer<GraphProperties>>& graphs, hid_t channelGroup);
    void saveNotes(const QList<QCPPointMarker*>& notes, hid_t group);
    // Null when the channel's record cannot be read in full or is of an unknown kind.
    QSharedPointer<SignalSettings> loadSignalSettings(const QString& name, hid_t channelGroup);
    // `leftOut`, when given, gets why each graph record that cannot be read was left out.
    QList<QSharedPointer<GraphProperties>> loadGraphsProperties(hid_t channelGroup, QStringList* leftOut = nullptr);
    // The record layout of the open file's version.
    QSharedPointer<Hdf5ModelFactory> createModelFactory();
    // The layout class for a version number, on the given console records.
    static QSharedPointer<Hdf5ModelFactory> createModelFactoryForVersion(
        int version, const ConsoleGlobalSettings& globals = ConsoleGlobalSettings());

private:
    // The channels of the open configuration file.
    // *leftOut (when given) gets "<channel>: <reason>" for each channel, or part of one, not loaded.
    ChannelMap readChannels(QStringList* leftOut = nullptr);
    void saveChannelTree(const ChannelMap& channels, hid_t parent);

    int mDeviceType;
    ConsoleGlobalSettings mGlobals;
};
