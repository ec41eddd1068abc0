#pragma once

#include <QMap>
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

// Full-scale current (mA) of each light type.
inline const QMap<int, int> fullScaleCurrents = {{0, 2000}, {1, 1000}, {2, 300}, {3, 400},  {4, 300},
                                                 {5, 300},  {6, 500},  {7, 1200}, {8, 2000}, {19, 1200}};

// Light types driven as lasers.
inline bool isLaserType(int lightType)
{
    return (lightType >= 2 && lightType <= 5) || lightType == 20;
}
} // namespace nsLightSources

Q_DECLARE_METATYPE(nsLightSources::ChannelInfo)
