#pragma once

// Texts and styles only the plots use.

#include "common/constants/PlotConstants.h"

// Notes of the channel plots.
inline const QString noteTitleFormat = QStringLiteral("Note_%1");

// Axis range dialogs.
inline const QString axisRangeDialogTitle = QStringLiteral("Change Axis Range");
inline const QString axisXRangeTitle = QStringLiteral("X Axis Range");
inline const QString axisYRangeTitle = QStringLiteral("Y Axis Range");
inline const QString axisErrorTitle = QStringLiteral("Axis Error");
inline const QString axisErrorText =
    QStringLiteral("<b>Configuration error : Minimum Range %1 Maximum Range </b>").arg(QChar(0x2265));
inline const QString axisErrorInformativeText =
    QStringLiteral("Please correct the setting(s) mark as <font color=red><b><u>invalid(s).</b></u></font>");
