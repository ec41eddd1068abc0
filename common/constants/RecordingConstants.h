#pragma once

#include <QString>

// Texts of recordings that meet a full disk or an ended program.
namespace recordingTexts
{
// The last block of a recording could not be written: it waits for space.
inline const QString savingWaitsStatus = QStringLiteral(
    "Saving paused: %1 could not be written (%2). Free some space: the recording is finished as soon as it can be "
    "written. %3 samples are waiting.");
} // namespace recordingTexts
