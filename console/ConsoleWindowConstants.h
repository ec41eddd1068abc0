/*
 * Holds fixed texts, trace-name patterns and colours as inline constants, so the units that
 * include the header share one object per name. The values are built once, while the program's
 * static data is initialised, and do not follow a later change of language. Patterns with markers
 * are not ready to show: the caller completes them with QString::arg, which fills the lowest
 * marker first. Texts with tags need a widget that renders rich text; a plain one would show the
 * tags.
 */
#pragma once

// Texts and colours only the console windows use.

#include "common/constants/ConsoleConstants.h"

// Messages of the console window.
inline const QString acquisitionErrorTitle = consoleTexts::translated("Acquisition Error");
inline const QString cannotStartAcquisitionText = consoleTexts::translated("<b>Cannot start acquisition.</b>");
inline const QString noChannelConfiguredMessage =
    consoleTexts::translated("At least one channel must be configured before starting an acquisition.");
inline const QString outputDirectoryErrorMessage = consoleTexts::translated(
    "Output directory doesn't exists, has changed name, is not a directory or is not writable");
inline const QString outputFileExistsMessage =
    consoleTexts::translated("Output file already exists! Are you sure you want to continue ?");
inline const QString clearConfigurationTitle = consoleTexts::translated("Clear Configuration");
inline const QString clearConfigurationQuestion =
    consoleTexts::translated("<br><b>Are you sure that you want to clear all the configuration?</b>");
inline const QString clearConfigurationInfo = consoleTexts::translated("Every channel will be reinitialized.");
inline const QString loadConfigurationTitle = consoleTexts::translated("Load Configuration");
inline const QString loadConfigurationText =
    consoleTexts::translated("<b>You are about to load a new configuration.</b>");
inline const QString loadConfigurationInfo = consoleTexts::translated("This will clear the current configuration.");
// These three are plain literals that do not pass through translated, so they read the same in
// every language.
inline const QString filepathErrorTitle = QStringLiteral("Warning");
inline const QString filepathErrorText = QStringLiteral("<b>Filepath error.</b>");
inline const QString filepathErrorInfo = QStringLiteral("Selected filepath does not exist.");

// Trace names ("%1" and "%2" are filled with QString::arg).
inline const QString digitalIOTraceName = QStringLiteral("DI/O-%1");
inline const QString analogOutTraceName = QStringLiteral("AOut-%1");
inline const QString analogInTraceName = QStringLiteral("AIn-%1");
inline const QString analogInRawTraceName = QStringLiteral("AIn-%1 - Raw");
// The input number is filled first, then the output: arg(1).arg(3) gives "AIn-1 - Dem (AOut-3)".
inline const QString lockinTraceName = QStringLiteral("AIn-%1 - Dem (AOut-%2)");
inline const QString hardwareLockinTraceName = QStringLiteral("AIn-%1 - Dem (AOut-%1))");
// As with the lock-in name, the input comes first: arg(2).arg(1) gives "AIn-2 x DI/O-1".
inline const QString interleavedDigitalIOTraceName = QStringLiteral("AIn-%1 x DI/O-%2");
inline const QString interleavedAnalogOutTraceName = QStringLiteral("AIn-%1 x AOut-%2");
inline const QString deinterleavedDigitalIOTraceName = QStringLiteral("AIn-%1 - DI/O-%2 (Deinterleaved)");
inline const QString deinterleavedAnalogOutTraceName = QStringLiteral("AIn-%1 - AOut-%2 (Deinterleaved)");
inline const QString electrodeTraceName = QStringLiteral("Electrode %1");
inline const QString ledTraceName = QStringLiteral("LED");
inline const QString plainNumberFormat = QStringLiteral("%1");
// Both suffixes begin with a space, so they are appended directly: "AIn-1" becomes "AIn-1
// Filtered". They differ only in the capital, which matters to code that compares names.
inline const QString filteredCapitalSuffix = QStringLiteral(" Filtered");
inline const QString filteredSuffix = QStringLiteral(" filtered");

// Trace colours.
inline const QColor emeraldColor = QColor(46, 204, 113);
inline const QColor amethystColor = QColor(155, 89, 182);
inline const QColor purpleColor = QColor(128, 0, 128);
inline const QColor carrotColor = QColor(230, 126, 34);
inline const QColor pureGreenColor = QColor(0, 255, 0);

// Instant values of the plot legends.
inline const QString instantValueIdleText = QStringLiteral("[ --.--- ]");
inline const QString instantValueFormat = QStringLiteral("[ %1 ]");
inline const QString instantValueMilliVoltFormat = QStringLiteral("[ %1 mV]");
inline const QString saturatedText = QStringLiteral("Saturated");
inline const QString instantValueFontFamily = QStringLiteral("sans");
inline const QColor instantValueLegendBackground = QColor(48, 47, 47);

// Status texts of the console controller.
inline const QString savingDataPleaseWaitText = QStringLiteral("Saving data. Please wait.");
inline const QString noDataToSaveText = QStringLiteral("No data to save");
// The recording's samples were saved, but not what the receivers found about its streams.
inline const QString streamRecordNotWrittenText = QStringLiteral(
    "%1: the samples are saved, but the streams' start offsets, rates and dropped-packet notes could not be "
    "written into the file");
// The kind of channel goes in first and its number second; swapped, the sentence would name the
// number as the kind.
inline const QString skippedChannelText =
    QStringLiteral("The configuration names %1 channel %2, which this console does not have: the channel was "
                   "left out.");
