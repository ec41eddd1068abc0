#pragma once

// Values only the console devices use.

#include "common/constants/ConsoleDeviceConstants.h"

// Names of a console's connector blocks, as the console shows them.
inline const QString uninitializedDeviceName = QStringLiteral("Uninitialized");
inline const QString digitalIODeviceName = QStringLiteral("Digital I/O");
inline const QString analogOutputDeviceName = QStringLiteral("Analog Output");
inline const QString analogInputDeviceName = QStringLiteral("Analog Input");
inline const QString antennaDeviceNamePattern = QStringLiteral("Antenna %1");

// Icon options of a selected list entry: drawn in white.
inline const QVariantMap selectedIconOptions = {{QStringLiteral("color-selected"), QColor(255, 255, 255)}};
