#pragma once

// Values only this plug-in uses.

#include "common/constants/AnalyzerConstants.h"

// The batch button that ends every analyzer's Processing tab.
inline const QString batchProcessingButtonText = QStringLiteral("Batch \n processing");
// The spike finder, placed after every other plug-in's buttons.
inline const QString findSpikesOperationName = QStringLiteral("Find Spikes");
