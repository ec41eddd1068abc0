/*
 * Fills the HDMI port's lists of rates, trigger modes and trigger sources, which the forms show.
 */
#include "signals/HdmiGlobalSettings.h"

#include "common/Constants.h"

HdmiGlobalSettings::HdmiGlobalSettings()
    : mAcquisitionRateNames(acquisitionRateChoices())
{
    mDeviceIdentifier = nsConsoleDevices::Hdmi;
    mTriggerModeNames.insert(0, normalTriggerModeName);
    mTriggerSourceNames.insert(0, manualTriggerSourceName);
    // Key 0 is the manual source, so keys 1 to 4 match the digital channel numbers in the labels.
    for (int key = 1; key <= 4; ++key)
        mTriggerSourceNames.insert(key, digitalChannelNamePattern.arg(key));
}

QMap<HdmiGlobalSettings::RateKey, QString> HdmiGlobalSettings::acquisitionRateChoices()
{
    // QMap sorts by rate first, then by code, so the choices run from slowest to fastest.
    return {{{372, 255}, QStringLiteral("0.3 kSps *C")},
            {{1008, 174}, QStringLiteral("1.0 kSps *C")},
            {{2534, 145}, QStringLiteral("2.5 kSps *C")},
            {{6041, 134}, QStringLiteral("6.0 kSps *C")},
            {{12166, 130}, QStringLiteral("12.0 kSps *C")}};
}
