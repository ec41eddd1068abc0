#pragma once

#include <QString>

// Run-status texts of the light-source channel views.
inline const QString stoppedStatusText = QStringLiteral("STOPPED");
inline const QString waitingStatusText = QStringLiteral("WAITING...");
// Label of time axes shown as clock time.
inline const QString timeAxisLabel = QStringLiteral("Time (hh:mm:ss:zzz)");
