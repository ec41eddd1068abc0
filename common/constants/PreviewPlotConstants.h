#pragma once

#include <QColor>
#include <QString>
#include <qcustomplot.h>

// Preview plots of output programmes.
inline const QColor plotSelectionColor = QColor(78, 156, 207);
inline const QColor plotFillColor = QColor(78, 156, 207, 20);
inline const QString voltageAxisLabel = QStringLiteral("Voltage (%1)");
inline const QString currentAxisLabel = QStringLiteral("Current (%1)");
inline const QString stateAxisLabel = QStringLiteral("State (%1)");
inline const QCPRange previewTimeRange = QCPRange(0, 1000);
inline const QCPRange previewVoltageRange = QCPRange(-5.5, 5.5);
inline const QCPRange previewCurrentRange = QCPRange(0, 150);
inline const QCPRange previewStateRange = QCPRange(-0.1, 1.1);
