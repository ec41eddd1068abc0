#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>

#include <hdf5.h>

#include "datafile/HDF5Manager.h"
#include "lightsource/LightSourceSettings.h"

// The stored form of a light-source configuration: one 40-byte "Setting" element per channel,
// one 80-byte "Modulation" element per pulse block. Other programs read these files for years,
// so the bytes are packed field by field (little-endian, padding zero), never copied from the
// in-memory structs, and the compounds declare exactly the member types they always had.
namespace lightSourceRecords
{
constexpr size_t settingSize = 40;
constexpr size_t modulationSize = 80;
// More complex-sequence rows than the box can play mean the file is not one of ours.
constexpr hsize_t maxComplexRows = 255;

using SettingBytes = std::array<quint8, settingSize>;
using ModulationBytes = std::array<quint8, modulationSize>;

// The sampling rate is stored truncated toward zero to a 32-bit integer (clamped to its range).
SettingBytes packSetting(const nsLightSources::Settings& settings);
// Copies every stored field into the setting; the sampling rate only with takeSamplingRate.
void unpackSetting(const SettingBytes& bytes, nsLightSources::Settings& settings, bool takeSamplingRate);
ModulationBytes packModulation(const nsLightSources::PulseSettings& pulse);
nsLightSources::PulseSettings unpackModulation(const ModulationBytes& bytes);

// Why a loaded setting cannot be used (a code out of its table, a negative time or count, a
// value that is not a number); empty when it can.
QString checkSetting(const nsLightSources::Settings& settings);
} // namespace lightSourceRecords

// Keeps the configuration of one light-source driver box in a configuration data file: the
// setting of every channel in use (square train and complex rows included) and the placement
// of the tab's docks. Created for one save or load on the GUI thread (it shows the file
// dialogs); the file closes when the manager goes.
//
// Files come from outside: every dataset is checked for its kind, shape and member types before
// it is read, and a channel whose stored values are out of range is not loaded; the user is
// told which channels were left out and why.
class HDF5LightSourceManager : public HDF5Manager
{
    Q_OBJECT

public:
    HDF5LightSourceManager();
    ~HDF5LightSourceManager() override;

    // Writes every valid setting into a new file the user names; false when no file was
    // written completely (cancelled dialog included). The file stays open for saveWindowState.
    bool saveConfiguration(QList<nsLightSources::Settings> settingsList);
    void saveWindowState(const QByteArray& state);

    // Asks for the file; an empty list when none was accepted or it holds no setting.
    QList<nsLightSources::Settings> loadConfiguration();
    // The same with the named file and no dialog.
    QList<nsLightSources::Settings> loadConfigurationFromFile(const QString& fileName);
    QByteArray loadWindowState();

    // The two compounds, native types at the stored offsets; the caller closes them.
    static hid_t createSettingType();
    static hid_t createModulationType();

    bool writeSetting(const nsLightSources::Settings& settings, hid_t group);
    bool writeModulation(const nsLightSources::PulseSettings& pulse, hid_t group);
    bool writeModulationSequence(const QList<nsLightSources::PulseSettings>& rows, hid_t group);

    // The channels left out by the last load, with the reason, one line each.
    QStringList refusedChannels() const { return mRefused; }

    // The checker's reading (DataFileCheck.h): reads the channels of `path` as the load does,
    // writes those it accepts into `out` under their names, and names those it leaves out.
    static bool handBack(const QString& path, const QString& out, QStringList* leftOut);

private:
    QList<nsLightSources::Settings> load(const QString& fileName, bool takeSamplingRate);
    // Every usable channel of the open file; those left out are added to mRefused. *names,
    // when given, the group name of each channel returned.
    QList<nsLightSources::Settings> readChannels(bool takeSamplingRate, QStringList* names = nullptr);
    bool writeChannel(const QString& name, const nsLightSources::Settings& settings, hid_t root);
    // Reads one channel subgroup; false (with the reason) when the channel cannot be used.
    bool readChannel(hid_t channelGroup, nsLightSources::Settings& settings, bool takeSamplingRate, QString* reason);

    QStringList mRefused;
};
