#pragma once

// Names and texts only the data-file library uses.

#include "common/constants/DataFileConstants.h"

// The data file: its file-type and device-type tables, the names stored in it, the
// file filters of its dialogs and the texts the saving layer shows.
namespace nsHDF5
{
enum HDF5_FileAction
{
    CreateTruncate = 0, // create the file, replacing an existing one
    OpenReadOnly = 1,   // open an existing file read-only
};
} // namespace nsHDF5

// Names stored in the data file. Other programs read these files: never change them.
namespace dataFileVocabulary
{
inline const QString deviceAttribute = QStringLiteral("Device");
inline const QString createdAttribute = QStringLiteral("Created");
inline const QString softwareNameAttribute = QStringLiteral("Software Name");
inline const QString softwareVersionAttribute = QStringLiteral("Software Version");
inline const QString unknownName = QStringLiteral("Unknown");
inline const QString undefinedVersion = QStringLiteral("Undefined");
inline const QString timeAxisHeaderAttribute = QStringLiteral("Time Axis Header");
inline const QString dataFileTypeName = QStringLiteral("Data");
inline const QString timeDatasetSuffix = QStringLiteral("_time(s)");
// A console file's groups of plot settings and notes, and the attribute naming a channel's kind.
inline const QString graphsGroup = QStringLiteral("Graphs");
inline const QString notesGroup = QStringLiteral("Notes");
inline const QString deviceIdentifierAttribute = QStringLiteral("deviceIdentifier");
// Names may not hold "/" (it separates groups): it is stored as "--".
inline const QString storedSlash = QStringLiteral("--");

// Who wrote the file.
inline const QString programSoftwareName = QStringLiteral("Orvex_Signal_Bench");
inline const QString programSoftwareVersion = QStringLiteral("5.4.1.23");
inline const QString pluginSoftwareName = QStringLiteral("Plugins");
inline const QString pluginSoftwareVersion = QStringLiteral("Undefined");
} // namespace dataFileVocabulary

// Dialogs and messages of the data-file manager.
namespace dataFileTexts
{
inline const QString saveFileCaption = QStringLiteral("Save File As");
inline const QString saveFileFilter = QStringLiteral("orvex Files (*.orvex)");
inline const QString loadFileCaption = QStringLiteral("Load File");
inline const QString loadFileFilter = QStringLiteral("Orvex Files (*.orvex *.h5)");
inline const QString chooseDatabaseCaption = QStringLiteral("Choose or Create new database");
inline const QString chooseDatabaseFilter = QStringLiteral("HDF5 Files (*.orvex)");
// A root member whose name holds this marks a file with notes.
inline const QString noteMemberMarker = QStringLiteral("Note");

inline const QString initializationFailedDebug =
    QStringLiteral("File initialization failed ! Could'nt save/load the HDF5 file, something still opened!");

inline const QString incorrectDeviceTypeTitle = QStringLiteral("Incorrect Device Type");
inline const QString incorrectDeviceTypeText = QStringLiteral("Unable to load file due to incorrect device type...");
inline const QString incorrectDeviceTypeInfo =
    QStringLiteral("<b>Expecting device type :</b> %1 <br><br> <b>Received :</b> %2");
inline const QString incorrectFileTypeTitle = QStringLiteral("Incorrect File Type");
inline const QString incorrectFileTypeText = QStringLiteral("Unable to load file due to incorrect file type...");
inline const QString incorrectFileTypeInfo =
    QStringLiteral("<b>Expecting file type :</b> %1 <br><br> <b>Received :</b> %2");

inline const QString cannotCreateText = QStringLiteral("The data file %1 could not be created.");
inline const QString cannotOpenText = QStringLiteral("The data file %1 could not be opened.");
inline const QString cannotWriteHeaderText = QStringLiteral("The header of the data file %1 could not be written.");
inline const QString writeErrorStatus = QStringLiteral("Data file error: %1");
inline const QString channelsLeftOutTitle = QStringLiteral("Configuration");
inline const QString channelsLeftOutText =
    QStringLiteral("<b>Some channels of %1 were not loaded:</b><br>%2<br><br>The other channels were loaded.");
} // namespace dataFileTexts

// Recording files: names, extensions and the saver's status texts.
namespace savingConstants
{
inline const QString hdmiTempMarker = QStringLiteral("tempHDMI");
inline const QString antenna1TempMarker = QStringLiteral("tempAntenna1");
inline const QString antenna2TempMarker = QStringLiteral("tempAntenna2");
inline const QString antenna1Name = QStringLiteral("Antenna1");
inline const QString antenna2Name = QStringLiteral("Antenna2");
inline const QString interleaveMarker = QStringLiteral("interleave");
inline const QString interleavedMarker = QStringLiteral("interleaved");
inline const QString antennaMarker = QStringLiteral("Antenna");

inline const QString unsavedSamplesText = QStringLiteral(" %1 samples could not be written.");
inline const QString freeNameStatus = QStringLiteral("%1 already exists: the recording was saved as %2");

inline const QList<int> decimationFactors = {2, 4, 10, 25, 50, 100, 200, 300, 1000, 2500, 6000, 12000};
} // namespace savingConstants

// Saving manager: the labels of console devices in CSV headers and the header-row texts.
namespace savingManagerConstants
{
inline const QString timeColumnLabel = QStringLiteral("---");
inline const QString timeColumnName = QStringLiteral("Time(s)");
inline const QString consoleSource = QStringLiteral("Console");
inline const QString antenna1Source = QStringLiteral("Antenna 1");
inline const QString antenna2Source = QStringLiteral("Antenna 2");
inline const QString deinterleavedMarker = QStringLiteral("Deinterleaved");
} // namespace savingManagerConstants
