#pragma once

// Texts only the headstage forms use.

#include "common/constants/HeadstageWidgetConstants.h"

inline const QString antennaEntryPattern = QStringLiteral("Antenna %1");
inline const QString everyElectrodeLabel = QStringLiteral("Every Electrode");
inline const QString noIntanChipText = QStringLiteral("No INTAN chip detected...");
// The rate the Intan port streams at for the rate and electrodes chosen, Sps per electrode.
inline const QString intanStreamedRateText = QStringLiteral("The box streams %1 Sps per electrode");
inline const QString squareModeEntry = QStringLiteral("Square");

// The wireless headstage's dock: pairing button, identity and the bars' warning and alarm looks.
inline const QString pairButtonText = QObject::tr("Pair");
inline const QString unpairButtonText = QObject::tr("Unpair");
inline const QString unpairedText = QObject::tr("Unpaired");
inline const QString headstageVersionFormat = QStringLiteral("V%1.%2.%3");
inline const QString noValueText = QStringLiteral("-");
namespace consoleStyleSheets {
inline const QString progressBarWarningStyle = QStringLiteral(
    "QProgressBar::chunk{background-color: qlineargradient(spread:reflect, x1:1, y1:0.545, x2:1, y2:0, "
    "stop:0 rgba(255, 153, 0, 255), stop:1 rgba(255, 204, 0, 255));}");
inline const QString progressBarAlarmStyle = QStringLiteral(
    "QProgressBar::chunk{background-color: qlineargradient(spread:reflect, x1:1, y1:0.545, x2:1, y2:0, "
    "stop:0 rgba(153, 0, 0, 255), stop:1 rgba(230, 0, 0, 255));}");
} // namespace consoleStyleSheets

// The trigger dialog's small check-box texts, in the platform's default sans font.
inline const QString ledTriggerCheckBoxStyle = QStringLiteral("font: 8pt \"DejaVu Sans\";");

// The amplifiers' cut-off choices, highest first. The headstage's low-pass list is the Intan
// upper bandwidth list and its high-pass list the lower bandwidth list; labels and values go in
// pairs.
inline const QStringList intanLowerBandwidthLabels{
    QStringLiteral("500 Hz"),  QStringLiteral("300 Hz"),  QStringLiteral("250 Hz"),  QStringLiteral("200 Hz"),
    QStringLiteral("150 Hz"),  QStringLiteral("100 Hz"),  QStringLiteral("75 Hz"),   QStringLiteral("50 Hz"),
    QStringLiteral("30 Hz"),   QStringLiteral("25 Hz"),   QStringLiteral("20 Hz"),   QStringLiteral("15 Hz"),
    QStringLiteral("10 Hz"),   QStringLiteral("7.5 Hz"),  QStringLiteral("5.0 Hz"),  QStringLiteral("3.0 Hz"),
    QStringLiteral("2.5 Hz"),  QStringLiteral("2.0 Hz"),  QStringLiteral("1.5 Hz"),  QStringLiteral("1.0 Hz"),
    QStringLiteral("0.75 Hz"), QStringLiteral("0.5 Hz"),  QStringLiteral("0.3 Hz"),  QStringLiteral("0.25 Hz"),
    QStringLiteral("0.2 Hz"),  QStringLiteral("0.15 Hz"), QStringLiteral("0.1 Hz")};
inline const QList<double> intanLowerBandwidthValues{500, 300, 250, 200, 150, 100, 75,  50,   30,  25,   20,  15,   10, 7.5,
                                                     5,   3,   2.5, 2,   1.5, 1,   0.75, 0.5, 0.3, 0.25, 0.2, 0.15, 0.1};
inline const QStringList intanUpperBandwidthLabels{
    QStringLiteral("20 kHz"),  QStringLiteral("15 kHz"),  QStringLiteral("10 kHz"),  QStringLiteral("7.5 kHz"),
    QStringLiteral("5.0 kHz"), QStringLiteral("3.0 kHz"), QStringLiteral("2.5 kHz"), QStringLiteral("2.0 kHz"),
    QStringLiteral("1.5 kHz"), QStringLiteral("1.0 kHz"), QStringLiteral("500 Hz"),  QStringLiteral("300 Hz"),
    QStringLiteral("250 Hz"),  QStringLiteral("200 Hz"),  QStringLiteral("150 Hz"),  QStringLiteral("100 Hz")};
inline const QList<double> intanUpperBandwidthValues{20000, 15000, 10000, 7500, 5000, 3000, 2500, 2000,
                                                     1500,  1000,  500,   300,  250,  200,  150,  100};
