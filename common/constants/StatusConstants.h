#pragma once

#include <QString>

// Run-status texts and the colours of confirm and stop buttons, shared by the instruments' views.
inline const QString stoppedStatusText = QStringLiteral("STOPPED");
inline const QString waitingStatusText = QStringLiteral("WAITING...");
inline const QString confirmButtonStyle = QStringLiteral("background-color: rgb(39, 174, 96);\ncolor:#302F2F;");
inline const QString cancelButtonStyle = QStringLiteral("background-color:rgb(192, 57, 43);\ncolor:#302F2F;");
// Label of time axes shown as clock time.
inline const QString timeAxisLabel = QStringLiteral("Time (hh:mm:ss:zzz)");
