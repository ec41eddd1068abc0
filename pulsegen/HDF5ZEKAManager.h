#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSharedPointer>

#include <hdf5.h>

#include "datafile/HDF5Manager.h"
#include "pulsesettings/ZEKASettings.h"

// A loaded pulse-generator configuration: the global settings (null when the file has none)
// and one record per channel group, in the order the groups were read.
using ZEKAConfiguration = QPair<QSharedPointer<ZEKAGlobalSettings>, QList<QSharedPointer<ZEKASettings>>>;

// Keeps a pulse generator's configuration in the data file: group "Channels" with one compound
// record per channel and one for the global settings, and the window layout as attribute
// "WindowState". Also writes one channel's record into a recording file.
//
// A configuration file is outside input: every record is read into a buffer pre-filled from a
// default record (a missing member keeps its default), and the whole file is refused with a
// message when a record does not fit the box (channel, trigger source, mode, sampling rate,
// global trigger, or a time that is not finite). A refused file yields the empty result.
class HDF5ZEKAManager : public HDF5Manager
{
    Q_OBJECT

public:
    // Record sizes of the file format.
    static constexpr size_t channelRecordSize = 104;
    static constexpr size_t globalRecordSize = 16;

    explicit HDF5ZEKAManager(int channelCount, QObject* parent = nullptr);

    int getDeviceType() const { return deviceType; }

    void saveConfiguration(QList<QSharedPointer<ZEKASettings>> settingsList,
                           QSharedPointer<ZEKAGlobalSettings> globalSettings);
    void saveWindowState(const QByteArray& state);
    ZEKAConfiguration loadConfiguration();
    ZEKAConfiguration loadConfigurationFromFile(const QString& fileName);
    QByteArray loadWindowState();
    // Writes the channel's record under "Configurations" in a group of a recording file.
    bool saveChannelSettings(QSharedPointer<ZEKASettings> settings, hid_t group);

    // New compound types of the two records, member by member at the format's offsets; the
    // caller closes them.
    static hid_t createChannelType();
    static hid_t createGlobalType();

    // The group and dataset name of a record: its object name with "/" replaced by "-".
    static QString recordName(const QObject& record);

    // Why a loaded record does not fit a box of so many channels; empty when it does.
    static QString checkChannel(const ZEKASettings& settings, int channelCount);
    static QString checkGlobal(const ZEKAGlobalSettings& settings, int channelCount);
    // The member of a channel record outside its editor's range, named; empty when none is.
    static QString rangeProblem(const ZEKASettings& settings);

    // The checker's reading (DataFileCheck.h): reads the records of `path` as the load does,
    // writes them unchecked into `out` under their names, and names what it could not read.
    static bool handBack(const QString& path, const QString& out, QStringList* leftOut);

private:
    ZEKAConfiguration load(const QString& fileName);
    // Every record of the open file as stored, unchecked; what cannot be read is named in
    // *leftOut. *hasChannels: whether the "Channels" group could be opened; *names, when
    // given, the group name of each channel record read.
    ZEKAConfiguration readRecords(QStringList* leftOut, bool* hasChannels, QStringList* names = nullptr);
    void writeChannel(const ZEKASettings& settings, hid_t parent);

    int channelCount = 0;
    int deviceType = 5;
};
