#pragma once

#include <QMap>

// Which hardware and firmware generation a pulse-generator box is. The numbers are shared by
// every class that switches on them.
enum ZEKADeviceKind : qint32
{
    ZEKA4Firmware3 = 0,   // 4 channels, firmware 3.x
    ZEKA8Before49 = 1,    // 8 channels, firmware before 4.9
    ZEKA4Old = 2,         // old 4-channel model, firmware 2.x or older
    ZEKA4Firmware4 = 3,   // 4 channels, firmware 4 or later
    ZEKA8From49 = 4,      // 8 channels, firmware 4.9 or later
    NQLXPulseChannels = 5 // the pulse generator inside the camera-based photometry box
};

// Which box a pulse-generator class serves; every class keeps its own copy.
struct ZEKADeviceDescription
{
    qint32 deviceKind = ZEKA4Firmware4;
    double firmwareVersion = 0;
    bool supportsGlobalSettings = false;
};

namespace nsZEKA {
// Device kind to number of channels; a kind not in the table has no channel.
extern const QMap<int, int> channelCountByDeviceKind;
// The number of channels of a kind, 0 for an unknown kind.
int channelCount(int deviceKind);
// Firmware from 3.99 on has the global sampling, mode and trigger settings and can record.
bool firmwareSupportsGlobalSettings(double firmwareVersion);
} // namespace nsZEKA
