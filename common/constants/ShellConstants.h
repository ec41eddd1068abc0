#pragma once

#include <QString>

inline const QString applicationName = QStringLiteral("Orvex Signal Bench");
inline const QString makerWebSite = QStringLiteral("https://www.orvexoptics.com");

// Single-instance lock: the folder name (leading slash, no trailing one) and the fixed
// GUID every build competes for.
inline const QString tempFolderName = QStringLiteral("/OrvexSignalBench_Temp");
