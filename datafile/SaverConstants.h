#pragma once

// Texts only the data-file savers use.

#include "common/constants/RecordingConstants.h"

// Texts of recordings that meet a full disk or an ended program.
namespace recordingTexts
{
// The same when the recording's folder is gone (a disk unplugged, a folder removed).
inline const QString savingWaitsFolderStatus = QStringLiteral(
    "Saving paused: %1 could not be written (%2). Its folder %3 does not exist: the recording is finished as soon "
    "as the folder is back. %4 samples are waiting.");

// A channel whose settings have no stored form is left out of a saved configuration.
inline const QString channelNotStoredStatus =
    QStringLiteral("The settings of %1 have no stored form: this channel is not in the saved configuration.");

// Recordings left unfinished by an earlier run, recovered at start.
inline const QString recoveryTitle = QStringLiteral("Recordings recovered");
inline const QString recoveredText =
    QStringLiteral("The program ended during a recording. Every block written before the end was recovered:<br><br>%1");
inline const QString recoveredItemText = QStringLiteral("%1 (%2 samples)");
inline const QString recoveredSpanText = QStringLiteral("%1: %2 s recovered (%3 samples)");
inline const QString recoveredOfText =
    QStringLiteral("%1: %2 s recovered of a recording of about %3 s (%4 s lost at its end; %5 samples)");
inline const QString recoveredStreamText = QStringLiteral("%1 %2 s (%3 s lost at its end)");
inline const QString recoveredWithoutSettingsText = QStringLiteral("%1, without its settings records: %2");
inline const QString recoveredFramesText = QStringLiteral("%1 (%2 frames)");
inline const QString recoveredFramesOfText =
    QStringLiteral("%1: %2 s recovered of a recording of about %3 s (%4 s lost at its end; %5 frames)");
inline const QString notRecoveredText =
    QStringLiteral("The program ended during a recording, which could not be recovered:<br><br>%1");
inline const QString notRecoveredItemText = QStringLiteral("%1: %2. The file was left as it is.");
// A journal that could be read only up to a damaged entry.
inline const QString partlyRecoveredItemText =
    QStringLiteral("%1: only its first %2 samples could be rebuilt, into %3: its journal %4 is damaged at byte %5 "
                   "(%6 bytes after it could not be read). The temporary file and its journal were left as they are.");
} // namespace recordingTexts
