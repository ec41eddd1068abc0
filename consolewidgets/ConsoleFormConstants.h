/*
 * Fixes the wording, style sheets and colours that the console's dialogs, docks and legend share.
 * The constants are inline, so the whole program has one object of each, however many sources
 * include them. They are built during static initialisation and stay const, so whatever
 * consoleTexts::translated returns at that moment is kept for the whole run. Some are finished
 * texts, others are patterns whose %1 has to be filled with arg() before they are shown.
 */
#pragma once

// Texts only the console's docks and setting forms use.

#include "common/constants/ConsoleConstants.h"
#include "common/constants/PlotConstants.h"

// Where the forms and dialogs put their group-box titles.
inline const QString groupBoxTitleTopLeftStyle = QStringLiteral("QGroupBox::title {subcontrol-position: top left;}");
inline const QString groupBoxTitleCentredStyle =
    QStringLiteral("QGroupBox::title {subcontrol-position: AlignHCenter;}");
inline const QString groupBoxTitleTopCenterStyle =
    QStringLiteral("QGroupBox::title {subcontrol-position: top center;}");

// Texts of the console dialogs.
inline const QString timeSeriesTitle = QStringLiteral("Time Series");
inline const QString launchText = consoleTexts::translated("Launch");
inline const QString timeOnZeroErrorText = consoleTexts::translated("Error! | Time ON = 0");
inline const QString timeLimitErrorText = consoleTexts::translated("Error! | Time Limit Exceeded");
// Notes in the accent colour (`accentColor`, also the docks' icons and the previews' pens).
inline const QString accentTextStyleSheet = QStringLiteral("color: ") + accentColor.name();
// A bare declaration without a closing semicolon, like the accent style above and the green and
// orange ones below. Anything appended to it has to start with a semicolon, or the style sheet no
// longer parses.
inline const QString errorTextStyleSheet = QStringLiteral("color: red");
inline const QString legendTitle = QStringLiteral("Legend");
// ConsoleLegend looks a trace's kind up with value(), which gives an empty string for a key that
// is not listed. A new trace kind therefore needs an entry here, or its legend cell stays blank.
inline const QMap<int, QString> graphTypeNames = {{nsTraceKinds::Invalid, QStringLiteral("Invalid")},
                                                  {nsTraceKinds::Physical, QStringLiteral("Physical")},
                                                  {nsTraceKinds::Sequential, QStringLiteral("Sequential")},
                                                  {nsTraceKinds::Arithmetic, QStringLiteral("Arithmetic")},
                                                  {nsTraceKinds::Mean, QStringLiteral("Mean")},
                                                  {nsTraceKinds::Input, QStringLiteral("Input")},
                                                  {nsTraceKinds::Filtered, QStringLiteral("Filtered")},
                                                  {nsTraceKinds::Lockin, QStringLiteral("Lockin")}};
inline const QString zoomingMenuTitle = QStringLiteral("Zooming Menu");
// The arg() call runs here, so %1 is already replaced by the character U+2265 (greater than or
// equal to) and nothing is left to fill in. The tags need a display that accepts rich text.
inline const QString rangeConfigurationErrorText =
    consoleTexts::translated("<b>Configuration error : Minimum Value %1 Maximum Value </b><br>Please correct the "
                             "setting(s) mark as <font color=red><b><u>invalid(s).</u></b></font>")
        .arg(QChar(0x2265));
inline const QString channelConfigurationTitle = QStringLiteral("Channel(s) Configuration");
// A pattern: arg(styleSampleBackgroundColor.name()) turns it into background-color: #201f1f; with
// the semicolon included, so further declarations can follow directly.
inline const QString backgroundColorStyleSheet = QStringLiteral("background-color: %1;");
// QColor parses the #RRGGBB form: 20, 1F and 1F are hexadecimal for red 32, green 31 and blue 31.
// A string it cannot parse would give an invalid colour, not a compile error.
inline const QColor styleSampleBackgroundColor = QColor(QStringLiteral("#201F1F"));
inline const QColor styleSampleLineColor = QColor(QStringLiteral("#c0c0c0"));
// The line break is a plain newline, which works because the text holds no tags. With a tag added,
// Qt's automatic detection would take it for rich text, where a newline counts as mere white
// space.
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

// Channel docks: button texts, reference boxes, axis labels.
inline const QString dockEditText = QStringLiteral("Edit");
// The trailing space is part of the text, so it does not compare equal to legendGraphsRowText.
inline const QString dockGraphOptionsText = QStringLiteral("Graph(s) ");
inline const QString dockStatusTitle = QStringLiteral("Status");
inline const QString dockTriggeredByText = QStringLiteral("Triggered by :");
inline const QString interleavedForTitle = QStringLiteral("Interleaved for");
inline const QString lockInForTitle = QStringLiteral("Lock-In for");
inline const QString activeStateAxisLabel = consoleTexts::translated("Active State");
inline const QString previewAxisLabel = consoleTexts::translated("Preview");

inline const QString legendGraphsRowText = QStringLiteral("Graph(s)");

// Graph options, trace pages and notes.
inline const QString graphOptionsTitle = QStringLiteral("Graph Options");
// A pattern for one page's title: arg(2) gives Graph #2.
inline const QString graphPageTitle = QStringLiteral("Graph #%1");
inline const QString noteEditingErrorTitle = QStringLiteral("Note Editing Error");
inline const QString noteEditingErrorText = QStringLiteral("<b>An error occured while trying to edit a note.</b>");
inline const QString noteEditingErrorInformativeText =
    QStringLiteral("Please, be sure there's at least one note selected before editing/deleting it.");
// The title filled in for %1 becomes part of the markup. Characters such as < or & in it are read
// as rich text unless they are escaped first.
inline const QString noteLabelTitleFormat = QStringLiteral("<b>%1</b>");

// Time series: the question asked when the dialog is closed during a run.
inline const QString timeSeriesRunningText = QStringLiteral("<b>A Time Series is currently running...</b>");
// The nobr tags keep the question on one line when it is shown as rich text.
inline const QString timeSeriesStopQuestion = QStringLiteral("<nobr>Are you sure you want to stop it ?</nobr>");
inline const QString timeSeriesZeroElapsed = QStringLiteral("0:00:00:00:000");
