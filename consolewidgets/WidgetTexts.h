#pragma once

// Texts only the console's docks use.

#include "common/constants/WidgetConstants.h"

// Shown by a channel form when the device has no free channel left.
inline const QString noChannelAvailableText = QStringLiteral("No Channel Available ...");

// Lock-in carrier column: its title (%1 the analog output, 1-based), and the colour of a
// reference frequency moved onto the instrument's grid, held for a moment.
inline const QString lockInCarrierTitlePattern = QStringLiteral("Analog Out #%1");
inline const QString adjustedInputStyle = QStringLiteral("background-color: #d35400");
constexpr int adjustedInputHighlightMs = 2000;
