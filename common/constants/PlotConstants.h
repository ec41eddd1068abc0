#pragma once

#include <QColor>
#include <QString>

// Dark theme shared by every live plot of the program.
inline const QColor plotBackgroundColor = QColor(48, 47, 47);
inline const QColor plotForegroundColor = QColor(Qt::gray);
inline const QColor accentColor = QColor(QStringLiteral("#3d8ec9"));
// Pen and brush of notes; the console widgets use it for alerts too.
inline const QColor alertColor = QColor(231, 76, 60);

// Time axes run in seconds from the start of the acquisition.
inline const QString plotTimeFormat = QStringLiteral("%h:%m:%s:%z");

// Notes of the channel plots.
inline const QString noteTitleFormat = QStringLiteral("Note_%1");
inline const QString noteLabelFormat = QStringLiteral("- %1 -<br>%2");

// Axis range dialogs.
inline const QString axisRangeDialogTitle = QStringLiteral("Change Axis Range");
inline const QString axisXRangeTitle = QStringLiteral("X Axis Range");
inline const QString axisYRangeTitle = QStringLiteral("Y Axis Range");
inline const QString axisErrorTitle = QStringLiteral("Axis Error");
inline const QString axisErrorText =
    QStringLiteral("<b>Configuration error : Minimum Range %1 Maximum Range </b>").arg(QChar(0x2265));
inline const QString axisErrorInformativeText =
    QStringLiteral("Please correct the setting(s) mark as <font color=red><b><u>invalid(s).</b></u></font>");
