#pragma once

// Texts and colours of the console windows and their dialogs. Included directly by the
// console code (not through Constants.h, which every file of the suite includes).
//
// The translated texts are built once, when the program starts: a translator installed later
// does not change them.

#include <QChar>
#include <QColor>
#include <QCoreApplication>
#include <QMap>
#include <QString>

#include "common/Constants.h"
#include "common/TraceKinds.h"

namespace consoleTexts
{
inline QString translated(const char* text)
{
    return QCoreApplication::translate("Console", text);
}
} // namespace consoleTexts

// Button styles of the accepting and refusing buttons of a question.
inline const QString greenButtonStyleSheet = QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;");
inline const QString redButtonStyleSheet = QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;");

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
inline const QString filepathErrorTitle = QStringLiteral("Warning");
inline const QString filepathErrorText = QStringLiteral("<b>Filepath error.</b>");
inline const QString filepathErrorInfo = QStringLiteral("Selected filepath does not exist.");

// Trace names ("%1" and "%2" are filled with QString::arg).
inline const QString digitalIOTraceName = QStringLiteral("DI/O-%1");
inline const QString analogOutTraceName = QStringLiteral("AOut-%1");
inline const QString analogInTraceName = QStringLiteral("AIn-%1");
inline const QString analogInRawTraceName = QStringLiteral("AIn-%1 - Raw");
inline const QString lockinTraceName = QStringLiteral("AIn-%1 - Dem (AOut-%2)");
inline const QString hardwareLockinTraceName = QStringLiteral("AIn-%1 - Dem (AOut-%1))");
inline const QString interleavedDigitalIOTraceName = QStringLiteral("AIn-%1 x DI/O-%2");
inline const QString interleavedAnalogOutTraceName = QStringLiteral("AIn-%1 x AOut-%2");
inline const QString deinterleavedDigitalIOTraceName = QStringLiteral("AIn-%1 - DI/O-%2 (Deinterleaved)");
inline const QString deinterleavedAnalogOutTraceName = QStringLiteral("AIn-%1 - AOut-%2 (Deinterleaved)");
inline const QString electrodeShortTraceName = QStringLiteral("E%1");
inline const QString electrodeTraceName = QStringLiteral("Electrode %1");
inline const QString ledTraceName = QStringLiteral("LED");
inline const QString plainNumberFormat = QStringLiteral("%1");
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
// A receiver dropped damaged packets: device, count, why the first was dropped.
inline const QString streamPacketsDroppedText = QStringLiteral(
    "%1: %2 damaged packet(s) dropped (first: %3); the other samples keep their own times");
// The recording's samples were saved, but not what the receivers found about its streams.
inline const QString streamRecordNotWrittenText = QStringLiteral(
    "%1: the samples are saved, but the streams' start offsets, rates and dropped-packet notes could not be "
    "written into the file");
inline const QString skippedChannelText =
    QStringLiteral("The configuration names %1 channel %2, which this console does not have: the channel was "
                   "left out.");

// Texts of the console dialogs.
inline const QString timeSeriesTitle = QStringLiteral("Time Series");
inline const QString launchText = consoleTexts::translated("Launch");
inline const QString stopText = consoleTexts::translated("Stop");
inline const QString timeOnZeroErrorText = consoleTexts::translated("Error! | Time ON = 0");
inline const QString timeLimitErrorText = consoleTexts::translated("Error! | Time Limit Exceeded");
inline const QString accentTextStyleSheet = QStringLiteral("color: #3d8ec9");
inline const QString errorTextStyleSheet = QStringLiteral("color: red");
inline const QString legendTitle = QStringLiteral("Legend");
inline const QMap<int, QString> graphTypeNames = {{nsTraceKinds::Invalid, QStringLiteral("Invalid")},
                                                  {nsTraceKinds::Physical, QStringLiteral("Physical")},
                                                  {nsTraceKinds::Sequential, QStringLiteral("Sequential")},
                                                  {nsTraceKinds::Arithmetic, QStringLiteral("Arithmetic")},
                                                  {nsTraceKinds::Mean, QStringLiteral("Mean")},
                                                  {nsTraceKinds::Input, QStringLiteral("Input")},
                                                  {nsTraceKinds::Filtered, QStringLiteral("Filtered")},
                                                  {nsTraceKinds::Lockin, QStringLiteral("Lockin")}};
inline const QString zoomingMenuTitle = QStringLiteral("Zooming Menu");
inline const QString rangeConfigurationErrorText =
    consoleTexts::translated("<b>Configuration error : Minimum Value %1 Maximum Value </b><br>Please correct the "
                             "setting(s) mark as <font color=red><b><u>invalid(s).</u></b></font>")
        .arg(QChar(0x2265));
inline const QString channelConfigurationTitle = QStringLiteral("Channel(s) Configuration");
inline const QString backgroundColorStyleSheet = QStringLiteral("background-color: %1;");
inline const QColor styleSampleBackgroundColor = QColor(QStringLiteral("#201F1F"));
inline const QColor styleSampleLineColor = QColor(QStringLiteral("#c0c0c0"));
inline const QString graphSizeWarningText = consoleTexts::translated(
    "Be careful when drawing multiple graphs with size greater than 1 px.\nIt can result in a LESS FLUID acquisition.");
inline const QString pointStyleWarningText = consoleTexts::translated(
    "Be careful when drawing graphs with points style.\nIt can result in a LESS FLUID acquisition.");
inline const QString noteViewerTitle = QStringLiteral("Note Viewer");

// Status texts of a channel dock (the trigger names are the settings records').
inline const QString channelStartedText = QStringLiteral("STARTED");
inline const QString channelWaitingText = QStringLiteral("WAITING...");
inline const QString channelStoppedText = QStringLiteral("STOPPED");
inline const QString greenTextStyle = QStringLiteral("color: green");
inline const QString orangeTextStyle = QStringLiteral("color: #e67e22");
inline const QString redTextStyle = QStringLiteral("color: red");

// Channel docks: button texts, reference boxes, axis labels and the colour of their icons.
inline const QString dockEditText = QStringLiteral("Edit");
inline const QString dockGraphOptionsText = QStringLiteral("Graph(s) ");
inline const QString dockStatusTitle = QStringLiteral("Status");
inline const QString dockTriggeredByText = QStringLiteral("Triggered by :");
inline const QString interleavedForTitle = QStringLiteral("Interleaved for");
inline const QString lockInForTitle = QStringLiteral("Lock-In for");
inline const QString activeStateAxisLabel = consoleTexts::translated("Active State");
inline const QString previewAxisLabel = consoleTexts::translated("Preview");
inline const QString dockIconColor = QStringLiteral("#3d8ec9");
inline const QColor saturationLineColor = QColor(231, 76, 60);
inline const QString previewPenColor = QStringLiteral("#3d8ec9");

inline const QString legendGraphsRowText = QStringLiteral("Graph(s)");

// Graph options, trace pages and notes.
inline const QString graphOptionsTitle = QStringLiteral("Graph Options");
inline const QString graphPageTitle = QStringLiteral("Graph #%1");
inline const QString noteEditingErrorTitle = QStringLiteral("Note Editing Error");
inline const QString noteEditingErrorText = QStringLiteral("<b>An error occured while trying to edit a note.</b>");
inline const QString noteEditingErrorInformativeText =
    QStringLiteral("Please, be sure there's at least one note selected before editing/deleting it.");
inline const QString noteLabelTitleFormat = QStringLiteral("<b>%1</b>");

// Time series: the question asked when the dialog is closed during a run.
inline const QString timeSeriesRunningText = QStringLiteral("<b>A Time Series is currently running...</b>");
inline const QString timeSeriesStopQuestion = QStringLiteral("<nobr>Are you sure you want to stop it ?</nobr>");
inline const QString timeSeriesZeroElapsed = QStringLiteral("0:00:00:00:000");
