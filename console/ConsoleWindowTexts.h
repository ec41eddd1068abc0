#pragma once

// Texts of the console windows' acquisition and display buttons, translated once when the
// program starts.

#include <QCoreApplication>
#include <QString>

namespace consoleWindowTexts
{
inline QString translated(const char* text)
{
    return QCoreApplication::translate("ConsoleWindow", text);
}

inline const QString liveText = translated("Live");
inline const QString recordText = translated("Record");
// Shown in the target-file box while a recording runs: its time and what it holds so far (in
// its files and still in memory).
inline const QString recordingStatusText = translated("\u25CF Recording: %1 elapsed, %2 recorded");
inline const QString showLegendText = translated("Show Legend");
inline const QString hideLegendText = translated("Hide Legend");
inline const QString showNotesText = translated("Show Note(s)");
inline const QString hideNotesText = translated("Hide Note(s)");
// Shown by the live and record buttons while an acquisition runs.
inline const QString stopButtonText = translated("Stop");
inline const QString decimationOffText = translated("Decimation OFF");
// The electrophysiology window: the headstage streams are never decimated.
inline const QString ephysDecimationOnText =
    translated("Decimation ON. Decimation isn't applied to HDMI and Tavo channels");
// A start refused while a wireless-headstage channel has no headstage paired.
inline const QString wifiPairingWarning =
    translated("All Wifi channel should be paired. Please pair with headstage or remove the channel");

inline const QString incompatibleConfigurationTitle = translated("Incompatible configuration");
inline const QString incompatibleConfigurationText =
    translated("This configuration was produced with a previous version of the software (< 5.3) and it is "
               "incompatible with this version. Please produce a new configuration using this software version.");
inline const QString unknownInterleavingTitle = translated("Interleaving");
inline const QString unknownInterleavingText =
    translated("<b>Interleaving code %1 is not known.</b>");
inline const QString unknownInterleavingInfo =
    translated("Analog input %1 is not applied: its reference outputs cannot be built. Choose one of the listed "
               "interleaving frequencies, or \"Custom\" and set the references up yourself.");
// A start after which some channels did not start: the encoders refused their settings.
inline const QString startRefusedTitle = translated("Channels not started");
inline const QString startRefusedText =
    translated("<b>Some channels were not started:</b> their settings cannot be sent to the console. The "
               "other channels run.");
} // namespace consoleWindowTexts
