#include "pulsegen/ZEKADeviceDescription.h"

namespace nsZEKA {
const QMap<int, int> channelCountByDeviceKind{{0, 4}, {1, 8}, {2, 4}, {3, 4}, {4, 8}, {5, 8}};

int channelCount(int deviceKind)
{
    return channelCountByDeviceKind.value(deviceKind, 0);
}

bool firmwareSupportsGlobalSettings(double firmwareVersion)
{
    // 3.99 and not 4.0: boxes numbered 3.99 already carry the global settings.
    return firmwareVersion >= 3.99;
}
} // namespace nsZEKA
