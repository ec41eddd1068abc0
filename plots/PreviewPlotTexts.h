/*
 * Starting axis ranges for previews; the state range leaves 0.1 of room below 0 and above 1.
 */
#pragma once

// Texts only the preview plots use.

#include "common/constants/PreviewPlotConstants.h"

inline const QCPRange previewTimeRange = QCPRange(0, 1000);
inline const QCPRange previewVoltageRange = QCPRange(-5.5, 5.5);
inline const QCPRange previewCurrentRange = QCPRange(0, 150);
inline const QCPRange previewStateRange = QCPRange(-0.1, 1.1);
