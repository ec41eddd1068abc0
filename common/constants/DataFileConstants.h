#pragma once

#include <QList>
#include <QMap>
#include <QString>

// The data file: its file-type and device-type tables, the names stored in it, the
// file filters of its dialogs and the texts the saving layer shows.
namespace nsHDF5
{
enum HDF5_FileType
{
    NoFileType = 0,
    Configuration = 1,
    Data = 2,
    Combined = 3, // accepted wherever any file type is expected
    Note = 4,
    Analysis = 5,
};

enum HDF5_DeviceType
{
    VORuzuroz = 0,
    DAReruzoz = 1,
    Microscope = 2,
    TwoColorMicroscope = 3,
    BehaviorCamera = 4,
    ZEKA4 = 5,
    ZEKA8 = 6,
    LightSourceDriver = 7,
    NQLDriver = 8,
    AnyDevice = 9, // only ever an expected device of a check; never written
};

inline const QMap<QString, int> fileTypeNames = {
    {QStringLiteral("Configuration"), 1}, {QStringLiteral("Data"), 2},     {QStringLiteral("Combined"), 3},
    {QStringLiteral("Note"), 4},          {QStringLiteral("Analysis"), 5},
};

inline const QMap<int, QString> deviceTypeNames = {
    {0, QStringLiteral("VORuzuroz")},       {1, QStringLiteral("DAReruzoz")},
    {2, QStringLiteral("Microscope")},      {3, QStringLiteral("2-Color Microscope")},
    {4, QStringLiteral("Behavior Camera")}, {5, QStringLiteral("ZEKA4")},
    {6, QStringLiteral("ZEKA8")},           {7, QStringLiteral("Light Source Driver")},
    {8, QStringLiteral("NQL Driver")},
};
} // namespace nsHDF5

// Names stored in the data file. Other programs read these files: never change them.
namespace dataFileVocabulary
{
inline const QString fileTypeAttribute = QStringLiteral("FileType");
// Present on recordings of a demo device only.
inline const QString demoAttribute = QStringLiteral("Demo");
inline const QString demoDeviceAttributeText =
    QStringLiteral("Demo device: the data were made by the program, not recorded from an instrument");
inline const QString tracesGroup = QStringLiteral("Traces");
inline const QString timeGroup = QStringLiteral("Time(s)");
// A dataset whose name holds this is a time column.
inline const QString timeColumnMarker = QStringLiteral("time(s)");
} // namespace dataFileVocabulary

// Dialogs and messages of the data-file manager.
namespace dataFileTexts
{
inline const QString orvexSuffix = QStringLiteral("orvex");

// Failures of the file itself.
inline const QString fileErrorTitle = QStringLiteral("Data File Error");
inline const QString reasonText = QStringLiteral("<br><br>Reason: %1");
} // namespace dataFileTexts

// Recording files: names, extensions and the saver's status texts.
namespace savingConstants
{
inline const QString savingFileNamePattern = QStringLiteral("%1/%2_%3%4");
inline const QString savingFileNameNoIndexPattern = QStringLiteral("%1/%2%3");
inline const QString defaultAcquisitionName = QStringLiteral("DefaultAcquisition");
inline const QMap<int, QString> savingFileExtensions = {{0, QStringLiteral(".orvex")}, {1, QStringLiteral(".csv")}};
inline const QString orvexExtension = QStringLiteral(".orvex");
inline const QString csvLineEnd = QStringLiteral(",\n");
inline const QString csvSeparator = QStringLiteral(",");

inline const QString hdmiName = QStringLiteral("HDMI");
inline const QString hdmiSuffix = QStringLiteral("_HDMI");
inline const QString antenna1Suffix = QStringLiteral("_Antenna1");
inline const QString antenna2Suffix = QStringLiteral("_Antenna2");

inline const QString savingProgressStatus = QStringLiteral("Currently saving : %1 % (in progress).");
inline const QString savingDoneStatus = QStringLiteral("Saving done -> %1  |  %2 MB");

// Failures while recording. The recorded samples are never thrown away: the user is told
// where they are.
inline const QString blockNotSavedStatus =
    QStringLiteral("Saving error: %1 could not be written (%2). The block is kept and will be written again.");
inline const QString blocksLostStatus =
    QStringLiteral("Saving error: %1 could not be written (%2). %3 samples could not be kept.");
inline const QString finishFailedStatus =
    QStringLiteral("Saving failed: %1 could not be completed (%2). The recorded data are in %3");
inline const QString renameFailedStatus =
    QStringLiteral("Saving failed: the recording could not be moved to %1. The recorded data are in %2");

// Saving settings dialog.
inline const QString savingMenuTitle = QStringLiteral("Saving Menu");
inline const QString chooseDirectoryCaption = QStringLiteral("Choose File Directory");
inline const QString emptyFileNameTitle = QStringLiteral("Error");
inline const QString emptyFileNameText = QStringLiteral("<b>Configuration error : The filename is invalid/empty !</b>");
inline const QString emptyFileNameInfo =
    QStringLiteral("<nobr>Please, change the parameter(s) marked as <font color=red><b><u>invalid.</u></b></font></nobr>\n\n "
                   "You'll then be able to confirm");
} // namespace savingConstants
