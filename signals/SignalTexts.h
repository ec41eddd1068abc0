#pragma once

// Texts only the signal records and editors use.

#include "common/constants/SignalConstants.h"

// Interleaving presets. The analog-input form offers 1 to 5; the HDMI port all of them.
inline const QMap<int, QString> preconfigurationFrequencyNames = {
    {0, QStringLiteral("Custom")}, {1, QStringLiteral("10Hz")},  {2, QStringLiteral("20Hz")},
    {3, QStringLiteral("50Hz")},   {4, QStringLiteral("100Hz")}, {5, QStringLiteral("200Hz")},
    {6, QStringLiteral("500Hz")}};

// Display filter defaults shared by the channel records.
inline const QString defaultFilterFamily = QStringLiteral("Butterworth");
inline const QString lowPassFilterType = QStringLiteral("LowPass");
inline const QString noFilterType = QStringLiteral("None");

// Wireless headstage: its sampling rate and the radio pairing channel of each antenna.
inline constexpr int defaultHeadstageSamplingRate = 14000;
inline constexpr int antenna1PairingChannel = 100;
inline constexpr int antenna2PairingChannel = 110;
