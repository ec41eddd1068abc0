/*
 * Holds the texts under which the camera's and the encoder's settings are stored, so that saving
 * and loading look for the same names. The controller creates and opens the two groups by them and
 * quotes the resolution, frame rate and trigger mode names when it refuses a value from a file.
 */
#pragma once

#include <QString>

// Behaviour camera: group, dataset and member names of its configuration records.
inline const QString cameraSettingsGroupName = QStringLiteral("Camera Settings");
inline const QString encoderSettingsGroupName = QStringLiteral("Encoder Settings");
// The %1 is a place for QString::arg(): filled with 1 it gives "Camera 1".
inline const QString cameraDatasetNameTemplate = QStringLiteral("Camera %1");
inline const QString encoderDatasetName = QStringLiteral("Encoder");

inline const QString cameraNameMember = QStringLiteral("Name");
inline const QString cameraResolutionMember = QStringLiteral("Resolution");
inline const QString cameraFpsMember = QStringLiteral("FPS");
// The full stop and the space belong to the stored name. HDF5 compares names exactly, so a changed
// character makes files written before it unreadable under this name.
inline const QString cameraAutoExposureMember = QStringLiteral("Auto. Exposure");
inline const QString cameraExposureMember = QStringLiteral("Exposure");
inline const QString cameraAutoGainMember = QStringLiteral("Auto. Gain");
inline const QString cameraGainMember = QStringLiteral("Gain");
inline const QString cameraTriggerModeMember = QStringLiteral("Trigger Mode");

inline const QString encoderBitrateMember = QStringLiteral("Bitrate (kbps)");
inline const QString encoderQualityMember = QStringLiteral("Quality (CRF)");
inline const QString encoderQuantizerMinMember = QStringLiteral("Quantizer Min");
inline const QString encoderQuantizerMaxMember = QStringLiteral("Quantizer Max");
inline const QString encoderQuantizerDiffMember = QStringLiteral("Quantizer Diff.");
inline const QString encoderThreadCountMember = QStringLiteral("Thread Count");
inline const QString encoderSpeedPresetMember = QStringLiteral("Speed Preset");
inline const QString encoderFileIndexMember = QStringLiteral("File Index");
inline const QString encoderFilenameMember = QStringLiteral("Filename");
inline const QString encoderFilepathMember = QStringLiteral("Filepath");
inline const QString encoderFileExtensionMember = QStringLiteral("File Extension");
