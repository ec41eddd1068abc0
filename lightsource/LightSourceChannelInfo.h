#pragma once

#include <QMetaType>

namespace nsLightSources {
// Description of one light-source channel as the box identifies it.
struct ChannelInfo
{
    int lightType = 0;
    int channelIndex = 0;
    int maxCurrent = 0;  // mA
    int wavelength = 0;  // nm
    int maxPower = 0;    // mW
    int spare = 0;       // the extended-features flag of the box
};
} // namespace nsLightSources

Q_DECLARE_METATYPE(nsLightSources::ChannelInfo)
