/*
 * Colours and axis label patterns for preview plots.
 */
#pragma once

#include <QColor>
#include <QString>
#include <qcustomplot.h>

// Preview plots of output programmes.
inline const QColor plotSelectionColor = QColor(78, 156, 207);
// The blue of plotSelectionColor at alpha 20 of 255, about 8 % opaque.
inline const QColor plotFillColor = QColor(78, 156, 207, 20);
inline const QString voltageAxisLabel = QStringLiteral("Voltage (%1)");
inline const QString currentAxisLabel = QStringLiteral("Current (%1)");
inline const QString stateAxisLabel = QStringLiteral("State (%1)");
