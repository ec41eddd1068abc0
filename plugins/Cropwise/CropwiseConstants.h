#pragma once

// Settings only this plug-in uses.

#include "common/constants/ProcessingConstants.h"

// Button texts and output suffixes of the image-manipulation plug-in. The conversion's button
// carries the image analyzer's "Convert" (AnalyzerConstants.h).
inline const QString cropButtonText = QStringLiteral("Crop");
inline const QString binButtonText = QStringLiteral("Bin");
inline const QString discardFrameButtonText = QStringLiteral("Discard \n Frame");

inline const QString binnedSuffix = QStringLiteral("_Binned");
inline const QString reducedSuffix = QStringLiteral("_Reduced");
